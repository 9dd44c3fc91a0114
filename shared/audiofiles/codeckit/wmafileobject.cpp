// Reads and writes WMA (version 2 in ASF) files with the profiles of a profile file.
#include "shared/audiofiles/codeckit/wmafileobject.h"

#include "shared/audiofiles/codeckit/audiodecoder.h"
#include "shared/audiofiles/codeckit/audioencoder.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"

using codeckit::AudioDecoder;
using codeckit::AudioEncoder;

// Ties a list of encoding profiles to one file that is open for reading or for writing. Opening or
// creating first closes whatever was open, then hands a new decoder or encoder to m_file, which
// does the sample traffic and the seeking. Writing needs a profile selected beforehand, while
// reading only looks up which profile resembles the file. The format and length queries ask the
// decoder or encoder m_file holds and give 0 when there is none.
WmaFileObject::WmaFileObject() = default;

WmaFileObject::~WmaFileObject() = default;

void WmaFileObject::LoadProfileFile(const QString& path)
{
    // List and selection go before the load, so a load that throws cannot leave a profile of the
    // old file selected.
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
    // Kept as a copy, because p points into the list, which the next load clears.
    m_selected = *p;
}

qint32 WmaFileObject::FileState() const
{
    return m_file.state();
}

void WmaFileObject::OpenForReading(const QString& path)
{
    CloseFile();
    auto decoder = std::make_unique<AudioDecoder>(path);
    // Reset first, so the number of an earlier file does not stay when nothing matches.
    m_fileProfile = 0;
    if (const codeckit::WmaProfile* p = m_profiles.match(decoder->fileSampleRate(), decoder->fileChannels(),
                                                          qint32(decoder->bitRate())))
        m_fileProfile = p->number;
    m_file.startReading(std::move(decoder));
}

void WmaFileObject::CreateForWriting(const QString& path)
{
    CloseFile();
    // Number 0 means nothing selected, since the loader accepts only numbers from 1 up. The
    // previous file is already closed when this throws.
    if (m_selected.number == 0)
        throw CodecKitError(m_profiles.isEmpty() ? ckeProfileFile : ckeNoProfile,
                            QStringLiteral("No WMA profile is selected"));
    codeckit::EncoderSettings s;
    s.formatName = "asf";
    s.codecName = "wmav2";
    s.sampleRate = m_selected.sampleRate;
    s.channels = m_selected.channels;
    s.bitRate = m_selected.bitRate;
    // The encoder gets the array format in force at this moment as its input format, and the
    // profile's as its output format.
    m_file.startWriting(std::make_unique<AudioEncoder>(path, s, m_file.arrayRate(), m_file.arrayChannels()));
}

void WmaFileObject::CloseFile()
{
    m_file.close();
}

void WmaFileObject::SetArrayFormat(qint32 sampleRate, qint32 channels)
{
    m_file.setArrayFormat(sampleRate, channels);
}

void WmaFileObject::WriteSamples(const qint16* samples, qsizetype sampleCount)
{
    m_file.write(samples, sampleCount);
}

void WmaFileObject::WriteBytes(const void* data, qsizetype bytes)
{
    m_file.writeBytes(data, bytes);
}

void WmaFileObject::WriteSamples(const QList<qint16>& samples)
{
    WriteSamples(samples.constData(), samples.size());
}

QList<qint16> WmaFileObject::ReadSamples(qint64 frames)
{
    return m_file.read(frames);
}

qint64 WmaFileObject::Seek(qint64 position, qint32 mode)
{
    return m_file.seek(position, mode);
}

qint32 WmaFileObject::FileSampleRate() const
{
    return m_file.decoder() ? m_file.decoder()->fileSampleRate() : 0;
}

qint32 WmaFileObject::FileChannels() const
{
    return m_file.decoder() ? m_file.decoder()->fileChannels() : 0;
}

qint64 WmaFileObject::TotalSamples() const
{
    if (m_file.decoder())
        return m_file.decoder()->totalSamples();
    if (m_file.encoder())
        return m_file.encoder()->framesIn();
    return 0;
}

qint64 WmaFileObject::LengthMs() const
{
    // Multiplying before dividing keeps the milliseconds: 66150 frames at 44100 Hz give 1500,
    // where dividing first would give 1000.
    if (const AudioDecoder* decoder = m_file.decoder())
        return decoder->fileSampleRate() > 0 ? decoder->totalSamples() * 1000 / decoder->fileSampleRate() : 0;
    // Frames being written are counted at the array rate, not at the profile's rate.
    if (m_file.encoder())
        return m_file.encoder()->framesIn() * 1000 / m_file.arrayRate();
    return 0;
}
