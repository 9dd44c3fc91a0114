// The recorder's start and stop, its system marks across the hour and while the wall clock is set,
// and its silence detector.
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "capture/engine/systemmarkwriter.h"
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/recorderhost.h"
#include "shared/audiofiles/caudioacm.h"
#include "platform/profile/inifile.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/logmodel/chourlyinf.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logtypes/cserial.h"
#include "shared/logtypes/markfile.h"
#include "platform/errors/raisederror.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace enginetest;
using platform::Clock;

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_zone = Clock::timeZone();
        platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440@50"));
        HardwareAPI::ResetTable();
        m_folder = testsupport::makeTempFolder(QStringLiteral("rec"));
    }
    void TearDown() override
    {
        m_host.reset();
        Clock::setSystem();
        Clock::setTimeZone(m_zone);
        platform::WaveDevices::useDefaultDeclarations();
        HardwareAPI::ResetTable();
        HardwareCards::LoadHardwareCards();
        CLogRecorder::setInvertedDetector(false);
        CLogRecorder::setSerialSourceNames({});
    }
    Host& host(int rate = 8000)
    {
        m_host = std::make_unique<Host>(rate, 1);
        m_host->setOutputs({wavFormat(rate, 1)});
        m_host->recorder.Stream()->setLogPath(m_folder);
        return *m_host;
    }
    QString smk(const char* hourFolder, const char* name) const
    {
        return m_folder + QLatin1Char('/') + QString::fromLatin1(hourFolder) + QLatin1Char('/') +
               QString::fromLatin1(name) + QStringLiteral(".smk");
    }
    static std::shared_ptr<CHardwareLine> logLine(CLog& log, int index)
    {
        auto line = log.HardwareLines(index);
        line->setIsLogged(true);
        return line;
    }

    QTimeZone m_zone;
    QString m_folder;
    std::unique_ptr<Host> m_host;
};

TEST_F(RecorderTest, RefusalsComeInOrderWithTheirNumbersAndTexts)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 0)));
    CAudioWMA::SetProgramProfileFile(QString());
    struct Case {
        const char* name;
        int device;
        bool wma;
        bool noAudio;
        qint32 number;
        const char* text;
    };
    const Case cases[] = {
        // A WMA format without its profile file refuses nothing (see the next test).
        {"no device, WMA without profiles", 0, true, true, qint32(0x80040001), "There is no wavein device set for this logger"},
        {"no device, no WMA", 0, false, true, qint32(0x80040001), "There is no wavein device set for this logger"},
        {"no outputs", 1, false, true, qint32(0x80040006), "Log has no output formats."},
    };
    for (const Case& c : cases) {
        Host& h = host();
        h.recorder.Stream()->setSoundCardDevNum(qint16(c.device));
        std::vector<std::shared_ptr<IAudioFormat>> outputs;
        outputs.reserve(2);
        outputs.push_back(c.noAudio ? ChooseAudioClass(aftNoAudio) : wavFormat(8000, 1));
        if (c.wma)
            outputs.push_back(wmaFormat(4));
        h.setOutputs(outputs);
        try {
            h.recorder.StartLogging();
            ADD_FAILURE() << c.name << ": started";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number, c.number) << c.name;
            EXPECT_EQ(e.Source, QStringLiteral("CLog.StartLogging")) << c.name;
            EXPECT_TRUE(e.Description.startsWith(QString::fromLatin1(c.text))) << c.name << ": " << e.Description.toStdString();
        }
        EXPECT_FALSE(h.recorder.Stream()->Running) << c.name;
        // Stopping a log that never started, and twice, is harmless.
        h.stop();
        h.stop();
        EXPECT_EQ(h.history.count(QStringLiteral("Arvo Stopped")), 2);
    }
    CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
}

// A start waits for its log's writer (the folder's claim is the writer's to take). When the
// program's loop is told to end during that wait, the start is refused and said at once; the
// writer's late answer goes into the wait's own state, never into the start's frame, and the work
// it had not begun is dropped: it makes nothing and starts nothing once the writer goes on.
TEST_F(RecorderTest, AStartWhoseWaitForItsWriterEndsEarlyIsRefusedAndLeavesNothing)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 0)));
    Host& h = host();
    const QString folder = m_folder + QStringLiteral("/not yet made");
    h.recorder.Stream()->setLogPath(folder);
    // Earlier work holds the writer until the test lets it go.
    auto held = std::make_shared<QPromise<void>>();
    held->start();
    h.recorder.RunOnWriterThen([until = held->future()]() mutable { until.waitForFinished(); }, {});
    std::optional<qint32> refused;
    QString said;
    bool started = false;
    QTimer::singleShot(0, qApp, [&] {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });   // once the start waits
        try {
            started = h.recorder.StartLogging();
        } catch (const RaisedError& e) {
            refused = e.Number;
            said = e.Description;
        }
    });
    QCoreApplication::exec();
    held->finish();
    ASSERT_TRUE(h.settle());
    EXPECT_FALSE(started);
    ASSERT_TRUE(refused.has_value()) << "the start went on without its writer's answer";
    EXPECT_EQ(*refused, qint32(0x8004000A));
    EXPECT_TRUE(said.contains(folder)) << said.toStdString();
    EXPECT_FALSE(h.recorder.Stream()->Running);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the dropped work made the folder";
}

