// The audio engine: record format and buffer sizes, distribution of each device's chunks to its
// logs, the start and stop of devices with the logs registered on them, and failing logs.
#include "capture/shell/audio/tests/shellhost.h"

#include "Common/Components/Streaming/gwaverecord.h"
#include "platform/errors/raisederror.h"
#include "platform/wave/wavedevices.h"
#include "testsupport/testsandbox.h"

#include <QDirIterator>
#include <QFile>
#include <QTimeZone>

#include <cmath>

#include <gtest/gtest.h>

namespace {

using namespace shelltest;
using platform::Clock;

class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp;in:tone:440,880@40"));
        Clock::setSimulated(QDateTime(QDate(2025, 4, 1), QTime(10, 0, 10), QTimeZone::utc()));
        m_folder = testsupport::makeTempFolder(QStringLiteral("engine"));
    }
    void TearDown() override
    {
        m_host.reset();
        Clock::setSystem();
        platform::WaveDevices::useDefaultDeclarations();
    }
    ShellHost& host(qint32 rate = 8000, qint16 channels = 2)
    {
        m_host = std::make_unique<ShellHost>();
        AudioEngine::Settings s;
        s.WaveInNames = {QStringLiteral("Ramp card"), QStringLiteral("Tone card")};
        s.SampleRate = rate;
        s.Channels = channels;
        EXPECT_TRUE(m_host->engine.InitialiseWaveFormats(s));
        return *m_host;
    }
    QString folder(int n) const { return m_folder + QStringLiteral("/log%1").arg(n); }

    QString m_folder;
    std::unique_ptr<ShellHost> m_host;
};

TEST_F(AudioEngineTest, RecordFormatAndBufferSizesFollowTheSettings)
{
    struct Case {
        qint32 rate;
        qint16 channels;
        double ratio;
        qint32 buffers;
        qint32 waveBufferLength;
        qint32 distBuffer;
    };
    const Case cases[] = {
        {44100, 2, 0.25, 8, 44100, 705600},   // the defaults: a quarter second, two seconds a chunk
        {48000, 2, 0.25, 8, 48000, 768000},
        {8000, 1, 0.25, 8, 4000, 64000},
        {22050, 1, 0.5, 4, 22050, 176400},
        {22050, 1, 0.25, 8, 11024, 176384},   // a quarter second is 11025 bytes: whole frames only
        {11025, 2, 0.1, 8, 4408, 70528},
        // Values that would give no buffer fall back to a quarter second and eight blocks.
        {44100, 2, 0.0, 8, 44100, 705600},
        {44100, 2, -1.0, 0, 44100, 705600},
        {44100, 2, std::nan(""), -3, 44100, 705600},
    };
    for (const Case& c : cases) {
        ShellHost h;
        AudioEngine::Settings s;
        s.WaveInNames = {QStringLiteral("A"), QStringLiteral("B")};
        s.SampleRate = c.rate;
        s.Channels = c.channels;
        s.BufferRatio = c.ratio;
        s.GVNumBuffers = c.buffers;
        ASSERT_TRUE(h.engine.InitialiseWaveFormats(s)) << c.rate;
        const WaveFormatRecord& f = h.engine.RecordFormat();
        EXPECT_EQ(f, WaveFormatRecord::pcm(quint32(c.rate), quint16(c.channels), 16)) << c.rate;
        EXPECT_EQ(h.engine.DistBufferSize(), c.distBuffer) << c.rate;
        EXPECT_EQ(h.engine.DeviceCount(), 2);
        for (int d = 1; d <= 2; ++d) {
            const GWaveRecord* rec = h.engine.RecordControl(d);
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(rec->WaveDeviceNumber(), d);
            EXPECT_EQ(rec->WaveBufferLength(), c.waveBufferLength) << c.rate;
            EXPECT_EQ(rec->NumberWaveBuffers(), c.buffers > 0 ? c.buffers : 8);
            EXPECT_EQ(rec->RaiseAudioLevelEvents(), 2);
            EXPECT_TRUE(rec->ReturnBuffers());
            EXPECT_EQ(h.engine.AudioEngineBufferLength(d), c.waveBufferLength * (c.buffers > 0 ? c.buffers : 8));
            EXPECT_EQ(h.engine.AudioEngineSampleRate(d), c.rate);
            EXPECT_EQ(h.engine.AudioEngineChannels(d), c.channels);
            // The distribution buffer holds twice the largest chunk.
            EXPECT_EQ(h.engine.DistBufferSize(), 2 * h.engine.AudioEngineBufferLength(d));
        }
        // A device number without a record control raises to the caller.
        for (qint32 bad : {0, 3, -1})
            EXPECT_THROW(h.engine.AudioEngineBufferLength(bad), RaisedError) << bad;
        EXPECT_THROW(h.engine.AudioEngineSampleRate(3), RaisedError);
        EXPECT_THROW(h.engine.AudioEngineChannels(0), RaisedError);
    }
}

