// arvo-capture-demo: the two ends of the capture program's demonstration. "seed" writes a private
// settings store and a log folder (one log on the first sound card, WAV and MP3 outputs, 120
// segments an hour unless told otherwise, silence marks and a DLS service; the benchmarks ask for
// more logs, each in its own folder, and other outputs); "report" lists what the capture program
// recorded there: the file tree, the hour information files and the decoded marks.
#include "demo/demolog.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/general/guardedapplication.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "shared/logtypes/cmark.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/markfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The seeded formats, the sound card settings saved with each log and the memory format that
// lengthOf sets all take these two values, so a change here moves recording and reporting
// together.
constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
using SettingsKeys::kCaptureKey;

// One buffered stream is shared by the whole program. Its text may reach stdout later than it is
// written, at the latest when the stream is destroyed at exit, so report flushes it before an
// error can go to stderr.
QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

// Gives back 1 so that a caller can print and leave in one statement. Exit status 2 is kept for
// the usage text in main.
int fail(const QString& text)
{
    QTextStream(stderr) << "arvo-capture-demo: " << text << Qt::endl;
    return 1;
}

// An output format by its name on the command line: wav (PCM), ima (IMA ADPCM WAV), mp3 (128
// kbit/s), mp2 (192 kbit/s), ogg (128 kbit/s), wma (128 kbit/s, profile 23 of the shipped file),
// all 44.1 kHz stereo; nullptr for any other name.
std::shared_ptr<IAudioFormat> outputFormat(const QString& name)
{
    // The settings are a local object: changes to them reach the format only through
    // setCommonFormat.
    const auto codec = [](qint32 type, int kbps) {
        std::shared_ptr<IAudioFormat> format = ChooseAudioClass(type);
        CommonFormat settings = format->CommonFormat();
        settings.setSampleRate(kSampleRate);
        settings.setChannels(kChannels);
        settings.setBitRate(kbps);
        format->setCommonFormat(settings);
        return format;
    };
    if (name == QLatin1String("wav"))
        return DemoLog::wavFormat(kSampleRate, kChannels);
    if (name == QLatin1String("ima")) {
        // Starts from the PCM WAV format. The 4 bits per sample and format tag 17 together turn it
        // into IMA ADPCM, so both must be changed.
        std::shared_ptr<IAudioFormat> format = DemoLog::wavFormat(kSampleRate, kChannels);
        CommonFormat settings = format->CommonFormat();
        settings.setBitsPerSample(4);
        settings.setFormatTag(17);
        format->setCommonFormat(settings);
        return format;
    }
    if (name == QLatin1String("mp3"))
        return DemoLog::mp3Format(kSampleRate, kChannels, 128);
    if (name == QLatin1String("mp2"))
        return codec(aftMP2, 192);
    if (name == QLatin1String("ogg"))
        return codec(aftOGG, 128);
    if (name == QLatin1String("wma")) {
        // The profile file is set before the format is made because the number 23 has a meaning
        // only within that file.
        CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
        return DemoLog::wmaFormat(23);
    }
    return nullptr;
}

