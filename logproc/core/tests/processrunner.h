// Runs the log processor program as its own process while this test's capture endpoint collects
// what it sends.
#pragma once

#include "testsupport/polling.h"
#include "platform/winmsg/messagewindow.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <memory>

namespace logproctest {

// Create it before starting the processor; its texts arrive while the event loop runs, as in
// pollUntil.
class CaptureEndpoint {
public:
    CaptureEndpoint() : m_window(QStringLiteral("HarvestorMsgHandler"))
    {
        QObject::connect(&m_window, &platform::MessageWindow::textReceived, [this](const QString& t) { texts << t; });
    }
    QStringList texts;

private:
    // Declared after texts, so it is destroyed first and its handler cannot append to a list
    // already gone.
    platform::MessageWindow m_window;
};

// Pumps the event loop until cond holds or the deadline passes; false on timeout.
inline bool pollUntil(const std::function<bool()>& cond, int timeoutMs)
{
    return testsupport::pollUntil(cond, timeoutMs);
}

struct RunResult {
    // Stays false on a timeout; a process ended by a signal still counts as finished.
    bool finished = false;
    int exitCode = -1;
    QByteArray stderrText;
};

inline std::unique_ptr<QProcess> startProcessor(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment e = env;
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(e);
    p->start(QStringLiteral(AGETRIM_PATH), args);
    // Blocks for up to 10 s so that callers can read processId() straight away.
    p->waitForStarted(10000);
    return p;
}

inline RunResult waitProcessor(QProcess& p, int timeoutMs)
{
    RunResult r;
    // Polling keeps the event loop turning, so a CaptureEndpoint in the test receives messages
    // during the run.
    r.finished = pollUntil([&p] { return p.state() == QProcess::NotRunning; }, timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.exitCode = p.exitCode();
    r.stderrText = p.readAllStandardError();
    return r;
}

// The QProcess is gone on return; tests needing its id or exitStatus() call startProcessor and
// waitProcessor themselves.
inline RunResult runProcessor(const QStringList& args, int timeoutMs = 60000,
                              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    auto p = startProcessor(args, env);
    return waitProcessor(*p, timeoutMs);
}

}  // namespace logproctest
