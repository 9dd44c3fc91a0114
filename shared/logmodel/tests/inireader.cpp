// A second program reading a log's Arvo.ini over and over while a test rewrites it; it counts every
// read that found the file missing, or a section or key missing, and reports when the stop file appears.
#include "platform/profile/inifile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

// The exit code is 0 however many reads failed; the result is in the last line printed, which the
// caller has to read.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: inireader <Arvo.ini> <stop file>\n");
        return 2;
    }
    const QString file = args.at(1);
    const QString stop = args.at(2);
    long reads = 0;
    long failures = 0;
    QString firstFailure;
    // Keeps only the first reason. One pass can fail several checks, so failures may exceed reads.
    const auto fail = [&](const QString& why) {
        ++failures;
        if (firstFailure.isEmpty())
            firstFailure = why;
    };
    std::printf("ready\n");
    // Output into a pipe is buffered, so without the flush a waiting test would not see "ready" in
    // time.
    std::fflush(stdout);
    // The stop file is looked for between passes only, and there is no pause between them, to meet
    // as many moments of the rewriting as possible.
    while (!QFileInfo::exists(stop)) {
        ++reads;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("file missing"));
            continue;
        }
        const QByteArray bytes = f.readAll();
        f.close();
        // Catches a file that is cut off in the middle of a line.
        if (!bytes.endsWith("\r\n"))
            fail(QStringLiteral("file does not end with a whole line"));
        // From here on the file is asked for through IniFile and not taken from the bytes above,
        // so a rewrite may fall between two checks.
        const QStringList silence = platform::IniFile::readSection(file, QStringLiteral("SilenceDetection"));
        // The ten keys are the silence values in LogSettingList, and the seven of LogSettings
        // below are its entries too; adding a value there changes these counts.
        if (silence.size() != 10)
            fail(QStringLiteral("SilenceDetection holds %1 keys").arg(silence.size()));
        // The empty fallback makes a missing key and an empty value count alike.
        if (platform::IniFile::readString(file, QStringLiteral("AvailableLogs"), QStringLiteral("LastLog"), QString()).isEmpty())
            fail(QStringLiteral("LastLog missing"));
        if (platform::IniFile::readString(file, QStringLiteral("General"), QStringLiteral("Name"), QString()).isEmpty())
            fail(QStringLiteral("Name missing"));
        if (platform::IniFile::readSection(file, QStringLiteral("LogSettings")).size() != 7)
            fail(QStringLiteral("LogSettings incomplete"));
    }
    std::printf("reads=%ld failures=%ld first=%s\n", reads, failures, qPrintable(firstFailure));
    std::fflush(stdout);
    return 0;
}
