// arvo-demo: records from a virtual input through the record control and the log's recorder into a
// log folder (WAV and MP3 segment files, hour information files, action log, Arvo.ini) and lists
// what it wrote.
#include "Common/Components/Streaming/gwaverecord.h"
#include "Common/Components/Streaming/controlmultimedia.h"
#include "capture/engine/cevent.h"
#include "capture/engine/clogrecorder.h"
#include "demo/demorecording.h"
#include "demo/demolog.h"
#include "shared/logmodel/cstream.h"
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
#include "shared/general/programthreads.h"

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
constexpr double kBufferSeconds = 0.1;
constexpr int kBuffers = 10;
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
    "  --segments-per-hour N  segment length 3600/N seconds: 1, 2, 4, 6, 12, 30, 60 or 120 (default 120:\n"
    "                         30 s segments, the shortest)\n"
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
            if (!CLog::IsOfferedSegmentCount(o.segmentsPerHour)) {
                *error = QStringLiteral("--segments-per-hour %1 refused: ").arg(o.segmentsPerHour) + CLog::OfferedSegmentCountsText();
                return std::nullopt;
            }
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
    (void)file->CloseAudioFile();   // a reader's close loses nothing
    return seconds;
}

int fail(const QString& text)
{
    err() << "arvo-demo: " << text << Qt::endl;
    return 1;
}

// The output folder, reached through its open descriptor when Qt cannot carry its name (a name
// that is not UTF-8), and the log folder below it as the program reaches it and as it is shown.
struct OutputFolder {
    std::unique_ptr<platform::ByteNamedFolder> holder;
    QString logFolder;
    QString shownLogFolder;
};

// The log folder below the output folder, and the debug log there when asked for.
std::optional<OutputFolder> prepareOutput(const Options& options, QString* error)
{
    const QString outputName = QDir::isAbsolutePath(options.output) ? options.output
                                                                   : QDir::currentPath() + QLatin1Char('/') + options.output;
    OutputFolder folder;
    QString outputProblem;
    folder.holder = platform::ByteNamedFolder::open(outputName, true, &outputProblem);
    if (!folder.holder) {
        *error = QStringLiteral("cannot create the output folder ") + outputProblem;
        return std::nullopt;
    }
    const QString output = QDir::cleanPath(folder.holder->path());
    folder.logFolder = output + QStringLiteral("/Log1");
    folder.shownLogFolder = QDir::cleanPath(outputName) + QStringLiteral("/Log1");
    if (!QDir().mkpath(folder.logFolder)) {
        *error = QStringLiteral("cannot create the log folder ") + folder.shownLogFolder;
        return std::nullopt;
    }
    if (options.debugLevel != 0) {
        QDir().mkpath(output + QStringLiteral("/debug"));
        GeneralUtilities::SetDebugPath(output + QStringLiteral("/debug"));
        GeneralUtilities::SetDebugLevel(options.debugLevel);
    }
    // The controls' message boxes become lines on stderr.
    MultimediaAPI::SetMessageHandler([](const QString& title, const QString& text, bool) {
        err() << "arvo-demo: " << title << ": " << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')) << Qt::endl;
    });
    return folder;
}

// The log's settings: WAV and MP3 outputs, the segment length asked for, saved in its folder.
bool configureLog(CLog& log, const Options& options, const QString& logFolder, QString* error)
{
    log.setName(QStringLiteral("Demo"));
    log.LoadDefaults(LogSettings::All & ~LogSettings::Name);   // all but the name
    log.description = QStringLiteral("Recorded by arvo-demo");
    log.setlogNum(1);
    log.setNumLogSegmentsPerHour(options.segmentsPerHour);
    const auto wav = DemoLog::wavFormat(kSampleRate, kChannels);
    const auto mp3 = DemoLog::mp3Format(kSampleRate, kChannels, 128);
    if (!wav || !mp3) {
        *error = QStringLiteral("the audio class factory made no WAV or MP3 object");
        return false;
    }
    DemoLog::setOutputs(log, {wav, mp3});
    log.LoadFirstLastLog(logFolder);   // an earlier run's range, if any
    if (!log.SaveLog(logFolder, LogSettings::All)) {
        *error = QStringLiteral("cannot write ") + CLog::SettingsFilePath(logFolder);
        return false;
    }
    return true;
}

// The input device: a tone, unless the environment declares the devices (then the first). Its
// number, counted from 1 as the log's sound card, or 0 when there is none.
qint16 chooseInput()
{
    if (qEnvironmentVariableIsEmpty("ARVO_VIRTUAL_DEVICES")) {
        const int id = platform::WaveDevices::addVirtualDevice(QStringLiteral("in:tone:440,660"));
        return qint16(id < 0 ? 0 : id + 1);
    }
    return qint16(platform::WaveDevices::inputCount() > 0 ? 1 : 0);
}

// The log's stream: its folder and the device it records from, in the record format.
void configureStream(CStream& stream, const QString& logFolder, qint16 device)
{
    stream.setLogNum(1);
    stream.setLogPath(logFolder);
    stream.setSampleRate(kSampleRate);
    stream.setChannels(kChannels);
    stream.setChannelMode(2);
    stream.setSoundCardDevNum(device);
}

