// Encodes interleaved 16-bit PCM into a new audio file through FFmpeg.
#pragma once

#include "platform/riff/heldwrites.h"
#include "shared/audiofiles/codeckit/mpegaudioframes.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;
struct SwrContext;

namespace codeckit {

struct EncoderSettings {
    const char* codecName = nullptr;    // FFmpeg encoder name
    const char* formatName = nullptr;   // FFmpeg muxer name
    qint32 sampleRate = 44100;
    qint32 channels = 2;
    qint64 bitRate = 0;                 // bits per second; 0 = the encoder's own choice
    int vorbisQuality = -1;             // 0..10 for quality-driven Vorbis instead of a bit rate
    // MP3 and MP2: the file exists and is written on after its last whole frame; its earlier
    // frames stay as they are, and an Info frame at its start is brought up to date at the end.
    // Ogg Vorbis: a further stream is chained after the file's streams. A 16-bit PCM WAV whose
    // data is its last chunk: the samples follow its last whole frame and its sizes are brought up
    // to date at the end.
    bool continueFile = false;
};

// Encodes interleaved 16-bit frames into a new file. finish() flushes the encoder and writes
// the trailer; the destructor finishes a file that was not finished. What a full disk (or a file
// size limit) refuses waits in memory and goes first when the disk takes data again, so the
// stream stays whole; while anything waits, write() refuses new audio (ckeDiskRefused) before the
// encoder sees it, and the caller owes that audio as silence. A file whose end the disk still
// refuses at finish() keeps what reached it and finish() throws ckeIncomplete; after any other
// write error the file takes nothing more and ends the same way.
class AudioEncoder {
public:
    AudioEncoder(const QString& path, const EncoderSettings& settings, qint32 inRate, qint32 inChannels);
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    void write(const qint16* samples, qint64 frames);
    // Throws ckeDiskRefused while the disk still refuses what waits for it; nothing changes then.
    void requireDiskTakesData();
    // Silence of frames input frames without encoding it, where the format allows: whole frames
    // of digital silence (MPEG), or the encoder's own steady silent packet repeated (Vorbis), the
    // rest through the encoder. False (nothing written) for a format without them or once the
    // encoder has been given audio. However long the silence, it goes to the disk a few hundred
    // packets at a time; what a refusing disk does not take waits as a count of packets, not as
    // their bytes, and goes out before anything later (as held writes do).
    bool writeSilence(qint64 frames);
    // Of a continued file: its audio frames before this encoder's, and their input frames.
    qint64 continuedFrames() const { return m_continuedFrames; }
    qint64 continuedInputFrames() const;
    void finish();
    // On: what write() and writeSilence() make waits in memory (HeldWrites' deferral) until
    // releaseDeferred(), the next write() or finish(), so that a writer of several files can hand a
    // buffer to all of them at once. Off: what waits goes to the disk now.
    void setDeferring(bool on);
    // Hands what waits to the disk; true when nothing waits any more. What a full disk refuses
    // waits as any refused write does (the next write() refuses audio until it has gone); after
    // another failure the file takes nothing more.
    bool releaseDeferred();
    qint64 framesIn() const { return m_framesIn; }
    qint64 bitRate() const;

private:
    static constexpr int kSliceFrames = 4096;   // input frames converted and encoded at a time
    static constexpr qint64 kSilentPacketsAtATime = 256;   // silent packets handed to the disk at a time