// Logs count from 1, and the first keeps the plain names. With three logs and service DEMO the
// folders are Log1, Log2 and Log3, the names Demo, Demo 2 and Demo 3, and the services DEMO, DEMO2
// and DEMO3, all with the same password. The first failure ends the run and leaves the logs
// already written in place.
int seed(const QString& output, const QString& service, const QString& password, int segmentsPerHour, int logs,
         const std::vector<std::shared_ptr<IAudioFormat>>& outputs)
{
    for (int n = 1; n <= logs; ++n) {
        const QString logFolder = output + QStringLiteral("/Log%1").arg(n);
        if (!QDir().mkpath(logFolder))
            return fail(QStringLiteral("cannot create ") + logFolder);
        const QString name = n == 1 ? QStringLiteral("Demo") : QStringLiteral("Demo %1").arg(n);
        const QString serviceName = n == 1 ? service : service + QString::number(n);
        CLog log;
        // The defaults go in first, so that the settings below override them.
        log.LoadDefaults(LogSettings::All);
        log.setName(name);
        log.description = QStringLiteral("Recorded by the capture program's demo");
        // The narrowing loses nothing, as main lets through at most 16 logs.
        log.setlogNum(qint16(n));
        log.setNumLogSegmentsPerHour(segmentsPerHour);
        DemoLog::setOutputs(log, outputs);
        log.setSilenceDetect(true);
        log.setSDThreshold(2);
        log.setSDPeriod(3);
        log.setZIREnabled(true);
        log.ZIRServiceName = serviceName;
        log.setZIRServicePassword(password);
        if (!DemoLog::saveAutostartLog(log, logFolder, kSampleRate, kChannels))
            return fail(QStringLiteral("cannot write the log settings in ") + logFolder);
        out() << "Seeded " << logFolder << " (log " << n << " \"" << name << "\", DLS service \"" << serviceName << "\")\n";
    }
    // Written only once all logs are saved, so a seeding that fails halfway does not announce logs
    // that are not there.
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), logs);
    // No log processor and no disk alarms in a demo folder.
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0);
    return 0;
}

std::optional<double> lengthOf(const QString& path)
{
    // The cast of a null pointer is null too, so the one test covers both no class for the file
    // and a class that is not an audio file.
    auto file = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClassForFile(path));
    if (!file)
        return std::nullopt;
    file->setMemFormat(WaveFormatRecord::pcm(kSampleRate, kChannels, 16));
    if (file->OpenAudioFile(path, fmRead) != 0)
        return std::nullopt;
    const double seconds = file->AudioLength();
    (void)file->CloseAudioFile();   // a reader's close loses nothing
    return seconds;
}

// The fallback stands after the switch instead of in a default case, so a compiler can still warn
// when a new mark type is not listed here.
QString markKind(enMarkListType t)
{
    switch (t) {
    case mltHardware: return QStringLiteral("logic line");
    case mltSilence: return QStringLiteral("silence");
    case mltUser: return QStringLiteral("user");
    case mltDLS: return QStringLiteral("DLS text");
    case mltSerial: return QStringLiteral("serial text");
    }
    return QStringLiteral("type %1").arg(int(t));
}

// Looks at Log1 only, however many logs were seeded. One sorted list of relative names feeds three
// passes: sizes and lengths, information files, marks. Success means that at least one audio file
// was found.
int report(const QString& output)
{
    const QString logFolder = output + QStringLiteral("/Log1");
    const QDir base(logFolder);
    QStringList files;
    QDirIterator it(logFolder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << base.relativeFilePath(it.next());
    // The directory iterator promises no order; sorting makes two reports comparable.
    files.sort();
    out() << "Files in " << logFolder << ":\n";
    int audio = 0;
    for (const QString& name : std::as_const(files)) {
        const QString path = base.filePath(name);
        out() << "  " << name.leftJustified(36) << QString::number(QFileInfo(path).size()).rightJustified(10) << " bytes";
        // A type of -1 means the name is not an audio file's, and such a file is listed with its
        // size alone.
        if (GetAudioTypeFromFile(name) != -1 && !name.startsWith(QLatin1Char('.'))) {
            ++audio;
            const std::optional<double> secs = lengthOf(path);
            out() << (secs ? QStringLiteral("  %1 s").arg(*secs, 0, 'f', 3) : QStringLiteral("  UNREADABLE"));
        }
        out() << "\n";
    }
    for (const QString& name : std::as_const(files)) {
        if (!name.endsWith(QLatin1String(".INF"), Qt::CaseInsensitive))
            continue;
        out() << "\n" << name << ":\n";
        QFile f(base.filePath(name));
        // Latin-1 gives every byte a character, so no content fails to decode. Line ends become
        // plain newlines for the terminal.
        if (f.open(QIODevice::ReadOnly))
            out() << QString::fromLatin1(f.readAll()).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    }
    for (const QString& name : std::as_const(files)) {
        if (!name.endsWith(QLatin1String(".smk"), Qt::CaseInsensitive) && !name.endsWith(QLatin1String(".umk"), Qt::CaseInsensitive))
            continue;
        // An incomplete read is flagged in the heading, and the marks it did return are still
        // printed.
        const MarkFile::ReadResult marks = MarkFile::readAll(base.filePath(name));
        out() << "\nMarks in " << name << (marks.complete ? "" : " (incomplete)") << ":\n";
        for (const CMark& m : marks.marks) {
            out() << "  " << markKind(m.MarkType()).leftJustified(12) << QString::number(m.fStartTime, 'f', 2).rightJustified(8)
                  << " s to " << QString::number(m.fEndTime, 'f', 2).rightJustified(8) << " s  " << m.sDescription << "\n";
        }
    }
    out().flush();
    return audio > 0 ? 0 : fail(QStringLiteral("no audio file was recorded"));
}

}  // namespace

