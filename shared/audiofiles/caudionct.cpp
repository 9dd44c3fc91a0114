// The codec audio class: MP2, MP3 and OGG files (and PCM or IMA ADPCM WAV) through the codec kit.
#include "shared/audiofiles/caudionct.h"

#include "platform/profile/inifile.h"
#include "platform/widgetry/filesystem.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/audiofiles/audiorecovery.h"
#include "shared/audiofiles/codecfilesupport.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/codeckit/mpegaudioframes.h"
#include "shared/audiofiles/codeckit/oggpages.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/cbderr.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kLogDetail = dlDetail;
constexpr int kLogProc = dlProcedure;
constexpr int kLogBuffer = dlBuffer;

// Owner may read and write, group and others may read. The result is dropped, so a file system
// that refuses the change leaves the modes as they were and the recording goes on.
void makeReadable(const QString& path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

}  // namespace

CAudioNCT::CAudioNCT() : m_oCodec(std::make_unique<CodecFileObject>())
{
    WriteDebugLog(QStringLiteral("Start CAudioNCT::Initialise"), kLogBuffer, 1);
    // Until a caller sets another one, audio in memory is 44100 Hz, stereo, 16-bit. The codec gets
    // this format only when a file is opened or the output format is set up, as nothing is passed
    // to it here.
    m_wfxMemFormat = WaveFormatRecord::pcm(44100, 2, 16);
    m_wfxMemFormat.cbSize = 20;
    // The output format is set up when a file is opened for writing, not here: the default IMA
    // format would make and delete a sample file, and a recorder makes these objects on its event
    // loop, where that unlink can wait behind the disk's writeback for most of a second.
    WriteDebugLog(QStringLiteral("End CAudioNCT::Initialise"), kLogBuffer, 2);
}

CAudioNCT::~CAudioNCT()
{
    WriteDebugLog(QStringLiteral("Start CAudioNCT::Terminate"), kLogBuffer, 1);
    try {
        // Only an open codec file is closed here. During an indirect recording the codec stays
        // closed, so no conversion starts from the destructor; the reset below just drops this
        // object's share of the temporary WAV.
        if (m_oCodec && m_oCodec->FileState() != CodecFileObject::stateClosed)
            (void)CloseAudioFile();
    } catch (...) {
        // Ending the object never throws; CloseAudioFile has already warned.
    }
    m_oTempFile.reset();
    m_oCodec.reset();
    m_pParent = nullptr;
    WriteDebugLog(QStringLiteral("End CAudioNCT::Terminate"), kLogBuffer, 2);
}

qint32 CAudioNCT::LenientNumber(const QString& text)
{
    return CodecFileSupport::LenientNumber(text);
}

// Translates the application's format type into the codec kit's number, which CreateForWriting and
// ContinueWriting take beside the file name. A type without an entry gives codecNone.
qint32 CAudioNCT::codecIdentifier() const
{
    switch (m_lFormatType) {
    case aftWAV: return CodecFileObject::codecWave;
    case aftMP3: return CodecFileObject::codecMP3;
    case aftOGG: return CodecFileObject::codecOGG;
    case aftWMA: return CodecFileObject::codecWMA;
    case aftMP2: return CodecFileObject::codecMP2;
    default: return CodecFileObject::codecNone;
    }
}

void CAudioNCT::SetFileFormat(qint32 FormatType, qint32 SampleRate, qint32 BitRate, qint32 Channels, qint32 FormatTag)
{
    m_lFormatType = FormatType;
    m_lSampleRate = SampleRate;
    m_iBitRate = BitRate;
    m_iChannels = Channels;
    m_lFormatTag = FormatTag;
    // The codec still holds the earlier settings. Clearing the flag makes the next direct open for
    // writing run InitialiseCompression with the new ones.
    m_bOutputFormatSet = false;
}

// ---- IAudioFormat ----------------------------------------------------------------------------

void CAudioNCT::SaveFormat(const QString& File, const QString& Section)
{
    // The format type is not among the saved keys, so a caller has to keep it elsewhere and set it
    // separately from LoadFormat, which leaves m_lFormatType alone.
    platform::IniFile::writeString(File, Section, QStringLiteral("SampleRate"), QString::number(m_lSampleRate));
    platform::IniFile::writeString(File, Section, QStringLiteral("Bitrate"), QString::number(m_iBitRate));
    platform::IniFile::writeString(File, Section, QStringLiteral("Channels"), QString::number(m_iChannels));
    platform::IniFile::writeString(File, Section, QStringLiteral("FormatTag"), QString::number(m_lFormatTag));
}

// A missing key takes its default: 44100 Hz, 2 channels, 128 kbps and format tag 17 (IMA ADPCM).
// Nothing checks that the values suit the current format type.
void CAudioNCT::LoadFormat(const QString& File, const QString& Section)
{
    auto read = [&](const char* key, const char* def) {
        return LenientNumber(platform::IniFile::readString(File, Section, QLatin1String(key), QLatin1String(def)));
    };
    m_lSampleRate = read("SampleRate", "44100");
    m_iChannels = read("Channels", "2");
    m_iBitRate = read("BitRate", "128");
    m_lFormatTag = read("FormatTag", "17");
    m_bOutputFormatSet = false;
}

