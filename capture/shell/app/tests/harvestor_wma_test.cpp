// A log with WMA outputs through the programs as they run at a station: the capture program records
// output a in WMA and output b in WAV across a segment and an hour boundary (on its simulated clock,
// two days ago), then the log processor archives the due hours, where output b turns into WMA. Every
// file is read back with FFmpeg's own decoder. Without the shipped profile file both programs say
// why, the log records all the same, and no audio is lost: once the file is back in place the log
// processor converts what was kept.
#include "capture/shell/app/tests/actionlogs.h"
#include "demo/demolog.h"
#include "platform/clock/clock.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kProfile = 23;   // 44.1 kHz stereo 128 kbit/s in the shipped profile file
const QString kCaptureKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");

// What FFmpeg's own decoder makes of a file.
struct Decoded {
    QString error;   // empty when every packet decoded
    QString codec;
    int rate = 0;
    int channels = 0;
    qint64 frames = 0;
    int lastSecondPeak = 0;   // the loudest sample of the last second
    double seconds() const { return rate > 0 ? double(frames) / rate : 0; }
};

Decoded decode(const QString& path)
{
    Decoded d;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) != 0) {
        d.error = QStringLiteral("FFmpeg cannot open it");
        return d;
    }
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<int> peaks;   // per second
    const auto take = [&] {
        if (frame->format != AV_SAMPLE_FMT_S16 && frame->format != AV_SAMPLE_FMT_S16P && frame->format != AV_SAMPLE_FMT_FLTP) {
            d.error = QStringLiteral("unexpected sample format %1").arg(frame->format);
            return;
        }
        for (int i = 0; i < frame->nb_samples; ++i, ++d.frames) {
            const size_t second = size_t(d.frames / std::max(1, d.rate));
            if (peaks.size() <= second)
                peaks.resize(second + 1, 0);
            int v = 0;
            if (frame->format == AV_SAMPLE_FMT_S16)
                v = reinterpret_cast<const qint16*>(frame->data[0])[i * d.channels];
            else if (frame->format == AV_SAMPLE_FMT_S16P)
                v = reinterpret_cast<const qint16*>(frame->data[0])[i];
            else
                v = int(std::lround(reinterpret_cast<const float*>(frame->data[0])[i] * 32767.0f));
            peaks[second] = std::max(peaks[second], std::abs(v));
        }
    };
    const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) {
        d.error = QStringLiteral("no audio stream");
    } else {
        const AVCodecParameters* par = fmt->streams[stream]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        d.codec = QString::fromLatin1(avcodec_get_name(par->codec_id));
        d.rate = par->sample_rate;
        d.channels = par->ch_layout.nb_channels;
        ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!ctx || avcodec_parameters_to_context(ctx, par) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
            d.error = QStringLiteral("no decoder for ") + d.codec;
        } else {
            bool draining = false;
            while (d.error.isEmpty()) {
                if (!draining) {
                    const int r = av_read_frame(fmt, packet);
                    if (r == AVERROR_EOF) {
                        draining = true;
                        avcodec_send_packet(ctx, nullptr);
                    } else if (r < 0) {
                        d.error = QStringLiteral("read error %1").arg(r);
                        break;
                    } else {
                        const int sent = packet->stream_index == stream ? avcodec_send_packet(ctx, packet) : 0;
                        av_packet_unref(packet);
                        if (sent < 0) {
                            d.error = QStringLiteral("decode error %1").arg(sent);
                            break;
                        }
                    }
                }
                int got = 0;
                while ((got = avcodec_receive_frame(ctx, frame)) == 0)
                    take();
                if (got == AVERROR_EOF)
                    break;
                if (got != AVERROR(EAGAIN)) {
                    d.error = QStringLiteral("decode error %1").arg(got);
                    break;
                }
            }
        }
    }
    if (!peaks.empty())
        d.lastSecondPeak = peaks.size() >= 2 ? peaks[peaks.size() - 2] : peaks.back();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return d;
}

std::shared_ptr<IAudioFormat> wmaFormat()
{
    return DemoLog::wmaFormat(kProfile);
}

// Log 1, two days ago's hours archived at once: output a WMA in every period, output b WAV until
// it is archived in WMA; 30-s segments.
QString seedLog(const QString& root)
{
    platform::RegistryStore::instance().deleteKey(kCaptureKey);
    const QString folder = root + QStringLiteral("/Log1");
    QDir().mkpath(folder);
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.setName(QStringLiteral("WMA road"));
    log.setlogNum(1);
    log.setNumLogSegmentsPerHour(120);
    log.setStandardHours(0);
    log.setArchiveHours(0);
    log.setDeleteHours(1000);
    log.setOutputFormatCount(2);
    const std::shared_ptr<IAudioFormat> wav = DemoLog::wavFormat(kRate, kChannels);
    for (int period = 0; period < ClogPeriods::kPeriodCount; ++period) {
        log.AudioFormat(0)->setPeriod(period, wmaFormat());
        log.AudioFormat(1)->setPeriod(period, period == 2 ? wmaFormat() : wav->Copy());
    }
    if (!DemoLog::saveAutostartLog(log, folder, kRate, kChannels))
        return {};
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), 1);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0);
    return folder;
}

