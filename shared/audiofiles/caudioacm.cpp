// The WAV audio class: PCM passes a rate/channel converter and a conversion stream of the
// compression manager on its way to and from a RIFF WAVE file.
#include "shared/audiofiles/caudioacm.h"

#include "platform/profile/inifile.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/wavefileobject.h"
#include "shared/audiofiles/convcore/wavheader.h"
#include "shared/audiofiles/partfile.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/cbderr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <climits>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace platform;

namespace {

const quint32 kWave = makeFourCC('W', 'A', 'V', 'E');
const quint32 kFmt = makeFourCC('f', 'm', 't', ' ');
const quint32 kFact = makeFourCC('f', 'a', 'c', 't');
const quint32 kData = makeFourCC('d', 'a', 't', 'a');

// Largest "fmt " chunk read; real formats hold a few dozen bytes.
constexpr quint32 kMaxFormatSize = 4096;
// Sample rates a file may declare; anything outside is a damaged header, not audio.
constexpr quint32 kMinSampleRate = 1000;
constexpr quint32 kMaxSampleRate = 768000;

// Rounds to the nearest whole number, halves to the even neighbour.
qint64 roundEven(double v)
{
    return qint64(std::nearbyint(v));
}

// Whether the debug log takes lines of this level: the trace lines of every buffer are only
// put together when it does, so a quiet log costs a write nothing.
bool logWanted(int level)
{
    const int d = GeneralUtilities::DebugLevel();
    return d == -1 || (d != 0 && (level == dlDetail ? dlProcedure : level) <= d);
}

void logStart(const QString& member)
{
    if (logWanted(dlProcedure))
        WriteDebugLog(QStringLiteral("Start CAudioACM::") + member, dlProcedure, 1);
}

void logEnd(const QString& member)
{
    if (logWanted(dlProcedure))
        WriteDebugLog(QStringLiteral("End CAudioACM::") + member, dlProcedure, 2);
}

void logExit(const QString& member, const QString& reason)
{
    if (logWanted(dlProcedure))
        WriteDebugLog(QStringLiteral("Exit CAudioACM::") + member + QStringLiteral(" (") + reason + QStringLiteral(")"), dlProcedure, 2);
}

void logDetail(const QString& text)
{
    WriteDebugLog(text, dlDetail);
}

QByteArray recordBytes(const WaveFormatRecord& f)
{
    return f.toBytes();
}

}  // namespace

CAudioACM::CAudioACM()
{
    m_wfxMemFormat = WaveFormatRecord::pcm(44100, 2, 16);
}

CAudioACM::~CAudioACM()
{
    if (AudioOpen())
        (void)CloseAudioFile();   // a failed close has logged why; the file keeps its temporary name
    // A close that failed leaves the file open under its temporary name: end it without renaming.
    if (m_hAudioFile)
        m_hAudioFile->close();
    TerminateCompression();
    FreeBuffers();
    m_pParent = nullptr;
}

// ---- format settings -------------------------------------------------------------------------

void CAudioACM::SetFileFormat(qint32 SampleRate, qint32 Channels, qint32 FormatTag)
{
    logStart(QStringLiteral("SetFileFormat"));
    logDetail(QStringLiteral("SampleRate=%1; Channels=%2; FormatTag=%3").arg(SampleRate).arg(Channels).arg(FormatTag));
    m_lSampleRate = SampleRate;
    m_lChannels = Channels;
    m_lFormatTag = FormatTag;
    BuildFileFormat();
    logEnd(QStringLiteral("SetFileFormat"));
}

std::shared_ptr<CAudioACM> CAudioACM::CopyACM() const
{
    logStart(QStringLiteral("Copy"));
    auto copy = std::make_shared<CAudioACM>();
    copy->m_sAudioFileName = m_sAudioFileName;
    copy->m_pParent = m_pParent;
    copy->m_wfxMemFormat = m_wfxMemFormat;
    copy->SetFileFormat(m_lSampleRate, m_lChannels, m_lFormatTag);
    logEnd(QStringLiteral("Copy"));
    return copy;
}

std::shared_ptr<IAudioFormat> CAudioACM::CopyFormat() const
{
    return CopyACM();
}

std::shared_ptr<IAudioFile> CAudioACM::CopyFile() const
{
    return CopyACM();
}

void CAudioACM::SaveFormat(const QString& File, const QString& Section)
{
    logStart(QStringLiteral("IAudioFormat_SaveFormat"));
    IniFile::writeString(File, Section, QStringLiteral("SampleRate"), QString::number(m_lSampleRate));
    IniFile::writeString(File, Section, QStringLiteral("Channels"), QString::number(m_lChannels));
    IniFile::writeString(File, Section, QStringLiteral("FormatTag"), QString::number(m_lFormatTag));
    logEnd(QStringLiteral("IAudioFormat_SaveFormat"));
}

void CAudioACM::LoadFormat(const QString& File, const QString& Section)
{
    logStart(QStringLiteral("IAudioFormat_LoadFormat"));
    // Settings files hold decimal text read leniently: the leading number, 0 when there is none.
    const auto readInt = [&](const char* key, qint32 def) {
        const QString missing = QStringLiteral("\x01");
        const QString text = IniFile::readString(File, Section, QString::fromLatin1(key), missing).trimmed();
        if (text == missing)
            return def;
        static const QRegularExpression leading(QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)"));
        const QRegularExpressionMatch m = leading.match(text);
        return m.hasMatch() ? qint32(qBound(qint64(INT_MIN), roundEven(m.captured(0).toDouble()), qint64(INT_MAX))) : 0;
    };
    m_lSampleRate = readInt("SampleRate", 44100);
    m_lChannels = readInt("Channels", 2);
    m_lFormatTag = readInt("FormatTag", 1);
    logEnd(QStringLiteral("IAudioFormat_LoadFormat"));
}

double CAudioACM::DataSize(float Period) const
{
    const qint32 perSecond = qint32(quint32(m_lSampleRate) * quint32(m_lChannels));   // a 32-bit product
    double bytes = double(Period) * double(perSecond) * 2.0;
    if (m_lFormatTag == 17 || m_lFormatTag == 2)
        bytes /= 4.0;
    return bytes;
}

QString CAudioACM::Description() const
{
    // The rate always carries thousands separators, in the user's locale's own character; some
    // locales (the "C" locale among them) leave them out unless asked.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    QString text = locale.toString(m_lSampleRate) + QStringLiteral("Hz; ")
        + (m_lChannels == 2 ? QStringLiteral("Stereo") : QStringLiteral("Mono"));
    if (m_lFormatTag == 1)
        text.prepend(QStringLiteral(" PCM "));
    else if (m_lFormatTag == 17)
        text.prepend(QStringLiteral(" IMA ADPCM "));
    return text;
}

bool CAudioACM::IsSameFormat(const IAudioFormat* oFormat) const
{
    const auto* other = dynamic_cast<const CAudioACM*>(oFormat);
    if (!other)
        return false;
    return other->m_lSampleRate == m_lSampleRate && other->m_lChannels == m_lChannels
        && other->m_lFormatTag == m_lFormatTag;
}

::CommonFormat CAudioACM::CommonFormat() const
{
    ::CommonFormat f;
    f.setSampleRate(m_lSampleRate);
    f.setChannels(qint16(m_lChannels));
    f.setFormatTag(m_lFormatTag);
    f.setBitRate(qint32(roundEven(f.CalculateBitRate() / 8.0)));
    f.setBitsPerSample(16);
    f.setFormatType(aftWAV);
    return f;
}

void CAudioACM::setCommonFormat(const ::CommonFormat& format)
{
    SetFileFormat(format.SampleRate(), format.Channels(), format.FormatTag());
}

qint32 CAudioACM::GetBlockAlign() const
{
    if (m_lFormatTag == 17)
        return qint32(roundEven(double(float(m_lSampleRate) / 44100.0f * 1024.0f * float(m_lChannels))));
    return m_lChannels * 2;
}