TEST_F(AudioEngineTest, NoDeviceOrAnUnrecordableFormatSetsNothingUp)
{
    {
        ShellHost h;
        EXPECT_FALSE(h.engine.InitialiseWaveFormats(AudioEngine::Settings{}));
        EXPECT_EQ(h.engine.DeviceCount(), 0);
    }
    struct Case {
        qint32 rate;
        qint16 channels;
    };
    for (const Case c : {Case{44100, 3}, Case{44100, 0}, Case{0, 2}}) {
        ShellHost h;
        AudioEngine::Settings s;
        s.WaveInNames = {QStringLiteral("Ramp card")};
        s.SampleRate = c.rate;
        s.Channels = c.channels;
        EXPECT_FALSE(h.engine.InitialiseWaveFormats(s)) << c.rate << " " << c.channels;
        EXPECT_EQ(h.engine.DistBufferSize(), 0);
        // A chunk of a device without a distribution buffer is never copied to address 0: it is
        // skipped and reported once.
        h.addLog(1, folder(1), QStringLiteral("One"));
        const QByteArray chunk(400, '\1');
        h.engine.BufferReceived(1, chunk.constData(), qint32(chunk.size()));
        h.engine.BufferReceived(1, chunk.constData(), qint32(chunk.size()));
        ASSERT_EQ(h.errors.size(), 1);
        EXPECT_EQ(h.errors[0], QStringLiteral("Soundcard 1 (Ramp card) has no distribution buffer: its audio is not recorded"));
        EXPECT_EQ(h.logs[0].chunks, 0);
    }
}

TEST_F(AudioEngineTest, EachLogGetsExactlyItsDevicesAudioAndAMonoLogLeavesTheNextCopyIntact)
{
    ShellHost& h = host();
    // Logs 1 and 2 on the ramp card, log 1 in mono left (rewritten in place); log 3 on the tone card.
    CLogRecorder& one = h.addLog(1, folder(1), QStringLiteral("Mono left"), 1, 0);
    CLogRecorder& two = h.addLog(1, folder(2), QStringLiteral("Stereo"));
    CLogRecorder& three = h.addLog(2, folder(3), QStringLiteral("Tone"));
    for (CLogRecorder* r : {&one, &two, &three})
        ASSERT_TRUE(r->StartLogging());
    h.run(12);
    for (CLogRecorder* r : {&one, &two, &three})
        r->StopLogging();
    EXPECT_TRUE(h.errors.isEmpty()) << h.errors.join(QLatin1Char('|')).toStdString();
    const qint64 expected = 12 * 8000 * 4;
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(h.logs[size_t(n)].received.size(), expected) << "log " << n + 1;
    qint64 at = -1;
    EXPECT_TRUE(isRamp(h.logs[0].received, &at)) << at;
    EXPECT_TRUE(isRamp(h.logs[1].received, &at)) << at;
    EXPECT_EQ(h.logs[0].received, h.logs[1].received);
    EXPECT_FALSE(isRamp(h.logs[2].received));
    EXPECT_GT(h.logs[0].chunks, 1);
}

