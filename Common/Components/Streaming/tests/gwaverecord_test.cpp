// The record control on virtual devices, the ALSA null device and the simulated clock.
#include "Common/Components/Streaming/gwaverecord.h"
#include "Common/Components/Streaming/tests/streamingtestutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace streamingtest;
using platform::CaptureStamp;
using platform::WaveDevices;

namespace {

// Everything a record control raised.
struct RecordLog {
    std::vector<qint32> sizes;
    std::vector<qint32> errors;
    std::vector<std::pair<qint16, qint16>> levels;
    int started = 0;
    int stopped = 0;
    std::vector<platform::CaptureGap> gaps;
    // Ramp checking: every 16-bit sample is the previous one plus 1; silence standing in for lost
    // audio passes the values it stands in for, so the ramp goes on at its place after it.
    quint16 next = 0;
    qint64 samples = 0;
    qint64 silent = 0;
    qint64 breaks = 0;
    bool checkRamp = false;
    // Where each chunk lies, as the control says, and the frames handed over before it.
    std::vector<platform::CaptureStamp> stamps;
    std::vector<qint64> framesBefore;
    qint64 frames = 0;

    void attach(GWaveRecord& r)
    {
        QObject::connect(&r, &GWaveRecord::BufferReceived, [this](void* p, qint32 size, const CaptureStamp& at) {
            sizes.push_back(size);
            stamps.push_back(at);
            framesBefore.push_back(frames);
            frames += size / 4;
            if (!checkRamp || !p)
                return;
            const auto* s = static_cast<const quint16*>(p);
            for (qint32 i = 0; i < size / 2; ++i) {
                if (s[i] == 0 && next != 0) {
                    ++silent;
                    ++next;
                    continue;
                }
                if (s[i] != next)
                    ++breaks;
                next = quint16(s[i] + 1);
            }
            samples += size / 2;
        });
        QObject::connect(&r, &GWaveRecord::PlayerError, [this](qint32 e) { errors.push_back(e); });
        QObject::connect(&r, &GWaveRecord::AudioLost, [this](const platform::CaptureGap& g) { gaps.push_back(g); });
        QObject::connect(&r, &GWaveRecord::AudioLevelUpdate, [this](qint16 l, qint16 rr) { levels.push_back({l, rr}); });
        QObject::connect(&r, &GWaveRecord::GlidewaveStarted, [this] { ++started; });
        QObject::connect(&r, &GWaveRecord::GlidewaveStopped, [this] { ++stopped; });
    }
};

// Points the control at the first declared device, with blocks of length bytes when given.
void useFirstDevice(GWaveRecord& r, qint32 blocks = 0, qint32 length = 0)
{
    r.setWaveDeviceNumber(1);
    if (blocks > 0)
        r.setNumberWaveBuffers(blocks);
    if (length > 0)
        r.setWaveBufferLength(length);
}

class RecordTest : public StreamingFixture {};

// Starts r on the sample ramp with the default blocks, log checking the ramp; false when it fails.
bool startOnTheRamp(GWaveRecord& r, RecordLog& log)
{
    WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
    log.checkRamp = true;
    log.attach(r);
    useFirstDevice(r);
    return r.StartGlidewave() == 0;
}

}  // namespace

TEST_F(RecordTest, EachHandOverCarriesAllBlocks)
{
    struct {
        qint32 blocks;
        qint32 length;
    } cases[] = {{10, 16384}, {3, 4000}, {1, 1764}};
    for (const auto& c : cases) {
        WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
        RecordLog log;  // outlives the control, which reports its stop as it ends
        GWaveRecord r;
        log.attach(r);
        useFirstDevice(r, c.blocks, c.length);
        ASSERT_EQ(r.StartGlidewave(), 0);
        EXPECT_EQ(r.Status(), statusRunning);
        run(10000);
        ASSERT_FALSE(log.sizes.empty());
        for (qint32 s : log.sizes)
            EXPECT_EQ(s, c.blocks * c.length);
        // The hand-over happens when block N + 1 arrives: what came in is handed over or still held.
        const qint64 blocksIn = 1764000 / c.length;
        EXPECT_EQ(qint64(log.sizes.size()), (blocksIn - 1) / c.blocks);
        EXPECT_TRUE(log.errors.empty());
        r.StopGlidewave();
    }
}

