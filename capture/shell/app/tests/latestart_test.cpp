// A start late in a one-hour segment through the program as harvestor builds it: the earlier
// recording's continuation, the silence up to the first buffer and every buffer are the log's
// writer's, held here by its test gate. Meanwhile the event loop turns, the input's audio waits in
// order, and a stop or a roll-over waits for the writer: every frame of the virtual frame counter
// lands at its place.
// A start's recovery of a killed run, and a restart's wait for the stopped run's writer, turn the
// loop as well; an earlier recording copied into the segment is removed by the writer after the
// close; what the writer's disk refuses is owed as silence.
#include "capture/engine/cevent.h"
#include "capture/engine/clogrecorder.h"
#include "capture/engine/logwriter.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/logwindowlist.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "capture/shell/windows/tests/seedcapturelog.h"
#include "platform/clock/clock.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/audiofiles/partfile.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/cstream.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "testsupport/polling.h"
#include "testsupport/standintool.h"
#include "testsupport/testsandbox.h"
#include "shared/general/programthreads.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

constexpr int kRate = 44100;   // mono, as the device makes it: the frame counter is the sample itself

// Holds the threads that pass one of a recorder's test gates (its writer before a command, or
// before it removes an earlier recording's copy; a start's recovery before it touches a file)
// until released.
class HeldGate {
public:
    HeldGate(CLogRecorder* recorder, CLogRecorder::Gate gate)
        : m_recorder(recorder), m_gate(gate), m_state(std::make_shared<State>())
    {
        // The held thread keeps the state for as long as it waits: it may still be waking when the
        // gate is gone.
        recorder->setTestGate(gate, [state = m_state] {
            ++state->entered;
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&] { return state->open; });
        });
    }
    ~HeldGate()
    {
        release();
        if (m_recorder)   // the program's close may have taken it
            m_recorder->setTestGate(m_gate, {});
    }
    void release()
    {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->changed.notify_all();
    }
    int entered() const { return m_state->entered; }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        std::atomic<int> entered{0};
    };
    QPointer<CLogRecorder> m_recorder;
    CLogRecorder::Gate m_gate;
    std::shared_ptr<State> m_state;
};

std::shared_ptr<IAudioFormat> mp3(int kbps)
{
    auto f = ChooseAudioClass(4);
    CommonFormat c = f->CommonFormat();
    c.setSampleRate(kRate);
    c.setChannels(1);
    c.setBitRate(kbps);
    f->setCommonFormat(c);
    return f;
}

std::shared_ptr<IAudioFormat> pcmWav(int rate = kRate)
{
    auto f = ChooseAudioClass(2);
    CommonFormat c = f->CommonFormat();
    c.setSampleRate(rate);
    c.setChannels(1);
    c.setBitsPerSample(16);
    c.setFormatTag(1);
    f->setCommonFormat(c);
    return f;
}

// The samples of a PCM WAV from frame `from` on.
std::vector<qint16> samplesFrom(const QString& path, qint64 from)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = f.read(4096);
    const qsizetype data = head.indexOf("data");
    if (data < 0)
        return {};
    quint32 size = 0;
    std::memcpy(&size, head.constData() + data + 4, 4);
    const qint64 frames = size / 2;
    if (from >= frames)
        return {};
    f.seek(data + 8 + from * 2);
    const QByteArray bytes = f.read((frames - from) * 2);
    std::vector<qint16> out(size_t(bytes.size() / 2));
    std::memcpy(out.data(), bytes.constData(), size_t(out.size()) * 2);
    return out;
}

class LateStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetCaptureProgram(QStringLiteral("in:ramp:frames"));
        HardwareAPI::ResetTable();
        root = QFileInfo(testsupport::makeTempFolder(QStringLiteral("latestart"))).canonicalFilePath();
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0, 1);
        MessageBoxes::SetMsgBoxHandler([](const QString&, int style, const QString&) {
            return (style & 7) == vbYesNo ? int(vbNo) : int(vbOK);
        });
        GeneralUtilities::SetMessageBoxHandler(
            [](const QString&, const QStringList&, const QString&, int) { return QStringLiteral("Stop All Loggers and Quit"); });
        m_zone = platform::Clock::timeZone();
        platform::Clock::setTimeZone(QTimeZone::utc());
        testsupport::seedCaptureLog(root, 1);
        const QString folder = root + QStringLiteral("/Log1");
        CLog log;
        ASSERT_TRUE(log.LoadLog(folder, LogSettings::All));
        log.setNumLogSegmentsPerHour(1);
        log.setOutputFormatCount(1);
        log.AudioFormat(0)->setPeriod(0, pcmWav());
        ASSERT_TRUE(log.SaveLog(folder, LogSettings::All));
        CStream stream;   // as the seed's, recording mono
        stream.setLogNum(1);
        stream.setLogPath(folder);
        stream.DirLogPath = folder;
        stream.setSoundCardDevNum(1);
        stream.setEnabled(true);
        stream.setSampleRate(kRate);
        stream.setChannels(1);
        stream.SaveToDisk(-1);
        hour = folder + QStringLiteral("/20250506/1000");
        ASSERT_TRUE(QDir().mkpath(hour));
    }
    void TearDown() override
    {
        platform::Clock::setSystem();
        platform::Clock::setTimeZone(m_zone);
        MessageBoxes::SetMsgBoxHandler({});
        GeneralUtilities::SetMessageBoxHandler({});
        platform::WaveDevices::useDefaultDeclarations();
    }

    // Ten seconds of a constant level from 10:00:00: the segment's earlier recording (one at another
    // rate than the log records cannot be written on in place and is copied).
    void writeEarlier(int rate = kRate)
    {
        auto file = std::dynamic_pointer_cast<IAudioFile>(pcmWav(rate));
        file->setMemFormat(WaveFormatRecord::pcm(rate, 1, 16));
        file->setBufLenSecs(1);
        ASSERT_EQ(file->OpenAudioFile(hour + QStringLiteral("/100000a.wav"), fmWrite), 0);
        const std::vector<qint16> level(size_t(rate), kEarlierLevel);
        for (int s = 0; s < 10; ++s)
            ASSERT_EQ(file->WriteAudioData(level.data(), rate * 2), 0);
        file->CloseAudioFile();
    }

    // The earlier recording as a killed writer leaves it: under its temporary name, the sizes in
    // its header never written.
    void leaveEarlierAsKilled()
    {
        writeEarlier();
        ASSERT_TRUE(QFile::rename(recording(), killedTemporary()));
        QFile f(killedTemporary());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qsizetype data = f.read(4096).indexOf("data");
        ASSERT_GT(data, 0);
        const QByteArray zero(4, '\0');
        ASSERT_TRUE(f.seek(4) && f.write(zero) == 4);
        ASSERT_TRUE(f.seek(data + 4) && f.write(zero) == 4);
    }
    QString recording() const { return hour + QStringLiteral("/100000a.wav"); }
    // Whether the file begins with the earlier recording's ten seconds, unchanged.
    static ::testing::AssertionResult beginsWithTheEarlierRecording(const QString& file)
    {
        const std::vector<qint16> head = samplesFrom(file, 0);
        if (head.size() < size_t(10 * kRate))
            return ::testing::AssertionFailure() << "only " << head.size() << " frames";
        const auto kept = std::count(head.begin(), head.begin() + 10 * kRate, kEarlierLevel);
        if (kept != 10 * kRate)
            return ::testing::AssertionFailure() << kept << " of the earlier recording's frames are kept";
        return ::testing::AssertionSuccess();
    }
    QString killedTemporary() const { return hour + QStringLiteral("/.100000a.wav.part"); }

    // The clock moves on in steps of a tenth of a second, the loop turning after each.
    static void run(int ms)
    {
        for (int t = 0; t < ms; t += 100) {
            platform::Clock::advance(100);
            QCoreApplication::processEvents();
        }
    }

    // The program's log 1 loaded, started and recording for three seconds, its writers done; null
    // when it could not start.
    static CLogRecorder* recordingForThreeSeconds(frmAVCapture& w)
    {
        if (!w.Load())
            return nullptr;
        CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
        if (!recorder->StartLogging())
            return nullptr;
        run(3000);
        return settles(recorder) ? recorder : nullptr;
    }

    // True once the recorder's writer has nothing left to do.
    static bool settles(const CLogRecorder* recorder)
    {
        return testsupport::pollUntil([&] { return !recorder->Busy(); }, 60000);
    }

    struct Counter {
        qint64 onset = -1;    // the frame that holds the counter's 0
        qint64 frames = 0;    // frames from there to the end of the file
        qint64 silent = 0;    // of those, frames of silence in the counter's place
    };
    // The counter in the file after silence from frame `from`: from its 0 on it runs 1, 2, 3 ... to
    // the end of the file without a gap or a repeat. With silenceAllowed, silence may stand in for
    // some of its frames (buffers the disk refused), every other frame still in its place.
    static Counter expectCounterFrom(const QString& file, qint64 from, bool silenceAllowed = false)
    {
        const std::vector<qint16> samples = samplesFrom(file, from);
        const auto one = std::find(samples.begin(), samples.end(), qint16(1));
        if (one == samples.begin() || one == samples.end()) {
            ADD_FAILURE() << file.toStdString() << ": no counter after frame " << from;
            return {};
        }
        const size_t zero = size_t(one - samples.begin()) - 1;
        qint64 silent = 0;
        for (size_t i = zero; i < samples.size(); ++i) {
            if (silenceAllowed && samples[i] == 0 && quint16(i - zero) != 0) {
                ++silent;
                continue;
            }
            if (quint16(samples[i]) != quint16(i - zero)) {
                std::string around;
                for (size_t k = zero; k < std::min(samples.size(), zero + 12); ++k)
                    around += std::to_string(samples[k]) + " ";
                ADD_FAILURE() << file.toStdString() << ": frame " << from + qint64(i) << " holds " << samples[i]
                              << ", not " << quint16(i - zero) << " (from the counter's 0: " << around << ")";
                return {};
            }
        }
        return {from + qint64(zero), qint64(samples.size() - zero), silent};
    }

    static constexpr qint16 kEarlierLevel = 1234;
    QString root;
    QString hour;
    QTimeZone m_zone;
};