// Without a usable WMA profile file a log with a WMA format still records every output: the WMA
// output's audio goes into its WAV, which the conversion keeps. The start says why, once.
TEST_F(RecorderTest, AWmaFormatWithoutItsProfileFileStartsTheLogAndSaysWhy)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 0, 10)));
    const QString missing = m_folder + QStringLiteral("/none.prx");
    const QString malformed = m_folder + QStringLiteral("/bad.prx");
    {
        QFile f(malformed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("23, fast, 2, 128000, Music\n");
    }
    const struct {
        const char* name;
        QString profiles;
        QString cause;
    } cases[] = {
        {"none set", QString(), QStringLiteral("No WMA profile file is set for this program.")},
        {"not there", missing, QStringLiteral("The WMA profile file \"%1\" cannot be found.").arg(missing)},
        {"malformed", malformed, QStringLiteral("WMA profile file %1, line 1: ").arg(malformed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioWMA::SetProgramProfileFile(c.profiles);
        Host& h = host();
        h.setOutputs({wavFormat(8000, 1), wmaFormat(4, true)});
        ASSERT_TRUE(h.recorder.StartLogging());
        EXPECT_TRUE(h.recorder.Stream()->Running);
        ASSERT_EQ(h.errors.size(), 1) << h.errors.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(h.errors[0].startsWith(QStringLiteral("At least one of this Log's formats is WMA and there was a problem "
                                                          "initialising the WMA file handlers.  ")
                                           + c.cause))
            << h.errors[0].toStdString();
        EXPECT_EQ(h.errorNumbers[0], qint32(0x80040007));
        h.run(3);
        const QString recording = h.recorder.CurrentEvent()->OutputFileName(0);
        h.stop();
        EXPECT_GT(QFileInfo(recording).size(), 3 * 8000 * 2) << recording.toStdString();
        EXPECT_EQ(h.errors.size(), 1) << h.errors.join(QLatin1Char('|')).toStdString();
    }
    CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
}

TEST_F(RecorderTest, StartRecordsAtOnceIntoTheSegmentThatHoldsNowAndStopClosesTheUnusedNext)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 15, 30)));
    // A killed writer's empty temporary of the last hour is cleared away at the start.
    ASSERT_TRUE(QDir().mkpath(m_folder + QStringLiteral("/20250401/0800")));
    const QString leftOver = m_folder + QStringLiteral("/20250401/0800/.085900a.wav.part");
    QFile(leftOver).open(QIODevice::WriteOnly);
    Host& h = host();
    ASSERT_TRUE(h.recorder.StartLogging());
    h.settle();   // the writer has answered
    EXPECT_EQ(h.recorder.CurrentEvent()->loginf.SegmentNo, 15);
    EXPECT_TRUE(h.recorder.CurrentEvent()->EventReady);
    EXPECT_EQ(h.recorder.NextEvent()->loginf.SegmentNo, 16);
    EXPECT_FALSE(QFile::exists(leftOver));
    h.run(25);
    EXPECT_TRUE(QFileInfo::exists(m_folder + QStringLiteral("/20250401/0900/.091500a.wav.part")));
    h.run(60);   // 09:16:55: 091600 current, 091700 prepared
    EXPECT_TRUE(h.recorder.NextEvent()->EventReady);
    h.stop();
    const QString hour = m_folder + QStringLiteral("/20250401/0900/");
    EXPECT_EQ(QDir(hour).entryList(QStringList{QStringLiteral("*.wav")}),
              QStringList({QStringLiteral("091500a.wav"), QStringLiteral("091600a.wav")}));
    // The first file holds the whole segment: silence from its boundary to the start, where the
    // device captured its first frame, then the input.
    CAudioACM first;
    first.setMemFormat(WaveFormatRecord::pcm(8000, 1, 16));
    ASSERT_EQ(first.OpenAudioFile(hour + QStringLiteral("091500a.wav"), fmRead), 0);
    first.InitialiseCompression();
    EXPECT_NEAR(first.AudioLength(), 60.0, 0.01);
    QByteArray head(30 * 16000, '\1');
    ASSERT_EQ(first.ReadAudioData(head.data(), 30.0f), head.size());
    EXPECT_EQ(head, QByteArray(30 * 16000, '\0'));
    QByteArray onset(2 * 8, '\0');
    ASSERT_EQ(first.ReadAudioData(onset.data(), 8.0f / 8000), onset.size());
    EXPECT_NE(onset.mid(2), QByteArray(2 * 7, '\0')) << "the tone from the start's frame on";
    (void)first.CloseAudioFile();   // a reader's close loses nothing
    // The next segment never received audio: no length report, its empty file gone.
    EXPECT_TRUE(h.errors.isEmpty()) << h.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(h.recorder.Log()->LastLog.SegmentNo, 16);
    EXPECT_TRUE(h.history.contains(QStringLiteral("Arvo Started")));
    EXPECT_EQ(h.history.filter(QStringLiteral("Recording began at 09:15:30.000, 30.0 s into its segment")).size(), 1)
        << h.history.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(h.history.filter(QStringLiteral("Prepared: 09:15:00 ")).size(), 1)
        << h.history.join(QLatin1Char('|')).toStdString();
    // The hour's action log says when recording began.
    QFile actions(hour + QStringLiteral("090000.LOG"));
    ASSERT_TRUE(actions.open(QIODevice::ReadOnly));
    EXPECT_TRUE(actions.readAll().contains("Recording began at 09:15:30.000"));
    EXPECT_EQ(h.history.last(), QStringLiteral("Arvo Stopped"));
    EXPECT_EQ(h.recorder.pLastBuffer(), nullptr);
}

// The first lines of an hour nothing records in yet go to that hour's action log: the writer makes
// the hour's folder for them, as a segment's files make it.
TEST_F(RecorderTest, TheFirstLinesOfAnHourLandInThatHoursActionLog)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 58, 0)));
    Host& h = host();
    ASSERT_TRUE(h.recorder.StartLogging());
    h.run(10);
    h.stop();   // 09:58:10: nothing prepared for the next hour
    Clock::advance(110500);   // 10:00:00.5
    const QString hour = m_folder + QStringLiteral("/20250401/1000");
    ASSERT_FALSE(QFileInfo::exists(hour));
    h.recorder.AddToEventHistory(QStringLiteral("The hour's first line"));
    h.recorder.AddToEventHistory(QStringLiteral("The hour's second line"));
    h.settle();
    QFile actions(hour + QStringLiteral("/100000.LOG"));
    ASSERT_TRUE(actions.open(QIODevice::ReadOnly)) << "the hour's folder made for its first line";
    EXPECT_EQ(actions.readAll(), QByteArray("10:00:00 The hour's first line\r\n10:00:00 The hour's second line\r\n"));
}

// A start moments before a boundary: its first buffer lands in the segment that is ending, and the
// roll-over comes before the tick that tells when recording began. It is told all the same.
TEST_F(RecorderTest, AStartJustBeforeABoundaryStillTellsWhenRecordingBegan)
{
    for (const int ms : {100, 500, 900}) {
        ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 15, 59, ms)));
        Host& h = host();
        ASSERT_TRUE(h.recorder.StartLogging());
        h.run(5);
        h.stop();
        EXPECT_EQ(h.history.filter(QStringLiteral("Recording began at ")).size(), 1)
            << ms << " ms: " << h.history.join(QLatin1Char('|')).toStdString();
        QFile actions(m_folder + QStringLiteral("/20250401/0900/090000.LOG"));
        ASSERT_TRUE(actions.open(QIODevice::ReadOnly));
        EXPECT_EQ(actions.readAll().count("Recording began at "), 1) << ms << " ms";
        m_host.reset();
        ASSERT_TRUE(QDir(m_folder).removeRecursively());
    }
}

namespace {

// Every frame of a mono 16-bit PCM WAV the recorder wrote, at rate.
std::vector<qint16> framesOf(const QString& path, int rate)
{
    CAudioACM file;
    file.setMemFormat(WaveFormatRecord::pcm(quint32(rate), 1, 16));
    if (file.OpenAudioFile(path, fmRead) != 0)
        return {};
    file.InitialiseCompression();
    std::vector<qint16> frames;
    QByteArray buffer(rate * 2, '\0');
    for (;;) {
        const qint32 got = file.ReadAudioData(buffer.data(), 1.0f);
        if (got <= 0)
            break;
        const auto* samples = reinterpret_cast<const qint16*>(buffer.constData());
        frames.insert(frames.end(), samples, samples + got / 2);
    }
    (void)file.CloseAudioFile();   // a reader's close loses nothing
    return frames;
}

}  // namespace

// The event loop held for 3.1 s from 1.75 s before a boundary: the device's chunks come late, all
// after the boundary, and land by when they were captured: the one that holds the boundary is
// split there, the old segment's file ends exactly at it, the new one's begins with the frame
// captured at it, and a start's first frame lies where the device opened.
TEST_F(RecorderTest, ChunksThatComeLateAcrossABoundaryLandWhereTheyWereCaptured)
{
    platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames"));
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 15, 30, 250)));
    Host& h = host();
    ASSERT_TRUE(h.recorder.StartLogging());
    h.settle();
    h.run(28);   // 09:15:58.250
    Clock::advance(3100);   // no chunk is taken until 09:16:01.350
    h.run(10);
    h.stop();
    EXPECT_EQ(h.history.filter(QStringLiteral("Recording began at 09:15:30.250, ")).size(), 1)
        << h.history.join(QLatin1Char('|')).toStdString();
    const QString hour = m_folder + QStringLiteral("/20250401/0900/");
    const std::vector<qint16> first = framesOf(hour + QStringLiteral("091500a.wav"), 8000);
    const std::vector<qint16> second = framesOf(hour + QStringLiteral("091600a.wav"), 8000);
    ASSERT_EQ(first.size(), 60u * 8000u);
    ASSERT_GE(second.size(), 10u * 8000u);
    // Silence up to the start, then the device's frame counter, every frame at its time.
    const qint64 opened = 30 * 8000 + 2000;
    qint64 misplaced = 0;
    for (qint64 f = 0; f < 60 * 8000; ++f)
        misplaced += quint16(first[size_t(f)]) != (f < opened ? 0 : quint16(f - opened));
    for (qint64 f = 0; f < qint64(second.size()); ++f)
        misplaced += quint16(second[size_t(f)]) != quint16(60 * 8000 + f - opened);
    EXPECT_EQ(misplaced, 0);
}

