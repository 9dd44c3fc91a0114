// Inside of the codec kit: FFmpeg encoder, decoder and resampler wrappers.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;
struct SwrContext;

namespace codeckit {

// Interleaved 16-bit PCM from one rate and channel count to another, keeping its state between calls.
class Resampler {
public:
    Resampler(qint32 inRate, qint32 inChannels, qint32 outRate, qint32 outChannels);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    // Appends the converted samples to out.
    void convert(const qint16* in, qint64 frames, std::vector<qint16>& out);
    void flush(std::vector<qint16>& out);
    bool passThrough() const { return m_swr == nullptr; }

private:
    qint32 m_inRate, m_inChannels, m_outRate, m_outChannels;
    SwrContext* m_swr = nullptr;
};

struct EncoderSettings {
    const char* codecName = nullptr;    // FFmpeg encoder name
    const char* formatName = nullptr;   // FFmpeg muxer name
    qint32 sampleRate = 44100;
    qint32 channels = 2;
    qint64 bitRate = 0;                 // bits per second; 0 = the encoder's own choice
    int vorbisQuality = -1;             // 0..10 for quality-driven Vorbis instead of a bit rate
};

// Encodes interleaved 16-bit frames into a new file. finish() flushes the encoder and writes
// the trailer; the destructor finishes a file that was not finished.
class AudioEncoder {
public:
    AudioEncoder(const QString& path, const EncoderSettings& settings, qint32 inRate, qint32 inChannels);
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    void write(const qint16* samples, qint64 frames);
    void finish();
    qint64 framesIn() const { return m_framesIn; }
    qint64 bitRate() const;

private:
    void encodeFromFifo(bool final);
    void writeSilence(int frames);
    void sendFrame(AVFrame* frame);
    void cleanup();

    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_ctx = nullptr;
    AVStream* m_stream = nullptr;
    SwrContext* m_swr = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVPacket* m_packet = nullptr;
    qint32 m_inRate = 0, m_inChannels = 0;
    int m_frameSize = 0;
    qint64 m_nextPts = 0;
    qint64 m_framesIn = 0;
    bool m_headerWritten = false;
    bool m_finished = false;
    QString m_path;
    std::vector<uint8_t*> m_convPlanes;
    std::vector<std::vector<uint8_t>> m_convBuffers;
};

// Decodes an audio file into interleaved 16-bit frames at a chosen rate and channel count.
// Positions are sample frames at the file's rate, counted from the first audible sample.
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
    qint64 totalSamples() const { return m_totalSamples; }
    qint64 bitRate() const { return m_bitRate; }
    qint32 formatTag() const { return m_formatTag; }
    int codecId() const;
    QString codecName() const;

private:
    bool decodeSome();   // false at the end of the data
    void takeFrame(AVFrame* frame);
    void adoptFirstFrameFormat(AVFrame* frame);
    void resetConverter();
    void drainConverter();
    qint64 framePosition(AVFrame* frame) const;
    qint64 scanLength();
    void afterSeek(qint64 target, qint64 knownPos);

    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwrContext* m_swr = nullptr;
    AVChannelLayout m_swrInLayout{};   // what m_swr was built for
    qint32 m_swrInRate = 0;
    int m_swrInFormat = -1;
    qint32 m_packetRate = 0;           // rate in the header of the last MPEG audio packet sent
    int m_streamIndex = -1;
    qint32 m_fileRate = 0, m_fileChannels = 0;
    qint32 m_outRate = 0, m_outChannels = 0;
    qint64 m_totalSamples = 0;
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
    bool m_capAtTotal = false;  // stop at totalSamples (Ogg)
    int m_readErrors = 0;
    qint64 m_runningPos = -1;   // file position of the next frame while seeking, -1 unknown
    qint64 m_base = 0;          // file position of the first pending frame delivered since the last seek
    qint64 m_delivered = 0;     // output frames handed out since the last seek
    std::vector<qint16> m_pending;
    size_t m_pendingOffset = 0;
    QString m_path;
};

QString ffmpegError(int code);

// Rate, channels and WAVE tag (1 PCM, 17 IMA ADPCM, 0 other) of a file's audio, from its header
// alone (a file without audio data yet is fine). Throws CodecKitError(ckeOpenFailed).
void probeFormat(const QString& path, qint32* sampleRate, qint32* channels, qint32* formatTag);

}  // namespace codeckit
