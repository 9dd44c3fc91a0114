// The WMA audio class: WMA files in the profile chosen from the program's WMA profile file.
#include "shared/audiofiles/caudiowma.h"

#include "shared/audiofiles/audioformattable.h"

#include "platform/profile/inifile.h"
#include "platform/widgetry/filesystem.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/wavefileobject.h"
#include "shared/audiofiles/codeckit/wmafileobject.h"
#include "shared/general/bdgeneral.h"
#include "platform/errors/raisederror.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Records and plays WMA, exchanging 16-bit PCM with the caller in a memory format that may differ
// from the file's own rate and channels. A direct write feeds the encoder under a recording name
// and gets its final name at close; an indirect write fills a temporary WAV that a conversion tool
// turns into WMA at close. Reading pulls samples at the file's rate, converts them if needed and
// keeps what does not fit in m_pendingOut for the next call. m_lSamples counts file frames while
// reading and memory-format frames while writing directly, and both the position and the close
// depend on it.
QString& programProfileFile()
{
    static QString path;
    return path;
}

}  // namespace

void CAudioWMA::SetProgramProfileFile(const QString& path)
{
    programProfileFile() = path;
}

QString CAudioWMA::ProgramProfileFile()
{
    return programProfileFile();
}

QString CAudioWMA::InstalledProfileFile()
{
    return FileSystem::SpecialFolder(FileSystem::CommonProgramFiles) + QStringLiteral("/Brindle Shared/Arvo v4/bdav4.prx");
}

QString CAudioWMA::ProfileFileProblem(const QString& path)
{
    // The checks run from the plainest cause to the deepest, so the operator gets the most direct
    // reason: no path, then no such file (a directory counts as none), then whatever the parser
    // objects to.
    if (path.isEmpty())
        return QStringLiteral("No WMA profile file is set for this program.");
    if (!QFileInfo(path).isFile())
        return QStringLiteral("The WMA profile file \"%1\" cannot be found.").arg(path);
    // Loads into a throwaway object, so testing a path changes neither the program's setting nor
    // an existing audio object.
    try {
        codeckit::WmaProfileFile profiles;
        profiles.load(path);
    } catch (const CodecKitError& e) {
        return e.Description.endsWith(QLatin1Char('.')) ? e.Description : e.Description + QLatin1Char('.');
    }
    return {};
}

CAudioWMA::CAudioWMA() : m_oAudioFile(std::make_unique<WmaFileObject>())
{
    WriteDebugLog(QStringLiteral("Start CAudioWMA::Initialise"), dlBuffer, 1);
    m_wfxMemFormat.wFormatTag = 1;
    // The path is taken once, here. A later SetProgramProfileFile reaches only objects created
    // after it, copies included, since CopyWMA also runs this constructor.
    m_sProfileFile = ProgramProfileFile();
    WriteDebugLog(QStringLiteral("check prx file exists"), dlDetail);
    if (!m_sProfileFile.isEmpty() && QFileInfo::exists(m_sProfileFile)) {
        WriteDebugLog(QStringLiteral("Load prx file: ") + m_sProfileFile, dlDetail);
        try {
            m_oAudioFile->LoadProfileFile(m_sProfileFile);
        } catch (const CodecKitError& e) {
            // Writing will fail with this reason; reading needs no profiles.
            WriteDebugLog(e.Description, dlProcedure);
        }
    }
    WriteDebugLog(QStringLiteral("End CAudioWMA::Initialise"), dlBuffer, 2);
}

CAudioWMA::~CAudioWMA()
{
    WriteDebugLog(QStringLiteral("Start CAudioWMA::Terminate"), dlBuffer, 1);
    // An exception leaving a destructor would end the program, so a failure while closing stops
    // here.
    try {
        if (m_oAudioFile && m_oAudioFile->FileState() != WmaFileObject::stateClosed) {
            WriteDebugLog(QStringLiteral("Call IAudioFile_CloseAudioFile"), dlDetail);
            (void)CloseAudioFile();
        }
    } catch (...) {
        // Ending the object never throws; CloseAudioFile has already warned.
    }
    WriteDebugLog(QStringLiteral("Clear m_oAudioFile reference"), dlDetail);
    m_oTempFile.reset();
    m_oAudioFile.reset();
    WriteDebugLog(QStringLiteral("Call TerminateCompression"), dlDetail);
    TerminateArrayConversion();
    m_pParent = nullptr;
    WriteDebugLog(QStringLiteral("End CAudioWMA::Terminate"), dlBuffer, 2);
}