namespace {

// A file of the frame counter as its stretches: "silence <n>", or "<first>: <n>" where the counter
// goes on by one from its 16-bit value first (a 0 after silence counts as silence).
QStringList stretchesOf(const std::vector<qint16>& frames)
{
    QStringList said;
    qint64 length = 0;
    bool silence = false;
    quint16 first = 0;
    quint16 last = 0;
    const auto close = [&] {
        if (length > 0)
            said << (silence ? QStringLiteral("silence %1").arg(length) : QStringLiteral("%1: %2").arg(first).arg(length));
    };
    for (const qint16 sample : frames) {
        const quint16 v = quint16(sample);
        if (length > 0 && !silence && v == quint16(last + 1)) {
            ++length;
        } else if (length > 0 && silence && v == 0) {
            ++length;
        } else {
            close();
            silence = v == 0;
            first = v;
            length = 1;
        }
        last = v;
    }
    close();
    return said;
}

QString counted(qint64 frame, qint64 length)
{
    return QStringLiteral("%1: %2").arg(quint16(frame)).arg(length);
}

QString silent(qint64 length)
{
    return QStringLiteral("silence %1").arg(length);
}

}  // namespace

// A card that loses audio, on the simulated clock: losses under the bound the capture's watch owes
// silence for (15 and 10 ms, its frames after them early by as much), over it (100 ms, owed in its
// place), and one across a boundary (500 ms). Every full segment holds exactly its minute: what the
// clock says the card did not deliver by a boundary ends that segment as silence once it is more
// than the boundary's slack (30 ms at 09:17, 25 ms at 09:19), and is carried while it is less
// (15 ms at 09:18); the next segment begins with the frame captured at its boundary.
TEST_F(RecorderTest, EveryFullSegmentHoldsItsSpanOnACardThatLosesMilliseconds)
{
    // The device opens at 09:15:50: its frame f was captured f / 8000 s after.
    platform::WaveDevices::setDeclarations(
        QStringLiteral("in:ramp:frames|skip:500@9.8,15@20,15@40,100@80,15@100,10@140"));
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 15, 50)));
    Host& h = host();
    ASSERT_TRUE(h.recorder.StartLogging());
    h.settle();
    h.run(200);   // 09:19:10
    h.stop();
    const QString hour = m_folder + QStringLiteral("/20250401/0900/");
    constexpr qint64 kSpan = 60 * 8000;
    struct Segment {
        const char* name;
        QStringList stretches;
    } const segments[] = {
        // The start's silence, the counter (its 0 as silence) and the lost half second's first 200 ms.
        {"091500a.wav", {silent(400001), counted(1, 78399), silent(1600)}},
        // Two 15-ms losses the watch does not owe: 240 frames short by 09:17, owed at the end.
        {"091600a.wav", {silent(2400), counted(82400, 77600), counted(160120, 159880), counted(320120, 239880), silent(240)}},
        // 100 ms owed in place; a 15-ms loss is within the slack: the frames end the segment.
        {"091700a.wav", {counted(560000, 80000), silent(800), counted(640800, 159200), counted(800120, 240000)}},
        // A 10-ms loss brings the shortfall to 25 ms: owed at the end.
        {"091800a.wav", {counted(1040120, 79880), counted(1120080, 399920), silent(200)}},
    };
    for (const Segment& segment : segments) {
        SCOPED_TRACE(segment.name);
        const QString path = hour + QLatin1String(segment.name);
        const std::vector<qint16> frames = framesOf(path, 8000);
        EXPECT_EQ(qint64(frames.size()), kSpan);
        EXPECT_EQ(stretchesOf(frames).join(QStringLiteral(" | ")).toStdString(), segment.stretches.join(QStringLiteral(" | ")).toStdString());
        const std::optional<double> seconds = testsupport::ffprobeDuration(path);
        ASSERT_TRUE(seconds.has_value());
        EXPECT_DOUBLE_EQ(*seconds, 60.0);
    }
    // The next segment begins with the frame captured at 09:19:00.
    const QStringList last = stretchesOf(framesOf(hour + QStringLiteral("091900a.wav"), 8000));
    ASSERT_FALSE(last.isEmpty());
    EXPECT_TRUE(last.front().startsWith(QStringLiteral("%1: ").arg(quint16(190 * 8000)))) << last.join(QLatin1Char('|')).toStdString();
}

// What a chunk's or a stop's step throws, of any kind, stops in the recorder: a chunk's is told as a
// non-fatal error and the recording goes on; a stop's is noted and the log still stops.
TEST_F(RecorderTest, WhatAChunkOrAStopThrowsOfAnyKindStopsInTheRecorder)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 15, 30)));
    Host& h = host();
    logLine(*h.recorder.Log(), 0);
    ASSERT_TRUE(h.recorder.StartLogging());
    h.settle();
    int chunks = 0;
    auto failing = QObject::connect(&h.recorder, &CLogRecorder::FillMonitorBuffer, [&](void*, qint32) {
        if (chunks++ == 1)
            throw 42;   // neither a raised error nor a standard exception
    });
    h.run(5);
    QObject::disconnect(failing);
    EXPECT_GE(chunks, 3) << "the recording goes on";
    EXPECT_EQ(h.errors, QStringList{QStringLiteral("unknown exception")});
    EXPECT_EQ(h.errorNumbers, std::vector<qint32>{-1});
    QObject::connect(&h.recorder, &CLogRecorder::SetHardwareLine, [](qint16, qint32, bool) { throw 43; });
    h.stop();
    EXPECT_FALSE(h.recorder.Stream()->Running);
    EXPECT_TRUE(h.history.contains(QStringLiteral("Arvo Stopped")));
    EXPECT_EQ(h.errors.size(), 1);
}

// More audio than the log's writer holds waiting reaches it: all at once, long after it was
// captured (the program's event loop stood), or in real time while its disk holds the writer. The
// error list (and the action log, which the program writes it to) says which: the program that could not take it in time, or the disk.
TEST_F(RecorderTest, AWriterThatFallsBehindSaysWhetherTheProgramOrItsDiskHeldTheAudio)
{
    platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames"));
    const QString late = QStringLiteral("The program could not take the audio in time");
    const QString disk = QStringLiteral("The disk does not keep up");
    const struct {
        const char* name;
        bool diskHolds;
        const QString& said;
        const QString& notSaid;
    } cases[] = {{"the audio came late", false, late, disk}, {"the disk holds the writer", true, disk, late}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 15, 5)));
        Host& h = host();
        h.recorder.setWriterWhenFull(LogWriter::WhenFull::OweSilence);
        ASSERT_TRUE(h.recorder.StartLogging());
        ASSERT_TRUE(h.settle());
        const int seconds = int(LogWriter::kQueueSeconds) + 10;
        const qint64 firstUs = Clock::nowUtc().toMSecsSinceEpoch() * 1000;
        if (!c.diskHolds) {
            Clock::advance(qint64(seconds) * 1000);   // the loop stands: nothing is taken meanwhile
            ASSERT_TRUE(h.settle());
        }
        auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
        // The writer busy with what came before: the burst finds it taking audio, for no time at all
        // on the clock when the audio came late, while the clock runs when its disk holds it.
        auto open = std::make_shared<bool>(false);
        h.recorder.setTestGate(CLogRecorder::Gate::Writer, [gate, open] {
            std::unique_lock lock(gate->first);
            gate->second.wait(lock, [&] { return *open; });
        });
        QByteArray chunk(8000 * 2, '\0');
        for (int s = 0; s < seconds; ++s) {
            if (c.diskHolds)
                Clock::advance(1000);
            platform::CaptureStamp stamp;
            stamp.frame = qint64(s) * 8000;
            stamp.capturedUs = firstUs + qint64(s) * 1000000;
            h.recorder.BufferReceived(chunk.data(), qint32(chunk.size()), stamp);
        }
        {
            const std::lock_guard lock(gate->first);
            *open = true;
        }
        gate->second.notify_all();
        h.recorder.setTestGate(CLogRecorder::Gate::Writer, {});
        h.stop();
        const QString all = (h.errors + h.history).join(QLatin1Char('\n'));
        EXPECT_GE(h.errors.filter(c.said).size(), 1) << all.toStdString();
        EXPECT_FALSE(all.contains(c.notSaid)) << all.toStdString();
        m_host.reset();
    }
}

