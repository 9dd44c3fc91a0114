// Encodes interleaved 16-bit PCM into a new audio file through FFmpeg.
#include "shared/audiofiles/codeckit/audioencoder.h"

#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/ffmpegsupport.h"
#include "shared/audiofiles/codeckit/oggpages.h"
#include "shared/audiofiles/codeckit/statedlength.h"
#include "shared/audiofiles/codeckit/vectorstate.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <unistd.h>
#include <utility>

#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace codeckit {

namespace {

// A flag that is up while the object lives, whatever ends its scope.
struct RaisedWhile {
    bool& flag;
    explicit RaisedWhile(bool& f) : flag(f) { flag = true; }
    ~RaisedWhile() { flag = false; }
    RaisedWhile(const RaisedWhile&) = delete;
    RaisedWhile& operator=(const RaisedWhile&) = delete;
};

quint32 le32(const char* p)
{
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16 | quint32(quint8(p[3])) << 24;
}

}  // namespace

AudioEncoder::WavData AudioEncoder::findWavData(const QString& path, int rate, int channels)
{
    WavData found;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    const qint64 size = file.size();
    const QByteArray head = file.read(12);
    if (head.size() != 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return found;
    bool formatFits = false;
    for (qint64 at = 12; at + 8 <= size;) {
        file.seek(at);
        const QByteArray chunk = file.read(8);
        if (chunk.size() != 8)
            return found;
        const qint64 length = le32(chunk.constData() + 4);
        const qint64 body = at + 8;
        if (chunk.startsWith("fmt ")) {
            const QByteArray fmt = file.read(16);
            formatFits = fmt.size() == 16 && quint8(fmt[0]) == 1 && fmt[1] == 0 &&
                         int(quint8(fmt[2]) | quint8(fmt[3]) << 8) == channels && qint64(le32(fmt.constData() + 4)) == rate &&
                         int(quint8(fmt[14]) | quint8(fmt[15]) << 8) == 16;
        } else if (chunk.startsWith("data")) {
            // A size never written (a writer that died) stands for what the file holds.
            const qint64 available = size - body;
            const bool unsized = length == 0 || length == 0xFFFFFFFFLL || length > available;
            if (!formatFits || (!unsized && body + length + (length & 1) < size))
                return found;   // a chunk after the audio would be cut off
            found.offset = body;
            found.frames = (unsized ? available : length) / (2 * channels);
            return found;
        }
        at = body + length + (length & 1);
    }
    return found;
}

AudioEncoder::AudioEncoder(const QString& path, const EncoderSettings& s, qint32 inRate, qint32 inChannels)
    : m_inRate(inRate), m_inChannels(inChannels), m_path(path)
{
    quietLibraries();
    checkFormat(inRate, inChannels);
    checkFormat(s.sampleRate, s.channels);
    try {
        const AVCodec* codec = avcodec_find_encoder_by_name(s.codecName);
        if (!codec)
            throw CodecKitError(ckeUnsupported, QStringLiteral("Encoder not available: ") + QLatin1String(s.codecName));
        int ret = avformat_alloc_output_context2(&m_fmt, nullptr, s.formatName, nativePath(path).constData());
        if (ret < 0 || !m_fmt)
            throw CodecKitError(ckeUnsupported, QStringLiteral("Container not available: ") + QLatin1String(s.formatName));
        m_ctx = avcodec_alloc_context3(codec);
        if (!m_ctx)
            throw CodecKitError(ckeCreateFailed, QStringLiteral("Out of memory"));

        // Prefer interleaved 16 bits so that PCM needs no conversion at all.
        AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
        if (codec->sample_fmts) {
            for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
                if (*f == AV_SAMPLE_FMT_S16) fmt = *f;
            if (fmt == AV_SAMPLE_FMT_NONE)
                fmt = codec->sample_fmts[0];
        } else {
            fmt = AV_SAMPLE_FMT_S16;
        }
        m_ctx->sample_fmt = fmt;
        m_ctx->sample_rate = s.sampleRate;
        av_channel_layout_default(&m_ctx->ch_layout, s.channels);
        m_ctx->time_base = AVRational{1, s.sampleRate};
        if (s.vorbisQuality >= 0) {
            m_ctx->flags |= AV_CODEC_FLAG_QSCALE;
            m_ctx->global_quality = s.vorbisQuality * FF_QP2LAMBDA;
        } else if (s.bitRate > 0) {
            m_ctx->bit_rate = s.bitRate;
        }
        if (m_fmt->oformat->flags & AVFMT_GLOBALHEADER)
            m_ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ret = avcodec_open2(m_ctx, codec, nullptr);
        if (ret < 0)
            throw CodecKitError(ckeBadFormat, QStringLiteral("Cannot open the %1 encoder for %2 Hz, %3 channels, %4 bit/s: %5")
                                                  .arg(QLatin1String(s.codecName)).arg(s.sampleRate).arg(s.channels)
                                                  .arg(s.bitRate).arg(ffmpegError(ret)));
        // Block codecs: the byte rate in the WAV header must be the real one, since readers take
        // lengths from it (the context's default bit rate would be written otherwise).
        if (m_ctx->block_align > 0 && m_ctx->frame_size > 0 && s.bitRate <= 0 && s.vorbisQuality < 0)
            m_ctx->bit_rate = qint64(m_ctx->block_align) * 8 * s.sampleRate / m_ctx->frame_size;
        m_stream = avformat_new_stream(m_fmt, nullptr);
        if (!m_stream)
            throw CodecKitError(ckeCreateFailed, QStringLiteral("Out of memory"));
        m_stream->time_base = m_ctx->time_base;
        ret = avcodec_parameters_from_context(m_stream->codecpar, m_ctx);
        if (ret < 0)
            throw CodecKitError(ckeCreateFailed, ffmpegError(ret));
        if (qstrcmp(s.formatName, "wav") == 0)
            m_fmt->flags |= AVFMT_FLAG_BITEXACT;   // plain RIFF: no software tag chunk

        AVDictionary* muxerOptions = nullptr;
        if (s.continueFile) {
            openToContinue(path, s);
            // The frames follow the earlier ones: no tag, no second Info frame.
            if (qstrcmp(s.formatName, "mp3") == 0) {
                av_dict_set(&muxerOptions, "id3v2_version", "0", 0);
                av_dict_set(&muxerOptions, "write_xing", "0", 0);
            }
        } else {
            openOutput(path);
        }
        // WMA states the frames of audio it holds: its codec's frames decode to more. The count
        // is written when the file is complete, in the same width (the muxer writes the header
        // again then).
        if (m_ctx->codec_id == AV_CODEC_ID_WMAV2 && qstrcmp(s.formatName, "asf") == 0) {
            m_statesAudioFrames = true;
            av_dict_set(&m_fmt->metadata, StatedLength::kAsfAudioFramesTag,
                        QByteArray(StatedLength::kAsfAudioFramesDigits, '0').constData(), 0);
        }
        // Short Ogg pages, and each buffer's last page written out with the buffer (see encode()):
        // the muxer holds a page back until it is complete and keeps one more behind it, and that
        // is what a writer that dies would lose.
        if (qstrcmp(s.formatName, "ogg") == 0) {
            av_dict_set(&muxerOptions, "page_duration", "250000", 0);
            m_flushPages = (m_fmt->oformat->flags & AVFMT_ALLOW_FLUSH) != 0;
        }
        ret = avformat_write_header(m_fmt, &muxerOptions);
        av_dict_free(&muxerOptions);
        if (ret < 0)
            throw CodecKitError(ckeCreateFailed, QStringLiteral("Cannot write the header of %1: %2").arg(path, ffmpegError(ret)));
        m_headerWritten = true;
        if (m_wavDataOffset >= 0) {
            // A continued WAV keeps its own header: the muxer's goes nowhere and the samples
            // follow the earlier ones.
            avio_flush(m_fmt->pb);
            m_header = QByteArray();
            m_stagingHeader = false;
            if (avio_seek(m_fmt->pb, m_continuedEnd, SEEK_SET) != m_continuedEnd)
                throw CodecKitError(ckeCreateFailed, QStringLiteral("Cannot continue %1: no position after its audio").arg(path));
        }

        const bool needConvert = m_ctx->sample_fmt != AV_SAMPLE_FMT_S16 || s.sampleRate != inRate || s.channels != inChannels;
        if (needConvert)
            m_swr = makeConverter(defaultLayout(inChannels), AV_SAMPLE_FMT_S16, inRate, m_ctx->ch_layout,
                                  m_ctx->sample_fmt, s.sampleRate, ckeBadFormat);
        m_frameSize = m_ctx->frame_size > 0 ? m_ctx->frame_size : 4096;
        // Input goes through in slices, so the FIFO holds at most a converted slice and a frame.
        const qint64 sliceOut = qint64(kSliceFrames) * s.sampleRate / std::max(inRate, 1) + 64;
        m_fifo = av_audio_fifo_alloc(m_ctx->sample_fmt, s.channels, int(sliceOut) + m_frameSize * 2);
        m_packet = av_packet_alloc();
        // One frame, reused for every frame handed to the encoder.
        m_frame = av_frame_alloc();
        if (!m_fifo || !m_packet || !m_frame)
            throw CodecKitError(ckeCreateFailed, QStringLiteral("Out of memory"));
        m_frame->nb_samples = m_frameSize;
        m_frame->format = m_ctx->sample_fmt;
        m_frame->sample_rate = m_ctx->sample_rate;
        ret = av_channel_layout_copy(&m_frame->ch_layout, &m_ctx->ch_layout);
        if (ret >= 0)
            ret = av_frame_get_buffer(m_frame, 0);
        if (ret < 0)
            throw CodecKitError(ckeCreateFailed, QStringLiteral("Out of memory"));
        // Room for a slice of input converted, so no write needs more.
        if (m_swr)
            reserveConversion(kSliceFrames);
        // The WMA decoder gives nothing for the first frame of a stream: lead in with one frame
        // of silence so that the first frame of audio is not lost.
        if (m_ctx->codec_id == AV_CODEC_ID_WMAV2)
            writeSilence(m_frameSize);
    } catch (...) {
        cleanup();
        // A continued file keeps its earlier frames whatever failed.
        if (!s.continueFile)
            QFile::remove(path);
        throw;
    }
}

void AudioEncoder::openToContinue(const QString& path, const EncoderSettings& s)
{
    const int layer = qstrcmp(s.formatName, "mp3") == 0 ? 3 : qstrcmp(s.formatName, "mp2") == 0 ? 2 : 0;
    MpegStream stream;
    qint64 end = 0;
    qint64 frames = 0;
    if (qstrcmp(s.formatName, "wav") == 0) {
        // 16-bit PCM of this rate and channel count, its data the last chunk (as this kit writes
        // it): written on after its last whole frame, the muxer left aside.
        const WavData data = findWavData(path, s.sampleRate, s.channels);
        if (data.offset < 0)
            throw CodecKitError(ckeOpenFailed, QStringLiteral("Cannot continue %1: not a WAV of this format").arg(path));
        m_wavDataOffset = data.offset;
        end = data.offset + data.frames * s.channels * 2;
        frames = data.frames;
    } else if (qstrcmp(s.formatName, "ogg") == 0) {
        // A further Vorbis stream after the ones there: their pages stay as they are.
        OggChain chain;
        if (!scanOggChain(path, &chain) || chain.sampleRate != s.sampleRate || chain.channels != s.channels)
            throw CodecKitError(ckeOpenFailed, QStringLiteral("Cannot continue %1: not a stream of this format").arg(path));
        end = chain.end;
        frames = chain.frames;
        if (QFileInfo(path).size() != end && !QFile::resize(path, end))
            throw CodecKitError(ckeCreateFailed, QStringLiteral("Cannot continue %1: it cannot be cut to its pages").arg(path));
        if (chain.unendedPage >= 0 && !endOggStream(path, chain.unendedPage))
            throw CodecKitError(ckeCreateFailed, QStringLiteral("Cannot continue %1: its last stream cannot be ended").arg(path));
    } else {
        if (layer == 0 || !scanMpegStream(path, &stream) || stream.first.layer != layer ||
            stream.first.sampleRate != s.sampleRate || stream.first.channels != s.channels)
            throw CodecKitError(ckeOpenFailed, QStringLiteral("Cannot continue %1: not a stream of this format").arg(path));
        end = stream.end;
        frames = stream.frames * stream.first.samplesPerFrame;
    }
    // A frame cut off at the end is no audio: the new frames follow the last whole one.
    if (QFileInfo(path).size() != end && !QFile::resize(path, end))
        throw CodecKitError(ckeCreateFailed, QStringLiteral("Cannot continue %1: it cannot be cut to its frames").arg(path));
    openOutput(path, end);
    m_continued = stream;
    m_continuedFrames = frames;
    m_continuedEnd = end;
}

qint64 AudioEncoder::continuedInputFrames() const
{
    return m_ctx ? m_continuedFrames * m_inRate / std::max(1, m_ctx->sample_rate) : m_continuedFrames;
}

void AudioEncoder::writeRaw(const QByteArray& frame, qint64 pts, qint64 duration)
{
    m_packet->data = reinterpret_cast<uint8_t*>(const_cast<char*>(frame.constData()));
    m_packet->size = int(frame.size());
    m_packet->pts = m_packet->dts = av_rescale_q(pts, m_ctx->time_base, m_stream->time_base);
    m_packet->duration = av_rescale_q(duration, m_ctx->time_base, m_stream->time_base);
    m_packet->stream_index = m_stream->index;
    const int ret = av_write_frame(m_fmt, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (ret < 0)
        throw CodecKitError(ckeWriteFailed, QStringLiteral("Cannot write %1: %2").arg(m_path, ffmpegError(ret)));
    ++m_packets;
}

bool AudioEncoder::writeSilence(qint64 frames)
{
    if (m_finished || !m_ctx || !m_failure.isEmpty() || frames <= 0)
        return false;
    // PCM holds nothing back between writes: its silence may come at any point.
    if (m_ctx->codec_id == AV_CODEC_ID_PCM_S16LE && !m_swr && qstrcmp(m_fmt->oformat->name, "wav") == 0) {
        // PCM zeros the file system need not store: the position moves on and the last two bytes
        // are written, so the file has its length even if nothing follows.
        const qint64 bytes = frames * m_inChannels * 2;
        const qint64 at = avio_tell(m_fmt->pb);
        // Past a file size limit the ordinary writes fill what still fits.
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && at + bytes > qint64(limit.rlim_cur))
            return false;
        static const char zero[2] = {0, 0};
        if (avio_seek(m_fmt->pb, at + bytes - 2, SEEK_SET) < 0)
            return false;
        avio_write(m_fmt->pb, reinterpret_cast<const unsigned char*>(zero), 2);
        avio_flush(m_fmt->pb);
        if (m_fmt->pb->error < 0) {
            m_failure = QStringLiteral("Cannot write %1: %2").arg(m_path, ffmpegError(m_fmt->pb->error));
            throw CodecKitError(ckeWriteFailed, m_failure);
        }
        m_framesIn += frames;
        return true;
    }
    // Zeros owed to the encoder feed it as audio would.
    if (m_fed || m_owed.zeroFrames > 0)
        return false;
    if (m_ctx->codec_id != AV_CODEC_ID_VORBIS)
        return writeMpegSilence(frames);
    // The silence goes through the encoder in small pieces: its pages are written out once, at the end.
    bool written = false;
    {
        const RaisedWhile hold(m_holdPages);
        written = writeVorbisSilence(frames);
    }
    try {
        writePages();
    } catch (const CodecKitError& e) {
        m_failure = e.Description;
        throw;
    }
    return written;
}

bool AudioEncoder::writeMpegSilence(qint64 frames)
{
    const int layer = m_ctx->codec_id == AV_CODEC_ID_MP3 ? 3 : m_ctx->codec_id == AV_CODEC_ID_MP2 ? 2 : 0;
    if (!m_silentMpeg)
        m_silentMpeg.emplace(layer, m_ctx->sample_rate, m_ctx->ch_layout.nb_channels, int(m_ctx->bit_rate));
    if (!m_silentMpeg->valid())
        return false;
    const qint64 outFrames = frames * m_ctx->sample_rate / std::max(1, m_inRate);
    const qint64 whole = outFrames / m_frameSize;
    // Before every frame of the encoder, which starts its own timeline at its delay.
    if (m_owed.packets == 0)
        m_owed.pts = -qint64(m_ctx->initial_padding) - (whole + 1) * m_frameSize;
    m_owed.packets += whole;
    m_owed.duration = m_frameSize;
    // Less than a frame is left: it goes through the encoder, so the audio continues its frame.
    const qint64 rest = frames - whole * m_frameSize * m_inRate / std::max(1, m_ctx->sample_rate);
    m_framesIn += frames - std::max<qint64>(rest, 0);
    m_owed.zeroFrames += std::max<qint64>(rest, 0);
    writeOwed();   // what a refusing disk does not take waits as a count
    return true;
}

// Vorbis has no packet of silence of its own making: the encoder is given silence until its
// packets repeat (the same bytes and length: a block of nothing between blocks of its own size),
// and that packet is repeated at advancing positions. A decoder overlaps each block with the one
// before it only, so the encoder's next packet follows a copy of its last one as it follows that
// one; its own positions move on by what the copies hold.
bool AudioEncoder::writeVorbisSilence(qint64 frames)
{
    constexpr int kAlike = 4;                          // packets alike before the copies begin
    const qint64 primeLimit = qint64(m_inRate) * 10;   // the encoder settles long before this
    qint64 done = 0;
    // The encoder's packets are watched only while it is given the first silence.
    {
        const RaisedWhile watch(m_watchPackets);
        m_samePackets = 0;
        m_lastPacket.clear();
        while (done < frames && done < primeLimit && m_samePackets < kAlike - 1) {
            const qint64 n = std::min<qint64>(m_frameSize, frames - done);
            writeZeros(n);
            done += n;
        }
    }
    if (m_samePackets >= kAlike - 1 && m_lastPacketDuration > 0) {
        // The copies stand for a whole number of input frames: a resampler given only silence
        // is then where it would have been.
        const qint64 out = m_lastPacketDuration;
        const qint64 outRate = m_ctx->sample_rate;
        const qint64 step = outRate / std::gcd(out * m_inRate, outRate);   // copies at a time
        const qint64 copies = (frames - done) * outRate / (out * m_inRate) / step * step;
        m_owed.packet = m_lastPacket;
        m_owed.pts = m_lastPacketPts + out;
        m_owed.duration = out;
        m_owed.packets = copies;
        const qint64 inFrames = copies * out * m_inRate / outRate;
        m_ptsShift += copies * out;
        m_framesIn += inFrames;
        done += inFrames;
    }
    m_lastPacket = QByteArray();
    // Less than a packet is left (or the encoder never settled): it goes through the encoder.
    m_owed.zeroFrames += frames - done;
    writeOwed();
    return true;
}

bool AudioEncoder::writeOwed()
{
    if (m_out.holding() && !m_out.flush()) {
        if (m_out.holding())
            return false;   // the disk still refuses
        // Not a full disk: what waited is lost, and bytes lost in the middle would break the stream.
        m_failure = QStringLiteral("Cannot write %1: %2").arg(m_path, m_out.reason());
        throw CodecKitError(ckeWriteFailed, m_failure);
    }
    if (!owesSilence())
        return true;
    releaseHeader();
    try {
        while (m_owed.packets > 0) {
            const qint64 n = std::min(m_owed.packets, kSilentPacketsAtATime);
            for (qint64 i = 0; i < n; ++i, m_owed.pts += m_owed.duration)
                writeRaw(m_owed.packet.isEmpty() ? m_silentMpeg->frame(m_silentFrames++) : m_owed.packet, m_owed.pts,
                         m_owed.duration);
            m_owed.packets -= n;
            avio_flush(m_fmt->pb);
            if (m_fmt->pb->error < 0)
                throw CodecKitError(ckeWriteFailed, QStringLiteral("Cannot write %1: %2").arg(m_path, m_out.reason()));
            if (m_out.holding())
                return false;   // the rest when the disk takes data again
        }
        m_owed.packet = QByteArray();
        if (m_owed.zeroFrames > 0)
            writeZeros(std::exchange(m_owed.zeroFrames, 0));
    } catch (const CodecKitError& e) {
        m_failure = e.Description;
        throw;
    }
    return !m_out.holding();
}

void AudioEncoder::writeZeros(qint64 frames)
{
    if (frames <= 0)
        return;
    releaseHeader();
    m_fed = true;
    static const std::vector<qint16> zeros(size_t(kSliceFrames) * 8, 0);
    try {
        for (qint64 done = 0; done < frames; done += kSliceFrames)
            encode(zeros.data(), std::min<qint64>(kSliceFrames, frames - done));
    } catch (const CodecKitError& e) {
        m_failure = e.Description;
        throw;
    }
}

AudioEncoder::~AudioEncoder()
{
    if (!m_finished) {
        try {
            finish();
        } catch (...) {
            // The file stays as far as it was written.
        }
    }
    cleanup();
}

void AudioEncoder::openOutput(const QString& path, qint64 continueAt)
{
    const bool continuing = continueAt >= 0;
    m_fd = continuing ? ::open(nativePath(path).constData(), O_WRONLY | O_CLOEXEC)
                      : ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        throw CodecKitError(ckeCreateFailed,
                            QStringLiteral("Cannot %1 %2: %3")
                                .arg(continuing ? QStringLiteral("open") : QStringLiteral("create"), path,
                                     QString::fromLocal8Bit(std::strerror(errno))));
    m_out.setDescriptor(m_fd);
    // A new stream's header waits in memory for its first audio, after a continued file's earlier
    // frames too: a writer that ends before any audio leaves the file as it found it.
    m_headerAt = continuing ? continueAt : 0;
    m_outPos = m_headerAt;
    m_stagingHeader = true;
    // The muxer writes through our own I/O, so that what the disk refuses waits instead of ending
    // the stream.
    constexpr int kBufferBytes = 32768;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
    if (buffer)
        m_fmt->pb = avio_alloc_context(buffer, kBufferBytes, 1, this, nullptr, &AudioEncoder::writeOutput,
                                       &AudioEncoder::seekOutput);
    if (!m_fmt->pb) {
        av_free(buffer);
        throw CodecKitError(ckeCreateFailed, QStringLiteral("Out of memory"));
    }
    m_fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_fmt->flush_packets = 0;   // encode() hands each buffer's packets over itself
    // The I/O context counts from where it stands: a continuation starts it at the earlier end.
    if (continuing && avio_seek(m_fmt->pb, continueAt, SEEK_SET) != continueAt)
        throw CodecKitError(ckeCreateFailed, QStringLiteral("Cannot continue %1: no position after its frames").arg(path));
}

void AudioEncoder::releaseHeader()
{
    if (!m_stagingHeader)
        return;
    m_stagingHeader = false;
    if (!m_out.write(m_headerAt, m_header.constData(), m_header.size()))
        m_fmt->pb->error = AVERROR(EIO);
    m_header = QByteArray();
}

int AudioEncoder::writeOutput(void* opaque, uint8_t* data, int size)
{
    auto* self = static_cast<AudioEncoder*>(opaque);
    if (self->m_stagingHeader && self->m_outPos == self->m_headerAt + self->m_header.size()) {
        self->m_header.append(reinterpret_cast<const char*>(data), size);
        self->m_outPos += size;
        return size;
    }
    self->releaseHeader();
    if (!self->m_out.write(self->m_outPos, data, size))
        return AVERROR(EIO);
    self->m_outPos += size;
    return size;
}

int64_t AudioEncoder::seekOutput(void* opaque, int64_t offset, int whence)
{
    // Writes after a seek are held in order behind what waits, so the muxer may seek at any time.
    auto* self = static_cast<AudioEncoder*>(opaque);
    whence &= ~AVSEEK_FORCE;
    const qint64 end = std::max<qint64>(self->m_out.end(), self->m_headerAt + self->m_header.size());
    if (whence == AVSEEK_SIZE)
        return end;
    qint64 to = -1;
    if (whence == SEEK_SET)
        to = offset;
    else if (whence == SEEK_CUR)
        to = self->m_outPos + offset;
    else if (whence == SEEK_END)
        to = end + offset;
    if (to < 0)
        return AVERROR(EINVAL);
    self->m_outPos = to;
    return to;
}

void AudioEncoder::closeOutput()
{
    if (m_fmt && m_fmt->pb) {
        av_freep(&m_fmt->pb->buffer);
        avio_context_free(&m_fmt->pb);
    }
    m_out.drop();
    m_out.setDescriptor(-1);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void AudioEncoder::cleanup()
{
    closeOutput();
    avformat_free_context(m_fmt);
    m_fmt = nullptr;
    avcodec_free_context(&m_ctx);
    swr_free(&m_swr);
    if (m_fifo) {
        av_audio_fifo_free(m_fifo);
        m_fifo = nullptr;
    }
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
}

void AudioEncoder::writeSilence(int frames)
{
    uint8_t** silence = nullptr;
    const int channels = m_ctx->ch_layout.nb_channels;
    if (av_samples_alloc_array_and_samples(&silence, nullptr, channels, frames, m_ctx->sample_fmt, 0) < 0)
        throw CodecKitError(ckeWriteFailed, QStringLiteral("Out of memory"));
    av_samples_set_silence(silence, 0, frames, channels, m_ctx->sample_fmt);
    const int written = av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(silence), frames);
    av_freep(&silence[0]);
    av_freep(&silence);
    if (written < frames)
        throw CodecKitError(ckeWriteFailed, QStringLiteral("Out of memory"));
}

void AudioEncoder::requireDiskTakesData()
{
    if ((m_out.holding() || owesSilence()) && !writeOwed())
        throw CodecKitError(ckeDiskRefused, m_out.reason());
}

qint64 AudioEncoder::bitRate() const
{
    return m_ctx ? m_ctx->bit_rate : 0;
}

void AudioEncoder::setDeferring(bool on)
{
    m_out.setDeferring(on);
    if (!on)
        (void)releaseDeferred();
}

bool AudioEncoder::releaseDeferred()
{
    if (m_out.flush())
        return true;
    if (!m_out.holding() && m_failure.isEmpty())
        m_failure = QStringLiteral("Cannot write %1: %2").arg(m_path, m_out.reason());
    return false;
}

void AudioEncoder::write(const qint16* samples, qint64 frames)
{
    if (m_finished || !m_ctx)
        throw CodecKitError(ckeNotOpen, QStringLiteral("The file is not open for writing"));
    // What an earlier write left waiting goes first: at most one buffer's bytes are deferred.
    if (m_out.deferring())
        (void)releaseDeferred();
    if (!m_failure.isEmpty())
        throw CodecKitError(ckeWriteFailed, m_failure);
    requireDiskTakesData();
    if (frames <= 0)
        return;
    releaseHeader();
    m_fed = true;
    try {
        encode(samples, frames);
    } catch (const CodecKitError& e) {
        m_failure = e.Description;
        throw;
    }
}

void AudioEncoder::encode(const qint16* samples, qint64 frames)
{
    m_framesIn += frames;
    // A slice at a time: the work memory stays small and is reused, however long the buffer, so
    // the allocator keeps it instead of mapping fresh pages for every segment.
    for (qint64 done = 0; done < frames; done += kSliceFrames) {
        const int n = int(std::min<qint64>(kSliceFrames, frames - done));
        const qint16* slice = samples + done * m_inChannels;
        if (!m_swr) {
            void* data = const_cast<qint16*>(slice);
            if (av_audio_fifo_write(m_fifo, &data, n) < n)
                throw CodecKitError(ckeWriteFailed, QStringLiteral("Out of memory"));
            m_audioFrames += n;
        } else {
            convertIntoFifo(reinterpret_cast<const uint8_t*>(slice), n);
        }
        // An encoder that takes frames of any length (PCM) is given all there is, so nothing of a
        // buffer waits in memory for the next one.
        encodeFromFifo(m_ctx->frame_size == 0);
    }
    // Hand each buffer's packets to the kernel: a writer that dies loses only what the encoder holds.
    if (!m_holdPages)
        writePages();
}

void AudioEncoder::writePages()
{
    // The Ogg muxer ends its open page here (its granule position is its last whole packet's) and
    // writes every page it holds back, the stream's last one too; the stream goes on in the next page.
    if (m_flushPages && av_write_frame(m_fmt, nullptr) < 0)
        throw CodecKitError(ckeWriteFailed, QStringLiteral("Cannot write %1: %2").arg(m_path, m_out.reason()));
    avio_flush(m_fmt->pb);
    if (m_fmt->pb->error < 0)
        throw CodecKitError(ckeWriteFailed, QStringLiteral("Cannot write %1: %2").arg(m_path, m_out.reason()));
}

// Work planes for up to inFrames of input converted to the encoder's format; they only grow.
void AudioEncoder::reserveConversion(int inFrames)
{
    const int maxOut = swr_get_out_samples(m_swr, inFrames) + 64;
    const int planes = av_sample_fmt_is_planar(m_ctx->sample_fmt) ? m_ctx->ch_layout.nb_channels : 1;
    const int bytes = av_samples_get_buffer_size(nullptr, m_ctx->ch_layout.nb_channels, maxOut, m_ctx->sample_fmt, 1) / planes;
    m_convBuffers.resize(planes);
    m_convPlanes.resize(planes);
    for (int p = 0; p < planes; ++p) {
        if (m_convBuffers[p].size() < size_t(bytes))
            m_convBuffers[p].resize(bytes);
        m_convPlanes[p] = m_convBuffers[p].data();
    }
    m_convCapacity = std::max(m_convCapacity, maxOut);
}

// Converts frames of 16-bit input (in = nullptr: what the converter still holds) into the FIFO.
void AudioEncoder::convertIntoFifo(const uint8_t* in, int frames)
{
    const int maxOut = swr_get_out_samples(m_swr, in ? frames : 0) + (in ? 0 : 64);
    if (maxOut > m_convCapacity)
        reserveConversion(in ? frames : 0);
    const int got = swr_convert(m_swr, m_convPlanes.data(), m_convCapacity, in ? &in : nullptr, in ? frames : 0);
    if (got < 0)
        throw CodecKitError(ckeWriteFailed, QStringLiteral("Conversion failed: ") + ffmpegError(got));
    if (got > 0 && av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(m_convPlanes.data()), got) < got)
        throw CodecKitError(ckeWriteFailed, QStringLiteral("Out of memory"));
    m_audioFrames += std::max(got, 0);
}

