// Shared by the communication fuzz targets: a private folder for everything a run writes, one Qt
// application, and an event-loop wait with a deadline.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>

namespace fuzzsupport {

inline void setUp()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/arvo-commfuzz-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    const QByteArray root = QFile::encodeName(dir.path());
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_STATE_HOME", root + "/state");
    qputenv("ARVO_REGISTRY_FILE", root + "/registry.ini");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "commfuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Runs the event loop until cond holds; a hang shows as the deadline passing (abort: libFuzzer
// keeps the input).
inline bool runUntil(const std::function<bool()>& cond, int ms = 5000, bool abortOnTimeout = true)
{
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired()) {
            if (abortOnTimeout)
                std::abort();
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace fuzzsupport
