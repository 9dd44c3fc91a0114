// MPEG audio frames as they lie in a file.
#include "shared/audiofiles/codeckit/mpegaudioframes.h"

#include "shared/audiofiles/codeckit/filewindow.h"

#include <QFile>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/crc.h>
}

namespace codeckit {

namespace {

// Works on MPEG layer II and III files through header arithmetic, without decoding sound.
// parseMpegHeader is the base of it all: scanMpegStream hops from header to header by the computed
// lengths, SilentMpegFrames runs a header it has built through the same parser, and
// updateMpegInfoFrame uses it to size the frame it rewrites. The MpegStream filled by a scan is
// what updateMpegInfoFrame later needs, together with the new frame count and end once frames were
// appended.
constexpr int kBitRates[2][2][16] = {
    // MPEG-1: layer II, layer III
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    // MPEG-2 and 2.5: layers II and III alike
    {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
// MPEG-1 rates in the order of the header's index; the lower versions shift them, 44100 to 22050
// or 11025.
constexpr int kRates[3] = {44100, 48000, 32000};

quint32 be32(const uchar* p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

void putBe32(uchar* p, quint32 v)
{
    p[0] = uchar(v >> 24);
    p[1] = uchar(v >> 16);
    p[2] = uchar(v >> 8);
    p[3] = uchar(v);
}

// The bit rate is left out on purpose of the comparison: frames of a variable bit rate still count
// as one stream.
bool sameStream(const MpegFrameHeader& a, const MpegFrameHeader& b)
{
    return a.layer == b.layer && a.sampleRate == b.sampleRate && a.channels == b.channels;
}

// Where the Xing/Info tag of the frame at p would begin (layer III only; 0 for none).
int infoTagOffset(const uchar* p, const MpegFrameHeader& h)
{
    if (h.layer != 3)
        return 0;
    // The tag follows the 4 header bytes, a 2-byte CRC when the protection bit is 0, and the side
    // information: 4 + 0 + 32 = 36 for MPEG-1 stereo without CRC.
    const int offset = 4 + ((p[1] & 1) ? 0 : 2) + h.sideInfoLength;
    if (offset + 8 > h.length)
        return 0;
    return (std::memcmp(p + offset, "Xing", 4) == 0 || std::memcmp(p + offset, "Info", 4) == 0) ? offset : 0;
}

}  // namespace

bool parseMpegHeader(const uchar* p, MpegFrameHeader* h)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int version = (p[1] >> 3) & 3;   // 0: 2.5, 2: 2, 3: 1
    const int layerBits = (p[1] >> 1) & 3;   // 1: III, 2: II
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (version == 1 || (layerBits != 1 && layerBits != 2) || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    const bool mpeg1 = version == 3;
    h->layer = layerBits == 1 ? 3 : 2;
    h->sampleRate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    h->channels = (p[3] >> 6) == 3 ? 1 : 2;
    h->bitRate = kBitRates[mpeg1 ? 0 : 1][h->layer == 3 ? 1 : 0][bitrateIndex] * 1000;
    const bool half = h->layer == 3 && !mpeg1;
    h->samplesPerFrame = half ? 576 : 1152;
    // Integer division drops the fraction, which the padding bit makes up for now and then: layer
    // III at 128000 bit/s and 44100 Hz gives 417 bytes, or 418 padded.
    h->length = (half ? 72 : 144) * h->bitRate / h->sampleRate + ((p[2] >> 1) & 1);
    h->sideInfoLength = h->layer != 3 ? 0 : mpeg1 ? (h->channels == 1 ? 17 : 32) : (h->channels == 1 ? 9 : 17);
    return h->length > 4;
}

bool scanMpegStream(const QString& path, MpegStream* stream)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the frames' headers (and the first frame) are read, a piece of the file at a time.
    FileWindow window(file);
    const qint64 size = window.size();
    if (size < 4)
        return false;
    qint64 pos = 0;
    if (const uchar* id3 = window.at(0, 10); id3 && std::memcmp(id3, "ID3", 3) == 0) {
        // The tag size holds 7 bits per byte and leaves out the 10-byte header and the optional
        // footer: size bytes 0, 0, 2, 1 mean 257, so without a footer the frames begin at 267.
        const qint64 tag = (qint64(id3[6] & 0x7F) << 21) | (qint64(id3[7] & 0x7F) << 14) | (qint64(id3[8] & 0x7F) << 7) |
                           qint64(id3[9] & 0x7F);
        pos = 10 + tag + ((id3[5] & 0x10) ? 10 : 0);
    }
    // Filled locally and handed over only on success, so a false return leaves the caller's stream
    // untouched.
    MpegStream s;
    MpegFrameHeader h;
    const uchar* first = window.at(pos, 4);
    if (!first || !parseMpegHeader(first, &h))
        return false;
    if (const uchar* frame = window.at(pos, h.length)) {
        if (const int tag = infoTagOffset(frame, h)) {
            s.infoOffset = pos;
            s.infoTagOffset = tag;
            pos += h.length;
        }
    }
    s.framesOffset = pos;
    bool haveFirst = false;
    while (pos + 4 <= size) {
        const uchar* p = window.at(pos, 4);
        if (!p)
            return false;
        // Tested before the header is parsed, since "TAG" has no sync bits and would fail the
        // whole scan.
        if (size - pos == 128 && std::memcmp(p, "TAG", 3) == 0)
            break;   // an ID3v1 tag ends the file
        MpegFrameHeader frame;
        if (!parseMpegHeader(p, &frame) || (haveFirst && !sameStream(frame, s.first)))
            return false;
        if (pos + frame.length > size)
            break;   // cut off: no audio
        if (!haveFirst) {
            s.first = frame;
            haveFirst = true;
        }
        pos += frame.length;
        ++s.frames;
    }
    if (s.frames == 0)
        return false;
    s.end = pos;   // a few bytes of a cut-off frame after it are no audio
    *stream = s;
    return true;
}

SilentMpegFrames::SilentMpegFrames(int layer, int sampleRate, int channels, int bitRate)
{
    int version = -1;
    int rateIndex = -1;
    for (int i = 0; i < 3; ++i) {
        if (sampleRate == kRates[i]) { version = 3; rateIndex = i; }
        else if (sampleRate == kRates[i] / 2) { version = 2; rateIndex = i; }
        else if (sampleRate == kRates[i] / 4) { version = 0; rateIndex = i; }
    }
    if (rateIndex < 0 || (layer != 2 && layer != 3) || channels < 1 || channels > 2)
        return;
    const auto& table = kBitRates[version == 3 ? 0 : 1][layer == 3 ? 1 : 0];
    // Searches slots 1 to 14; a miss gives 15. The second test refuses rates that the division
    // rounded, such as 128500, which would match 128. Each early return leaves m_plain empty, so
    // valid() is false.
    const int index = int(std::find(table + 1, table + 15, bitRate / 1000) - table);
    if (index >= 15 || table[index] * 1000 != bitRate)
        return;
    uchar header[4];
    header[0] = 0xFF;
    header[1] = uchar(0xE0 | version << 3 | (layer == 3 ? 1 : 2) << 1 | 1);   // no CRC
    header[2] = uchar(index << 4 | rateIndex << 2);                           // no padding
    header[3] = uchar((channels == 1 ? 3 : 0) << 6);
    MpegFrameHeader h;
    if (!parseMpegHeader(header, &h))
        return;
    m_plain = QByteArray(h.length, '\0');
    std::memcpy(m_plain.data(), header, 4);
    m_padded = m_plain + QByteArray(1, '\0');
    // The padding bit has to go with the extra byte, or a reader would look for the next header
    // one byte off.
    m_padded[2] = char(header[2] | 0x02);
    // A frame's bytes are (samples per frame / 8) * bit rate / sample rate.
    m_sampleRate = h.sampleRate;
    // At 128000 bit/s, 44100 Hz and 1152 samples this is 18432000 % 44100 = 42300, so a frame
    // falls 42300/44100 of a byte short.
    m_remainder = qint64(h.samplesPerFrame / 8) * h.bitRate % h.sampleRate;
}

// Depends on the index alone, so calls may come in any order. With a remainder of 42300 at 44100
// Hz, frame 0 is plain (42300 / 44100 = 0) and frame 1 padded (84600 / 44100 = 1).
const QByteArray& SilentMpegFrames::frame(qint64 index) const
{
    // Padded where the fractions of a byte add up to one more whole byte.
    const bool padded = (index + 1) * m_remainder / m_sampleRate > index * m_remainder / m_sampleRate;
    return padded ? m_padded : m_plain;
}

bool updateMpegInfoFrame(const QString& path, const MpegStream& stream, qint64 frames, qint64 end, int endPadding)
{
    if (stream.infoOffset < 0)
        return true;   // nothing states the length: readers count the frames
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(stream.infoOffset))
        return false;
    // The frame is changed in memory and written back in one go at the end, so a failure before
    // that leaves the file as it was.
    QByteArray frame = file.read(4);
    MpegFrameHeader h;
    if (frame.size() != 4 || !parseMpegHeader(reinterpret_cast<const uchar*>(frame.constData()), &h))
        return false;
    frame += file.read(h.length - 4);
    if (frame.size() != h.length)
        return false;
    auto* p = reinterpret_cast<uchar*>(frame.data());
    int at = stream.infoTagOffset + 4;
    if (at + 4 > h.length)
        return false;
    const quint32 flags = be32(p + at);
    at += 4;
    // Each field is there only when its flag is set, so the offset moves on just past those
    // present.
    if (flags & 1) {
        putBe32(p + at, quint32(std::min<qint64>(frames, 0xFFFFFFFF)));
        at += 4;
    }
    if (flags & 2) {
        putBe32(p + at, quint32(std::min<qint64>(end - stream.infoOffset, 0xFFFFFFFF)));
        at += 4;
    }
    if (flags & 4) {
        // Entry i is the file position at i percent, in 256ths: entry 50 is 128.
        for (int i = 0; i < 100; ++i)
            p[at + i] = uchar(i * 256 / 100);
        at += 100;
    }
    if (flags & 8)
        at += 4;
    // The encoder's tag after it: its end padding, the music length and the tag's own checksum.
    const int lame = at;
    if (lame + 36 <= h.length &&
        (std::memcmp(p + lame, "LAME", 4) == 0 || std::memcmp(p + lame, "Lavf", 4) == 0 ||
         std::memcmp(p + lame, "Lavc", 4) == 0)) {
        // Delay and padding share three bytes at 12 bits each, hence the limit of 4095. Delay 576
        // and padding 1000 are stored as 0x24, 0x03, 0xE8.
        const int delay = (p[lame + 21] << 4) | (p[lame + 22] >> 4);
        const int padding = std::clamp(endPadding, 0, 4095);
        p[lame + 21] = uchar(delay >> 4);
        p[lame + 22] = uchar((delay & 15) << 4 | padding >> 8);
        p[lame + 23] = uchar(padding);
        putBe32(p + lame + 28, quint32(std::min<qint64>(end - stream.infoOffset, 0xFFFFFFFF)));
        // The audio frames' checksum, over all of them as they now lie in the file.
        quint16 music = 0;
        if (!file.seek(stream.framesOffset))
            return false;
        for (qint64 left = end - stream.framesOffset; left > 0;) {
            // An empty read before left reaches 0 means the file is shorter than end says.
            const QByteArray chunk = file.read(std::min<qint64>(left, 1 << 20));
            if (chunk.isEmpty())
                return false;
            // The last result is the next start value, so the pieces give the same checksum as one
            // pass.
            music = quint16(av_crc(av_crc_get_table(AV_CRC_16_ANSI_LE), music,
                                   reinterpret_cast<const uint8_t*>(chunk.constData()), size_t(chunk.size())));
            left -= chunk.size();
        }
        p[lame + 32] = uchar(music >> 8);
        p[lame + 33] = uchar(music);
        // As the encoder made it: over the frame's first 190 bytes, the checksum's own place blank.
        p[lame + 34] = p[lame + 35] = 0;
        // Comes last because the bytes covered include the fields set above. With all four
        // optional fields and no CRC, the checksum lies at 190 in MPEG-1 stereo, just past the
        // range, but at 175 in mono, inside it, where blanking matters.
        const quint16 crc = quint16(av_crc(av_crc_get_table(AV_CRC_16_ANSI_LE), 0, p, size_t(std::min(190, h.length))));
        p[lame + 34] = uchar(crc >> 8);
        p[lame + 35] = uchar(crc);
    }
    // Reading the audio has moved the file position, so it must go back to the Info frame first.
    return file.seek(stream.infoOffset) && file.write(frame) == frame.size() && file.flush();
}

}  // namespace codeckit