TEST_F(AudioEngineTest, ADeviceRecordsExactlyWhileARunningLogIsRegisteredOnIt)
{
    ShellHost& h = host();
    CLogRecorder& one = h.addLog(1, folder(1), QStringLiteral("One"));
    CLogRecorder& two = h.addLog(1, folder(2), QStringLiteral("Two"));
    h.addLog(0, folder(3), QStringLiteral("No card"));
    GWaveRecord& device = *h.engine.RecordControl(1);
    EXPECT_EQ(device.Status(), statusTerminated);
    ASSERT_TRUE(one.StartLogging());
    EXPECT_EQ(device.Status(), statusRunning);
    EXPECT_EQ(h.engine.LogDevice(1), 1);
    ASSERT_TRUE(two.StartLogging());
    h.run(3);
    one.StopLogging();
    EXPECT_EQ(h.engine.LogDevice(1), -1);
    EXPECT_EQ(device.Status(), statusRunning);   // still recording for log 2
    h.run(2);
    two.StopLogging();
    EXPECT_EQ(device.Status(), statusTerminated);
    EXPECT_EQ(h.engine.RecordControl(2)->Status(), statusTerminated);   // nobody ever used it
    // Every frame up to each stop reached the log, without a gap.
    EXPECT_EQ(h.logs[0].received.size(), 3 * 8000 * 4);
    EXPECT_EQ(h.logs[1].received.size(), 5 * 8000 * 4);
    EXPECT_TRUE(isRamp(h.logs[1].received));
    // Unregistering twice stops nothing the second time; unknown numbers are ignored.
    ASSERT_TRUE(two.StartLogging());
    h.engine.AudioEngineUnRegisterLog(1);
    h.engine.AudioEngineUnRegisterLog(1);
    h.engine.AudioEngineUnRegisterLog(0);
    h.engine.AudioEngineUnRegisterLog(99);
    h.engine.AudioEngineRegisterLog(99, 1);
    h.engine.AudioEngineRegisterLog(1, 7);
    EXPECT_EQ(device.Status(), statusRunning);
    EXPECT_EQ(h.engine.LogDevice(1), -1);
    two.StopLogging();
    EXPECT_EQ(device.Status(), statusTerminated);
    EXPECT_TRUE(h.errors.isEmpty()) << h.errors.join(QLatin1Char('|')).toStdString();
    // A log registered on no sound card is recorded as registered, starts nothing and is reported.
    h.engine.AudioEngineRegisterLog(3, 0);
    EXPECT_EQ(h.engine.LogDevice(3), 0);
    EXPECT_EQ(device.Status(), statusTerminated);
    ASSERT_EQ(h.errors.size(), 1);
    EXPECT_EQ(h.errors[0], QStringLiteral("Log 3 (No card) has no sound card selected: no audio is recorded for it"));
    h.engine.AudioEngineUnRegisterLog(3);
    EXPECT_EQ(h.engine.LogDevice(3), -1);
}