double CAudioNCT::DataSize(float Period) const
{
    if (m_lFormatType == aftWAV) {
        // The first factor is a double, so the whole product is worked out in floating point: four
        // hours of 44100 Hz stereo are 2,540,160,000 bytes, more than a 32-bit integer holds. Ten
        // seconds give 1,764,000 bytes as PCM and a quarter of that, 441,000, as IMA ADPCM. File
        // headers are not counted.
        double bytes = double(Period) * m_iChannels * m_lSampleRate * 2;
        return m_lFormatTag == 17 ? bytes / 4 : bytes;
    }
    // The codec's bit rate for these settings (a bit rate of 0 takes the codec's default).
    CodecFileObject probe;
    // A separate codec object is asked, so that an open file and its settings in m_oCodec stay
    // untouched. Other format types have no estimate and give 0.
    switch (m_lFormatType) {
    case aftMP3: probe.SetFormatMP3(CodecFormat{m_lSampleRate, qint16(m_iChannels), m_iBitRate}); break;
    case aftOGG: probe.SetFormatOGG(m_lSampleRate, m_iChannels, m_iBitRate, 0, 0, true); break;
    case aftMP2: probe.SetFormatMP2(m_lSampleRate, m_iBitRate, m_iChannels); break;
    default: return 0;
    }
    // The codec reports bits per second, hence the division by 8: at 128,000 bits per second, ten
    // seconds take 160,000 bytes.
    return double(Period) * probe.BitRate() / 8;
}

// Copies the settings but not the recording: the copy has its own closed codec, no temporary WAV
// and no sample count. SetFileFormat leaves its output format marked as not set, so the copy
// prepares its own codec when it first writes directly.
std::shared_ptr<CAudioNCT> CAudioNCT::CopyNCT() const
{
    auto copy = std::make_shared<CAudioNCT>();
    copy->m_sAudioFileName = m_sAudioFileName;
    copy->m_pParent = m_pParent;
    copy->storeMemFormat(m_wfxMemFormat);
    copy->SetFileFormat(m_lFormatType, m_lSampleRate, m_iBitRate, m_iChannels, m_lFormatTag);
    copy->m_bWriteIndirect = m_bWriteIndirect;
    return copy;
}

std::shared_ptr<IAudioFormat> CAudioNCT::CopyFormat() const
{
    return CopyNCT();
}

std::shared_ptr<IAudioFile> CAudioNCT::CopyFile() const
{
    return CopyNCT();
}

QString CAudioNCT::Description() const
{
    // Any channel count other than 2 reads as Mono.
    QString text = CodecFileSupport::GroupThousands(m_lSampleRate) + QStringLiteral("Hz; ")
                   + (m_iChannels == 2 ? QStringLiteral("Stereo") : QStringLiteral("Mono"));
    if (m_lFormatType == aftWAV) {
        // PCM and IMA ADPCM put their name in front, with a leading space; a WAV with another tag
        // shows only rate and channels. Compressed formats get their bit rate at the end instead,
        // as in "; 128 kbps".
        if (m_lFormatTag == 1)
            text = QStringLiteral(" PCM ") + text;
        else if (m_lFormatTag == 17)
            text = QStringLiteral(" IMA ADPCM ") + text;
    } else if (m_lFormatType == aftMP3 || m_lFormatType == aftOGG || m_lFormatType == aftMP2) {
        text += QStringLiteral("; ") + QString::number(m_iBitRate) + QStringLiteral(" kbps");
    }
    return text;
}

// Type, sample rate and channels must match for every format. The format tag counts only for WAV
// and the bit rate only for MP3, OGG and MP2, so two MP3 formats that differ just in their tag are
// the same. A null format never matches.
bool CAudioNCT::IsSameFormat(const IAudioFormat* oFormat) const
{
    if (!oFormat || oFormat->FormatType() != m_lFormatType)
        return false;
    const ::CommonFormat other = oFormat->CommonFormat();
    if (other.SampleRate() != m_lSampleRate || other.Channels() != m_iChannels)
        return false;
    if (m_lFormatType == aftWAV)
        return other.FormatTag() == m_lFormatTag;
    if (m_lFormatType == aftMP3 || m_lFormatType == aftOGG || m_lFormatType == aftMP2)
        return other.BitRate() == m_iBitRate;
    return true;
}

::CommonFormat CAudioNCT::CommonFormat() const
{
    ::CommonFormat f;
    f.setFormatType(m_lFormatType);
    f.setSampleRate(m_lSampleRate);
    f.setChannels(qint16(m_iChannels));
    f.setBitRate(m_iBitRate);
    f.setBitsPerSample(16);
    f.setFormatTag(m_lFormatTag);
    return f;
}

// Goes through SetFileFormat so that the codec is set up again before the next write. The bits per
// sample of the given format are not taken over; CommonFormat always reports 16.
void CAudioNCT::setCommonFormat(const ::CommonFormat& format)
{
    SetFileFormat(format.FormatType(), format.SampleRate(), format.BitRate(), format.Channels(), format.FormatTag());
}

// ---- IAudioFile ------------------------------------------------------------------------------

bool CAudioNCT::AudioOpen() const
{
    // While recording indirectly the codec has no file open, so the temporary WAV must answer. The
    // open methods rely on this to notice and close a recording that was left open in either mode.
    if (m_oTempFile)
        return m_oTempFile->AudioOpen();
    return m_oCodec && m_oCodec->FileState() > 0;
}

