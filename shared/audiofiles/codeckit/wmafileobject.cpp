// Reads and writes WMA (version 2 in ASF) files with the profiles of a profile file.
#include "shared/audiofiles/codeckit/wmafileobject.h"

#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/ffmpegio.h"

using codeckit::AudioDecoder;
using codeckit::AudioEncoder;

WmaFileObject::WmaFileObject() = default;

WmaFileObject::~WmaFileObject()
{
    try {
        CloseFile();
    } catch (...) {
        // Ending the object must not throw.
    }
}

void WmaFileObject::LoadProfileFile(const QString& path)
{
    m_profiles.clear();
    m_selected = {};
    if (path.isEmpty())
        return;
    m_profiles.load(path);
}

void WmaFileObject::SelectProfile(qint32 number)
{
    if (m_profiles.isEmpty())
        throw CodecKitError(ckeProfileFile, QStringLiteral("No WMA profile file is loaded"));
    const codeckit::WmaProfile* p = m_profiles.find(number);
    if (!p)
        throw CodecKitError(ckeNoProfile, QStringLiteral("The WMA profile file %1 has no profile %2").arg(m_profiles.path()).arg(number));
    m_selected = *p;
}

qint32 WmaFileObject::FileState() const
{
    if (m_encoder)
        return stateWriting;
    if (m_decoder)
        return stateReading;
    return stateClosed;
}

void WmaFileObject::OpenForReading(const QString& path)
{
    CloseFile();
    auto decoder = std::make_unique<AudioDecoder>(path);
    m_fileProfile = 0;
    if (const codeckit::WmaProfile* p = m_profiles.match(decoder->fileSampleRate(), decoder->fileChannels(),
                                                          qint32(decoder->bitRate())))
        m_fileProfile = p->number;
    m_decoder = std::move(decoder);
}

void WmaFileObject::CreateForWriting(const QString& path)
{
    CloseFile();
    if (m_selected.number == 0)
        throw CodecKitError(m_profiles.isEmpty() ? ckeProfileFile : ckeNoProfile,
                            QStringLiteral("No WMA profile is selected"));
    codeckit::EncoderSettings s;
    s.formatName = "asf";
    s.codecName = "wmav2";
    s.sampleRate = m_selected.sampleRate;
    s.channels = m_selected.channels;
    s.bitRate = m_selected.bitRate;
    m_encoder = std::make_unique<AudioEncoder>(path, s, m_arrayRate, m_arrayChannels);
}

void WmaFileObject::CloseFile()
{
    m_decoder.reset();
    if (m_encoder) {
        std::unique_ptr<AudioEncoder> encoder = std::move(m_encoder);
        encoder->finish();
    }
}

void WmaFileObject::SetArrayFormat(qint32 sampleRate, qint32 channels)
{
    if (sampleRate <= 0 || channels < 1 || channels > 8)
        throw CodecKitError(ckeBadFormat, QStringLiteral("Unsupported array format: %1 Hz, %2 channels")
                                              .arg(sampleRate).arg(channels));
    if (m_encoder && (sampleRate != m_arrayRate || channels != m_arrayChannels))
        throw CodecKitError(ckeBadFormat, QStringLiteral("The array format cannot change while writing"));
    m_arrayRate = sampleRate;
    m_arrayChannels = channels;
}

void WmaFileObject::WriteSamples(const qint16* samples, qsizetype sampleCount)
{
    if (!m_encoder)
        throw CodecKitError(ckeNotOpen, QStringLiteral("No file is open for writing"));
    m_encoder->write(samples, sampleCount / m_arrayChannels);
}

void WmaFileObject::WriteSamples(const QList<qint16>& samples)
{
    WriteSamples(samples.constData(), samples.size());
}

QList<qint16> WmaFileObject::ReadSamples(qint64 frames)
{
    if (!m_decoder)
        throw CodecKitError(ckeNotOpen, QStringLiteral("No file is open for reading"));
    return m_decoder->read(frames);
}

qint64 WmaFileObject::Seek(qint64 position, qint32 mode)
{
    if (!m_decoder)
        throw CodecKitError(ckeNotOpen, QStringLiteral("No file is open for reading"));
    switch (mode) {
    case seekCurrent:
        if (position == 0)
            return m_decoder->position();
        return m_decoder->seek(m_decoder->position() + position);
    case seekFromEnd:
        return m_decoder->seek(m_decoder->totalSamples() - position);
    case seekFromStart:
        return m_decoder->seek(position);
    default:
        throw CodecKitError(ckeSeekFailed, QStringLiteral("Unknown seek mode %1").arg(mode));
    }
}

qint32 WmaFileObject::FileSampleRate() const
{
    return m_decoder ? m_decoder->fileSampleRate() : 0;
}

qint32 WmaFileObject::FileChannels() const
{
    return m_decoder ? m_decoder->fileChannels() : 0;
}

qint64 WmaFileObject::TotalSamples() const
{
    if (m_decoder)
        return m_decoder->totalSamples();
    if (m_encoder)
        return m_encoder->framesIn();
    return 0;
}

qint64 WmaFileObject::LengthMs() const
{
    if (m_decoder)
        return m_decoder->totalSamples() * 1000 / m_decoder->fileSampleRate();
    if (m_encoder)
        return m_encoder->framesIn() * 1000 / m_arrayRate;
    return 0;
}
