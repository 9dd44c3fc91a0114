// The play control on the virtual sink and the ALSA null device.
#include "Common/Components/Streaming/gwaveplay.h"
#include "Common/Components/Streaming/tests/streamingtestutil.h"
#include "platform/wave/wavetypes.h"
#include "platform/errors/raisederror.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace streamingtest;
using platform::WaveDevices;

namespace {

// Drives the play control through its public interface, on a virtual sink that can collect the
// played bytes in a file and on ALSA's null device. A typical test declares the device, attaches a
// PlayLog, starts the control, queues audio, starts playback and lets simulated time pass with run
// before it compares the log, the counters or the file. The log has to be attached before the
// start, because the start itself raises events. Tests that need real time switch the clock to the
// system's first.
struct Available {
    qint32 number;
    qintptr address;
    qint32 length;
};

struct PlayLog {
    std::vector<Available> available;
    std::vector<qint32> errors;
    std::vector<QString> events;
    std::vector<std::pair<qint16, qint16>> levels;
    // The lambdas hold this log's address and the connections have no context object, so the log
    // must not move while the control lives. Errors and levels go to lists of their own and are
    // not in events, so a comparison of events covers the block and run state signals alone.
    void attach(GWavePlay& p)
    {
        QObject::connect(&p, &GWavePlay::BufferAvailable, [this](qint32 n, qintptr a, qint32 l) {
            available.push_back({n, a, l});
            events.push_back(QStringLiteral("BufferAvailable"));
        });
        QObject::connect(&p, &GWavePlay::PlayerError, [this](qint32 e) { errors.push_back(e); });
        QObject::connect(&p, &GWavePlay::GlidewaveStarted, [this] { events.push_back(QStringLiteral("Started")); });
        QObject::connect(&p, &GWavePlay::GlidewaveStopped, [this] { events.push_back(QStringLiteral("Stopped")); });
        QObject::connect(&p, &GWavePlay::Playing, [this] { events.push_back(QStringLiteral("Playing")); });
        QObject::connect(&p, &GWavePlay::Paused, [this] { events.push_back(QStringLiteral("Paused")); });
        QObject::connect(&p, &GWavePlay::AudioLevelUpdate, [this](qint16 l, qint16 r) { levels.push_back({l, r}); });
    }
};

class PlayTest : public StreamingFixture {
protected:
    // Declares a sink that appends what it plays to a new file; returns the file's path.
    static QString declareFileSink()
    {
        const QString path = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("played.raw"));
        WaveDevices::setDeclarations(QStringLiteral("out:sink:%1").arg(path));
        return path;
    }
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        // A file that can't be opened reads as empty, so a missing file looks the same as one
        // nothing was played into.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Fills a chunk with a sequence that repeats every 256 bytes and starts at a place set by the
// seed: seeds 0 to 3 begin with 0, 31, 62 and 93. Blocks played in the wrong order therefore
// change the file.
QByteArray pattern(int bytes, int seed)
{
    QByteArray b(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        b[i] = char((i * 7 + seed * 31) & 0xFF);
    return b;
}

}  // namespace

TEST_F(PlayTest, StartLeavesTheDevicePausedWithAllBlocksFree)
{
    WaveDevices::setDeclarations(QStringLiteral("out:sink"));
    PlayLog log;  // outlives the control, which reports its stop as it ends
    GWavePlay p;
    log.attach(p);
    EXPECT_EQ(p.MaxWaveBufferSize(), 0);
    EXPECT_EQ(p.NumberFreeBuffers(), 0);
    ASSERT_EQ(p.StartGlidewave(), 0);
    EXPECT_EQ(log.events, std::vector<QString>({QStringLiteral("BufferAvailable"), QStringLiteral("Started")}));
    // The BufferAvailable of a start carries number -1 with no address or length: it announces
    // free blocks and hands none back. Other tests clear it from the log or tell it by the -1.
    EXPECT_EQ(log.available[0].number, -1);
    EXPECT_EQ(log.available[0].address, 0);
    EXPECT_EQ(log.available[0].length, 0);
    EXPECT_EQ(p.Status(), statusRunning);
    EXPECT_EQ(p.PlayStatus(), eStopped);
    // 44100 frames of 2 channels and 2 bytes make 176400 bytes a second, so 250 ms are 44100
    // bytes. A block has room for double that, while FreeBufferSize gives the plain 250 ms.
    EXPECT_EQ(p.MaxWaveBufferSize(), 88200);   // twice 250 ms
    EXPECT_EQ(p.FreeBufferSize(), 44100);
    EXPECT_EQ(p.FreeBufferSizems(), 250);
    EXPECT_EQ(p.NumberFreeBuffers(), 4);
    // A second start succeeds without raising the free count or laying out more blocks.
    EXPECT_EQ(p.StartGlidewave(), 0);   // running already
    EXPECT_EQ(p.NumberFreeBuffers(), 4);
}

TEST_F(PlayTest, BlocksPlayInOrderAndComeBackToTheHost)
{
    const QString path = declareFileSink();
    PlayLog log;  // outlives the control, which reports its stop as it ends
    GWavePlay p;
    log.attach(p);
    ASSERT_EQ(p.StartGlidewave(), 0);
    // Drops the notice of the start, so that the list holds returned blocks only.
    log.available.clear();
    QByteArray expected;
    for (int i = 0; i < 4; ++i) {
        const QByteArray chunk = pattern(44100, i);
        expected += chunk;
        // The last argument is the host's own number for the block and comes back in
        // BufferAvailable. 7 to 10 lie outside the block indexes 1 to 4, so the two can't be
        // confused.
        EXPECT_EQ(p.AddBufferEx(chunk.constData(), chunk.size(), 7 + i), 0);
        EXPECT_EQ(p.NumberFreeBuffers(), 3 - i);
    }
    EXPECT_EQ(p.AddBuffer(expected.constData(), 100), -1);   // none free
    run(1000);
    EXPECT_TRUE(log.available.empty());   // nothing plays before StartPlayback
    p.StartPlayback();
    EXPECT_EQ(p.PlayStatus(), ePlaying);
    // The four blocks last 1000 ms; the extra 100 ms leave time for the last one to be reported.
    run(1100, 50);
    ASSERT_EQ(log.available.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log.available[size_t(i)].number, 7 + i);
        EXPECT_EQ(log.available[size_t(i)].length, 44100);
        EXPECT_NE(log.available[size_t(i)].address, 0);
    }
    EXPECT_EQ(p.NumberFreeBuffers(), 4);
    // 176400 bytes at 4 bytes a frame are 44100 frames, which at 44100 Hz gives the 1000 ms below.
    EXPECT_EQ(p.BlocksPlayed(), 44100);   // frames
    EXPECT_EQ(p.MilliSecondsPlayed(), 1000);
    p.StopGlidewave();
    EXPECT_EQ(readAll(path), expected);
}

