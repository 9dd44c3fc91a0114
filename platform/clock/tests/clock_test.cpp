// Tests of the real and simulated clock and of timers that follow it.
#include "platform/clock/clock.h"
#include "platform/clock/wallclocksteps.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using platform::Clock;
using platform::ClockTimer;

namespace {

class SimulatedClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setTimeZone(QTimeZone("Europe/London"));
        start = QDateTime(QDate(2026, 3, 29), QTime(0, 30), QTimeZone::utc());
        Clock::setSimulated(start);
        base = Clock::elapsedMs();
    }
    void TearDown() override
    {
        Clock::setSystem();
        Clock::setTimeZone(QTimeZone());
    }
    QDateTime start;
    qint64 base = 0;
};

struct Fired {
    QString name;
    qint64 elapsed;
    QDateTime now;
};

TEST_F(SimulatedClock, NowFollowsAdvanceAcrossSummerTimeChange)
{
    EXPECT_TRUE(Clock::isSimulated());
    EXPECT_EQ(Clock::now().time(), QTime(0, 30));        // GMT before 01:00 UTC
    EXPECT_EQ(Clock::nowUtc(), start);
    Clock::advance(3600 * 1000);
    EXPECT_EQ(Clock::elapsedMs() - base, 3600 * 1000);
    EXPECT_EQ(Clock::now().time(), QTime(2, 30));        // BST from 01:00 UTC
    EXPECT_EQ(Clock::now().offsetFromUtc(), 3600);
    EXPECT_EQ(Clock::nowUtc(), start.addSecs(3600));
    EXPECT_EQ(Clock::timeZone().id(), QByteArray("Europe/London"));
}

TEST_F(SimulatedClock, TimersFireInDueOrderWithConsistentNow)
{
    std::vector<Fired> fired;
    ClockTimer a, b, c;
    a.setInterval(300);
    b.setInterval(1000);
    c.setSingleShot(true);
    c.setInterval(500);
    for (auto [t, n] : {std::pair{&a, "a"}, {&b, "b"}, {&c, "c"}}) {
        const QString name = QString::fromLatin1(n);
        QObject::connect(t, &ClockTimer::timeout, [&fired, name] {
            fired.push_back({name, Clock::elapsedMs(), Clock::nowUtc()});
        });
    }
    a.start();
    b.start();
    c.start();
    Clock::advance(2000);

    const std::vector<std::pair<QString, qint64>> expected = {
        {"a", 300}, {"c", 500}, {"a", 600}, {"a", 900}, {"b", 1000}, {"a", 1200},
        {"a", 1500}, {"a", 1800}, {"b", 2000},
    };
    ASSERT_EQ(fired.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fired[i].name, expected[i].first) << i;
        EXPECT_EQ(fired[i].elapsed - base, expected[i].second) << i;
        EXPECT_EQ(fired[i].now, start.addMSecs(expected[i].second)) << i;
    }
    EXPECT_FALSE(c.isActive());
    EXPECT_TRUE(a.isActive());
    EXPECT_EQ(Clock::elapsedMs() - base, 2000);
}

TEST_F(SimulatedClock, SmallStepsAccumulate)
{
    int count = 0;
    ClockTimer t;
    QObject::connect(&t, &ClockTimer::timeout, [&] { ++count; });
    t.start(1000);
    for (int i = 0; i < 35; ++i)
        Clock::advance(100);   // 3.5 s
    EXPECT_EQ(count, 3);
    Clock::advance(500);
    EXPECT_EQ(count, 4);
}

TEST_F(SimulatedClock, AdvancedSpansAreContiguousAndEndAtTarget)
{
    std::vector<std::pair<qint64, qint64>> spans;
    auto* n = qobject_cast<platform::ClockNotifier*>(Clock::notifier());
    ASSERT_NE(n, nullptr);
    auto conn = QObject::connect(n, &platform::ClockNotifier::advanced,
                                 [&](qint64 from, qint64 to) { spans.emplace_back(from, to); });
    std::vector<qint64> seenAtTimer;
    ClockTimer t;
    QObject::connect(&t, &ClockTimer::timeout, [&] {
        // The audio of the span up to the timer is already there when it fires.
        seenAtTimer.push_back(spans.empty() ? -1 : spans.back().second);
    });
    t.start(250);
    Clock::advance(1000);
    Clock::advance(0);
    QObject::disconnect(conn);
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.front().first, base);
    EXPECT_EQ(spans.back().second, base + 1000);
    for (size_t i = 1; i < spans.size(); ++i)
        EXPECT_EQ(spans[i].first, spans[i - 1].second);
    for (const auto& s : spans)
        EXPECT_LT(s.first, s.second);
    EXPECT_EQ(seenAtTimer, (std::vector<qint64>{base + 250, base + 500, base + 750, base + 1000}));
}