// The number is kept even when the profile cannot be selected, and the failure is only logged.
// OpenWriteFile selects the same number again, and there a failure does fail the open.
void CAudioWMA::setProfileNum(qint32 number)
{
    m_lProfileNum = number;
    try {
        m_oAudioFile->SelectProfile(number);
    } catch (const CodecKitError& e) {
        WriteDebugLog(QStringLiteral("CAudioWMA.ProfileNum: ") + e.Description, dlProcedure);
    }
}

// The copy starts closed: it takes over the settings, file name and parent, but not an open file,
// the sample count or pending audio. Its profiles come from the program's present profile file,
// which may differ from the one this object loaded.
std::shared_ptr<CAudioWMA> CAudioWMA::CopyWMA() const
{
    auto copy = std::make_shared<CAudioWMA>();
    copy->m_sAudioFileName = m_sAudioFileName;
    copy->m_pParent = m_pParent;
    copy->m_wfxMemFormat = m_wfxMemFormat;
    copy->setProfileNum(m_lProfileNum);
    copy->m_bWriteIndirect = m_bWriteIndirect;
    return copy;
}

std::shared_ptr<IAudioFormat> CAudioWMA::CopyFormat() const
{
    return CopyWMA();
}

std::shared_ptr<IAudioFile> CAudioWMA::CopyFile() const
{
    return CopyWMA();
}

// ---- IAudioFormat ----------------------------------------------------------------------------

void CAudioWMA::SaveFormat(const QString& File, const QString& Section)
{
    platform::IniFile::writeString(File, Section, QStringLiteral("ProfileNum"), QString::number(m_lProfileNum));
}

void CAudioWMA::LoadFormat(const QString& File, const QString& Section)
{
    // A missing key gives profile 23, whereas a value without a leading number gives 0, because
    // the default applies only when the key is absent.
    setProfileNum(CodecFileSupport::LenientNumber(
        platform::IniFile::readString(File, Section, QStringLiteral("ProfileNum"), QStringLiteral("23"))));
    InitialiseCompression();
}

double CAudioWMA::DataSize(float Period) const
{
    // Bits per second over 8 gives bytes: 10 seconds at 64000 bit/s come to 80000 bytes. This is
    // an estimate from the selected profile, whatever file is open.
    return double(Period) * m_oAudioFile->ProfileBitRate() / 8;
}

QString CAudioWMA::Description() const
{
    return CodecFileSupport::GroupThousands(m_oAudioFile->ProfileSampleRate()) + QStringLiteral("Hz; ")
           + (m_oAudioFile->ProfileChannels() == 2 ? QStringLiteral("Stereo") : QStringLiteral("Mono"))
           + QStringLiteral("; ") + QString::number(m_oAudioFile->ProfileBitRate() / 1000) + QStringLiteral(" kbps");
}

qint32 CAudioWMA::SampleRate() const
{
    // The rate of the selected profile, not that of the memory format. After a file is opened for
    // reading, the two agree only if the caller chose them so.
    return m_oAudioFile ? m_oAudioFile->ProfileSampleRate() : 0;
}

qint16 CAudioWMA::Channels() const
{
    return m_oAudioFile ? qint16(m_oAudioFile->ProfileChannels()) : 0;
}