// Built from what the codec holds, not from m_wfxMemFormat, so after a format the codec refused
// the two can differ.
WaveFormatRecord CAudioNCT::MemFormat() const
{
    WaveFormatRecord f;
    f.wFormatTag = 1;
    f.nChannels = quint16(m_oCodec->ArrayChannels());
    f.nSamplesPerSec = quint32(m_oCodec->ArraySampleRate());
    f.wBitsPerSample = quint16(m_oCodec->ArrayBits());
    // Two bytes per sample are assumed here and in the block size: 44100 Hz stereo gives 176,400
    // bytes per second and blocks of 4 bytes.
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nChannels * 2;
    f.nBlockAlign = quint16(f.nChannels * 2);
    f.cbSize = 20;
    return f;
}

// The memory format is held twice, in the codec, which converts by it, and in m_wfxMemFormat, from
// which the frame counts and byte sizes in this class are worked out. Change both together, or
// positions and silence lengths no longer fit the audio.
void CAudioNCT::storeMemFormat(const WaveFormatRecord& format)
{
    try {
        m_oCodec->SetArrayFormat(qint32(format.nSamplesPerSec), format.nChannels);
    } catch (const CodecKitError& e) {
        // Kept anyway: opening a file with it fails and says why.
        WriteDebugLog(QStringLiteral("CAudioNCT.MemFormat: ") + e.Description, kLogProc);
    }
    m_wfxMemFormat = format;
}

// Hands the memory format and the file format to the codec ahead of a direct write. Codec errors
// are only logged here; the open that follows is where a failure reaches the caller.
void CAudioNCT::InitialiseCompression()
{
    WriteDebugLog(QStringLiteral("Start CAudioNCT::InitialiseCompression"), kLogProc, 1);
    const qint32 memRate = qint32(m_wfxMemFormat.nSamplesPerSec);
    const qint32 memChannels = m_wfxMemFormat.nChannels;
    WriteDebugLog(QStringLiteral("Set Array Format: %1, %2").arg(memRate).arg(memChannels), kLogDetail);
    try {
        m_oCodec->SetArrayFormat(memRate, memChannels);
    } catch (const CodecKitError& e) {
        WriteDebugLog(e.Description, kLogDetail);
    }
    // The file format is changed only while no codec file is open.
    if (m_oCodec->FileState() == CodecFileObject::stateClosed) {
        try {
            const QString three = QStringLiteral("%1, %2, %3").arg(m_lSampleRate).arg(m_iBitRate).arg(m_iChannels);
            switch (m_lFormatType) {
            case aftWAV:
                if (m_lFormatTag == 1) {
                    WriteDebugLog(QStringLiteral("SetFormatPCM: %1, %2").arg(m_lSampleRate).arg(m_iChannels), kLogDetail);
                    m_oCodec->SetFormatPCM(m_lSampleRate, m_iChannels, 16);
                } else if (m_lFormatTag == 17) {
                    WriteDebugLog(QStringLiteral("Create an IMA ADPCM sample file"), kLogDetail);
                    // For IMA ADPCM the codec takes its format from a real file: a short-lived WAV
                    // is created with the wanted rate and channels, and the codec copies what it
                    // finds there. If any of these steps fails, SetFormatADPCM sets the format
                    // directly.
                    const QString sample = GetTempFile(QString(), QStringLiteral("WAV"));
                    WriteDebugLog(QStringLiteral("Call CreateAudioFile"), kLogDetail);
                    bool liked = false;
                    if (!sample.isEmpty() && CreateAudioFile(sample, m_lSampleRate, qint16(m_iChannels), 17)) {
                        WriteDebugLog(QStringLiteral("SetFormatLikeSample"), kLogDetail);
                        // Handled here and not by the outer handler, because a sample the codec
                        // cannot use must still lead on to the SetFormatADPCM fallback.
                        try {
                            m_oCodec->SetFormatLikeSample(sample);
                            liked = true;
                        } catch (const CodecKitError& e) {
                            WriteDebugLog(e.Description, kLogDetail);
                        }
                    }
                    if (!liked) {
                        WriteDebugLog(QStringLiteral("SetFormatADPCM: %1, %2").arg(m_lSampleRate).arg(m_iChannels), kLogDetail);
                        m_oCodec->SetFormatADPCM(m_lSampleRate, m_iChannels);
                    }
                    WriteDebugLog(QStringLiteral("Kill the sample file"), kLogDetail);
                    if (!sample.isEmpty())
                        QFile::remove(sample);
                }
                break;
            case aftMP3:
                WriteDebugLog(QStringLiteral("SetFormatMP3: ") + three, kLogDetail);
                m_oCodec->SetFormatMP3(CodecFormat{m_lSampleRate, qint16(m_iChannels), m_iBitRate});
                break;
            case aftOGG:
                WriteDebugLog(QStringLiteral("SetFormatOGG: ") + three, kLogDetail);
                m_oCodec->SetFormatOGG(m_lSampleRate, m_iChannels, m_iBitRate, 0, 0, true);
                break;
            case aftMP2:
                WriteDebugLog(QStringLiteral("SetFormatMP2: ") + three, kLogDetail);
                m_oCodec->SetFormatMP2(m_lSampleRate, m_iBitRate, m_iChannels);
                break;
            default:
                break;
            }
        } catch (const CodecKitError& e) {
            WriteDebugLog(e.Description, kLogDetail);
        }
    }
    // Says that the setup was tried, not that the codec accepted it. It is not repeated until
    // SetFileFormat or LoadFormat clears the flag.
    m_bOutputFormatSet = true;
    WriteDebugLog(QStringLiteral("End CAudioNCT::InitialiseCompression"), kLogProc, 2);
}