TEST_F(SimulatedClock, HandlersMayStartStopAndDeleteTimers)
{
    std::vector<QString> fired;
    auto a = std::make_unique<ClockTimer>();
    ClockTimer b, c;
    c.setSingleShot(true);
    QObject::connect(a.get(), &ClockTimer::timeout, [&] {
        fired.push_back(QStringLiteral("a%1").arg(Clock::elapsedMs() - base));
        c.start(50);      // fires within this same advance
        b.stop();
    });
    QObject::connect(&b, &ClockTimer::timeout, [&] { fired.push_back(QStringLiteral("b")); });
    QObject::connect(&c, &ClockTimer::timeout, [&] {
        fired.push_back(QStringLiteral("c%1").arg(Clock::elapsedMs() - base));
        a.reset();        // deleted from inside another timer's handler
    });
    a->start(100);
    b.start(120);
    Clock::advance(1000);
    EXPECT_EQ(fired, (std::vector<QString>{"a100", "c150"}));
    EXPECT_FALSE(b.isActive());
}

TEST_F(SimulatedClock, SwitchingModesKeepsActiveTimers)
{
    Clock::setSystem();
    int count = 0;
    ClockTimer t;
    QObject::connect(&t, &ClockTimer::timeout, [&] { ++count; });
    t.start(60 * 1000);            // would take a minute in real time
    Clock::setSimulated(start);
    const qint64 b = Clock::elapsedMs();
    Clock::advance(3 * 60 * 1000);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Clock::elapsedMs() - b, 3 * 60 * 1000);
    Clock::setSystem();
    EXPECT_TRUE(t.isActive());
    EXPECT_FALSE(Clock::isSimulated());
}

TEST_F(SimulatedClock, ReadsFromAnotherThreadAreConsistent)
{
    std::atomic<bool> stop{false};
    std::atomic<bool> backwards{false};
    std::thread reader([&] {
        qint64 last = 0;
        while (!stop.load()) {
            const qint64 e = Clock::elapsedMs();
            const QDateTime n = Clock::nowUtc();
            if (e < last || !n.isValid())
                backwards = true;
            last = e;
        }
    });
    for (int i = 0; i < 20000; ++i)
        Clock::advance(7);
    stop = true;
    reader.join();
    EXPECT_FALSE(backwards.load());
    EXPECT_EQ(Clock::elapsedMs() - base, 140000);
}

TEST_F(SimulatedClock, SettingTheWallClockMovesNeitherTheMonotonicClockNorTimers)
{
    ClockTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(5000);
    int fired = 0;
    QObject::connect(&timer, &ClockTimer::timeout, [&] { ++fired; });
    timer.start();
    platform::setSimulatedWallClock(-3600 * 1000);
    EXPECT_EQ(Clock::nowUtc(), start.addSecs(-3600));
    EXPECT_EQ(Clock::elapsedMs(), base);
    Clock::advance(4999);
    EXPECT_EQ(fired, 0);
    Clock::advance(1);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(Clock::nowUtc(), start.addSecs(-3600 + 5));
}

TEST_F(SimulatedClock, WallClockStepsOfAnySizeAreNoticedWithTheirSizeAndSlewIsNot)
{
    platform::WallClockSteps steps;
    EXPECT_EQ(steps.look(), 0);   // the reference
    struct Case {
        const char* what;
        qint64 setMs;
        qint64 step;
    };
    const Case cases[] = {
        {"forward 30 s", 30000, 30000}, {"back 1 h", -3600000, -3600000}, {"forward 999 ms", 999, 999},
        {"back 1 s", -1000, -1000},     {"forward 1 h", 3600000, 3600000}, {"back 600 ms", -600, -600},
        {"forward 20 ms", 20, 20},      {"back 5 ms", -5, -5},            {"forward 3 ms", 3, 3},
    };
    qint64 total = 0;
    for (const Case& c : cases) {
        Clock::advance(200);
        platform::setSimulatedWallClock(c.setMs);
        EXPECT_EQ(steps.look(), c.step) << c.what;
        EXPECT_EQ(steps.look(), 0) << c.what << ": said once";
        total += c.step;
    }
    EXPECT_EQ(steps.total(), total);
    // Steps too small to tell from the reads' jitter add up until they are noticed.
    for (int i = 0; i < 2; ++i) {
        Clock::advance(200);
        platform::setSimulatedWallClock(-2);
        EXPECT_EQ(steps.look(), i == 0 ? 0 : -4) << "2 ms back, " << i + 1 << " times";
    }
}

