// Recovery of recordings cut short by a crash: completes the recorder's own temporaries and gives
// them their final names.
#include "shared/audiofiles/audiorecovery.h"

#include "shared/audiofiles/codeckit/audiofileinfo.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/oggpages.h"
#include "shared/audiofiles/convcore/wavheader.h"
#include "shared/audiofiles/partfile.h"
#include "shared/general/bdgeneral.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AudioRecovery {

namespace {

bool writeU32(int fd, qint64 offset, quint32 v)
{
    const quint8 b[4] = {quint8(v), quint8(v >> 8), quint8(v >> 16), quint8(v >> 24)};
    return ::pwrite(fd, b, 4, off_t(offset)) == 4;
}

bool fail(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}

bool isAsfContent(int fd)
{
    quint8 head[4];
    return WavHeader::ReadAt(fd, 0, head, 4) && head[0] == 0x30 && head[1] == 0x26 && head[2] == 0xB2 && head[3] == 0x75;
}

bool isWavContent(int fd)
{
    quint8 head[12];
    return WavHeader::ReadAt(fd, 0, head, 12) && WavHeader::IsRiffWave(head);
}

// True when a WAV or ASF temporary ends before its first sample: cut off in its header, or with
// a data chunk or object that holds no whole block or packet. A writer killed while it opened the
// file, or before its first buffer (a segment prepared ahead of its start), leaves such a file.
bool endsBeforeAudio(int fd, qint64 fileSize)
{
    quint8 head[30];
    if (fileSize < 30 || !WavHeader::ReadAt(fd, 0, head, 30))
        return fileSize < 30;
    if (WavHeader::IsRiffWave(head)) {
        qint64 offset = 12;
        quint16 align = 1;
        for (int guard = 0; guard < 64; ++guard) {
            WavHeader::Chunk chunk;
            if (offset + 8 > fileSize || !WavHeader::ReadChunk(fd, offset, &chunk))
                return offset + 8 > fileSize;
            if (chunk.is("data"))
                return fileSize - chunk.body < align;
            if (chunk.body + qint64(chunk.size) > fileSize)
                return true;   // a header chunk cut off: nothing was written after it
            quint8 f[16];
            if (chunk.is("fmt ") && chunk.size >= 16 && WavHeader::ReadAt(fd, chunk.body, f, 16))
                align = qMax<quint16>(WavHeader::ParseFormat(f).blockAlign, 1);
            offset = chunk.next;
        }
        return false;
    }
    if (head[0] == 0x30 && head[1] == 0x26 && head[2] == 0xB2 && head[3] == 0x75) {
        quint64 headerSize = 0;
        std::memcpy(&headerSize, head + 16, 8);
        quint8 props[104];
        // The file properties give the packet size; a file shorter than its header and the data
        // object's head, or than one packet after them, holds no audio.
        const qint64 dataStart = qint64(headerSize) + 50;
        if (headerSize < 30 || dataStart > fileSize)
            return headerSize >= 30 && headerSize < quint64(1) << 40;
        for (qint64 at = 30; at + 24 <= qint64(headerSize);) {
            quint8 object[24];
            if (!WavHeader::ReadAt(fd, at, object, 24))
                return false;
            quint64 size = 0;
            std::memcpy(&size, object + 16, 8);
            static const quint8 kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                       0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
            if (std::memcmp(object, kFileProperties, 16) == 0 && size >= 104 && WavHeader::ReadAt(fd, at, props, 104)) {
                const quint32 packetSize = WavHeader::U32(props + 92);
                return packetSize > 0 && fileSize - dataStart < packetSize;
            }
            if (size < 24)
                break;
            at += qint64(size);
        }
    }
    return false;
}

// A conversion writes its copy as ".<name>.part" (or ".<name>.reencode-<hex>.tmp") and that copy's
// writer as a temporary of its own: a temporary standing for one of these is an unfinished copy.
bool isConversionTemporary(const QString& fileName)
{
    static const QRegularExpression longName(QStringLiteral("^\\..*\\.reencode-[0-9a-f]{8}\\.tmp$"));
    return PartFile::IsPartName(fileName) || longName.match(fileName).hasMatch();
}

}  // namespace