// Started at 10:05, with and without an earlier recording of the hour, and at 10:00:20 (a short
// silence, which the writer puts before the first buffer): while the writer is held the loop turns
// and the input's audio waits; released, every frame is in the file, each case placing the first
// buffer alike.
TEST_F(LateStart, TheLoopTurnsWhileTheWriterPreparesAndEveryBufferLandsInOrder)
{
    struct Case {
        const char* name;
        QTime start;
        bool earlier;
    };
    const Case cases[] = {
        {"a short silence written by the writer", QTime(10, 0, 20), false},
        {"earlier recording continued", QTime(10, 5, 0), true},
        {"a long silence", QTime(10, 5, 0), false},
    };
    qint64 placement = -1;   // the counter's 0 from the start's instant, in frames
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(hour).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(hour));
        if (c.earlier)
            writeEarlier();
        platform::Clock::setSimulated(QDateTime(QDate(2025, 5, 6), c.start, QTimeZone::utc()));
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
        HeldGate gate(recorder, CLogRecorder::Gate::Writer);
        ASSERT_TRUE(recorder->StartLogging());
        run(3000);
        ASSERT_TRUE(testsupport::pollUntil([&] { return gate.entered() > 0; }));
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        EXPECT_TRUE(testsupport::pollUntil([&] { return turned; }));
        EXPECT_TRUE(recorder->Busy()) << "the writer is held: the timer ran while it was busy";
        run(2000);
        gate.release();
        ASSERT_TRUE(settles(recorder));
        run(1000);
        const QString file = recorder->CurrentEvent()->OutputFileName(0);
        EXPECT_EQ(file, hour + QStringLiteral("/100000a.wav"));
        recorder->StopLogging();
        ASSERT_TRUE(settles(recorder));

        if (c.earlier) {
            EXPECT_TRUE(beginsWithTheEarlierRecording(file)) << "the earlier audio is not kept";
        }
        const qint64 startFrame = qint64(QTime(10, 0, 0).secsTo(c.start)) * kRate;
        const Counter counter = expectCounterFrom(file, startFrame);
        EXPECT_EQ(counter.onset, startFrame) << "the first frame where the device captured it";
        if (placement < 0)
            placement = counter.onset - startFrame;
        EXPECT_EQ(counter.onset - startFrame, placement) << "placed otherwise than the other cases";
        EXPECT_EQ(counter.frames, 6LL * kRate) << "6 s of input from the start, every frame once";
        EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
        platform::Clock::setSystem();
    }
}

