// The log processor reads a continued Ogg segment (a chain of streams, as the recorder continues
// one) whole and at its frames: the standard copy the program makes of it holds what the Vorbis
// tools decode, frame for frame across every junction.
#include "logprocfixture.h"
#include "processrunner.h"

#include "platform/registry/registrystore.h"
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "testsupport/oggchain.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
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
    const QString path = root + QStringLiteral("/OggChain");
    QDir().mkpath(path);
    CLog log;
    log.LoadDefaults(-1);
    log.setName(QStringLiteral("OggChain"));
    log.setNumLogSegmentsPerHour(120);
    log.setStandardHours(24);
    log.setArchiveHours(48);
    log.setDeleteHours(72);
    log.setOutputFormatCount(1);
    auto ogg = std::make_shared<CAudioNCT>();
    ogg->SetFileFormat(aftOGG, kRate, 128, 2, 0);
    auto pcm = std::make_shared<CAudioACM>();
    pcm->SetFileFormat(kRate, 2, 1);
    auto periods = std::make_shared<ClogPeriods>();
    periods->setFormatName(QStringLiteral("Output 1"));
    periods->setPeriod(0, ogg);
    periods->setPeriod(1, pcm);
    periods->setPeriod(2, pcm);
    log.setAudioFormat(0, periods);
    log.SaveLog(path, -1);
    return path;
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
