// arvo-demo: records from a virtual input through the record control and the log's recorder into a
// log folder (WAV and MP3 segment files, hour information files, action log, Arvo.ini) and lists
// what it wrote.
#include "Common/Components/Streaming/gwaverecord.h"
#include "Common/Components/Streaming/controlmultimedia.h"
#include "capture/engine/clogrecorder.h"
#include "demo/demolog.h"
#include "logproc/common/cstream.h"
#include "platform/errors/raisederror.h"
#include "platform/clock/clock.h"
#include "platform/profile/localnames.h"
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
// The simulated clock starts this long before a segment boundary, so even a short run rolls over:
// the recorder writes from its first buffer into the segment that holds the start, then the next.
constexpr qint64 kLeadMs = 1500;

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
    "  (default clock)        the simulated clock at the pace of the real one, started 1.5 s before a\n"
    "                         segment boundary: a short run rolls over into a second segment\n"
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
    const qint64 nowMs = qint64(stored.time().msecsSinceStartOfDay());
    const qint64 lengthMs = 3600000 / std::max<int>(1, log.NumLogSegmentsPerHour());
    // Boundaries of the hour; the last segment of an hour runs to the hour's end.
    const qint64 hourMs = nowMs / 3600000 * 3600000;
    qint64 boundary = hourMs + ((nowMs + kLeadMs - hourMs) / lengthMs + 1) * lengthMs;
    if (boundary - hourMs > 3600000 - lengthMs / 2)
        boundary = hourMs + 3600000;
    return nowUtc.addMSecs(boundary - kLeadMs - nowMs);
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
    // Names are taken as the bytes given: a folder whose name is not UTF-8 is still that folder.
    const std::optional<Options> parsed =
        parseOptions(QStringList{app.arguments().value(0)} + platform::LocalNames::arguments(argc, argv), &error);
    if (!parsed) {
        if (!error.isEmpty())
            err() << "arvo-demo: " << error << "\n\n";
        err() << kUsage;
        err().flush();
        return error.isEmpty() ? 0 : 2;
    }
    const Options& options = *parsed;

    // The output folder is reached through its open descriptor when Qt cannot carry its name; the
    // listing shows it by its own name.
    const QString outputName = QDir::isAbsolutePath(options.output) ? options.output
                                                                   : QDir::currentPath() + QLatin1Char('/') + options.output;
    QString outputProblem;
    const auto outputFolder = platform::ByteNamedFolder::open(outputName, true, &outputProblem);
    if (!outputFolder)
        return fail(QStringLiteral("cannot create the output folder ") + outputProblem);
    const QString output = QDir::cleanPath(outputFolder->path());
    const QString logFolder = output + QStringLiteral("/Log1");
    const QString shownLogFolder = QDir::cleanPath(outputName) + QStringLiteral("/Log1");
    if (!QDir().mkpath(logFolder))
        return fail(QStringLiteral("cannot create the log folder ") + shownLogFolder);
    if (options.debugLevel != 0) {
        QDir().mkpath(output + QStringLiteral("/debug"));
        GeneralUtilities::SetDebugPath(output + QStringLiteral("/debug"));
        GeneralUtilities::SetDebugLevel(options.debugLevel);
    }
    // The controls' message boxes become lines on stderr.
    MultimediaAPI::SetMessageHandler([](const QString& title, const QString& text, bool) {
        err() << "arvo-demo: " << title << ": " << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')) << Qt::endl;
    });

    // The recorder of the log, wired as a log window wires it: the record control feeds it, and it
    // starts and stops the control.
    CLogRecorder logRecorder;
    CLog& log = *logRecorder.Log();
    log.setName(QStringLiteral("Demo"));
    log.LoadDefaults(LogSettings::All & ~LogSettings::Name);   // all but the name
    log.description = QStringLiteral("Recorded by arvo-demo");
    log.setlogNum(1);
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

    CStream& stream = *logRecorder.Stream();
    stream.setLogNum(1);
    stream.setLogPath(logFolder);
    stream.setSampleRate(kSampleRate);
    stream.setChannels(kChannels);
    stream.setChannelMode(2);
    stream.setSoundCardDevNum(qint16(std::max(recorder->WaveDeviceNumber(), 1)));

    QString clockText = QStringLiteral("system clock");
    if (options.clock != ClockMode::System) {
        platform::Clock::setSimulated(startBeforeBoundary(log));
        clockText = options.clock == ClockMode::Fast ? QStringLiteral("simulated clock, as fast as it goes")
                                                     : QStringLiteral("simulated clock at real-time pace");
    }

    QString runError;
    QStringList files;   // every audio file completed, in the order the segments closed
    int segments = 0;
    auto collect = [&](const CEvent* segment) {
        ++segments;
        for (qint32 n = 0; n < segment->OutputFormatCount(); ++n)
            if (QFileInfo::exists(segment->OutputFileName(n)))
                files << segment->OutputFileName(n);
    };
    QObject::connect(recorder.get(), &GWaveRecord::BufferReceived,
                     [&](void* data, qint32 bytes) { logRecorder.BufferReceived(data, bytes); });
    QObject::connect(recorder.get(), &GWaveRecord::PlayerError, [&](qint32 code) {
        if (runError.isEmpty())
            runError = QStringLiteral("the record control reported error %1").arg(code);
    });
    QObject::connect(&logRecorder, &CLogRecorder::StartRecordEngine, [&] {
        if (recorder->StartGlidewave() != 0 && runError.isEmpty())
            runError = QStringLiteral("the record control did not start on \"%1\"").arg(deviceName);
    });
    QObject::connect(&logRecorder, &CLogRecorder::StopRecordEngine, [&] {
        // Blocks the device finished are still on their way through the event loop.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        recorder->ReturnAudio();   // what the control gathered but had not handed over yet
        recorder->StopGlidewave();
    });
    QObject::connect(&logRecorder, &CLogRecorder::GetBufferLength,
                     [&](qint32& bytes) { bytes = recorder->WaveBufferLength() * recorder->NumberWaveBuffers(); });
    QObject::connect(&logRecorder, &CLogRecorder::GetBufferLengthSecs, [&](double& seconds) {
        seconds = double(recorder->WaveBufferLength()) * recorder->NumberWaveBuffers() / (kSampleRate * kChannels * 2);
    });
    QObject::connect(&logRecorder, &CLogRecorder::GetRecordFormat,
                     [](WaveFormatRecord& f) { f = WaveFormatRecord::pcm(kSampleRate, kChannels, 16); });
    QObject::connect(&logRecorder, &CLogRecorder::NonFatalError, [&](CBDErr& e) {
        err() << "arvo-demo: " << QString(e.description).replace(QLatin1String("\r\n"), QLatin1String(" ")) << Qt::endl;
    });
    QObject::connect(&logRecorder, &CLogRecorder::AddToEventHistoryEvent, [&](const QString& text) {
        if (text.startsWith(QLatin1String("Closed: ")))
            collect(logRecorder.PrevEvent());
    });

    const QDateTime startStored = DateTimeUtilities::ConvertDate(platform::Clock::nowUtc());
    try {
        logRecorder.StartLogging();
    } catch (const RaisedError& e) {
        return fail(e.Description);
    }
    if (!runError.isEmpty())
        return fail(runError);

    const qint64 totalMs = qint64(options.seconds) * 1000;
    qint64 simulatedMs = 0;
    QElapsedTimer real;
    real.start();
    QTimer driver;
    driver.setInterval(options.clock == ClockMode::Fast ? 0 : 10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        qint64 reached = real.elapsed();
        if (options.clock != ClockMode::System) {
            const qint64 target = std::min(totalMs, options.clock == ClockMode::Fast ? simulatedMs + 100 : reached);
            if (target > simulatedMs) {
                platform::Clock::advance(target - simulatedMs);
                simulatedMs = target;
            }
            reached = simulatedMs;
        }
        if (reached < totalMs && runError.isEmpty())
            return;
        driver.stop();
        const bool wasCurrent = logRecorder.CurrentEvent()->EventActive && logRecorder.CurrentEvent()->BecameCurrent;
        logRecorder.StopLogging();
        if (wasCurrent)
            collect(logRecorder.CurrentEvent());
        QCoreApplication::quit();
    });
    driver.start();
    app.exec();

    if (!runError.isEmpty())
        return fail(runError);
    if (files.isEmpty())
        return fail(QStringLiteral("no audio arrived from \"%1\"").arg(deviceName));

    // What was written, read back.
    out() << "Log folder:  ";
    out().flush();
    const QByteArray shownBytes = platform::LocalNames::encode(shownLogFolder) + '\n';
    std::fwrite(shownBytes.constData(), 1, size_t(shownBytes.size()), stdout);
    std::fflush(stdout);
    out() << "Input:       " << deviceName << ", " << kSampleRate << " Hz, " << (kChannels == 2 ? "stereo" : "mono") << "\n";
    out() << "Clock:       " << clockText << ", recording started " << startStored.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
          << " (stored time)\n";
    out() << "Segments:    " << log.LogSegmentLength() << " s (" << log.NumLogSegmentsPerHour() << " an hour)\n";
    for (int i = 0; i < log.OutputFormatCount(); ++i)
        out() << "Output " << QChar(char16_t(u'a' + i)) << ":    " << GetAVFormatDescription(log.AudioFormat(i)->Period(0), false) << "\n";
    double recorded = 0;
    for (const QString& path : std::as_const(files)) {
        QString why;
        if (path.endsWith(QLatin1String(".wav")))
            recorded += lengthOf(path, &why).value_or(0);
    }
    out() << "Recorded:    " << QString::number(recorded, 'f', 3) << " s in " << segments << " segment(s), "
          << files.size() << " audio file(s), from the boundary of the segment that holds the start\n";
    out() << "Files:\n";
    bool unreadable = false;
    const QDir base(logFolder);
    for (const QString& path : std::as_const(files)) {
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
    for (const QString& path : std::as_const(files)) {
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