TEST(WallClockStepsOf, ASlewAtItsMostOrTheReadsJitterAreNoSteps)
{
    // A clock slewed 0.05 % for an hour drifts 1.8 s from the monotonic one, a little at each look.
    platform::WallClockSteps slewed;
    for (qint64 s = 0; s <= 3600; ++s)
        EXPECT_EQ(slewed.look(s * 1000 + s / 2, s * 1000), 0) << s;
    EXPECT_EQ(slewed.total(), 0);
    // Read to the ms, 20 ms apart: the difference of two truncated reads wanders by a ms or two.
    platform::WallClockSteps jittery;
    for (qint64 i = 0; i < 1000; ++i)
        EXPECT_EQ(jittery.look(1000000 + i * 20 + (i % 3 == 0 ? 1 : 0), i * 20 + (i % 5 == 0 ? 1 : 0)), 0) << i;
    // A clock set faster than a slew goes, in steps each too small to be seen alone, is seen once
    // they add up.
    platform::WallClockSteps fast;
    qint64 seen = 0;
    for (qint64 s = 0; s <= 60; ++s)
        seen += fast.look(s * 1000 + s * 2, s * 1000);
    EXPECT_NEAR(double(seen), 90.0, 3.0);   // 2 ms a second, less the 0.5 a slew may account for
    // Many steps read to the ms, each noticed a little off by the reads' jitter (here the wall clock
    // read a ms late between the sets, on time at each): the total stays within a reading's jitter.
    platform::WallClockSteps many;
    qint64 offset = 0;
    qint64 monotonic = 0;
    (void)many.look(1000000, monotonic);
    for (int i = 0; i < 100; ++i) {
        for (int look = 0; look < 100; ++look) {
            monotonic += 20;
            (void)many.look(1000000 + offset + monotonic + (look == 0 ? 0 : 1), monotonic);
        }
        offset -= 600;
    }
    monotonic += 20;
    EXPECT_NEAR(double(many.look(1000000 + offset + monotonic, monotonic)), -600.0, 1.5);
    EXPECT_NEAR(double(many.total()), double(offset), 2.0);
}

TEST(RealClock, NowAndTimersFollowTheSystemClock)
{
    Clock::setSystem();
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime now = Clock::nowUtc();
    EXPECT_LE(qAbs(before.msecsTo(now)), 1000);
    EXPECT_LE(qAbs(QDateTime::currentDateTime().secsTo(Clock::now())), 1);

    const qint64 e0 = Clock::elapsedMs();
    ClockTimer t;
    t.setSingleShot(true);
    QEventLoop loop;
    QObject::connect(&t, &ClockTimer::timeout, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    t.start(30);
    EXPECT_TRUE(t.isActive());
    loop.exec();
    EXPECT_FALSE(t.isActive());
    EXPECT_GE(Clock::elapsedMs() - e0, 29);
    EXPECT_LT(Clock::elapsedMs() - e0, 4000);
    Clock::advance(1000);   // ignored on the real clock
}

TEST(RealClock, PinnedZone)
{
    Clock::setSystem();
    Clock::setTimeZone(QTimeZone("Asia/Tokyo"));
    EXPECT_EQ(Clock::now().offsetFromUtc(), 9 * 3600);
    Clock::setTimeZone(QTimeZone());
    EXPECT_EQ(Clock::timeZone(), QTimeZone::systemTimeZone());
}

TEST(RealClock, MachineZoneKeptBetweenLookupsIsTheMachines)
{
    // Asked again and again (as the recorder does for every buffer), before and after a pinned
    // zone comes and goes, the answer is the machine's zone looked up afresh.
    Clock::setSystem();
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(Clock::timeZone(), QTimeZone::systemTimeZone()) << round << " " << i;
        Clock::setTimeZone(QTimeZone("Asia/Tokyo"));
        EXPECT_EQ(Clock::timeZone().id(), QByteArray("Asia/Tokyo"));
        Clock::setTimeZone(QTimeZone());
    }
    EXPECT_EQ(Clock::timeZone(), QTimeZone::systemTimeZone());
}

}  // namespace
