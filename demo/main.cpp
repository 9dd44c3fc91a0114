// arvo-demo: records from a virtual input through the record control into a log folder (WAV and MP3
// segment files, hour information files, action log, Arvo.ini) and lists what it wrote.
#include "Common/Components/Streaming/gwaverecord.h"
#include "Common/Components/Streaming/controlmultimedia.h"
#include "demo/demolog.h"
#include "demo/segmentwriter.h"
#include "platform/clock/clock.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/general/guardedapplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
// Blocks of a tenth of a second: a whole number of them fits every run of whole seconds, so the
// record control hands over all of it.
constexpr int kBlockBytes = kSampleRate * kChannels * 2 / 10;
// The simulated clock starts this long before a segment boundary, so even a short run rolls over.
constexpr qint64 kLeadMs = 5000;

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

enum class ClockMode { Paced, Fast, System };

struct Options {
    QString output;
    int seconds = 15;
    int segmentsPerHour = 120;
    ClockMode clock = ClockMode::Paced;
    int debugLevel = 0;
};

const char kUsage[] =
    "Usage: arvo-demo --output <folder> [--seconds N] [--segments-per-hour N] [--fast | --system-clock] [--debug N]\n"
    "\n"
    "Records N seconds (default 15) from a virtual tone input into <folder>/Log1 in WAV and MP3 segment\n"
    "files, then lists every file with its length.\n"
    "  --segments-per-hour N  segment length 3600/N seconds (default 120: 30 s segments, the shortest)\n"
    "  (default clock)        the simulated clock at the pace of the real one, started 5 s before a\n"
    "                         segment boundary, so a short run shows a roll-over\n"
    "  --fast                 the simulated clock as fast as the machine goes (long runs in seconds)\n"
    "  --system-clock         the system clock: file names give the real time of the recording\n"
    "  --debug N              debug log at level N into <folder>/debug\n"
    "The input is a 440/660 Hz tone unless ARVO_VIRTUAL_DEVICES declares devices (the first is used).\n";

std::optional<Options> parseOptions(const QStringList& args, QString* error)
{
    Options o;
    auto number = [&](int& i, int low, int high, int& into) {
        if (i + 1 >= args.size()) {
            *error = args.at(i) + QStringLiteral(" needs a value");
            return false;
        }
        bool ok = false;
        const int v = args.at(++i).toInt(&ok);
        if (!ok || v < low || v > high) {
            *error = QStringLiteral("%1 takes a whole number from %2 to %3").arg(args.at(i - 1)).arg(low).arg(high);
            return false;
        }
        into = v;
        return true;
    };
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--output")) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("--output needs a folder");
                return std::nullopt;
            }
            o.output = args.at(++i);
        } else if (a == QLatin1String("--seconds")) {
            if (!number(i, 1, 7 * 24 * 3600, o.seconds))
                return std::nullopt;
        } else if (a == QLatin1String("--segments-per-hour")) {
            if (!number(i, 1, 120, o.segmentsPerHour))
                return std::nullopt;
        } else if (a == QLatin1String("--debug")) {
            if (!number(i, -1, 10, o.debugLevel))
                return std::nullopt;
        } else if (a == QLatin1String("--fast")) {
            o.clock = ClockMode::Fast;
        } else if (a == QLatin1String("--system-clock")) {
            o.clock = ClockMode::System;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            *error = QString();
            return std::nullopt;
        } else {
            *error = QStringLiteral("unknown argument: ") + a;
            return std::nullopt;
        }
    }
    if (o.output.isEmpty()) {
        *error = QStringLiteral("--output is required");
        return std::nullopt;
    }
    return o;
}

// The instant, shortly after now, that lies kLeadMs before a segment boundary of stored time.
QDateTime startBeforeBoundary(const CLog& log)
{
    const QDateTime nowUtc = platform::Clock::nowUtc();
    const QDateTime stored = DateTimeUtilities::ConvertDate(nowUtc);
    const qint64 ms = stored.time().msecsSinceStartOfDay();
    const qint32 day = DateTimeUtilities::DaySerial(stored.date());
    auto boundary = SegmentWriter::nextSegment(log, SegmentWriter::segmentAt(log, day, ms + kLeadMs));
    const qint64 target = SegmentWriter::segmentStartMs(log, boundary) - kLeadMs;
    const qint64 nowMs = qint64(day) * 86400000 + ms;
    return nowUtc.addMSecs(target - nowMs);
}