bool CompleteWavHeader(int fd, QString* why)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(why, QString::fromLocal8Bit(std::strerror(errno)));
    const qint64 fileSize = st.st_size;
    if (!isWavContent(fd))
        return fail(why, QStringLiteral("no RIFF WAVE header"));
    qint64 offset = 12;
    qint64 factOffset = -1;
    quint16 tag = 0, channels = 0, align = 0;
    quint32 rate = 0, avg = 0;
    bool haveFormat = false;
    for (int guard = 0; guard < 64; ++guard) {
        WavHeader::Chunk chunk;
        if (!WavHeader::ReadChunk(fd, offset, &chunk))
            return fail(why, QStringLiteral("no data chunk"));
        const quint32 size = chunk.size;
        const qint64 body = chunk.body;
        if (chunk.is("data")) {
            if (!haveFormat)
                return fail(why, QStringLiteral("no format before the data"));
            // The recorder's temporaries end in their data chunk: it holds every whole block there.
            const qint64 available = fileSize - body;
            qint64 dataSize = available - available % qMax<quint16>(align, 1);
            dataSize = qMin<qint64>(dataSize, 0xFFFFFFFFLL - body);
            const qint64 riffSize = qMin<qint64>(body + dataSize + (dataSize & 1) - 8, 0xFFFFFFFFLL);
            if (!writeU32(fd, offset + 4, quint32(dataSize)) || !writeU32(fd, 4, quint32(riffSize)))
                return fail(why, QString::fromLocal8Bit(std::strerror(errno)));
            if (factOffset >= 0 && tag != 1) {
                quint32 frames = 0;
                if (tag == 17 && align > 4 * channels && channels > 0) {
                    const qint64 perBlock = qint64(align - 4 * channels) * 2 / channels + 1;
                    frames = quint32(qMin<qint64>(dataSize / align * perBlock, 0xFFFFFFFFLL));
                } else if (avg > 0) {
                    frames = quint32(std::nearbyint(double(dataSize) / avg * rate));
                }
                if (!writeU32(fd, factOffset, frames))
                    return fail(why, QString::fromLocal8Bit(std::strerror(errno)));
            }
            ::fsync(fd);
            return true;
        }
        if (body + qint64(size) > fileSize)
            return fail(why, QStringLiteral("a chunk runs past the end of the file"));
        if (chunk.is("fmt ") && size >= 16) {
            quint8 f[16];
            if (!WavHeader::ReadAt(fd, body, f, 16))
                return fail(why, QStringLiteral("unreadable format"));
            const WavHeader::Format format = WavHeader::ParseFormat(f);
            tag = format.tag;
            channels = format.channels;
            rate = format.sampleRate;
            avg = format.bytesPerSecond;
            align = format.blockAlign;
            haveFormat = true;
        } else if (chunk.is("fact") && size >= 4) {
            factOffset = body;
        }
        offset = chunk.next;
    }
    return fail(why, QStringLiteral("too many chunks"));
}