TEST_F(RecordTest, AnHourOfRampArrivesWithoutGapOrRepeat)
{
    RecordLog log;  // outlives the control, which reports its stop as it ends
    GWaveRecord r;
    ASSERT_TRUE(startOnTheRamp(r, log));
    run(3600 * 1000, 1000);
    r.ReturnAudio();
    EXPECT_EQ(log.breaks, 0);
    // Everything captured in the hour, less the last partial block the device still fills.
    const qint64 totalBytes = 3600LL * 176400;
    EXPECT_EQ(log.samples * 2, totalBytes - totalBytes % 16384);
    EXPECT_TRUE(log.errors.empty());
    // 92.88 ms per 16384-byte block, rounded after each block.
    EXPECT_EQ(r.MilliSecondsRecorded(), qint32(totalBytes / 16384) * 93);
}

TEST_F(RecordTest, MilliSecondsRecordedGrowsPerBlock)
{
    WaveDevices::setDeclarations(QStringLiteral("in:silence"));
    GWaveRecord r;
    useFirstDevice(r);
    ASSERT_EQ(r.StartGlidewave(), 0);
    run(100, 100);   // 17640 bytes: one block
    EXPECT_EQ(r.MilliSecondsRecorded(), 93);
    run(100, 100);
    EXPECT_EQ(r.MilliSecondsRecorded(), 186);
    r.StopGlidewave();
    EXPECT_EQ(r.MilliSecondsRecorded(), 0);
}

TEST_F(RecordTest, WithoutReturnBuffersAudioIsDroppedUntilReturnAudio)
{
    WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
    RecordLog log;  // outlives the control, which reports its stop as it ends
    GWaveRecord r;
    log.attach(r);
    useFirstDevice(r, 2, 4000);
    r.setReturnBuffers(false);
    ASSERT_EQ(r.StartGlidewave(), 0);
    run(2000);
    EXPECT_TRUE(log.sizes.empty());
    r.ReturnAudio();
    ASSERT_EQ(log.sizes.size(), 1u);
    EXPECT_GT(log.sizes[0], 0);
    EXPECT_LE(log.sizes[0], 8000);
    r.StopGlidewave();
    r.ReturnAudio();   // stopped: address 0, size 0
    EXPECT_EQ(log.sizes.back(), 0);
}

TEST_F(RecordTest, ClearSampleBufferForgetsTheAccumulatedAudio)
{
    WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
    RecordLog log;  // outlives the control, which reports its stop as it ends
    GWaveRecord r;
    log.attach(r);
    useFirstDevice(r, 4, 4000);
    ASSERT_EQ(r.StartGlidewave(), 0);
    run(50, 50);   // 8820 bytes: two blocks accumulated
    r.ClearSampleBuffer();
    r.ReturnAudio();
    ASSERT_EQ(log.sizes.size(), 1u);
    EXPECT_EQ(log.sizes[0], 0);
    r.StopGlidewave();
}