    void reserveConversion(int inFrames);
    void convertIntoFifo(const uint8_t* in, int frames);
    void encodeFromFifo(bool final);
    void writeSilence(int frames);
    bool writeMpegSilence(qint64 frames);
    bool writeVorbisSilence(qint64 frames);
    // Input frames of zeros through the encoder, whatever the disk does (they are few).
    void writeZeros(qint64 frames);
    bool owesSilence() const { return m_owed.packets > 0 || m_owed.zeroFrames > 0; }
    // Offers what is held to the disk, then the silence still owed, as long as the disk takes it.
    // True when nothing waits any more; throws when the disk failed otherwise than by refusing.
    bool writeOwed();
    void openToContinue(const QString& path, const EncoderSettings& s);
    // A packet made outside the encoder, at pts (and for duration) in the encoder's time base.
    void writeRaw(const QByteArray& frame, qint64 pts, qint64 duration);
    void sendFrame(AVFrame* frame);
    void watchPacket();   // notes the packet in m_packet, in the encoder's time base
    void encode(const qint16* samples, qint64 frames);
    // What the muxer holds goes to the file (the Ogg muxer's pages too, m_flushPages).
    void writePages();
    [[noreturn]] void endIncomplete(const QString& why);
    // The header's statement of the audio frames (WMA), before the muxer writes it the last time.
    void stateAudioFrames();
    // continueAt >= 0: an existing file is written on from that byte (its earlier bytes stay).
    void openOutput(const QString& path, qint64 continueAt = -1);
    // The header waits in memory until the first buffer (or the end), so a writer killed before
    // any audio leaves an empty file, which recovery removes.
    void releaseHeader();
    void closeOutput();
    void cleanup();
    static int writeOutput(void* opaque, uint8_t* data, int size);
    static int64_t seekOutput(void* opaque, int64_t offset, int whence);

    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_ctx = nullptr;
    AVStream* m_stream = nullptr;
    SwrContext* m_swr = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    qint32 m_inRate = 0, m_inChannels = 0;
    int m_frameSize = 0;
    qint64 m_nextPts = 0;
    qint64 m_framesIn = 0;
    qint64 m_audioFrames = 0;            // audio handed to the codec, at its rate (not its silence)
    bool m_statesAudioFrames = false;    // the header states m_audioFrames (WMA)
    bool m_headerWritten = false;
    bool m_finished = false;
    QString m_failure;   // why the file stopped taking audio; empty while it takes it
    QString m_path;
    int m_fd = -1;                        // the file, written through m_out at m_outPos
    platform::HeldWrites m_out;
    qint64 m_outPos = 0;
    QByteArray m_header;
    qint64 m_headerAt = 0;   // where the staged header goes: 0, or a continued file's earlier end
    bool m_stagingHeader = true;
    MpegStream m_continued;        // a continued MPEG file's earlier frames (frames 0: none)
    qint64 m_continuedFrames = 0;  // a continued file's earlier audio in sample frames (0: a new file)
    qint64 m_continuedEnd = 0;     // and where it ended
    qint64 m_wavDataOffset = -1;   // a continued WAV's data chunk (its samples), -1 otherwise
    struct WavData {
        qint64 offset = -1;   // where the samples begin, -1 when the file does not fit
        qint64 frames = 0;
    };
    static WavData findWavData(const QString& path, int rate, int channels);
    qint64 m_packets = 0;          // frames written by this encoder (silent ones too)
    int m_endPadding = 0;          // the last packet's padding, for the Info frame
    bool m_fed = false;            // the encoder has been given audio
    bool m_flushPages = false;     // the muxer's pages are written out with each buffer (Ogg)
    bool m_holdPages = false;      // while silence goes through the encoder in pieces: not yet
    qint64 m_silentFrames = 0;     // silent frames written so far (their padding goes on from them)
    std::optional<SilentMpegFrames> m_silentMpeg;
    // Silence made outside the encoder that has not reached the disk yet: packets still to write
    // (made again when written: MPEG frames by their index, or the one Vorbis packet repeated),
    // then input frames of zeros for the encoder.
    struct OwedSilence {
        qint64 packets = 0;
        QByteArray packet;    // Vorbis: the packet repeated; MPEG: empty
        qint64 pts = 0;       // the next packet's place, in the encoder's time base
        qint64 duration = 0;
        qint64 zeroFrames = 0;
    };
    OwedSilence m_owed;
    // While Vorbis silence is primed: the encoder's last packet, and how many before it were the
    // same (bytes and duration).
    bool m_watchPackets = false;
    QByteArray m_lastPacket;
    qint64 m_lastPacketPts = 0;
    qint64 m_lastPacketDuration = 0;
    int m_samePackets = 0;
    qint64 m_ptsShift = 0;         // repeated packets placed before the encoder's later ones
    std::vector<uint8_t*> m_convPlanes;
    std::vector<std::vector<uint8_t>> m_convBuffers;
    int m_convCapacity = 0;   // output frames the work planes hold
};

}  // namespace codeckit