// Prepares a new recording and returns 0, or an error with nothing left open. Audio goes to a
// recording name, not to sFile itself: through the codec when writing directly, or into a plain
// WAV when m_bWriteIndirect is set, which is converted at close.
qint32 CAudioNCT::OpenWriteFile(const QString& sFile)
{
    const QString source = QStringLiteral("CAudioNCT.OpenWriteFile");
    WriteDebugLog(QStringLiteral("Start CAudioNCT::OpenWriteFile"), kLogProc, 1);
    WriteDebugLog(QStringLiteral("sFile = ") + sFile, kLogDetail);
    auto leave = [](const QString& reason, qint32 result) {
        WriteDebugLog(QStringLiteral("Exit CAudioNCT::OpenWriteFile (") + reason + QStringLiteral(")"), kLogProc, 2);
        return result;
    };
    if (AudioOpen())
        (void)CloseAudioFile();   // what the caller left open; a failed close has warned

    // QFileInfo::exists follows links and reports a dangling one as absent, so links are tested
    // separately; otherwise such a link would stay in the target's place.
    if (QFileInfo::exists(sFile) || QFileInfo(sFile).isSymLink()) {
        WriteDebugLog(QStringLiteral("File already exists.  Delete"), kLogDetail);
        if (const qint32 error = CodecFileSupport::DeleteOldTarget(sFile)) {
            warn(lawDeleteFile, source, QStringLiteral("Cannot delete audio file:\n") + sFile);
            return leave(QStringLiteral("Unable to delete existing file"), error);
        }
    }

    WriteDebugLog(QStringLiteral("Generate Record Filename"), kLogDetail);
    // Direct: ".<name>.part" beside the target, created exclusively for this object, so it is ours
    // to overwrite and still names its segment after a crash.
    m_sRecordedFileName = CodecFileSupport::RecordingNameFor(sFile, m_bWriteIndirect, &m_partLock);
    WriteDebugLog(QStringLiteral("m_sRecordedFileName = ") + m_sRecordedFileName, kLogDetail);
    if (m_sRecordedFileName.isEmpty())
        return leave(QStringLiteral("Unable to get temp file"), -1);

    if (m_bWriteIndirect) {
        WriteDebugLog(QStringLiteral("In Indirect write mode, so create a wav file object"), kLogDetail);
        qint32 result = 0;
        // The temporary WAV takes audio in the memory format, so no MP3, OGG or MP2 encoding has
        // to keep up with the recording; that work waits for the close.
        auto wav = CodecFileSupport::OpenTemporaryWav(m_sRecordedFileName, m_wfxMemFormat, m_pParent, &result);
        if (!wav)
            return leave(QStringLiteral("Unable to open the wav file"), result);
        // From here on the presence of m_oTempFile decides the route: AudioOpen, WriteAudioData,
        // WriteSilence and CloseAudioFile all turn to the temporary WAV instead of the codec.
        m_oTempFile = wav;
        m_sAudioFileName = sFile;
        // Stays 0 for the whole indirect recording, as the temporary WAV's object keeps its own
        // count.
        m_lSamples = 0;
        WriteDebugLog(QStringLiteral("End CAudioNCT::OpenWriteFile"), kLogProc, 2);
        return 0;
    }

    if (!m_bOutputFormatSet)
        InitialiseCompression();
    try {
        // Passed again although InitialiseCompression does the same: that call may have been
        // skipped, and it only logs a refusal, while a refusal here fails the open.
        m_oCodec->SetArrayFormat(qint32(m_wfxMemFormat.nSamplesPerSec), m_wfxMemFormat.nChannels);
        m_oCodec->CreateForWriting(m_sRecordedFileName, codecIdentifier());
    } catch (const CodecKitError& e) {
        WriteDebugLog(e.Description, kLogDetail);
        // The recording name was already created on disk to reserve it, so a failed open has to
        // remove it.
        QFile::remove(m_sRecordedFileName);
        warn(lawOpenFile, source, QStringLiteral("Cannot open segment:\n") + m_sRecordedFileName);
        return leave(QStringLiteral("Unable to create file"), e.Number);
    }
    makeReadable(m_sRecordedFileName);
    // Tells CloseDirect that this is a recording to be finished, not a file that was only read.
    m_bWriteOpen = true;
    m_lSamples = 0;
    WriteDebugLog(QStringLiteral("End CAudioNCT::OpenWriteFile"), kLogProc, 2);
    return 0;
}

