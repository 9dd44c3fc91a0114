// Reads and writes PCM/IMA ADPCM WAV, MP3, Ogg Vorbis, MP2 and WMA files as 16-bit sample arrays.
#include "shared/audiofiles/codeckit/codecfileobject.h"

#include "shared/audiofiles/codeckit/audiodecoder.h"
#include "shared/audiofiles/codeckit/audioencoder.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/ffmpegsupport.h"

using codeckit::AudioDecoder;
using codeckit::AudioEncoder;
using codeckit::EncoderSettings;

namespace {

// IMA ADPCM as FFmpeg writes it: 1024-byte blocks.
constexpr qint32 kAdpcmBlock = 1024;

// Each channel spends 4 bytes of the block on a header that carries one sample, and the rest holds
// 4 bits per sample: stereo gives (1024 - 8) * 8 / 8 + 1 = 1017 frames, mono 2041. Channels must
// not be 0, as it divides.
qint32 adpcmFramesPerBlock(qint32 channels)
{
    return (kAdpcmBlock - 4 * channels) * 8 / (4 * channels) + 1;
}

}  // namespace

CodecFileObject::CodecFileObject() = default;

CodecFileObject::~CodecFileObject() = default;

qint32 CodecFileObject::FileState() const
{
    return m_file.state();
}

void CodecFileObject::OpenForReading(const QString& path, qint32, qint32)
{
    // The previous file is completed first, so a file just written can be reopened by the same
    // object; if the decoder then throws, the object stays closed.
    CloseFile();
    auto decoder = std::make_unique<AudioDecoder>(path);
    decoder->setOutputFormat(m_file.arrayRate(), m_file.arrayChannels());
    m_file.startReading(std::move(decoder));
}

void CodecFileObject::CreateForWriting(const QString& path, qint32 codecId)
{
    startEncoder(path, codecId, false);
}

void CodecFileObject::ContinueWriting(const QString& path, qint32 codecId)
{
    // WAV passes only after SetFormatPCM or an earlier PCM file set the kind; a fresh object
    // (outNone) is refused. The check runs before startEncoder closes anything, so a refused call
    // leaves an open file as it was.
    if (codecId != codecMP3 && codecId != codecMP2 && codecId != codecOGG && !(codecId == codecWave && m_outKind == outPCM))
        throw CodecKitError(ckeUnsupported, QStringLiteral("Only MPEG audio, Ogg Vorbis and PCM WAV files are continued"));
    startEncoder(path, codecId, true);
}

bool CodecFileObject::WriteSilence(qint64 frames)
{
    // On false m_written stays as it is, so the caller can send the same stretch as zero samples
    // without counting it twice.
    if (!m_file.writeSilence(frames))
        return false;
    m_written += frames;
    return true;
}

void CodecFileObject::startEncoder(const QString& path, qint32 codecId, bool continueFile)
{
    CloseFile();
    EncoderSettings s;
    s.continueFile = continueFile;
    s.sampleRate = m_outRate;
    s.channels = m_outChannels;
    // Each case also sets m_outKind to the codec really used, because BitRate() and FormatTag()
    // answer from it while writing.
    switch (codecId) {
    case codecWave:
        s.formatName = "wav";
        if (m_outKind == outADPCM) {
            s.codecName = "adpcm_ima_wav";
        } else {
            s.codecName = "pcm_s16le";
            // Any kind but ADPCM ends as PCM here, so codecWave after SetFormatMP3 writes PCM at
            // the rate and channels set there.
            if (m_outKind != outPCM)
                m_outKind = outPCM;
        }
        break;
    case codecMP3:
        s.formatName = "mp3";
        s.codecName = "libmp3lame";
        s.bitRate = m_outBitRate > 0 ? m_outBitRate : 128000;
        m_outKind = outMP3;
        break;
    case codecOGG:
        s.formatName = "ogg";
        s.codecName = "libvorbis";
        // Either a bit rate or a quality is set, not both; without a rate, vorbisQuality takes
        // over from its default of -1.
        if (m_outBitRate > 0)
            s.bitRate = m_outBitRate;
        else
            s.vorbisQuality = 4;
        m_outKind = outOGG;
        break;
    case codecMP2:
        s.formatName = "mp2";
        s.codecName = "mp2";
        s.bitRate = m_outBitRate > 0 ? m_outBitRate : (m_outChannels == 1 ? 96000 : 192000);
        m_outKind = outMP2;
        break;
    case codecWMA:
        s.formatName = "asf";
        s.codecName = "wmav2";
        s.bitRate = m_outBitRate > 0 ? m_outBitRate : 128000;
        m_outKind = outWMA;
        break;
    default:
        throw CodecKitError(ckeUnsupported, QStringLiteral("Unknown codec identifier %1").arg(codecId));
    }
    auto encoder = std::make_unique<AudioEncoder>(path, s, m_file.arrayRate(), m_file.arrayChannels());
    // Has to be read before the encoder is moved into m_file. For a continued file the count
    // starts at its earlier audio, so TotalSamples() and LengthMs() cover the whole file.
    m_written = encoder->continuedInputFrames();
    m_file.startWriting(std::move(encoder));
}