TEST_F(PlayTest, AddBufferRefusesWhatDoesNotFit)
{
    WaveDevices::setDeclarations(QStringLiteral("out:sink"));
    GWavePlay p;
    // One byte longer than a block, so the oversized length passed below still lies within real
    // memory.
    const QByteArray big(88201, 'x');
    EXPECT_EQ(p.AddBuffer(big.constData(), 10), -1);   // no device open
    ASSERT_EQ(p.StartGlidewave(), 0);
    EXPECT_EQ(p.AddBuffer(big.constData(), 0), -1);
    EXPECT_EQ(p.AddBuffer(big.constData(), -4), -1);
    EXPECT_EQ(p.AddBuffer(big.constData(), 88201), -1);   // longer than a block
    // A refused call must not use up a block.
    EXPECT_EQ(p.NumberFreeBuffers(), 4);
    EXPECT_EQ(p.AddBuffer(big.constData(), 88200), 0);     // exactly a block
    EXPECT_EQ(p.NumberFreeBuffers(), 3);
}

TEST_F(PlayTest, ReturnBuffersOffStillFreesBlocksAndMeasures)
{
    WaveDevices::setDeclarations(QStringLiteral("out:sink"));
    PlayLog log;  // outlives the control, which reports its stop as it ends
    GWavePlay p;
    log.attach(p);
    levelsEveryBlock(p, false);
    ASSERT_EQ(p.StartGlidewave(), 0);
    log.available.clear();
    p.setReturnBuffers(false);
    std::vector<qint16> loud(2000, 0);
    // Levels are percentages of full scale: 16384 of 32768 gives 50, and -32768 counts by its
    // magnitude, which gives 100.
    loud[0] = 16384;    // left 50
    loud[1] = -32768;   // right: full scale
    p.AddBuffer(loud.data(), 4000);
    p.StartPlayback();
    run(100, 10);
    // The block finished and was measured, but with ReturnBuffers off the host isn't told; it can
    // only see the free count go back to 4.
    EXPECT_TRUE(log.available.empty());
    EXPECT_EQ(p.NumberFreeBuffers(), 4);
    ASSERT_EQ(log.levels.size(), 1u);
    EXPECT_EQ(log.levels[0], std::make_pair(qint16(50), qint16(100)));
    EXPECT_EQ(p.LeftAudioLevel(), 50);
    EXPECT_EQ(p.RightAudioLevel(), 100);
    // Clearbuffers leaves ReturnBuffers on whatever it was before, so a host that wants it off has
    // to set it again.
    p.Clearbuffers();
    EXPECT_TRUE(p.ReturnBuffers());
}