TEST_F(RecordTest, LevelEventsFollowTheChosenMode)
{
    struct {
        qint32 mode;
        bool synchronous;
        bool dontSample;
        int expectMin;
        int expectMax;
    } cases[] = {
        {rleNoEvents, true, false, 0, 0},
        {rleAlways, true, false, 21, 21},   // one per block
        {rleAlways, false, false, 21, 21},  // deferred through the level message
        {rleOnChange, true, false, 1, 2},   // constant tone: the first block changes, then nothing
        {rleAlways, true, true, 0, 0},
        {7, true, false, 0, 0},
    };
    for (const auto& c : cases) {
        WaveDevices::setDeclarations(QStringLiteral("in:tone:1000,0@50"));
        RecordLog log;  // outlives the control, which reports its stop as it ends
        GWaveRecord r;
        log.attach(r);
        useFirstDevice(r);
        r.setRaiseAudioLevelEvents(c.mode);
        r.setSynchronousAudioLevelEvents(c.synchronous);
        r.setDontSampleLevel(c.dontSample);
        ASSERT_EQ(r.StartGlidewave(), 0);
        run(2000);   // 352800 bytes: 21 blocks
        EXPECT_GE(int(log.levels.size()), c.expectMin) << c.mode;
        EXPECT_LE(int(log.levels.size()), c.expectMax) << c.mode;
        for (const auto& l : log.levels) {
            EXPECT_EQ(l.first, 50);   // left first
            EXPECT_EQ(l.second, 0);   // silent right side
        }
        if (c.dontSample) {
            EXPECT_EQ(r.AudioLevel(), 0);
        } else {
            EXPECT_EQ(r.LeftAudioLevel(), 50);
            EXPECT_EQ(r.RightAudioLevel(), 0);
            EXPECT_EQ(r.AudioLevel(), 50);
        }
        r.StopGlidewave();
        EXPECT_EQ(r.AudioLevel(), 0);
    }
}

TEST_F(RecordTest, LevelStepsAreFollowedBlockByBlock)
{
    WaveDevices::setDeclarations(QStringLiteral("in:steps:80/1000,20/1000"));
    RecordLog log;  // outlives the control, which reports its stop as it ends
    GWaveRecord r;
    log.attach(r);
    useFirstDevice(r);
    r.setRaiseAudioLevelEvents(rleOnChange);
    r.setSynchronousAudioLevelEvents(true);
    ASSERT_EQ(r.StartGlidewave(), 0);
    run(4000);
    std::vector<qint16> lefts;
    for (const auto& l : log.levels)
        lefts.push_back(l.first);
    // 80 %, then 20 % (a block straddling the change still shows 80), then 80 again, 20 again.
    ASSERT_GE(lefts.size(), 4u);
    EXPECT_EQ(lefts[0], 80);
    EXPECT_EQ(lefts[1], 20);
    EXPECT_EQ(lefts[2], 80);
    EXPECT_EQ(lefts[3], 20);
    r.StopGlidewave();
}

TEST_F(RecordTest, SkippedBlocksAreReportedOnce)
{
    WaveDevices::setDeclarations(QStringLiteral("in:silence"));
    RecordLog log;  // outlives the control, which reports its stop as it ends
    GWaveRecord r;
    log.attach(r);
    useFirstDevice(r);
    r.setReportErrors(false);
    ASSERT_EQ(r.StartGlidewave(), 0);
    auto deliver = [&](qint32 n) {
        r.fnWindowProc(r.hWnd(), 1125, 0, qintptr(r.BlockHeader(n)));
    };
    deliver(1);
    deliver(2);
    EXPECT_TRUE(log.errors.empty());
    deliver(4);
    EXPECT_EQ(log.errors, std::vector<qint32>({-69}));
    deliver(9);
    deliver(10);
    log.errors.clear();
    deliver(1);   // from block N back to 1 is no gap
    EXPECT_TRUE(log.errors.empty());
    r.fnWindowProc(r.hWnd(), 1125, 0, 12345);   // not one of ours: ignored
    EXPECT_TRUE(log.errors.empty());

    r.StopGlidewave();
    ASSERT_EQ(r.StartGlidewave(), 0);
    run(200);   // a new run starts again at block 1 without an error
    EXPECT_TRUE(log.errors.empty());
    r.StopGlidewave();
}

