// A start inside a segment that already holds audio, through the capture program as harvestor
// builds it: one log with an output in every format a segment is continued in, recording from the
// frame counter. The earlier audio stays byte for byte at the head of the segment's own file (PCM
// and IMA data, MP3 and MP2 frames, Ogg pages) and the new audio follows its silence where it was
// recorded, as FFmpeg decodes it.
#include "capture/engine/clogrecorder.h"
#include "capture/engine/cevent.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/app/tests/programrun.h"
#include "capture/shell/app/tests/segmentaudio.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "demo/demolog.h"
#include "platform/clock/clock.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/audiofiles/caudioacm.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/cstream.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace segmentaudio;

class ProgramContinuation : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetCaptureProgram(QStringLiteral("in:ramp:frames"));
        HardwareAPI::ResetTable();
        m_zone = platform::Clock::timeZone();
        root = QFileInfo(testsupport::makeTempFolder(QStringLiteral("continuation"))).canonicalFilePath();
        logFolder = root + QStringLiteral("/Log1");
        hour = logFolder + QStringLiteral("/20250601/1000");
        using SettingsKeys::kCaptureKey;
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0, 1);
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kInputQualityKey, QStringLiteral("SampleRate"), kRate);
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kInputQualityKey, QStringLiteral("Channels"), 1);
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), 1);
        MessageBoxes::SetMsgBoxHandler([](const QString&, int style, const QString&) {
            return (style & 7) == vbYesNo ? int(vbNo) : int(vbOK);
        });
        GeneralUtilities::SetMessageBoxHandler([](const QString&, const QStringList&, const QString&, int) {
            return QStringLiteral("Stop All Loggers and Quit");
        });
        platform::Clock::setTimeZone(QTimeZone::utc());
        platform::Clock::setSimulated(QDateTime(QDate(2025, 6, 1), QTime(10, 0, 10), QTimeZone::utc()));
    }
    void TearDown() override
    {
        platform::Clock::setSystem();
        platform::Clock::setTimeZone(m_zone);
        MessageBoxes::SetMsgBoxHandler({});
        GeneralUtilities::SetMessageBoxHandler({});
        platform::WaveDevices::useDefaultDeclarations();
    }

    // Log 1: one output per format of the table (or the formats given), minute segments, started
    // with the program.
    void seedLog(std::vector<std::shared_ptr<IAudioFormat>> formats = {})
    {
        ASSERT_TRUE(QDir().mkpath(logFolder));
        CLog log;
        log.LoadDefaults(LogSettings::All);
        log.setName(QStringLiteral("Continued"));
        log.setlogNum(1);
        log.setNumLogSegmentsPerHour(60);
        if (formats.empty())
            for (const Output& output : outputs())
                formats.push_back(output.format());
        DemoLog::setOutputs(log, formats);
        ASSERT_TRUE(DemoLog::saveAutostartLog(log, logFolder, kRate, 1));
    }

    // The program's events run after each tenth of a second.
    static void run(qint64 ms)
    {
        for (qint64 t = 0; t < ms; t += 100) {
            platform::Clock::advance(std::min<qint64>(100, ms - t));
            QCoreApplication::processEvents();
        }
    }

    QString file(const Output& output) const { return hour + QLatin1Char('/') + QLatin1String(output.file); }
    QStringList hiddenInHour() const
    {
        return QDir(hour).entryList(QStringList{QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    }

    // The MP3 output's conversion from its temporary WAV, run by the conversion tool after a close,
    // has put the segment's file in place.
    bool conversionsDone() const
    {
        return testsupport::pollUntil([&] { return hiddenInHour().isEmpty(); }, 60000);
    }

    QTimeZone m_zone;
    QString root;
    QString logFolder;
    QString hour;
};

// Recorded 10:00:10 to 10:00:30, started again at 10:00:40 and kept on past the segment's end.
TEST_F(ProgramContinuation, AStartInsideARecordedSegmentKeepsTheEarlierAudioAndPlacesTheNewAfterItsSilence)
{
    seedLog();
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
    ASSERT_TRUE(recorder->Stream()->Running) << w.Errors().text().toStdString();
    run(20000);
    recorder->StopLogging();
    recorder->WaitUntilStopped();   // the writer closes the files
    ASSERT_TRUE(conversionsDone()) << hiddenInHour().join(QLatin1Char(' ')).toStdString();

    std::vector<QByteArray> earlier;
    std::vector<double> firstOnset;
    for (const Output& output : outputs()) {
        earlier.push_back(audioBytes(file(output), output.kind));
        EXPECT_GT(earlier.back().size(), 1000) << output.name;
        firstOnset.push_back(onsetSeconds(decoded(file(output)), 5.0, output));
    }

    platform::Clock::advance(10000);   // 10:00:40
    ASSERT_TRUE(recorder->StartLogging());
    for (size_t i = 0; i < outputs().size(); ++i)
        EXPECT_EQ(recorder->CurrentEvent()->OutputFileName(qint16(i)), file(outputs()[i]));
    run(25000);   // 10:01:05: the segment closed by its roll-over
    recorder->StopLogging();
    recorder->WaitUntilStopped();   // the writer closes the files
    ASSERT_TRUE(conversionsDone()) << hiddenInHour().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(programrun::timesLogged(logFolder, "keep the earlier recording of it"), 1)
        << programrun::actionLogs(logFolder).toStdString();

    // Both starts place their first buffer by the same rule: the new audio lies as far after
    // 10:00:40 as the first start's lies after 10:00:10 (a block's worth, what the device had
    // gathered when the buffer arrived, measured on the PCM output).
    const double lag = firstOnset[0] - 10.0;
    EXPECT_GE(lag, 0.0);
    EXPECT_LE(lag, 0.5);
    for (size_t i = 0; i < outputs().size(); ++i) {
        const Output& output = outputs()[i];
        SCOPED_TRACE(output.name);
        const QByteArray all = audioBytes(file(output), output.kind);
        ASSERT_GT(all.size(), earlier[i].size());
        EXPECT_TRUE(all.startsWith(earlier[i])) << "the earlier audio is not kept byte for byte" << [&] {
            qsizetype at = 0;
            while (at < earlier[i].size() && at < all.size() && earlier[i][at] == all[at])
                ++at;
            return " (earlier " + std::to_string(earlier[i].size()) + " bytes, now " + std::to_string(all.size()) +
                   ", the first difference at byte " + std::to_string(at) + ")";
        }();
        const std::vector<qint16> samples = decoded(file(output));
        EXPECT_NEAR(double(samples.size()) / kRate, 60.0, 1.2);
        EXPECT_NEAR(firstOnset[i], 10.0 + lag, output.tolerance);
        // The first run's audio ends at 10:00:30 and silence follows it.
        EXPECT_NEAR(endSeconds(samples, firstOnset[i] + 1.0, 1.0, output.loud), 30.0 + lag, 0.1 + output.tolerance);
        EXPECT_NEAR(onsetSeconds(samples, 32.0, output), 40.0 + lag, output.tolerance);
        if (output.loud == 0) {
            const size_t from = size_t(std::lround((40.0 + lag) * kRate));
            for (size_t s = from; s < size_t(60 * kRate); ++s) {
                ASSERT_EQ(quint16(samples[s]), quint16(s - from)) << "frame " << s;
            }
        }
    }
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// The PCM output's earlier recording of the segment holds 14.2 s but its header states half of it
// (its writer stopped before it completed the header): a start continues it after every whole
// block it holds, none of it lost, and says it keeps all of it.
TEST_F(ProgramContinuation, AWavWhoseHeaderStatesLessThanItHoldsIsContinuedWithAllItHolds)
{
    seedLog({outputs()[0].format()});   // PCM WAV
    ASSERT_TRUE(QDir().mkpath(hour));
    const QString earlier = file(outputs()[0]);
    constexpr int kHeld = 142 * kRate / 10;   // 14.2 s
    {
        CAudioACM wav;   // as the output writes it
        wav.setCommonFormat(outputs()[0].format()->CommonFormat());
        wav.setMemFormat(WaveFormatRecord::pcm(kRate, 1, 16));
        wav.setBufLenSecs(15);
        ASSERT_EQ(wav.OpenAudioFile(earlier, fmWrite), 0);
        std::vector<qint16> counter(static_cast<size_t>(kHeld));
        for (int i = 0; i < kHeld; ++i)
            counter[size_t(i)] = qint16(20000 + i);
        ASSERT_EQ(wav.WriteAudioData(counter.data(), kHeld * 2), 0);
        ASSERT_EQ(wav.CloseAudioFile(), 0);
    }
    {
        // The header states 7.1 s.
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qsizetype data = f.read(4096).indexOf("data");
        ASSERT_GT(data, 0);
        const quint32 stated = kHeld;   // bytes: half the audio
        ASSERT_TRUE(f.seek(data + 4));
        ASSERT_EQ(f.write(reinterpret_cast<const char*>(&stated), 4), 4);
    }
    platform::Clock::advance(30000);   // 10:00:40
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
    ASSERT_TRUE(recorder->Stream()->Running) << w.Errors().text().toStdString();
    run(3000);
    recorder->StopLogging();
    recorder->WaitUntilStopped();

    EXPECT_EQ(QDir(hour).entryList({QStringLiteral("*.wav*"), QStringLiteral(".*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("100000a.wav")})
        << "the earlier recording is kept whole in the one file";
    const std::vector<qint16> samples = decoded(earlier);
    ASSERT_GT(samples.size(), size_t(40 * kRate));
    for (int i = 0; i < kHeld; ++i)
        ASSERT_EQ(samples[size_t(i)], qint16(20000 + i)) << "frame " << i << " of the earlier recording";
    const auto seconds = testsupport::ffprobeDuration(earlier);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, double(samples.size()) / kRate, 0.01) << "the header states all it holds";
    EXPECT_EQ(programrun::timesLogged(logFolder, "keep the earlier recording of it (14.2 s)"), 1);
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

}  // namespace