// A stop in the middle of the record control's block: the log gets every frame up to the stop,
// the partly filled block included, and its file ends with them.
TEST_F(AudioEngineTest, AStopInTheMiddleOfABlockKeepsEveryFrameUpToIt)
{
    ShellHost& h = host();
    CLogRecorder& log = h.addLog(1, folder(1), QStringLiteral("Stopped mid-block"));
    ASSERT_TRUE(log.StartLogging());
    h.run(3);
    Clock::advance(130);
    drain();
    log.StopLogging();
    EXPECT_EQ(h.engine.RecordControl(1)->Status(), statusTerminated);
    log.WaitUntilStopped();   // the writer closes the file
    const QByteArray& received = h.logs[0].received;
    EXPECT_EQ(received.size(), 3130 * 8 * 4);
    qint64 at = -1;
    EXPECT_TRUE(isRamp(received, &at)) << at;
    QDirIterator it(folder(1), {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    QFile wav(it.next());
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray bytes = wav.readAll();
    EXPECT_FALSE(it.hasNext());
    ASSERT_GE(bytes.size(), received.size());
    EXPECT_EQ(bytes.right(received.size()), received);
    EXPECT_TRUE(h.errors.isEmpty()) << h.errors.join(QLatin1Char('|')).toStdString();
}

TEST_F(AudioEngineTest, ARunningLogMovesToAnotherCardWithoutLosingAFrame)
{
    ShellHost& h = host();
    CLogRecorder& log = h.addLog(1, folder(1), QStringLiteral("Mover"));
    ASSERT_TRUE(log.StartLogging());
    h.run(3);
    // The log window's order when the card of a running log changes.
    h.engine.AudioEngineUnRegisterLog(1);
    log.Stream()->setSoundCardDevNum(2);
    h.engine.AudioEngineRegisterLog(1, 2);
    EXPECT_EQ(h.engine.RecordControl(1)->Status(), statusTerminated);
    EXPECT_EQ(h.engine.RecordControl(2)->Status(), statusRunning);
    const QByteArray fromFirst = h.logs[0].received;
    EXPECT_EQ(fromFirst.size(), 3 * 8000 * 4);
    EXPECT_TRUE(isRamp(fromFirst));
    h.run(2);
    log.StopLogging();
    EXPECT_EQ(h.engine.RecordControl(2)->Status(), statusTerminated);
    const QByteArray fromSecond = h.logs[0].received.mid(fromFirst.size());
    EXPECT_EQ(fromSecond.size(), 2 * 8000 * 4);
    EXPECT_FALSE(isRamp(fromSecond));
    EXPECT_TRUE(h.errors.isEmpty()) << h.errors.join(QLatin1Char('|')).toStdString();
}

TEST_F(AudioEngineTest, AFailingLogIsReportedAndTheOthersStillGetTheChunk)
{
    ShellHost& h = host();
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(h.addLog(1, folder(n), QStringLiteral("Log %1").arg(n)).StartLogging());
    h.run(2);
    const int before = h.logs[2].chunks;
    h.lookupFails = [](qint16 n) { return n == 1; };
    h.run(4);
    h.lookupFails = {};
    // Levels come with every block and fail the same way; each chunk's failure is one entry.
    const QString chunkError = QStringLiteral("Error: log 1 cannot be reached\r\nin BufferReceived for Soundcard 1 (Ramp card)");
    const QString levelError = QStringLiteral("Error: log 1 cannot be reached\r\nin AudioLevelUpdate for Soundcard 1 (Ramp card)");
    EXPECT_EQ(h.errors.count(chunkError), 2);   // four seconds: two chunks of two seconds
    EXPECT_EQ(h.errors.count(chunkError) + h.errors.count(levelError), h.errors.size());
    EXPECT_GT(h.logs[2].chunks, before);
    EXPECT_EQ(h.logs[1].received, h.logs[2].received);
    EXPECT_TRUE(isRamp(h.logs[2].received));
    EXPECT_LT(h.logs[0].received.size(), h.logs[2].received.size());
}

TEST_F(AudioEngineTest, AnOversizeChunkIsSkippedAndReportedOnce)
{
    ShellHost& h = host();
    ASSERT_TRUE(h.addLog(1, folder(1), QStringLiteral("One")).StartLogging());
    const QByteArray big(h.engine.DistBufferSize() + 2, '\0');
    h.engine.BufferReceived(1, big.constData(), qint32(big.size()));
    h.engine.BufferReceived(1, big.constData(), qint32(big.size()));
    ASSERT_EQ(h.errors.size(), 1);
    EXPECT_EQ(h.errors[0].toStdString(), "Soundcard 1 (Ramp card) handed over 128002 bytes, more than its distribution "
                                         "buffer holds (128000): the audio was not recorded");
    EXPECT_EQ(h.logs[0].chunks, 0);
    // A chunk of exactly the buffer's size is distributed; an empty hand-over is ignored.
    const QByteArray full(h.engine.DistBufferSize(), '\0');
    h.engine.BufferReceived(1, full.constData(), qint32(full.size()));
    h.engine.BufferReceived(1, full.constData(), 0);
    EXPECT_EQ(h.logs[0].chunks, 1);
    // A device number beyond the devices is skipped and reported.
    h.engine.BufferReceived(9, full.constData(), 100);
    EXPECT_EQ(h.errors.size(), 2);
}

TEST_F(AudioEngineTest, LevelsAndDeviceErrorsReachTheLogsOfTheirDeviceOnly)
{
    ShellHost& h = host();
    ASSERT_TRUE(h.addLog(1, folder(1), QStringLiteral("One")).StartLogging());
    ASSERT_TRUE(h.addLog(2, folder(2), QStringLiteral("Two")).StartLogging());
    ASSERT_TRUE(h.addLog(1, folder(3), QStringLiteral("Three")).StartLogging());
    std::vector<int> levels(3, 0);
    for (int n = 0; n < 3; ++n)
        QObject::connect(h.logs[size_t(n)].recorder.get(), &CLogRecorder::AudioLevelUpdateEvent,
                         [&levels, n](double, double) { ++levels[size_t(n)]; });
    h.engine.AudioLevelUpdate(2, 50, 60);
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 0}));
    // A log number without a recorder is skipped; the others still hear of the error.
    h.noRecorder = [](qint16 n) { return n == 1; };
    h.engine.PlayerError(1, 1003);
    h.noRecorder = {};
    EXPECT_FALSE(h.logs[0].history.contains(QStringLiteral("Glide Record Error : 1003")));
    EXPECT_FALSE(h.logs[1].history.contains(QStringLiteral("Glide Record Error : 1003")));
    EXPECT_TRUE(h.logs[2].history.contains(QStringLiteral("Glide Record Error : 1003")));
    ASSERT_FALSE(h.errors.isEmpty());
    EXPECT_EQ(h.errors.back(), QStringLiteral("Glidewave error (1003) on Soundcard 1 (Ramp card)"));
    // An error while passing levels is reported with the device and the others still get them.
    h.lookupFails = [](qint16 n) { return n == 1; };
    h.engine.AudioLevelUpdate(1, 10, 10);
    h.lookupFails = {};
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(h.errors.back(), QStringLiteral("Error: log 1 cannot be reached\r\nin AudioLevelUpdate for Soundcard 1 (Ramp card)"));
}

}  // namespace

