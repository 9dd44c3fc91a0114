// A PCM WAV into MP3 of the same rate and channels with libmp3lame alone, written as the full
// conversion writes: under a claimed ".<name>.part" beside the destination, renamed over it once
// complete, nothing left under either name on failure.
#include "converter/wavtomp3.h"

#include "converter/reencodecommandline.h"
#include "converter/reencodeformatcheck.h"
#include "platform/mediacore/commonformat.h"
#include "platform/riff/rifffile.h"
#include "shared/audiofiles/partfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <lame/lame.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint32 kTypeMP3 = 4;
constexpr quint32 kWave = platform::makeFourCC('W', 'A', 'V', 'E');
constexpr quint32 kFmt = platform::makeFourCC('f', 'm', 't', ' ');
constexpr quint32 kData = platform::makeFourCC('d', 'a', 't', 'a');

// What the source's header says, when it is 16-bit PCM whose data lies wholly in the file.
struct PcmSource {
    int sampleRate = 0;
    int channels = 0;
    qint64 dataOffset = 0;
    qint64 dataBytes = 0;
};

std::optional<PcmSource> readPcmHeader(const QString& path)
{
    platform::RiffFile file;
    if (!file.open(path, platform::RiffFile::ReadOnly))
        return std::nullopt;
    const qint64 fileSize = file.size();
    platform::RiffChunk riff;
    riff.fccType = kWave;
    if (!file.descend(riff, nullptr, platform::RiffFile::FindRiff))
        return std::nullopt;
    platform::RiffChunk fmt;
    fmt.ckid = kFmt;
    if (!file.descend(fmt, &riff, platform::RiffFile::FindChunk) || fmt.cksize < 16)
        return std::nullopt;
    unsigned char f[16];
    if (file.read(f, 16) != 16)
        return std::nullopt;
    const auto u16 = [&](int at) { return int(f[at]) | (int(f[at + 1]) << 8); };
    const auto u32 = [&](int at) { return qint64(u16(at)) | (qint64(u16(at + 2)) << 16); };
    PcmSource s;
    s.channels = u16(2);
    s.sampleRate = int(u32(4));
    if (u16(0) != 1 || u16(14) != 16 || (s.channels != 1 && s.channels != 2) || u16(12) != 2 * s.channels
        || s.sampleRate <= 0)
        return std::nullopt;
    if (!file.ascend(fmt))
        return std::nullopt;
    platform::RiffChunk data;
    data.ckid = kData;
    if (!file.descend(data, &riff, platform::RiffFile::FindChunk))
        return std::nullopt;
    s.dataOffset = data.dataOffset;
    s.dataBytes = qint64(data.cksize);
    // Sizes left at placeholders (a writer that did not finish) are the full conversion's to repair.
    if (s.dataBytes <= 0 || s.dataBytes % (2 * s.channels) != 0 || s.dataOffset + s.dataBytes > fileSize)
        return std::nullopt;
    return s;
}

// A temporary in the folder that no living writer claims: the full conversion recovers those first.
bool holdsLeftovers(const QString& folder)
{
    const QDir dir(folder);
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : names) {
        if (!PartFile::IsPartName(name))
            continue;
        const QByteArray native = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const int fd = ::open(native.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return true;
        const bool claimed = PartFile::ClaimedByWriter(fd);
        ::close(fd);
        if (!claimed)
            return true;
    }
    return false;
}

bool isSpecialFile(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
}

bool sameFile(const QString& a, const QString& b)
{
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(QFile::encodeName(a).toStdString()),
                                       std::filesystem::path(QFile::encodeName(b).toStdString()), error);
}

bool writeAll(int fd, const unsigned char* data, qint64 bytes)
{
    while (bytes > 0) {
        const ssize_t n = ::write(fd, data, size_t(bytes));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        bytes -= n;
    }
    return true;
}

struct LameDeleter {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};

