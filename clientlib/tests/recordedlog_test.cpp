// A log the capture program's recorder wrote from the frame-counter input, on the simulated clock, in
// every output format (PCM and IMA ADPCM WAV, MP2, MP3 and WMA through the conversion tool as the
// program writes them, Ogg Vorbis), read back across three segment boundaries: the example player's
// export of each output holds exactly the frames asked for, and the client's playback of each plays
// exactly the frames between its markers, with the counter where the PCM output has it.
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/recorderhost.h"
#include "clientlib/tests/avplayrun.h"
#include "clientlib/tests/counterplace.h"

#include "avclient/cavclient.h"
#include "avclient/playcontrol.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace enginetest;
using clienttest::AvplayRun;
using clienttest::CounterPlace;
using clienttest::runAvplay;

constexpr int kRate = 22050;
const QDate kDay(2026, 1, 14);   // London keeps standard time: local time is stored time
constexpr int kFrom = 36040;     // 10:00:40 ...
constexpr int kTo = 36130;       // ... to 10:02:10, over the boundaries at 10:01:00, 10:01:30 and 10:02:00
constexpr qint64 kFrames = qint64(kTo - kFrom) * kRate;

struct Output {
    const char* name;
    std::function<std::shared_ptr<IAudioFormat>()> format;
};

const std::vector<Output>& outputs()
{
    static const std::vector<Output> all = {
        {"PCM", [] { return wavFormat(kRate, 1); }},
        {"IMA ADPCM", [] { return wavFormat(kRate, 1, 17); }},
        {"MP2", [] { return codecFormat(32, kRate, 1, 64); }},
        {"MP3", [] { return codecFormat(4, kRate, 1, 64, true); }},
        {"Ogg Vorbis", [] { return codecFormat(8, kRate, 1, 64); }},
        {"WMA", [] { return wmaFormat(5, true); }},   // 22.05 kHz mono 48 kbit/s
    };
    return all;
}

QString moment(int second)
{
    return QStringLiteral("2026-01-14T%1:%2:%3")
        .arg(second / 3600, 2, 10, QLatin1Char('0'))
        .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(second % 60, 2, 10, QLatin1Char('0'));
}

std::vector<qint16> samplesOf(const QByteArray& pcm)
{
    std::vector<qint16> s(size_t(pcm.size() / 2));
    std::memcpy(s.data(), pcm.constData(), s.size() * 2);
    return s;
}

// Frames a codec may blur the counter's place by: the PCM outputs have it exactly.
constexpr double kLagTolerance = 3;

// How many frames a copy's counter lies behind the PCM output's (a counter without a break), where
// it lies furthest off; a copy that does not fall as often fails.
double lagBehind(const std::vector<qint16>& twin, const std::vector<qint16>& copy)
{
    if (twin.empty())
        return 0;
    CounterPlace place(twin.front(), kRate);
    place.add(copy.data(), qsizetype(copy.size()));
    place.finish();
    EXPECT_TRUE(place.problem().isEmpty()) << place.problem().toStdString();
    EXPECT_EQ(place.frames(), qint64(twin.size()));
    return place.largestLag();
}

class RecordedLog : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        s_dir = testsupport::makeTempFolder(QStringLiteral("recordedlog"));
        s_sink = s_dir + QStringLiteral("/played.raw");
        platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames;out:sink:") + s_sink);
        CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
    }
    static void TearDownTestSuite()
    {
        platform::Clock::setSystem();
        platform::WaveDevices::useDefaultDeclarations();
    }

    // Records 10:00:05 to 10:02:25 (stored time) in 30-s segments, once for the suite.
    void SetUp() override
    {
        if (!s_log.isEmpty())
            return;
        ASSERT_TRUE(startClockStored("Europe/London", kDay, QTime(10, 0, 5)));
        const QString folder = s_dir + QStringLiteral("/Log1");
        ASSERT_TRUE(QDir().mkpath(folder));
        Host host(kRate, 1);
        std::vector<std::shared_ptr<IAudioFormat>> formats;
        for (const Output& o : outputs())
            formats.push_back(o.format());
        host.setOutputs(formats);
        host.recorder.Log()->setNumLogSegmentsPerHour(120);
        host.recorder.Stream()->setLogPath(folder);
        ASSERT_TRUE(host.recorder.Log()->SaveLog(folder, LogSettings::All));
        ASSERT_TRUE(host.recorder.StartLogging());
        host.run(140);
        host.stop();
        host.conversions.FinishAll();
        ASSERT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
        s_log = folder;
    }

    static QString s_dir;
    static QString s_sink;
    static QString s_log;
};