// Reopens an earlier recording to add to its end. On success heldMemBytes, if given, receives how
// much audio the file already holds, in bytes of the memory format. resNotContinuable means that
// this file cannot be carried on.
qint32 CAudioNCT::ContinueAudioFile(const QString& sFile, qint64* heldMemBytes)
{
    if (m_bWriteIndirect)
        return continueIndirect(sFile, heldMemBytes);
    // Of the WAV formats only PCM can be continued directly; IMA ADPCM is turned down.
    const bool pcm = m_lFormatType == aftWAV && m_lFormatTag == 1;
    if (m_lFormatType != aftMP3 && m_lFormatType != aftMP2 && m_lFormatType != aftOGG && !pcm)
        return resNotContinuable;
    if (AudioOpen())
        (void)CloseAudioFile();   // what the caller left open; a failed close has warned
    codeckit::MpegStream mpeg;
    codeckit::OggChain ogg;
    // Scanned before the file is taken over, so one that does not parse as its format is refused
    // while it still has its own name. A PCM WAV has no scan here and is left to ContinueWriting.
    if (!pcm && (m_lFormatType == aftOGG ? !codeckit::scanOggChain(sFile, &ogg) : !codeckit::scanMpegStream(sFile, &mpeg)))
        return resNotContinuable;
    if (!m_bOutputFormatSet)
        InitialiseCompression();
    // The file moves to its recording name while it is written on, with the lock held in
    // m_partLock. Each failure after this point must therefore give the name back and release the
    // lock.
    const QString part = PartFile::TakeOver(sFile, &m_partLock);
    if (part.isEmpty())
        return resNotContinuable;
    try {
        m_oCodec->SetArrayFormat(qint32(m_wfxMemFormat.nSamplesPerSec), m_wfxMemFormat.nChannels);
        m_oCodec->ContinueWriting(part, codecIdentifier());
    } catch (const CodecKitError& e) {
        // Its earlier frames are as they were: it takes its name back (its last page may have
        // been marked as its stream's end, or a cut-off frame removed, so it is synced first).
        WriteDebugLog(e.Description, kLogDetail);
        PartFile::RenameSynced(part, sFile);
        m_partLock.release();
        return e.Number == ckeOpenFailed ? resNotContinuable : -1;
    }
    m_sRecordedFileName = part;
    m_sAudioFileName = sFile;
    m_bWriteOpen = true;
    // The earlier frames count as written: a close without new audio keeps the file.
    m_lSamples = m_oCodec->TotalSamples() * m_wfxMemFormat.nSamplesPerSec / std::max(1, m_lSampleRate);
    if (heldMemBytes)
        *heldMemBytes = m_lSamples * qint64(m_wfxMemFormat.nChannels) * 2;
    return 0;
}

// Continues an indirect recording in one of two ways: a WAV still waiting for conversion is
// written on, or, if only the finished MP3 is left, a new WAV is started that begins with silence
// as long as that MP3.
qint32 CAudioNCT::continueIndirect(const QString& sFile, qint64* heldMemBytes)
{
    const QString wavName = CodecFileSupport::IndirectWavNameFor(sFile);
    const QFileInfo target(sFile);
    const bool targetExists = target.exists() || target.isSymLink();
    if (QFileInfo::exists(wavName) || QFileInfo(wavName).isSymLink()) {
        // The segment's WAV still waits for its conversion (a stop's, or a killed run's that
        // recovery queued): taken back from it, the WAV is written on in place. Beside a target it
        // continues, only an MP3 (whose conversion appends). A conversion that had made its target
        // meanwhile has deleted it: then the target is the earlier recording.
        if (targetExists && (m_lFormatType != aftMP3 || !target.isFile() || target.isSymLink()))
            return resNotContinuable;
        // The caller has taken it back from the program's conversion queue.
        return continueWav(sFile, wavName, heldMemBytes);
    }
    // An MP3 its earlier recording was converted to: the new audio goes into a new temporary WAV
    // that holds the segment from its start, the earlier part as silence the file system need not
    // store, and the conversion at close appends what lies past the MP3's frames to them.
    if (m_lFormatType != aftMP3 || !target.isFile() || target.isSymLink())
        return resNotContinuable;
    codeckit::MpegStream mpeg;
    // The new audio is appended to the same MP3 stream, so layer, sample rate and channels must
    // equal those of its first frame.
    if (!codeckit::scanMpegStream(sFile, &mpeg) || mpeg.first.layer != 3 || mpeg.first.sampleRate != m_lSampleRate
        || mpeg.first.channels != m_iChannels)
        return resNotContinuable;
    if (AudioOpen())
        CloseAudioFile();
    const QString recorded = CodecFileSupport::RecordingNameFor(sFile, true);
    // The WAV must have exactly the name looked up at the top of this method, or a later attempt
    // to continue the segment would not find it.
    if (recorded != wavName)
        return resNotContinuable;   // a name too long for the WAV beside it
    qint32 result = 0;
    auto wav = CodecFileSupport::OpenTemporaryWav(recorded, m_wfxMemFormat, m_pParent, &result);
    // A missing object with a result of 0 would look like success to the caller, so it becomes -1.
    if (!wav)
        return result != 0 ? result : -1;
    // The MP3's frames whole, as the conversion skips them (at the memory rate).
    const qint64 frames = mpeg.frames * mpeg.first.samplesPerFrame * qint64(m_wfxMemFormat.nSamplesPerSec) /
                          std::max(1, m_lSampleRate);
    const qint64 bytes = frames * m_wfxMemFormat.nChannels * 2;
    auto* silence = dynamic_cast<ContinuableAudioFile*>(wav.get());
    if (!silence || silence->WriteSilence(bytes) != 0) {
        // The WAV has to go as well: left behind, it would be taken for a segment awaiting
        // conversion the next time this method looks for one.
        wav->CloseAudioFile();
        QFile::remove(recorded);
        return resNotContinuable;
    }
    m_oTempFile = wav;
    m_sRecordedFileName = recorded;
    m_sAudioFileName = sFile;
    m_lSamples = 0;
    if (heldMemBytes)
        *heldMemBytes = bytes;
    return 0;
}

