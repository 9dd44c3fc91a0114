// What a compressed file states about its own length, read from its headers without decoding.
#include "shared/audiofiles/codeckit/statedlength.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

namespace codeckit {

namespace {

// Headers sit in the first few kilobytes; an Ogg page is at most 65307 bytes.
constexpr qint64 kHeadBytes = 64 * 1024;
constexpr qint64 kOggMaxPage = 27 + 255 + 255 * 255;

quint32 be32(const char* p)
{
    return qFromBigEndian<quint32>(p);
}

quint32 le32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

quint64 le64(const char* p)
{
    return qFromLittleEndian<quint64>(p);
}

bool readAt(QFile& f, qint64 offset, qint64 length, QByteArray* out)
{
    if (offset < 0 || !f.seek(offset))
        return false;
    *out = f.read(length);
    return out->size() == length;
}

bool openRegular(QFile& f)
{
    return f.open(QIODevice::ReadOnly) && !f.isSequential();
}

}  // namespace

bool StatedLength::waveDataIsComplete(const QString& path)
{
    QFile f(path);
    if (!openRegular(f))
        return false;
    const qint64 fileSize = f.size();
    QByteArray chunk;
    if (!readAt(f, 0, 12, &chunk) || !chunk.startsWith("RIFF") || chunk.mid(8, 4) != "WAVE")
        return false;
    for (qint64 at = 12; readAt(f, at, 8, &chunk);) {
        const qint64 size = le32(chunk.constData() + 4);
        if (chunk.startsWith("data"))
            return at + 8 + size <= fileSize;
        at += 8 + size + (size & 1);
    }
    return false;
}

std::optional<qint64> StatedLength::mpegLayer3(const QString& path)
{
    QFile f(path);
    if (!openRegular(f))
        return std::nullopt;
    const qint64 fileSize = f.size();
    QByteArray head = f.read(kHeadBytes);
    qint64 start = 0;
    // An ID3v2 tag first: "ID3", version, flags, a 28-bit size (7 bits a byte), and a footer when flagged.
    if (head.size() >= 10 && head.startsWith("ID3")) {
        const auto* b = reinterpret_cast<const quint8*>(head.constData());
        if ((b[6] | b[7] | b[8] | b[9]) & 0x80)
            return std::nullopt;
        start = 10 + ((qint64(b[6]) << 21) | (qint64(b[7]) << 14) | (qint64(b[8]) << 7) | qint64(b[9]));
        if (b[5] & 0x10)
            start += 10;
        if (!readAt(f, start, 1024, &head))
            return std::nullopt;
    }
    if (head.size() < 200)
        return std::nullopt;
    const auto* h = reinterpret_cast<const quint8*>(head.constData());
    // The first frame's header: sync, layer III, a valid rate.
    if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
        return std::nullopt;
    const int version = (h[1] >> 3) & 3;   // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (h[1] >> 1) & 3;     // 1 layer III
    const int rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layer != 1 || rateIndex == 3)
        return std::nullopt;
    const bool mono = (h[3] >> 6) == 3;
    const bool mpeg1 = version == 3;
    const int samplesPerFrame = mpeg1 ? 1152 : 576;
    const int sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const char* tag = head.constData() + 4 + sideInfo;
    if (qstrncmp(tag, "Xing", 4) != 0 && qstrncmp(tag, "Info", 4) != 0)
        return std::nullopt;
    const quint32 flags = be32(tag + 4);
    // Frame count and byte count are both needed: the one gives the length, the other proves it
    // belongs to this whole file.
    if ((flags & 3) != 3)
        return std::nullopt;
    const qint64 frames = be32(tag + 8);
    const qint64 bytes = be32(tag + 12);
    int at = 16;
    if (flags & 4)
        at += 100;   // seek table
    if (flags & 8)
        at += 4;     // quality
    const char* encoder = tag + at;
    if (encoder + 24 > head.constData() + head.size())
        return std::nullopt;
    // The delay and padding field follows the encoder's name only in these encoders' extension.
    if (qstrncmp(encoder, "LAME", 4) != 0 && qstrncmp(encoder, "Lavf", 4) != 0 && qstrncmp(encoder, "Lavc", 4) != 0)
        return std::nullopt;
    const auto* d = reinterpret_cast<const quint8*>(encoder + 21);
    const qint64 delay = (qint64(d[0]) << 4) | (d[1] >> 4);
    const qint64 padding = (qint64(d[1] & 0x0f) << 8) | d[2];
    if (frames <= 0)
        return std::nullopt;   // a writer that never finished
    // The stated bytes run from this frame to the end, less an ID3v1 tag there.
    qint64 audioEnd = fileSize;
    QByteArray tail;
    if (fileSize >= 128 && readAt(f, fileSize - 128, 3, &tail) && tail == "TAG")
        audioEnd -= 128;
    if (audioEnd - start != bytes)
        return std::nullopt;
    const qint64 total = frames * samplesPerFrame - delay - padding;
    if (total <= 0)
        return std::nullopt;
    return total;
}