void AudioEncoder::encodeFromFifo(bool final)
{
    while (av_audio_fifo_size(m_fifo) >= m_frameSize || (final && av_audio_fifo_size(m_fifo) > 0)) {
        const int n = std::min(av_audio_fifo_size(m_fifo), m_frameSize);
        // The encoder may still hold the last frame's buffer; then the frame gets a new one.
        int ret = av_frame_make_writable(m_frame);
        if (ret >= 0) {
            m_frame->nb_samples = n;
            ret = av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_frame->data), n);
        }
        if (ret < 0)
            throw CodecKitError(ckeWriteFailed, ffmpegError(ret));
        m_frame->pts = m_nextPts;
        m_nextPts += n;
        sendFrame(m_frame);
    }
}

void AudioEncoder::watchPacket()
{
    const bool alike = m_packet->pts != AV_NOPTS_VALUE && m_packet->duration > 0 && !m_lastPacket.isEmpty() &&
                       m_packet->duration == m_lastPacketDuration && m_packet->pts == m_lastPacketPts + m_lastPacketDuration &&
                       m_packet->size == m_lastPacket.size() &&
                       std::memcmp(m_packet->data, m_lastPacket.constData(), size_t(m_packet->size)) == 0;
    m_samePackets = alike ? m_samePackets + 1 : 0;
    if (!alike)
        m_lastPacket = QByteArray(reinterpret_cast<const char*>(m_packet->data), m_packet->size);
    m_lastPacketPts = m_packet->pts;
    m_lastPacketDuration = m_packet->duration;
}