bool CAudioACM::BuildFileFormat()
{
    logStart(QStringLiteral("BuildFileFormat"));
    AcmFormatTagDetails details;
    details.dwFormatTag = quint32(m_lFormatTag);
    if (m_lFormatTag < 0 || m_lFormatTag > 0xFFFF || acmFormatTagDetails(details) != mmr::MMSYSERR_NOERROR) {
        logExit(QStringLiteral("BuildFileFormat"), QStringLiteral("acmFormatTagDetailsFN failed"));
        return false;
    }
    const qint32 size = qMax<qint32>(qint32(details.cbFormatSize), 20);
    m_pFileFormat = QByteArray(size, '\0');

    m_wfxFileFormatPCM = WaveFormatRecord();
    m_wfxFileFormatPCM.wFormatTag = 1;
    m_wfxFileFormatPCM.nChannels = quint16(m_lChannels);
    m_wfxFileFormatPCM.nSamplesPerSec = quint32(m_lSampleRate);
    m_wfxFileFormatPCM.wBitsPerSample = 16;
    m_wfxFileFormatPCM.nBlockAlign = quint16(16 / 8 * m_lChannels);
    m_wfxFileFormatPCM.nAvgBytesPerSec = quint32(m_wfxFileFormatPCM.nBlockAlign) * quint32(m_lSampleRate);

    m_wfxFileFormat = WaveFormatRecord();
    m_wfxFileFormat.wFormatTag = quint16(m_lFormatTag);
    m_wfxFileFormat.nChannels = quint16(m_lChannels);
    m_wfxFileFormat.nSamplesPerSec = quint32(m_lSampleRate);
    const QByteArray head = recordBytes(m_wfxFileFormat);
    std::memcpy(m_pFileFormat.data(), head.constData(), size_t(qMin<qsizetype>(head.size(), size)));

    const QByteArray pcm = recordBytes(m_wfxFileFormatPCM);
    if (acmFormatSuggest(pcm.constData(), m_pFileFormat.data(), quint32(size),
                         ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC)
        != mmr::MMSYSERR_NOERROR) {
        logExit(QStringLiteral("BuildFileFormat"), QStringLiteral("acmFormatSuggest failed"));
        return false;
    }
    WaveFormatRecord::fromBytes(m_pFileFormat, &m_wfxFileFormat);
    m_wfxFileFormat.cbSize = 0;
    logEnd(QStringLiteral("BuildFileFormat"));
    return true;
}

// ---- file side -------------------------------------------------------------------------------

bool CAudioACM::AudioOpen() const
{
    return m_hAudioFile && m_hAudioFile->isOpen();
}

void CAudioACM::warn(qint32 number, const QString& source, const QString& description) const
{
    WriteDebugLog(source + QStringLiteral(": ") + description, dlProcedure);
    if (!m_pParent)
        return;
    CBDErr warning;
    warning.LoadInfo(number, source, description);
    try {
        m_pParent->NonFatalError(warning);
    } catch (...) {
        // A sink must not raise back into the audio file; if it does, the warning ends here.
    }
}

qint32 CAudioACM::OpenAudioFile(const QString& sFile, enFileMode eMode)
{
    // The direction is set only by a known mode: an unknown one must not change how an open file
    // is completed.
    return openByMode(
        sFile, eMode, m_sAudioFileName,
        [this](const QString& f) {
            m_bWriting = false;
            return OpenReadFile(f);
        },
        [this](const QString& f) {
            m_bWriting = true;
            return OpenWriteFile(f);
        });
}

qint32 CAudioACM::failWriteOpen(qint32 result, const QString& reason)
{
    logExit(QStringLiteral("OpenWriteFile"), reason);
    // A half-made file is of no use to anyone: close and remove it at once.
    if (m_hAudioFile) {
        m_hAudioFile->close();
        m_hAudioFile.reset();
    }
    if (!m_sRecordedFileName.isEmpty())
        QFile::remove(m_sRecordedFileName);
    TerminateCompression();
    FreeBuffers();
    return result;
}

