// Arvo.ini is rewritten after every segment while other programs read it: a reader in another
// process must never find the file missing or a section half written.
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"

#include "testsupport/testsandbox.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(ConcurrentReader, RewritesAreNeverSeenHalfDone)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("shared"));
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.LastLog.setDaySerial(38367);
    ASSERT_TRUE(log.SaveLog(folder, LogSettings::All));

    const QString stop = folder + QStringLiteral("/stop");
    QProcess reader;
    reader.start(QStringLiteral(LOGMODEL_INIREADER), {folder + QStringLiteral("/Arvo.ini"), stop});
    ASSERT_TRUE(reader.waitForStarted(10000));
    ASSERT_TRUE(reader.waitForReadyRead(10000));
    ASSERT_TRUE(reader.readLine().startsWith("ready"));

    for (int i = 0; i < 250; ++i) {
        // What the recorder does after each segment, with the whole-section rewrites of the other savers.
        log.LastLog = log.LastLog.AddSegments(1, log.LogSegmentLength());
        ASSERT_TRUE(log.SaveLog(folder, LogSettings::LastLog));
        if (i % 4 == 0) {
            log.setSDThreshold(i % 100);
            ASSERT_TRUE(log.SaveLog(folder, LogSettings::Silence | LogSettings::LogSettingsGroup | LogSettings::Name));
        }
    }
    QFile(stop).open(QIODevice::WriteOnly);
    ASSERT_TRUE(reader.waitForFinished(30000));
    const QString report = QString::fromLocal8Bit(reader.readAllStandardOutput()).trimmed();
    long reads = -1, failures = -1;
    for (const QString& part : report.split(QLatin1Char(' '))) {
        if (part.startsWith(QLatin1String("reads=")))
            reads = part.mid(6).toLong();
        else if (part.startsWith(QLatin1String("failures=")))
            failures = part.mid(9).toLong();
    }
    std::printf("reader: %s\n", qPrintable(report));
    EXPECT_GT(reads, 0) << qPrintable(report);
    EXPECT_EQ(failures, 0) << qPrintable(report);
}

}  // namespace
