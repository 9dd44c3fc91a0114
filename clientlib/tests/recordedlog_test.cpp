// A log the capture program's recorder wrote from the frame-counter input, on the simulated clock, in
// every output format (PCM and IMA ADPCM WAV, MP2, MP3 and WMA through the conversion tool as the
// program writes them, Ogg Vorbis), read back across three segment boundaries: the example player's
// export of each output holds exactly the frames asked for, and the client's playback of each plays
// exactly the frames between its markers, with the counter where the PCM output has it.
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/recorderhost.h"
#include "clientlib/tests/avplayrun.h"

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

// Where the counter falls from its highest value to its lowest (once every 65,536 frames): the
// frame where the audio crosses zero there, to a fraction, however a codec rounds the edge.
std::vector<double> fallsOf(const std::vector<qint16>& s)
{
    std::vector<double> falls;
    constexpr size_t kReach = 8;
    for (size_t i = kReach; i + kReach < s.size(); ++i) {
        if (s[i - 1] > 0 && s[i] <= 0 && s[i - kReach] > 16000 && s[i + kReach] < -16000) {
            falls.push_back(double(i - 1) + double(s[i - 1]) / double(s[i - 1] - s[i]));
            i += kReach;
        }
    }
    return falls;
}

// How many frames a copy's counter lies behind the PCM output's, or why it cannot be told. Its
// place is read two ways, each of which some codec blurs by a few frames: where it falls (IMA
// ADPCM's step size takes a few frames to follow the fall), and the values of its rising stretches
// between the falls, where a copy late by n frames holds values n lower (the other codecs' noise
// moves their median a few units). A copy out of place is out of place both ways.
struct Lag {
    double largest = 0;
    QString problem;
};

Lag lagAgainst(const std::vector<qint16>& twin, const std::vector<qint16>& copy)
{
    Lag lag;
    const std::vector<double> falls = fallsOf(twin);
    const std::vector<double> copyFalls = fallsOf(copy);
    if (falls.size() < 20 || copyFalls.size() != falls.size()) {
        lag.problem = QStringLiteral("%1 falls of the counter, the PCM output has %2").arg(copyFalls.size()).arg(falls.size());
        return lag;
    }
    double byFalls = 0;
    for (size_t k = 0; k < falls.size(); ++k)
        if (std::abs(copyFalls[k] - falls[k]) > std::abs(byFalls))
            byFalls = copyFalls[k] - falls[k];
    double byValues = 0;
    constexpr size_t kEdge = 256;   // frames a codec's fall reaches into the stretches around it
    for (size_t k = 0; k + 1 < falls.size(); ++k) {
        std::vector<int> behind;
        for (size_t i = size_t(falls[k]) + kEdge; i + kEdge < size_t(falls[k + 1]) && i < copy.size(); ++i)
            behind.push_back(int(twin[i]) - int(copy[i]));
        std::nth_element(behind.begin(), behind.begin() + qsizetype(behind.size() / 2), behind.end());
        const double median = behind[behind.size() / 2];
        if (std::abs(median) > std::abs(byValues))
            byValues = median;
    }
    lag.largest = std::abs(byFalls) < std::abs(byValues) ? byFalls : byValues;
    return lag;
}

// Frames a codec may blur the counter's place by: the PCM outputs have it exactly.
constexpr double kLagTolerance = 3;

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
        const Lag lag = lagAgainst(twin, s);
        EXPECT_TRUE(lag.problem.isEmpty()) << lag.problem.toStdString();
        EXPECT_LE(std::abs(lag.largest), kLagTolerance) << "the counter lies " << lag.largest << " frames behind its place";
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
            twin = s;
            continue;
        }
        const Lag lag = lagAgainst(twin, s);
        EXPECT_TRUE(lag.problem.isEmpty()) << lag.problem.toStdString();
        EXPECT_LE(std::abs(lag.largest), kLagTolerance) << "the counter lies " << lag.largest << " frames behind its place";
    }
}

}  // namespace