qint32 CAudioACM::OpenWriteFile(const QString& sFile)
{
    logStart(QStringLiteral("OpenWriteFile"));
    m_audioFrames = -1;
    if (AudioOpen())
        (void)CloseAudioFile();   // what the caller left open; a failed close has logged why
    if (m_hAudioFile) {   // a close that failed: give up that file under its temporary name
        m_hAudioFile->close();
        m_hAudioFile.reset();
    }
    m_sRecordedFileName.clear();

    if (QFileInfo::exists(sFile)) {
        logDetail(QStringLiteral("Requested filename already exists.  Kill it"));
        if (!QFile::remove(sFile)) {
            warn(lawDeleteFile, QStringLiteral("CAudioACM.OpenWriteFile"),
                 QStringLiteral("Cannot delete audio file:\n") + sFile);
            return failWriteOpen(-2, QStringLiteral("Unable to kill ") + sFile);
        }
    }
    logDetail(QStringLiteral("Get a new temp file name"));
    // The temporary (".<name>.part" beside the target) is created exclusively for this object, so
    // it is ours to overwrite, and after a crash its name still tells which segment it holds.
    m_sRecordedFileName = PartFile::CreateFor(sFile, &m_partLock);
    if (m_sRecordedFileName.isEmpty())
        return failWriteOpen(-10, QStringLiteral("Unable to get a temp filename"));

    m_hAudioFile = std::make_unique<RiffFile>();
    if (!m_hAudioFile->open(m_sRecordedFileName, RiffFile::Create))
        return failWriteOpen(-3, QStringLiteral("Unable to open file"));
    // A full disk does not keep a segment from opening: the header waits in memory and reaches
    // the file before the first audio the disk takes.
    m_hAudioFile->setHoldRefusedWrites(true);
    QFile::setPermissions(m_sRecordedFileName, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    m_ckRIFF = RiffChunk();
    m_ckRIFF.fccType = kWave;
    if (!m_hAudioFile->createChunk(m_ckRIFF, RiffFile::CreateRiff))
        return failWriteOpen(-4, QStringLiteral("Unable to create riff chunk"));
    RiffChunk fmt;
    fmt.ckid = kFmt;
    if (!m_hAudioFile->createChunk(fmt))
        return failWriteOpen(-5, QStringLiteral("unable to create fmt chunk"));
    // Without a file format there is nothing sound to write: refuse the open.
    if (!BuildFileFormat()
        || m_hAudioFile->write(m_pFileFormat.constData(), m_pFileFormat.size()) != m_pFileFormat.size())
        return failWriteOpen(-7, QStringLiteral("Unable write format"));
    if (!m_hAudioFile->ascend(fmt))
        return failWriteOpen(-8, QStringLiteral("unable to ascend from fmt chunk"));
    RiffChunk fact;
    fact.ckid = kFact;
    if (!m_hAudioFile->createChunk(fact))
        return failWriteOpen(-9, QStringLiteral("unable to create fact chunk"));
    const quint8 unknownCount[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (m_hAudioFile->write(unknownCount, 4) != 4)
        return failWriteOpen(-10, QStringLiteral("unable to write sample count"));
    if (!m_hAudioFile->ascend(fact))
        return failWriteOpen(-11, QStringLiteral("unable to ascend from fact chunk"));
    m_ckData = RiffChunk();
    m_ckData.ckid = kData;
    if (!m_hAudioFile->createChunk(m_ckData))
        return failWriteOpen(-12, QStringLiteral("unable to create data chunk"));
    m_hAudioFile->setHoldRefusedWrites(false);
    m_dataSize = 0;
    m_lastRefreshSize = 0;
    m_pcmBytesIn = 0;
    m_pcmBytesOnDisk = 0;
    m_heldPcmBytes = 0;
    m_heldFact = 0;
    m_resamplerUsed = false;

    InitialiseCompression();
    if (!m_tyCompress.StreamHandle || (resampling() && !m_tyResample.StreamHandle))
        // No encoder for the file format: the format cannot be written.
        return failWriteOpen(resFormatNotWritten, QStringLiteral("Compression Stream not initialised"));
    AllocateBuffers();
    logEnd(QStringLiteral("OpenWriteFile"));
    return 0;
}

void CAudioACM::findPlaceholderSizes(const RiffChunk& riff)
{
    // Only sizes that cannot be true count: 0 or FFFFFFFF left by a writer that never finished,
    // or a size running past the end of the file.
    const qint64 fileLength = m_hAudioFile->size();
    const qint64 riffEnd = riff.dataOffset + qint64(riff.cksize);
    const bool riffPlaceholder = riff.cksize == 0 || riff.cksize == 0xFFFFFFFFu || riffEnd > fileLength + 1;
    const qint64 available = qMax<qint64>(0, fileLength - m_ckData.dataOffset);
    const bool dataPlaceholder = m_ckData.cksize == 0xFFFFFFFFu || qint64(m_ckData.cksize) > available
        || (m_ckData.cksize == 0 && riffPlaceholder && available > 0);
    m_dataSize = dataPlaceholder ? qMin<qint64>(available, RiffFile::maxFileSize) : qint64(m_ckData.cksize);
}

qint32 CAudioACM::OpenReadFile(const QString& sFile)
{
    if (AudioOpen())
        (void)CloseAudioFile();   // what the caller left open; a failed close has logged why
    if (m_hAudioFile) {
        m_hAudioFile->close();
        m_hAudioFile.reset();
    }
    TerminateCompression();
    m_audioFrames = -1;
    if (!QFileInfo(sFile).isFile())
        return -1;
    m_sRecordedFileName.clear();

    auto file = std::make_unique<RiffFile>();
    if (!file->open(sFile, RiffFile::ReadOnly))
        return -3;
    m_hAudioFile = std::move(file);
    // Any refusal below closes the file again: a reader never keeps a file it cannot use.
    const auto refuse = [this](qint32 result) {
        m_hAudioFile->close();
        m_hAudioFile.reset();
        TerminateCompression();
        return result;
    };
    m_ckRIFF = RiffChunk();
    m_ckRIFF.fccType = kWave;
    if (!m_hAudioFile->descend(m_ckRIFF, nullptr, RiffFile::FindRiff))
        return refuse(-4);
    // A RIFF size left at a placeholder must not hide the chunks: search to the file's end then.
    RiffChunk parent = m_ckRIFF;
    if (parent.cksize == 0 || parent.cksize == 0xFFFFFFFFu)
        parent.cksize = quint32(qMin<qint64>(m_hAudioFile->size() - parent.dataOffset, RiffFile::maxFileSize));
    RiffChunk fmt;
    fmt.ckid = kFmt;
    if (!m_hAudioFile->descend(fmt, &parent, RiffFile::FindChunk))
        return refuse(-5);
    if (fmt.cksize > kMaxFormatSize)
        return refuse(-6);
    if (fmt.cksize < 16)
        return refuse(-7);
    QByteArray format(int(qMax<quint32>(fmt.cksize, 18)), '\0');
    if (m_hAudioFile->read(format.data(), fmt.cksize) != qint64(fmt.cksize))
        return refuse(-7);
    WaveFormatEx head;
    std::memcpy(&head, format.constData(), sizeof head);
    if (head.wFormatTag == WAVE_FORMAT_PCM || fmt.cksize < 18)
        head.cbSize = 0;
    // Codec data never reaches past what the chunk holds.
    head.cbSize = quint16(qMin<int>(head.cbSize, format.size() - int(sizeof head)));
    std::memcpy(format.data(), &head, sizeof head);
    m_pFileFormat = format;
    WaveFormatRecord::fromBytes(m_pFileFormat, &m_wfxFileFormat);
    m_wfxFileFormat.cbSize = 0;
    if (!m_hAudioFile->ascend(fmt))
        return refuse(-8);

    // The fact chunk, where there is one: a compressed file's frame count.
    qint64 stated = -1;
    RiffChunk fact;
    fact.ckid = kFact;
    m_hAudioFile->seek(m_ckRIFF.dataOffset + 4);
    if (m_hAudioFile->descend(fact, &parent, RiffFile::FindChunk) && fact.cksize >= 4) {
        quint8 b[4];
        if (m_hAudioFile->read(b, 4) == 4)
            stated = qint64(b[0]) | qint64(b[1]) << 8 | qint64(b[2]) << 16 | qint64(b[3]) << 24;
    }

    m_ckData = RiffChunk();
    m_ckData.ckid = kData;
    m_hAudioFile->seek(m_ckRIFF.dataOffset + 4);
    if (!m_hAudioFile->descend(m_ckData, &parent, RiffFile::FindChunk))
        return refuse(-9);
    // Sizes a writer left unfinished are repaired for this read only: a reader never writes.
    findPlaceholderSizes(m_ckRIFF);

    // Formats this class cannot read sensibly are refused here rather than at the first read.
    const WaveFormatRecord& f = m_wfxFileFormat;
    if (f.nChannels == 0 || f.nBlockAlign == 0 || f.nAvgBytesPerSec == 0 || f.nSamplesPerSec < kMinSampleRate
        || f.nSamplesPerSec > kMaxSampleRate)
        return refuse(resNoPcmFormat);
    if (f.nChannels > 8 || (f.wFormatTag == 1 && f.nBlockAlign != f.nChannels * ((f.wBitsPerSample + 7) / 8)))
        return refuse(resNoPcmFormat);
    // The byte rate follows from the other fields; a header that states another one is not
    // believed (buffers are sized from it, and a lying one could ask for gigabytes).
    quint64 byteRate = 0;
    if (f.wFormatTag == 1)
        byteRate = quint64(f.nSamplesPerSec) * f.nBlockAlign;
    else if (f.wFormatTag == 17 && f.nChannels <= 2 && f.nBlockAlign > 4 * f.nChannels)
        byteRate = quint64(f.nSamplesPerSec) * f.nBlockAlign
            / quint64((f.nBlockAlign - 4 * f.nChannels) * 2 / f.nChannels + 1);
    if (byteRate > 0 && byteRate != f.nAvgBytesPerSec) {
        WriteDebugLog(QStringLiteral("CAudioACM: %1 states %2 bytes per second, using %3")
                          .arg(sFile)
                          .arg(f.nAvgBytesPerSec)
                          .arg(byteRate),
                      dlProcedure);
        m_wfxFileFormat.nAvgBytesPerSec = quint32(byteRate);
        const QByteArray fixedHead = m_wfxFileFormat.toBytes();
        std::memcpy(m_pFileFormat.data() + 8, fixedHead.constData() + 8, 4);
    }

    WaveFormatEx pcmIn;
    pcmIn.wFormatTag = WAVE_FORMAT_PCM;
    pcmIn.nChannels = f.nChannels;
    pcmIn.nSamplesPerSec = f.nSamplesPerSec;
    pcmIn.wBitsPerSample = 16;
    pcmIn.nBlockAlign = quint16(f.nChannels * 2);
    pcmIn.nAvgBytesPerSec = pcmIn.nSamplesPerSec * pcmIn.nBlockAlign;
    WaveFormatEx suggested = pcmIn;
    if (acmFormatSuggest(&pcmIn, &suggested, sizeof suggested,
                         ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC)
        != mmr::MMSYSERR_NOERROR)
        return refuse(-10);
    m_wfxFileFormatPCM = WaveFormatRecord::pcm(suggested.nSamplesPerSec, suggested.nChannels, 16);

    m_lSampleRate = qint32(f.nSamplesPerSec);
    m_lChannels = f.nChannels;
    m_lFormatTag = f.wFormatTag;
    InitialiseCompression();
    if (!m_tyDecompress.StreamHandle)
        return refuse(resNoPcmFormat);
    findAudioFrames(stated);
    AllocateBuffers();
    return 0;
}

void CAudioACM::findAudioFrames(qint64 stated)
{
    m_audioFrames = -1;
    m_framesPerBlock = 0;
    m_nextFrame = 0;
    const qint64 block = m_wfxFileFormat.nBlockAlign;
    const qint64 pcmAlign = qMax<qint64>(1, m_wfxFileFormatPCM.nBlockAlign);
    quint32 pcmPerBlock = 0;
    if (m_wfxFileFormat.wFormatTag == WAVE_FORMAT_PCM || block <= 0
        || acmStreamSize(m_tyDecompress.StreamHandle, quint32(block), &pcmPerBlock, ACM_STREAMSIZEF_SOURCE)
               != mmr::MMSYSERR_NOERROR
        || pcmPerBlock < pcmAlign)
        return;
    m_framesPerBlock = pcmPerBlock / pcmAlign;
    // The count is believed only when it ends inside the last whole block: one left at its
    // placeholder, or one that a truncation or a repair made disagree with the data, would lose
    // or invent audio.
    const qint64 blocks = m_dataSize / block;
    m_audioFrames = blocks * m_framesPerBlock;
    if (stated > (blocks - 1) * m_framesPerBlock && stated <= blocks * m_framesPerBlock)
        m_audioFrames = stated;
}

qint64 CAudioACM::audibleFrames(qint64 decodedFrames)
{
    // Decoded frames beyond the audio are the silence that completes the last block.
    const qint64 first = m_nextFrame;
    m_nextFrame += decodedFrames;
    if (m_audioFrames < 0)
        return decodedFrames;
    return qBound<qint64>(0, m_audioFrames - first, decodedFrames);
}

void CAudioACM::InitialiseCompression()
{
    logStart(QStringLiteral("IAudioFile_InitialiseCompression"));
    logDetail(QStringLiteral("Close old conversion streams"));
    m_pending.clear();
    m_readTailDrained = false;
    CloseConversionStream(m_tyCompress);
    CloseConversionStream(m_tyDecompress);
    CloseConversionStream(m_tyResample);
    if (m_pFileFormat.isEmpty()) {
        logDetail(QStringLiteral("no file format specified so build one"));
        BuildFileFormat();
        if (m_pFileFormat.isEmpty()) {
            logExit(QStringLiteral("IAudioFile_InitialiseCompression"), QStringLiteral("m_pFileFormat = 0"));
            return;
        }
    }
    logDetail(QStringLiteral("m_dBufLenSecs = %1").arg(m_dBufLenSecs));
    logDetail(QStringLiteral("m_pFileFormat = %1").arg(DescribeWaveFormat(m_pFileFormat.constData())));
    logDetail(QStringLiteral("m_wfxFileFormatPCM.nAvgBytesPerSec = %1").arg(m_wfxFileFormatPCM.nAvgBytesPerSec));
    const double secs = qBound(0.01, m_dBufLenSecs, 60.0);
    const QByteArray pcm = recordBytes(m_wfxFileFormatPCM);
    try {
        if (m_bWriting) {
            logDetail(QStringLiteral("m_wfxMemFormat.nAvgBytesPerSec = %1").arg(m_wfxMemFormat.nAvgBytesPerSec));
            CloseConversionStream(m_tyResample);
            logDetail(QStringLiteral("Open Compress Stream"));
            m_tyCompress.SrcLength = qint32(roundEven(m_wfxFileFormatPCM.nAvgBytesPerSec * secs));
            // The encoder keeps a partial block between buffers: with room for less than a whole
            // block beside it, short buffers would fill the stream and no block would ever complete.
            m_tyCompress.SrcLength = qMax(m_tyCompress.SrcLength, pcmBytesPerFileBlock());
            OpenConversionStream(m_tyCompress, pcm.constData(), m_pFileFormat.constData());
            if (resampling()) {
                // Memory PCM of another rate or channel count passes a conversion stream first; it
                // keeps a partial frame for the next buffer, as the encoder keeps a partial block.
                logDetail(QStringLiteral("Open ConvertMemToFile Stream"));
                const qint32 align = qMax<qint32>(m_wfxMemFormat.nBlockAlign, 1);
                m_tyResample.SrcLength = qMax(qint32(roundEven(m_wfxMemFormat.nAvgBytesPerSec * secs)), align);
                const WaveFormatRecord mem = WaveFormatRecord::pcm(m_wfxMemFormat.nSamplesPerSec, m_wfxMemFormat.nChannels,
                                                                   m_wfxMemFormat.wBitsPerSample);
                OpenConversionStream(m_tyResample, recordBytes(mem).constData(), pcm.constData());
            }
        } else {
            logDetail(QStringLiteral("m_wfxFileFormat.nAvgBytesPerSec = %1").arg(m_wfxFileFormat.nAvgBytesPerSec));
            m_tyConvertFileToMem.reset();
            logDetail(QStringLiteral("Open Decompress Stream"));
            m_tyDecompress.SrcLength = qint32(roundEven(m_wfxFileFormat.nAvgBytesPerSec * secs));
            // At least one whole block, or nothing could ever be decoded.
            m_tyDecompress.SrcLength = qMax<qint32>(m_tyDecompress.SrcLength, m_wfxFileFormat.nBlockAlign);
            OpenConversionStream(m_tyDecompress, m_pFileFormat.constData(), pcm.constData());
            logDetail(QStringLiteral("Open ConvertFileToMem Stream"));
            auto converter = std::make_unique<WaveFileObject>();
            converter->SetSourceFormat(qint32(m_wfxMemFormat.nSamplesPerSec), m_wfxMemFormat.nChannels);
            converter->SetDestinationFormat(qint32(m_wfxFileFormatPCM.nSamplesPerSec), m_wfxFileFormatPCM.nChannels, 16);
            converter->PrepareReverse(1);
            m_tyConvertFileToMem = std::move(converter);
        }
    } catch (const std::exception& e) {
        // The converter refused the formats; the writes or reads that need it are refused.
        logDetail(QStringLiteral("Converter failed: ") + QString::fromUtf8(e.what()));
    }
    logEnd(QStringLiteral("IAudioFile_InitialiseCompression"));
}

qint32 CAudioACM::pcmBytesPerFileBlock() const
{
    const qint32 channels = qMax<qint32>(1, m_wfxFileFormatPCM.nChannels);
    const qint32 align = m_wfxFileFormat.nBlockAlign;
    if (m_wfxFileFormat.wFormatTag == 17 && align > 4 * channels)
        return ((align - 4 * channels) * 2 / channels + 1) * channels * 2;
    return qMax<qint32>(m_wfxFileFormatPCM.nBlockAlign, 1);
}

void CAudioACM::TerminateCompression()
{
    logStart(QStringLiteral("TerminateCompression"));
    logDetail(QStringLiteral("Close Conversion Streams"));
    CloseConversionStream(m_tyCompress);
    CloseConversionStream(m_tyDecompress);
    CloseConversionStream(m_tyResample);
    logDetail(QStringLiteral("Free Format Buffer"));
    m_pFileFormat.clear();
    m_tyConvertFileToMem.reset();
    logEnd(QStringLiteral("TerminateCompression"));
}

void CAudioACM::AllocateBuffers()
{
    logStart(QStringLiteral("AllocateBuffers"));
    FreeBuffers();
    const double secs = qBound(0.01, m_dBufLenSecs, 60.0);
    const quint32 rate = qMax(m_wfxFileFormatPCM.nAvgBytesPerSec, m_wfxMemFormat.nAvgBytesPerSec);
    m_iBufferLen = qint32(qMin<qint64>(roundEven(rate * secs), 0x10000000));
    logDetail(QStringLiteral("Allocate Storage Buffer"));
    if (m_bWriting) {
        // Everything a write needs is taken here, once per file: the accumulator holds what waits
        // for the disk plus the most one buffer can add, the work buffers one piece of each stream.
        m_refreshBytes = qMax<qint64>(qint64(m_wfxFileFormat.nAvgBytesPerSec * kSizeRefreshSecs), 1);
        // Buffers of the last file of this object are taken again when they fit: a recorder
        // opening a segment of the same format touches no new memory.
        const qint64 capacity = encodedBound(2 * m_iBufferLen) + 16;
        const auto ensure = [](QByteArray& buffer, qint64 size) {
            size = qBound(qint64(1), size, qint64(0x20000000));
            if (buffer.size() < size || buffer.size() > 2 * size)
                buffer = QByteArray(qsizetype(size), Qt::Uninitialized);
        };
        ensure(m_pBuffer, capacity);
        ensure(m_resampled, qMax(m_tyResample.DstLength, m_tyResample.SrcLength / 2));
        ensure(m_compressWork, qMax(m_tyCompress.DstLength, m_tyCompress.SrcLength / 2));
    } else {
        m_pBuffer.reserve(qMin<qint64>(2 * qint64(m_iBufferLen), 8 << 20));   // grows further only if needed
    }
    logDetail(QStringLiteral("m_iBufferLen = %1").arg(m_iBufferLen));
    logEnd(QStringLiteral("AllocateBuffers"));
}

void CAudioACM::FreeBuffers()
{
    logStart(QStringLiteral("FreeBuffers"));
    logDetail(QStringLiteral("Free Storage Buffer"));
    // The write buffers stay for the object's next file (the destructor frees them); a reader's
    // buffer goes, as readers keep no capacity between files.
    if (!m_bWriting)
        m_pBuffer = QByteArray();
    m_iBufferLen = 0;
    m_iBytesInBuffer = 0;
    logEnd(QStringLiteral("FreeBuffers"));
}

// ---- writing ---------------------------------------------------------------------------------

bool CAudioACM::resampling() const
{
    return WaveFormatsDiffer(m_wfxMemFormat, m_wfxFileFormatPCM);
}

qint64 CAudioACM::encodedBound(qint64 memBytes) const
{
    // The most file bytes memBytes of memory audio can become, with what the streams hold.
    quint32 pcm = quint32(qMin<qint64>(memBytes, 0x7FFFFFFF));
    if (resampling()) {
        if (!m_tyResample.StreamHandle
            || acmStreamSize(m_tyResample.StreamHandle, pcm + quint32(m_tyResample.SrcLeftOver), &pcm,
                             ACM_STREAMSIZEF_SOURCE)
                != mmr::MMSYSERR_NOERROR)
            return memBytes * 4 + 4096;
    }
    quint32 out = 0;
    if (!m_tyCompress.StreamHandle
        || acmStreamSize(m_tyCompress.StreamHandle, pcm + quint32(m_tyCompress.SrcLeftOver), &out, ACM_STREAMSIZEF_SOURCE)
            != mmr::MMSYSERR_NOERROR)
        return memBytes * 4 + 4096;
    return out;
}

bool CAudioACM::appendEncoded(const char* data, qint32 length)
{
    if (m_iBytesInBuffer + qint64(length) > m_pBuffer.size())
        m_pBuffer.resize(m_iBytesInBuffer + length);   // never in a sound state: the bound covers a buffer
    std::memcpy(m_pBuffer.data() + m_iBytesInBuffer, data, size_t(length));
    m_iBytesInBuffer += length;
    return true;
}

bool CAudioACM::compress(const char* data, qint32 length, quint32 flags)
{
    // The stream takes at most its source buffer (less what it kept) per call: feed it in pieces
    // through the work buffer made at open; what comes out joins the accumulator.
    const bool flushing = (flags & ACM_STREAMCONVERTF_END) && !(flags & ACM_STREAMCONVERTF_BLOCKALIGN);
    qint32 offset = 0;
    do {
        const qint32 room = qMax(0, m_tyCompress.SrcLength / 2 - m_tyCompress.SrcLeftOver);
        const qint32 piece = qMin(qMin(length - offset, room), qint32(m_compressWork.size()));
        if (piece <= 0 && !flushing)
            return false;
        if (piece > 0)
            std::memcpy(m_compressWork.data(), data + offset, size_t(piece));
        qint32 count = piece;
        const bool last = offset + piece >= length;
        const qint32 rc = ConvertBuffer(m_tyCompress, m_compressWork.data(), count, qint32(m_compressWork.size()),
                                        last ? flags : ACM_STREAMCONVERTF_BLOCKALIGN);
        if (rc != 0)
            return false;
        m_pcmBytesIn += piece;
        appendEncoded(m_compressWork.constData(), count);
        offset += piece;
    } while (offset < length);
    return true;
}

bool CAudioACM::convertAndCompress(const char* data, qint32 length, quint32 flags, bool* convertFailed)
{
    if (!resampling())
        return compress(data, length, flags);
    m_resamplerUsed = true;
    qint32 offset = 0;
    const bool flushing = (flags & ACM_STREAMCONVERTF_END) && !(flags & ACM_STREAMCONVERTF_BLOCKALIGN);
    do {
        const qint32 room = qMax(0, m_tyResample.SrcLength / 2 - m_tyResample.SrcLeftOver);
        const qint32 piece = qMin(qMin(length - offset, room), qint32(m_resampled.size()));
        if (piece <= 0 && !flushing) {
            *convertFailed = true;
            return false;
        }
        if (piece > 0)
            std::memcpy(m_resampled.data(), data + offset, size_t(piece));
        qint32 count = piece;
        const bool last = offset + piece >= length;
        if (ConvertBuffer(m_tyResample, m_resampled.data(), count, qint32(m_resampled.size()),
                          last ? flags : ACM_STREAMCONVERTF_BLOCKALIGN)
            != 0) {
            *convertFailed = true;
            return false;
        }
        if (count > 0 && !compress(m_resampled.constData(), count, ACM_STREAMCONVERTF_BLOCKALIGN))
            return false;
        offset += piece;
    } while (offset < length);
    return true;
}

bool CAudioACM::refreshSizes()
{
    // Cheap: two 4-byte writes in place; the position stays where the audio goes on.
    const qint64 end = m_ckData.dataOffset + m_dataSize;
    if (!m_hAudioFile->patchUInt32(m_ckData.dataOffset - 4, quint32(m_dataSize))
        || !m_hAudioFile->patchUInt32(4, quint32(end - 8)))
        return false;
    m_lastRefreshSize = m_dataSize;
    return true;
}

bool CAudioACM::writeAccumulator()
{
    if (m_iBytesInBuffer <= 0)
        return true;
    if (m_hAudioFile->write(m_pBuffer.constData(), m_iBytesInBuffer) != m_iBytesInBuffer) {
        // Said once per failing write, with the system's own reason ("No space left on device").
        warn(lawFailedWrite, QStringLiteral("CAudioACM.WriteAudioData"),
             QStringLiteral("Cannot write to audio file:\n") + m_sRecordedFileName + QStringLiteral("\n")
                 + m_hAudioFile->errorString());
        return false;
    }
    m_dataSize += m_iBytesInBuffer;
    m_iBytesInBuffer = 0;
    // What the encoder still holds of a partial block is not in the file yet.
    m_pcmBytesOnDisk = m_pcmBytesIn - (m_tyCompress.StreamHandle ? m_tyCompress.SrcLeftOver : 0);
    if (m_dataSize - m_lastRefreshSize >= m_refreshBytes)
        refreshSizes();
    return true;
}

qint32 CAudioACM::WriteAudioData(const void* pAudioBuffer, qint32 lBufferLen)
{
    const QString member = QStringLiteral("IAudioFile_WriteAudioData");
    logStart(member);
    if (!AudioOpen() || !m_bWriting) {
        logExit(member, QStringLiteral("m_hAudioFile = 0"));
        return -1;
    }
    if (lBufferLen < 0 || qint64(lBufferLen) > 2 * qint64(m_iBufferLen) || (lBufferLen > 0 && !pAudioBuffer)) {
        logExit(member, QStringLiteral("AudioBuffer is too long"));
        return -2;
    }
    if (m_iBufferLen <= 0) {
        logExit(member, QStringLiteral("m_pBuffer = 0"));
        return -6;
    }
    if (!m_tyCompress.StreamHandle) {
        logExit(member, QStringLiteral("Compression Stream not initialised"));
        return -8;
    }
    if (resampling() && !m_tyResample.StreamHandle) {
        logExit(member, QStringLiteral("Conversion Stream not initialised"));
        return -9;
    }
    if (lBufferLen == 0) {
        logEnd(member);
        return 0;
    }
    // What a failed write left in memory (the header of a file opened on a full disk first) goes
    // to the disk before this buffer touches the converter or the encoder: a buffer refused here
    // has moved nothing on, so the caller may offer it again.
    if (m_hAudioFile->holdingWrites() && !m_hAudioFile->flushHeldWrites()) {
        warn(lawFailedWrite, QStringLiteral("CAudioACM.WriteAudioData"),
             QStringLiteral("Cannot write to audio file:\n") + m_sRecordedFileName + QStringLiteral("\n")
                 + m_hAudioFile->errorString());
        logExit(member, QStringLiteral("Unable to write buffer"));
        return -4;
    }
    if (m_iBytesInBuffer > 0 && !writeAccumulator()) {
        logExit(member, QStringLiteral("Unable to write buffer"));
        return -4;
    }
    logDetail(QStringLiteral("Convert and compress the buffer"));
    bool convertFailed = false;
    if (!convertAndCompress(static_cast<const char*>(pAudioBuffer), lBufferLen, ACM_STREAMCONVERTF_BLOCKALIGN,
                            &convertFailed)) {
        // Writing the buffer unconverted would put foreign bytes into the data: refuse it.
        warn(lawFailedWrite, QStringLiteral("CAudioACM.WriteAudioData"),
             (convertFailed ? QStringLiteral("Cannot convert audio for file:\n")
                            : QStringLiteral("Cannot compress audio for file:\n"))
                 + m_sRecordedFileName);
        logExit(member, convertFailed ? QStringLiteral("Unable to convert buffer") : QStringLiteral("Unable to compress buffer"));
        return convertFailed ? resConvertFailed : resCompressFailed;
    }
    // Each buffer goes to the disk as it arrives (or, deferred, when the writer releases it): a
    // writer that dies loses only what the encoder holds of a partial block. One the disk refuses
    // waits in memory for the next write or the close; the buffer after it is refused until it has gone.
    if (!m_deferWrites)
        writeAccumulator();
    logEnd(member);
    return 0;
}

void CAudioACM::DeferWrites(bool on)
{
    m_deferWrites = on;
    if (!on && AudioOpen() && m_bWriting)
        writeAccumulator();
}

bool CAudioACM::ReleaseWrites()
{
    return !AudioOpen() || !m_bWriting || writeAccumulator();
}

qint32 CAudioACM::CloseAudioFile()
{
    const QString member = QStringLiteral("IAudioFile_CloseAudioFile");
    logStart(member);
    if (!AudioOpen()) {
        logExit(member, QStringLiteral("m_hAudioFile = 0"));
        return -1;
    }
    bool incomplete = false;
    if (m_bWriting && m_hAudioFile->holdingWrites() && !m_hAudioFile->flushHeldWrites()) {
        // Opened on a full disk that never took its header: there is no file to keep.
        m_hAudioFile->dropHeldWrites();
        m_hAudioFile->close();
        m_hAudioFile.reset();
        QFile::remove(m_sRecordedFileName);
        TerminateCompression();
        FreeBuffers();
        warn(lawFailedWrite, QStringLiteral("CAudioACM.CloseAudioFile"),
             QStringLiteral("The disk refused all audio of:\n") + m_sAudioFileName);
        logExit(member, QStringLiteral("Couldn't write the header"));
        return resIncomplete;
    }
    if (m_bWriting) {
        // What the rate converter still holds goes in before the end.
        if (m_tyCompress.StreamHandle && resampling() && m_tyResample.StreamHandle) {
            bool convertFailed = false;
            convertAndCompress(nullptr, 0, ACM_STREAMCONVERTF_END, &convertFailed);
        }
        // The encoder's last partial block is completed with silence, so no audio stays behind.
        if (m_tyCompress.StreamHandle && m_tyCompress.SrcLeftOver > 0)
            compress(nullptr, 0, ACM_STREAMCONVERTF_END);
        if (!writeAccumulator()) {
            // The disk still refuses it (full, or a file size limit): that audio is lost, and the
            // file is completed with what it holds. Its sizes are patched in place, which a full
            // disk allows; bytes of a write cut short are cut off below.
            logDetail(QStringLiteral("Couldn't write last buffer: the file keeps what was written"));
            m_iBytesInBuffer = 0;
            incomplete = true;
        }
        m_hAudioFile->seek(m_ckData.dataOffset + m_dataSize);
    }
    const bool writing = m_bWriting;
    const qint64 data = writing ? m_dataSize : 0;
    if (writing) {
        if (!m_hAudioFile->ascend(m_ckData)) {
            logExit(member, QStringLiteral("Couldn't ascend from data chunk"));
            return -5;
        }
        if (!m_hAudioFile->ascend(m_ckRIFF)) {
            logExit(member, QStringLiteral("Couldn't ascend from RIFF chunk"));
            return -6;
        }
        m_hAudioFile->seek(0);
        RiffChunk riff;
        riff.fccType = kWave;
        if (!m_hAudioFile->descend(riff, nullptr, RiffFile::FindRiff)) {
            logExit(member, QStringLiteral("Couldn't descend into RIFF chunk"));
            return -7;
        }
        RiffChunk fact;
        fact.ckid = kFact;
        if (!m_hAudioFile->descend(fact, &riff, RiffFile::FindChunk)) {
            logExit(member, QStringLiteral("Couldn't descend into fact chunk"));
            return -7;
        }
        // The frames the file holds: for PCM its data, for a compressed format the frames given to
        // the encoder (its last block is padded with silence that is no audio).
        const qint64 pcmAlign = qMax<qint64>(m_wfxFileFormatPCM.nBlockAlign, 1);
        const qint64 frames = m_wfxFileFormat.wFormatTag == WAVE_FORMAT_PCM
            ? data / qMax<qint64>(m_wfxFileFormat.nBlockAlign, 1)
            : (incomplete ? m_pcmBytesOnDisk : m_pcmBytesIn) / pcmAlign;
        // A continued recording that received nothing keeps its own count.
        const bool onlyHeld = m_heldPcmBytes > 0 && m_pcmBytesIn == m_heldPcmBytes && !incomplete;
        const quint32 samples = onlyHeld ? m_heldFact : quint32(qMin<qint64>(frames, 0xFFFFFFFFLL));
        logDetail(QStringLiteral("iNumSamples = %1").arg(samples));
        const quint8 b[4] = {quint8(samples), quint8(samples >> 8), quint8(samples >> 16), quint8(samples >> 24)};
        if (m_hAudioFile->write(b, 4) != 4)
            return -8;
        if (!m_hAudioFile->ascend(fact)) {
            logExit(member, QStringLiteral("Couldn't ascend from fact chunk"));
            return -9;
        }
        if (!m_hAudioFile->ascend(riff)) {
            logExit(member, QStringLiteral("Couldn't ascend from riff chunk"));
            return -6;
        }
        if (incomplete)
            m_hAudioFile->truncate(riff.dataOffset + qint64(riff.cksize) + (riff.cksize & 1));
        // The file is evidence: it is on the disk before it takes its final name.
        if (data > 0)
            m_hAudioFile->flush();
    }
    if (!m_hAudioFile->close()) {
        logExit(member, QStringLiteral("Couldn't close audio file"));
        return -10;
    }
    m_hAudioFile.reset();

    qint32 result = 0;
    if (writing) {
        if (data == 0) {
            logDetail(QStringLiteral("No data.  Deleting file"));
            if (!QFile::remove(m_sRecordedFileName) && QFileInfo::exists(m_sRecordedFileName)) {
                warn(lawDeleteFile, QStringLiteral("CAudioACM.CloseAudioFile"),
                     QStringLiteral("Cannot delete temporary file:\n") + m_sRecordedFileName);
                result = resDeleteFailed;
            }
        } else {
            logDetail(QStringLiteral("Rename ") + m_sRecordedFileName + QStringLiteral(" to ") + m_sAudioFileName);
            if (!PartFile::RenameNoReplace(m_sRecordedFileName, m_sAudioFileName)) {
                // The audio stays, complete, under its temporary name.
                warn(lawCloseFile, QStringLiteral("CAudioACM.CloseAudioFile"),
                     QStringLiteral("Cannot rename audio file:\n") + m_sRecordedFileName + QStringLiteral("\nto:\n")
                         + m_sAudioFileName);
                result = resRenameFailed;
            }
        }
    }
    TerminateCompression();
    FreeBuffers();
    if (result != 0) {
        logExit(member, QStringLiteral("Couldn't complete the file name"));
        return result;
    }
    if (incomplete) {
        const double seconds = m_wfxFileFormat.nAvgBytesPerSec ? double(data) / m_wfxFileFormat.nAvgBytesPerSec : 0;
        warn(lawFailedWrite, QStringLiteral("CAudioACM.CloseAudioFile"),
             data == 0 ? QStringLiteral("The disk refused all audio of:\n") + m_sAudioFileName
                       : QStringLiteral("Audio the disk refused is missing from the end of:\n") + m_sAudioFileName
                             + QStringLiteral("\nIt holds the %1 s written before.").arg(seconds, 0, 'f', 1));
        logExit(member, QStringLiteral("Couldn't write last buffer"));
        return resIncomplete;
    }
    logEnd(member);
    return result;
}

// ---- continuing --------------------------------------------------------------------------------

bool CAudioACM::zeroBlocksAreSilence() const
{
    // PCM zeros are silence; an IMA ADPCM block of zeros starts from sample 0 at the smallest step
    // and never moves from it.
    return m_wfxFileFormat.wFormatTag == WAVE_FORMAT_PCM || m_wfxFileFormat.wFormatTag == 17;
}

qint32 CAudioACM::ContinueAudioFile(const QString& sFile, qint64* heldMemBytes)
{
    const QString member = QStringLiteral("ContinueAudioFile");
    logStart(member);
    if (AudioOpen())
        (void)CloseAudioFile();   // what the caller left open; a failed close has logged why
    if (m_hAudioFile) {
        m_hAudioFile->close();
        m_hAudioFile.reset();
    }
    m_sRecordedFileName.clear();
    m_bWriting = true;
    qint64 frames = 0;
    const qint32 result = continueWriteFile(sFile, &frames);
    if (result != 0) {
        m_bWriting = false;
        logExit(member, QStringLiteral("not continued: %1").arg(result));
        return result;
    }
    m_sAudioFileName = sFile;
    if (heldMemBytes) {
        const double memFrames = double(frames) * m_wfxMemFormat.nSamplesPerSec / qMax<quint32>(1, m_wfxFileFormat.nSamplesPerSec);
        *heldMemBytes = qint64(std::llround(memFrames)) * qMax<qint32>(1, m_wfxMemFormat.nBlockAlign);
    }
    logEnd(member);
    return 0;
}

qint32 CAudioACM::continueWriteFile(const QString& sFile, qint64* heldFrames)
{
    if (!BuildFileFormat() || !zeroBlocksAreSilence())
        return resNotContinuable;
    const qint64 align = qMax<qint64>(1, m_wfxFileFormat.nBlockAlign);
    // Looked at first without changing anything: only a WAV of this very format whose data is the
    // last chunk (as this class writes them) is continued.
    qint64 dataOffset = 0;
    qint64 whole = 0;
    quint32 fact = 0;
    bool understated = false;   // the header counts less audio than the file holds
    {
        RiffFile probe;
        if (!probe.open(sFile, RiffFile::ReadOnly))
            return resNotContinuable;
        const qint64 length = probe.size();
        RiffChunk riff;
        riff.fccType = kWave;
        if (!probe.descend(riff, nullptr, RiffFile::FindRiff))
            return resNotContinuable;
        RiffChunk parent = riff;
        parent.cksize = quint32(qMin<qint64>(length - riff.dataOffset, RiffFile::maxFileSize));
        RiffChunk fmt;
        fmt.ckid = kFmt;
        if (!probe.descend(fmt, &parent, RiffFile::FindChunk) || fmt.cksize < 16 || fmt.cksize > 64)
            return resNotContinuable;
        QByteArray format(int(fmt.cksize), '\0');
        if (probe.read(format.data(), fmt.cksize) != qint64(fmt.cksize))
            return resNotContinuable;
        const int compared = m_wfxFileFormat.wFormatTag == WAVE_FORMAT_PCM ? 16 : 20;
        if (format.size() < compared || m_pFileFormat.size() < compared
            || std::memcmp(format.constData(), m_pFileFormat.constData(), size_t(compared)) != 0)
            return resNotContinuable;
        probe.seek(riff.dataOffset + 4);
        RiffChunk factChunk;
        factChunk.ckid = kFact;
        if (!probe.descend(factChunk, &parent, RiffFile::FindChunk) || factChunk.cksize < 4
            || probe.read(&fact, 4) != 4)
            return resNotContinuable;
        probe.seek(riff.dataOffset + 4);
        RiffChunk data;
        data.ckid = kData;
        if (!probe.descend(data, &parent, RiffFile::FindChunk) || data.dataOffset < factChunk.dataOffset)
            return resNotContinuable;
        const qint64 available = length - data.dataOffset;
        const bool placeholder = data.cksize == 0xFFFFFFFFu || qint64(data.cksize) > available || data.cksize == 0;
        qint64 size = placeholder ? available : qint64(data.cksize);
        const qint64 after = data.dataOffset + size + (size & 1);
        if (!placeholder && after < length) {
            // Bytes follow the stated audio: a chunk would be cut off (not continued); anything
            // else is audio the header does not count yet (its writer stopped before it completed
            // the header), and every whole block of it is kept, as recovery keeps it.
            const int fd = ::open(QFile::encodeName(sFile).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            const bool chunks = fd < 0 || WavHeader::ChunksFill(fd, after, length);
            if (fd >= 0)
                ::close(fd);
            if (chunks)
                return resNotContinuable;
            size = available;
            understated = true;
        }
        dataOffset = data.dataOffset;
        whole = size - size % align;
        if (whole <= 0)
            return resNotContinuable;
    }
    const QString part = PartFile::TakeOver(sFile, &m_partLock);
    if (part.isEmpty())
        return resNotContinuable;
    // From here the recording is ours under its temporary name; a failure gives it its name back.
    const auto giveBack = [&](qint32 result, const QString& reason) {
        logDetail(reason);
        if (m_hAudioFile) {
            m_hAudioFile->close();
            m_hAudioFile.reset();
        }
        PartFile::RenameSynced(part, sFile);   // it may have been cut to its blocks
        m_partLock.release();
        m_sRecordedFileName.clear();
        TerminateCompression();
        FreeBuffers();
        return result;
    };
    m_sRecordedFileName = part;
    m_hAudioFile = std::make_unique<RiffFile>();
    if (!m_hAudioFile->open(part, RiffFile::ReadWrite))
        return giveBack(-3, QStringLiteral("Unable to open file"));
    m_ckRIFF = RiffChunk();
    m_ckRIFF.ckid = FOURCC_RIFF;
    m_ckRIFF.fccType = kWave;
    m_ckRIFF.dataOffset = 8;
    m_ckRIFF.flags = RiffFile::ChunkCreated;
    m_ckData = RiffChunk();
    m_ckData.ckid = kData;
    m_ckData.dataOffset = dataOffset;
    m_ckData.cksize = quint32(whole);
    m_ckData.flags = RiffFile::ChunkCreated;
    // A pad byte or a partial block at the end is no audio: the new audio follows the last block.
    if (!m_hAudioFile->truncate(dataOffset + whole) || m_hAudioFile->seek(dataOffset + whole) < 0)
        return giveBack(-4, QStringLiteral("Unable to cut the file to its audio"));
    m_dataSize = whole;
    refreshSizes();
    const qint64 blocks = whole / align;
    const qint64 pcmPerBlock = pcmBytesPerFileBlock();
    const qint64 pcmAlign = qMax<qint64>(1, m_wfxFileFormatPCM.nBlockAlign);
    m_pcmBytesIn = blocks * pcmPerBlock;
    m_pcmBytesOnDisk = m_pcmBytesIn;
    m_heldPcmBytes = m_pcmBytesIn;
    // A count the header understates is no count of what is held.
    m_heldFact = understated ? quint32(qMin<qint64>(m_pcmBytesIn / pcmAlign, 0xFFFFFFFFLL)) : fact;
    m_resamplerUsed = false;
    *heldFrames = m_pcmBytesIn / pcmAlign;
    InitialiseCompression();
    if (!m_tyCompress.StreamHandle || (resampling() && !m_tyResample.StreamHandle))
        return giveBack(resFormatNotWritten, QStringLiteral("Compression Stream not initialised"));
    AllocateBuffers();
    return 0;
}

qint32 CAudioACM::WriteSilence(qint64 memBytes)
{
    if (!AudioOpen() || !m_bWriting || m_iBufferLen <= 0 || !m_tyCompress.StreamHandle)
        return -1;
    if (memBytes <= 0)
        return 0;
    // Cheap only where nothing of earlier audio waits in the streams or for the disk: the silence
    // must follow all of it.
    if (!zeroBlocksAreSilence() || m_iBytesInBuffer > 0 || m_tyCompress.SrcLeftOver > 0
        || (resampling() && (m_resamplerUsed || m_tyResample.SrcLeftOver > 0)))
        return resSilenceNotCheap;
    const qint64 memAlign = qMax<qint64>(1, m_wfxMemFormat.nBlockAlign);
    const qint64 pcmAlign = qMax<qint64>(1, m_wfxFileFormatPCM.nBlockAlign);
    const double fileFrames = double(memBytes / memAlign) * m_wfxFileFormatPCM.nSamplesPerSec
        / qMax<quint32>(1, m_wfxMemFormat.nSamplesPerSec);
    const qint64 frames = std::llround(fileFrames);
    const qint64 pcmPerBlock = pcmBytesPerFileBlock();
    const qint64 framesPerBlock = qMax<qint64>(1, pcmPerBlock / pcmAlign);
    const qint64 blocks = frames / framesPerBlock;
    const qint64 bytes = blocks * qMax<qint64>(1, m_wfxFileFormat.nBlockAlign);
    if (m_ckData.dataOffset + m_dataSize + bytes > RiffFile::maxFileSize)
        return resSilenceNotCheap;   // the ordinary write says why the file takes no more
    if (bytes > 0) {
        // Zeros the file system need not store: the file grows by a hole.
        const qint64 end = m_ckData.dataOffset + m_dataSize + bytes;
        if (!m_hAudioFile->truncate(end) || m_hAudioFile->seek(end) < 0) {
            // A file size limit: the ordinary writes fill what still fits and say why the rest is missing.
            m_hAudioFile->truncate(m_ckData.dataOffset + m_dataSize);
            m_hAudioFile->seek(m_ckData.dataOffset + m_dataSize);
            return resSilenceNotCheap;
        }
        m_dataSize += bytes;
        m_pcmBytesIn += blocks * pcmPerBlock;
        m_pcmBytesOnDisk = m_pcmBytesIn;
        refreshSizes();
    }
    // Less than a block is left: it goes through the encoder in the file's own PCM, so the next
    // buffer continues its block.
    qint64 rest = (frames - blocks * framesPerBlock) * pcmAlign;
    while (rest > 0) {
        const qint32 piece = qint32(qMin<qint64>(rest, m_compressWork.size() / 2));
        const QByteArray zeros(piece, '\0');
        if (!compress(zeros.constData(), piece, ACM_STREAMCONVERTF_BLOCKALIGN))
            return resCompressFailed;
        rest -= piece;
    }
    writeAccumulator();
    return 0;
}

// ---- reading ---------------------------------------------------------------------------------

qint64 CAudioACM::dataSize() const
{
    return m_dataSize;
}

qint32 CAudioACM::ReadAudioData(void* lpBuffer, float fBufLen)
{
    const QString member = QStringLiteral("IAudioFile_ReadAudioData");
    logStart(member);
    if (!AudioOpen() || m_bWriting) {
        logExit(member, QStringLiteral("m_hAudioFile = 0"));
        return -1;
    }
    if (!m_tyDecompress.StreamHandle) {
        logExit(member, QStringLiteral("DeCompression Stream not initialised"));
        return -2;
    }
    if (!m_tyConvertFileToMem) {
        logExit(member, QStringLiteral("Conversion Stream not initialised"));
        return -3;
    }
    if (!lpBuffer || !(fBufLen > 0)) {
        WriteDebugLog(QStringLiteral("End CAudioACM::IAudioFile_ReadAudioData (return = 0)"), dlProcedure, 2);
        return 0;
    }
    qint64 limit = roundEven(double(fBufLen) * m_wfxMemFormat.nAvgBytesPerSec);
    if (m_wfxMemFormat.nBlockAlign > 0)
        limit -= limit % m_wfxMemFormat.nBlockAlign;
    const qint64 block = qMax<qint64>(1, m_wfxFileFormat.nBlockAlign);
    const qint64 dataEnd = m_ckData.dataOffset + m_dataSize;
    while (m_pending.size() < limit) {
        qint64 toRead = roundEven(double(fBufLen) * m_wfxFileFormat.nAvgBytesPerSec);
        // At least one block, so a short request never looks like the end of the data.
        toRead = qMax(toRead, block);
        toRead = qMin(toRead, dataEnd - m_hAudioFile->pos());
        // What the stream can take beside the bytes it kept.
        toRead = qMin<qint64>(toRead, m_tyDecompress.SrcLength - m_tyDecompress.SrcLeftOver);
        toRead -= toRead % block;
        if (toRead <= 0) {
            if (m_hAudioFile->pos() >= dataEnd)
                drainReadConverter();
            break;
        }
        qint32 count = 0;
        {
            m_pBuffer.resize(qMax<qsizetype>(m_tyDecompress.DstLength, toRead));
            logDetail(QStringLiteral("Call mmioRead"));
            const qint64 got = m_hAudioFile->read(m_pBuffer.data(), toRead);
            count = qint32(got);
            logDetail(QStringLiteral("Passing %1 bytes to m_tyDecompress").arg(count));
            if (got < 0) {
                WriteDebugLog(QStringLiteral("End CAudioACM::IAudioFile_ReadAudioData (return = -1)"), dlProcedure, 2);
                return -1;
            }
            if (got == 0) {   // the file is shorter than its header says
                drainReadConverter();
                break;
            }
            if (ConvertBuffer(m_tyDecompress, m_pBuffer.data(), count, qint32(m_pBuffer.size())) != 0)
                count = 0;
            const qint64 pcmAlign = qMax<qint64>(1, m_wfxFileFormatPCM.nBlockAlign);
            count = qint32(audibleFrames(count / pcmAlign) * pcmAlign);
        }
        if (count > 0 && WaveFormatsDiffer(m_wfxMemFormat, m_wfxFileFormatPCM)) {
            logDetail(QStringLiteral("Passing %1 bytes to m_tyConvertFileToMem").arg(count));
            try {
                const QList<qint16> samples = m_tyConvertFileToMem->ConvertReverse(m_pBuffer.constData(), count);
                m_pending.append(reinterpret_cast<const char*>(samples.constData()), samples.size() * 2);
            } catch (const std::exception&) {
            }
        } else if (count > 0) {
            m_pending.append(m_pBuffer.constData(), count);
        }
    }
    // Decoded audio beyond what the caller asked for waits for the next read instead of being lost.
    const qint32 placed = qint32(qMin<qint64>(m_pending.size(), limit));
    if (placed > 0) {
        logDetail(QStringLiteral("Copy %1 bytes to lpBuffer").arg(placed));
        std::memcpy(lpBuffer, m_pending.constData(), size_t(placed));
        m_pending.remove(0, placed);
    }
    WriteDebugLog(QStringLiteral("End CAudioACM::IAudioFile_ReadAudioData (return = %1)").arg(placed), dlProcedure, 2);
    return placed;
}

void CAudioACM::SeekFraction(float Fraction)
{
    if (!AudioOpen() || m_bWriting)
        return;
    const double f = qBound(0.0, double(Fraction), 1.0);
    const qint64 block = qMax<qint64>(1, m_wfxFileFormat.nBlockAlign);
    // A compressed file's fraction is one of its audio, which may end inside the last block: its
    // end is the end of the blocks.
    qint64 p = roundEven(f * double(m_dataSize));
    if (m_audioFrames >= 0) {
        const double frame = f * double(m_audioFrames);
        p = (frame >= double(m_audioFrames) ? m_dataSize / block : qint64(std::floor(frame / double(m_framesPerBlock))))
            * block;
    }
    m_hAudioFile->seek(m_ckData.dataOffset + p - p % block);
    m_nextFrame = (p - p % block) / block * m_framesPerBlock;
    // Bytes kept from before the seek belong elsewhere in the file.
    m_tyDecompress.SrcLeftOver = 0;
    m_pending.clear();
    m_readTailDrained = false;
    // Frames the rate converter holds back belong to the old position too: start it afresh.
    if (m_tyConvertFileToMem) {
        try {
            m_tyConvertFileToMem->PrepareReverse(1);
        } catch (const std::exception&) {
        }
    }
}

void CAudioACM::drainReadConverter()
{
    // The rate converter holds back a few frames until it sees the end of the stream; without this
    // every converted file would lose its last frames.
    if (m_readTailDrained || !m_tyConvertFileToMem || !WaveFormatsDiffer(m_wfxMemFormat, m_wfxFileFormatPCM))
        return;
    m_readTailDrained = true;
    try {
        const QList<qint16> samples = m_tyConvertFileToMem->FlushReverse();
        m_pending.append(reinterpret_cast<const char*>(samples.constData()), samples.size() * 2);
    } catch (const std::exception&) {
    }
}

double CAudioACM::AudioLength() const
{
    if (!AudioOpen() || m_wfxFileFormat.nAvgBytesPerSec == 0)
        return 0;
    if (m_audioFrames >= 0 && !m_bWriting)
        return double(m_audioFrames) / double(m_wfxFileFormat.nSamplesPerSec);
    return double(m_dataSize) / double(m_wfxFileFormat.nAvgBytesPerSec);
}

double CAudioACM::CurrentPosition() const
{
    if (!AudioOpen() || m_dataSize == 0)
        return -1;
    qint64 offset = (m_bWriting ? m_ckData.dataOffset + m_dataSize : m_hAudioFile->pos()) - m_ckData.dataOffset;
    if (!m_bWriting) {
        // Bytes already read but not yet handed out (undecoded source bytes and decoded audio
        // waiting for the next read) lie ahead of the caller's position.
        qint64 heldBack = m_tyDecompress.StreamHandle ? m_tyDecompress.SrcLeftOver : 0;
        if (!m_pending.isEmpty() && m_wfxMemFormat.nAvgBytesPerSec > 0)
            heldBack += roundEven(double(m_pending.size()) * m_wfxFileFormat.nAvgBytesPerSec
                                  / m_wfxMemFormat.nAvgBytesPerSec);
        offset = qMax<qint64>(0, offset - heldBack);
        if (m_audioFrames >= 0) {
            const double frames = double(offset) / qMax<quint16>(1, m_wfxFileFormat.nBlockAlign) * double(m_framesPerBlock);
            return qMin(frames / double(m_wfxFileFormat.nSamplesPerSec), AudioLength());
        }
    }
    return double(offset) / double(m_dataSize) * AudioLength();
}

QByteArray CAudioACM::GetLeftOverBuffer()
{
    if (!m_tyDecompress.StreamHandle || m_tyDecompress.SrcLeftOver <= 0)
        return QByteArray();
    return m_tyDecompress.SrcBuffer.left(m_tyDecompress.SrcLeftOver);
}

void CAudioACM::SetLeftOverBuffer(const void* lpBuffer, qint32 BufferSize)
{
    if (!m_tyDecompress.StreamHandle || !lpBuffer || BufferSize <= 0 || BufferSize > m_tyDecompress.SrcLength / 2)
        return;
    std::memcpy(m_tyDecompress.SrcBuffer.data(), lpBuffer, size_t(BufferSize));
    m_tyDecompress.SrcLeftOver = BufferSize;
}