TEST_F(PlayTest, PlayedBlocksAreSampledUpToFourBytesBeforeTheirEnd)
{
    WaveDevices::setDeclarations(QStringLiteral("out:sink"));
    // A frame can be sampled only if it starts at or before length - 4. With 52 bytes the limit is
    // 48 and the loud frame at byte 48 counts; with 51 bytes the limit is 47 and the block reads
    // as silent.
    struct {
        qint32 length;
        qint16 channels;
        qint16 left;
        qint16 right;
    } cases[] = {
        {52, 2, 100, 50},   // the frame at byte 48 is the last one sampled
        {51, 2, 0, 0},
        {52, 1, 100, 100},  // mono: right follows left
        {4, 2, 0, 0},       // only the frame at 0, which is silent
    };
    for (const auto& c : cases) {
        PlayLog log;
        GWavePlay p;
        log.attach(p);
        p.setNumberChannels(c.channels);
        levelsEveryBlock(p);
        ASSERT_EQ(p.StartGlidewave(), 0);
        // 56 bytes, more than the longest case, so the loud samples are in the host's memory even
        // when the length passed leaves them out.
        std::vector<qint16> samples(28, 0);
        // 32767 is one short of 32768 but still reads as 100; 16384 reads as 50.
        samples[24] = 32767;   // byte 48
        samples[25] = 16384;   // byte 50
        ASSERT_EQ(p.AddBuffer(samples.data(), c.length), 0);
        p.StartPlayback();
        run(100, 10);
        ASSERT_EQ(log.levels.size(), 1u) << c.length;
        EXPECT_EQ(log.levels[0], std::make_pair(c.left, c.right)) << c.length << " bytes, " << c.channels;
        p.StopGlidewave();
    }
}

TEST_F(PlayTest, AStopFromTheLevelHandlerEndsTheBlocksReport)
{
    // The host stops (and perhaps restarts) the control from its level handler: the block in
    // hand belonged to the run that ended and is not handed back after the stop.
    struct {
        bool restart;
    } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        WaveDevices::setDeclarations(QStringLiteral("out:sink"));
        PlayLog log;
        GWavePlay p;
        log.attach(p);
        levelsEveryBlock(p);
        QObject::connect(&p, &GWavePlay::AudioLevelUpdate, [&](qint16, qint16) {
            p.StopGlidewave();
            // The new run gets no audio, so no block finishes in it and this handler isn't entered
            // again.
            if (c.restart)
                p.StartGlidewave();
        });
        ASSERT_EQ(p.StartGlidewave(), 0);
        const QByteArray a(4000, '\0');
        p.AddBufferEx(a.constData(), a.size(), 5);
        p.StartPlayback();
        run(100, 10);
        // No BufferAvailable stands between Playing and Stopped: the block that raised the levels
        // is not returned. A restart adds only the two events of a start.
        std::vector<QString> expected = {QStringLiteral("BufferAvailable"), QStringLiteral("Started"),
                                         QStringLiteral("Playing"), QStringLiteral("Stopped")};
        if (c.restart) {
            expected.push_back(QStringLiteral("BufferAvailable"));
            expected.push_back(QStringLiteral("Started"));
        }
        EXPECT_EQ(log.events, expected) << c.restart;
        // The block was queued with number 5, so an entry other than the -1 of a start would be
        // that block handed back late.
        for (const auto& b : log.available)
            EXPECT_EQ(b.number, -1) << c.restart;
        p.StopGlidewave();
    }
}