bool CompleteAsfHeader(int fd, QString* why)
{
    // A writer that died leaves the sizes, packet counts and durations of the header at 0; the
    // packets themselves are whole up to the last one the disk received.
    static const quint8 kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                       0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static const quint8 kData[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                     0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static const quint8 kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                               0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(why, QString::fromLocal8Bit(std::strerror(errno)));
    const qint64 fileSize = st.st_size;
    quint8 head[30];
    if (!WavHeader::ReadAt(fd, 0, head, 30) || std::memcmp(head, kHeader, 16) != 0)
        return fail(why, QStringLiteral("no ASF header"));
    quint64 headerSize = 0;
    std::memcpy(&headerSize, head + 16, 8);
    if (headerSize < 30 || qint64(headerSize) + 50 > fileSize)
        return fail(why, QStringLiteral("the header is cut short"));
    qint64 fileProperties = -1;
    for (qint64 at = 30; at + 24 <= qint64(headerSize);) {
        quint8 object[24];
        if (!WavHeader::ReadAt(fd, at, object, 24))
            return fail(why, QStringLiteral("unreadable header"));
        quint64 size = 0;
        std::memcpy(&size, object + 16, 8);
        if (std::memcmp(object, kFileProperties, 16) == 0 && size >= 104)
            fileProperties = at;
        if (size < 24)
            break;
        at += qint64(size);
    }
    quint8 props[104];
    quint8 data[50];
    if (fileProperties < 0 || !WavHeader::ReadAt(fd, fileProperties, props, 104) || !WavHeader::ReadAt(fd, qint64(headerSize), data, 50)
        || std::memcmp(data, kData, 16) != 0)
        return fail(why, QStringLiteral("no file properties or data object"));
    quint64 preroll = 0;
    std::memcpy(&preroll, props + 80, 8);
    const quint32 packetSize = WavHeader::U32(props + 92);
    if (packetSize == 0 || packetSize != WavHeader::U32(props + 96))
        return fail(why, QStringLiteral("packets of varying size"));
    const qint64 packetsStart = qint64(headerSize) + 50;
    const qint64 packets = (fileSize - packetsStart) / packetSize;
    if (packets <= 0)
        return fail(why, QStringLiteral("no whole data packet"));
    // The last packet's send time and duration give the length.
    quint8 packet[24];
    if (!WavHeader::ReadAt(fd, packetsStart + (packets - 1) * packetSize, packet, 24))
        return fail(why, QStringLiteral("unreadable data packet"));
    int p = 1;
    if (packet[0] & 0x80)
        p += packet[0] & 0x0F;
    const auto fieldSize = [](int type) { return type == 3 ? 4 : type; };
    const quint8 lengthTypes = packet[p];
    p += 2 + fieldSize((lengthTypes >> 5) & 3) + fieldSize((lengthTypes >> 1) & 3) + fieldSize((lengthTypes >> 3) & 3);
    if (p + 6 > 24)
        return fail(why, QStringLiteral("damaged data packet"));
    const quint64 endMs = quint64(WavHeader::U32(packet + p)) + WavHeader::U16(packet + p + 4);
    const quint64 dataObjectSize = 50 + quint64(packets) * packetSize;
    const auto put64 = [&](qint64 offset, quint64 v) {
        quint8 b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = quint8(v >> (8 * i));
        return ::pwrite(fd, b, 8, off_t(offset)) == 8;
    };
    if (!put64(fileProperties + 40, headerSize + dataObjectSize) || !put64(fileProperties + 56, quint64(packets))
        || !put64(fileProperties + 64, (endMs + preroll) * 10000) || !put64(fileProperties + 72, endMs * 10000)
        || !put64(qint64(headerSize) + 16, dataObjectSize) || !put64(qint64(headerSize) + 40, quint64(packets)))
        return fail(why, QString::fromLocal8Bit(std::strerror(errno)));
    ::fsync(fd);
    return true;
}

bool EndsBeforeAudio(int fd, qint64 size)
{
    return endsBeforeAudio(fd, size);
}

bool TrimOverstatedWav(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !isWavContent(fd)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool right = false;
    qint64 offset = 12;
    for (int guard = 0; guard < 64; ++guard) {
        quint8 h[8];
        if (!WavHeader::ReadAt(fd, offset, h, 8))
            break;
        const quint32 size = WavHeader::U32(h + 4);
        if (std::memcmp(h, "data", 4) == 0) {
            right = qint64(size) <= st.st_size - (offset + 8) || CompleteWavHeader(fd, nullptr);
            break;
        }
        offset += 8 + qint64(size) + (size & 1);
    }
    ::close(fd);
    return right;
}

WavTemporary FinishWavTemporary(const QString& temporary, const QString& finalName, QString* why)
{
    const QByteArray native = QFile::encodeName(temporary);
    const int fd = ::open(native.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fail(why, QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return WavTemporary::Kept;
    }
    WavTemporary done = WavTemporary::Kept;
    if (endsBeforeAudio(fd, st.st_size)) {
        if (::unlink(native.constData()) == 0)
            done = WavTemporary::NoAudio;
        else
            fail(why, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (CompleteWavHeader(fd, why)) {
        if (PartFile::RenameSynced(temporary, finalName))
            done = WavTemporary::Named;
        else
            fail(why, QStringLiteral("cannot rename it: ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::close(fd);
    return done;
}

}  // namespace AudioRecovery

QList<RecoveryResult> RecoverInterruptedFiles(const QString& folder)
{
    QList<RecoveryResult> results;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : names) {
        if (!PartFile::IsPartName(name))
            continue;
        const QString path = dir.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;   // not a temporary this recorder wrote
        RecoveryResult r;
        r.temporary = path;
        r.finalName = PartFile::FinalNameOf(path);
        if (r.finalName.isEmpty())
            continue;
        const int fd = ::open(native.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat opened {};
        if (fd < 0 || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino) {
            if (fd >= 0)
                ::close(fd);
            r.message = QStringLiteral("Cannot open the temporary");
            results.append(r);
            continue;
        }
        // A temporary whose writer still holds its claim is being recorded right now (a running
        // recorder's current segment, a conversion under way): not a leftover.
        if (PartFile::ClaimedByWriter(fd)) {
            ::close(fd);
            WriteDebugLog(QStringLiteral("Recovery: ") + path + QStringLiteral(": in use by its writer, left alone"), dlBuffer);
            continue;
        }
        // Never named final: a temporary without audio (the segment's own recording takes the name
        // when it comes), and a conversion's copy cut short (its source is still there and is
        // converted again).
        QString removal;
        if (opened.st_size == 0)
            removal = QStringLiteral("Empty temporary removed");
        else if (AudioRecovery::isConversionTemporary(QFileInfo(r.finalName).fileName()))
            removal = QStringLiteral("Unfinished conversion output removed");
        else if (AudioRecovery::endsBeforeAudio(fd, opened.st_size))
            removal = QStringLiteral("Temporary without audio removed");
        if (!removal.isEmpty()) {
            r.removed = ::unlink(native.constData()) == 0;
            r.message = r.removed ? removal
                                  : QStringLiteral("Cannot remove the temporary: ") + QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            WriteDebugLog(QStringLiteral("Recovery: ") + path + QStringLiteral(": ") + r.message, dlProcedure);
            results.append(r);
            continue;
        }
        QString why;
        bool usable = true;
        if (AudioRecovery::isWavContent(fd)) {
            usable = AudioRecovery::CompleteWavHeader(fd, &why);
        } else if (AudioRecovery::isAsfContent(fd)) {
            usable = AudioRecovery::CompleteAsfHeader(fd, &why);
        }
        if (usable && !AudioRecovery::isWavContent(fd)) {
            // An Ogg file a continuing writer died in before its stream's first audio page ends in
            // a stream of headers, or part of them, that holds nothing and that a Vorbis decoder
            // may not open past: the file ends where that stream began. A stream the writer died
            // in after its audio began ends with its last whole page, marked as its stream's last,
            // so the file is a chain of whole streams (a page cut off after it is no audio).
            codeckit::OggChain chain;
            if (codeckit::scanOggChain(path, &chain)) {
                const qint64 end = chain.audiolessFrom > 0 ? chain.audiolessFrom : chain.end;
                if (end < opened.st_size && (::ftruncate(fd, end) != 0 || ::fsync(fd) != 0)) {
                    usable = false;
                    why = QStringLiteral("its pages cannot be cut to their last whole one: ")
                        + QString::fromLocal8Bit(std::strerror(errno));
                } else if (chain.audiolessFrom < 0 && chain.unendedPage >= 0
                           && !codeckit::endOggStream(path, chain.unendedPage)) {
                    usable = false;
                    why = QStringLiteral("its last stream cannot be ended");
                }
            }
        }
        if (usable && !AudioRecovery::isWavContent(fd)) {
            // Compressed files are frames or pages a reader resynchronises on: they need no
            // completion, only a check that they open.
            try {
                AudioFileInfo info;
                info.Open(path);
            } catch (const CodecKitError& e) {
                usable = false;
                why = e.Description;
            }
        }
        if (!usable) {
            r.message = QStringLiteral("The recording cannot be completed (") + why + QStringLiteral("); it stays under ")
                + name;
        } else if (QFileInfo::exists(r.finalName) || QFileInfo(r.finalName).isSymLink()) {
            r.message = QStringLiteral("A file named ") + QFileInfo(r.finalName).fileName()
                + QStringLiteral(" exists: both are kept, the recording stays under ") + name;
        } else if (PartFile::RenameSynced(path, r.finalName)) {
            r.renamed = true;
            // ".<segment>.wav" is the WAV an indirect write converts at close: it stays for that.
            const QString finalBase = QFileInfo(r.finalName).fileName();
            r.message = finalBase.startsWith(QLatin1Char('.')) && finalBase.endsWith(QLatin1String(".wav"))
                ? QStringLiteral("Recovered as the WAV recording of %1, not yet converted")
                      .arg(finalBase.mid(1, finalBase.size() - 5))
                : QStringLiteral("Recovered");
        } else {
            r.message = QStringLiteral("Cannot rename the recording: ") + QString::fromLocal8Bit(std::strerror(errno));
        }
        ::close(fd);   // the claim is held until the file has its final name
        WriteDebugLog(QStringLiteral("Recovery: ") + path + QStringLiteral(" -> ") + r.finalName + QStringLiteral(": ")
                          + r.message,
                      dlProcedure);
        results.append(r);
    }
    return results;
}