struct ProgramResult {
    bool finished = false;
    int exitCode = -1;
    QString stderrText;
};

class HarvestorWma : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
        // The programs and this test see the same single sound card (the log's settings name it).
        qputenv("ARVO_VIRTUAL_DEVICES", "in:tone:440;out:sink");
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_root = testsupport::makeTempFolder(QStringLiteral("wma"));
        m_log = seedLog(m_root);
        ASSERT_FALSE(m_log.isEmpty());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), m_root + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("XDG_STATE_HOME"), m_root + QStringLiteral("/state"));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Two days ago, 15 s before the hour: a segment boundary at 10:59:30 lies behind the start,
        // the hour's at 11:00:00 ahead of it.
        m_day = platform::Clock::now().date().addDays(-2);
    }

    // A common files folder with the conversion tool and, unless asked otherwise, no profile file.
    QString commonFilesWithoutProfiles()
    {
        const QString common = m_root + QStringLiteral("/common");
        const QString tools = common + QStringLiteral("/Brindle Shared/Reencoder");
        EXPECT_TRUE(QDir().mkpath(tools));
        EXPECT_TRUE(QFile::copy(QStringLiteral(REENCODE_PROGRAM), tools + QStringLiteral("/reencode")));
        return common;
    }

    ProgramResult run(const QString& program, const QStringList& args, const QProcessEnvironment& env)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(program, args);
        ProgramResult r;
        r.finished = p.waitForFinished(300000);
        if (!r.finished) {
            p.kill();
            p.waitForFinished(10000);
        }
        r.exitCode = p.exitCode();
        r.stderrText = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    // The capture program from 10:59:45 for 30 s of its simulated clock, then a system shutdown.
    ProgramResult record(const QProcessEnvironment& env)
    {
        QProcessEnvironment e = env;
        e.insert(QStringLiteral("ARVO_BENCH_SIMULATED_RUN"), m_day.toString(Qt::ISODate) + QStringLiteral("T10:59:45/30"));
        return run(QStringLiteral(HARVESTOR_PROGRAM), {QStringLiteral("/DEBUG"), QStringLiteral("/DISABLETIMERS")}, e);
    }

    ProgramResult archive(const QProcessEnvironment& env)
    {
        return run(QStringLiteral(AGETRIM_PROGRAM), {QStringLiteral("/SILENT"), kCaptureKey}, env);
    }

    // Runs the log processor on the due hours; every segment of both outputs ends as a WMA file
    // that decodes. The files it leaves, by name.
    std::map<QString, QString> archiveEveryFileToWma()
    {
        const ProgramResult archived = archive(m_env);
        EXPECT_TRUE(archived.finished);
        EXPECT_EQ(archived.exitCode, 0) << archived.stderrText.toStdString();
        const std::map<QString, QString> files = audioFiles();
        const QStringList wma{QStringLiteral("105930a.wma"), QStringLiteral("105930b.wma"), QStringLiteral("110000a.wma"),
                              QStringLiteral("110000b.wma")};
        EXPECT_EQ(names(files), wma) << actionLog().toStdString();
        expectSegments(files, wma, "wmav2");
        return files;
    }

    // The log's audio files by name ("105930a.wma"), hidden ones too.
    std::map<QString, QString> audioFiles() const
    {
        std::map<QString, QString> files;
        QDirIterator it(m_log, {QStringLiteral("*.wav"), QStringLiteral("*.wma"), QStringLiteral("*.part")},
                        QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files[QFileInfo(path).fileName()] = path;
        }
        return files;
    }

    static QStringList names(const std::map<QString, QString>& files)
    {
        QStringList list;
        for (const auto& [name, path] : files)
            list << name;
        return list;
    }

    // The action log lines of the log (both programs write there).
    QString actionLog() const { return programrun::actionLogs(m_log); }

    // What the capture program's debug log says of the log's start, for a failure's message.
    QString startLines() const
    {
        return debugLog()
            .split(QLatin1Char('\n'))
            .filter(QRegularExpression(QStringLiteral("StartLogging|Error list|Loading Log")))
            .join(QLatin1Char('\n'))
            .right(4000);
    }

    QString debugLog() const
    {
        QString all;
        QDirIterator it(m_root + QStringLiteral("/state"), {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
        return all;
    }

    // Each file decodes to the whole segment's audio in its format: 10:59:30 padded ahead of the
    // start and closed at the hour (30 s), 11:00:00 up to the shutdown (15 s and the last block),
    // the tone at the end.
    void expectSegments(const std::map<QString, QString>& files, const QStringList& wanted, const char* codec)
    {
        for (const QString& name : wanted) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(files.count(name)) << names(files).join(QLatin1Char(' ')).toStdString();
            const Decoded d = decode(files.at(name));
            EXPECT_TRUE(d.error.isEmpty()) << d.error.toStdString();
            EXPECT_EQ(d.codec, QString::fromLatin1(codec));
            EXPECT_EQ(d.rate, kRate);
            EXPECT_EQ(d.channels, kChannels);
            if (name.startsWith(QLatin1String("105930"))) {
                EXPECT_NEAR(d.seconds(), 30.0, 0.1);
            } else {
                // The stop keeps every frame the input has handed over: the last block may reach past it.
                EXPECT_GE(d.seconds(), 14.95);
                EXPECT_LE(d.seconds(), 16.5);
            }
            EXPECT_GT(d.lastSecondPeak, 3000) << "no tone at the end";
        }
    }

    QString m_root;
    QString m_log;
    QDate m_day;
    QProcessEnvironment m_env;
};

