// Segment placement, preparation and closing: boundaries, prepare leads, the hour information
// file and the log's first and last positions.
#include "capture/engine/cevent.h"
#include "capture/engine/conversionqueue.h"
#include "capture/engine/logwriter.h"
#include "capture/engine/tests/formats.h"
#include "platform/profile/inifile.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Checks how a segment's event finds its next boundary, prepares its output file, takes audio and
// closes, and how much length error it tolerates. The table-driven test only computes a boundary
// and its prepare time. The file tests drive one event through GetNextEvent, PrepareEvent, audio
// and CloseEvent, in that order, against a temporary folder. A writer does the file work and
// answers later, so those tests read results only after settle() has seen it idle. What the writer
// reports lands in one shared error list and a close counter.
struct NextCase {
    int perHour;
    qint16 logNum;
    int h, m, s;         // given time on day 38000
    int dayOffset;       // of the segment found
    double startSeconds; // its start, seconds of the day
    // Counted from the start of day 38000 even when the segment found lies on the next day, so a
    // midnight row says 86371 and not -29.
    double prepareSeconds;
    int hour, segment;
};

class NextEventTest : public ::testing::TestWithParam<NextCase> {};

TEST_P(NextEventTest, BoundaryPrepareTimeAndPosition)
{
    const NextCase& c = GetParam();
    auto log = std::make_shared<CLog>();
    log->LoadDefaults(-1);
    log->setNumLogSegmentsPerHour(c.perHour);
    log->setlogNum(c.logNum);
    LogWriter writer;
    ConversionQueue conversions;
    CEvent event(writer, conversions);
    event.setLog(log);
    // The event asks through a signal whose argument is a reference, so the handler must run
    // inside the emit for its answer to arrive. Connect it before GetNextEvent.
    QObject::connect(&event, &CEvent::GetHaveRunLog, [](qint16& v) { v = 2; });
    event.GetNextEvent(DateTimeUtilities::MakeSDate(38000, c.h * 3600 + c.m * 60 + c.s));
    EXPECT_EQ(event.sdStart.Day, 38000 + c.dayOffset);
    EXPECT_NEAR(event.sdStart.Seconds, c.startSeconds, 0.01);
    // The day difference is carried into the seconds because the prepare time may fall on the day
    // before the start: for midnight, sdStart is day 38001 at 0 while sdPrepare is still day 38000
    // at 86371.
    const double prepare = (event.sdPrepare.Day - 38000) * 86400.0 + event.sdPrepare.Seconds;
    EXPECT_NEAR(prepare, c.prepareSeconds, 0.01);
    EXPECT_EQ(event.loginf.DaySerial(), 38000 + c.dayOffset);
    EXPECT_EQ(event.loginf.HourNumber, c.hour);
    EXPECT_EQ(event.loginf.SegmentNo, c.segment);
    // The boundary's time and the segment's position give one name.
    EXPECT_EQ(log->GetBaseFileNameSD(event.sdStart), log->GetBaseFileNameLI(event.loginf));
    // Finding the boundary makes the event active but not ready; readiness comes only from a
    // preparation that succeeded.
    EXPECT_TRUE(event.EventActive);
    EXPECT_FALSE(event.EventReady);
}

// The expected lead is 30 seconds less the log number, but at least 2. For the 09:16 boundary at
// 33360, log 0 prepares at 33330, log 1 at 33331, and logs 28, 30 and 31 at 33358. Segment numbers
// count from 0 within the hour: with 40 per hour, 10:58:30 is 3510 s into the hour, and 3510 / 90
// gives 39.
INSTANTIATE_TEST_SUITE_P(Segment, NextEventTest, ::testing::Values(
    NextCase{60, 1, 9, 15, 30, 0, 33360, 33331, 9, 16},
    NextCase{60, 1, 9, 16, 0, 0, 33420, 33391, 9, 17},          // a boundary itself gives the next one
    NextCase{60, 1, 23, 59, 30, 1, 0, 86371, 0, 0},             // over midnight
    NextCase{12, 1, 10, 0, 1, 0, 36300, 36300 - 29, 10, 1},
    NextCase{12, 1, 10, 59, 59, 0, 39600, 39571, 11, 0},         // the twelfth boundary is the hour
    NextCase{40, 1, 10, 58, 29, 0, 39600 - 90, 39600 - 90 - 29, 10, 39},   // 90-s segments: names agree
    NextCase{120, 1, 23, 59, 45, 1, 0, 86371, 0, 0},
    NextCase{60, 30, 9, 15, 30, 0, 33360, 33358, 9, 16},         // logs 30 and 31 still prepare ahead
    NextCase{60, 31, 9, 15, 30, 0, 33360, 33358, 9, 16},
    NextCase{60, 28, 9, 15, 30, 0, 33360, 33358, 9, 16},
    NextCase{60, 0, 9, 15, 30, 0, 33360, 33330, 9, 16}));

class SegmentFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = testsupport::makeTempFolder(QStringLiteral("segment"));
        m_log = std::make_shared<CLog>();
        m_log->LoadDefaults(-1);
        m_log->setlogNum(1);
        m_log->setOutputFormatCount(1);
        // The same format is given to the log here and to the event below; keep the two alike when
        // changing either.
        m_log->AudioFormat(0)->setPeriod(0, enginetest::wavFormat(8000, 1));
        m_event.setLog(m_log);
        m_event.setOutputFormatCount(1);
        m_event.SetFormat(0, enginetest::wavFormat(8000, 1));
        m_event.setMemFormat(WaveFormatRecord::pcm(8000, 1, 16));
        m_event.BufLenSecs(60);
        QObject::connect(&m_event, &CEvent::GetLogPath, [this](QString& p) { p = m_folder; });
        QObject::connect(&m_event, &CEvent::GetHaveRunLog, [](qint16& v) { v = 2; });
        // What the writer tells of the segment's files.
        QObject::connect(&m_event.Writer(), &LogWriter::SegmentWarning,
                         [this](quint64, const CBDErr& e) { m_errors << e.description; });
        QObject::connect(&m_event.Writer(), &LogWriter::SegmentClosed,
                         [this](const LogWriter::CloseReport& report, const CloseOutcome& outcome) {
                             ++m_closed;
                             if (!outcome.shortFiles.isEmpty())
                                 m_errors << CEvent::WrongLengthText(report.startText, outcome.shortFiles);
                         });
    }
    // Until the writer has done what it was given and told it.
    void settle()
    {
        // A timeout is recorded as a failure but does not end the test, so the checks after it
        // still run and may fail as a consequence.
        EXPECT_TRUE(testsupport::pollUntil([this] { return !m_event.Writer().Busy(); }, 60000));
    }
    // The segment's one buffer, from its boundary on.
    void writeSeconds(double seconds)
    {
        // 8000 mono frames of 2 bytes make 16000 bytes a second, so 60 seconds are 960000 bytes.
        // The factor must follow the memory format set in SetUp.
        const QByteArray audio(qsizetype(seconds * 16000), '\1');
        m_event.WriteAudioData(audio.constData(), qint32(audio.size()), 0);
    }
    QString m_folder;
    std::shared_ptr<CLog> m_log;
    LogWriter m_writer;
    ConversionQueue m_conversions;
    // Members are built in declaration order and destroyed in reverse, so the writer and the queue
    // must stay above the event that is constructed from them.
    CEvent m_event{m_writer, m_conversions};
    QStringList m_errors;
    int m_closed = 0;
};

