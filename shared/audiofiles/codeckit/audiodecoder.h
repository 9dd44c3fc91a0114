// Decodes an audio file into interleaved 16-bit PCM through FFmpeg.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace codeckit {

class VorbisChain;

// Decodes an audio file into interleaved 16-bit frames at a chosen rate and channel count.
// Positions are sample frames at the file's rate, counted from the first audible sample: the first
// frame that was written, where a codec's filters delay the audio by a known number of frames that
// the file does not state (MPEG layer II: the lead, decoded and dropped). Ogg Vorbis files are read through
// VorbisChain (every link of a chain, exact positions); the rest through FFmpeg. A file that states the
// audio it holds ends there (a whole Ogg stream, WMA of this system's writer), not where its codec's
// last frame does.
class AudioDecoder {
public:
    explicit AudioDecoder(const QString& path);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    void setOutputFormat(qint32 sampleRate, qint32 channels);
    QList<qint16> read(qint64 frames);
    qint64 seek(qint64 fileFrame);
    qint64 position() const;

    qint32 fileSampleRate() const { return m_fileRate; }
    qint32 fileChannels() const { return m_fileChannels; }
    qint64 totalSamples() const { return std::max<qint64>(0, m_totalSamples - m_lead); }
    qint64 bitRate() const { return m_bitRate; }
    qint32 formatTag() const { return m_formatTag; }
    int codecId() const;
    QString codecName() const;

private:
    void openContainer();
    void useVorbisChain();
    bool decodeSome();   // false at the end of the data
    bool decodeVorbis();
    void takeFrame(AVFrame* frame);
    void adoptFirstFrameFormat(AVFrame* frame);
    void resetConverter();
    void drainConverter();
    qint64 framePosition(AVFrame* frame) const;
    qint64 measureLength(bool ogg);
    std::optional<qint64> statedAsfAudioFrames(qint64 decoded, int frameLength) const;
    qint64 scanLength();
    qint64 decodeLength();
    void rewindToFirstPacket();
    void reopenAtStart();
    void afterSeek(qint64 target, qint64 knownPos);
    // The same in positions of the decoded stream, the lead included.
    qint64 seekDecoded(qint64 target);
    qint64 decodedPosition() const;

    std::unique_ptr<VorbisChain> m_vorbis;
    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwrContext* m_swr = nullptr;
    AVChannelLayout m_swrInLayout{};   // what m_swr was built for
    qint32 m_swrInRate = 0;
    int m_swrInFormat = -1;
    bool m_countOnly = false;          // decodeSome() only counts frames (decodeLength)
    qint64 m_counted = 0;
    qint32 m_packetRate = 0;           // rate in the header of the last MPEG audio packet sent
    int m_streamIndex = -1;
    qint32 m_fileRate = 0, m_fileChannels = 0;
    qint32 m_outRate = 0, m_outChannels = 0;
    qint64 m_totalSamples = 0;  // frames of the decoded stream, the lead included
    qint64 m_lead = 0;          // frames of the decoded stream before the first one written
    qint64 m_positionGrid = 0;  // every decoded frame starts at a multiple of this (WMA; 0: any)
    qint64 m_bitRate = 0;
    qint32 m_formatTag = 0;
    qint64 m_startPts = 0;
    bool m_haveStartPts = false;
    bool m_inputDone = false;   // no more packets
    bool m_drained = false;     // decoder and converter emptied
    qint64 m_seekTarget = -1;   // frames before this (file rate) are dropped after a seek
    qint64 m_nextPos = 0;       // file position of the next frame handed to the converter
    qint64 m_dataStart = -1;    // byte position of the first audio packet
    int m_blockAlign = 0;
    int m_framesPerBlock = 0;
    bool m_capAtTotal = false;  // stop at totalSamples (Ogg, WMA that states its audio)
    bool m_wholeOgg = false;    // one whole Ogg stream: its last granule position is its length
    int m_readErrors = 0;
    qint64 m_runningPos = -1;   // file position of the next frame while seeking, -1 unknown
    qint64 m_base = 0;          // file position of the first pending frame delivered since the last seek
    qint64 m_delivered = 0;     // output frames handed out since the last seek
    std::vector<qint16> m_pending;
    size_t m_pendingOffset = 0;
    QString m_path;
};

}  // namespace codeckit