TEST_F(HarvestorWma, RecordedAndArchivedInWma)
{
    const ProgramResult recorded = record(m_env);
    ASSERT_TRUE(recorded.finished);
    EXPECT_EQ(recorded.exitCode, 0) << recorded.stderrText.toStdString();
    EXPECT_FALSE(recorded.stderrText.contains(QStringLiteral("WMA profile file"))) << recorded.stderrText.toStdString();
    EXPECT_TRUE(debugLog().contains(QStringLiteral("WMA profile file: ") + CAudioWMA::InstalledProfileFile()));
    EXPECT_FALSE(actionLog().contains(QStringLiteral("WMA file handlers"))) << actionLog().toStdString();

    std::map<QString, QString> files = audioFiles();
    EXPECT_EQ(names(files), QStringList({QStringLiteral("105930a.wma"), QStringLiteral("105930b.wav"),
                                         QStringLiteral("110000a.wma"), QStringLiteral("110000b.wav")}))
        << startLines().toStdString();
    expectSegments(files, {QStringLiteral("105930a.wma"), QStringLiteral("110000a.wma")}, "wmav2");
    expectSegments(files, {QStringLiteral("105930b.wav"), QStringLiteral("110000b.wav")}, "pcm_s16le");
    const double recordedSeconds[] = {decode(files[QStringLiteral("105930b.wav")]).seconds(),
                                      decode(files[QStringLiteral("110000b.wav")]).seconds()};

    // Both hours are due for their archive: output b goes to WMA, output a is in it already.
    files = archiveEveryFileToWma();
    // The archive holds what was recorded, no more and no less.
    EXPECT_NEAR(decode(files[QStringLiteral("105930b.wma")]).seconds(), recordedSeconds[0], 0.1);
    EXPECT_NEAR(decode(files[QStringLiteral("110000b.wma")]).seconds(), recordedSeconds[1], 0.1);
}

TEST_F(HarvestorWma, WithoutTheProfileFileTheLogRecordsAndTheAudioWaits)
{
    QProcessEnvironment withoutProfiles = m_env;
    const QString common = commonFilesWithoutProfiles();
    withoutProfiles.insert(QStringLiteral("ARVO_COMMON_FILES"), common);
    const QString missing = common + QStringLiteral("/Brindle Shared/Arvo v4/bdav4.prx");
    const QString cause = QStringLiteral("The WMA profile file \"%1\" cannot be found.").arg(missing);

    const ProgramResult recorded = record(withoutProfiles);
    ASSERT_TRUE(recorded.finished);
    EXPECT_EQ(recorded.exitCode, 0) << recorded.stderrText.toStdString();
    EXPECT_TRUE(recorded.stderrText.contains(cause)) << recorded.stderrText.toStdString();
    // The log started, said why its WMA cannot be written, and kept every output's audio.
    EXPECT_TRUE(actionLog().contains(QStringLiteral("Arvo Started")));
    EXPECT_TRUE(actionLog().contains(QStringLiteral("At least one of this Log's formats is WMA and there was a problem "
                                                    "initialising the WMA file handlers.  ")
                                     + cause))
        << actionLog().toStdString();
    std::map<QString, QString> files = audioFiles();
    EXPECT_EQ(names(files), QStringList({QStringLiteral("105930a.wav"), QStringLiteral("105930b.wav"),
                                         QStringLiteral("110000a.wav"), QStringLiteral("110000b.wav")}))
        << startLines().toStdString();
    expectSegments(files, names(files), "pcm_s16le");

    // The log processor says so too, and converts nothing.
    ProgramResult archived = archive(withoutProfiles);
    ASSERT_TRUE(archived.finished);
    EXPECT_EQ(archived.exitCode, 0) << archived.stderrText.toStdString();
    EXPECT_TRUE(archived.stderrText.contains(QStringLiteral("Log Processor: ") + cause)) << archived.stderrText.toStdString();
    EXPECT_TRUE(actionLog().contains(QStringLiteral("ERROR converting file ")));
    EXPECT_EQ(names(audioFiles()), names(files));
    expectSegments(audioFiles(), names(files), "pcm_s16le");

    // With the shipped file where it belongs, the hours still due are archived, kept audio and all.
    archiveEveryFileToWma();
}

}  // namespace