// The segment a start records into cannot be opened at first: the window is told, the tick tries
// again, and once it opens the audio lands at its place in it.
TEST_F(RecorderTest, AStartsSegmentThatCannotBeOpenedIsTriedAgainAndKeepsItsPlace)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 15, 10)));
    // A file where the hour folder should be: no file can be made in it.
    ASSERT_TRUE(QDir().mkpath(m_folder + QStringLiteral("/20250401")));
    const QString blocker = m_folder + QStringLiteral("/20250401/0900");
    QFile(blocker).open(QIODevice::WriteOnly);
    Host& h = host();
    ASSERT_TRUE(h.recorder.StartLogging());
    h.settle();   // the writer has answered
    EXPECT_FALSE(h.recorder.CurrentEvent()->EventReady);
    ASSERT_FALSE(h.errors.filter(QStringLiteral("Error opening file: ")).isEmpty())
        << h.errors.join(QLatin1Char('\n')).toStdString();
    h.run(5);
    ASSERT_TRUE(QFile::remove(blocker));
    h.run(10);   // 09:15:25: tried again at 09:15:20
    EXPECT_TRUE(h.recorder.CurrentEvent()->EventReady);
    h.run(50);   // 09:16:15: the segment closed by its roll-over
    const QString first = m_folder + QStringLiteral("/20250401/0900/091500a.wav");
    CAudioACM file;
    file.setMemFormat(WaveFormatRecord::pcm(8000, 1, 16));
    ASSERT_EQ(file.OpenAudioFile(first, fmRead), 0);
    EXPECT_NEAR(file.AudioLength(), 60.0, 0.01);
    file.InitialiseCompression();
    // Silence up to where the first buffer after the opening was captured (the chunk of 09:15:18
    // to 09:15:19, which arrived at 09:15:20 with the tick that opened the file), then the tone.
    QByteArray head(18 * 16000, '\1');
    ASSERT_EQ(file.ReadAudioData(head.data(), 18.0f), head.size());
    EXPECT_EQ(head, QByteArray(18 * 16000, '\0'));
    QByteArray tone(16000, '\0');
    ASSERT_EQ(file.ReadAudioData(tone.data(), 1.0f), tone.size());
    EXPECT_NE(tone, QByteArray(16000, '\0'));
    (void)file.CloseAudioFile();   // a reader's close loses nothing
    h.stop();
}

// A segment a killed recorder left under its temporary name gets that name back at the next
// start; one whose name is taken meanwhile stays beside it, and both are reported.
TEST_F(RecorderTest, StartGivesAKilledSegmentItsName)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 15, 30)));
    const QString hour = m_folder + QStringLiteral("/20250401/0800");
    ASSERT_TRUE(QDir().mkpath(hour));
    // 8 kHz mono 16-bit PCM with the sizes a killed writer leaves: zero, the audio running on.
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    const QByteArray fmt = QByteArray::fromHex("0100" "0100" "401f0000" "803e0000" "0200" "1000");
    const QByteArray audio(16000, '\x11');   // one second
    const QByteArray killed = "RIFF" + le32(0) + "WAVE" + "fmt " + le32(16) + fmt + "data" + le32(0) + audio;
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write(hour + QStringLiteral("/.085900a.wav.part"), killed));
    ASSERT_TRUE(write(hour + QStringLiteral("/.085800a.wav.part"), killed));
    ASSERT_TRUE(write(hour + QStringLiteral("/085800a.wav"), "kept"));

    Host& h = host();
    ASSERT_TRUE(h.recorder.StartLogging());
    h.stop();

    QFile recovered(hour + QStringLiteral("/085900a.wav"));
    ASSERT_TRUE(recovered.open(QIODevice::ReadOnly));
    const QByteArray bytes = recovered.readAll();
    EXPECT_EQ(bytes.size(), killed.size());
    EXPECT_EQ(bytes.mid(4, 4), le32(quint32(killed.size() - 8)));
    EXPECT_EQ(bytes.mid(40, 4), le32(quint32(audio.size())));
    EXPECT_FALSE(QFile::exists(hour + QStringLiteral("/.085900a.wav.part")));
    EXPECT_TRUE(h.history.contains(QStringLiteral("Recovered: 085900a.wav"))) << h.history.join(QLatin1Char('|')).toStdString();
    // It is the log's last recorded segment now, in memory and in the settings.
    const CLogInfo& last = h.recorder.Log()->LastLog;
    EXPECT_EQ(last.HourNumber, 8);
    EXPECT_EQ(last.SegmentNo, 59);
    CLog stored;
    stored.LoadFirstLastLog(m_folder);
    EXPECT_EQ(stored.LastLog.DaySerial(), last.DaySerial());
    EXPECT_EQ(stored.LastLog.HourNumber, 8);
    EXPECT_EQ(stored.LastLog.SegmentNo, 59);
    // Nothing had closed before: the recovered segment is where the recorded range begins, so a
    // player can reach it.
    EXPECT_EQ(stored.FirstLog.DaySerial(), last.DaySerial());
    EXPECT_EQ(stored.FirstLog.HourNumber, 8);
    EXPECT_EQ(stored.FirstLog.SegmentNo, 59);
    // The hour had no information file (its only segment never closed): it has one now, with the
    // points a close would have written, so the hour is processed and in time deleted.
    CHourlyInf inf;
    inf.setFilename(hour + QStringLiteral("/080000.INF"));
    ASSERT_TRUE(QFileInfo(hour + QStringLiteral("/080000.INF")).isFile());
    CLogInfo hourStart = last.Copy();
    hourStart.SegmentNo = 0;
    const CLogInfo deleteAt = hourStart.AddHours(h.recorder.Log()->DeleteHours() + 1);
    ASSERT_TRUE(inf.DeletePoint());
    EXPECT_EQ(inf.DeletePoint()->DaySerial(), deleteAt.DaySerial());
    EXPECT_EQ(inf.DeletePoint()->HourNumber, deleteAt.HourNumber);
    EXPECT_EQ(inf.SegmentsInHour(), h.recorder.Log()->NumLogSegmentsPerHour());

    QFile taken(hour + QStringLiteral("/085800a.wav"));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), QByteArray("kept"));
    EXPECT_TRUE(QFile::exists(hour + QStringLiteral("/.085800a.wav.part")));
    EXPECT_EQ(h.history.filter(QStringLiteral("Not recovered: .085800a.wav.part")).size(), 1)
        << h.history.join(QLatin1Char('|')).toStdString();
}

