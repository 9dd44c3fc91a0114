// Wave device layer: declarations, numbering, virtual and ALSA devices, block order, the ring path.
#include "testsupport/polling.h"
#include "platform/clock/clock.h"
#include "platform/clock/wallclocksteps.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/wave/wavein.h"
#include "platform/wave/waveout.h"
#include "platform/wave/waveringout.h"
#include "platform/wave/virtualwavein.h"
#include "platform/wave/tonecycle.h"
#include "platform/wave/audiofiledecoder.h"
#include "platform/wave/wavepacer.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <cstring>
#include <limits>
#include <ostream>
#include <thread>
#include <vector>

using namespace platform;

namespace {

void drain()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Advances the simulated clock in steps, letting queued reports run after each.
void run(qint64 ms, qint64 step = 100)
{
    for (qint64 t = 0; t < ms; t += step) {
        Clock::advance(std::min(step, ms - t));
        drain();
    }
}

void waitReal(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

class WaveFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        Clock::setSimulated(QDateTime(QDate(2026, 1, 5), QTime(10, 0), QTimeZone::utc()));
    }
    void TearDown() override
    {
        Clock::setSystem();
        WaveDevices::setDeclarations(QString());
    }
};

struct BlockRing {
    std::vector<std::vector<char>> memory;
    std::vector<WaveHeader> headers;
    BlockRing(int n, int bytes) : memory(size_t(n), std::vector<char>(size_t(bytes))), headers(size_t(n))
    {
        for (int i = 0; i < n; ++i) {
            headers[size_t(i)].data = memory[size_t(i)].data();
            headers[size_t(i)].bufferLength = quint32(bytes);
            headers[size_t(i)].user = i + 1;
        }
    }
};

QByteArray wavFile(const std::vector<qint16>& samples, int channels, int rate)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    const quint32 dataBytes = quint32(samples.size() * 2);
    s.writeRawData("RIFF", 4);
    s << quint32(36 + dataBytes);
    s.writeRawData("WAVEfmt ", 8);
    s << quint32(16) << quint16(1) << quint16(channels) << quint32(rate) << quint32(rate * channels * 2)
      << quint16(channels * 2) << quint16(16);
    s.writeRawData("data", 4);
    s << dataBytes;
    for (qint16 v : samples)
        s << v;
    return out;
}

}  // namespace

// ---- declarations -----------------------------------------------------------------------------

struct DeclarationCase {
    const char* text;
    bool ok;
    int inputs;
    int outputs;
};