int main(int argc, char** argv)
{
    GuardedCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // "--segments-per-hour N", "--logs N" and "--outputs a,b,..." may stand anywhere after the
    // command (the benchmarks seed other lengths, several logs and other formats).
    const auto option = [&args](const char* name) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        // Covers not found (-1), the program name (0) and the command (1).
        if (at <= 1)
            return QString();
        const QString value = args.value(at + 1);
        // The limit keeps the removal within the list when the option is the last argument.
        args.remove(at, std::min<qsizetype>(2, args.size() - at));
        return value.isEmpty() ? QStringLiteral("?") : value;
    };
    int segmentsPerHour = 120;
    bool usable = true;
    if (const QString count = option("--segments-per-hour"); !count.isEmpty()) {
        // Text that is no number clears usable and ends in the usage text with status 2, while a
        // number that is not offered is refused here with status 1.
        segmentsPerHour = count.toInt(&usable);
        if (usable && !CLog::IsOfferedSegmentCount(segmentsPerHour))
            return fail(QStringLiteral("--segments-per-hour %1 refused: ").arg(count) + CLog::OfferedSegmentCountsText());
    }
    int logs = 1;
    if (const QString count = option("--logs"); !count.isEmpty()) {
        bool number = false;
        logs = count.toInt(&number);
        if (!number || logs < 1 || logs > 16)
            return fail(QStringLiteral("--logs %1 refused: from 1 to 16 logs").arg(count));
    }
    std::vector<std::shared_ptr<IAudioFormat>> outputs{outputFormat(QStringLiteral("wav")), outputFormat(QStringLiteral("mp3"))};
    if (const QString names = option("--outputs"); !names.isEmpty()) {
        // The list given replaces the default WAV and MP3 outputs instead of adding to them.
        outputs.clear();
        for (const QString& name : names.split(QLatin1Char(','))) {
            // Blanks and case do not matter, so " MP3" is accepted. An empty part, as in
            // "wav,,mp3", matches no format and is refused, so seed never receives a null format.
            outputs.push_back(outputFormat(name.trimmed().toLower()));
            if (!outputs.back())
                return fail(QStringLiteral("--outputs: no output format \"%1\" (wav, ima, mp3, mp2, ogg, wma)").arg(name));
        }
    }
    // Positions count only now that the options are gone: 2 is the folder, 3 the service, 4 the
    // password, the last two with defaults.
    if (usable && args.size() >= 3 && args[1] == QLatin1String("seed"))
        return seed(QDir(args[2]).absolutePath(), args.value(3, QStringLiteral("DEMO")), args.value(4, QStringLiteral("demo")),
                    segmentsPerHour, logs, outputs);
    if (usable && args.size() >= 3 && args[1] == QLatin1String("report"))
        return report(QDir(args[2]).absolutePath());
    QTextStream(stderr) << "Usage: arvo-capture-demo seed <folder> [service password] [--segments-per-hour N] [--logs N] "
                           "[--outputs wav,ima,mp3,mp2,ogg,wma] | report <folder>\n";
    return 2;
}