// The log's first recorded position, as the capture program loads a log (every group, from the
// settings file the set-up wizard wrote): set by the first segment that closes when the file holds
// none, in any of the forms "none" takes there; a real one stays.
TEST_F(RecorderTest, TheFirstClosedSegmentBecomesTheFirstPosition)
{
    struct Case {
        const char* name;
        const char* stored;   // [AvailableLogs] FirstLog as the file holds it; nullptr: no key
        const char* expected;
    };
    const Case cases[] = {
        {"written by a new log's save", "18991230 000000", "20250401 091500"},
        {"empty", "", "20250401 091500"},
        {"no key", nullptr, "20250401 091500"},
        {"an earlier recording", "20250301 120000", "20250301 120000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 15, 30)));
        m_folder = testsupport::makeTempFolder(QStringLiteral("first"));
        {
            CLog wizard;   // what the set-up wizard saves: a new log, both positions at day 0
            wizard.LoadDefaults(-1);
            wizard.setlogNum(1);
            ASSERT_TRUE(wizard.SaveLog(m_folder, -1));
        }
        const QString ini = m_folder + QStringLiteral("/Arvo.ini");
        if (c.stored)
            ASSERT_TRUE(platform::IniFile::writeString(ini, QStringLiteral("AvailableLogs"), QStringLiteral("FirstLog"),
                                                       QString::fromLatin1(c.stored)));
        else
            ASSERT_TRUE(platform::IniFile::deleteKey(ini, QStringLiteral("AvailableLogs"), QStringLiteral("FirstLog")));
        Host& h = host();
        h.recorder.Log()->LoadLog(m_folder, -1);
        h.setOutputs({wavFormat(8000, 1)});
        ASSERT_TRUE(h.recorder.StartLogging());
        h.run(100);   // 09:17:10: two segments closed
        h.stop();
        EXPECT_EQ(platform::IniFile::readString(ini, QStringLiteral("AvailableLogs"), QStringLiteral("FirstLog"), QString()),
                  QString::fromLatin1(c.expected));
        CLog reread;
        reread.LoadFirstLastLog(m_folder);
        EXPECT_GT(reread.FirstLog.DaySerial(), 0);
        EXPECT_EQ(h.recorder.Log()->FirstLog.DaySerial(), reread.FirstLog.DaySerial());
        EXPECT_EQ(h.recorder.Log()->FirstLog.SegmentNo, reread.FirstLog.SegmentNo);
        Clock::setSystem();
    }
}

// Down longer than the usual look-back: the hours back to the last segment that closed are searched
// (within a week), hours before it are not.
TEST_F(RecorderTest, StartLooksBackToTheLastClosedSegment)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 15, 30)));
    const QByteArray wav = QByteArray("RIFF") + QByteArray(4, '\0') + "WAVE" + "fmt " + QByteArray::fromHex("10000000") +
                           QByteArray::fromHex("0100" "0100" "401f0000" "803e0000" "0200" "1000") + "data" +
                           QByteArray(4, '\0') + QByteArray(1600, '\x22');
    struct Case {
        const char* hour;
        const char* name;
        bool recovered;
    } cases[] = {{"0300", "030500a.wav", true}, {"0200", "025900a.wav", false}};
    for (const Case& c : cases) {
        const QString folder = m_folder + QStringLiteral("/20250401/") + QLatin1String(c.hour);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(folder + QStringLiteral("/.") + QLatin1String(c.name) + QStringLiteral(".part"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(wav), wav.size());
    }
    Host& h = host();
    // The last segment that closed: 03:04, six hours ago.
    CLogInfo last;
    last.setDaySerial(h.recorder.Log()->GetDayFromSerial(QStringLiteral("20250401")));
    last.HourNumber = 3;
    last.SegmentNo = 4;
    h.recorder.Log()->LastLog = last;
    ASSERT_TRUE(h.recorder.StartLogging());
    h.stop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = m_folder + QStringLiteral("/20250401/") + QLatin1String(c.hour);
        EXPECT_EQ(QFileInfo(folder + QLatin1Char('/') + QLatin1String(c.name)).isFile(), c.recovered);
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("/.") + QLatin1String(c.name) + QStringLiteral(".part")),
                  !c.recovered);
    }
    EXPECT_EQ(h.recorder.Log()->LastLog.HourNumber, 3);
    EXPECT_EQ(h.recorder.Log()->LastLog.SegmentNo, 5);
}

TEST_F(RecorderTest, OpenMarksCrossTheHour)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(10, 58, 30)));
    HardwareAPI::Unit(2).CardType = 1;
    HardwareAPI::RefreshUnitPortCounts(HardwareAPI::Unit(2), true);
    HardwareAPI::Unit(2).Lines[5].Description = QStringLiteral("  Mic 5 live ");
    Host& h = host();
    logLine(*h.recorder.Log(), 104);   // unit 2, line 5
    auto serial = std::make_shared<CSerial>();
    serial->IsLogged = true;
    h.recorder.Log()->setSerialCount(1);
    h.recorder.Log()->setSerial(1, serial);
    ASSERT_TRUE(h.recorder.StartLogging());
    h.run(35);   // 10:59:05: segment 1059 current
    h.recorder.SetDLSText(QStringLiteral("Morning show"));
    MessageGuid group;
    group.bytes.fill(7);
    h.recorder.ProcessSerial(1, QDateTime(), QStringLiteral("NEWS"), 300, group, QStringLiteral("Headline"));
    ASSERT_TRUE(HardwareAPI::SetOutputLine(105, 1));
    EXPECT_EQ(h.recorder.HardwareMark(2, 5), 3);
    HardwareAPI::SetOutputLine(105, 1);   // reported active again: no second mark
    EXPECT_EQ(h.recorder.HardwareMark(2, 5), 3);
    h.run(60);   // 11:00:05
    const auto old = MarkFile::readAll(smk("20250401/1000", "100000"));
    ASSERT_EQ(old.marks.size(), 3);
    EXPECT_FLOAT_EQ(old.marks[2].fEndTime, 3600.0f);
    EXPECT_FLOAT_EQ(old.marks[1].fEndTime, 3600.0f);
    EXPECT_EQ(old.marks[1].level(), 255);   // a level beyond a byte is clamped
    const auto fresh = MarkFile::readAll(smk("20250401/1100", "110000"));
    ASSERT_EQ(fresh.marks.size(), 3);
    EXPECT_EQ(fresh.marks[0].HardwareLine(), 105);
    EXPECT_FLOAT_EQ(fresh.marks[0].fStartTime, 0.0f);
    EXPECT_EQ(fresh.marks[0].sDescription, QStringLiteral("Mic 5 live"));
    EXPECT_EQ(h.recorder.HardwareMark(2, 5), 1);
    EXPECT_EQ(fresh.marks[1].HardwareLine(), 4001);
    EXPECT_EQ(fresh.marks[1].MsgID().bytes, group.bytes);
    EXPECT_EQ(fresh.marks[2].HardwareLine(), 2000);
    EXPECT_EQ(fresh.marks[2].sDescription, QStringLiteral("Morning show"));
    // The stop ends every open mark at the stop time and forgets it.
    h.run(10);
    h.stop();
    const auto ended = MarkFile::readAll(smk("20250401/1100", "110000"));
    for (const CMark& m : ended.marks)
        EXPECT_NEAR(m.fEndTime, 15.0, 1.5) << m.sDescription.toStdString();
    EXPECT_EQ(h.recorder.HardwareMark(2, 5), 0);
    EXPECT_EQ(h.recorder.DLSMark(), 0);
    EXPECT_EQ(h.recorder.SerialMark(1), 0);
}

TEST_F(RecorderTest, ARestartContinuesTheHoursNumbering)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(10, 19, 50)));
    ASSERT_TRUE(QDir().mkpath(m_folder + QStringLiteral("/20250401/1000")));
    MessageGuid g;
    for (int n = 1; n <= 7; ++n)
        ASSERT_EQ(WriteNewSystemMark(3, smk("20250401/1000", "100000"), float(n), n, 0, 2000, g, QStringLiteral("old")), 0);
    Host& h = host();
    // A text sent while the log is stopped opens its mark when the log starts; one sent at once
    // after the start follows it.
    h.recorder.SetDLSText(QStringLiteral("while stopped"));
    EXPECT_EQ(h.recorder.DLSMark(), 0);
    ASSERT_TRUE(h.recorder.StartLogging());
    ASSERT_TRUE(h.settle());   // the log's writer has counted what the hour's file held
    EXPECT_EQ(h.recorder.DLSMark(), 8);
    h.recorder.SetDLSText(QStringLiteral("early text"));
    EXPECT_EQ(h.recorder.DLSMark(), 9);
    h.run(15);   // 10:20:05
    const auto marks = MarkFile::readAll(smk("20250401/1000", "100000"));
    ASSERT_EQ(marks.marks.size(), 9);
    EXPECT_EQ(marks.marks[7].sDescription, QStringLiteral("while stopped"));
    EXPECT_FLOAT_EQ(marks.marks[7].fEndTime, marks.marks[8].fStartTime);
    EXPECT_EQ(marks.marks[8].sDescription, QStringLiteral("early text"));
    EXPECT_NEAR(marks.marks[8].fStartTime, 1190.0, 0.5);
    h.recorder.SetDLSText(QString());
    EXPECT_EQ(h.recorder.DLSMark(), 10);
    h.stop();
}