// Audio a card loses without a word reaches every log on that card as silence in its place, so
// each log's audio keeps its time; the loss is said once in the error list and in the action log
// of each of those logs, with its size and time. A log on another card hears nothing of it.
TEST_F(AudioEngineTest, AudioACardLostIsSilenceInItsPlaceAndSaidForEveryLogOnIt)
{
    platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames|skip:1500@3.25;in:tone:440,880@40"));
    ShellHost& h = host();
    CLogRecorder& one = h.addLog(1, folder(1), QStringLiteral("One"));
    CLogRecorder& two = h.addLog(1, folder(2), QStringLiteral("Two"));
    CLogRecorder& three = h.addLog(2, folder(3), QStringLiteral("Other card"));
    for (CLogRecorder* r : {&one, &two, &three})
        ASSERT_TRUE(r->StartLogging());
    h.run(10);
    for (CLogRecorder* r : {&one, &two, &three})
        r->StopLogging();

    const QString from = QDateTime(QDate(2025, 4, 1), QTime(10, 0, 13, 250), QTimeZone::utc())
                             .toTimeZone(Clock::timeZone())
                             .toString(QStringLiteral("HH:mm:ss.zzz"));
    const QString said = QStringLiteral("Soundcard 1 (Ramp card) lost 1.500 s of audio (12000 frames) from %1: the card "
                                        "delivered fewer frames than the clock counted. Silence stands in for it, so the "
                                        "audio after it keeps its time.")
                             .arg(from);
    EXPECT_EQ(h.errors, QStringList{said});
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n + 1);
        EXPECT_EQ(h.logs[size_t(n)].history.count(said), 1) << h.logs[size_t(n)].history.join(QLatin1Char('\n')).toStdString();
        // Every frame at its place: the counter where it ran, silence where the card lost it.
        const QByteArray& received = h.logs[size_t(n)].received;
        ASSERT_EQ(received.size(), 10 * 8000 * 4);
        const auto* s = reinterpret_cast<const qint16*>(received.constData());
        qint64 misplaced = 0;
        for (qint64 f = 0; f < 10 * 8000; ++f) {
            const bool lost = f >= 26000 && f < 38000;
            if (s[2 * f] != (lost ? 0 : qint16(quint16(f))))
                ++misplaced;
        }
        EXPECT_EQ(misplaced, 0);
        QString actionLog;
        QDirIterator it(folder(n + 1), {QStringLiteral("*.LOG")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                actionLog += QString::fromLatin1(f.readAll());
        }
        EXPECT_TRUE(actionLog.contains(said)) << actionLog.toStdString();
    }
    EXPECT_TRUE(h.logs[2].history.filter(QStringLiteral("lost")).isEmpty());
}