TEST_F(PlayTest, ClearbuffersDiscardsQueuedAudioAndStaysPaused)
{
    const QString path = declareFileSink();
    PlayLog log;  // outlives the control, which reports its stop as it ends
    GWavePlay p;
    log.attach(p);
    ASSERT_EQ(p.StartGlidewave(), 0);
    const QByteArray a(44100, 'a');
    p.AddBuffer(a.constData(), a.size());
    p.AddBuffer(a.constData(), a.size());
    p.StartPlayback();
    run(100, 10);   // 17640 bytes of the first block
    // Leaves only what the clear itself hands back to be counted.
    log.available.clear();
    p.Clearbuffers();
    // The blocks are free as soon as Clearbuffers returns, before the host has handled their
    // events.
    EXPECT_EQ(p.NumberFreeBuffers(), 4);
    EXPECT_EQ(p.BlocksPlayed(), 0);
    drain();
    // The blocks come back to the host once the clear is over.
    EXPECT_EQ(log.available.size(), 2u);
    // One second is longer than the 500 ms that were queued, so audio left in the device would
    // show up in the file.
    run(1000);
    EXPECT_EQ(readAll(path).size(), 17640);   // nothing more played: the device stays paused
}

TEST_F(PlayTest, FlushPlaysSilenceWithinABoundedWait)
{
    // Real time: the silence takes its 100 ms.
    platform::Clock::setSystem();
    const QString path = declareFileSink();
    PlayLog log;  // outlives the control, which reports its stop as it ends
    GWavePlay p;
    log.attach(p);
    EXPECT_FALSE(p.FlushPlayback());   // no device
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], platform::MMSYSERR_INVALHANDLE);
    ASSERT_EQ(p.StartGlidewave(), 0);
    // Queued but never started, so these bytes wait in the paused device when the flush begins.
    const QByteArray a(4000, 'a');
    p.AddBuffer(a.constData(), a.size());
    EXPECT_TRUE(p.FlushPlayback());
    EXPECT_TRUE(p.ReturnBuffers());
    EXPECT_EQ(p.NumberFreeBuffers(), 4);
    // Read before the second flush, which plays silence of its own into the same file.
    const QByteArray played = readAll(path);
    // The default flush length of 100 ms at 176400 bytes a second is 17640 bytes.
    EXPECT_EQ(played, QByteArray(17640, '\0'));   // only the silence: the queued audio was discarded
    EXPECT_TRUE(p.FlushPlayback());               // and again right away
    p.StopGlidewave();
}

TEST_F(PlayTest, FlushGivesUpOnADeviceThatNeverPlays)
{
    // Simulated clock that nobody advances: the silence never finishes.
    WaveDevices::setDeclarations(QStringLiteral("out:sink"));
    GWavePlay p;
    p.setFlushBufferLengthms(10);
    ASSERT_EQ(p.StartGlidewave(), 0);
    // Measures real time, which goes on while the simulated clock stands still, so it shows that
    // the wait ends by itself.
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(p.FlushPlayback());
    EXPECT_LT(t.elapsed(), 10000);
    // A flush that fails must still leave the control usable, with its blocks free and
    // ReturnBuffers on.
    EXPECT_TRUE(p.ReturnBuffers());
    EXPECT_EQ(p.NumberFreeBuffers(), 4);
    p.StopGlidewave();
}

TEST_F(PlayTest, VolumeIsClampedAndReachesTheDevice)
{
    WaveDevices::setDeclarations(QStringLiteral("out:sink"));
    GWavePlay p;
    EXPECT_FALSE(p.CanSetPlayVolume());
    // With no device open the control keeps the value itself, already clamped.
    p.setPlayVolume(150);
    EXPECT_EQ(p.PlayVolume(), 100.0f);
    ASSERT_EQ(p.StartGlidewave(), 0);
    EXPECT_TRUE(p.CanSetPlayVolume());
    struct {
        // The volume is held in 65535 steps, so 50 becomes step 32768 and reads back slightly
        // above 50. Not-a-number fails every comparison, so a plain range check could let it
        // through; it has to end as 0.
        float set;
        float read;
    } cases[] = {{150, 100}, {-5, 0}, {50, float(32768 / 65535.0 * 100)}, {100, 100}, {std::nanf(""), 0}};
    for (const auto& c : cases) {
        p.setPlayVolume(c.set);
        EXPECT_FLOAT_EQ(p.PlayVolume(), c.read) << c.set;
    }
    p.StopGlidewave();
    // Repeats the low limit and not-a-number without a device, where the value takes the other
    // path.
    p.setPlayVolume(-5);
    EXPECT_EQ(p.PlayVolume(), 0.0f);
    p.setPlayVolume(std::nanf(""));
    EXPECT_EQ(p.PlayVolume(), 0.0f);   // not a number: as low as it goes
}