bool CAudioWMA::IsSameFormat(const IAudioFormat* oFormat) const
{
    if (!oFormat || oFormat->FormatType() != aftWMA)
        return false;
    const auto* other = dynamic_cast<const CAudioWMA*>(oFormat);
    // The other object reports WMA but is of another class, so its profile cannot be compared;
    // this is raised as an error rather than answered with false.
    if (!other)
        throw RaisedError(13, QStringLiteral("CAudioWMA.IsSameFormat"), QStringLiteral("Type mismatch"));
    // Compares what the profiles produce, not their numbers: two profile numbers with equal
    // channels, rate and rounded kbps count as the same format.
    return other->Channels() == Channels() && other->SampleRate() == SampleRate()
           && other->CommonFormat().BitRate() == CommonFormat().BitRate();
}

::CommonFormat CAudioWMA::CommonFormat() const
{
    ::CommonFormat f;
    f.setFormatType(aftWMA);
    f.setProfileFile(m_sProfileFile);
    f.setProfileNum(m_lProfileNum);
    if (m_oAudioFile) {
        // Rounded to the nearest kbps, while Description cuts the fraction off: 31960 bit/s gives
        // 32 here and 31 there.
        f.setBitRate(qint32(std::lround(m_oAudioFile->ProfileBitRate() / 1000.0)));
        f.setChannels(qint16(m_oAudioFile->ProfileChannels()));
        f.setSampleRate(m_oAudioFile->ProfileSampleRate());
    }
    return f;
}

void CAudioWMA::setCommonFormat(const ::CommonFormat& format)
{
    // A format of another type is ignored and the present profile stays.
    if (format.FormatType() == aftWMA)
        setProfileNum(format.ProfileNum());
}

// ---- IAudioFile ------------------------------------------------------------------------------

bool CAudioWMA::AudioOpen() const
{
    // During an indirect write the WMA file object stays closed, so the temporary WAV has to
    // answer.
    if (m_oTempFile)
        return m_oTempFile->AudioOpen();
    return m_oAudioFile && m_oAudioFile->FileState() > 0;
}

WaveFormatRecord CAudioWMA::MemFormat() const
{
    WaveFormatRecord f;
    f.wFormatTag = 1;
    f.nChannels = m_wfxMemFormat.nChannels;
    f.nSamplesPerSec = m_wfxMemFormat.nSamplesPerSec;
    // Worked out from rate and channels at two bytes a sample, not taken from the stored record:
    // 44100 Hz stereo gives 176400 bytes a second and a block of 4.
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nChannels * 2;
    f.nBlockAlign = quint16(f.nChannels * 2);
    f.wBitsPerSample = m_wfxMemFormat.wBitsPerSample;
    f.cbSize = 20;
    return f;
}

// Changing the memory format in the middle of reading means closing the file, setting the new
// format and reopening at the same place. The caller sees no error from this: a failure is logged,
// and a file that could not be reopened shows up through AudioOpen.
void CAudioWMA::storeMemFormat(const WaveFormatRecord& format)
{
    const bool reading = m_oAudioFile->FileState() == WmaFileObject::stateReading;
    qint64 position = 0;
    try {
        if (reading) {
            // A seek of 0 from the current place moves nothing and returns the position, which
            // must be taken before the close loses it.
            position = m_oAudioFile->Seek(0, WmaFileObject::seekCurrent);
            m_oAudioFile->CloseFile();
        }
        if (m_oAudioFile->FileState() == WmaFileObject::stateClosed)
            m_oAudioFile->SetArrayFormat(qint32(format.nSamplesPerSec), format.nChannels);
    } catch (const CodecKitError& e) {
        WriteDebugLog(QStringLiteral("CAudioWMA.MemFormat: ") + e.Description, dlProcedure);
    }
    // Has to come before InitialiseArrayConversion below, which reads this field to choose between
    // passing samples through and converting them.
    m_wfxMemFormat = format;
    if (reading) {
        try {
            m_oAudioFile->OpenForReading(m_sAudioFileName);
            InitialiseArrayConversion();
            m_lSamples = m_oAudioFile->Seek(position, WmaFileObject::seekFromStart);
        } catch (const CodecKitError& e) {
            WriteDebugLog(QStringLiteral("CAudioWMA.MemFormat: ") + e.Description, dlProcedure);
        }
    }
}