void PrintTo(const DeclarationCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class DeclarationTest : public ::testing::TestWithParam<DeclarationCase> {};

TEST_P(DeclarationTest, ParsesOrRefuses)
{
    const auto& c = GetParam();
    QList<WaveDeviceInfo> devices;
    QStringList errors;
    EXPECT_EQ(WaveDevices::parse(QString::fromUtf8(c.text), &devices, &errors), c.ok) << c.text;
    EXPECT_EQ(errors.isEmpty(), c.ok) << errors.join(QLatin1Char('|')).toStdString();
    int in = 0, out = 0;
    for (const auto& d : devices)
        (d.input ? in : out)++;
    EXPECT_EQ(in, c.inputs) << c.text;
    EXPECT_EQ(out, c.outputs) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, DeclarationTest,
    ::testing::Values(DeclarationCase{"in:tone:440,880;in:ramp;in:file:/x/y.wav;out:sink", true, 3, 1},
                      DeclarationCase{"in:silence; in:noise:@20 ;in:steps:50/1000,0/2000", true, 3, 0},
                      DeclarationCase{"in:alsa:null;out:alsa:null;out:sink:/tmp/a.raw", true, 1, 2},
                      DeclarationCase{"", true, 0, 0},
                      DeclarationCase{"in:tone:abc", false, 0, 0},
                      DeclarationCase{"in:tone:440@150", false, 0, 0},
                      DeclarationCase{"sideways:tone", false, 0, 0},
                      DeclarationCase{"in:warble;in:ramp", false, 1, 0},
                      DeclarationCase{"in:ramp:frames;in:ramp", true, 2, 0},
                      DeclarationCase{"in:ramp:bytes", false, 0, 0},
                      DeclarationCase{"out:tone:440", false, 0, 0},
                      DeclarationCase{"in:steps:50", false, 0, 0},
                      DeclarationCase{"in:file", false, 0, 0},
                      DeclarationCase{"in:alsa", false, 0, 0},
                      DeclarationCase{"in:ramp:frames|skip:250@10,3000@45.5;in:file:/x/y.wav|skip:1@0", true, 2, 0},
                      DeclarationCase{"in:alsa:null|skip:250@1", false, 0, 0},
                      DeclarationCase{"out:sink|skip:250@1", false, 0, 0},
                      DeclarationCase{"in:ramp|skip:250", false, 0, 0},
                      DeclarationCase{"in:ramp|skip:250@10,100@10.1", false, 0, 0},
                      DeclarationCase{"in:ramp|skip:0@10", false, 0, 0},
                      DeclarationCase{"in:ramp|jump:250@10", false, 0, 0}));

TEST_F(WaveFixture, DevicesAreNumberedInDeclarationOrderAndTheMapperIsTheFirst)
{
    WaveDevices::setDeclarations(QStringLiteral("in:tone:440;in:ramp;out:sink;in:bogus"));
    EXPECT_EQ(WaveDevices::inputCount(), 2);
    EXPECT_EQ(WaveDevices::outputCount(), 1);
    EXPECT_EQ(WaveDevices::inputName(0), QStringLiteral("Virtual tone 440 Hz"));
    EXPECT_EQ(WaveDevices::inputName(1), QStringLiteral("Virtual sample counter"));
    EXPECT_EQ(WaveDevices::inputName(-1), WaveDevices::inputName(0));
    EXPECT_TRUE(WaveDevices::inputName(2).isEmpty());
    EXPECT_EQ(WaveDevices::declarationErrors().size(), 1);

    WaveIn* in = nullptr;
    EXPECT_EQ(WaveIn::open(&in, 2, WaveFormat::pcm16(2, 44100)), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(in, nullptr);
    WaveOut* out = nullptr;
    EXPECT_EQ(WaveOut::open(&out, 1, WaveFormat::pcm16(2, 44100)), MMSYSERR_BADDEVICEID);

    const int id = WaveDevices::addVirtualDevice(QStringLiteral("in:silence"));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(WaveDevices::inputCount(), 3);
    EXPECT_EQ(WaveDevices::addVirtualDevice(QStringLiteral("in:nonsense")), -1);
}

TEST_F(WaveFixture, EnvironmentAndRegistryDeclareDevices)
{
    const QString key = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4");
    ASSERT_TRUE(RegistryStore::instance().setValue(key, QStringLiteral("VirtualWaveDevices"), QStringLiteral("out:sink")));
    qputenv("ARVO_VIRTUAL_DEVICES", "in:ramp;in:silence");
    WaveDevices::useDefaultDeclarations();
    EXPECT_EQ(WaveDevices::inputCount(), 2);   // the environment wins over the registry
    EXPECT_EQ(WaveDevices::outputCount(), 0);
    qunsetenv("ARVO_VIRTUAL_DEVICES");
    WaveDevices::useDefaultDeclarations();
    EXPECT_EQ(WaveDevices::inputCount(), 0);
    EXPECT_EQ(WaveDevices::outputCount(), 1);
    EXPECT_EQ(WaveDevices::outputName(0), QStringLiteral("Virtual sink"));
    RegistryStore::instance().deleteValue(key, QStringLiteral("VirtualWaveDevices"));
}

// ---- virtual input ----------------------------------------------------------------------------

TEST_F(WaveFixture, PacerGivesExactlyTheFramesOfEachSpan)
{
    // Every span of simulated time brings the frames between its two ends, counted from the
    // start in whole numbers: nothing is lost or gained over an hour, whatever the rate and steps.
    struct {
        int rate;
        qint64 step;
    } cases[] = {{8000, 1000}, {11025, 7}, {22050, 333}, {44100, 1}, {48000, 999}, {11025, 60001}};
    for (const auto& c : cases) {
        WavePacer pacer(c.rate);
        qint64 last = 0, total = 0, wrongSpans = 0, elapsed = 0;
        QObject::connect(&pacer, &WavePacer::due, [&](qint64 frames) {
            total += frames - last;
            last = frames;
        });
        pacer.start();
        const qint64 hour = 3600 * 1000;
        const qint64 steps = c.step == 1 ? 60000 : hour / c.step;   // a minute of 1 ms steps
        for (qint64 i = 0; i < steps; ++i) {
            const qint64 before = total;
            Clock::advance(c.step);
            elapsed += c.step;
            if (total - before != elapsed * c.rate / 1000 - (elapsed - c.step) * c.rate / 1000)
                ++wrongSpans;
        }
        EXPECT_EQ(wrongSpans, 0) << c.rate << " Hz in steps of " << c.step << " ms";
        EXPECT_EQ(total, elapsed * c.rate / 1000) << c.rate;
        EXPECT_EQ(pacer.framesDue(), total) << c.rate;
        // Paused time brings nothing; counting goes on from where it stopped.
        pacer.stop();
        Clock::advance(12345);
        EXPECT_EQ(total, elapsed * c.rate / 1000) << c.rate;
        pacer.start();
        Clock::advance(1000);
        EXPECT_EQ(total, (elapsed + 1000) * c.rate / 1000) << c.rate;
        pacer.reset();
        EXPECT_EQ(pacer.framesDue(), 0);
    }
}

TEST_F(WaveFixture, RampArrivesInBlockOrderWithoutGapOrRepeat)
{
    WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
    WaveIn* in = nullptr;
    ASSERT_EQ(WaveIn::open(&in, 0, WaveFormat::pcm16(2, 44100)), MMSYSERR_NOERROR);
    std::unique_ptr<WaveIn> owner(in);
    BlockRing ring(4, 4000);
    std::vector<qint64> order;
    quint16 expected = 0;
    qint64 mismatches = 0;
    QObject::connect(in, &WaveIn::blockDone, [&](WaveHeader* h) {
        order.push_back(h->user);
        EXPECT_EQ(h->bytesRecorded, 4000u);
        const auto* s = reinterpret_cast<const quint16*>(h->data);
        for (quint32 i = 0; i < h->bytesRecorded / 2; ++i)
            if (s[i] != expected++)
                ++mismatches;
        EXPECT_EQ(in->addBuffer(h), MMSYSERR_NOERROR);
    });
    for (auto& h : ring.headers) {
        ASSERT_EQ(in->prepareHeader(&h), MMSYSERR_NOERROR);
        ASSERT_EQ(in->addBuffer(&h), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(in->start(), MMSYSERR_NOERROR);
    run(10000, 250);
    EXPECT_EQ(mismatches, 0);
    // 10 s of 44.1 kHz stereo is 1 764 000 bytes: 441 whole blocks.
    ASSERT_EQ(order.size(), 441u);
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], qint64(i % 4) + 1);
    quint64 position = 0;
    EXPECT_EQ(in->getPosition(&position), MMSYSERR_NOERROR);
    EXPECT_EQ(position, 441u * 4000u);

    EXPECT_EQ(in->close(), WAVERR_STILLPLAYING);   // blocks still queued
    EXPECT_EQ(in->reset(), MMSYSERR_NOERROR);
    for (auto& h : ring.headers) {
        EXPECT_FALSE(h.flags & WHDR_INQUEUE);
        EXPECT_EQ(in->unprepareHeader(&h), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(in->close(), MMSYSERR_NOERROR);
    EXPECT_EQ(in->addBuffer(&ring.headers[0]), MMSYSERR_INVALHANDLE);
}

// The owner's thread is woken for a block only once the audio for it has come; whatever the
// blocks' lengths, each is handed over at the pacing step that fills it, and a block queued while
// enough audio already waits is handed over without waiting for more.
TEST_F(WaveFixture, EachBlockIsHandedOverAtTheStepThatFillsIt)
{
    WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
    WaveIn* in = nullptr;
    ASSERT_EQ(WaveIn::open(&in, 0, WaveFormat::pcm16(1, 8000)), MMSYSERR_NOERROR);   // 16 bytes a ms
    std::unique_ptr<WaveIn> owner(in);
    const std::vector<int> lengths = {3200, 800, 4800, 1600};
    std::vector<std::vector<char>> memory;
    std::vector<WaveHeader> headers(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i) {
        memory.emplace_back(size_t(lengths[i]));
        headers[i].data = memory.back().data();
        headers[i].bufferLength = quint32(lengths[i]);
        headers[i].user = qint64(i);
        ASSERT_EQ(in->prepareHeader(&headers[i]), MMSYSERR_NOERROR);
    }
    qint64 elapsed = 0;
    std::vector<qint64> doneAt;
    quint16 expected = 0;
    qint64 mismatches = 0;
    QObject::connect(in, &WaveIn::blockDone, [&](WaveHeader* h) {
        EXPECT_EQ(h->user, qint64(doneAt.size()));
        EXPECT_EQ(h->bytesRecorded, h->bufferLength);
        doneAt.push_back(elapsed);
        const auto* samples = reinterpret_cast<const quint16*>(h->data);
        for (quint32 i = 0; i < h->bytesRecorded / 2; ++i)
            if (samples[i] != expected++)
                ++mismatches;
    });
    for (size_t i = 0; i < 3; ++i)
        ASSERT_EQ(in->addBuffer(&headers[i]), MMSYSERR_NOERROR);
    ASSERT_EQ(in->start(), MMSYSERR_NOERROR);
    auto step = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            Clock::advance(10);
            elapsed += 10;
            drain();
        }
    };
    step(70);   // 700 ms: the three blocks take 550 ms of it; 150 ms wait with nothing queued
    EXPECT_EQ(doneAt, (std::vector<qint64>{200, 250, 550}));
    ASSERT_EQ(in->addBuffer(&headers[3]), MMSYSERR_NOERROR);
    drain();
    EXPECT_EQ(doneAt, (std::vector<qint64>{200, 250, 550, 700}));
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(in->reset(), MMSYSERR_NOERROR);
    for (auto& h : headers)
        EXPECT_EQ(in->unprepareHeader(&h), MMSYSERR_NOERROR);
    EXPECT_EQ(in->close(), MMSYSERR_NOERROR);
}

// A reset gives back the queued blocks in order: what the device captured and had not yet put in
// a block fills them, the last one partly, and those are reported with the length they hold;
// nothing captured before the reset is lost, nothing reported twice.
TEST_F(WaveFixture, AResetReportsWhatWasCapturedInTheBlocksItGivesBack)
{
    struct Case {
        const char* name;
        qint64 pumpedMs;      // run with the owner's loop turning
        qint64 unpumpedMs;    // then captured while the owner is busy (no block made of it yet)
        std::vector<quint32> atReset;   // the blocks the reset reports, with their lengths
    } cases[] = {
        {"on a block boundary", 10000, 0, {}},
        {"in the middle of a block", 1000, 0, {400}},
        {"with blocks captured but not yet made", 1000, 50, {4000, 4000, 1220}},
        {"with more captured than the queued blocks hold", 1000, 200, {4000, 4000, 4000, 4000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
        WaveIn* in = nullptr;
        ASSERT_EQ(WaveIn::open(&in, 0, WaveFormat::pcm16(2, 44100)), MMSYSERR_NOERROR);
        std::unique_ptr<WaveIn> owner(in);
        BlockRing ring(4, 4000);
        quint16 expected = 0;
        qint64 mismatches = 0;
        quint64 bytes = 0;
        bool resetting = false;
        std::vector<quint32> atReset;
        QObject::connect(in, &WaveIn::blockDone, [&](WaveHeader* h) {
            const auto* s = reinterpret_cast<const quint16*>(h->data);
            for (quint32 i = 0; i < h->bytesRecorded / 2; ++i)
                if (s[i] != expected++)
                    ++mismatches;
            bytes += h->bytesRecorded;
            if (resetting)
                atReset.push_back(h->bytesRecorded);
            else
                EXPECT_EQ(in->addBuffer(h), MMSYSERR_NOERROR);
        });
        for (auto& h : ring.headers) {
            ASSERT_EQ(in->prepareHeader(&h), MMSYSERR_NOERROR);
            ASSERT_EQ(in->addBuffer(&h), MMSYSERR_NOERROR);
        }
        ASSERT_EQ(in->start(), MMSYSERR_NOERROR);
        run(c.pumpedMs, 250);
        if (c.unpumpedMs > 0)
            Clock::advance(c.unpumpedMs);
        resetting = true;
        EXPECT_EQ(in->reset(), MMSYSERR_NOERROR);
        EXPECT_EQ(atReset, c.atReset);
        EXPECT_EQ(mismatches, 0);
        const quint64 captured = quint64(c.pumpedMs + c.unpumpedMs) * 176400 / 1000;
        EXPECT_EQ(bytes, std::min<quint64>(captured, 176400 * quint64(c.pumpedMs) / 1000 / 4000 * 4000 + 16000));
        quint64 position = 0;
        EXPECT_EQ(in->getPosition(&position), MMSYSERR_NOERROR);
        EXPECT_EQ(position, bytes);
        for (auto& h : ring.headers) {
            EXPECT_FALSE(h.flags & WHDR_INQUEUE);
            EXPECT_EQ(in->unprepareHeader(&h), MMSYSERR_NOERROR);
        }
        drain();
        EXPECT_EQ(in->close(), MMSYSERR_NOERROR);
    }
}

TEST_F(WaveFixture, QueueAddRulesAreChecked)
{
    WaveDevices::setDeclarations(QStringLiteral("in:silence"));
    WaveIn* in = nullptr;
    ASSERT_EQ(WaveIn::open(&in, -1, WaveFormat::pcm16(1, 8000)), MMSYSERR_NOERROR);
    std::unique_ptr<WaveIn> owner(in);
    BlockRing ring(1, 100);
    EXPECT_EQ(in->addBuffer(&ring.headers[0]), WAVERR_UNPREPARED);
    ASSERT_EQ(in->prepareHeader(&ring.headers[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(in->addBuffer(&ring.headers[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(in->addBuffer(&ring.headers[0]), WAVERR_STILLPLAYING);
    EXPECT_EQ(in->unprepareHeader(&ring.headers[0]), WAVERR_STILLPLAYING);
    WaveFormat bad = WaveFormat::pcm16(2, 44100);
    bad.bitsPerSample = 8;
    WaveIn* other = nullptr;
    EXPECT_EQ(WaveIn::open(&other, 0, bad), WAVERR_BADFORMAT);
    in->reset();
}

// Collects what a capture hands over and the losses it reports, re-queueing every block.
struct Capture {
    WaveIn* in = nullptr;
    std::unique_ptr<WaveIn> owner;
    std::unique_ptr<BlockRing> ring;
    std::vector<qint16> firstChannel;   // each frame's first sample
    std::vector<CaptureStamp> stamps;    // where each block's audio lies, as the device says
    QList<CaptureGap> gaps;
    QList<int> errors;

    Capture(int channels, int rate, int blockBytes)
    {
        EXPECT_EQ(WaveIn::open(&in, 0, WaveFormat::pcm16(channels, rate)), MMSYSERR_NOERROR);
        owner.reset(in);
        ring = std::make_unique<BlockRing>(4, blockBytes);
        QObject::connect(in, &WaveIn::blockDone, [this, channels](WaveHeader* h) {
            const auto* samples = reinterpret_cast<const qint16*>(h->data);
            stamps.push_back(h->captured);
            EXPECT_EQ(h->captured.frame, qint64(firstChannel.size())) << "block " << stamps.size();
            for (quint32 i = 0; i < h->bytesRecorded / 2; i += quint32(channels))
                firstChannel.push_back(samples[i]);
            in->addBuffer(h);
        });
        QObject::connect(in, &WaveIn::audioLost, [this](const CaptureGap& g) { gaps << g; });
        QObject::connect(in, &WaveIn::deviceError, [this](int code) { errors << code; });
        for (auto& h : ring->headers) {
            in->prepareHeader(&h);
            in->addBuffer(&h);
        }
    }
    ~Capture()
    {
        if (!in)
            return;
        in->reset();
        for (auto& h : ring->headers)
            in->unprepareHeader(&h);
        in->close();
    }
    // Frames before `to` whose first sample is not the frame counter's value at that place
    // (silence aside).
    qint64 misplaced(qint64 to = std::numeric_limits<qint64>::max()) const
    {
        qint64 n = 0;
        for (size_t i = 0; i < firstChannel.size() && qint64(i) < to; ++i)
            if (firstChannel[i] != 0 && quint16(firstChannel[i]) != quint16(i))
                ++n;
        return n;
    }
    // The runs of silence: (first frame, frames); the counter passes 0 every 65536 frames, so a
    // run is two frames or more.
    std::vector<std::pair<qint64, qint64>> silences() const
    {
        std::vector<std::pair<qint64, qint64>> runs;
        for (size_t i = 0; i < firstChannel.size();) {
            size_t end = i;
            while (end < firstChannel.size() && firstChannel[end] == 0)
                ++end;
            if (end - i >= 2)
                runs.emplace_back(qint64(i), qint64(end - i));
            i = std::max(end, i + 1);
        }
        return runs;
    }
};

// A virtual input that skips stretches of its audio without a word: each stretch is owed as
// silence exactly in its place, so every later frame keeps its time, and each is reported with
// its size and the time it began; also one as short as a sound server's period (23 ms). The
// owner's loop being busy meanwhile changes nothing.
TEST_F(WaveFixture, AVirtualInputsSkipsAreOwedAsSilenceInTheirPlace)
{
    WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames|skip:300@1.5,1700@4,23@7"));
    const QDateTime start = Clock::nowUtc();
    Capture c(1, 8000, 800);
    ASSERT_EQ(c.in->start(), MMSYSERR_NOERROR);
    run(3000, 100);
    Clock::advance(3000);   // the owner's loop busy for three seconds: the audio waits, nothing is lost
    run(2000, 250);
    EXPECT_EQ(c.firstChannel.size(), 8u * 8000u);
    EXPECT_EQ(c.misplaced(), 0);
    const std::vector<std::pair<qint64, qint64>> expected{{12000, 2400}, {32000, 13600}, {56000, 184}};
    EXPECT_EQ(c.silences(), expected);
    ASSERT_EQ(c.gaps.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.gaps[i].lostFrames, expected[size_t(i)].second);
        EXPECT_EQ(c.gaps[i].owedFrames, expected[size_t(i)].second);
        EXPECT_EQ(c.gaps[i].cause, CaptureGap::Shortfall);
        EXPECT_EQ(c.gaps[i].fromMs, start.toMSecsSinceEpoch() + expected[size_t(i)].first / 8);
    }
    EXPECT_TRUE(c.errors.isEmpty());

    // Time the device is stopped is no loss.
    c.in->stop();
    Clock::advance(5000);
    ASSERT_EQ(c.in->start(), MMSYSERR_NOERROR);
    run(1000, 100);
    EXPECT_EQ(c.gaps.size(), 3);
}

// Every block says where its audio lies in the device's stream and when its first frame was
// captured: the frames since the device opened (the silence standing in for a skip counted), on
// the clock from the moment it opened, however late the owner takes the block.
TEST_F(WaveFixture, EveryBlockSaysWhereItLiesAndWhenItWasCaptured)
{
    WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames|skip:300@1.5"));
    Clock::advance(1234);   // the device opens at 10:00:01.234
    const qint64 openedUs = Clock::nowUtc().toMSecsSinceEpoch() * 1000;
    Capture c(1, 8000, 800);
    ASSERT_EQ(c.in->start(), MMSYSERR_NOERROR);
    run(3000, 100);
    Clock::advance(3000);   // the owner's loop busy for three seconds
    run(2000, 250);
    ASSERT_EQ(c.stamps.size(), 8u * 20u);
    EXPECT_EQ(c.misplaced(), 0);
    for (const CaptureStamp& stamp : c.stamps) {
        ASSERT_TRUE(stamp.known());
        EXPECT_NEAR(double(stamp.capturedUs - openedUs), double(stamp.frame) * 1e6 / 8000.0, 1.0) << "frame " << stamp.frame;
    }
}

// A block whose length is not a whole number of frames (a quarter second of 22.05 kHz mono is
// 11025 bytes) is filled up to its last whole frame, as a card fills it: every block begins on a
// frame, so blocks handed on apart never shift the samples by a byte. A block too short for one
// frame is refused.
TEST_F(WaveFixture, ABlockOfAnOddLengthHoldsWholeFrames)
{
    WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames"));
    Capture c(1, 22050, 11025);
    ASSERT_EQ(c.in->start(), MMSYSERR_NOERROR);
    run(3000, 250);
    EXPECT_EQ(c.firstChannel.size(), size_t(3 * 22050 / 5512 * 5512));
    EXPECT_EQ(c.misplaced(), 0);
    for (size_t i = 0; i < c.stamps.size(); ++i)
        EXPECT_EQ(c.stamps[i].frame, qint64(i) * 5512);

    BlockRing tiny(1, 1);
    ASSERT_EQ(c.in->prepareHeader(&tiny.headers[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(c.in->addBuffer(&tiny.headers[0]), MMSYSERR_INVALPARAM);
    EXPECT_EQ(c.in->unprepareHeader(&tiny.headers[0]), MMSYSERR_NOERROR);
}

// A set of the wall clock inside a block ends that block at the set's frame: the frames before it
// keep the time they were captured at, and the next block, from the set's frame on, is stamped on
// the set clock. Nothing is lost or repeated; each block is stamped as it lies, to the frame.
TEST_F(WaveFixture, AClockSetInsideABlockEndsItThere)
{
    WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames"));
    const qint64 openedUs = Clock::nowUtc().toMSecsSinceEpoch() * 1000;
    Capture c(1, 8000, 4000);   // blocks of 250 ms
    ASSERT_EQ(c.in->start(), MMSYSERR_NOERROR);
    run(1100, 100);
    platform::setSimulatedWallClock(-30000);   // at 1.1 s: frame 8800, inside the block from 8000
    run(1100, 100);
    EXPECT_EQ(c.misplaced(), 0);
    EXPECT_EQ(c.firstChannel.size(), 16800u);
    std::vector<qint64> frames;
    for (const CaptureStamp& stamp : c.stamps) {
        frames.push_back(stamp.frame);
        const double shiftUs = stamp.frame >= 8800 ? -30000.0 * 1000 : 0.0;
        EXPECT_NEAR(double(stamp.capturedUs - openedUs), double(stamp.frame) * 1e6 / 8000.0 + shiftUs, 1.0)
            << "frame " << stamp.frame;
    }
    EXPECT_EQ(frames, (std::vector<qint64>{0, 2000, 4000, 6000, 8000, 8800, 10800, 12800, 14800}));
}

// An owner that takes no audio for longer than the capture queue holds (a minute) loses what
// did not fit, but not its time: silence stands in for it, reported once with its size.
TEST_F(WaveFixture, AFullCaptureQueueKeepsTheTimeOfWhatItCouldNotKeep)
{
    WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames"));
    const QDateTime start = Clock::nowUtc();
    Capture c(2, 44100, 17640);
    ASSERT_EQ(c.in->start(), MMSYSERR_NOERROR);
    run(1000, 100);
    for (int i = 0; i < 75; ++i)
        Clock::advance(1000);   // the owner's loop held for 75 s
    run(2000, 100);
    EXPECT_EQ(c.errors, QList<int>{WAVERR_OVERRUN});
    ASSERT_EQ(c.gaps.size(), 1);
    const CaptureGap gap = c.gaps.front();
    EXPECT_EQ(gap.cause, CaptureGap::QueueFull);
    EXPECT_EQ(gap.owedFrames, gap.lostFrames);
    // The queue held a minute: of the 75 s the owner was away, and of what waited for a block before.
    EXPECT_GE(gap.lostFrames, 15 * 44100);
    EXPECT_LE(gap.lostFrames, 15 * 44100 + 17640 / 4);
    const auto runs = c.silences();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.front().second, gap.lostFrames);
    EXPECT_NEAR(double(gap.fromMs - start.toMSecsSinceEpoch()), double(runs.front().first) * 1000.0 / 44100.0, 100.0);
    EXPECT_EQ(c.misplaced(), 0);
    EXPECT_EQ(qint64(c.firstChannel.size()), 78 * 44100);
}

TEST_F(WaveFixture, GeneratorsProduceTheirSignals)
{
    const WaveFormat f = WaveFormat::pcm16(2, 8000);
    std::vector<qint16> out(2 * 8000);
    QList<WaveDeviceInfo> d;
    WaveDevices::parse(QStringLiteral("in:tone:1000,2000@50;in:steps:100/500,10/500;in:silence;in:noise:@25"), &d, nullptr);
    ASSERT_EQ(d.size(), 4);

    VirtualWaveIn::generate(d[0], f, 0, 8000, out.data());
    qint16 peakL = 0, peakR = 0;
    for (int i = 0; i < 8000; ++i) {
        peakL = std::max<qint16>(peakL, qint16(std::abs(out[size_t(2 * i)])));
        peakR = std::max<qint16>(peakR, qint16(std::abs(out[size_t(2 * i + 1)])));
    }
    EXPECT_NEAR(peakL, 16384, 2);
    EXPECT_NEAR(peakR, 16384, 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[4], 16384);   // 1 kHz at 8 kHz: a quarter cycle after 2 frames

    VirtualWaveIn::generate(d[1], f, 0, 8000, out.data());
    EXPECT_EQ(std::abs(out[0]), 32767);                    // first half second at 100 %
    EXPECT_EQ(std::abs(out[size_t(2 * 4500)]), 3277);      // then 10 %

    VirtualWaveIn::generate(d[2], f, 0, 100, out.data());
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(out[size_t(i)], 0);

    // The frame counter: left the frame number, right its negation, wrapping at 16 bits.
    QList<WaveDeviceInfo> ramp;
    WaveDevices::parse(QStringLiteral("in:ramp:frames"), &ramp, nullptr);
    ASSERT_EQ(ramp.size(), 1);
    VirtualWaveIn::generate(ramp[0], f, 65534, 3, out.data());
    const std::vector<qint16> counted(out.begin(), out.begin() + 6);
    EXPECT_EQ(counted, (std::vector<qint16> {-2, 2, -1, 1, 0, 0}));

    VirtualWaveIn::generate(d[3], f, 0, 8000, out.data());
    qint16 noisePeak = 0;
    for (auto v : out)
        noisePeak = std::max<qint16>(noisePeak, qint16(std::abs(v)));
    EXPECT_GT(noisePeak, 7000);
    EXPECT_LE(noisePeak, 8192);
}

// The generator's cycle table must give exactly the samples the sine gives, whatever the frame.
TEST(ToneCycleTest, TableMatchesTheSineAtAnyFrame)
{
    struct Case {
        double frequency;
        int rate;
        qint64 cycle;   // frames in the table, 0: computed sample by sample
    };
    const Case cases[] = {
        {1000, 8000, 8}, {440, 44100, 2205}, {997, 48000, 48000}, {0, 44100, 1},
        {22050, 44100, 2}, {-250, 8000, 32}, {1234.5, 44100, 0}, {1e12, 8000, 0},
    };
    const qint64 starts[] = {0, 7, 123456789012LL};
    for (const Case& c : cases)
        for (qint64 first : starts) {
            const ToneCycle tone(c.frequency, c.rate, 16383.5);
            EXPECT_EQ(tone.cycleLength(), c.cycle) << c.frequency;
            const qint64 count = 2 * c.rate + 3;
            std::vector<qint16> out(size_t(count * 2), qint16(0x5A5A));
            tone.fill(first, count, out.data() + 1, 2);
            qint64 wrong = 0;
            for (qint64 i = 0; i < count; ++i)
                if (out[size_t(2 * i + 1)] != ToneCycle::sample(c.frequency, c.rate, 16383.5, first + i))
                    ++wrong;
            EXPECT_EQ(wrong, 0) << c.frequency << " Hz at " << c.rate << " from " << first;
            EXPECT_EQ(out[0], qint16(0x5A5A)) << "wrote outside its stride";
        }
}

TEST_F(WaveFixture, FilePlayerDecodesAndLoops)
{
    const QString folder = testsupport::makeTempFolder();
    const QString path = QDir(folder).filePath(QStringLiteral("x.wav"));
    std::vector<qint16> samples;
    for (int i = 0; i < 2000; ++i)
        samples.push_back(qint16(i * 7));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wavFile(samples, 2, 8000));
    file.close();

    WaveDevices::setDeclarations(QStringLiteral("in:file:%1;in:file:%2").arg(path, folder + QStringLiteral("/missing.wav")));
    WaveIn* in = nullptr;
    ASSERT_EQ(WaveIn::open(&in, 0, WaveFormat::pcm16(2, 8000)), MMSYSERR_NOERROR);
    std::unique_ptr<WaveIn> owner(in);
    BlockRing ring(2, 3000);   // 750 frames per block; the file holds 1000 frames
    std::vector<qint16> got;
    QObject::connect(in, &WaveIn::blockDone, [&](WaveHeader* h) {
        const auto* s = reinterpret_cast<const qint16*>(h->data);
        got.insert(got.end(), s, s + h->bytesRecorded / 2);
        in->addBuffer(h);
    });
    for (auto& h : ring.headers) {
        in->prepareHeader(&h);
        in->addBuffer(&h);
    }
    in->start();
    run(1000);
    ASSERT_GE(got.size(), 4000u);
    for (size_t i = 0; i < 4000; ++i)
        ASSERT_EQ(got[i], samples[i % 2000]) << i;
    in->reset();

    WaveIn* missing = nullptr;
    EXPECT_EQ(WaveIn::open(&missing, 1, WaveFormat::pcm16(2, 8000)), MMSYSERR_NODRIVER);
}

// The player decodes as it plays: however long the file, it holds no more than a packet or so of
// decoded audio, and it goes round the file again and again without a seam.
TEST_F(WaveFixture, FilePlayerHoldsLittleWhateverTheFilesLength)
{
    const QString folder = testsupport::makeTempFolder();
    struct Case {
        const char* what;
        int seconds;
    } cases[] = {{"two seconds", 2}, {"a minute", 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int rate = 8000;
        std::vector<qint16> samples(size_t(c.seconds) * rate);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = qint16(i * 3 + 1);
        const QString path = QDir(folder).filePath(QStringLiteral("long-%1.wav").arg(c.seconds));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wavFile(samples, 1, rate));
        file.close();

        AudioFileDecoder decoder;
        QString error;
        ASSERT_TRUE(decoder.open(path, 1, rate, &error)) << error.toStdString();
        // Two and a half passes, in odd-sized pieces.
        const size_t total = samples.size() * 5 / 2;
        std::vector<qint16> got(total);
        size_t at = 0;
        for (size_t piece = 997; at < total; at += piece)
            decoder.read(got.data() + at, qint64(std::min(piece, total - at)));
        for (size_t i = 0; i < total; ++i)
            ASSERT_EQ(got[i], samples[i % samples.size()]) << i;
        EXPECT_EQ(decoder.restarts(), 2);
        EXPECT_LE(decoder.peakHeldFrames(), rate);   // at most a second, never the file
    }

    AudioFileDecoder none;
    QString error;
    EXPECT_FALSE(none.open(folder + QStringLiteral("/missing.wav"), 1, 8000, &error));
    EXPECT_FALSE(error.isEmpty());
    QFile text(folder + QStringLiteral("/text.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio at all");
    text.close();
    EXPECT_FALSE(none.open(text.fileName(), 1, 8000, &error));
}

// ---- virtual output ---------------------------------------------------------------------------

TEST_F(WaveFixture, SinkPlaysInOrderAtTheClocksPaceAndRecords)
{
    const QString path = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("played.raw"));
    WaveDevices::setDeclarations(QStringLiteral("out:sink:%1").arg(path));
    WaveOut* out = nullptr;
    ASSERT_EQ(WaveOut::open(&out, 0, WaveFormat::pcm16(2, 8000)), MMSYSERR_NOERROR);   // 32000 bytes/s
    std::unique_ptr<WaveOut> owner(out);
    BlockRing ring(3, 3200);   // 100 ms each
    for (int i = 0; i < 3; ++i) {
        std::memset(ring.memory[size_t(i)].data(), 'a' + i, 3200);
        out->prepareHeader(&ring.headers[size_t(i)]);
    }
    std::vector<qint64> done;
    QObject::connect(out, &WaveOut::blockDone, [&](WaveHeader* h) { done.push_back(h->user); });
    out->pause();
    for (auto& h : ring.headers)
        ASSERT_EQ(out->write(&h), MMSYSERR_NOERROR);
    run(500);
    EXPECT_TRUE(done.empty());   // paused: nothing plays
    out->restart();
    run(150, 10);
    EXPECT_EQ(done, std::vector<qint64>({1}));
    quint64 position = 0;
    out->getPosition(&position);
    EXPECT_EQ(position, 4800u);
    run(200, 10);
    EXPECT_EQ(done, std::vector<qint64>({1, 2, 3}));
    for (auto& h : ring.headers) {
        EXPECT_FALSE(h.flags & WHDR_INQUEUE);
        EXPECT_TRUE(h.flags & WHDR_DONE);
    }
    // Reset gives queued blocks back, reported later in order.
    out->write(&ring.headers[0]);
    out->write(&ring.headers[1]);
    done.clear();
    EXPECT_EQ(out->reset(), MMSYSERR_NOERROR);
    EXPECT_FALSE(ring.headers[0].flags & WHDR_INQUEUE);
    drain();
    EXPECT_EQ(done, std::vector<qint64>({1, 2}));
    out->getPosition(&position);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(out->close(), MMSYSERR_NOERROR);

    QFile played(path);
    ASSERT_TRUE(played.open(QIODevice::ReadOnly));
    const QByteArray bytes = played.readAll();
    EXPECT_EQ(bytes, QByteArray(3200, 'a') + QByteArray(3200, 'b') + QByteArray(3200, 'c'));
}

TEST_F(WaveFixture, RingPathPlaysTheRingRoundAndRound)
{
    const QString path = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("ring.raw"));
    WaveDevices::setDeclarations(QStringLiteral("out:sink:%1").arg(path));
    WaveRingOut* ring = nullptr;
    ASSERT_EQ(WaveRingOut::open(&ring, 0, WaveFormat::pcm16(1, 8000), 1600, 400), MMSYSERR_NOERROR);
    std::unique_ptr<WaveRingOut> owner(ring);
    EXPECT_EQ(ring->size(), 1600u);
    QByteArray pattern;
    for (int i = 0; i < 1600; ++i)
        pattern.append(char(i % 251));
    ring->write(1000, pattern.constData() + 1000, 600);
    ring->write(0, pattern.constData(), 1000);
    int stops = 0;
    QObject::connect(ring, &WaveRingOut::stopped, [&] { ++stops; });
    ring->play();
    run(300, 10);   // 16000 bytes/s: 4800 bytes, three times round
    ring->stop();
    drain();
    EXPECT_EQ(stops, 1);
    owner.reset();
    QFile played(path);
    ASSERT_TRUE(played.open(QIODevice::ReadOnly));
    const QByteArray bytes = played.readAll();
    ASSERT_GE(bytes.size(), 3200);
    EXPECT_EQ(bytes.left(1600), pattern);
    EXPECT_EQ(bytes.mid(1600, 1600), pattern);
}

// ---- ALSA -------------------------------------------------------------------------------------

// The threads of this process that run at a real-time priority.
static int realTimeThreads()
{
    int n = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const int policy = sched_getscheduler(pid_t(task.toInt()));
        n += policy == SCHED_FIFO || policy == SCHED_RR;
    }
    return n;
}

// Whether a thread of this process may take a real-time priority (root, or a real-time limit).
static bool realTimeAllowed()
{
    bool allowed = false;
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    });
    probe.join();
    return allowed;
}

TEST_F(WaveFixture, AlsaNullDeviceCapturesAndPlays)
{
    Clock::setSystem();
    WaveDevices::setDeclarations(QStringLiteral("in:alsa:null;out:alsa:null"));
    WaveIn* in = nullptr;
    ASSERT_EQ(WaveIn::open(&in, 0, WaveFormat::pcm16(2, 44100)), MMSYSERR_NOERROR);
    std::unique_ptr<WaveIn> inOwner(in);
    BlockRing ring(4, 4096);
    int blocks = 0;
    QObject::connect(in, &WaveIn::blockDone, [&](WaveHeader* h) {
        ++blocks;
        in->addBuffer(h);
    });
    for (auto& h : ring.headers) {
        in->prepareHeader(&h);
        in->addBuffer(&h);
    }
    const int realTimeBefore = realTimeThreads();
    ASSERT_EQ(in->start(), MMSYSERR_NOERROR);
    waitReal(300);
    // The reader runs before ordinary threads where the system allows it.
    EXPECT_EQ(realTimeThreads() - realTimeBefore, realTimeAllowed() ? 1 : 0);
    in->reset();
    // 0.3 s is about 13 blocks; paced to real time, never thousands.
    EXPECT_GE(blocks, 3);
    EXPECT_LE(blocks, 40);
    for (auto& h : ring.headers)
        in->unprepareHeader(&h);
    EXPECT_EQ(in->close(), MMSYSERR_NOERROR);

    WaveOut* out = nullptr;
    ASSERT_EQ(WaveOut::open(&out, 0, WaveFormat::pcm16(2, 44100)), MMSYSERR_NOERROR);
    std::unique_ptr<WaveOut> outOwner(out);
    BlockRing play(2, 8820);
    int played = 0;
    QObject::connect(out, &WaveOut::blockDone, [&](WaveHeader*) { ++played; });
    for (auto& h : play.headers) {
        out->prepareHeader(&h);
        out->write(&h);
    }
    testsupport::pollUntil([&] { return played >= 2; }, 3000);
    EXPECT_EQ(played, 2);
    EXPECT_EQ(out->close(), MMSYSERR_NOERROR);
}

// The test card as the ALSA device "arvo_fast_card", its clock at `speed` times the nominal rate,
// for the life of this object.
class FastCardDevice {
public:
    // more: further settings of the card ("drop_at 0.8 drop_ms 300").
    explicit FastCardDevice(double speed, const QString& more = QString()) : m_oldPath(qgetenv("ALSA_CONFIG_PATH"))
    {
        const QString conf = testsupport::makeTempFolder(QStringLiteral("fastcard")) + QStringLiteral("/asound.conf");
        QFile f(conf);
        if (f.open(QIODevice::WriteOnly))
            f.write(QStringLiteral("pcm_type.arvofast { lib \"%1\" }\npcm.arvo_fast_card { type arvofast speed %2 %3 }\n")
                        .arg(QStringLiteral(FAST_CARD_PLUGIN))
                        .arg(speed)
                        .arg(more)
                        .toUtf8());
        qputenv("ALSA_CONFIG_PATH", "/usr/share/alsa/alsa.conf:" + QFile::encodeName(conf));
        WaveDevices::setDeclarations(QStringLiteral("in:alsa:arvo_fast_card"));
    }
    ~FastCardDevice()
    {
        if (m_oldPath.isEmpty())
            qunsetenv("ALSA_CONFIG_PATH");
        else
            qputenv("ALSA_CONFIG_PATH", m_oldPath);
    }

private:
    QByteArray m_oldPath;
};

// A card whose clock runs fast delivers more audio than the system clock says is due. The capture
// thread must keep reading what the card delivers: paced to the system clock it falls behind until
// the card's buffer overruns. The test card runs 25 % fast, so four seconds drift as far as a
// minute at 2 % (about a second of audio) and a reader paced to the system clock overruns within
// about two seconds.
TEST_F(WaveFixture, ACardWithAFastClockLosesNothing)
{
    Clock::setSystem();
    FastCardDevice card(1.25);
    WaveIn* in = nullptr;
    ASSERT_EQ(WaveIn::open(&in, 0, WaveFormat::pcm16(2, 44100)), MMSYSERR_NOERROR);
    std::unique_ptr<WaveIn> inOwner(in);
    QList<int> errors;
    QObject::connect(in, &WaveIn::deviceError, [&](int code) { errors << code; });
    int losses = 0;
    QObject::connect(in, &WaveIn::audioLost, [&](const CaptureGap&) { ++losses; });
    BlockRing ring(8, 17640);   // 100 ms blocks
    qint64 frames = 0;
    qint16 expected = 0;
    bool first = true;
    qint64 gaps = 0;
    QObject::connect(in, &WaveIn::blockDone, [&](WaveHeader* h) {
        const auto* samples = reinterpret_cast<const qint16*>(h->data);
        const quint32 n = h->bytesRecorded / 2;
        for (quint32 i = 0; i < n; ++i) {
            if (!first && samples[i] != expected)
                ++gaps;
            first = false;
            expected = qint16(samples[i] + 1);
        }
        frames += n / 2;
        in->addBuffer(h);
    });
    for (auto& h : ring.headers) {
        in->prepareHeader(&h);
        in->addBuffer(&h);
    }
    ASSERT_EQ(in->start(), MMSYSERR_NOERROR);
    // Five seconds of audio at the nominal rate: four seconds of the card's fast clock.
    const qint64 wanted = 5 * 44100;
    testsupport::pollUntil([&] { return frames >= wanted || !errors.isEmpty(); }, 30000);
    in->reset();
    EXPECT_GE(frames, wanted);
    EXPECT_EQ(in->overruns(), 0u);
    EXPECT_TRUE(errors.isEmpty()) << errors.value(0);
    EXPECT_EQ(gaps, 0);
    EXPECT_EQ(losses, 0) << "a card ahead of the clock lost nothing";
    for (auto& h : ring.headers)
        in->unprepareHeader(&h);
    EXPECT_EQ(in->close(), MMSYSERR_NOERROR);
}

// A hand-over on a card takes every frame it has captured up to now, also the part of the period
// its reader has not read yet, and recording goes on from the next frame.
TEST_F(WaveFixture, AHandOverOnACardTakesItsCurrentPeriodToo)
{
    Clock::setSystem();
    FastCardDevice card(1.0);
    WaveIn* in = nullptr;
    ASSERT_EQ(WaveIn::open(&in, 0, WaveFormat::pcm16(1, 44100)), MMSYSERR_NOERROR);
    std::unique_ptr<WaveIn> inOwner(in);
    BlockRing ring(2, 10 * 88200);   // ten seconds a block: none fills in this test
    std::vector<qint16> samples;
    QObject::connect(in, &WaveIn::blockDone, [&](WaveHeader* h) {
        const auto* s = reinterpret_cast<const qint16*>(h->data);
        samples.insert(samples.end(), s, s + h->bytesRecorded / 2);
    });
    for (auto& h : ring.headers) {
        in->prepareHeader(&h);
        in->addBuffer(&h);
    }
    ASSERT_EQ(in->start(), MMSYSERR_NOERROR);
    QElapsedTimer sinceStart;   // started after the card: it has produced at least this much
    sinceStart.start();
    waitReal(250);
    const qint64 producedBefore = sinceStart.nsecsElapsed() * 44100 / 1000000000;
    ASSERT_EQ(in->handOverCaptured(), MMSYSERR_NOERROR);
    const size_t handed = samples.size();
    // The reader reads whole periods of 20 ms: without what it has not read yet, the hand-over
    // would fall short of what the card produced by up to one period.
    EXPECT_GE(qint64(handed), producedBefore) << "the card's current period was not handed over";
    waitReal(100);
    in->reset();
    ASSERT_GT(samples.size(), handed) << "recording did not go on after the hand-over";
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(quint16(samples[i]), quint16(i)) << "frame " << i << " (handed over: " << handed << ")";
    for (auto& h : ring.headers)
        in->unprepareHeader(&h);
    EXPECT_EQ(in->close(), MMSYSERR_NOERROR);
}

// A card that loses 300 ms without a word (no overrun): the shortfall against the clock is owed
// as silence where the capture was last whole, so the audio after it keeps its time, and it is
// reported. The reader is never held up, so this is the card's own loss, not lateness.
TEST_F(WaveFixture, ACardThatLosesAudioWithoutAWordHasItOwed)
{
    Clock::setSystem();
    FastCardDevice card(1.0, QStringLiteral("drop_at 0.8 drop_ms 300"));
    Capture c(1, 44100, 8820);
    const qint64 beforeStartUs = Clock::nowUtc().toMSecsSinceEpoch() * 1000;
    ASSERT_EQ(c.in->start(), MMSYSERR_NOERROR);
    const qint64 afterStartUs = Clock::nowUtc().toMSecsSinceEpoch() * 1000 + 1000;
    testsupport::pollUntil([&] { return c.firstChannel.size() >= 2 * 44100; }, 30000);
    c.in->reset();
    ASSERT_GE(c.firstChannel.size(), 2u * 44100u);
    ASSERT_EQ(c.gaps.size(), 1);
    const qint64 dropped = 300 * 44100 / 1000;
    EXPECT_EQ(c.gaps.front().cause, CaptureGap::Shortfall);
    EXPECT_NEAR(double(c.gaps.front().lostFrames), double(dropped), 2.0 * 882);
    EXPECT_EQ(c.gaps.front().owedFrames, c.gaps.front().lostFrames);
    EXPECT_TRUE(c.errors.isEmpty());
    const auto runs = c.silences();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.front().second, c.gaps.front().owedFrames);
    // Before the silence every frame at its place; after it, the card's frames keep the clock's
    // time but for the jitter of its periods (without the silence: 300 ms early).
    EXPECT_EQ(c.misplaced(runs.front().first), 0) << "before the silence";
    EXPECT_LE(runs.front().first, 35280);
    const qint16 last = c.firstChannel.back();
    const qint64 offset = qint16(quint16(quint16(last) - quint16(c.firstChannel.size() - 1)));
    EXPECT_LE(std::abs(offset), 2 * 882) << "the audio after the loss is " << offset << " frames off its time";
    // And the blocks after it say when the card captured their audio: the card's own count of its
    // frames from its start, within its periods' jitter.
    const CaptureStamp after = c.stamps.back();
    ASSERT_GT(after.frame, runs.front().first);
    const qint64 cardFrame = after.frame - runs.front().second + dropped;
    EXPECT_GE(double(after.capturedUs - beforeStartUs), double(cardFrame) * 1e6 / 44100 - 2 * 20000.0);
    EXPECT_LE(double(after.capturedUs - afterStartUs), double(cardFrame) * 1e6 / 44100 + 2 * 20000.0);
}

TEST_F(WaveFixture, AlsaOpenFailureIsLoggedNotPrinted)
{
    QStringList lines;
    WaveDevices::setLogHandler([&](const QString& text) { lines << text; });
    WaveDevices::setDeclarations(QStringLiteral("in:alsa:arvo_no_such_pcm"));
    WaveIn* in = nullptr;
    EXPECT_EQ(WaveIn::open(&in, 0, WaveFormat::pcm16(2, 44100)), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(in, nullptr);
    WaveDevices::setLogHandler(nullptr);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QLatin1String("arvo_no_such_pcm")));
}