// Encodes the source's data into the open part file; an empty text on success.
QString encode(const WavToMp3::Plan& pcm, int out)
{
    std::unique_ptr<lame_global_flags, LameDeleter> gf(lame_init());
    if (!gf)
        return QStringLiteral("The MP3 encoder could not be made");
    // As the codec library sets the encoder up: constant bit rate, joint stereo, its own quality.
    lame_set_in_samplerate(gf.get(), pcm.sampleRate);
    lame_set_out_samplerate(gf.get(), pcm.sampleRate);
    lame_set_num_channels(gf.get(), pcm.channels);
    lame_set_mode(gf.get(), pcm.channels == 2 ? JOINT_STEREO : MONO);
    lame_set_VBR(gf.get(), vbr_off);
    lame_set_brate(gf.get(), pcm.kbps);
    // The Info frame with the encoder's delay and padding: readers cut exactly the frames written.
    lame_set_bWriteVbrTag(gf.get(), 1);
    if (lame_init_params(gf.get()) < 0)
        return QStringLiteral("The MP3 encoder refused %1 Hz, %2 channel(s), %3 kbit/s")
            .arg(pcm.sampleRate).arg(pcm.channels).arg(pcm.kbps);

    QFile in(pcm.source);
    if (!in.open(QIODevice::ReadOnly) || !in.seek(pcm.dataOffset))
        return QStringLiteral("Cannot read the source %1: %2").arg(pcm.source, in.errorString());
    const int frameBytes = 2 * pcm.channels;
    const qint64 framesPerRead = pcm.sampleRate;   // a second at a time
    std::vector<short> samples(size_t(framesPerRead * pcm.channels));
    std::vector<unsigned char> mp3(size_t(framesPerRead * 5 / 4 + 7200));
    qint64 left = pcm.dataBytes;
    while (left > 0) {
        const qint64 want = std::min(left, framesPerRead * frameBytes);
        if (in.read(reinterpret_cast<char*>(samples.data()), want) != want)
            return QStringLiteral("Reading the source failed at byte %1 of %2").arg(pcm.dataBytes - left).arg(pcm.dataBytes);
        left -= want;
        const int frames = int(want / frameBytes);
        const int n = pcm.channels == 2
            ? lame_encode_buffer_interleaved(gf.get(), samples.data(), frames, mp3.data(), int(mp3.size()))
            : lame_encode_buffer(gf.get(), samples.data(), samples.data(), frames, mp3.data(), int(mp3.size()));
        if (n < 0)
            return QStringLiteral("The MP3 encoder failed (code %1)").arg(n);
        if (!writeAll(out, mp3.data(), n))
            return QStringLiteral("Writing the destination failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    const int n = lame_encode_flush(gf.get(), mp3.data(), int(mp3.size()));
    if (n < 0)
        return QStringLiteral("The MP3 encoder failed at the end (code %1)").arg(n);
    if (!writeAll(out, mp3.data(), n))
        return QStringLiteral("Writing the destination failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // The encoder left room for its Info frame at the start; now that the length is known, fill it.
    const size_t tagBytes = lame_get_lametag_frame(gf.get(), mp3.data(), mp3.size());
    if (tagBytes == 0 || tagBytes > mp3.size())
        return QStringLiteral("The MP3 encoder gave no Info frame");
    if (::pwrite(out, mp3.data(), tagBytes, 0) != ssize_t(tagBytes))
        return QStringLiteral("Writing the destination failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

}  // namespace

namespace WavToMp3 {

std::optional<Plan> PlanFor(const ReencodeCommandLine& commandLine)
{
    // Progress texts, profile files and the debug log belong to the full conversion.
    if (commandLine.status() != ReencodeCommandLine::Status::Ok || !commandLine.prxFile().isEmpty()
        || !commandLine.progressWindow().isEmpty() || commandLine.debugLevel() != 0)
        return std::nullopt;
    const std::optional<CommonFormat> format = CommonFormat::fromFormatText(commandLine.destinationFormatText());
    if (!format || format->FormatType() != kTypeMP3 || !ReencodeFormatCheck::problem(*format, QString()).isEmpty())
        return std::nullopt;
    const QString source = QFileInfo(commandLine.sourceFile()).absoluteFilePath();
    const QString destination = QFileInfo(commandLine.destinationFile()).absoluteFilePath();
    const QFileInfo sourceInfo(source);
    const QFileInfo destinationInfo(destination);
    const QString folder = destinationInfo.absolutePath();
    // Every case the full conversion refuses or treats specially stays with it.
    if (sourceInfo.suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) != 0 || !sourceInfo.isFile()
        || destinationInfo.isDir() || isSpecialFile(destination) || !QFileInfo(folder).isDir()
        || (destinationInfo.exists() && sameFile(source, destination)))
        return std::nullopt;
    const std::optional<PcmSource> pcm = readPcmHeader(source);
    if (!pcm || pcm->sampleRate != format->SampleRate() || pcm->channels != format->Channels())
        return std::nullopt;
    if (holdsLeftovers(folder))
        return std::nullopt;
    Plan plan;
    plan.source = source;
    plan.destination = destination;
    plan.sampleRate = pcm->sampleRate;
    plan.channels = pcm->channels;
    plan.kbps = format->BitRate() > 0 ? format->BitRate() : 128;
    plan.dataOffset = pcm->dataOffset;
    plan.dataBytes = pcm->dataBytes;
    return plan;
}

int Copy(const Plan& plan, QString* error)
{
    error->clear();

    PartFile::Lock claim;
    const QString part = PartFile::CreateFor(plan.destination, &claim);
    if (part.isEmpty()) {
        *error = QStringLiteral("No free temporary name beside %1").arg(plan.destination);
        return ReencodeFailed;
    }
    const int out = ::open(QFile::encodeName(part).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    QString why = out < 0 ? QStringLiteral("Cannot create the destination: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))
                          : encode(plan, out);
    // A finished recording is readable by the players, as the audio classes leave theirs.
    if (out >= 0 && why.isEmpty() && ::fchmod(out, 0644) != 0)
        why = QStringLiteral("Cannot make the destination readable: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (out >= 0 && ::close(out) != 0 && why.isEmpty())
        why = QStringLiteral("Cannot complete the destination: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // rename() replaces an earlier destination in one step: readers see the old file or the new one.
    if (why.isEmpty()
        && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(plan.destination).constData()) != 0)
        why = QStringLiteral("Cannot rename the copy to %1").arg(plan.destination);
    if (!why.isEmpty()) {
        QFile::remove(part);
        *error = why;
        return ReencodeFailed;
    }
    return ReencodeCopied;
}

}  // namespace WavToMp3