TEST_F(RecorderTest, MomentaryPairsAndServiceTags)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(8, 0, 50)));
    HardwareAPI::Unit(1).CardType = 5;
    HardwareAPI::RefreshUnitPortCounts(HardwareAPI::Unit(1), true);
    HardwareCards::setMomentaryLine(1, 1, true);
    HardwareCards::setMomentaryLine(1, 2, true);
    Host& h = host();
    logLine(*h.recorder.Log(), 0);
    auto serial = std::make_shared<CSerial>();
    serial->IsLogged = true;
    serial->ServiceTags = QStringLiteral("NEWS SPORT");
    h.recorder.Log()->setSerialCount(2);
    h.recorder.Log()->setSerial(2, serial);
    ASSERT_TRUE(h.recorder.StartLogging());
    h.run(15);
    auto press = [&](int line, bool down) {
        HardwareAPI::Unit(1).Lines[size_t(line)].State = down;
        HardwareCards::BroadcastLineChange(1, qint16(line));
    };
    press(2, true);   // the end of a pair with nothing open
    EXPECT_EQ(h.recorder.HardwareMark(1, 1), 0);
    press(1, true);
    const qint32 first = h.recorder.HardwareMark(1, 1);
    EXPECT_GT(first, 0);
    press(1, false);
    press(1, true);   // pressed again: no second mark
    EXPECT_EQ(h.recorder.HardwareMark(1, 1), first);
    press(2, true);
    EXPECT_EQ(h.recorder.HardwareMark(1, 1), 0);
    MessageGuid g;
    struct Tag {
        const char* service;
        bool marked;
    };
    for (const Tag& t : {Tag{"SPORT", true}, Tag{"WEATHER", false}, Tag{" NEWS ", true}, Tag{"", false}}) {
        const qint32 before = h.recorder.SerialMark(2);
        h.recorder.ProcessSerial(2, QDateTime(), QString::fromLatin1(t.service), 0, g, QStringLiteral("line\none"));
        EXPECT_EQ(h.recorder.SerialMark(2) != before, t.marked) << t.service;
    }
    EXPECT_TRUE(h.history.contains(QStringLiteral("Serial (SPORT): line one")));
    serial->ServiceTags.clear();
    const qint32 before = h.recorder.SerialMark(2);
    h.recorder.ProcessSerial(2, QDateTime(), QStringLiteral("ANY"), 3, g, QStringLiteral("x"));
    EXPECT_NE(h.recorder.SerialMark(2), before);
    h.stop();
}

// A log's defaults: one serial source per serial source of the program, described by its name.
TEST_F(RecorderTest, LogDefaultsNameTheSerialSourcesAfterTheProgramsOwn)
{
    CLog& log = *host().recorder.Log();
    log.setSerialCount(5);
    log.Serial(1)->Description = QStringLiteral("old");
    CLogRecorder::setSerialSourceNames([] { return QStringList{QStringLiteral("Playout"), QStringLiteral("Newsroom")}; });
    log.LoadDefaults(0);
    ASSERT_EQ(log.SerialCount(), 2);
    EXPECT_EQ(log.Serial(1)->Description, QStringLiteral("Playout"));
    EXPECT_EQ(log.Serial(2)->Description, QStringLiteral("Newsroom"));
    CLogRecorder::setSerialSourceNames({});   // a program with no serial sources
    log.LoadDefaults(0);
    EXPECT_EQ(log.SerialCount(), 0);
}

// ---- marks while the wall clock is set ----
//
// System marks open while the wall clock is set: each ends at the time the clock had reached and
// goes on at the new time, in the file of the hour that time is in, every record within its hour
// with its start not after its end; a text that comes before the audio shows the set is at the new
// time. The mark files are read back as they are on the disk.

// One thing a case does, in order.
struct Act {
    enum Kind {
        Run,        // seconds on
        SetAtTick,  // the clock set by value ms a moment before the recorder's next tick (one second on)
        SetNow,     // the clock set by value ms, nothing else
        SetWhenSaid,  // the clock set by value ms the moment the recorder says the next set, before it
                      // has taken that one over (a loaded machine: the set lands while the log is busy)
        Text,       // a DLS text
        Serial,     // a message of serial source 1
        LineOn,     // logic line 5 of unit 2
        LineOff,
        Left,       // the left channel's level from now on
        Right,
        Report,     // a level report at once
    } kind;
    qint64 value = 0;
    const char* text = "";
};

struct MarksCase {
    const char* name;
    QDate date;
    QTime start;
    std::vector<Act> acts;
    // Every record of every hour's system mark file, files in name order, records in file order:
    // "<day>/<hour> <kind> <text> <start>-<end>".
    std::vector<const char*> records;
};

void PrintTo(const MarksCase& c, std::ostream* os)
{
    *os << c.name;
}

Act run(qint64 seconds) { return {Act::Run, seconds}; }
Act setAtTick(qint64 ms) { return {Act::SetAtTick, ms}; }
Act setNow(qint64 ms) { return {Act::SetNow, ms}; }
Act setWhenSaid(qint64 ms) { return {Act::SetWhenSaid, ms}; }
Act text(const char* t) { return {Act::Text, 0, t}; }
Act serial(const char* t) { return {Act::Serial, 0, t}; }
Act left(qint64 level) { return {Act::Left, level}; }
Act right(qint64 level) { return {Act::Right, level}; }
const Act kLineOn{Act::LineOn};
const Act kReport{Act::Report};
const Act kLineOff{Act::LineOff};

const MarksCase kCases[] = {
    // Set back 30 s ten seconds after the hour: the text ends where the clock was and goes on in the
    // hour before, and again in the new hour once the clock reaches it.
    {"TextAcrossASetBackAfterTheHour",
     QDate(2025, 4, 1),
     QTime(10, 59, 0),
     {run(8), text("A"), run(61), setAtTick(-30000), run(25)},
     {"20250401/1000 DLS A 3548.00-3600.00", "20250401/1000 DLS A 3580.00-3600.00", "20250401/1100 DLS A 0.00-10.00",
      "20250401/1100 DLS A 0.00-5.00"}},
    // Set forward into the next hour and a text at once, before anything else looked at the clock:
    // the new text is in the new hour at its time; the open serial text goes on there.
    {"TextAfterASetForwardIntoTheNextHour",
     QDate(2025, 4, 1),
     QTime(10, 59, 0),
     {run(30), text("A"), run(10), serial("S"), run(10), setNow(40000), text("B"), run(10)},
     {"20250401/1000 DLS A 3570.00-3590.00", "20250401/1000 serial S 3580.00-3590.00",
      "20250401/1100 serial S 30.00-40.00", "20250401/1100 DLS B 30.00-40.00"}},
    // Set back across midnight: the text ends in the new day's first hour and goes on in the last
    // hour of the day before, then in the new day again at midnight.
    {"TextAcrossMidnightSetBack",
     QDate(2025, 4, 1),
     QTime(23, 59, 50),
     {run(20), text("A"), run(9), setAtTick(-30000), run(15)},
     {"20250401/2300 DLS A 3590.00-3600.00", "20250402/0000 DLS A 10.00-20.00", "20250402/0000 DLS A 0.00-5.00"}},
    // Every kind open across a set back inside the hour; a silence that had begun and was not marked
    // yet keeps its length: marked with its part before the set at its time then.
    {"EveryKindFollowsASetBack",
     QDate(2025, 4, 1),
     QTime(10, 29, 0),
     {run(20), kLineOn, serial("S"), text("A"), left(0), run(39), right(0), setAtTick(-30000), run(10), left(60),
      right(60), run(5), kLineOff, run(5), serial("S2"), run(5)},
     {"20250401/1000 line Mic 5 live 1760.00-1800.00", "20250401/1000 serial S 1760.00-1800.00",
      "20250401/1000 DLS A 1760.00-1800.00", "20250401/1000 silence Left Channel Silent 1760.10-1800.00",
      "20250401/1000 line Mic 5 live 1770.00-1785.00", "20250401/1000 silence Left Channel Silent 1770.00-1780.10",
      "20250401/1000 serial S 1770.00-1790.00", "20250401/1000 DLS A 1770.00-1795.00",
      "20250401/1000 silence Right Channel Silent 1799.10-1800.00",
      "20250401/1000 silence Right Channel Silent 1770.00-1780.10", "20250401/1000 serial S2 1790.00-1795.00"}},
    // The sound back in the report that sees the clock set: the silence ends where the clock was.
    {"ASilenceWhoseSoundReturnsAsTheClockIsSet",
     QDate(2025, 4, 1),
     QTime(10, 29, 0),
     {run(20), left(0), run(5), left(60), setNow(-30000), kReport, run(3)},
     {"20250401/1000 silence Left Channel Silent 1760.10-1765.00"}},
    // Set back two seconds into the hour, and forward a minute while the recorder says the first:
    // each set ends the text where the clock was and goes on at the new time, the second taken at
    // the recorder's next look (the next chunk).
    {"ASetForwardLandingWhileASetBackIsTakenOver",
     QDate(2025, 4, 1),
     QTime(10, 59, 0),
     {run(50), text("A"), run(12), setWhenSaid(60000), setNow(-30000), kReport, run(3)},
     {"20250401/1000 DLS A 3590.00-3600.00", "20250401/1000 DLS A 3572.00-3572.10", "20250401/1100 DLS A 0.00-2.00",
      "20250401/1100 DLS A 32.10-35.00"}},
    // A text that shows a set forward, and a set back landing while the recorder says it: the text
    // begins at the time the recorder saw, the open one ends where the clock was.
    {"ASetBackLandingWhileATextTakesASetForwardOver",
     QDate(2025, 4, 1),
     QTime(10, 29, 0),
     {run(20), text("A"), run(10), setWhenSaid(-20000), setNow(60000), text("B"), run(5)},
     {"20250401/1000 DLS A 1760.00-1770.00", "20250401/1000 DLS B 1830.00-1830.10", "20250401/1000 DLS B 1810.10-1815.00"}},
    // A step too small to follow splits no mark: the files absorb it.
    {"AStepTooSmallToFollowSplitsNoMark",
     QDate(2025, 4, 1),
     QTime(10, 29, 0),
     {run(20), text("A"), run(4), setAtTick(-10), run(5)},
     {"20250401/1000 DLS A 1760.00-1769.99"}},
};