TEST_F(PlayTest, BufferDetailsAndPointers)
{
    WaveDevices::setDeclarations(QStringLiteral("out:sink"));
    GWavePlay p;
    EXPECT_EQ(p.WaveBufferPointer(1), 0);
    ASSERT_EQ(p.StartGlidewave(), 0);
    qint16 n = 0;
    // The 99s show that a refused call still overwrites address and length with 0.
    qintptr address = 99;
    qint32 length = 99, flags = 0;
    EXPECT_EQ(p.GetBufferDetails(n, address, length, flags), -1);
    EXPECT_EQ(address, 0);
    EXPECT_EQ(length, 0);
    n = 2;
    EXPECT_EQ(p.GetBufferDetails(n, address, length, flags), 0);
    EXPECT_EQ(address, p.WaveBufferPointer(2));
    // Nothing has been queued, so the length is the full room of the block.
    EXPECT_EQ(length, 88200);
    EXPECT_TRUE(flags & platform::WHDR_PREPARED);
    n = 5;
    // Out of range is treated differently on each side: index 0 returns -1, while an index above
    // the block count raises an error. WaveBufferPointer returns 0 for both.
    EXPECT_THROW(p.GetBufferDetails(n, address, length, flags), RaisedError);
    EXPECT_EQ(p.WaveBufferPointer(0), 0);
    EXPECT_EQ(p.WaveBufferPointer(5), 0);
    p.StopGlidewave();
    // A stop withdraws the blocks, so a host must not use an address it got during the run.
    for (qint16 i = 1; i <= 4; ++i)
        EXPECT_EQ(p.WaveBufferPointer(i), 0);
}

TEST_F(PlayTest, PlaybackControlsWithoutADeviceRaiseNothing)
{
    WaveDevices::setDeclarations(QStringLiteral("out:sink"));
    PlayLog log;  // outlives the control, which reports its stop as it ends
    GWavePlay p;
    log.attach(p);
    // None of these calls may raise an event before a device is open, not even Playing or Paused.
    p.StartPlayback();
    p.PausePlayback();
    p.Clearbuffers();
    EXPECT_EQ(p.StopGlidewave(), 0);
    EXPECT_TRUE(log.events.empty());
    ASSERT_EQ(p.StartGlidewave(), 0);
    // The address must be compared with the control's own headers before anything is read through
    // it, because 12345 points to no header.
    p.fnWindowProc(p.hWnd(), 1126, 0, 12345);   // a played-block report that names none of our blocks
    p.StartPlayback();
    p.PausePlayback();
    EXPECT_EQ(p.StopGlidewave(), 0);
    // The second stop also returns 0, but Stopped is in the list only once.
    EXPECT_EQ(p.StopGlidewave(), 0);
    EXPECT_EQ(log.events, std::vector<QString>({QStringLiteral("BufferAvailable"), QStringLiteral("Started"),
                                                QStringLiteral("Playing"), QStringLiteral("Paused"),
                                                QStringLiteral("Stopped")}));
}

