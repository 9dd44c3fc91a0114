// An hour of a log, 60 segments, that the capture program's recorder wrote from the frame-counter
// input on the simulated clock, in each output format as the program writes it (MP3 and WMA through
// their WAVs and the conversion tool): the example player's export of 10:00:00 to 11:00:00 holds the
// hour to the frame as ffprobe and ffmpeg read it, and every second of it holds the counter where it
// was recorded, so no boundary adds to the audio or moves what follows it.
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/recorderhost.h"
#include "clientlib/tests/avplayrun.h"
#include "clientlib/tests/counterplace.h"

#include "shared/logmodel/logsettingsgroups.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace enginetest;
using clienttest::AvplayRun;
using clienttest::CounterPlace;
using clienttest::runAvplay;

const QDate kDay(2026, 1, 14);   // London keeps standard time: local time is stored time

struct Output {
    const char* name;
    int rate;
    std::function<std::shared_ptr<IAudioFormat>()> format;
    int tolerance;   // frames a codec may blur the counter's place by
};

// Mono. WMA at 44.1 kHz, where its codec frames are 2,048 long.
const Output kOutputs[] = {
    {"PCM", 22050, [] { return wavFormat(22050, 1); }, 0},
    {"IMA_ADPCM", 22050, [] { return wavFormat(22050, 1, 17); }, 3},
    {"MP2", 22050, [] { return codecFormat(32, 22050, 1, 64); }, 3},
    {"MP3", 22050, [] { return codecFormat(4, 22050, 1, 64, true); }, 3},
    {"Ogg_Vorbis", 22050, [] { return codecFormat(8, 22050, 1, 64); }, 3},
    {"WMA", 44100, [] { return wmaFormat(14, true); }, 3},   // 44.1 kHz mono 48 kbit/s
};

void PrintTo(const Output& o, std::ostream* os)
{
    *os << o.name;
}

// What ffmpeg decodes a file to, 16-bit mono at its own rate, into a file beside it.
testsupport::OutsideRun decodeToRaw(const QString& path, const QString& raw)
{
    return testsupport::runOutside(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-xerror", "-y", "-i", path, "-ac", "1",
                                                              "-f", "s16le", raw});
}

// The frames of a file's stream as ffprobe counts them (-1 when it cannot).
qint64 ffprobeFrames(const QString& path)
{
    const testsupport::OutsideRun r = testsupport::runOutside(
        QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration_ts", "-of", "csv=p=0", path});
    bool ok = false;
    const qint64 frames = QString::fromLatin1(r.out).trimmed().toLongLong(&ok);
    return ok && r.exitCode == 0 ? frames : -1;
}

class FullHour : public ::testing::TestWithParam<Output> {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames;out:sink"));
        CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
        m_dir = testsupport::makeTempFolder(QStringLiteral("fullhour"));
    }
    void TearDown() override
    {
        platform::Clock::setSystem();
        platform::WaveDevices::useDefaultDeclarations();
    }
    QString m_dir;
};

TEST_P(FullHour, TheExportOfAnHourHoldsItToTheFrameAtItsPlace)
{
    const Output& o = GetParam();
    // 09:59:55 to 11:00:05, in a PCM output (the counter's reference) and the output of this format.
    ASSERT_TRUE(startClockStored("Europe/London", kDay, QTime(9, 59, 55)));
    const QString log = m_dir + QStringLiteral("/Log1");
    ASSERT_TRUE(QDir().mkpath(log));
    {
        Host host(o.rate, 1);
        host.setOutputs({wavFormat(o.rate, 1), o.format()});
        host.recorder.Log()->setNumLogSegmentsPerHour(60);
        host.recorder.Stream()->setLogPath(log);
        ASSERT_TRUE(host.recorder.Log()->SaveLog(log, LogSettings::All));
        ASSERT_TRUE(host.recorder.StartLogging());
        host.run(3610);
        host.stop();
        host.conversions.FinishAll();
        ASSERT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
    }
    // The counter's value at 10:00:00: the first frame of the PCM output's first segment of the hour.
    const testsupport::OutsideRun first = testsupport::ffmpegDecode(log + QStringLiteral("/20260114/1000/100000a.wav"));
    ASSERT_EQ(first.exitCode, 0) << first.problem.toStdString() << first.err.toStdString();
    ASSERT_GE(first.out.size(), 2);
    const qint16 counterAtTen = *reinterpret_cast<const qint16*>(first.out.constData());

    const QString dest = m_dir + QStringLiteral("/hour.wav");
    const AvplayRun r = runAvplay({log, QStringLiteral("--output"), QStringLiteral("2"), QStringLiteral("--at"),
                                   QStringLiteral("2026-01-14T10:00:00"), QStringLiteral("--export"), dest, QStringLiteral("--to"),
                                   QStringLiteral("2026-01-14T11:00:00")});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const qint64 hour = 3600LL * o.rate;
    EXPECT_EQ(ffprobeFrames(dest), hour);

    const QString raw = m_dir + QStringLiteral("/hour.raw");
    const testsupport::OutsideRun decoded = decodeToRaw(dest, raw);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.problem.toStdString() << decoded.err.toStdString();
    EXPECT_TRUE(decoded.err.trimmed().isEmpty()) << decoded.err.toStdString();
    QFile pcm(raw);
    ASSERT_TRUE(pcm.open(QIODevice::ReadOnly));
    CounterPlace place(counterAtTen, o.rate);
    for (QByteArray part; !(part = pcm.read(qint64(o.rate) * 2)).isEmpty();)
        place.add(reinterpret_cast<const qint16*>(part.constData()), part.size() / 2);
    place.finish();
    EXPECT_EQ(place.frames(), hour);
    EXPECT_TRUE(place.problem().isEmpty()) << place.problem().toStdString();
    EXPECT_LE(std::abs(place.largestLag()), o.tolerance) << "the counter lies " << place.largestLag() << " frames behind its place";
}

INSTANTIATE_TEST_SUITE_P(Outputs, FullHour, ::testing::ValuesIn(kOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
