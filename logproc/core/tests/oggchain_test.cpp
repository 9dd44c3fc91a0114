// The log processor reads a continued Ogg segment (a chain of streams, as the recorder continues
// one) whole and at its frames: the standard copy the program makes of it holds what the Vorbis
// tools decode, frame for frame across every junction.
#include "logprocfixture.h"
#include "processrunner.h"

#include "platform/registry/registrystore.h"
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/caudionct.h"
#include "testsupport/oggchain.h"
#include "testsupport/testsandbox.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

using namespace logprocfixture;
using namespace logproctest;

namespace {

constexpr int kRate = 44100;   // the processor's memory format: no rate conversion on the way

// A log recording Ogg Vorbis (44.1 kHz stereo), standardised to PCM WAV of the same format.
QString makeOggLog(const QString& root)
{
    auto ogg = std::make_shared<CAudioNCT>();
    ogg->SetFileFormat(aftOGG, kRate, 128, 2, 0);
    auto pcm = std::make_shared<CAudioACM>();
    pcm->SetFileFormat(kRate, 2, 1);
    return makeLog(root, QStringLiteral("OggChain"), QList<OutputFormats>{{ogg, pcm, pcm}});
}

TEST(LogProcessorOggChain, TheStandardCopyOfAContinuedSegmentHoldsEveryLinkAtItsFrames)
{
    platform::RegistryStore::instance().deleteKey(kListKey);
    const QString log = makeOggLog(testsupport::makeTempFolder("oggchain"));
    registerLogger(1, log);
    setLogCount(1);
    const QString folder = hourFolder(log, today() - 2, 9);
    writeInf(log, today() - 2, 9, {"past", "future", "future"});
    const QString source = folder + "/090000A.ogg";
    const qint64 frames = testsupport::writeOggChain(source, kRate, 2, 128, {{0, 4.5, 440}, {1.5, 5, 660}, {0, 4, 880}});
    QString problem;
    const std::vector<qint16> reference = testsupport::oggdecSamples(source, &problem);
    ASSERT_EQ(qint64(reference.size()), frames * 2) << problem.toStdString();

    const RunResult run = runProcessor({"/SILENT", kListKey}, 120000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.constData();
    EXPECT_FALSE(QFileInfo::exists(source));
    const std::vector<qint16> copy = testsupport::pcmWavSamples(folder + "/090000A.wav");
    ASSERT_EQ(copy.size(), reference.size());
    EXPECT_LE(testsupport::largestDifference(copy, reference), 1);
}

}  // namespace