QString RecordedLog::s_dir;
QString RecordedLog::s_sink;
QString RecordedLog::s_log;

// avplay exports each output from 10:00:40 to 10:02:10 (in the first output's format, PCM): every
// export holds the 90 s asked for, to the frame, as ffmpeg reads it, and the counter falls where
// it falls in the PCM output's export, so no boundary has moved the audio after it.
TEST_F(RecordedLog, EveryOutputExportsTheAskedFramesAtTheirPlaceAcrossBoundaries)
{
    std::vector<qint16> twin;
    for (size_t n = 0; n < outputs().size(); ++n) {
        SCOPED_TRACE(outputs()[n].name);
        const QString dest = s_dir + QStringLiteral("/export%1.wav").arg(n + 1);
        const AvplayRun r = runAvplay({s_log, QStringLiteral("--output"), QString::number(n + 1), QStringLiteral("--at"),
                                       moment(kFrom), QStringLiteral("--export"), dest, QStringLiteral("--to"), moment(kTo)});
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(dest);
        ASSERT_EQ(decoded.exitCode, 0) << decoded.problem.toStdString() << decoded.err.toStdString();
        const std::vector<qint16> s = samplesOf(decoded.out);
        EXPECT_EQ(qint64(s.size()), kFrames);
        if (n == 0) {
            // The PCM output's export: the counter without a break across the boundaries.
            qint64 breaks = 0;
            for (size_t i = 1; i < s.size(); ++i)
                breaks += quint16(s[i]) != quint16(s[i - 1] + 1);
            EXPECT_EQ(breaks, 0);
            twin = s;
            continue;
        }
        const double lag = lagBehind(twin, s);
        EXPECT_LE(std::abs(lag), kLagTolerance) << "the counter lies " << lag << " frames behind its place";
    }
}

// The client plays each output from the start marker at 10:00:40 to the stop marker at 10:02:10:
// the device gets the 90 s to the frame, the counter where the PCM output has it.
TEST_F(RecordedLog, EveryOutputPlaysTheMarkedFramesAtTheirPlaceAcrossBoundaries)
{
    platform::Clock::setTimeZone(QTimeZone("Europe/London"));
    const qint32 day = DateTimeUtilities::DaySerial(kDay);
    std::vector<qint16> twin;
    for (size_t n = 0; n < outputs().size(); ++n) {
        SCOPED_TRACE(outputs()[n].name);
        QFile::remove(s_sink);
        std::vector<int> stopped;
        struct Events : avclient::IAVClientEvents {
            std::vector<int>* stopped = nullptr;
            void Stopped(avclient::avcStopReason r) override { stopped->push_back(r); }
        } events;
        events.stopped = &stopped;
        avclient::CAVClient client;
        client.setEventSink(&events);
        client.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
        client.setArvoPath(s_log.toStdString());
        client.setCurrentOutput(int32_t(n + 1));
        client.setSampleRate(kRate);
        client.setNumberChannels(1);
        ASSERT_EQ(client.SetStart(day, float(kFrom)), 0);
        ASSERT_EQ(client.SetEnd(day, float(kTo)), 0);
        ASSERT_EQ(client.StartPlayBack(), 0);
        for (int step = 0; step < 2000 && stopped.empty(); ++step) {
            platform::Clock::advance(100);
            drain();
        }
        ASSERT_FALSE(stopped.empty()) << "playback never ends";
        EXPECT_EQ(stopped.back(), avclient::avcOther);
        QFile played(s_sink);
        ASSERT_TRUE(played.open(QIODevice::ReadOnly));
        const std::vector<qint16> s = samplesOf(played.readAll());
        EXPECT_EQ(qint64(s.size()), kFrames);
        if (n == 0) {
            EXPECT_EQ(lagBehind(s, s), 0) << "the PCM output's counter breaks";
            twin = s;
            continue;
        }
        const double lag = lagBehind(twin, s);
        EXPECT_LE(std::abs(lag), kLagTolerance) << "the counter lies " << lag << " frames behind its place";
    }
}

}  // namespace