void CAudioWMA::InitialiseCompression()
{
    // An open file keeps the profile it was opened with; selecting again is for a closed object.
    if (m_oAudioFile->FileState() == WmaFileObject::stateClosed)
        setProfileNum(m_lProfileNum);
}

// Must run after each open for reading, each seek and each change of memory format, with the file
// open, since it reads the file's rate and channels. It also clears the end mark, so reading can
// go on after a seek back from the end.
void CAudioWMA::InitialiseArrayConversion()
{
    m_pendingOut.clear();
    m_bReadEnded = false;
    const qint32 fileRate = m_oAudioFile->FileSampleRate();
    const qint32 fileChannels = m_oAudioFile->FileChannels();
    if (fileRate == qint32(m_wfxMemFormat.nSamplesPerSec) && fileChannels == m_wfxMemFormat.nChannels) {
        // Terminate comes first because it resets m_bNoConversion; the other way round the flag
        // would be lost, and ReadAudioData would return nothing for a file that needs no
        // conversion.
        TerminateArrayConversion();
        m_bNoConversion = true;
        return;
    }
    TerminateArrayConversion();
    m_bNoConversion = false;
    try {
        // Built in a local and handed over only after every setup step has worked, so m_oConverter
        // is either ready for use or null.
        auto converter = std::make_unique<WaveFileObject>();
        converter->SetDestinationFormat(qint32(m_wfxMemFormat.nSamplesPerSec), m_wfxMemFormat.nChannels, 16);
        converter->SetSourceFormat(fileRate, fileChannels);
        converter->PrepareForward(1);
        m_oConverter = std::move(converter);
    } catch (const CodecKitError& e) {
        // Reading then gives nothing (ConvertArray is empty) rather than audio in the wrong format.
        WriteDebugLog(QStringLiteral("CAudioWMA.InitialiseArrayConversion: ") + e.Description, dlProcedure);
    }
}

void CAudioWMA::TerminateArrayConversion()
{
    m_oConverter.reset();
    m_bNoConversion = false;
    m_pendingOut.clear();
}

QByteArray CAudioWMA::FlushArray()
{
    // With samples passed through there is no converter, so nothing is held back and the result is
    // empty.
    if (m_oConverter) {
        try {
            return m_oConverter->FlushForward();
        } catch (const CodecKitError&) {
        }
    }
    return QByteArray();
}

QByteArray CAudioWMA::ConvertArray(const QList<qint16>& samples)
{
    // Two bytes for each qint16, channels still interleaved. The byte array takes its own copy, so
    // it outlives the sample list.
    if (m_bNoConversion)
        return QByteArray(reinterpret_cast<const char*>(samples.constData()), samples.size() * 2);
    if (m_oConverter) {
        try {
            return m_oConverter->ConvertForward(samples);
        } catch (const CodecKitError&) {
        }
    }
    return QByteArray();
}