TEST_F(RecordTest, StartStopAreSafeInAnyOrder)
{
    WaveDevices::setDeclarations(QStringLiteral("in:tone:440"));
    RecordLog log;  // outlives the control, which reports its stop as it ends
    GWaveRecord r;
    log.attach(r);
    EXPECT_EQ(r.StopGlidewave(), 0);   // stopped already: nothing happens
    EXPECT_EQ(log.stopped, 0);
    ASSERT_EQ(r.StartGlidewave(), 0);
    EXPECT_EQ(r.StartGlidewave(), 0);  // running: nothing changes
    EXPECT_EQ(log.started, 1);
    run(500);
    EXPECT_EQ(r.StopGlidewave(), 0);
    EXPECT_EQ(r.StopGlidewave(), 0);
    EXPECT_EQ(log.stopped, 1);
    EXPECT_EQ(r.Status(), statusTerminated);
    EXPECT_TRUE(r.LoadAudioEngine());
    EXPECT_TRUE(r.ReturnBuffers());
    EXPECT_EQ(log.started, 2);
    EXPECT_EQ(log.stopped, 2);
}

// A stop hands over the audio up to it: what was gathered and not yet handed over, and the block
// the device was filling with its recorded length. Without ReturnBuffers (the trial run of
// LoadAudioEngine) nothing is handed over.
TEST_F(RecordTest, AStopHandsOverEveryFrameUpToIt)
{
    struct Case {
        const char* name;
        qint64 ms;
        bool returnFirst;   // the host asks for the gathered audio before it stops
    } cases[] = {
        {"in the middle of a block", 1030, false},
        {"in the middle of a block, the gathered audio asked for first", 2510, true},
        {"on a block boundary", 40960, false},   // 1806336 frames: 441 whole blocks of 16384 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordLog log;
        GWaveRecord r;
        ASSERT_TRUE(startOnTheRamp(r, log));
        run(c.ms, 20);
        if (c.returnFirst)
            r.ReturnAudio();
        EXPECT_EQ(r.StopGlidewave(), 0);
        EXPECT_EQ(log.breaks, 0);
        EXPECT_EQ(log.samples * 2, c.ms * 176400 / 1000);
        EXPECT_TRUE(log.errors.empty());
    }
    WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
    RecordLog log;
    GWaveRecord r;
    log.attach(r);
    useFirstDevice(r);
    r.setReturnBuffers(false);
    ASSERT_EQ(r.StartGlidewave(), 0);
    run(1030, 10);
    r.StopGlidewave();
    EXPECT_TRUE(log.sizes.empty());
}

// A host that needs the audio up to now while the device keeps recording (a log leaving a device
// another log still records from): the block being filled comes with it, and what follows goes on
// from the next frame.
TEST_F(RecordTest, AHandOverUpToNowKeepsRecordingWithoutGapOrRepeat)
{
    RecordLog log;
    GWaveRecord r;
    ASSERT_TRUE(startOnTheRamp(r, log));
    qint64 now = 0;
    for (const qint64 at : {1030, 2510, 2520}) {
        run(at - now, 10);
        now = at;
        r.ReturnAudioUpToNow();
        EXPECT_EQ(log.samples * 2, at * 176400 / 1000) << "at " << at << " ms";
        EXPECT_EQ(r.Status(), statusRunning);
    }
    // A busy host: more than the whole ring waits in the device's queue, not yet in any block.
    platform::Clock::advance(2730);
    r.ReturnAudioUpToNow();
    EXPECT_EQ(log.samples * 2, qint64(5250) * 176400 / 1000);
    drain();
    // From inside its own hand-over the chunk in hand is all there is.
    bool nested = false;
    const qint64 before = log.samples;
    auto once = QObject::connect(&r, &GWaveRecord::BufferReceived, [&](void*, qint32) {
        if (!nested) {
            nested = true;
            r.ReturnAudioUpToNow();
        }
    });
    run(1000, 10);
    r.ReturnAudioUpToNow();
    QObject::disconnect(once);
    EXPECT_TRUE(nested);
    EXPECT_EQ(log.samples - before, qint64(1000) * 176400 / 1000 / 2);
    run(4000, 20);
    EXPECT_EQ(r.StopGlidewave(), 0);
    EXPECT_EQ(log.breaks, 0);
    EXPECT_EQ(log.samples * 2, qint64(10250) * 176400 / 1000);
    EXPECT_TRUE(log.errors.empty()) << "a block reported lost";
}

