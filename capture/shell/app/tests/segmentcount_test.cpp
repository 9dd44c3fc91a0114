// A log's segment count as its settings file holds it, through the capture program as harvestor
// builds it: any count that divides the hour into whole seconds records segments of that length,
// offered by the settings dialog or not; another count is refused where the operator sees it (the
// error list, the log's history and action log) and the log records with the count it keeps.
#include "capture/engine/clogrecorder.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/app/tests/programrun.h"
#include "capture/shell/app/tests/programtestsetup.h"
#include "capture/shell/windows/frmavcapture.h"
#include "platform/clock/clock.h"
#include "platform/profile/inifile.h"
#include "shared/logmodel/cstream.h"
#include "testsupport/stallhere.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

class SegmentCount : public programtest::InUtc {
protected:
    // Log 1, one WAV output, started with the program; its settings file then says `segments`.
    static QString seedLog(const QString& segments)
    {
        const QString folder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("segments"))).canonicalFilePath();
        EXPECT_TRUE(programtest::seedWavLog(folder, QStringLiteral("Counted")));
        EXPECT_TRUE(platform::IniFile::writeString(CLog::SettingsFilePath(folder), QStringLiteral("LogSettings"),
                                                   QStringLiteral("SegmentsPerHour"), segments));
        return folder;
    }

    // The names of the hour's finished segment files.
    static QStringList segmentFiles(const QString& logFolder)
    {
        return QDir(logFolder + QStringLiteral("/20250601/1000")).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
    }
};

// 40 an hour (none of the dialog's eight): 90-s segments from 10:00:00; 7 an hour (514.28 s): refused
// where the operator sees it, and the log records the minute segments it keeps.
TEST_F(SegmentCount, ACountThatDividesTheHourIsRecordedAndAnotherIsRefusedAloud)
{
    const struct {
        const char* stored;
        QStringList files;
        bool refused;
    } cases[] = {
        {"40", {QStringLiteral("100000a.wav"), QStringLiteral("100130a.wav")}, false},
        {"7", {QStringLiteral("100000a.wav"), QStringLiteral("100100a.wav"), QStringLiteral("100200a.wav")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        programtest::prepare();
        platform::Clock::setSimulated(QDateTime(QDate(2025, 6, 1), QTime(10, 0, 10), QTimeZone::utc()));
        const QString logFolder = seedLog(QString::fromLatin1(c.stored));
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
        ASSERT_TRUE(recorder->Stream()->Running) << w.Errors().text().toStdString();
        EXPECT_EQ(recorder->Log()->NumLogSegmentsPerHour(), c.refused ? 60 : QString::fromLatin1(c.stored).toInt());
        programtest::runClock(160000);   // to 10:02:50
        recorder->StopLogging();
        recorder->WaitUntilStopped();   // the log's writer has closed its files
        EXPECT_EQ(segmentFiles(logFolder), c.files);

        const QString refusal = QStringLiteral("SegmentsPerHour %1 refused in %2/Arvo.ini: ").arg(QLatin1String(c.stored), logFolder);
        EXPECT_EQ(w.Errors().text().contains(QStringLiteral("Log 1: ") + refusal), c.refused) << w.Errors().text().toStdString();
        EXPECT_EQ(programrun::actionLogs(logFolder).contains(refusal), c.refused) << programrun::actionLogs(logFolder).toStdString();
        w.Unload();
    }
}

// A refusal met in a load of a log whose disk stalls by then (a load's answer comes back to the loop
// after the disk has stopped answering): told in the error list at once, the event loop never
// touching the log's folder, and written to the log's action log once the disk goes on.
TEST_F(SegmentCount, ARefusalForALogWhoseDiskStallsIsToldWithoutTheLoopTouchingTheDisk)
{
    if (testsupport::stallhere::ranInChild())
        return;
    programtest::prepare();
    platform::Clock::setSimulated(QDateTime(QDate(2025, 6, 1), QTime(10, 0, 10), QTimeZone::utc()));
    const QString logFolder = testsupport::stallhere::root() + QStringLiteral("/Log1");
    ASSERT_TRUE(QDir().mkpath(logFolder));
    ASSERT_TRUE(programtest::seedWavLog(logFolder, QStringLiteral("Counted")));
    // The same log's settings with a count that does not divide the hour, as a later load reads them.
    const QString refused = QFileInfo(testsupport::makeTempFolder(QStringLiteral("refused"))).canonicalFilePath();
    ASSERT_TRUE(QFile::copy(CLog::SettingsFilePath(logFolder), refused + QStringLiteral("/Arvo.ini")));
    ASSERT_TRUE(platform::IniFile::writeString(CLog::SettingsFilePath(refused), QStringLiteral("LogSettings"),
                                               QStringLiteral("SegmentsPerHour"), QStringLiteral("7")));
    {
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
        ASSERT_TRUE(recorder->Stream()->Running) << w.Errors().text().toStdString();
        programtest::runClock(5000);
        const std::shared_ptr<CLog> copy = recorder->Log()->LoadCopy();
        ASSERT_TRUE(copy->LoadLog(refused, -1));

        testsupport::stallhere::freeze();
        {
            const testsupport::stallhere::ThawAfter guard(60000);   // a loop caught on the disk is let go
            recorder->Log()->TakeLoaded(*copy, true);
            EXPECT_TRUE(w.Errors().text().contains(QStringLiteral("Log 1: SegmentsPerHour 7 refused in ")))
                << w.Errors().text().toStdString();
            EXPECT_TRUE(testsupport::stallhere::loopWaits().isEmpty())
                << testsupport::stallhere::loopWaits().join(QLatin1Char('\n')).toStdString();
            testsupport::stallhere::thaw();
        }
        EXPECT_EQ(recorder->Log()->NumLogSegmentsPerHour(), 60);
        programtest::runClock(2000);
        recorder->StopLogging();
        recorder->WaitUntilStopped();   // the log's writer has written its lines
        w.Unload();
    }
    EXPECT_TRUE(programrun::actionLogs(logFolder).contains(QStringLiteral("SegmentsPerHour 7 refused in ")))
        << programrun::actionLogs(logFolder).toStdString();
}

}  // namespace