TEST_F(SegmentFilesTest, ClosingWritesTheHourFileAndTheLogsPositions)
{
    // 09:00 of 15 January 2005 with the default periods (48, 336, 1008 hours).
    const qint32 day = DateTimeUtilities::DaySerial(QDate(2005, 1, 15));
    // 09:05:10 leads to the 09:06 boundary, hence segment 6 and the file name 090600a.wav below.
    m_event.GetNextEvent(DateTimeUtilities::MakeSDate(day, 9 * 3600 + 5 * 60 + 10));
    m_event.PrepareEvent();
    settle();
    ASSERT_TRUE(m_event.EventReady) << m_errors.join(QLatin1Char('\n')).toStdString();
    writeSeconds(60);
    m_event.CloseEvent();
    settle();
    EXPECT_EQ(m_closed, 1);
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFile::exists(m_folder + QStringLiteral("/20050115/0900/090600a.wav")));
    const QString inf = m_folder + QStringLiteral("/20050115/0900/090000.INF");
    // The fallback "?" tells a missing key or file apart from a value that is there but empty.
    auto read = [&](const char* section, const char* key) {
        return platform::IniFile::readString(inf, QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("?"));
    };
    EXPECT_EQ(read("Segments", "NumSegs"), QStringLiteral("60"));
    const QString text = QString::fromLatin1([&] { QFile f(inf); f.open(QIODevice::ReadOnly); return f.readAll(); }());
    // The periods count from the end of the hour, 10:00: 48 hours reach 17 January, 336 hours (14
    // days) 29 January, and 1008 hours (42 days) 26 February.
    EXPECT_TRUE(text.contains(QLatin1String("2005-01-17 10:00"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("2005-01-29 10:00"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("2005-02-26 10:00"))) << text.toStdString();
    EXPECT_EQ(m_log->LastLog.DaySerial(), day);
    EXPECT_EQ(m_log->LastLog.SegmentNo, 6);
    EXPECT_EQ(m_log->FirstLog.SegmentNo, 6);
    // A fresh log loaded from the folder shows that the last position reached the disk, not just
    // the object in memory.
    CLog reread;
    reread.LoadDefaults(-1);
    reread.LoadLog(m_folder, -1);
    EXPECT_EQ(reread.LastLog.DaySerial(), day);
    EXPECT_EQ(reread.LastLog.HourNumber, 9);
}

TEST_F(SegmentFilesTest, ShortAndLongFilesAreReportedOnce)
{
    struct Case {
        double seconds;
        bool reported;
    };
    // Against a 60-second segment, 3 seconds off passes and 6 seconds off is reported, whether
    // short or long.
    const Case cases[] = {{57, false}, {54, true}, {66, true}, {60, false}};
    const qint32 day = DateTimeUtilities::DaySerial(QDate(2025, 2, 1));
    int minute = 0;
    for (const Case& c : cases) {
        m_errors.clear();
        // A time on a boundary gives the next one, so the cases record 10:01, 10:02 and so on,
        // each into a file of its own.
        m_event.GetNextEvent(DateTimeUtilities::MakeSDate(day, 10 * 3600 + minute++ * 60));
        m_event.PrepareEvent();
        // Nothing waits for the preparation here: audio and close are handed over straight after
        // it, and one settle() covers all three.
        writeSeconds(c.seconds);
        m_event.CloseEvent();
        settle();
        EXPECT_EQ(m_errors.size(), c.reported ? 1 : 0) << c.seconds;
        if (c.reported && !m_errors.isEmpty()) {
            EXPECT_TRUE(m_errors.first().startsWith(
                QLatin1String("The following recorded audio file(s) were not of the correct length in segment ")));
        }
    }
}

TEST_F(SegmentFilesTest, AnOldFileWithAudioIsNeverReplaced)
{
    const qint32 day = DateTimeUtilities::DaySerial(QDate(2025, 2, 1));
    ASSERT_TRUE(QDir().mkpath(m_folder + QStringLiteral("/20250201/1000")));
    const QString old = m_folder + QStringLiteral("/20250201/1000/100100a.wav");
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("earlier audio");
    // Closing flushes the buffered bytes, so the preparation finds a file that is not empty.
    f.close();
    m_event.GetNextEvent(DateTimeUtilities::MakeSDate(day, 10 * 3600 + 30));
    m_event.PrepareEvent();
    settle();
    ASSERT_TRUE(m_event.EventReady);
    // The taken name gets the suffix "_2", and the event reports the name really used, not the one
    // first derived.
    EXPECT_EQ(m_event.OutputFileName(0), m_folder + QStringLiteral("/20250201/1000/100100a_2.wav"));
    writeSeconds(60);
    m_event.CloseEvent();
    settle();
    QFile again(old);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("earlier audio"));
    EXPECT_TRUE(QFile::exists(m_folder + QStringLiteral("/20250201/1000/100100a_2.wav")));
}

TEST_F(SegmentFilesTest, AFailedPreparationRetriesTenSecondsLater)
{
    const qint32 day = DateTimeUtilities::DaySerial(QDate(2025, 2, 1));
    // A file where the day folder should be: the hour folder cannot be made.
    QFile blocker(m_folder + QStringLiteral("/20250201"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_event.GetNextEvent(DateTimeUtilities::MakeSDate(day, 10 * 3600 + 30));
    // Taken before the attempt, so the difference measured below is the ten seconds plus the time
    // the attempt took.
    const SDate before = DateTimeUtilities::Now();
    m_event.PrepareEvent();
    settle();
    EXPECT_FALSE(m_event.EventReady);
    ASSERT_GE(m_errors.size(), 2);
    EXPECT_TRUE(m_errors.first().endsWith(QLatin1String("It is possible that the disk is full!")));
    EXPECT_TRUE(m_errors.last().startsWith(QLatin1String("Error opening file: ")));
    const double ahead = DateTimeUtilities::SecondsBetween(m_event.sdPrepare, before);
    EXPECT_NEAR(ahead, 10.0, 1.0);
    QFile::remove(m_folder + QStringLiteral("/20250201"));
    // The same event is prepared again without another GetNextEvent: a failure keeps the segment
    // it was working on. Calling directly also spares the test the ten-second wait.
    m_event.PrepareEvent();
    settle();
    EXPECT_TRUE(m_event.EventReady);
}

TEST(SegmentTolerance, ReadFromTheProductKeyByExtension)
{
    // Read before this test writes any value, so it shows the default of 5 seconds.
    EXPECT_FLOAT_EQ(CEvent::LengthTolerance(2), 5.0f);
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Brindle\\Arvo v4"),
                                QStringLiteral("CaptureAccuracyMP3"), QStringLiteral("2.5 s"));
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Brindle\\Arvo v4"),
                                QStringLiteral("CaptureAccuracyOGG"), QStringLiteral("none"));
    // The leading number counts and the text after it is ignored, so "2.5 s" gives 2.5.
    EXPECT_FLOAT_EQ(CEvent::LengthTolerance(4), 2.5f);
    // A value without a number gives 0, not the default of 5.
    EXPECT_FLOAT_EQ(CEvent::LengthTolerance(8), 0.0f);
}

}  // namespace