QString startClock(const Options& options, const CLog& log)
{
    if (options.clock == ClockMode::System)
        return QStringLiteral("system clock");
    platform::Clock::setSimulated(startBeforeBoundary(log));
    return options.clock == ClockMode::Fast ? QStringLiteral("simulated clock, as fast as it goes")
                                            : QStringLiteral("simulated clock at real-time pace");
}

// What a run gathered: every audio file completed, in the order the segments closed.
struct RunResult {
    QString error;
    QStringList files;
    int segments = 0;
};

// Records for the options' length of time, moving the simulated clock on where there is one.
RunResult record(CLogRecorder& logRecorder, GWaveRecord& control, const QString& deviceName, const Options& options)
{
    RunResult run;
    auto collect = [&](const QStringList& files) {
        ++run.segments;
        for (const QString& file : files)
            if (QFileInfo::exists(file))
                run.files << file;
    };
    QObject::connect(&control, &GWaveRecord::PlayerError, [&](qint32 code) {
        if (run.error.isEmpty())
            run.error = QStringLiteral("the record control reported error %1").arg(code);
    });
    QObject::connect(&logRecorder, &CLogRecorder::NonFatalError, [&](CBDErr& e) {
        err() << "arvo-demo: " << QString(e.description).replace(QLatin1String("\r\n"), QLatin1String(" ")) << Qt::endl;
    });
    QObject::connect(&logRecorder, &CLogRecorder::SegmentClosed, collect);

    try {
        logRecorder.StartLogging();
    } catch (const RaisedError& e) {
        run.error = e.Description;
        return run;
    }
    if (control.Status() == statusTerminated && run.error.isEmpty())
        run.error = QStringLiteral("the record control did not start on \"%1\"").arg(deviceName);
    if (!run.error.isEmpty())
        return run;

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
        if (reached < totalMs && run.error.isEmpty())
            return;
        driver.stop();
        const bool wasCurrent = logRecorder.CurrentEvent()->EventActive && logRecorder.CurrentEvent()->BecameCurrent;
        // Blocks the device finished are still on their way through the event loop.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        logRecorder.StopLogging();
        // The writer closes the files.
        logRecorder.WaitUntilStopped();
        if (wasCurrent) {
            QStringList files;
            for (qint32 n = 0; n < logRecorder.CurrentEvent()->OutputFormatCount(); ++n)
                files << logRecorder.CurrentEvent()->OutputFileName(n);
            collect(files);
        }
        QCoreApplication::quit();
    });
    driver.start();
    QCoreApplication::exec();
    return run;
}

// Lists what was written, each audio file read back; false when one does not read.
bool listFiles(const CLog& log, const QString& logFolder, const QString& shownLogFolder, const QString& deviceName,
               const QString& clockText, const QDateTime& startStored, const RunResult& run)
{
    // The folder by its own name, in the bytes it was given.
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
    for (const QString& path : run.files) {
        QString why;
        if (path.endsWith(QLatin1String(".wav")))
            recorded += lengthOf(path, &why).value_or(0);
    }
    out() << "Recorded:    " << QString::number(recorded, 'f', 3) << " s in " << run.segments << " segment(s), "
          << run.files.size() << " audio file(s), from the boundary of the segment that holds the start\n";
    out() << "Files:\n";
    bool unreadable = false;
    const QDir base(logFolder);
    for (const QString& path : run.files) {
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
    for (const QString& path : run.files) {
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
    return !unreadable;
}

}  // namespace

int main(int argc, char** argv)
{
    GuardedCoreApplication app(argc, argv);
    // The log's writer closes its files before the application object and the static objects go.
    const ProgramThreads::DrainOnReturn drained;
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
    const std::optional<OutputFolder> output = prepareOutput(options, &error);
    if (!output)
        return fail(error);

    // The log's recorder, fed by the program's audio engine and wired as a log window wires it.
    CLogRecorder logRecorder;
    CLog& log = *logRecorder.Log();
    if (!configureLog(log, options, output->logFolder, &error))
        return fail(error);
    const qint16 device = chooseInput();
    DemoRecording feed(logRecorder);
    if (device <= 0 || !feed.initialise(kSampleRate, kChannels, kBufferSeconds, kBuffers, &error) || !feed.control(device))
        return fail(QStringLiteral("no input device (ARVO_VIRTUAL_DEVICES: \"%1\")%2")
                        .arg(qEnvironmentVariable("ARVO_VIRTUAL_DEVICES"), error.isEmpty() ? QString() : QStringLiteral(": ") + error));
    QObject::connect(&feed.engine(), &AudioEngine::ErrorListEntry,
                     [](const QString& text) { err() << "arvo-demo: " << text << Qt::endl; });
    const QString deviceName = feed.engine().DeviceName(device);
    configureStream(*logRecorder.Stream(), output->logFolder, device);
    const QString clockText = startClock(options, log);

    const QDateTime startStored = DateTimeUtilities::ConvertDate(platform::Clock::nowUtc());
    const RunResult run = record(logRecorder, *feed.control(device), deviceName, options);
    if (!run.error.isEmpty())
        return fail(run.error);
    if (run.files.isEmpty())
        return fail(QStringLiteral("no audio arrived from \"%1\"").arg(deviceName));
    if (!listFiles(log, output->logFolder, output->shownLogFolder, deviceName, clockText, startStored, run))
        return fail(QStringLiteral("a file that was written cannot be read back"));
    return 0;
}
