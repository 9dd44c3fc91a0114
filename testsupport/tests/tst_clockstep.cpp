// The clock-step module: a step the test makes moves every read of the wall clock in the program
// it runs, at once, and leaves its monotonic clock alone.
#include "testsupport/clockstep.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <array>

namespace {

struct Reading {
    qint64 qtWall = 0, cWall = 0, seconds = 0, monotonic = 0;
};

Reading read(QProcess& p)
{
    p.write("\n");
    EXPECT_TRUE(p.waitForReadyRead(30000));
    const QList<QByteArray> parts = p.readLine().trimmed().split(' ');
    EXPECT_EQ(parts.size(), 4);
    if (parts.size() != 4)
        return {};
    return {parts[0].toLongLong(), parts[1].toLongLong(), parts[2].toLongLong(), parts[3].toLongLong()};
}

TEST(ClockStep, AStepMovesTheWallClockAtOnceAndNotTheMonotonicOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::ClockStepFile clock(dir.filePath(QStringLiteral("offset")));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), testsupport::ClockStepFile::module());
    env.insert(QStringLiteral("ARVO_CLOCKSTEP_FILE"), clock.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CLOCKREAD_PROGRAM), {});
    ASSERT_TRUE(p.waitForStarted());

    const Reading before = read(p);
    const std::array<qint64, 3> steps{-30000, 3600000, -1500};
    qint64 total = 0;
    for (const qint64 step : steps) {
        clock.step(step);
        total += step;
        const Reading after = read(p);
        const qint64 monotonic = after.monotonic - before.monotonic;
        // The wall clock moved by the monotonic time passed plus every step; a few ms of reads apart.
        EXPECT_NEAR(double(after.qtWall - before.qtWall), double(monotonic + total), 50.0) << "step " << step;
        EXPECT_NEAR(double(after.cWall - before.cWall), double(monotonic + total), 50.0) << "step " << step;
        EXPECT_NEAR(double(after.seconds * 1000), double(after.cWall), 1000.0);
    }
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
}

}  // namespace