// Each chunk says where its first frame lies in the device's stream and when it was captured,
// also the shorter ones a hand-over up to now and a stop give.
TEST_F(RecordTest, EachChunkSaysWhereItLiesAndWhenItWasCaptured)
{
    platform::Clock::advance(250);
    const qint64 startUs = platform::Clock::nowUtc().toMSecsSinceEpoch() * 1000;
    RecordLog log;
    GWaveRecord r;
    ASSERT_TRUE(startOnTheRamp(r, log));
    run(3030, 10);
    r.ReturnAudioUpToNow();
    run(2000, 20);
    EXPECT_EQ(r.StopGlidewave(), 0);
    EXPECT_EQ(log.breaks, 0);
    ASSERT_GE(log.stamps.size(), 4u);
    for (size_t i = 0; i < log.stamps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log.stamps[i].frame, log.framesBefore[i]);
        EXPECT_NEAR(double(log.stamps[i].capturedUs - startUs), double(log.framesBefore[i]) * 1e6 / 44100.0, 1.0);
    }
}

TEST_F(RecordTest, HostMayStopFromItsHandler)
{
    WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
    GWaveRecord r;
    useFirstDevice(r, 2, 4000);
    int chunks = 0;
    QObject::connect(&r, &GWaveRecord::BufferReceived, [&](void*, qint32) {
        ++chunks;
        r.StopGlidewave();
    });
    ASSERT_EQ(r.StartGlidewave(), 0);
    run(1000);
    EXPECT_EQ(chunks, 1);
    EXPECT_EQ(r.Status(), statusTerminated);
    ASSERT_EQ(r.StartGlidewave(), 0);
    run(1000);
    EXPECT_EQ(chunks, 2);
}

TEST_F(RecordTest, HostMayRestartFromItsHandlers)
{
    // A handler that stops and starts the control again (a nested message loop can do this):
    // the block in hand belongs to the old run and must be neither copied nor queued again.
    struct {
        bool fromLevels;
    } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
        RecordLog log;
        GWaveRecord r;
        log.attach(r);
        useFirstDevice(r, 2, 4000);
        levelsEveryBlock(r);
        int restarts = 0;
        auto restart = [&] {
            if (restarts++ == 0) {
                r.StopGlidewave();
                r.StartGlidewave();
            }
        };
        if (c.fromLevels)
            QObject::connect(&r, &GWaveRecord::AudioLevelUpdate, [&](qint16, qint16) { restart(); });
        else
            QObject::connect(&r, &GWaveRecord::BufferReceived, [&](void*, qint32) { restart(); });
        ASSERT_EQ(r.StartGlidewave(), 0);
        run(1000);
        EXPECT_GE(restarts, 1);
        EXPECT_TRUE(boxes.empty()) << c.fromLevels;
        EXPECT_EQ(r.Status(), statusRunning) << c.fromLevels;
        EXPECT_EQ(log.started, 2) << c.fromLevels;
        // The new run goes on handing over whole chunks.
        EXPECT_GE(log.sizes.size(), 3u) << c.fromLevels;
        if (!log.sizes.empty()) {
            EXPECT_EQ(log.sizes.back(), 8000) << c.fromLevels;
        }
        EXPECT_TRUE(log.errors.empty()) << c.fromLevels;
        r.StopGlidewave();
    }
}