QString kindName(enMarkListType kind)
{
    switch (kind) {
    case mltHardware: return QStringLiteral("line");
    case mltSilence: return QStringLiteral("silence");
    case mltDLS: return QStringLiteral("DLS");
    case mltSerial: return QStringLiteral("serial");
    case mltUser: break;
    }
    return QStringLiteral("kind %1").arg(int(kind));
}

class ClockSetMarksTest : public RecorderTest, public ::testing::WithParamInterface<MarksCase> {};

TEST_P(ClockSetMarksTest, EveryMarkWithinItsHourAtItsWallTime)
{
    const MarksCase& c = GetParam();
    ASSERT_TRUE(startClockStored("UTC", c.date, c.start));
    HardwareAPI::Unit(2).CardType = 1;
    HardwareAPI::RefreshUnitPortCounts(HardwareAPI::Unit(2), true);
    HardwareAPI::Unit(2).Lines[5].Description = QStringLiteral("Mic 5 live");
    const QString& folder = m_folder;
    {
        Host& h = host();
        CLog& log = *h.recorder.Log();
        logLine(log, 104);   // unit 2, line 5
        auto source = std::make_shared<CSerial>();
        source->IsLogged = true;
        log.setSerialCount(1);
        log.setSerial(1, source);
        log.setSilenceDetect(true);
        log.setSDMode(2);
        log.setSDThreshold(5);
        log.setSDPeriod(20);
        ASSERT_TRUE(h.recorder.StartLogging());

        // A tenth of a second at a time, with a level report each (the record control's): the
        // recorder's tick comes at every whole second of the run.
        qint16 levels[2] = {60, 60};
        qint64 setWhenSaid = 0;
        QObject::connect(&h.recorder, &CLogRecorder::AddToEventHistoryEvent, [&setWhenSaid](const QString& said) {
            if (setWhenSaid != 0 && said.startsWith(QLatin1String("The system clock was set")))
                platform::setSimulatedWallClock(std::exchange(setWhenSaid, 0));
        });
        const auto tenth = [&](qint64 ms) {
            Clock::advance(ms);
            h.recorder.AudioLevelUpdate(levels[0], levels[1]);
        };
        const auto second = [&] {
            for (int i = 0; i < 10; ++i)
                tenth(100);
            drain();
            ASSERT_TRUE(h.settle());
        };
        for (const Act& a : c.acts) {
            switch (a.kind) {
            case Act::Run:
                for (qint64 s = 0; s < a.value; ++s)
                    second();
                break;
            case Act::SetAtTick:
                for (int i = 0; i < 9; ++i)
                    tenth(100);
                Clock::advance(99);
                platform::setSimulatedWallClock(a.value);
                tenth(1);   // the tick: the recorder looks at the clock
                drain();
                ASSERT_TRUE(h.settle());
                break;
            case Act::SetNow:
                platform::setSimulatedWallClock(a.value);
                break;
            case Act::SetWhenSaid:
                setWhenSaid = a.value;
                break;
            case Act::Text:
                h.recorder.SetDLSText(QString::fromLatin1(a.text));
                break;
            case Act::Serial:
                h.recorder.ProcessSerial(1, QDateTime(), QStringLiteral("NEWS"), 1, MessageGuid(), QString::fromLatin1(a.text));
                break;
            case Act::LineOn:
            case Act::LineOff:
                ASSERT_TRUE(HardwareAPI::SetOutputLine(105, a.kind == Act::LineOn ? 1 : 0));
                break;
            case Act::Left:
            case Act::Right:
                levels[a.kind == Act::Left ? 0 : 1] = qint16(a.value);
                break;
            case Act::Report:
                tenth(0);
                break;
            }
        }
        h.stop();
        EXPECT_TRUE(h.errors.isEmpty()) << h.errors.join(QLatin1Char('\n')).toStdString();
    }

    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.smk")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    QStringList found;
    for (const QString& file : files) {
        const MarkFile::ReadResult read = MarkFile::readAll(file);
        EXPECT_TRUE(read.complete) << file.toStdString();
        const QString hour = QDir(folder).relativeFilePath(QFileInfo(file).path());
        for (const CMark& m : read.marks)
            found << QStringLiteral("%1 %2 %3 %4-%5")
                         .arg(hour, kindName(m.MarkType()), m.sDescription)
                         .arg(double(m.fStartTime), 0, 'f', 2)
                         .arg(double(m.fEndTime), 0, 'f', 2);
    }
    QStringList expected;
    for (const char* r : c.records)
        expected << QString::fromLatin1(r);
    EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(Recorder, ClockSetMarksTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MarksCase>& info) { return std::string(info.param.name); });

TEST(SystemMarkWriter, RecordsLandByNumberAndAMissingFileIsNotCreated)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("smk"));
    const QString file = folder + QStringLiteral("/100000.smk");
    MessageGuid g;
    EXPECT_EQ(WriteNewSystemMark(0, file, 1.0f, 0, 0, 1, g, QStringLiteral("x")), -1);
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_EQ(WriteNewSystemMark(0, file, 1.0f, 1, 0, 1, g, QStringLiteral("one")), 0);
    ASSERT_EQ(WriteNewSystemMark(4, file, 2.0f, 3, 9, 4001, g, QStringLiteral("three")), 0);
    EXPECT_EQ(QFileInfo(file).size(), 384);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    CMark third;
    ASSERT_TRUE(third.fromRecord(bytes.mid(256, 128)));
    EXPECT_EQ(third.sDescription, QStringLiteral("three"));
    CMark read;
    EXPECT_EQ(UpdateSystemMark(4, file, 9.5f, 3, read), 0);
    EXPECT_FLOAT_EQ(read.fEndTime, 9.5f);
    EXPECT_EQ(read.level(), 9);
    const QString missing = folder + QStringLiteral("/110000.smk");
    EXPECT_EQ(UpdateSystemMark(0, missing, 1.0f, 1, read), -1);
    EXPECT_FALSE(QFile::exists(missing));
    // A link in place of the file is not written through.
    const QString target = folder + QStringLiteral("/elsewhere");
    QFile(target).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/120000.smk")));
    EXPECT_EQ(WriteNewSystemMark(0, folder + QStringLiteral("/120000.smk"), 0, 1, 0, 1, g, QString()), -1);
    EXPECT_EQ(QFileInfo(target).size(), 0);
}