TEST_F(PlayTest, MissingDeviceAndBadFormat)
{
    WaveDevices::setDeclarations(QString());
    PlayLog log;  // outlives the control, which reports its stop as it ends
    GWavePlay p;
    log.attach(p);
    EXPECT_EQ(p.StartGlidewave(), -1);
    EXPECT_EQ(p.Status(), StatusProblem);
    // PlayerError carries 0 here although the start returned -1, so a host can't take code 0 as
    // success. The Status tells it.
    EXPECT_EQ(log.errors, std::vector<qint32>({0}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, MultimediaAPI::ApplicationTitle() + QStringLiteral(" - GlidePlay Open"));
    // A stop is also the way out of StatusProblem, even though nothing was running.
    EXPECT_EQ(p.StopGlidewave(), 0);
    EXPECT_EQ(p.Status(), statusTerminated);

    // A stored format that cannot be played: refused on load (the property stays 0), then at start.
    WaveDevices::setDeclarations(QStringLiteral("out:sink"));
    PlayLog badLog;  // outlives the control, which reports its stop as it ends
    GWavePlay bad;
    badLog.attach(bad);
    boxes.clear();
    // Neither value passes the checks. Loading shows no message box and leaves 0 in both
    // properties, not the defaults of 44100 and 4.
    bad.ReadProperties({{QStringLiteral("SampleRate"), 12345}, {QStringLiteral("NumberWaveBuffers"), 101}});
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(bad.SampleRate(), 0);
    EXPECT_EQ(bad.NumberWaveBuffers(), 0);
    // Here the start returns the same code that PlayerError carries, unlike the missing device
    // above, which gives -1 and 0.
    EXPECT_EQ(bad.StartGlidewave(), 512);
    EXPECT_EQ(badLog.errors, std::vector<qint32>({512}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("The Windows(TM) Multimedia Sub-System can not handle the specified audio format"));
}

TEST_F(PlayTest, AStartThatFailsAtTheBlocksLeavesNothingToWriteInto)
{
    WaveDevices::setDeclarations(QStringLiteral("out:sink"));
    PlayLog log;
    GWavePlay p;
    log.attach(p);
    // A good run comes first, so blocks left over from it would be noticed after the failed start.
    ASSERT_EQ(p.StartGlidewave(), 0);
    EXPECT_EQ(p.StopGlidewave(), 0);
    // Blocks of 20 minutes each: refused at allocation with the device left open.
    p.setWaveBufferLengthms(1200000);
    boxes.clear();
    EXPECT_EQ(p.StartGlidewave(), -1);
    // Failing at the blocks leaves the status at statusInitialising, not at StatusProblem as a
    // missing device does.
    EXPECT_EQ(p.Status(), statusInitialising);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Couldn't allocate waveform output buffer"));
    // 1200 seconds at 176400 bytes are 211680000 bytes, and a block has room for double that.
    EXPECT_EQ(p.MaxWaveBufferSize(), 423360000);   // the block size of this start
    const QByteArray a(100, 'a');
    EXPECT_EQ(p.NumberFreeBuffers(), 0);
    EXPECT_EQ(p.AddBuffer(a.constData(), a.size()), -1);
    // A good layout starts again.
    p.setWaveBufferLengthms(250);
    // No StopGlidewave is needed between the failed start and this one.
    EXPECT_EQ(p.StartGlidewave(), 0);
    EXPECT_EQ(p.NumberFreeBuffers(), 4);
    EXPECT_EQ(p.AddBuffer(a.constData(), a.size()), 0);
    p.StopGlidewave();
}

TEST_F(PlayTest, SettersRefuseWithTheirMessages)
{
    WaveDevices::setDeclarations(QStringLiteral("out:sink"));
    GWavePlay p;
    struct {
        std::function<void()> set;
        QString text;
        bool information;
    } cases[] = {
        {[&] { p.setNumberWaveBuffers(0); }, QStringLiteral("You must have at least 1 Wave Buffer"), true},
        {[&] { p.setNumberWaveBuffers(101); }, QStringLiteral("You cannot have more than 100 Wave Buffers"), true},
        {[&] { p.setWaveBufferLengthms(0); }, QStringLiteral("Invalid Buffer Length Specified"), false},
        {[&] { p.setWaveDeviceNumber(2); }, QStringLiteral("Invalid WaveDeviceNumber Specified : 2\nMax = 1"), false},
        {[&] { p.setNumberChannels(0); }, QStringLiteral("Invalid NumberChannels Specified : \nMax = 2"), false},
    };
    for (auto& c : cases) {
        // Emptied for each case, so the count proves that a refusal shows exactly one box.
        boxes.clear();
        c.set();
        ASSERT_EQ(boxes.size(), 1u) << c.text.toStdString();
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].information, c.information);
    }
    // 100 is the highest count accepted; 101 was refused above.
    p.setNumberWaveBuffers(100);
    EXPECT_EQ(p.NumberWaveBuffers(), 100);
    p.setWaveDeviceNumber(1);
    EXPECT_EQ(p.WaveDeviceNumber(), 1);
}

