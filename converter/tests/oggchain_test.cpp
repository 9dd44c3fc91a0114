// The conversion tool reads a continued Ogg segment (a chain of streams, as the recorder continues
// one) whole and at its frames: its PCM copy holds what the Vorbis tools decode from it, frame for
// frame across every junction.
#include "converter/tests/reencodetestutil.h"
#include "testsupport/oggchain.h"
#include "testsupport/testsandbox.h"

#include <QDir>

#include <gtest/gtest.h>

#include <vector>

using namespace reencodetest;

namespace {

TEST(ReencodeOggChain, APcmCopyHoldsEveryLinkAtItsFrames)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("oggchain"));
    const QString source = QDir(folder).filePath(QStringLiteral("100000e.ogg"));
    const qint64 frames = testsupport::writeOggChain(source, 22050, 2, 64,
                                                     {{0, 1.3, 440}, {0.6, 1.1, 660}, {0, 0.8, 880}});
    const QString destination = QDir(folder).filePath(QStringLiteral("100000e.wav"));
    const RunResult run = runReencode({QStringLiteral("/SRCFILE=") + source, QStringLiteral("/DSTFILE=") + destination,
                                       formatArgument(makeFormat(2, 22050, 2, 0, 1))});
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
    QString problem;
    const std::vector<qint16> reference = testsupport::oggdecSamples(source, &problem);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    ASSERT_EQ(qint64(reference.size()), frames * 2);
    const std::vector<qint16> copy = testsupport::pcmWavSamples(destination);
    ASSERT_EQ(copy.size(), reference.size());
    EXPECT_LE(testsupport::largestDifference(copy, reference), 1);
}

}  // namespace