// Recording on in a segment of an hour: a write held (as the kernel may hold one behind a
// disk's writeback) does not hold the loop. The loop goes on taking the device's buffers while
// the file does not grow; released, every frame is in the file once, in order.
TEST_F(LateStart, AHeldWriteLeavesTheLoopTurningAndItsBuffersWaitInOrder)
{
    const QTime start(10, 0, 20);
    platform::Clock::setSimulated(QDateTime(QDate(2025, 5, 6), start, QTimeZone::utc()));
    CaptureProgram program;
    frmAVCapture& w = program.window();
    CLogRecorder* recorder = recordingForThreeSeconds(w);
    ASSERT_NE(recorder, nullptr);
    const QString file = recorder->CurrentEvent()->OutputFileName(0);
    const QString writing = PartFile::NameFor(file);   // the name it has until its close
    const qint64 before = QFileInfo(writing).size();
    ASSERT_GT(before, 20LL * kRate * 2) << "the head's silence and the first buffers";
    {
        HeldGate gate(recorder, CLogRecorder::Gate::Writer);
        run(3000);   // the loop's own turns: the clock's steps and the device's buffers
        ASSERT_TRUE(testsupport::pollUntil([&] { return gate.entered() > 0; }));
        EXPECT_TRUE(recorder->Busy()) << "the writer is held";
        EXPECT_EQ(QFileInfo(writing).size(), before) << "the loop wrote a buffer itself";
    }
    ASSERT_TRUE(settles(recorder));
    EXPECT_GT(QFileInfo(writing).size(), before);
    recorder->StopLogging();
    ASSERT_TRUE(settles(recorder));
    const qint64 startFrame = qint64(QTime(10, 0, 0).secsTo(start)) * kRate;
    const Counter counter = expectCounterFrom(file, startFrame);
    EXPECT_EQ(counter.frames, 6LL * kRate) << "6 s of input from the start, every frame once";
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// Recording on in a segment of an hour while the disk refuses data for ten seconds: the writer
// owes what it could not write as silence (what the file still held back goes out late), and once
// the disk takes data again every later frame of the counter lands at its own place in time.
TEST_F(LateStart, BuffersAWriterCouldNotWriteAreOwedAsSilenceAndTheRestLandsInPlace)
{
    const QTime start(10, 0, 20);
    platform::Clock::setSimulated(QDateTime(QDate(2025, 5, 6), start, QTimeZone::utc()));
    CaptureProgram program;
    frmAVCapture& w = program.window();
    CLogRecorder* recorder = recordingForThreeSeconds(w);
    ASSERT_NE(recorder, nullptr);
    const QString file = recorder->CurrentEvent()->OutputFileName(0);
    const QString writing = PartFile::NameFor(file);
    {
        const testsupport::FileSizeLimit full(rlim_t(QFileInfo(writing).size()));
        run(10000);
        ASSERT_TRUE(settles(recorder));
    }
    run(3000);
    ASSERT_TRUE(settles(recorder));
    recorder->StopLogging();
    ASSERT_TRUE(settles(recorder));

    const qint64 startFrame = qint64(QTime(10, 0, 0).secsTo(start)) * kRate;
    const Counter counter = expectCounterFrom(file, startFrame, true);
    EXPECT_GE(counter.silent, 5LL * kRate) << "the refused buffers are missing as silence";
    EXPECT_LE(counter.silent, 10LL * kRate);
    EXPECT_EQ(counter.frames, 16LL * kRate) << "16 s of input from the start, the refused included";
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// A stop and a roll-over that come while the writer still pads the start's head: the close waits
// for it, the last frame before the stop is the file's last, and the next hour's file goes on with
// the frame after the old one's last.
TEST_F(LateStart, AStopOrARollOverWhileTheWriterPadsLosesNothing)
{
    for (const bool rollOver : {false, true}) {
        SCOPED_TRACE(rollOver ? "roll-over, then stop" : "stop");
        QDir(hour).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(hour));
        writeEarlier();
        const QTime start = rollOver ? QTime(10, 59, 57) : QTime(10, 5, 0);
        platform::Clock::setSimulated(QDateTime(QDate(2025, 5, 6), start, QTimeZone::utc()));
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
        HeldGate gate(recorder, CLogRecorder::Gate::Writer);
        ASSERT_TRUE(recorder->StartLogging());
        run(5000);   // past 11:00 for the roll-over: the old segment's close is due meanwhile
        ASSERT_TRUE(testsupport::pollUntil([&] { return gate.entered() > 0; }));
        const QString next = root + QStringLiteral("/Log1/20250506/1100/110000a.wav");
        if (rollOver) {
            EXPECT_EQ(recorder->CurrentEvent()->loginf.HourNumber, 11);
            EXPECT_EQ(recorder->CurrentEvent()->OutputFileName(0), next)
                << "the new hour records while the writer is held";
        }
        recorder->StopLogging();
        EXPECT_TRUE(recorder->Busy()) << "the stop does not wait on the loop";
        gate.release();
        ASSERT_TRUE(settles(recorder));

        const QString file = hour + QStringLiteral("/100000a.wav");
        const qint64 startFrame = qint64(QTime(10, 0, 0).secsTo(start)) * kRate;
        const Counter counter = expectCounterFrom(file, startFrame);
        EXPECT_EQ(counter.onset, startFrame) << "the first frame where the device captured it";
        const qint64 produced = 5LL * kRate;
        if (!rollOver) {
            EXPECT_EQ(counter.frames, produced) << "the last frame before the stop is not the file's last";
        } else {
            // The old hour holds the frames up to its end (the chunk that crosses it is split
            // there), the new hour the rest: together every frame once, in order.
            const qint64 inOld = counter.frames;
            EXPECT_EQ(inOld, 3LL * kRate);
            const std::vector<qint16> rest = samplesFrom(next, 0);
            ASSERT_FALSE(rest.empty());
            EXPECT_EQ(inOld + qint64(rest.size()), produced);
            for (size_t i = 0; i < rest.size(); ++i) {
                ASSERT_EQ(quint16(rest[i]), quint16(inOld + qint64(i))) << "frame " << i << " of the new hour";
            }
        }
        EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
        platform::Clock::setSystem();
    }
}

// A start that finds a killed run's recording (under its temporary name, its header never
// completed) completes it as its log writer's first work, held here: the start does not wait for
// it and the event loop turns meanwhile, the new audio waiting for the writer. Released, the
// recording has its name, keeps its audio, and the start continues it.
TEST_F(LateStart, TheLoopTurnsWhileAStartRecoversAKilledRun)
{
    leaveEarlierAsKilled();
    const QString named = recording();
    const QString temporary = killedTemporary();
    const QTime start(10, 5, 0);
    platform::Clock::setSimulated(QDateTime(QDate(2025, 5, 6), start, QTimeZone::utc()));
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
    HeldGate gate(recorder, CLogRecorder::Gate::Recovery);
    ASSERT_TRUE(recorder->StartLogging());
    ASSERT_TRUE(testsupport::pollUntil([&] { return gate.entered() > 0; })) << "the recovery never began";
    run(3000);   // the loop turns, the audio waits for the writer
    EXPECT_TRUE(QFileInfo::exists(temporary) && !QFileInfo::exists(named)) << "the recovery did not wait for its gate";
    gate.release();
    recorder->StopLogging();
    ASSERT_TRUE(settles(recorder));
    EXPECT_FALSE(QFileInfo::exists(temporary));

    EXPECT_TRUE(beginsWithTheEarlierRecording(named)) << "the killed run's audio is not kept";
    const qint64 startFrame = qint64(QTime(10, 0, 0).secsTo(start)) * kRate;
    const Counter counter = expectCounterFrom(named, startFrame);
    EXPECT_EQ(counter.onset, startFrame) << "the first frame where the device captured it";
    EXPECT_EQ(counter.frames, 3LL * kRate);
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// A restart moments after a stop whose writer still prepares the segment (held here): the start
// waits for that writer with the event loop turning, then continues the same file.
TEST_F(LateStart, ARestartWaitsForTheStoppedRunsWriterWithTheLoopTurning)
{
    writeEarlier();
    platform::Clock::setSimulated(QDateTime(QDate(2025, 5, 6), QTime(10, 5, 0), QTimeZone::utc()));
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
    HeldGate gate(recorder, CLogRecorder::Gate::Writer);
    ASSERT_TRUE(recorder->StartLogging());
    run(2000);
    ASSERT_TRUE(testsupport::pollUntil([&] { return gate.entered() > 0; }));
    recorder->StopLogging();
    ASSERT_TRUE(recorder->Busy());
    bool turned = false;
    bool busyThen = false;
    QTimer::singleShot(0, [&] {
        // Inside the restart, which waits for the stopped run's writer.
        turned = true;
        busyThen = recorder->Busy();
        gate.release();
    });
    ASSERT_TRUE(recorder->StartLogging());
    EXPECT_TRUE(turned) << "the loop did not turn while the restart waited";
    EXPECT_TRUE(busyThen);
    run(3000);
    recorder->StopLogging();
    ASSERT_TRUE(settles(recorder));

    const QString file = hour + QStringLiteral("/100000a.wav");
    EXPECT_TRUE(beginsWithTheEarlierRecording(file)) << "the earlier audio is not kept";
    // Both runs in the one file: from 10:05:00 to the restart's stop at 10:05:05.
    EXPECT_NEAR(double(samplesFrom(file, 0).size()), 305.0 * kRate, double(kRate));
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// A stop of the log, or the program's close, asked for while a start's recovery is held on the log's
// writer: neither waits for it on the event loop, nothing is torn down under it, and once it is
// done the killed run's recording is in the named file.
TEST_F(LateStart, AStopOrACloseWhileAStartRecoversWaitsForTheStart)
{
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "the program's close" : "the log's stop");
        QDir(hour).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(hour));
        leaveEarlierAsKilled();
        platform::Clock::setSimulated(QDateTime(QDate(2025, 5, 6), QTime(10, 5, 0), QTimeZone::utc()));
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
        HeldGate gate(recorder, CLogRecorder::Gate::Recovery);
        ASSERT_TRUE(recorder->StartLogging());
        ASSERT_TRUE(testsupport::pollUntil([&] { return gate.entered() > 0; })) << "the recovery never began";
        // Released once the loop turns after the stop or close was asked for.
        QTimer::singleShot(0, [&] { gate.release(); });
        if (close) {
            (void)w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown);
            ASSERT_TRUE(testsupport::pollUntil([&] { return w.isUnloaded(); }, 30000));
        } else {
            recorder->StopLogging();
            EXPECT_FALSE(recorder->Stream()->Running) << "the stop was lost";
            ASSERT_TRUE(settles(recorder));
        }
        gate.release();
        ASSERT_TRUE(ProgramThreads::Drain(30000));
        EXPECT_FALSE(QFileInfo::exists(killedTemporary()));
        EXPECT_TRUE(beginsWithTheEarlierRecording(recording())) << "the killed run's audio is not kept";
        if (!close) {
            EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
        }
        platform::Clock::setSystem();
    }
}