TEST_F(RecordTest, MissingDeviceGivesProblemStatusAndTexts)
{
    WaveDevices::setDeclarations(QString());
    RecordLog log;  // outlives the control, which reports its stop as it ends
    GWaveRecord r;
    log.attach(r);
    EXPECT_EQ(r.DeviceCount(), 0);
    EXPECT_EQ(r.StartGlidewave(), -1);
    EXPECT_EQ(r.Status(), StatusProblem);
    EXPECT_EQ(log.errors, std::vector<qint32>({0}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, MultimediaAPI::ApplicationTitle() + QStringLiteral(" - GlideRecord Open"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("The specified sound device does not exist."));
    // From a problem a stop releases everything and reports the stop.
    EXPECT_EQ(r.StopGlidewave(), 0);
    EXPECT_EQ(r.Status(), statusTerminated);
    EXPECT_EQ(log.stopped, 1);

    // A file player whose file is missing does not open either.
    WaveDevices::setDeclarations(QStringLiteral("in:file:/nonexistent/x.wav"));
    GWaveRecord f;
    f.setWaveDeviceNumber(1);
    f.setReportErrors(false);
    boxes.clear();
    EXPECT_EQ(f.StartGlidewave(), -1);
    EXPECT_EQ(f.Status(), StatusProblem);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RecordTest, SettersRefuseWithTheirMessages)
{
    WaveDevices::setDeclarations(QStringLiteral("in:ramp;in:silence"));
    GWaveRecord r;
    struct {
        std::function<void()> set;
        QString text;
    } cases[] = {
        {[&] { r.setWaveDeviceNumber(3); }, QStringLiteral("Invalid WaveDeviceNumber Specified : 3\nMax = 2")},
        {[&] { r.setWaveDeviceNumber(-1); }, QStringLiteral("Invalid WaveDeviceNumber Specified : -1\nMax = 2")},
        {[&] { r.setSampleRate(44000); }, QStringLiteral("Invalid SampleRate Specified, must be 8000, 11025, 16000, 22050, 32000, 44100, 48000")},
        {[&] { r.setNumberChannels(3); }, QStringLiteral("Invalid NumberChannels Specified : \nMax = 2")},
        {[&] { r.setWaveBufferLength(0); }, QStringLiteral("Invalid WaveBufferLength Specified")},
        {[&] { r.setNumberWaveBuffers(-2); }, QStringLiteral("Invalid Number of Wave Buffers Specified ")},
    };
    for (auto& c : cases) {
        boxes.clear();
        c.set();
        ASSERT_EQ(boxes.size(), 1u) << c.text.toStdString();
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].title, MultimediaAPI::ApplicationTitle());
    }
    EXPECT_EQ(r.WriteProperties(), GWaveRecord().WriteProperties());   // nothing changed
    r.setWaveDeviceNumber(2);   // the last device is accepted
    EXPECT_EQ(r.WaveDeviceNumber(), 2);
    r.setReportErrors(false);
    boxes.clear();
    r.setSampleRate(1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RecordTest, PropertiesPersistUnderTheirKeys)
{
    GWaveRecord r;
    const QVariantMap defaults = r.WriteProperties();
    EXPECT_EQ(defaults.value(QStringLiteral("WaveBufferLength")).toInt(), 16384);
    EXPECT_EQ(defaults.value(QStringLiteral("NumberWaveInBuffers")).toInt(), 10);
    EXPECT_EQ(defaults.value(QStringLiteral("NumberChannels")).toInt(), 2);
    EXPECT_EQ(defaults.value(QStringLiteral("SampleRate")).toInt(), 44100);
    EXPECT_EQ(defaults.value(QStringLiteral("WaveDeviceNumber")).toInt(), 0);
    EXPECT_EQ(defaults.value(QStringLiteral("SynchronousAudioLevelEvents")).toBool(), false);
    EXPECT_EQ(defaults.value(QStringLiteral("DontSampleLevel")).toBool(), false);
    EXPECT_EQ(defaults.value(QStringLiteral("RaiseLevelChangeEvents")).toInt(), 0);
    EXPECT_EQ(defaults.value(QStringLiteral("ReportErrors")).toBool(), true);
    EXPECT_EQ(defaults.size(), 9);

    GWaveRecord loaded;
    loaded.ReadProperties({{QStringLiteral("NumberWaveInBuffers"), 3}, {QStringLiteral("RaiseLevelChangeEvents"), 2},
                           {QStringLiteral("SampleRate"), 48000}});
    EXPECT_EQ(loaded.NumberWaveBuffers(), 3);
    EXPECT_EQ(loaded.RaiseAudioLevelEvents(), rleAlways);
    EXPECT_EQ(loaded.SampleRate(), 48000);
    EXPECT_EQ(loaded.WaveBufferLength(), 16384);   // missing key: default
    GWaveRecord again;
    again.ReadProperties(loaded.WriteProperties());
    EXPECT_EQ(again.WriteProperties(), loaded.WriteProperties());
    EXPECT_FALSE(r.CanSetRecordVolume());
    r.setRecordVolume(50);
    EXPECT_EQ(r.RecordVolume(), 0);
}

TEST_F(RecordTest, StoredNonsenseLayoutIsRefusedAtStart)
{
    WaveDevices::setDeclarations(QStringLiteral("in:silence"));
    GWaveRecord r;
    r.ReadProperties({{QStringLiteral("WaveBufferLength"), -5}, {QStringLiteral("WaveDeviceNumber"), 1}});
    EXPECT_EQ(r.StartGlidewave(), -1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Couldn't allocate waveform input buffer"));
    EXPECT_EQ(r.Status(), statusTerminated);
}

TEST_F(RecordTest, AlsaNullDeviceRecords)
{
    platform::Clock::setSystem();
    WaveDevices::setDeclarations(QStringLiteral("in:alsa:null"));
    RecordLog log;  // outlives the control, which reports its stop as it ends
    GWaveRecord r;
    log.attach(r);
    useFirstDevice(r, 2, 4096);
    ASSERT_EQ(r.StartGlidewave(), 0);
    EXPECT_TRUE(waitReal([&] { return log.sizes.size() >= 2; }, 3000));
    for (qint32 s : log.sizes)
        EXPECT_EQ(s, 8192);
    EXPECT_EQ(r.StopGlidewave(), 0);
    EXPECT_EQ(r.Status(), statusTerminated);
}

TEST_F(RecordTest, OverflowOfTheDeviceQueueIsReportedOnceAndKeepsItsTime)
{
    RecordLog log;
    GWaveRecord r;
    ASSERT_TRUE(startOnTheRamp(r, log));
    // Two minutes at once without the event loop running: the device keeps a minute, the rest is
    // lost, and silence stands in for it, so the audio after it keeps its place.
    platform::Clock::advance(120000);
    drain();
    run(5000);
    EXPECT_EQ(std::count(log.errors.begin(), log.errors.end(), platform::WAVERR_OVERRUN), 1);
    EXPECT_EQ(log.breaks, 0);
    ASSERT_EQ(log.gaps.size(), 1u);
    EXPECT_EQ(log.gaps[0].cause, platform::CaptureGap::QueueFull);
    EXPECT_EQ(log.gaps[0].owedFrames, log.gaps[0].lostFrames);
    EXPECT_NEAR(double(log.gaps[0].lostFrames), 60.0 * 44100, 16384.0);
    // (Inside the silence the ramp's own zero, once every 65536 samples, passes as the ramp.)
    EXPECT_NEAR(double(log.silent), double(log.gaps[0].owedFrames * 2), double(log.gaps[0].owedFrames * 2 / 65536 + 1));
    r.StopGlidewave();
}

TEST_F(RecordTest, VirtualDeviceForADemo)
{
    WaveDevices::setDeclarations(QStringLiteral("in:silence"));
    RecordLog log;
    std::unique_ptr<GWaveRecord> r(GWaveRecord::OnVirtualDevice(QStringLiteral("tone:440,880")));
    ASSERT_TRUE(r);
    log.attach(*r);
    EXPECT_EQ(r->WaveDeviceNumber(), 2);
    EXPECT_EQ(WaveDevices::inputName(1), QStringLiteral("Virtual tone 440/880 Hz"));
    levelsEveryBlock(*r);
    ASSERT_EQ(r->StartGlidewave(), 0);
    run(2000);
    EXPECT_FALSE(log.sizes.empty());
    EXPECT_EQ(r->LeftAudioLevel(), 50);
    EXPECT_EQ(r->RightAudioLevel(), 50);
    r->StopGlidewave();
    EXPECT_EQ(GWaveRecord::OnVirtualDevice(QStringLiteral("whistle")), nullptr);
}

TEST_F(RecordTest, AlsaCaptureSurvivesABusyMainThread)
{
    platform::Clock::setSystem();
    WaveDevices::setDeclarations(QStringLiteral("in:alsa:null"));
    RecordLog log;
    GWaveRecord r;
    log.attach(r);
    useFirstDevice(r, 2, 17640);   // 100 ms blocks
    ASSERT_EQ(r.StartGlidewave(), 0);
    QElapsedTimer t;
    t.start();
    QThread::msleep(1500);   // the host is busy; the device layer's thread keeps capturing
    waitReal([] { return false; }, 300);
    const qint64 elapsed = t.elapsed();
    r.ReturnAudio();
    qint64 bytes = 0;
    for (qint32 s : log.sizes)
        bytes += s;
    // Everything captured while the host was busy arrives afterwards (less what is still in flight).
    EXPECT_GE(bytes, (elapsed - 400) * 176400 / 1000);
    EXPECT_TRUE(std::find(log.errors.begin(), log.errors.end(), platform::WAVERR_OVERRUN) == log.errors.end());
    r.StopGlidewave();
}

TEST_F(RecordTest, SeveralDevicesCaptureSideBySide)
{
    WaveDevices::setDeclarations(QStringLiteral("in:ramp;in:ramp;in:ramp;in:ramp"));
    std::vector<RecordLog> logs(4);
    std::vector<std::unique_ptr<GWaveRecord>> controls;
    for (int i = 0; i < 4; ++i) {
        logs[size_t(i)].checkRamp = true;
        controls.push_back(std::make_unique<GWaveRecord>());
        logs[size_t(i)].attach(*controls.back());
        controls.back()->setWaveDeviceNumber(i + 1);
        controls.back()->setNumberChannels(i % 2 ? 1 : 2);
        controls.back()->setSampleRate(i < 2 ? 44100 : 48000);
        ASSERT_EQ(controls.back()->StartGlidewave(), 0);
    }
    run(600 * 1000, 1000);
    for (int i = 0; i < 4; ++i) {
        controls[size_t(i)]->ReturnAudio();
        const qint64 rate = i < 2 ? 44100 : 48000;
        const qint64 total = 600 * rate * (i % 2 ? 1 : 2) * 2;
        EXPECT_EQ(logs[size_t(i)].breaks, 0) << i;
        EXPECT_EQ(logs[size_t(i)].samples * 2, total - total % 16384) << i;
        controls[size_t(i)]->StopGlidewave();
    }
}

TEST_F(RecordTest, AFailingHandlerCostsNoAudio)
{
    WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
    RecordLog log;
    log.checkRamp = true;
    GWaveRecord r;
    log.attach(r);
    int calls = 0;
    bool failing = true;
    QObject::connect(&r, &GWaveRecord::BufferReceived, [&](void*, qint32) {
        if (failing && ++calls % 2)
            throw std::runtime_error("host handler failed");
    });
    QObject::connect(&r, &GWaveRecord::AudioLevelUpdate, [&](qint16, qint16) { throw std::runtime_error("levels"); });
    useFirstDevice(r);
    levelsEveryBlock(r);
    ASSERT_EQ(r.StartGlidewave(), 0);
    run(60000, 1000);
    failing = false;
    r.ReturnAudio();
    EXPECT_GT(calls, 10);
    const qint64 total = 60LL * 176400;
    EXPECT_EQ(log.breaks, 0);
    EXPECT_EQ(log.samples * 2, total - total % 16384);
    EXPECT_EQ(r.Status(), statusRunning);
}
