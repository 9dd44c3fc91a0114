// The outside readers: a file FFmpeg wrote passes, one damaged byte is found.
#include "testsupport/outsidereaders.h"
#include "testsupport/testsandbox.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives the same empty array as an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(OutsideReaders, AnOggFileFromFFmpegPassesAndADamagedByteIsFound)
{
    const QString path = testsupport::makeTempFolder() + QStringLiteral("/tone.ogg");
    const auto made = testsupport::runOutside(QStringLiteral("ffmpeg"),
                                              {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                               QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                               QStringLiteral("sine=d=3"), QStringLiteral("-c:a"), QStringLiteral("libvorbis"), path});
    ASSERT_TRUE(made.ran) << made.problem.toStdString();
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();

    // A copy in memory; the damage below is done to it and the file on disk stays whole.
    QByteArray bytes = readAll(path);
    EXPECT_TRUE(testsupport::oggPageProblems(bytes).isEmpty()) << testsupport::oggPageProblems(bytes).join('\n').toStdString();
    EXPECT_TRUE(testsupport::ogginfoProblems(path).isEmpty());
    const auto decoded = testsupport::ffmpegDecode(path);
    EXPECT_EQ(decoded.exitCode, 0);
    // 3 seconds of 44100 samples, one channel of 2 bytes each: 264600 bytes.
    EXPECT_EQ(decoded.out.size(), 3 * 44100 * 2);
    const auto duration = testsupport::ffprobeDuration(path);
    ASSERT_TRUE(duration.has_value());
    EXPECT_NEAR(*duration, 3.0, 0.01);

    // Flipping a single bit makes the byte differ whatever it was. So near the end it falls in the
    // last page, so one page's checksum fails and exactly one problem is expected.
    bytes[bytes.size() - 10] = char(bytes[bytes.size() - 10] ^ 0x40);
    const QStringList problems = testsupport::oggPageProblems(bytes);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("checksum")));
}

TEST(OutsideReaders, AMissingProgramIsSaidNotPassed)
{
    // A program that could not be started must show in ran and problem, so that a reader that is
    // not installed is not taken for one that found nothing wrong.
    const auto run = testsupport::runOutside(QStringLiteral("no-such-reader-here"), {});
    EXPECT_FALSE(run.ran);
    EXPECT_TRUE(run.problem.contains(QStringLiteral("not installed")));
}

}  // namespace