qint32 CAudioWMA::OpenWriteFile(const QString& sFile)
{
    const QString source = QStringLiteral("CAudioFileWMA.OpenWriteFile");
    WriteDebugLog(QStringLiteral("Start CAudioFileWMA::OpenWriteFile"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("sFile = ") + sFile, dlDetail);
    auto leave = [](const QString& reason, qint32 result) {
        WriteDebugLog(QStringLiteral("Exit CAudioFileWMA::OpenWriteFile (") + reason + QStringLiteral(")"), dlProcedure, 2);
        return result;
    };
    if (AudioOpen())
        (void)CloseAudioFile();   // what the caller left open; a failed close has warned

    WriteDebugLog(QStringLiteral("Generate Record Filename"), dlDetail);
    // Beside the target, so the rename at close stays on one file system; its name tells the
    // segment after a crash.
    m_sRecordedFileName = CodecFileSupport::RecordingNameFor(sFile, m_bWriteIndirect, &m_partLock);
    if (m_sRecordedFileName.isEmpty())
        return leave(QStringLiteral("m_sRecordFileName is empty"), -1);

    // In this mode the existing target is left alone here; only the direct path below deletes it
    // before recording starts.
    if (m_bWriteIndirect) {
        WriteDebugLog(QStringLiteral("In Indirect write mode, so create a wav file object"), dlDetail);
        qint32 result = 0;
        auto wav = CodecFileSupport::OpenTemporaryWav(m_sRecordedFileName, MemFormat(), m_pParent, &result);
        if (!wav)
            return leave(QStringLiteral("Unable to open the wav file"), result);
        m_oTempFile = wav;
        m_sAudioFileName = sFile;
        m_lSamples = 0;
        WriteDebugLog(QStringLiteral("End CAudioFileWMA::OpenWriteFile"), dlProcedure, 2);
        return 0;
    }

    WriteDebugLog(QStringLiteral("Check if the file already exists"), dlDetail);
    // exists() follows links, so a link whose target is gone counts as missing; the second test
    // finds it, and it is deleted like a file.
    if (QFileInfo::exists(sFile) || QFileInfo(sFile).isSymLink()) {
        WriteDebugLog(QStringLiteral("It does, so kill it"), dlDetail);
        if (const qint32 error = CodecFileSupport::DeleteOldTarget(sFile)) {
            // The recording name was already settled above, so whatever lies under it is removed
            // to leave no stray file beside the target.
            QFile::remove(m_sRecordedFileName);
            warn(lawDeleteFile, source, QStringLiteral("Cannot delete audio file:\n") + sFile);
            return leave(QStringLiteral("Unable to delete file. rc = %1").arg(error), error);
        }
    }
    WriteDebugLog(QStringLiteral("Create the file"), dlDetail);
    try {
        // Profile and array format are fixed before the file is created. Selecting again here also
        // brings out a bad profile number that setProfileNum only logged, and the open then fails
        // with its error.
        m_oAudioFile->SelectProfile(m_lProfileNum);
        m_oAudioFile->SetArrayFormat(qint32(m_wfxMemFormat.nSamplesPerSec), m_wfxMemFormat.nChannels);
        m_oAudioFile->CreateForWriting(m_sRecordedFileName);
    } catch (const CodecKitError& e) {
        QFile::remove(m_sRecordedFileName);
        WriteDebugLog(source + QStringLiteral(": ") + e.Description, dlProcedure);   // why, for the log only
        warn(lawOpenFile, source, QStringLiteral("Cannot open segment:\n") + m_sRecordedFileName);
        return leave(QStringLiteral("CreateFile failed.  err = %1").arg(e.Number), e.Number);
    }
    QFile::setPermissions(m_sRecordedFileName, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // Set only once the file exists. CloseAudioFile relies on it to tell a recording, which must
    // get its final name, from a file that was merely read.
    m_bWriteOpen = true;
    m_lSamples = 0;
    WriteDebugLog(QStringLiteral("End CAudioFileWMA::OpenWriteFile"), dlProcedure, 2);
    return 0;
}

// Returns the number of bytes taken on a direct write, or a negative result; an indirect write
// passes on the WAV object's own answer.
qint32 CAudioWMA::WriteAudioData(const void* pAudioBuffer, qint32 lBufferLen)
{
    WriteDebugLog(QStringLiteral("Start CAudioWMA::IAudioFile_WriteAudioData"), dlProcedure, 1);
    auto leave = [](const char* reason, qint32 result) {
        WriteDebugLog(QStringLiteral("Exit CAudioWMA::IAudioFile_WriteAudioData (%1)").arg(QLatin1String(reason)), dlProcedure, 2);
        return result;
    };
    // Either sign of an indirect write is enough, so if the WAV is missing the call fails here
    // instead of falling through to the encoder.
    if (m_bWriteIndirect || m_oTempFile) {
        WriteDebugLog(QStringLiteral("Using Indirect Write"), dlDetail);
        if (!m_oTempFile)
            return leave("File writer object is nothing", -1);
        if (!m_oTempFile->AudioOpen())
            return leave("File is not open", -1);
        const qint32 result = m_oTempFile->WriteAudioData(pAudioBuffer, lBufferLen);
        WriteDebugLog(QStringLiteral("End CAudioWMA::IAudioFile_WriteAudioData"), dlProcedure, 2);
        return result;
    }
    WriteDebugLog(QStringLiteral("Using Direct Write"), dlDetail);
    if (!m_oAudioFile)
        return leave("File object is nothing", -1);
    if (m_oAudioFile->FileState() != WmaFileObject::stateWriting)
        return leave("File is not open", -1);
    // An empty buffer may come with a null pointer; a negative length, or a null pointer with data
    // promised, may not.
    if (lBufferLen < 0 || (lBufferLen > 0 && !pAudioBuffer))
        return leave("Invalid buffer", -1);
    WriteDebugLog(QStringLiteral("Write the sample array"), dlDetail);
    try {
        m_oAudioFile->WriteBytes(pAudioBuffer, lBufferLen);   // a part frame waits for the next buffer
    } catch (const CodecKitError& e) {
        warn(lawFailedWrite, QStringLiteral("CAudioWMA.WriteAudioData"),
             QStringLiteral("Cannot write to segment:\n") + m_sRecordedFileName + QStringLiteral("\n") + e.Description);
        WriteDebugLog(QStringLiteral("Exit CAudioWMA::IAudioFile_WriteAudioData (Run Time Error: %1 - %2)")
                          .arg(e.Number).arg(e.Description), dlProcedure, 2);
        return resWriteFailed;
    }
    WriteDebugLog(QStringLiteral("Calculate samples written"), dlDetail);
    // Bytes to frames at two bytes a sample: 17640 bytes of stereo are 4410 frames. The lower
    // limit of 1 keeps a format with no channels from dividing by zero.
    m_lSamples += std::llround(double(lBufferLen) / (std::max<int>(1, m_wfxMemFormat.nChannels) * 2));
    WriteDebugLog(QStringLiteral("End CAudioWMA::IAudioFile_WriteAudioData"), dlProcedure, 2);
    return lBufferLen;
}

void CAudioWMA::deferDirectWrites(bool on)
{
    if (m_oAudioFile)
        m_oAudioFile->DeferWrites(on);   // a file open for reading has nothing to defer
}

bool CAudioWMA::releaseDirectWrites()
{
    // What the disk refused waits in the encoder, and a failure ends the file's writes there.
    return !m_oAudioFile || m_oAudioFile->ReleaseWrites();
}

qint32 CAudioWMA::WriteSilence(qint64 memBytes)
{
    // On a direct write there is no WAV and the cast of a null pointer gives null, so the caller
    // is told to send the silence as ordinary audio data.
    auto* wav = dynamic_cast<ContinuableAudioFile*>(m_oTempFile.get());
    return wav ? wav->WriteSilence(memBytes) : resSilenceNotCheap;
}

qint32 CAudioWMA::CloseAudioFile()
{
    if (m_oTempFile)
        return CloseIndirect();
    const QString source = QStringLiteral("CAudioWMA.CloseAudioFile");
    // Read and cleared before anything can fail, so a second close does not try to finish and
    // rename the same recording again.
    const bool wasWriting = m_bWriteOpen;
    m_bWriteOpen = false;
    if (m_oAudioFile->FileState() != WmaFileObject::stateClosed) {
        try {
            m_oAudioFile->CloseFile();
        } catch (const CodecKitError& e) {
            TerminateArrayConversion();
            m_lSamples = 0;
            // The disk refused the rest: the file keeps its audio under its final name.
            if (e.Number == ckeIncomplete && wasWriting)
                return CodecFileSupport::FinishIncompleteFile(m_sRecordedFileName, m_sAudioFileName, e.Description,
                                                              m_pParent, source);
            warn(lawCloseFile, source, QStringLiteral("Cannot complete segment:\n") + m_sRecordedFileName
                                           + QStringLiteral("\n") + e.Description);
            return resCloseFailed;
        }
    }
    TerminateArrayConversion();
    // The test for zero samples tells the helper that nothing was recorded, so the count may be
    // reset only after this call. Closing a file that was read skips the step and gives 0.
    const qint32 result = wasWriting ? CodecFileSupport::FinishRecordedFile(m_sRecordedFileName, m_sAudioFileName,
                                                                            m_lSamples == 0, m_pParent, source)
                                     : 0;
    m_lSamples = 0;
    return result;
}

QStringList CAudioWMA::ConversionArguments() const
{
    return ConversionArgumentsFor(m_sRecordedFileName, m_sAudioFileName);
}

QStringList CAudioWMA::ConversionArgumentsFor(const QString& source, const QString& target) const
{
    QStringList arguments = CodecFileSupport::ConversionArguments(source, target, CommonFormat());
    // The tool needs a profile file of its own accord, so the installed one is named when this
    // object was created with none set.
    arguments << QStringLiteral("/PRXFILE=") + (m_sProfileFile.isEmpty() ? InstalledProfileFile() : m_sProfileFile);
    return arguments;
}

qint32 CAudioWMA::CloseIndirect()
{
    return closeIndirect(ConversionArguments(), QStringLiteral("CAudioWMA.CloseAudioFile"));
}

qint32 CAudioWMA::OpenReadFile(const QString& sFile)
{
    // A refused file returns 0 with nothing open, so 0 from this method does not prove that there
    // is audio to read.
    if (!prepareRead(sFile))
        return 0;   // a reader tests AudioOpen
    try {
        m_oAudioFile->CloseFile();
    } catch (const CodecKitError&) {
    }
    qint32 result = 0;
    try {
        m_oAudioFile->OpenForReading(sFile);
    } catch (const CodecKitError& e) {
        WriteDebugLog(QStringLiteral("CAudioWMA.OpenReadFile: ") + e.Description, dlProcedure);
    }
    // The file's state decides, not the exception: a logged failure that leaves the file closed
    // becomes -1.
    if (m_oAudioFile->FileState() != WmaFileObject::stateClosed)
        InitialiseArrayConversion();
    else
        result = -1;
    m_lSamples = 0;
    if (result == 0) {
        // Taking over the file's profile makes the format methods, such as SampleRate and
        // Description, describe the file just opened.
        if (m_oAudioFile->FileProfileNum() != 0) {
            setProfileNum(m_oAudioFile->FileProfileNum());
        } else {
            // No profile of the profile file fits the file: it has no number. There is nothing to
            // select, so the WMA file object keeps the profile it has.
            m_lProfileNum = 0;
        }
    }
    return result;
}

// Fills the buffer from m_pendingOut and reads more only while that holds too little. The return
// is in bytes and may fall short near the end; 0 means no audio, be it the end, a closed file, a
// read error or an unusable argument.
qint32 CAudioWMA::ReadAudioData(void* lpBuffer, float fBufLen)
{
    if (m_oAudioFile->FileState() != WmaFileObject::stateReading || m_oAudioFile->LengthMs() == 0 || !lpBuffer
        || fBufLen <= 0)
        return 0;
    // The caller's buffer holds fBufLen seconds of the memory format: never place more.
    const qint32 block = std::max<qint32>(1, m_wfxMemFormat.nChannels * 2);
    // For 0.1 seconds at 44100 Hz stereo this is 4410 frames of 4 bytes, so 17640 bytes.
    const qint64 capacity = CodecFileSupport::WholeFramesIn(fBufLen, qint32(m_wfxMemFormat.nSamplesPerSec)) * block;
    if (!m_bNoConversion && !m_oConverter)
        return 0;   // no converter for the memory format: nothing rather than audio in the wrong format
    // One read may convert to less than was asked for, as the rate converter holds frames back, so
    // it repeats until the buffer can be filled or the file ends.
    while (m_pendingOut.size() < capacity && !m_bReadEnded) {
        // Read at the file's rate, so that the converted result is about fBufLen seconds.
        QList<qint16> samples;
        try {
            // The same 0.1 seconds from a 48000 Hz file takes 4800 frames. At least one is
            // requested, so a tiny buffer length cannot ask for none and look like the end.
            samples = m_oAudioFile->ReadSamples(std::max<qint64>(1, std::llround(double(fBufLen) * m_oAudioFile->FileSampleRate())));
        } catch (const CodecKitError&) {
            return 0;
        }
        if (samples.isEmpty()) {
            // The end: the frames the rate converter holds back until then come out now.
            m_bReadEnded = true;
            m_pendingOut += FlushArray();
            break;
        }
        // The list holds one entry per channel and frame: 9600 entries of stereo are 4800 frames.
        m_lSamples += samples.size() / std::max(1, m_oAudioFile->FileChannels());
        m_pendingOut += ConvertArray(samples);
    }
    // Cut down to whole frames so that the channels never change places. With 17660 bytes waiting
    // and room for 17640, the last 20 bytes, five stereo frames, stay for the next call.
    const qint64 bytes = std::min<qint64>(capacity, m_pendingOut.size()) / block * block;
    if (bytes <= 0)
        return 0;
    std::memcpy(lpBuffer, m_pendingOut.constData(), size_t(bytes));
    m_pendingOut.remove(0, bytes);
    return qint32(bytes);
}

void CAudioWMA::SeekFraction(float Fraction)
{
    if (m_oAudioFile->FileState() != WmaFileObject::stateReading)
        return;
    try {
        // The frame the fraction's point lies in, as the other readers take it (a caller aims at a
        // frame's middle, so rounding would take the next frame half the time).
        const qint64 total = m_oAudioFile->TotalSamples();
        // Negative fractions go to the start, and 1 or more to the end. In a file of 1000 frames
        // 0.2505 points to 250.5, which is inside frame 250.
        if (Fraction < 1)
            m_lSamples = m_oAudioFile->Seek(qint64(std::floor(double(std::max(Fraction, 0.0f)) * total)),
                                            WmaFileObject::seekFromStart);
        else
            m_lSamples = m_oAudioFile->Seek(0, WmaFileObject::seekFromEnd);
        InitialiseArrayConversion();   // what the converter held belongs to the old position
    } catch (const CodecKitError& e) {
        WriteDebugLog(QStringLiteral("CAudioWMA.SeekFraction: ") + e.Description, dlProcedure);
    }
}

double CAudioWMA::AudioLength() const
{
    if (!m_oAudioFile)
        return 0;
    // To the frame while reading: a length in whole milliseconds would end a reader's loop short.
    if (m_oAudioFile->FileState() == WmaFileObject::stateReading && m_oAudioFile->FileSampleRate() > 0)
        return double(m_oAudioFile->TotalSamples()) / m_oAudioFile->FileSampleRate();
    // Whole milliseconds from the file object, turned into seconds, for any state other than
    // reading.
    return m_oAudioFile->LengthMs() / 1000.0;
}

double CAudioWMA::CurrentPosition() const
{
    if (m_oAudioFile->FileState() == WmaFileObject::stateReading && m_oAudioFile->FileSampleRate() > 0) {
        // Where the next frame handed out comes from: the frames taken from the file less those
        // converted and still waiting for the caller.
        const double fileRate = m_oAudioFile->FileSampleRate();
        const double memRate = std::max<quint32>(1, m_wfxMemFormat.nSamplesPerSec);
        // Waiting frames are in the memory format and have to be scaled to the file's rate. With
        // 48000 frames read at 48000 Hz and 17640 bytes waiting as 44100 Hz stereo, 4410 frames
        // become 4800, and the position is 43200 / 48000 = 0.9 seconds.
        const double waiting = double(m_pendingOut.size() / std::max(1, m_wfxMemFormat.nChannels * 2)) * fileRate / memRate;
        return std::clamp((double(m_lSamples) - waiting) / fileRate, 0.0, AudioLength());
    }
    // Outside reading, the position is the counted share of the total applied to the length; the
    // test for a zero total avoids dividing by it.
    if (m_oAudioFile->FileState() != WmaFileObject::stateClosed && m_oAudioFile->TotalSamples() != 0)
        return double(m_lSamples) / m_oAudioFile->TotalSamples() * AudioLength();
    // An indirect write counts nothing here, so the WAV being filled gives the position.
    if (m_oTempFile && m_oAudioFile->FileState() == WmaFileObject::stateClosed)
        return m_oTempFile->CurrentPosition();
    return 0;
}