TEST_F(LateStart, AnEarlierRecordingCopiedIntoTheSegmentIsRemovedOffTheLoop)
{
    // Held under a hidden name while the continuation records; once the new recording has its name
    // the copy goes, on the writer's thread: unlinking an hour of audio can take a second.
    writeEarlier(kRate / 2);
    const QString held = hour + QStringLiteral("/.100000a.wav.held");
    platform::Clock::setSimulated(QDateTime(QDate(2025, 5, 6), QTime(10, 5, 0), QTimeZone::utc()));
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
    ASSERT_TRUE(recorder->StartLogging());
    run(2000);
    ASSERT_TRUE(settles(recorder));
    ASSERT_TRUE(QFileInfo(held).isFile()) << "the earlier recording was not copied";

    HeldGate writer(recorder, CLogRecorder::Gate::Removal);
    recorder->StopLogging();
    ASSERT_TRUE(testsupport::pollUntil([&] { return writer.entered() > 0; }, 60000))
        << "the close gave the writer nothing to remove";
    // The close is done; the copy waits for the writer.
    EXPECT_TRUE(QFileInfo(recording()).isFile());
    EXPECT_TRUE(QFileInfo(held).isFile());
    EXPECT_TRUE(recorder->Busy()) << "a removal still to come is not counted";
    writer.release();
    ASSERT_TRUE(settles(recorder));
    EXPECT_FALSE(QFileInfo::exists(held));
    // The earlier ten seconds at the log's rate, the silence up to 10:05:00 and the new audio.
    EXPECT_NEAR(double(samplesFrom(recording(), 0).size()), 302.0 * kRate, double(kRate));
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// Delete Log right after a stop, while the log's writer still closes its files (held here): the
// deletion waits for them with the event loop turning, takes back the conversion of the log's WAV
// (MP3 written through it), then removes the whole folder; nothing is told of the deleted log after.
TEST_F(LateStart, DeleteLogRightAfterAStopWaitsForTheFilesAndRemovesTheWholeFolder)
{
    const QString folder = root + QStringLiteral("/Log1");
    {
        CLog log;
        ASSERT_TRUE(log.LoadLog(folder, LogSettings::All));
        log.setOutputFormatCount(2);
        log.AudioFormat(1)->setPeriod(0, mp3(64));
        ASSERT_TRUE(log.SaveLog(folder, LogSettings::All));
    }
    GeneralUtilities::SetMessageBoxHandler([](const QString&, const QStringList& buttons, const QString&, int) {
        return buttons.contains(QStringLiteral("DELETE")) ? QStringLiteral("DELETE")
                                                          : QStringLiteral("Stop All Loggers and Quit");
    });
    platform::Clock::setSimulated(QDateTime(QDate(2025, 5, 6), QTime(10, 5, 0), QTimeZone::utc()));
    CaptureProgram program;
    frmAVCapture& w = program.window();
    CLogRecorder* recorder = recordingForThreeSeconds(w);
    ASSERT_NE(recorder, nullptr);
    const QString errorsBefore = ErrorList::instance().text();
    HeldGate gate(recorder, CLogRecorder::Gate::Writer);
    recorder->StopLogging();
    bool turned = false;
    bool folderThen = false;
    QTimer::singleShot(0, [&] {
        // Inside the deletion, which waits for the stop's files.
        turned = true;
        folderThen = QFileInfo(folder + QStringLiteral("/20250506/1000")).isDir();
        gate.release();
    });
    EXPECT_TRUE(w.Logs().DeleteLog(1));
    EXPECT_TRUE(turned) << "the loop did not turn while the deletion waited";
    EXPECT_TRUE(folderThen) << "the folder went while the writer still closed its files";
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the deletion left part of the folder";
    // Whatever the writer and the conversions still had to tell has been told by now.
    run(3000);
    ASSERT_TRUE(settles(recorder));
    // Nothing of the deleted log's files (the log processor's own start is no matter here).
    const QString errors = ErrorList::instance().text().mid(errorsBefore.size());
    for (const char* told : {"Log1", "Close failed", "Not converted", "Cannot"})
        EXPECT_FALSE(errors.contains(QLatin1String(told))) << errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

}  // namespace
