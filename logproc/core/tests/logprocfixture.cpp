// Real log folders for the processor's tests.
#include "logprocfixture.h"

#include "shared/logmodel/cstream.h"
#include "platform/mediacore/commonformat.h"
#include "platform/profile/inifile.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/logmodel/chourlyinf.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logtypes/waveformatrecord.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

namespace logprocfixture {

// Handed to the processor as an argument and used by registerLogger and setLogCount, so both sides
// look at the same list.
const QString kListKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");

namespace {

// Turns a kind's name into a format object. The names are tried in turn and whatever matches none
// of them ends as PCM, so a misspelt kind gives PCM and no error.
std::shared_ptr<IAudioFormat> formatOf(const QString& kind)
{
    if (kind == QLatin1String("none"))
        return AVAudio::ChooseAudioClass(aftNoAudio);
    const struct {
        const char* kind;
        qint32 type;
        qint32 kbps;
    } codecs[] = {{"mp3", aftMP3, 128}, {"mp2", aftMP2, 192}, {"ogg", aftOGG, 128}};
    for (const auto& c : codecs) {
        if (kind == QLatin1String(c.kind)) {
            auto f = std::make_shared<CAudioNCT>();
            f->SetFileFormat(c.type, 44100, c.kbps, 2, 0);
            return f;
        }
    }
    if (kind == QLatin1String("wma")) {
        // The profile file is named before the profile number is set, because the number selects
        // an entry of that file.
        CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
        auto f = std::dynamic_pointer_cast<CAudioWMA>(AVAudio::ChooseAudioClass(aftWMA));
        f->setProfileNum(23);   // 128 kbit/s, 44.1 kHz stereo in the shipped profile file
        return f;
    }
    auto f = std::make_shared<CAudioACM>();
    // 17 is the WAVE format tag of IMA ADPCM, 1 that of PCM.
    f->SetFileFormat(44100, 2, kind == QLatin1String("ima") ? 17 : 1);
    return f;
}

// Makes 16-bit stereo samples at 44.1 kHz, four bytes a frame: 2.5 seconds give 110250 frames and
// 441000 bytes. A fraction of a frame is cut off.
QByteArray tone(double seconds)
{
    const qint64 frames = qint64(seconds * 44100);
    QByteArray bytes(frames * 4, '\0');
    auto* s = reinterpret_cast<qint16*>(bytes.data());
    for (qint64 i = 0; i < frames; ++i) {
        // The peak of 8000 stays far below 32767, so the cast cannot overflow. Left and right
        // carry different pitches.
        s[2 * i] = qint16(8000 * std::sin(2 * M_PI * 440.0 * double(i) / 44100.0));
        s[2 * i + 1] = qint16(8000 * std::sin(2 * M_PI * 660.0 * double(i) / 44100.0));
    }
    return bytes;
}

// Moves by whole days from today, not from the day of the hour's folder. Even hour 23 of yesterday
// is behind the clock, so "past" holds at whatever time the test runs. Other texts, such as the
// "-1" of a point already done, go through unchanged.
QString pointText(const QString& spec, int hour)
{
    const qint32 day = today();
    CLogInfo li;
    li.HourNumber = qint16(hour);
    li.SegmentNo = 0;
    if (spec == QLatin1String("past"))
        li.setDaySerial(day - 1);
    else if (spec == QLatin1String("future"))
        li.setDaySerial(day + 5);
    else
        return spec;
    return CHourlyInf::FormatActionPoint(&li);
}

}  // namespace

// Reads the clock at each call; a test that compares several days with each other should count
// them from one result.
qint32 today()
{
    return DateTimeUtilities::Now().Day;
}

QString makeLog(const QString& root, const QString& name, const QList<OutputSpec>& outputs)
{
    QList<OutputFormats> formats;
    for (const OutputSpec& o : outputs)
        formats.append({formatOf(o.production), formatOf(o.standard), formatOf(o.archive)});
    return makeLog(root, name, formats);
}

QString makeLog(const QString& root, const QString& name, const QList<OutputFormats>& outputs)
{
    const QString path = root + QLatin1Char('/') + name;
    QDir().mkpath(path);
    CLog log;
    // The defaults are loaded first so that the settings below have the last word.
    log.LoadDefaults(-1);
    log.setName(name);
    log.setNumLogSegmentsPerHour(120);
    // The three periods end a day apart, so a test picks the one an hour is in by the age of its
    // folder.
    log.setStandardHours(24);
    log.setArchiveHours(48);
    log.setDeleteHours(72);
    log.setOutputFormatCount(qint32(outputs.size()));
    for (int i = 0; i < outputs.size(); ++i) {
        auto periods = std::make_shared<ClogPeriods>();
        periods->setFormatName(QStringLiteral("Output %1").arg(i + 1));
        // Period 0 is production, 1 standard and 2 archive.
        periods->setPeriod(0, outputs[i].production);
        periods->setPeriod(1, outputs[i].standard);
        periods->setPeriod(2, outputs[i].archive);
        log.setAudioFormat(i, periods);
    }
    log.SaveLog(path, -1);
    return path;
}

// Writes only this logger's own key. LogCount is left to setLogCount, which a test calls as well.
void registerLogger(int n, const QString& logPath, bool enabled)
{
    auto& store = platform::RegistryStore::instance();
    const QString key = kListKey + QStringLiteral("\\Logger%1").arg(n);
    store.setValue(key, QStringLiteral("LogPath"), logPath);
    // True is stored as -1, not 1.
    store.setValue(key, QStringLiteral("Enabled"), enabled ? -1 : 0);
}

void setLogCount(int count)
{
    platform::RegistryStore::instance().setValue(kListKey, QStringLiteral("LogCount"), count);
}

QString hourFolder(const QString& logPath, qint32 day, int hour)
{
    CLog log;
    // This CLog is not loaded from the folder, so it is given the same 120 segments an hour that
    // makeLog saves.
    log.setNumLogSegmentsPerHour(120);
    const QString folder = logPath + QLatin1Char('/') + log.GetHourFolder(day, qint16(hour));
    // A folder that already exists counts as success, so writeInf and a test can both ask for the
    // same hour.
    QDir().mkpath(folder);
    return folder;
}

QString writeInf(const QString& logPath, qint32 day, int hour, const PointSet& points)
{
    const QString folder = hourFolder(logPath, day, hour);
    // Hour 9 gives 090000.INF, the hour padded to two digits.
    const QString file = folder + QStringLiteral("/%1.INF").arg(QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')) + QStringLiteral("0000"));
    const QString section = QStringLiteral("ActionDates");
    platform::IniFile::writeString(file, QStringLiteral("Segments"), QStringLiteral("NumSegs"), QStringLiteral("120"));
    // A null text leaves the key out altogether, while an empty one that is not null would still
    // be written.
    if (!points.standard.isNull())
        platform::IniFile::writeString(file, section, QStringLiteral("StandardAudioAt"), pointText(points.standard, hour));
    if (!points.archive.isNull())
        platform::IniFile::writeString(file, section, QStringLiteral("ArchiveAudioAt"), pointText(points.archive, hour));
    if (!points.del.isNull())
        platform::IniFile::writeString(file, section, QStringLiteral("DeleteAudioAt"), pointText(points.del, hour));
    return file;
}

void writeAudio(const QString& path, const QString& kind, double seconds)
{
    // The setting belongs to AVAudio as a whole, not to this file, so it is put back at the end
    // for whatever runs next in the process.
    const bool indirect = AVAudio::WriteIndirect();
    AVAudio::SetWriteIndirect(false);
    auto format = formatOf(kind);
    // The object that describes the format is also the one that writes the file.
    auto file = std::dynamic_pointer_cast<IAudioFile>(format);
    // Describes the samples handed in, not those stored, and must match what tone() makes.
    file->setMemFormat(WaveFormatRecord::pcm(44100, 2, 16));
    file->setBufLenSecs(1.0);
    if (file->OpenAudioFile(path, fmWrite) == 0) {
        const QByteArray pcm = tone(seconds);
        // The classes take at most a buffer's length a call.
        for (qsizetype at = 0; at < pcm.size(); at += 176400) {
            // 176400 bytes are one second of 44100 frames, the buffer length set above. For 2.5
            // seconds the pieces are 176400, 176400 and 88200 bytes.
            const qsizetype n = qMin<qsizetype>(176400, pcm.size() - at);
            if (file->WriteAudioData(pcm.constData() + at, qint32(n)) < 0)
                qFatal("writeAudio: %s could not be written", qPrintable(path));   // no test can use it
        }
        // Closing is checked too, since a file whose writes all succeeded can still fail to be
        // completed.
        if (file->CloseAudioFile() != 0)
            qFatal("writeAudio: %s could not be completed", qPrintable(path));
    }
    AVAudio::SetWriteIndirect(indirect);
}

// Asks two readers: FFmpeg for codec, rate and channels, then CodecFileObject for length and
// format tag. A file FFmpeg cannot open returns at once with the defaults, ok false and the codec
// empty.
AudioFacts inspect(const QString& path)
{
    AudioFacts facts;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, QFile::encodeName(path).constData(), nullptr, nullptr) != 0)
        return facts;
    if (avformat_find_stream_info(ctx, nullptr) >= 0 && ctx->nb_streams > 0) {
        // Only the first stream is looked at, which suits files holding a single audio stream.
        const AVCodecParameters* p = ctx->streams[0]->codecpar;
        facts.codec = QString::fromLatin1(avcodec_get_name(p->codec_id));
        facts.rate = p->sample_rate;
        facts.channels = p->ch_layout.nb_channels;
    }
    avformat_close_input(&ctx);
    try {
        CodecFileObject f;
        f.OpenForReading(path);
        facts.seconds = double(f.LengthMs()) / 1000.0;
        facts.formatTag = f.FormatTag();
        f.CloseFile();
        // Reached only if none of the calls above threw, so ok can be false although codec and
        // rate are filled in.
        facts.ok = true;
    } catch (...) {
    }
    return facts;
}

QString readPoint(const QString& infPath, const QString& key)
{
    // The fallback text tells a key that is absent from one that is present but empty.
    return platform::IniFile::readString(infPath, QStringLiteral("ActionDates"), key, QStringLiteral("<missing>"));
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one, so a test of existence needs
    // its own check.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList actionLogLines(const QString& logPath)
{
    QStringList lines;
    // Files come in the order the directory gives them, not sorted, so lines of different files
    // have no dependable order.
    QDirIterator it(logPath, {QStringLiteral("*.LOG")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString text = QString::fromLatin1(readAll(it.next()));
        // A run of line ends counts as one break, so CR LF pairs and blank lines add no empty
        // entries.
        for (const QString& l : text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
            lines << l;
    }
    return lines;
}

}  // namespace logprocfixture