void CodecFileObject::CloseFile()
{
    m_file.close();
}

void CodecFileObject::SetArrayFormat(qint32 sampleRate, qint32 channels)
{
    m_file.setArrayFormat(sampleRate, channels);
    // An open decoder got its output format in OpenForReading, so it must be told of the change
    // for later reads to follow it.
    if (AudioDecoder* decoder = m_file.decoder())
        decoder->setOutputFormat(sampleRate, channels);
}

void CodecFileObject::SetFormatPCM(qint32 sampleRate, qint32 channels, qint32 bitsPerSample)
{
    if (bitsPerSample != 16)
        throw CodecKitError(ckeBadFormat, QStringLiteral("Only 16-bit PCM is written"));
    m_outKind = outPCM;
    m_outRate = sampleRate;
    m_outChannels = channels;
    m_outBitRate = sampleRate * channels * 16;
}

void CodecFileObject::SetFormatADPCM(qint32 sampleRate, qint32 channels)
{
    m_outKind = outADPCM;
    m_outRate = sampleRate;
    m_outChannels = channels;
    // Bytes per block times blocks per second, in bits: 44100 Hz stereo gives 1024 * 8 * 44100 /
    // 1017 = 355228. The product is formed in 64 bits against overflow, and 0 channels skips the
    // division.
    m_outBitRate = channels > 0 ? qint32(qint64(kAdpcmBlock) * 8 * sampleRate / adpcmFramesPerBlock(channels)) : 0;
}

void CodecFileObject::SetFormatLikeSample(const QString& path)
{
    qint32 rate = 0, channels = 0, tag = 0;
    codeckit::probeFormat(path, &rate, &channels, &tag);
    // A sample with another tag throws before any setter runs, so the output format set earlier
    // stays in force.
    if (tag == 17)
        SetFormatADPCM(rate, channels);
    else if (tag == 1)
        SetFormatPCM(rate, channels, 16);
    else
        throw CodecKitError(ckeUnsupported, QStringLiteral("The sample %1 is not a 16-bit PCM or IMA ADPCM WAV file").arg(path));
}

void CodecFileObject::SetFormatMP3(const CodecFormat& format)
{
    m_outKind = outMP3;
    m_outRate = format.SampleRate;
    m_outChannels = format.Channels;
    // CodecFormat counts in kilobits, m_outBitRate in bits: 128 becomes 128000. A 0 makes
    // startEncoder choose its default.
    m_outBitRate = format.BitRate * 1000;
}

// The unnamed minimum, maximum and managed arguments have no effect; only kbps counts, and 0
// selects quality mode in startEncoder.
void CodecFileObject::SetFormatOGG(qint32 sampleRate, qint32 channels, qint32 kbps, qint32, qint32, bool)
{
    m_outKind = outOGG;
    m_outRate = sampleRate;
    m_outChannels = channels;
    m_outBitRate = kbps * 1000;
}

