// Captured audio that never came: the watch of a card's frames against its clock (losses owed,
// jitter, drift and late audio not), and the capture queue that places the owed silence.
#include "platform/wave/captureclockwatch.h"
#include "platform/wave/capturequeue.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <ostream>
#include <vector>

using namespace platform;

namespace {

// ---- the capture queue ---------------------------------------------------------------------

QByteArray bytesOf(char c, int n)
{
    return QByteArray(n, c);
}

QByteArray takeAll(CaptureQueue& q)
{
    QByteArray out(int(q.size()), '?');
    EXPECT_EQ(q.take(out.data(), out.size()), out.size());
    EXPECT_EQ(q.size(), 0);
    return out;
}

}  // namespace

TEST(CaptureQueueTest, OwedSilenceComesOutAtItsPlaceBetweenTheAudio)
{
    CaptureQueue q(1000, 1000);
    EXPECT_EQ(q.push(bytesOf('a', 100).constData(), 100, 4), 0);
    q.owe(40, 20);   // after the first 40 bytes the source offered
    EXPECT_EQ(q.push(bytesOf('b', 60).constData(), 60, 4), 0);
    q.owe(q.offered(), 8);
    EXPECT_EQ(q.size(), 188);
    EXPECT_EQ(takeAll(q), bytesOf('a', 40) + bytesOf('\0', 20) + bytesOf('a', 60) + bytesOf('b', 60) + bytesOf('\0', 8));

    // Taken in small pieces, the same order.
    EXPECT_EQ(q.push(bytesOf('c', 12).constData(), 12, 4), 0);
    q.owe(q.offered() - 4, 8);
    QByteArray pieces;
    char piece[3];
    while (const qint64 n = q.take(piece, 3))
        pieces.append(piece, int(n));
    EXPECT_EQ(pieces, bytesOf('c', 8) + bytesOf('\0', 8) + bytesOf('c', 4));
}

TEST(CaptureQueueTest, SilenceForAPlaceTheReaderHasPassedGoesAtTheReadingPoint)
{
    CaptureQueue q(1000, 1000);
    q.push(bytesOf('a', 100).constData(), 100, 4);
    char out[80];
    ASSERT_EQ(q.take(out, 80), 80);
    q.owe(40, 16);
    EXPECT_EQ(takeAll(q), bytesOf('\0', 16) + bytesOf('a', 20));
    // A later run never goes before an earlier one.
    q.push(bytesOf('b', 40).constData(), 40, 4);
    q.owe(q.offered(), 4);
    q.owe(q.offered() - 20, 4);
    EXPECT_EQ(takeAll(q), bytesOf('b', 40) + bytesOf('\0', 8));
}