void AudioEncoder::sendFrame(AVFrame* frame)
{
    // The encoders run their work in these two calls.
    ClearUpperVectorState();
    int ret = avcodec_send_frame(m_ctx, frame);
    if (ret < 0)
        throw CodecKitError(ckeWriteFailed, QStringLiteral("Encoding failed: ") + ffmpegError(ret));
    for (;;) {
        ClearUpperVectorState();
        ret = avcodec_receive_packet(m_ctx, m_packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0)
            throw CodecKitError(ckeWriteFailed, QStringLiteral("Encoding failed: ") + ffmpegError(ret));
        if (m_packet->pts != AV_NOPTS_VALUE)
            m_packet->pts += m_ptsShift;
        if (m_packet->dts != AV_NOPTS_VALUE)
            m_packet->dts += m_ptsShift;
        if (m_watchPackets)
            watchPacket();
        av_packet_rescale_ts(m_packet, m_ctx->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        size_t skipSize = 0;
        const uint8_t* skip = av_packet_get_side_data(m_packet, AV_PKT_DATA_SKIP_SAMPLES, &skipSize);
        // As the muxer states it in a new file's Info frame: with the decoder's own delay.
        m_endPadding = skip && skipSize >= 10 ? int(AV_RL32(skip + 4)) + 528 + 1 : 0;
        ++m_packets;
        ret = av_write_frame(m_fmt, m_packet);
        av_packet_unref(m_packet);
        if (ret < 0)
            throw CodecKitError(ckeWriteFailed, QStringLiteral("Cannot write %1: %2").arg(m_path, ffmpegError(ret)));
    }
}

void AudioEncoder::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (!m_ctx || !m_headerWritten)
        return;
    setDeferring(false);
    if (!m_failure.isEmpty())
        endIncomplete(m_failure);
    if (m_continuedEnd > 0 && m_packets == 0 && !m_fed && m_framesIn == 0) {
        // Nothing came after the earlier audio: the file stays exactly as it was (a stream's
        // headers written at the open go again).
        closeOutput();
        QFile::resize(m_path, m_continuedEnd);
        return;
    }
    releaseHeader();
    try {
        // Silence still owed goes before the end of the audio.
        if (owesSilence() && !writeOwed())
            throw CodecKitError(ckeIncomplete, QStringLiteral("Cannot complete %1: %2").arg(m_path, m_out.reason()));
        // What the resampler still holds, then the last short frame, then the encoder's own delay.
        if (m_swr)
            convertIntoFifo(nullptr, 0);
        // The MPEG layer II filter banks delay the audio by 481 samples and the encoder pads only its
        // last frame: a short tail of silence keeps the end of the audio inside the stream.
        if (m_ctx->codec_id == AV_CODEC_ID_MP2)
            writeSilence(512);
        // A WMA frame is completed by the overlap of the frame after it, and the encoder makes no
        // frame past the audio: a frame of silence after the end keeps the last 40-90 ms from
        // decoding as noise.
        if (m_ctx->codec_id == AV_CODEC_ID_WMAV2)
            writeSilence(m_frameSize);
        encodeFromFifo(true);
        sendFrame(nullptr);
    } catch (const CodecKitError& e) {
        endIncomplete(e.Description);
    }
    stateAudioFrames();
    if (m_wavDataOffset >= 0) {
        // The continued WAV's own sizes, where its header has them.
        avio_flush(m_fmt->pb);
        const qint64 dataEnd = std::max<qint64>(avio_tell(m_fmt->pb), m_continuedEnd);
        avio_seek(m_fmt->pb, 4, SEEK_SET);
        avio_wl32(m_fmt->pb, quint32(std::min<qint64>(dataEnd - 8, 0xFFFFFFFFLL)));
        avio_seek(m_fmt->pb, m_wavDataOffset - 4, SEEK_SET);
        avio_wl32(m_fmt->pb, quint32(std::min<qint64>(dataEnd - m_wavDataOffset, 0xFFFFFFFFLL)));
        avio_seek(m_fmt->pb, dataEnd, SEEK_SET);
    } else if (const int ret = av_write_trailer(m_fmt); ret < 0) {
        endIncomplete(QStringLiteral("Cannot complete %1: %2").arg(m_path, ffmpegError(ret)));
    }
    avio_flush(m_fmt->pb);
    const qint64 end = avio_tell(m_fmt->pb);
    if (m_fmt->pb->error < 0 || !m_out.flush())
        endIncomplete(QStringLiteral("Cannot complete %1: %2").arg(m_path, m_out.reason()));
    const int fd = std::exchange(m_fd, -1);
    closeOutput();
    if (::close(fd) != 0)
        endIncomplete(QStringLiteral("Cannot close %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
    if (m_continued.frames > 0 && !updateMpegInfoFrame(m_path, m_continued, m_continued.frames + m_packets, end, m_endPadding))
        endIncomplete(QStringLiteral("Cannot bring the length of %1 up to date").arg(m_path));
}

void AudioEncoder::stateAudioFrames()
{
    if (!m_statesAudioFrames)
        return;
    // A count that does not fit the width stays unstated (the zeros): the header keeps its size.
    const QByteArray count = QByteArray::number(m_audioFrames).rightJustified(StatedLength::kAsfAudioFramesDigits, '0');
    if (count.size() == StatedLength::kAsfAudioFramesDigits)
        av_dict_set(&m_fmt->metadata, StatedLength::kAsfAudioFramesTag, count.constData(), 0);
}

void AudioEncoder::endIncomplete(const QString& why)
{
    // The file keeps what reached it, the stream as far as the disk took it (a WAV header's sizes
    // are left for the caller to complete). What still waits for the disk is given up, so
    // nothing comes after the gap.
    if (m_fmt && m_fmt->pb && m_fmt->pb->error >= 0)
        avio_flush(m_fmt->pb);
    closeOutput();
    throw CodecKitError(ckeIncomplete, why);
}

}  // namespace codeckit