// Here kbps comes before channels, the reverse of SetFormatOGG; swapped arguments would still
// compile.
void CodecFileObject::SetFormatMP2(qint32 sampleRate, qint32 kbps, qint32 channels)
{
    m_outKind = outMP2;
    m_outRate = sampleRate;
    m_outChannels = channels;
    m_outBitRate = kbps * 1000;
}

// Takes bits per second as they are, unlike the MP2 and Ogg setters, which multiply by 1000.
void CodecFileObject::SetFormatWMA(qint32 sampleRate, qint32 channels, qint32 bitsPerSecond)
{
    m_outKind = outWMA;
    m_outRate = sampleRate;
    m_outChannels = channels;
    m_outBitRate = bitsPerSecond;
}

void CodecFileObject::WriteSamples(const qint16* samples, qsizetype sampleCount)
{
    // sampleCount counts single values, while m_written grows by what m_file reports; when the
    // write throws, the count stays unchanged.
    m_written += m_file.write(samples, sampleCount);
}

void CodecFileObject::WriteBytes(const void* data, qsizetype bytes)
{
    m_written += m_file.writeBytes(data, bytes);
}

void CodecFileObject::WriteSamples(const QList<qint16>& samples)
{
    WriteSamples(samples.constData(), samples.size());
}

QList<qint16> CodecFileObject::ReadSamples(qint64 frames)
{
    return m_file.read(frames);
}

qint64 CodecFileObject::Seek(qint64 position, qint32 mode)
{
    return m_file.seek(position, mode);
}

qint64 CodecFileObject::Position() const
{
    return m_file.decoder() ? m_file.decoder()->position() : 0;
}

qint64 CodecFileObject::TotalSamples() const
{
    if (m_file.decoder())
        return m_file.decoder()->totalSamples();
    // m_written counts frames at the array rate, so it is scaled to the file's rate: 44100 frames
    // written at 44100 Hz into a 22050 Hz file give 22050.
    if (m_file.encoder())
        return m_file.arrayRate() == m_outRate ? m_written : m_written * m_outRate / m_file.arrayRate();
    return 0;
}

qint32 CodecFileObject::SampleRate() const
{
    return m_file.decoder() ? m_file.decoder()->fileSampleRate() : m_outRate;
}

qint32 CodecFileObject::Channels() const
{
    return m_file.decoder() ? m_file.decoder()->fileChannels() : m_outChannels;
}

qint32 CodecFileObject::BitRate() const
{
    if (m_file.decoder())
        return qint32(m_file.decoder()->bitRate());
    if (m_outBitRate > 0)
        return m_outBitRate;
    // Repeats the defaults of startEncoder for when no rate was set; for Ogg, which then runs by
    // quality, 128000 is only a nominal figure.
    switch (m_outKind) {
    case outMP3: case outWMA: case outOGG: return 128000;
    case outMP2: return m_outChannels == 1 ? 96000 : 192000;
    default: return 0;
    }
}

qint64 CodecFileObject::LengthMs() const
{
    if (m_file.decoder())
        return m_file.decoder()->fileSampleRate() > 0 ? m_file.decoder()->totalSamples() * 1000 / m_file.decoder()->fileSampleRate() : 0;
    // Divides by the array rate, not m_outRate, because m_written is counted on the array side:
    // 88200 frames at 44100 Hz are 2000 ms whatever the file's rate.
    if (m_file.encoder())
        return m_written * 1000 / m_file.arrayRate();
    return 0;
}

qint32 CodecFileObject::FormatTag() const
{
    if (m_file.decoder())
        return m_file.decoder()->formatTag();
    // Follows m_outKind, so after SetFormatMP3 it gives 0, and 1 once CreateForWriting with
    // codecWave has switched the kind to PCM.
    switch (m_outKind) {
    case outPCM: return 1;
    case outADPCM: return 17;
    default: return 0;
    }
}