TEST(CaptureQueueTest, SilenceStandsInForWhatAFullRingCouldNotKeep)
{
    struct Case {
        const char* name;
        qint64 longest;      // the most silence one run stands in with
        QByteArray expected;
    } cases[] = {
        {"whole", 1000, bytesOf('a', 100) + bytesOf('\0', 60) + bytesOf('b', 8)},
        {"up to the longest run", 24, bytesOf('a', 100) + bytesOf('\0', 24) + bytesOf('b', 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureQueue q(100, c.longest);
        EXPECT_EQ(q.push(bytesOf('a', 80).constData(), 80, 4), 0);
        // 20 bytes fit, 30 do not; then nothing fits twice more (one run for the whole episode).
        EXPECT_EQ(q.push(bytesOf('a', 50).constData(), 50, 4), 30);
        EXPECT_EQ(q.push(bytesOf('x', 10).constData(), 10, 4), 10);
        EXPECT_EQ(q.push(bytesOf('x', 20).constData(), 20, 4), 20);
        EXPECT_EQ(q.offered(), 160);
        char out[60];
        ASSERT_EQ(q.take(out, 60), 60);
        EXPECT_EQ(q.push(bytesOf('b', 8).constData(), 8, 4), 0);
        EXPECT_EQ(QByteArray(out, 60) + takeAll(q), c.expected);
    }
}

TEST(CaptureQueueTest, AClearDropsAudioAndSilence)
{
    CaptureQueue q(100, 100);
    q.push(bytesOf('a', 100).constData(), 100, 4);
    q.push(bytesOf('a', 10).constData(), 10, 4);
    q.owe(50, 12);
    q.clear();
    EXPECT_EQ(q.size(), 0);
    q.owe(0, 4);   // a place before the clear: at the reading point
    q.push(bytesOf('c', 4).constData(), 4, 4);
    EXPECT_EQ(takeAll(q), bytesOf('\0', 4) + bytesOf('c', 4));
}

// ---- the watch ---------------------------------------------------------------------------------

namespace {

constexpr qint64 kRate = 44100;

qint64 framesOf(qint64 ms)
{
    return ms * kRate / 1000;
}

// A card as the watch sees it from a reader that wakes every 20 ms and looks whenever it has read
// a period: its clock runs at (1 + drift) times the system's, its position moves in steps, the
// reader reads whole periods.
struct Card {
    const char* name = "";
    double drift = 0;
    qint64 step = 1024;                                    // frames the position moves by
    std::vector<std::pair<qint64, qint64>> drops = {};     // (ms, frames): lost without a word
    std::vector<std::pair<qint64, qint64>> stalls = {};    // (ms, length ms): no look, the frames lost
    std::vector<std::pair<qint64, qint64>> lateness = {};  // (ms, length ms): position still, then caught up
    // (ms, held ms, catch-up ms): the server held up, then handing the audio on over a while.
    std::vector<std::tuple<qint64, qint64, qint64>> bursts = {};
    qint64 jitterSteps = 0;   // the position late by up to this many steps at random at each look ...
    qint64 jitterRunMs = 0;   // ... late for at most this long in a row
    std::vector<qint64> overruns = {};                     // ms: the card says it overran (with a drop there)
    qint64 hours = 1;
};

void PrintTo(const Card& c, std::ostream* os)
{
    *os << c.name;
}

// The frames the card's clock has made by t ms of the system's.
qint64 madeBy(const Card& card, qint64 t)
{
    return qint64(std::floor(double(t) * kRate / 1000.0 * (1.0 + card.drift)));
}

struct Watched {
    std::vector<CaptureClockWatch::Shortfall> owed;
    qint64 lostFrames = 0;          // what the card lost, all told
    qint64 finalLag = 0;            // the clock's frames less the delivered ones at the end
    // The most the time the watch gives the end of the delivered audio strays from when the card
    // captured it, at the looks where the watch is not in doubt (after its first second).
    double worstTimeErrorMs = 0;
};

Watched watch(const Card& card)
{
    // The reader's period: 20 ms, or the card's own step when that is longer.
    const qint64 kPeriod = std::max<qint64>(card.step, 882);
    constexpr qint64 kLookMs = 20;
    CaptureClockWatch w(int(kRate), kPeriod);
    Watched r;
    qint64 owed = 0;
    qint64 lost = 0;
    size_t drop = 0, stall = 0, overrun = 0;
    qint64 frozen = -1;
    qint64 lastRead = -1;
    qint64 lastPosition = 0;
    qint64 lateSinceMs = -1;
    quint64 random = 12345;   // the jitter: the same at every run
    const qint64 end = card.hours * 3600 * 1000;
    for (qint64 t = 0; t <= end; t += kLookMs) {
        bool looking = true;
        for (const auto& [at, length] : card.stalls)
            if (t > at && t < at + length)
                looking = false;
        while (stall < card.stalls.size() && t >= card.stalls[stall].first + card.stalls[stall].second) {
            lost += framesOf(card.stalls[stall].second);
            ++stall;
        }
        while (drop < card.drops.size() && t >= card.drops[drop].first) {
            lost += card.drops[drop].second;
            ++drop;
        }
        while (overrun < card.overruns.size() && t >= card.overruns[overrun]) {
            w.noteOverrun();
            ++overrun;
        }
        const qint64 made = madeBy(card, t) - lost;
        const qint64 onTime = made / card.step * card.step;
        qint64 position = onTime;
        bool late = false;
        for (const auto& [at, length] : card.lateness)
            if (t >= at && t < at + length)
                late = true;
        if (late)
            position = frozen < 0 ? (frozen = position) : frozen;
        else
            frozen = -1;
        for (const auto& [at, held, catchUp] : card.bursts) {
            const qint64 from = (madeBy(card, at) - lost) / card.step * card.step;
            if (t >= at && t < at + held)
                position = from;
            else if (t >= at + held && t < at + held + catchUp)
                position = from + (onTime - from) * (t - at - held) / catchUp / card.step * card.step;
        }
        if (card.jitterSteps > 0) {
            random = random * 6364136223846793005ull + 1442695040888963407ull;
            qint64 steps = qint64((random >> 33) % quint64(card.jitterSteps + 1));
            // Late at most jitterRunMs in a row, then on time for three looks at least.
            if (lateSinceMs >= 0 && t - lateSinceMs >= card.jitterRunMs)
                steps = 0;
            if (steps > 0 || (lateSinceMs >= 0 && t - lateSinceMs >= card.jitterRunMs + 3 * kLookMs))
                lateSinceMs = steps > 0 ? (lateSinceMs < 0 ? t : lateSinceMs) : -1;
            position -= steps * card.step;
        }
        // The card's count of what it handed on never goes back (a loss moves it on unseen).
        position = std::max(position, lastPosition - lost);
        lastPosition = position + lost;
        late = late || position < onTime;
        if (!looking)
            continue;
        // The reader looks once it has read something.
        const qint64 read = position / kPeriod * kPeriod;
        if (read == lastRead)
            continue;
        lastRead = read;
        const CaptureClockWatch::Shortfall s = w.observe(framesOf(t), read + owed, position - read, 1000000 + t);
        if (s.lostFrames > 0) {
            r.owed.push_back(s);
            owed += s.owedFrames;
        }
        r.finalLag = framesOf(t) - position - owed;
        if (t >= 1000 && !w.inDoubt() && !late) {
            // The card made the last frame read when it had made read + lost frames.
            const double capturedMs = double(read + lost) * 1000.0 / (double(kRate) * (1.0 + card.drift));
            const double givenMs = w.clockMsOf(read + owed) - 1000000.0;
            r.worstTimeErrorMs = std::max(r.worstTimeErrorMs, std::abs(givenMs - capturedMs));
        }
    }
    r.lostFrames = lost;
    return r;
}

// How far the time given to a frame may stray: the looks' jitter on the card's steps.
constexpr double kTimeToleranceMs = 10;

qint64 totalOwed(const Watched& w)
{
    qint64 n = 0;
    for (const auto& s : w.owed)
        n += s.owedFrames;
    return n;
}

// What the card lost that the watch does not owe (a loss below its bound): the audio after it is
// that much early.
double unowedMs(const Watched& w)
{
    return double(std::max<qint64>(0, w.lostFrames - totalOwed(w))) * 1000.0 / kRate;
}

}  // namespace

// Neither the steps of a card's position nor its own clock running slow or fast by up to 0.1 %,
// nor audio that comes late, is a loss, over hours.
class WholeCaptureTest : public ::testing::TestWithParam<Card> {};

TEST_P(WholeCaptureTest, NothingIsOwed)
{
    const Watched w = watch(GetParam());
    EXPECT_TRUE(w.owed.empty()) << w.owed.size() << " losses, the first " << w.owed.front().lostFrames << " frames";
}

// The time the watch gives a delivered frame is when the card captured it, within the jitter of
// the looks at the card's steps (and a loss below the watch's bound): the audio's place on the clock.
TEST_P(WholeCaptureTest, EveryFrameHasTheTimeItWasCaptured)
{
    const Watched w = watch(GetParam());
    EXPECT_LE(w.worstTimeErrorMs, kTimeToleranceMs + unowedMs(w));
}

INSTANTIATE_TEST_SUITE_P(
    Cards, WholeCaptureTest,
    ::testing::Values(Card{.name = "a steady card", .hours = 2}, Card{.name = "a card moving in single frames", .step = 1},
                      Card{.name = "a card 0.05 % slow for a day", .drift = -0.0005, .hours = 24},
                      Card{.name = "a card 0.09 % slow in long steps", .drift = -0.0009, .step = 4096},
                      Card{.name = "a card 2 % fast", .drift = 0.02},
                      Card{.name = "a card whose audio is 80 ms late now and then",
                           .step = 441,
                           .lateness = {{60000, 80}, {61000, 90}, {90000, 95}}},
                      Card{.name = "a server late by up to three periods at random, for up to 160 ms in a row",
                           .jitterSteps = 3,
                           .jitterRunMs = 160},
                      Card{.name = "a server held up, then handing its audio on in a burst",
                           .bursts = {{20000, 300, 0}, {40000, 150, 80}, {60000, 60, 180}, {80000, 400, 40}}},
                      Card{.name = "a loss below a period", .drops = {{30000, 600}}}));

struct LossCase {
    Card card;
    qint64 owes;        // how many losses are owed
    qint64 lostMs;      // all told
    qint64 toleranceFrames;
};

void PrintTo(const LossCase& c, std::ostream* os)
{
    *os << c.card.name;
}

// A loss is owed once, as the frames that never came, where the capture was last whole, and the
// clock's time is kept: at the end the delivered frames (with the silence) are the clock's.
class LossTest : public ::testing::TestWithParam<LossCase> {};

TEST_P(LossTest, IsOwedWhereTheCaptureWasLastWhole)
{
    const LossCase& c = GetParam();
    const Watched w = watch(c.card);
    ASSERT_EQ(qint64(w.owed.size()), c.owes);
    EXPECT_NEAR(double(totalOwed(w)), double(framesOf(c.lostMs)), double(c.toleranceFrames));
    // What is left behind the clock is the card's drift and the frames it has not handed on yet.
    const double drift = -c.card.drift * double(framesOf(c.card.hours * 3600 * 1000));
    EXPECT_NEAR(double(w.finalLag), drift, 1024.0 + 882.0);
    // The first loss begins where the capture was last whole: within a look before it happened.
    qint64 firstMs = std::numeric_limits<qint64>::max();
    for (const auto* events : {&c.card.drops, &c.card.stalls, &c.card.lateness})
        if (!events->empty())
            firstMs = std::min(firstMs, events->front().first);
    const qint64 fromMs = w.owed.front().fromMs - 1000000;
    EXPECT_LE(fromMs, firstMs);
    EXPECT_GE(fromMs, firstMs - 80);
    EXPECT_GT(w.owed.front().position, madeBy(c.card, firstMs) - 3000);
    EXPECT_LE(w.owed.front().position, madeBy(c.card, firstMs));
}

// After a loss, silence stands in for it: the audio after it keeps the time it was captured.
TEST_P(LossTest, TheAudioAfterItKeepsTheTimeItWasCaptured)
{
    const LossCase& c = GetParam();
    const Watched w = watch(c.card);
    EXPECT_LE(w.worstTimeErrorMs, kTimeToleranceMs + unowedMs(w));
}

INSTANTIATE_TEST_SUITE_P(
    Cards, LossTest,
    ::testing::Values(
        LossCase{Card{.name = "4096 frames dropped without a word", .drops = {{30000, 4096}}}, 1, 93, 1024},
        LossCase{Card{.name = "a stall of 250 ms", .stalls = {{20000, 250}}}, 1, 250, 1024},
        LossCase{Card{.name = "a stall of 3 s on a slow card", .drift = -0.0008, .stalls = {{20000, 3000}}}, 1, 3000, 1024},
        LossCase{Card{.name = "two losses on a fast card", .drift = 0.01, .drops = {{10000, 8820}, {40000, 22050}}}, 2, 700,
                 2048},
        LossCase{Card{.name = "an overrun that loses 20 ms", .step = 1, .drops = {{15000, framesOf(20)}}, .overruns = {15000}},
                 1, 20, 2},
        LossCase{Card{.name = "audio late for longer than the watch waits, then lost",
                      .step = 441,
                      .drops = {{50150, framesOf(400)}},
                      .lateness = {{50000, 150}}},
                 1, 400, 1024}));

// A server that skips single periods (a real-time PCM on a sound server at load): each skip is
// owed at its place as the period it lost, so the audio after it keeps its time to within the
// looks' jitter and the delivered frames keep the clock's count (a segment holds its span). Where
// the server is also late now and then, the place is where it was last on time: the audio between
// that and the skip is at most the period late.
struct SkipCase {
    Card card;
    qint64 placeSlackMs;   // how long before a skip its silence may begin
};

void PrintTo(const SkipCase& c, std::ostream* os)
{
    *os << c.card.name;
}

class SkippedPeriodTest : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkippedPeriodTest, EachIsOwedAtItsPlaceAndTheAudioAfterItKeepsItsTime)
{
    const SkipCase& c = GetParam();
    const Watched w = watch(c.card);
    ASSERT_EQ(w.owed.size(), c.card.drops.size());
    qint64 lostBefore = 0, owedBefore = 0;
    for (size_t i = 0; i < w.owed.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [at, frames] = c.card.drops[i];
        const CaptureClockWatch::Shortfall& s = w.owed[i];
        EXPECT_NEAR(double(s.lostFrames), double(frames), 64.0);
        EXPECT_EQ(s.owedFrames, s.lostFrames);
        // The frames delivered when the server skipped, and the time then.
        const qint64 deliveredThen = madeBy(c.card, at) - lostBefore + owedBefore;
        EXPECT_LE(s.position, deliveredThen);
        EXPECT_GE(s.position, deliveredThen - framesOf(c.placeSlackMs) - 2 * c.card.step);
        EXPECT_LE(s.fromMs - 1000000, at);
        EXPECT_GE(s.fromMs - 1000000, at - c.placeSlackMs - 50);
        lostBefore += frames;
        owedBefore += s.owedFrames;
    }
    EXPECT_LE(w.worstTimeErrorMs, kTimeToleranceMs);
    const double drift = -c.card.drift * double(framesOf(c.card.hours * 3600 * 1000));
    EXPECT_NEAR(double(w.finalLag), drift, 1024.0 + 882.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, SkippedPeriodTest,
    ::testing::Values(
        SkipCase{Card{.name = "single periods skipped at several places",
                      .drops = {{5000, 1024}, {12345, 1024}, {30000, 1024}, {30700, 1024}, {3000000, 1024}}},
                 20},
        SkipCase{Card{.name = "single periods skipped on a card 0.05 % slow",
                      .drift = -0.0005,
                      .drops = {{10000, 1024}, {1800000, 1024}}},
                 20},
        SkipCase{Card{.name = "single periods skipped by a server late now and then",
                      .drops = {{10000, 1024}, {20010, 1024}, {45000, 1024}},
                      .jitterSteps = 3,
                      .jitterRunMs = 160},
                 200}));

// A card whose clock runs slower than the allowance falls behind; the watch owes the difference
// now and then, so the clock's time is kept but for the allowance (less where the card's position
// jumps about: the usual lag is the lower edge of the jumps).
TEST(CaptureClockWatchTest, ACardSlowerThanTheAllowanceIsKeptInTime)
{
    const Watched w = watch(Card{.name = "a card 0.5 % slow", .drift = -0.005});
    EXPECT_GT(w.owed.size(), 100u);
    EXPECT_GE(w.finalLag, 0);
    EXPECT_LE(double(w.finalLag), double(framesOf(3600 * 1000)) * CaptureClockWatch::kDriftAllowance +
                                      double(framesOf(CaptureClockWatch::kBoundMs)) + 2048);
}

// A loss longer than the most one loss is owed is said whole, owed up to that, and said once.
TEST(CaptureClockWatchTest, ALossLongerThanAMinuteIsSaidWholeAndOwedForAMinute)
{
    const Watched w = watch(Card{.name = "a card away for 90 s", .stalls = {{600000, 90000}}});
    ASSERT_EQ(w.owed.size(), 1u);
    EXPECT_NEAR(double(w.owed[0].lostFrames), double(framesOf(90000)), 1024);
    EXPECT_EQ(w.owed[0].owedFrames, framesOf(CaptureClockWatch::kMaxOwedSeconds * 1000));
}

// A clock set while a card captures moves the time of the frames captured after it only, however
// late the audio is stamped; the clocks' jitter and a slew move no frame to another origin.
TEST(CaptureClockWatchTest, AClockSetMovesOnlyTheFramesCapturedAfterIt)
{
    constexpr qint64 kRate = 8000;
    constexpr qint64 kPush = 160;   // 20 ms a look
    struct Case {
        const char* what;
        qint64 setMs;         // the clock set at the look after frame 8000 (1 s)
        double movedAfterMs;  // how far the frames after it move
    } const cases[] = {
        {"back 600 ms", -600, -600}, {"forward 30 s", 30000, 30000}, {"forward 5 ms", 5, 5}, {"back 2 ms: jitter", -2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureClockWatch w{int(kRate)};
        const qint64 startMs = 1000000;
        qint64 origin = startMs;
        for (qint64 delivered = kPush; delivered <= 2 * kRate; delivered += kPush) {
            if (delivered == kRate + kPush)
                origin += c.setMs;
            // A clock read to the ms: the origin wanders by a ms between looks.
            const qint64 jitter = (delivered / kPush) % 2;
            w.observe(delivered, delivered, 0, origin + jitter + delivered * 1000 / kRate, origin + jitter, kPush);
        }
        // Stamped only now, after the set: the frames before it keep the clock they were captured by
        // (within the jitter, which moves them all).
        EXPECT_NEAR(w.clockMsOf(0), double(startMs), 3.0);
        EXPECT_NEAR(w.clockMsOf(kRate - 1), double(startMs) + 1000.0, 3.0);
        EXPECT_NEAR(w.clockMsOf(kRate), double(startMs) + 1000.0 + c.movedAfterMs, 3.0);
        EXPECT_NEAR(w.clockMsOf(2 * kRate - 1), double(startMs) + 2000.0 + c.movedAfterMs, 3.0);
    }
}