// Seconds of audio in a finished file, read back through the audio class for its extension.
std::optional<double> lengthOf(const QString& path, QString* why)
{
    auto format = ChooseAudioClassForFile(path);
    auto file = std::dynamic_pointer_cast<IAudioFile>(format);
    if (!file) {
        *why = QStringLiteral("no audio class reads it");
        return std::nullopt;
    }
    file->setMemFormat(WaveFormatRecord::pcm(kSampleRate, kChannels, 16));
    const qint32 rc = file->OpenAudioFile(path, fmRead);
    if (rc != 0) {
        *why = QStringLiteral("it does not open (result %1)").arg(rc);
        return std::nullopt;
    }
    const double seconds = file->AudioLength();
    file->CloseAudioFile();
    return seconds;
}

int fail(const QString& text)
{
    err() << "arvo-demo: " << text << Qt::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    GuardedCoreApplication app(argc, argv);
    QString error;
    const std::optional<Options> parsed = parseOptions(app.arguments(), &error);
    if (!parsed) {
        if (!error.isEmpty())
            err() << "arvo-demo: " << error << "\n\n";
        err() << kUsage;
        err().flush();
        return error.isEmpty() ? 0 : 2;
    }
    const Options& options = *parsed;

    const QString output = QDir(options.output).absolutePath();
    const QString logFolder = output + QStringLiteral("/Log1");
    if (!QDir().mkpath(logFolder))
        return fail(QStringLiteral("cannot create the log folder ") + logFolder);
    if (options.debugLevel != 0) {
        QDir().mkpath(output + QStringLiteral("/debug"));
        GeneralUtilities::SetDebugPath(output + QStringLiteral("/debug"));
        GeneralUtilities::SetDebugLevel(options.debugLevel);
    }
    // The controls' message boxes become lines on stderr.
    MultimediaAPI::SetMessageHandler([](const QString& title, const QString& text, bool) {
        err() << "arvo-demo: " << title << ": " << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')) << Qt::endl;
    });

    // The log: default settings, the shortest segments it takes, a WAV and an MP3 output.
    CLog log;
    log.setName(QStringLiteral("Demo"));
    log.LoadDefaults(LogSettings::All & ~LogSettings::Name);   // all but the name
    log.description = QStringLiteral("Recorded by arvo-demo");
    log.setNumLogSegmentsPerHour(options.segmentsPerHour);
    const auto wav = DemoLog::wavFormat(kSampleRate, kChannels);
    const auto mp3 = DemoLog::mp3Format(kSampleRate, kChannels, 128);
    if (!wav || !mp3)
        return fail(QStringLiteral("the audio class factory made no WAV or MP3 object"));
    DemoLog::setOutputs(log, {wav, mp3});
    log.LoadFirstLastLog(logFolder);   // an earlier run's range, if any
    if (!log.SaveLog(logFolder, LogSettings::All))
        return fail(QStringLiteral("cannot write ") + CLog::SettingsFilePath(logFolder));

    // The input: a tone, unless the environment declares the devices.
    std::unique_ptr<GWaveRecord> recorder;
    if (qEnvironmentVariableIsEmpty("ARVO_VIRTUAL_DEVICES")) {
        recorder.reset(GWaveRecord::OnVirtualDevice(QStringLiteral("tone:440,660")));
    } else {
        recorder = std::make_unique<GWaveRecord>();
        if (recorder->DeviceCount() == 0)
            recorder.reset();
    }
    if (!recorder)
        return fail(QStringLiteral("no input device (ARVO_VIRTUAL_DEVICES: \"%1\")")
                        .arg(qEnvironmentVariable("ARVO_VIRTUAL_DEVICES")));
    const QString deviceName = platform::WaveDevices::inputName(std::max(recorder->WaveDeviceNumber() - 1, 0));
    recorder->setSampleRate(kSampleRate);
    recorder->setNumberChannels(kChannels);
    recorder->setWaveBufferLength(kBlockBytes);
    recorder->setNumberWaveBuffers(10);

    QString clockText = QStringLiteral("system clock");
    if (options.clock != ClockMode::System) {
        platform::Clock::setSimulated(startBeforeBoundary(log));
        clockText = options.clock == ClockMode::Fast ? QStringLiteral("simulated clock, as fast as it goes")
                                                     : QStringLiteral("simulated clock at real-time pace");
    }

    const WaveFormatRecord memFormat = WaveFormatRecord::pcm(kSampleRate, kChannels, 16);
    SegmentWriter writer(log, logFolder);
    QString runError;
    QObject::connect(recorder.get(), &GWaveRecord::BufferReceived, [&](void* data, qint32 bytes) {
        if (!writer.write(data, bytes) && runError.isEmpty())
            runError = writer.errorText();
    });
    QObject::connect(recorder.get(), &GWaveRecord::PlayerError, [&](qint32 code) {
        if (runError.isEmpty())
            runError = QStringLiteral("the record control reported error %1").arg(code);
    });

    const QDateTime startStored = DateTimeUtilities::ConvertDate(platform::Clock::nowUtc());
    if (!writer.start(memFormat, startStored))
        return fail(writer.errorText());
    if (recorder->StartGlidewave() != 0)
        return fail(QStringLiteral("the record control did not start on \"%1\"").arg(deviceName));

    const qint64 totalMs = qint64(options.seconds) * 1000;
    qint64 simulatedMs = 0;
    QElapsedTimer real;
    real.start();
    QTimer driver;
    driver.setInterval(options.clock == ClockMode::Fast ? 0 : 10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        qint64 reached = real.elapsed();
        if (options.clock != ClockMode::System) {
            const qint64 target = std::min(totalMs, options.clock == ClockMode::Fast ? simulatedMs + 1000 : reached);
            if (target > simulatedMs) {
                platform::Clock::advance(target - simulatedMs);
                simulatedMs = target;
            }
            reached = simulatedMs;
        }
        if (reached < totalMs && runError.isEmpty())
            return;
        driver.stop();
        // Blocks the device finished are still on their way through the event loop.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        recorder->ReturnAudio();   // what the control gathered but had not handed over yet
        recorder->StopGlidewave();
        if (!writer.finish() && runError.isEmpty())
            runError = writer.errorText();
        QCoreApplication::quit();
    });
    driver.start();
    app.exec();

    if (!runError.isEmpty())
        return fail(runError);
    if (writer.segmentsOpened() == 0)
        return fail(QStringLiteral("no audio arrived from \"%1\"").arg(deviceName));

    // The range of recorded segments, as the log's settings keep it.
    auto position = [](const SegmentWriter::Segment& s) {
        CLogInfo p;
        p.setDaySerial(s.day);
        p.HourNumber = s.hour;
        p.SegmentNo = s.number;
        return p;
    };
    if (log.FirstLog.DaySerial() == -1)
        log.FirstLog = position(writer.firstSegment());
    log.LastLog = position(writer.lastSegment());
    if (!log.SaveLog(logFolder, LogSettings::AvailableLogs))
        return fail(QStringLiteral("cannot write the recorded range into ") + CLog::SettingsFilePath(logFolder));

    // What was written, read back.
    out() << "Log folder:  " << logFolder << "\n";
    out() << "Input:       " << deviceName << ", " << kSampleRate << " Hz, " << (kChannels == 2 ? "stereo" : "mono") << "\n";
    out() << "Clock:       " << clockText << ", recording started " << startStored.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
          << " (stored time)\n";
    out() << "Segments:    " << log.LogSegmentLength() << " s (" << log.NumLogSegmentsPerHour() << " an hour)\n";
    for (int i = 0; i < log.OutputFormatCount(); ++i)
        out() << "Output " << QChar(char16_t(u'a' + i)) << ":    " << GetAVFormatDescription(log.AudioFormat(i)->Period(0), false) << "\n";
    out() << "Recorded:    " << QString::number(double(writer.framesWritten()) / kSampleRate, 'f', 3) << " s in "
          << writer.segmentsOpened() << " segment(s), " << writer.files().size() << " audio file(s)\n";
    const qint64 startMs = qint64(DateTimeUtilities::DaySerial(startStored.date())) * 86400000
                           + startStored.time().msecsSinceStartOfDay();
    const qint64 into = startMs - SegmentWriter::segmentStartMs(log, writer.firstSegment());
    if (into > 0)
        out() << "             the first segment's files begin " << QString::number(into / 1000.0, 'f', 3)
              << " s into it, when the recording started\n";
    out() << "Files:\n";
    bool unreadable = false;
    const QDir base(logFolder);
    for (const QString& path : writer.files()) {
        QString why;
        const std::optional<double> seconds = lengthOf(path, &why);
        out() << "  " << base.relativeFilePath(path).leftJustified(32);
        if (seconds) {
            out() << QString::number(*seconds, 'f', 3).rightJustified(9) << " s  " << QFileInfo(path).size() << " bytes\n";
        } else {
            out() << "  UNREADABLE: " << why << "\n";
            unreadable = true;
        }
    }
    // The settings file, and the hour information files and action logs beside the audio.
    QStringList others{base.relativeFilePath(CLog::SettingsFilePath(logFolder))};
    QStringList hourFolders;
    for (const QString& path : writer.files()) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!hourFolders.contains(folder))
            hourFolders << folder;
    }
    for (const QString& folder : std::as_const(hourFolders)) {
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
            if (GetAudioTypeFromFile(f.fileName()) == -1)
                others << base.relativeFilePath(f.absoluteFilePath());
        }
    }
    for (const QString& name : std::as_const(others))
        out() << "  " << name.leftJustified(32) << QString::number(QFileInfo(base.filePath(name)).size()).rightJustified(9)
              << " bytes\n";
    out().flush();
    if (unreadable)
        return fail(QStringLiteral("a file that was written cannot be read back"));
    return 0;
}