bool StatedLength::oggIsOneCompleteStream(const QString& path)
{
    QFile f(path);
    if (!openRegular(f))
        return false;
    const qint64 fileSize = f.size();
    QByteArray first;
    if (!readAt(f, 0, 27, &first) || !first.startsWith("OggS") || !(quint8(first[5]) & 0x02))
        return false;   // no beginning-of-stream page first
    const quint32 serial = le32(first.constData() + 14);
    // The last page: the last "OggS" in the tail whose page reaches exactly to the end of the file.
    const qint64 tailStart = std::max<qint64>(0, fileSize - kOggMaxPage);
    QByteArray tail;
    if (!readAt(f, tailStart, fileSize - tailStart, &tail))
        return false;
    for (qsizetype at = tail.lastIndexOf("OggS"); at >= 0; at = tail.lastIndexOf("OggS", at - 1)) {
        if (tail.size() - at < 27)
            continue;
        const auto* p = reinterpret_cast<const quint8*>(tail.constData() + at);
        const int segments = p[26];
        if (tail.size() - at < 27 + segments)
            continue;
        qint64 body = 0;
        for (int i = 0; i < segments; ++i)
            body += p[27 + i];
        if (at + 27 + segments + body != tail.size())
            return false;   // the file does not end with a whole page
        return (p[5] & 0x04) && le32(tail.constData() + at + 14) == serial;
    }
    return false;
}

std::optional<StatedLength::AsfTimes> StatedLength::asf(const QString& path)
{
    static const QByteArray headerGuid = QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");
    static const QByteArray filePropertiesGuid = QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365");
    static const QByteArray dataGuid = QByteArray::fromHex("3626b2758e66cf11a6d900aa0062ce6c");
    QFile f(path);
    if (!openRegular(f))
        return std::nullopt;
    const qint64 fileSize = f.size();
    QByteArray head;
    if (!readAt(f, 0, 30, &head) || !head.startsWith(headerGuid))
        return std::nullopt;
    const qint64 headerSize = qint64(le64(head.constData() + 16));
    if (headerSize < 30 || headerSize > kHeadBytes || headerSize + 50 > fileSize || !readAt(f, 0, headerSize, &head))
        return std::nullopt;
    std::optional<AsfTimes> times;
    qint64 statedFileSize = -1;
    qint64 packetSize = 0;
    for (qint64 at = 30; at + 24 <= headerSize;) {
        const qint64 size = qint64(le64(head.constData() + at + 16));
        if (size < 24 || at + size > headerSize)
            return std::nullopt;
        if (head.mid(at, 16) == filePropertiesGuid && size >= 104) {
            const char* p = head.constData() + at + 24;
            AsfTimes t;
            statedFileSize = qint64(le64(p + 16));
            t.dataPackets = qint64(le64(p + 32));
            t.playDuration100ns = qint64(le64(p + 40));
            t.prerollMs = qint64(le64(p + 56));
            const quint32 minPacket = le32(p + 68);
            const quint32 maxPacket = le32(p + 72);
            if (minPacket != maxPacket || minPacket == 0)
                return std::nullopt;   // variable packets: the sizes prove nothing
            packetSize = minPacket;
            times = t;
        }
        at += size;
    }
    if (!times || statedFileSize != fileSize || times->playDuration100ns <= 0)
        return std::nullopt;
    // The data object follows the header: its stated size and packet count fit the file.
    QByteArray data;
    if (!readAt(f, headerSize, 50, &data) || !data.startsWith(dataGuid))
        return std::nullopt;
    const qint64 dataSize = qint64(le64(data.constData() + 16));
    const qint64 packets = qint64(le64(data.constData() + 40));
    if (packets != times->dataPackets || dataSize != 50 + packets * packetSize || headerSize + dataSize > fileSize)
        return std::nullopt;
    return times;
}

}  // namespace codeckit