TEST_F(PlayTest, PropertiesPersistUnderTheirKeys)
{
    GWavePlay p;
    const QVariantMap bag = p.WriteProperties();
    // A missing key reads as 0 or false, which is what several checks below expect, so the size is
    // what catches a dropped key.
    EXPECT_EQ(bag.size(), 10);
    EXPECT_EQ(bag.value(QStringLiteral("WaveBufferLengthms")).toInt(), 250);
    EXPECT_EQ(bag.value(QStringLiteral("NumberWaveBuffers")).toInt(), 4);
    EXPECT_EQ(bag.value(QStringLiteral("NumberChannels")).toInt(), 2);
    EXPECT_EQ(bag.value(QStringLiteral("SampleRate")).toInt(), 44100);
    EXPECT_EQ(bag.value(QStringLiteral("WaveDeviceNumber")).toInt(), 0);
    EXPECT_EQ(bag.value(QStringLiteral("ReportErrors")).toBool(), true);
    EXPECT_EQ(bag.value(QStringLiteral("SynchronousAudioLevelEvents")).toBool(), false);
    EXPECT_EQ(bag.value(QStringLiteral("SampleAudioLevel")).toBool(), true);
    // The key differs from the property name RaiseAudioLevelEvents. The spelling has to stay, or
    // saved maps would lose the value.
    EXPECT_EQ(bag.value(QStringLiteral("RaiseLevelChangeEvents")).toInt(), 0);
    EXPECT_EQ(bag.value(QStringLiteral("DirectXMode")).toBool(), false);
    // The flush length and the volume are not among the ten saved keys, so they begin at these
    // defaults in a new control.
    EXPECT_EQ(p.FlushBufferLengthms(), 100);
    EXPECT_EQ(p.PlayVolume(), 100.0f);
    GWavePlay q;
    q.ReadProperties({{QStringLiteral("WaveBufferLengthms"), 500}, {QStringLiteral("DirectXMode"), true}});
    EXPECT_EQ(q.WaveBufferLengthms(), 500);
    EXPECT_TRUE(q.DirectXMode());
    // A key that the map lacks takes its default.
    EXPECT_EQ(q.NumberWaveBuffers(), 4);
}

TEST_F(PlayTest, LoadAudioEngineMakesATrialRun)
{
    WaveDevices::setDeclarations(QStringLiteral("out:sink"));
    struct {
        const char* name;
        std::function<void(GWavePlay&)> unload;
    } cases[] = {
        {"UnloadAudioEngine", [](GWavePlay& p) { p.UnloadAudioEngine(); }},
        {"DirectXMode False", [](GWavePlay& p) { p.setDirectXMode(false); }},
    };
    for (const auto& c : cases) {
        PlayLog log;
        GWavePlay p;
        log.attach(p);
        EXPECT_FALSE(p.AudioEngineLoaded());
        EXPECT_TRUE(p.LoadAudioEngine());
        EXPECT_TRUE(p.AudioEngineLoaded());
        EXPECT_TRUE(p.ReturnBuffers());
        EXPECT_EQ(p.Status(), statusTerminated);
        // The trial is a complete start and stop, so the host sees these events without having
        // started the control itself.
        EXPECT_EQ(log.events, std::vector<QString>({QStringLiteral("BufferAvailable"), QStringLiteral("Started"),
                                                    QStringLiteral("Stopped")}));
        EXPECT_TRUE(p.LoadAudioEngine());   // loaded already: no second trial
        EXPECT_EQ(log.events.size(), 3u);
        c.unload(p);
        EXPECT_FALSE(p.AudioEngineLoaded()) << c.name;
        // Both ways of unloading end with the mode off.
        EXPECT_FALSE(p.DirectXMode());
    }
}

