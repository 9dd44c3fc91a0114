// The conversion tool reads a continued Ogg segment (a chain of streams, as the recorder continues
// one) whole and at its frames: its PCM copy holds what the Vorbis tools decode from it, frame for
// frame across every junction.
#include "converter/tests/reencodetestutil.h"
#include "testsupport/oggchain.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace reencodetest;

namespace {

// The samples of a 16-bit PCM WAV file's data chunk.
std::vector<qint16> wavSamples(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    const qsizetype data = all.indexOf("data");
    if (data < 0)
        return {};
    std::vector<qint16> samples(size_t(all.size() - data - 8) / 2);
    std::memcpy(samples.data(), all.constData() + data + 8, samples.size() * 2);
    return samples;
}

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
    const std::vector<qint16> copy = wavSamples(destination);
    ASSERT_EQ(copy.size(), reference.size());
    EXPECT_LE(testsupport::largestDifference(copy, reference), 1);
}

}  // namespace