// Writes on in the waiting WAV through a second CAudioNCT set to PCM. That object runs its own
// ContinueAudioFile on the WAV, while this one keeps the final name and format for the conversion
// at close.
qint32 CAudioNCT::continueWav(const QString& sFile, const QString& wavName, qint64* heldMemBytes)
{
    if (AudioOpen())
        CloseAudioFile();
    // As the WAV was made (CodecFileSupport::OpenTemporaryWav): 16-bit PCM in the memory format.
    auto wav = std::make_shared<CAudioNCT>();
    wav->SetFileFormat(aftWAV, qint32(m_wfxMemFormat.nSamplesPerSec), 0, m_wfxMemFormat.nChannels, 1);
    wav->setParent(m_pParent);
    wav->setMemFormat(m_wfxMemFormat);
    qint64 held = 0;
    const qint32 result = wav->ContinueAudioFile(wavName, &held);
    // The members below change only once the WAV is open, so a refusal does not leave this object
    // pointing at a file it never got.
    if (result != 0)
        return result;
    m_oTempFile = wav;
    m_sRecordedFileName = wavName;
    m_sAudioFileName = sFile;
    m_lSamples = 0;
    if (heldMemBytes)
        *heldMemBytes = held;
    return 0;
}

// Returns 0 on success, unlike WriteAudioData, which returns a byte count.
qint32 CAudioNCT::WriteSilence(qint64 memBytes)
{
    if (m_oTempFile)
        return WriteIndirectSilence(memBytes);
    if (!m_bWriteOpen || !m_oCodec || m_oCodec->FileState() != CodecFileObject::stateWriting)
        return -1;
    // Only whole frames are written: 10 bytes of stereo make 2 frames and the last 2 bytes are
    // dropped. The lower bound of 1 prevents a division by zero when the format has no channels.
    const qint64 frames = memBytes / std::max(1, m_wfxMemFormat.nChannels * 2);
    try {
        // The codec may decline without an error. Nothing is counted then, and the caller learns
        // from resSilenceNotCheap that the silence was not written.
        if (!m_oCodec->WriteSilence(frames))
            return resSilenceNotCheap;
    } catch (const CodecKitError& e) {
        warn(lawFailedWrite, QStringLiteral("CAudioNCT.WriteAudioData"),
             QStringLiteral("Cannot write to segment:\n") + m_sRecordedFileName + QStringLiteral("\n") + e.Description);
        return resWriteFailed;
    }
    m_lSamples += frames;
    return 0;
}

void CAudioNCT::deferDirectWrites(bool on)
{
    if (m_oCodec)
        m_oCodec->DeferWrites(on);   // a file open for reading has nothing to defer
}

// With no codec nothing can be waiting, so the answer is true.
bool CAudioNCT::releaseDirectWrites()
{
    // What the disk refused waits in the encoder, and a failure ends the file's writes there.
    return !m_oCodec || m_oCodec->ReleaseWrites();
}

// Returns the number of bytes taken, which for a direct write is the full lBufferLen, or an error
// code. The buffer must hold 16-bit samples in the memory format.
qint32 CAudioNCT::WriteAudioData(const void* pAudioBuffer, qint32 lBufferLen)
{
    WriteDebugLog(QStringLiteral("Start CAudioNCT::IAF_WriteAudioData"), kLogBuffer, 1);
    auto leave = [](const char* reason, qint32 result) {
        WriteDebugLog(QStringLiteral("Exit CAudioNCT::IAF_WriteAudioData (%1)").arg(QLatin1String(reason)), kLogBuffer, 2);
        return result;
    };
    if (m_oTempFile) {
        if (!m_oTempFile->AudioOpen())
            return leave("File Not Open", -1);
        const qint32 result = m_oTempFile->WriteAudioData(pAudioBuffer, lBufferLen);
        WriteDebugLog(QStringLiteral("End CAudioNCT::IAF_WriteAudioData"), kLogBuffer, 2);
        return result;
    }
    // In indirect mode a missing temporary WAV means that no recording is open; the audio must not
    // fall through to the codec.
    if (m_bWriteIndirect || !m_oCodec)
        return leave("File Object is Nothing", -1);
    if (m_oCodec->FileState() != CodecFileObject::stateWriting)
        return leave("File Not Open", -1);
    // A length of 0 is allowed even with a null pointer; a negative length or missing data is not.
    if (lBufferLen < 0 || (lBufferLen > 0 && !pAudioBuffer))
        return leave("Invalid Buffer", -1);
    WriteDebugLog(QStringLiteral("Write Data"), kLogBuffer);
    try {
        m_oCodec->WriteBytes(pAudioBuffer, lBufferLen);   // a part frame waits for the next buffer
    } catch (const CodecKitError& e) {
        // The file stays as far as it was written; the caller learns that this buffer is lost.
        warn(lawFailedWrite, QStringLiteral("CAudioNCT.WriteAudioData"),
             QStringLiteral("Cannot write to segment:\n") + m_sRecordedFileName + QStringLiteral("\n") + e.Description);
        return leave("Error During Write", resWriteFailed);
    }
    // Turned into frames of the memory format: 4,096 bytes of stereo are 1,024 frames.
    // CurrentPosition takes its seconds from this count, and CloseDirect uses it to tell whether
    // anything was recorded.
    m_lSamples += std::llround(double(lBufferLen) / (m_wfxMemFormat.nChannels * 2));
    WriteDebugLog(QStringLiteral("End CAudioNCT::IAF_WriteAudioData"), kLogBuffer, 2);
    return lBufferLen;
}