// ---- silence ----

TEST_F(RecorderTest, LevelsAreScaledLogarithmically)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(8, 0)));
    Host& h = host();
    ASSERT_TRUE(h.recorder.StartLogging());
    std::vector<double> seen;
    QObject::connect(&h.recorder, &CLogRecorder::AudioLevelUpdateEvent, [&](double l, double) { seen.push_back(l); });
    const std::pair<qint16, int> cases[] = {{0, 0}, {1, 0}, {2, 15}, {10, 50}, {50, 85}, {100, 100}};
    for (const auto& [level, percent] : cases) {
        seen.clear();
        h.recorder.AudioLevelUpdate(level, level);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(qRound(seen[0] * 100), percent) << level;
    }
    h.stop();
}

TEST_F(RecorderTest, ASilenceBetweenTonesIsOneMarkWithItsAlarmsAndEmails)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(8, 0, 50)));
    Host& h = host();
    CLog& log = *h.recorder.Log();
    log.setSilenceDetect(true);
    log.setSDMode(0);
    log.setSDThreshold(5);
    log.setSDPeriod(20);
    log.setSilenceAlarm(true);
    log.setSAEmailType(5);
    log.SAEmailAddress = QStringLiteral("night@example.org");
    QStringList mails;
    QString body;
    QObject::connect(&h.recorder, &CLogRecorder::SendEmail, [&](const QString& to, const QString& subject, const QString& b) {
        mails << to + QLatin1Char('|') + subject;
        body = b;
    });
    ASSERT_TRUE(h.recorder.StartLogging());
    h.run(15);   // 08:01:05, segment ready
    auto report = [&](qint16 level, int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            Clock::advance(100);
            h.recorder.AudioLevelUpdate(level, level);
        }
    };
    report(60, 3);
    report(0, 5);
    report(60, 3);
    ASSERT_TRUE(h.settle());   // the log's writer has written the marks
    const auto marks = MarkFile::readAll(h.recorder.CurrentHourMarkFile());
    ASSERT_EQ(marks.marks.size(), 1);
    EXPECT_EQ(marks.marks[0].MarkType(), mltSilence);
    EXPECT_EQ(marks.marks[0].HardwareLine(), 1003);
    EXPECT_EQ(marks.marks[0].sDescription, QStringLiteral("Both Channels Silent"));
    EXPECT_NEAR(marks.marks[0].fStartTime, 68.1, 0.15);
    EXPECT_NEAR(marks.marks[0].fEndTime, 73.1, 0.15);
    EXPECT_TRUE(h.history.contains(QStringLiteral("Start Silence : 1")));
    EXPECT_TRUE(h.history.contains(QStringLiteral("End Silence : 1")));
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails[0], QStringLiteral("ADMIN|Arvo Capture Silence Detected"));
    EXPECT_EQ(mails[1], QStringLiteral("night@example.org|Arvo Capture Silence Detected"));
    EXPECT_EQ(body.count(QStringLiteral("\r\n")), 9);   // combined: no channel line
    EXPECT_TRUE(body.contains(QLatin1String("<strong>Name:</strong> Studio &lt;1&gt;</span><br />")));
    EXPECT_TRUE(body.contains(QLatin1String("<strong>Period:</strong> 2 seconds below threshold<br />")));
    // A second silence soon after: marked, but its e-mail waits out the four hours only while one
    // is running; after the end the next may send at once.
    report(0, 4);
    EXPECT_EQ(mails.size(), 4);
    h.stop();
}

TEST_F(RecorderTest, TheAlarmLineWaitsForItsPeriodThenGoesUpUntilTheSoundReturns)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(8, 0, 50)));
    HardwareAPI::Unit(1).CardType = 3;
    HardwareAPI::RefreshUnitPortCounts(HardwareAPI::Unit(1), true);
    Host& h = host();
    CLog& log = *h.recorder.Log();
    log.setSilenceDetect(true);
    log.setSDMode(0);
    log.setSDPeriod(20);
    log.setSilenceAlarm(true);
    log.setSAHWLine(true);
    log.setSAHWLinePeriod(4);
    log.setSAEmailType(0);
    ASSERT_TRUE(h.recorder.StartLogging());
    h.run(15);
    auto report = [&](qint16 level, int tenths) {
        for (int i = 0; i < tenths; ++i) {
            Clock::advance(100);
            h.recorder.AudioLevelUpdate(level, level);
        }
    };
    report(0, 30);   // marked after 2 s; the line waits for 4 s below the threshold
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(1).State);
    report(0, 15);
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(1).State);
    report(60, 2);
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(1).State);
    h.stop();
    QFile actions(m_folder + QStringLiteral("/20250401/0800/080000.LOG"));
    ASSERT_TRUE(actions.open(QIODevice::ReadOnly));
    const QByteArray text = actions.readAll();
    EXPECT_TRUE(text.contains("Arvo Started"));
    EXPECT_TRUE(text.contains("Arvo Stopped"));
}

TEST_F(RecorderTest, OverlappingLeftAndRightSilencesSendOneEmail)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(8, 0, 50)));
    Host& h = host();
    CLog& log = *h.recorder.Log();
    log.setSilenceDetect(true);
    log.setSDMode(2);
    log.setSilenceAlarm(true);
    log.setSAEmailType(4);
    int mails = 0;
    QString body;
    QObject::connect(&h.recorder, &CLogRecorder::SendEmail, [&](const QString&, const QString&, const QString& b) {
        ++mails;
        body = b;
    });
    ASSERT_TRUE(h.recorder.StartLogging());
    h.run(15);
    auto report = [&](qint16 left, qint16 right, int tenths) {
        for (int i = 0; i < tenths; ++i) {
            Clock::advance(100);
            h.recorder.AudioLevelUpdate(left, right);
        }
    };
    report(0, 60, 25);   // left silent: marked, one e-mail
    EXPECT_EQ(mails, 1);
    EXPECT_TRUE(body.contains(QLatin1String("<strong>Channel:</strong> Left<br />")));
    report(0, 0, 25);    // right silent too, within four hours: no second e-mail
    EXPECT_EQ(mails, 1);
    ASSERT_TRUE(h.settle());   // the log's writer has written the marks
    const auto marks = MarkFile::readAll(h.recorder.CurrentHourMarkFile());
    ASSERT_EQ(marks.marks.size(), 2);
    EXPECT_EQ(marks.marks[0].HardwareLine(), 1001);
    EXPECT_EQ(marks.marks[1].HardwareLine(), 1002);
    h.stop();
}

TEST_F(RecorderTest, InvertedDetectorMarksSound)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(8, 0, 50)));
    CLogRecorder::setInvertedDetector(true);
    Host& h = host();
    h.recorder.Log()->setSilenceDetect(true);
    h.recorder.Log()->setSDMode(2);
    ASSERT_TRUE(h.recorder.StartLogging());
    h.run(15);
    for (int i = 0; i < 40; ++i) {
        Clock::advance(100);
        h.recorder.AudioLevelUpdate(100, 0);
    }
    ASSERT_TRUE(h.settle());   // the log's writer has written the mark
    const auto marks = MarkFile::readAll(h.recorder.CurrentHourMarkFile());
    ASSERT_EQ(marks.marks.size(), 1);
    EXPECT_EQ(marks.marks[0].HardwareLine(), 1001);
    EXPECT_EQ(marks.marks[0].sDescription, QStringLiteral("Left Channel Silent"));
    h.stop();
}

}  // namespace