TEST_F(PlayTest, DirectXModePlaysTheRing)
{
    const QString path = declareFileSink();
    PlayLog log;  // outlives the control, which reports its stop as it ends
    GWavePlay p;
    log.attach(p);
    p.setDirectXMode(true);
    EXPECT_FALSE(p.AudioEngineLoaded());
    ASSERT_EQ(p.StartGlidewave(), 0);
    EXPECT_TRUE(p.AudioEngineLoaded());
    EXPECT_EQ(log.events, std::vector<QString>({QStringLiteral("BufferAvailable"), QStringLiteral("Started")}));
    // 250 ms x 4 blocks of 44.1 kHz stereo: a one-second ring.
    EXPECT_EQ(p.MaxWaveBufferSize(), 176400);
    EXPECT_EQ(p.FreeBufferSize(), 176400);
    EXPECT_EQ(p.FreeBufferSizems(), 1000);
    EXPECT_EQ(p.NumberFreeBuffers(), 1);
    p.setDirectXMode(false);   // ignored while running
    EXPECT_TRUE(p.DirectXMode());

    const QByteArray fill(176400, 'r');
    // AddBuffer returns -1 in this mode even for audio it takes: the file checked below holds
    // these bytes. The result can't be read as a refusal here.
    EXPECT_EQ(p.AddBuffer(fill.constData(), fill.size()), -1);
    // The write position is back at the start after exactly one ring.
    const QByteArray head(4, 'H');
    EXPECT_EQ(p.AddBuffer(head.constData(), head.size()), -1);
    p.StartPlayback();
    EXPECT_EQ(p.PlayStatus(), ePlaying);
    // The ring lasts one second, so two seconds play it twice and the 4 bytes of head appear at
    // offsets 0 and 176400.
    run(2000, 50);   // twice round
    // The position counters stay at 0 in this mode, even after two seconds of playing.
    EXPECT_EQ(p.MilliSecondsPlayed(), 0);
    EXPECT_EQ(p.BlocksPlayed(), 0);
    EXPECT_FALSE(p.CanSetPlayVolume());
    p.PausePlayback();
    drain();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, QStringLiteral("Buffer stopped."));
    EXPECT_EQ(p.StopGlidewave(), 0);
    EXPECT_TRUE(p.AudioEngineLoaded());   // the engine stays loaded
    const QByteArray played = readAll(path);
    ASSERT_GE(played.size(), 2 * 176400);
    EXPECT_EQ(played.left(4), head);
    EXPECT_EQ(played.mid(4, 176396), fill.mid(4));
    EXPECT_EQ(played.mid(176400, 4), head);

    log.errors.clear();
    EXPECT_FALSE(p.FlushPlayback());   // no wave device behind the ring: the silence write fails
    EXPECT_EQ(log.errors, std::vector<qint32>({platform::MMSYSERR_INVALHANDLE}));

    p.UnloadAudioEngine();
    EXPECT_FALSE(p.AudioEngineLoaded());
    // Without a new engine object the load fails until the mode is set again.
    EXPECT_EQ(p.StartGlidewave(), -1);
    EXPECT_EQ(p.Status(), StatusProblem);
    EXPECT_EQ(log.errors.back(), 0);
    p.StopGlidewave();
    // Setting the mode again supplies the engine object that the unload took away, and the start
    // works once more.
    p.setDirectXMode(true);
    EXPECT_EQ(p.StartGlidewave(), 0);
}

TEST_F(PlayTest, AlsaNullDevicePlays)
{
    platform::Clock::setSystem();
    WaveDevices::setDeclarations(QStringLiteral("out:alsa:null"));
    PlayLog log;  // outlives the control, which reports its stop as it ends
    GWavePlay p;
    log.attach(p);
    ASSERT_EQ(p.StartGlidewave(), 0);
    log.available.clear();
    const QByteArray a(8820, '\0');
    p.AddBufferEx(a.constData(), a.size(), 3);
    p.AddBufferEx(a.constData(), a.size(), 4);
    p.StartPlayback();
    // The two blocks last 50 ms each; 3000 ms is only the limit after which the wait gives up.
    EXPECT_TRUE(waitReal([&] { return log.available.size() >= 2; }, 3000));
    ASSERT_EQ(log.available.size(), 2u);
    EXPECT_EQ(log.available[0].number, 3);
    EXPECT_EQ(log.available[1].number, 4);
    EXPECT_EQ(p.StopGlidewave(), 0);
}

TEST_F(PlayTest, AlsaNullDeviceClearsAndFlushes)
{
    platform::Clock::setSystem();
    WaveDevices::setDeclarations(QStringLiteral("out:alsa:null"));
    PlayLog log;
    GWavePlay p;
    log.attach(p);
    ASSERT_EQ(p.StartGlidewave(), 0);
    const QByteArray a(88200, '\0');
    // Twenty rounds give the clear many chances to meet the device thread at different points of a
    // write.
    for (int round = 0; round < 20; ++round) {
        while (p.NumberFreeBuffers() > 0)
            ASSERT_EQ(p.AddBuffer(a.constData(), a.size()), 0);
        // Needed in each round, because a clear leaves the device paused.
        p.StartPlayback();
        p.Clearbuffers();   // while the device thread is writing
        // All four must be free at once, or the next round would queue fewer blocks.
        EXPECT_EQ(p.NumberFreeBuffers(), 4);
    }
    EXPECT_TRUE(p.FlushPlayback());
    // Breaking off a write for a clear must not be reported as a device error.
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(p.StopGlidewave(), 0);
}