qint32 CAudioNCT::CloseAudioFile()
{
    WriteDebugLog(QStringLiteral("Start IAF_CloseAudioFile"), kLogProc, 1);
    const qint32 result = m_oTempFile ? CloseIndirect() : CloseDirect();
    WriteDebugLog(QStringLiteral("End IAF_CloseAudioFile"), kLogProc, 2);
    return result;
}

qint32 CAudioNCT::CloseDirect()
{
    const QString source = QStringLiteral("CAudioNCT.CloseAudioFile");
    // Remembered and cleared before anything can fail, so that the early returns below do not
    // leave the object marked as writing.
    const bool wasWriting = m_bWriteOpen;
    m_bWriteOpen = false;
    qint32 result = 0;
    if (m_oCodec->FileState() != CodecFileObject::stateClosed) {
        try {
            m_oCodec->CloseFile();
        } catch (const CodecKitError& e) {
            // An incomplete file has its own ending, but only for a recording; for any other codec
            // error the recording stays under its temporary name.
            if (e.Number == ckeIncomplete && wasWriting)
                return closeIncomplete(e.Description);
            // The end of the file is missing; keep it under its temporary name for recovery.
            warn(lawCloseFile, source, QStringLiteral("Cannot complete segment:\n") + m_sRecordedFileName
                                           + QStringLiteral("\n") + e.Description);
            m_lSamples = 0;
            return resCloseFailed;
        }
    }
    // Only recordings are finished; a file opened for reading just closes. The sample count is
    // passed as an "empty" flag, so it may be cleared only after this call.
    if (wasWriting)
        result = CodecFileSupport::FinishRecordedFile(m_sRecordedFileName, m_sAudioFileName, m_lSamples == 0, m_pParent,
                                                      source);
    WriteDebugLog(QStringLiteral("Set Sample Count to zero"), kLogDetail);
    m_lSamples = 0;
    return result;
}

qint32 CAudioNCT::closeIncomplete(const QString& why)
{
    m_lSamples = 0;
    return CodecFileSupport::FinishIncompleteFile(m_sRecordedFileName, m_sAudioFileName, why, m_pParent,
                                                  QStringLiteral("CAudioNCT.CloseAudioFile"));
}

QString CAudioNCT::ConversionToolPath()
{
    return CodecFileSupport::ConversionToolPath();
}

QStringList CAudioNCT::ConversionArguments(const QString& source, const QString& target, const ::CommonFormat& format)
{
    return CodecFileSupport::ConversionArguments(source, target, format);
}

QStringList CAudioNCT::ConversionArguments() const
{
    return ConversionArgumentsFor(m_sRecordedFileName, m_sAudioFileName);
}

// The result depends on what is on disk at the time of the call, so ask for the arguments before a
// conversion starts to write the target.
QStringList CAudioNCT::ConversionArgumentsFor(const QString& source, const QString& target) const
{
    QStringList arguments = ConversionArguments(source, target, CommonFormat());
    // An MP3 that exists is the segment's earlier recording: the WAV continues it.
    const QFileInfo existing(target);
    // Only a regular MP3 file with content is appended to. An empty file, a link or another format
    // gets a conversion without /APPEND.
    if (m_lFormatType == aftMP3 && existing.isFile() && !existing.isSymLink() && existing.size() > 0)
        arguments << QStringLiteral("/APPEND");
    return arguments;
}

qint32 CAudioNCT::RunConversionTool(const QStringList& arguments, const QString& target, QString* why)
{
    return CodecFileSupport::RunConversionTool(arguments, target, why);
}

qint32 CAudioNCT::CloseIndirect()
{
    return closeIndirect(ConversionArguments(), QStringLiteral("CAudioNCT.CloseAudioFile"));
}

// After a successful open the object describes the file and no longer the settings made before:
// bit rate, channels, sample rate and format tag come from the codec. A failed open leaves those
// four as they were.
qint32 CAudioNCT::OpenReadFile(const QString& sFile)
{
    if (!prepareRead(sFile))
        return 0;   // a reader tests AudioOpen
    try {
        // An error while closing the previous file is ignored, because it must not keep the new
        // one from opening.
        m_oCodec->CloseFile();
    } catch (const CodecKitError&) {
    }
    qint32 result = 0;
    try {
        m_oCodec->SetArrayFormat(qint32(m_wfxMemFormat.nSamplesPerSec), m_wfxMemFormat.nChannels);
        m_oCodec->OpenForReading(sFile, 0, 1);
    } catch (const CodecKitError& e) {
        WriteDebugLog(QStringLiteral("CAudioNCT.OpenReadFile: ") + e.Description, kLogProc);
    }
    // The codec's state decides the result, as the exception above was only logged.
    if (m_oCodec->FileState() == CodecFileObject::stateClosed)
        result = -1;
    m_lSamples = 0;
    if (result == 0) {
        // The codec gives bits per second and this class keeps kilobits, rounded to the nearest:
        // 127,600 becomes 128.
        m_iBitRate = qint32(std::lround(m_oCodec->BitRate() / 1000.0));
        m_iChannels = m_oCodec->Channels();
        m_lSampleRate = m_oCodec->SampleRate();
        m_lFormatTag = m_oCodec->FormatTag();
    }
    return result;
}

