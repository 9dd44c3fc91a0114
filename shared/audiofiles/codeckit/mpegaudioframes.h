// MPEG audio (layers II and III) frames as they lie in a file: their headers, where a stream of
// them ends, its Xing/Info frame, and frames of digital silence.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace codeckit {

struct MpegFrameHeader {
    int layer = 0;             // 2 or 3
    int sampleRate = 0;
    int channels = 0;
    int bitRate = 0;           // bits per second
    int samplesPerFrame = 0;
    int length = 0;            // bytes, padding included
    int sideInfoLength = 0;    // layer III: bytes of side information after the header
};

// The header at p (4 bytes); false when they are no MPEG-1/2/2.5 layer II or III header.
bool parseMpegHeader(const uchar* p, MpegFrameHeader* header);

// What a file of MPEG audio frames holds: the frames after an ID3v2 tag and an Xing/Info frame,
// up to the last whole frame.
struct MpegStream {
    MpegFrameHeader first;     // of the first audio frame
    qint64 infoOffset = -1;    // the Xing/Info frame's offset, -1 when there is none
    int infoTagOffset = 0;     // within it: where "Xing"/"Info" begins
    qint64 framesOffset = 0;   // the first audio frame
    qint64 end = 0;            // after the last whole audio frame
    qint64 frames = 0;         // audio frames (the Info frame not counted)
};

// Scans path; false when it holds no audio frame of one layer, rate and channel count or when
// anything but an ID3v1 tag or a cut-off frame follows them.
bool scanMpegStream(const QString& path, MpegStream* stream);

// Frames that decode to silence, of the layer, rate, channels and bit rate given (their bit
// allocation or side information is all zero, so nothing else is read). As an encoder does, a
// frame takes the padding byte whenever the bytes so far fall a byte behind the bit rate, so a run
// of them keeps the stream's bit rate (readers take a length from it).
class SilentMpegFrames {
public:
    SilentMpegFrames(int layer, int sampleRate, int channels, int bitRate);
    // False when no such header can be made.
    bool valid() const { return !m_plain.isEmpty(); }
    // The index-th frame of a run (from 0).
    const QByteArray& frame(qint64 index) const;

private:
    QByteArray m_plain;
    QByteArray m_padded;
    qint64 m_remainder = 0;   // a frame's bytes beyond the whole ones, in 1/m_sampleRate bytes
    qint64 m_sampleRate = 1;
};

// Brings an Info frame written at the file's start up to date after frames were appended: the
// frame and byte counts, a table of contents spread evenly (a constant bit rate), the encoder's
// end padding, the checksum of the audio frames after it and the tag's own checksum. False when
// the file cannot be read or written.
bool updateMpegInfoFrame(const QString& path, const MpegStream& stream, qint64 frames, qint64 end, int endPadding);

}  // namespace codeckit