// Returns the bytes copied. The end of the file, a read error and a file that is not open for
// reading all give 0. The caller's buffer must hold fBufLen seconds in the memory format: half a
// second of 44100 Hz stereo is 22,050 frames or 88,200 bytes.
qint32 CAudioNCT::ReadAudioData(void* lpBuffer, float fBufLen)
{
    WriteDebugLog(QStringLiteral("Start CAudioNCT::IAF_ReadAudioData"), kLogBuffer, 1);
    if (m_oCodec->FileState() != CodecFileObject::stateReading || m_oCodec->TotalSamples() == 0 || !lpBuffer) {
        WriteDebugLog(QStringLiteral("Exit CAudioNCT::IAF_ReadAudioData (No Audio Data to read)"), kLogBuffer, 2);
        return 0;
    }
    QList<qint16> samples;
    try {
        // Whole frames that fit the caller's buffer of fBufLen seconds (never one more).
        samples = m_oCodec->ReadSamples(CodecFileSupport::WholeFramesIn(fBufLen, qint32(m_wfxMemFormat.nSamplesPerSec)));
    } catch (const CodecKitError&) {
        WriteDebugLog(QStringLiteral("Exit CAudioNCT::IAF_ReadAudioData(Error Reading Data)"), kLogBuffer, 2);
        return 0;
    }
    if (samples.isEmpty()) {
        WriteDebugLog(QStringLiteral("End CAudioNCT::IAF_ReadAudioData"), kLogBuffer, 2);
        return 0;
    }
    // The list holds one value per channel, so 2,048 stereo values advance the count by 1,024
    // frames.
    m_lSamples += samples.size() / std::max<int>(1, m_oCodec->ArrayChannels());
    const qint32 bytes = qint32(samples.size() * 2);
    std::memcpy(lpBuffer, samples.constData(), size_t(bytes));
    WriteDebugLog(QStringLiteral("End CAudioNCT::IAF_ReadAudioData"), kLogBuffer, 2);
    return bytes;
}

// Fractions below 0 go to the start and those from 1 up go to the end. In between the frame is
// rounded down: 0.5 of 1,001 frames is 500.5, which seeks to frame 500. The position the codec
// returns becomes the new count.
void CAudioNCT::SeekFraction(float Fraction)
{
    if (m_oCodec->FileState() != CodecFileObject::stateReading)
        return;
    try {
        // The frame the fraction's point lies in, as the WAV reader takes it (a caller aims at a
        // frame's middle, so rounding would take the next frame half the time).
        if (Fraction < 1)
            m_lSamples = m_oCodec->Seek(qint64(std::floor(double(std::max(Fraction, 0.0f)) * m_oCodec->TotalSamples())),
                                        CodecFileObject::seekFromStart);
        else
            m_lSamples = m_oCodec->Seek(0, CodecFileObject::seekFromEnd);
    } catch (const CodecKitError& e) {
        WriteDebugLog(QStringLiteral("CAudioNCT.SeekFraction: ") + e.Description, kLogProc);
    }
}

double CAudioNCT::AudioLength() const
{
    if (!m_oCodec)
        return 0;
    // To the frame while reading: a length in whole milliseconds would end a reader's loop short.
    if (m_oCodec->FileState() == CodecFileObject::stateReading && m_oCodec->SampleRate() > 0)
        return double(m_oCodec->TotalSamples()) / m_oCodec->SampleRate();
    // When not reading, the codec's length in milliseconds is used, so anything finer than a
    // millisecond is lost.
    return m_oCodec->LengthMs() / 1000.0;
}

double CAudioNCT::CurrentPosition() const
{
    // Position and total are in the same unit, so their ratio times the length gives seconds:
    // frame 22,050 of 44,100 in a one-second file is 0.5. The test for 0 keeps an empty file from
    // dividing by zero.
    if (m_oCodec->FileState() == CodecFileObject::stateReading && m_oCodec->TotalSamples() != 0)
        return double(m_oCodec->Position()) / m_oCodec->TotalSamples() * AudioLength();
    // While writing: the seconds written so far (the counter is in frames of the memory format).
    if (m_oCodec->FileState() == CodecFileObject::stateWriting && m_wfxMemFormat.nSamplesPerSec > 0)
        return double(m_lSamples) / m_wfxMemFormat.nSamplesPerSec;
    // In an indirect recording the codec is closed and m_lSamples stays 0, so the temporary WAV
    // supplies the position.
    if (m_oTempFile && m_oCodec->FileState() == CodecFileObject::stateClosed)
        return m_oTempFile->CurrentPosition();
    return 0;
}
