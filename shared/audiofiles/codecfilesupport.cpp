// Steps the codec and WMA audio classes share: warnings, the temporary file at close, and indirect writing.
#include "shared/audiofiles/codecfilesupport.h"

#include "platform/mediacore/commonformat.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/audiofiles/audiorecovery.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/continuableaudiofile.h"
#include "shared/audiofiles/partfile.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/cbderr.h"
#include "platform/errors/raisederror.h"
#include "shared/logtypes/iaudiofileeventsink.h"
#include "shared/logtypes/logtypesenums.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace CodecFileSupport {

void SendWarning(IAudioFileEventSink* sink, qint32 number, const QString& source, const QString& description)
{
    WriteDebugLog(source + QStringLiteral(": ") + description, dlProcedure);
    if (!sink)
        return;
    CBDErr warning;
    warning.LoadInfo(number, source, description);
    try {
        sink->NonFatalError(warning);
    } catch (...) {
        // A sink must not raise back into the audio file; if it does, the warning ends here.
    }
}

QString GroupThousands(qint64 value)
{
    QString digits = QString::number(std::llabs(value));
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return value < 0 ? QStringLiteral("-") + digits : digits;
}

qint64 WholeFramesIn(float seconds, qint32 sampleRate)
{
    if (!(seconds > 0) || sampleRate <= 0)
        return 0;
    // Twice float's relative rounding, so the frame a length was rounded down from counts whole.
    const double frames = double(seconds) * sampleRate;
    return qint64(std::floor(frames * (1.0 + double(FLT_EPSILON)) + 1e-6));
}

qint32 LenientNumber(const QString& text)
{
    static const QRegularExpression lead(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
    const QRegularExpressionMatch m = lead.match(text);
    if (!m.hasMatch())
        return 0;
    const double v = m.captured(0).trimmed().toDouble();
    if (!std::isfinite(v) || std::fabs(v) > 2147483647.0)
        return 0;
    return qint32(std::nearbyint(v));   // the default rounding mode sends halves to the even neighbour
}

qint32 DeleteOldTarget(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return 0;
    switch (errno) {
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
        return 70;
    case ENOTDIR:
        return 76;
    default:
        return 75;
    }
}

qint32 FinishRecordedFile(const QString& recorded, const QString& target, bool empty, IAudioFileEventSink* sink,
                          const QString& source)
{
    if (recorded.isEmpty())
        return 0;
    if (empty) {
        WriteDebugLog(QStringLiteral("Samples = 0.  Kill ") + recorded, dlDetail);
        if (QFileInfo::exists(recorded) && !QFile::remove(recorded)) {
            SendWarning(sink, lawDeleteFile, source, QStringLiteral("Cannot delete temporary file:\n") + recorded);
            return resDeleteFailed;
        }
        return 0;
    }
    WriteDebugLog(QStringLiteral("Rename ") + recorded + QStringLiteral(" to ") + target, dlDetail);
    // The recording is on the disk before its final name is; an existing file is never replaced.
    if (!PartFile::RenameSynced(recorded, target)) {
        SendWarning(sink, lawCloseFile, source,
                    QStringLiteral("Cannot rename temporary file:\n") + recorded + QStringLiteral("\nto\n") + target);
        return resRenameFailed;
    }
    return 0;
}

qint32 FinishIncompleteFile(const QString& recorded, const QString& target, const QString& why,
                            IAudioFileEventSink* sink, const QString& source)
{
    // Part of a buffer that was cut short is audio too.
    const bool empty = QFileInfo(recorded).size() <= 0;
    if (!empty) {
        const int fd = ::open(QFile::encodeName(recorded).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            QString notThisKind;   // any other file has no sizes to complete
            if (!AudioRecovery::CompleteWavHeader(fd, &notThisKind))
                AudioRecovery::CompleteAsfHeader(fd, &notThisKind);
            ::close(fd);
        }
        SendWarning(sink, lawFailedWrite, source,
                    QStringLiteral("Audio the disk refused is missing from the end of:\n") + target + QStringLiteral("\n") + why);
    }
    const qint32 result = FinishRecordedFile(recorded, target, empty, sink, source);
    return result != 0 ? result : resWriteFailed;
}

QString RecordingNameFor(const QString& target, bool indirect, PartFile::Lock* lock)
{
    if (!indirect)
        return PartFile::CreateFor(target, lock);
    const QFileInfo info(target);
    const QString name = IndirectWavNameFor(target);
    // Too long a name for the file system: an unnamed temporary, as long names cannot be told apart.
    if (QFile::encodeName(QFileInfo(name).fileName()).size() > 240)
        return GetTempFile(info.path(), QStringLiteral("wav"));
    return name;
}

QString IndirectWavNameFor(const QString& target)
{
    const QFileInfo info(target);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".wav");
}

std::shared_ptr<IAudioFile> OpenTemporaryWav(const QString& recorded, const WaveFormatRecord& memFormat,
                                             IAudioFileEventSink* sink, qint32* result)
{
    // The temporary WAV records exactly what arrives (memory rate and channels); the
    // conversion tool makes the target format from it.
    auto wav = std::make_shared<CAudioNCT>();
    wav->SetFileFormat(aftWAV, qint32(memFormat.nSamplesPerSec), 0, memFormat.nChannels, 1);
    wav->setParent(sink);
    wav->setMemFormat(memFormat);
    WriteDebugLog(QStringLiteral("Call the wav file object's OpenAudioFile method"), dlDetail);
    *result = wav->OpenAudioFile(recorded, fmWrite);
    if (*result != 0) {
        QFile::remove(recorded);
        return nullptr;
    }
    return wav;
}

QString ConversionToolPath()
{
    return FileSystem::SpecialFolder(FileSystem::CommonProgramFiles) + QStringLiteral("/Brindle Shared/Reencoder/reencode");
}

QStringList ConversionArguments(const QString& source, const QString& target, const platform::CommonFormat& format)
{
    QString formatText = format.FormatText();
    formatText.replace(QLatin1Char('"'), QLatin1Char('\''));
    return {QStringLiteral("/SRCFILE=") + source, QStringLiteral("/DSTFILE=") + target,
            QStringLiteral("/DSTFORMAT=") + formatText};
}

namespace {
std::atomic<qint64> g_testTimeLimitMs{0};
std::atomic<qint64> g_conversionFailures{0};

qint32 conversionFailed(QString* why, const QString& text)
{
    *why = text;
    ++g_conversionFailures;
    return resConversionFailed;
}
}  // namespace

qint64 ConversionTimeLimitMs(double audioSeconds)
{
    if (const qint64 fixed = g_testTimeLimitMs.load())
        return fixed;
    return qint64(std::ceil(qMax(0.0, audioSeconds) * 10.0 * 1000.0)) + 60000;
}

void SetConversionTimeLimitForTests(qint64 ms)
{
    g_testTimeLimitMs.store(qMax<qint64>(0, ms));
}

qint64 ConversionFailures()
{
    return g_conversionFailures.load();
}

qint32 RunConversionTool(const QStringList& arguments, const QString& target, QString* why)
{
    return RunConversionTool(arguments, target, why, ConversionTimeLimitMs(3600));
}

qint32 RunConversionTool(const QStringList& arguments, const QString& target, QString* why, qint64 timeLimitMs)
{
    const QString tool = ConversionToolPath();
    WriteDebugLog(QStringLiteral("Run the Reencoder Program: ") + tool + QStringLiteral(" ") + arguments.join(QLatin1Char(' ')),
                  dlDetail);
    qint64 exitCode = -1;
    try {
        exitCode = GeneralUtilities::RunAndWait(tool, arguments, GeneralUtilities::RunLimit{timeLimitMs, 100});
    } catch (const RaisedError& e) {
        *why = QStringLiteral("Cannot run the conversion tool ") + tool + QStringLiteral(": ") + e.Description;
        exitCode = kToolNotStarted;
    }
    return JudgeConversion(exitCode, target, why, timeLimitMs, arguments.contains(QStringLiteral("/APPEND"), Qt::CaseInsensitive));
}

qint32 JudgeConversion(qint64 exitCode, const QString& target, QString* why, qint64 timeLimitMs, bool appends)
{
    if (exitCode == kToolNotStarted)
        return conversionFailed(why, *why);
    if (exitCode == GeneralUtilities::RunTimedOut) {
        // The copy it was making is unfinished: it must not stay, let alone take the target's name.
        RecoverInterruptedFiles(QFileInfo(target).absolutePath());
        // (An append's target was there before it: the source keeps what it was to add.)
        if (!appends && FileSystem::FileLength(target) > 0)
            return 0;   // it had finished and was only waiting for its name
        return conversionFailed(why, QStringLiteral("The conversion tool did not end within %1 seconds and was stopped")
                                         .arg(double(timeLimitMs) / 1000.0));
    }
    if (exitCode != 0)
        return conversionFailed(why, QStringLiteral("The conversion tool ended with exit code %1").arg(exitCode));
    if (FileSystem::FileLength(target) <= 0)
        return conversionFailed(why, QStringLiteral("The conversion tool made no file"));
    return 0;
}

QString VisibleWavNameFor(const QString& target)
{
    const QFileInfo info(target);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".wav");
}

qint32 SettleConversion(qint32 judged, const QString& source, const QString& target, QString* why, QString* keptAs)
{
    if (judged == 0) {
        keptAs->clear();
        if (QFile::remove(source) || !QFileInfo::exists(source))
            return 0;
        *why = QStringLiteral("Cannot delete temporary file:\n") + source;
        *keptAs = source;
        return resDeleteFailed;
    }
    // The recording is all there is of the segment in this format: it stays where the log processor
    // and people see it, under the target's name with the WAV extension.
    const QString visible = VisibleWavNameFor(target);
    *keptAs = visible != source && PartFile::RenameSynced(source, visible) ? visible : source;
    WriteDebugLog(QStringLiteral("Conversion failed (") + *why + QStringLiteral("): the recording is kept as ") + *keptAs,
                  dlProcedure);
    return judged;
}

bool CloseTemporaryWav(std::shared_ptr<IAudioFile> wav, const QString& recorded, qint32* result)
{
    const QString temporary = wav->RecordedFileName();
    *result = wav->CloseAudioFile();
    wav.reset();   // drops its claim on the temporary
    if (*result != 0 && !temporary.isEmpty() && temporary != recorded && QFileInfo::exists(temporary)) {
        // A write failed (a full disk, a file size limit) and the header was never written: what
        // reached the disk is made whole and converted as the recording of the segment.
        QString why;
        switch (AudioRecovery::FinishWavTemporary(temporary, recorded, &why)) {
        case AudioRecovery::WavTemporary::Named:
            WriteDebugLog(QStringLiteral("Completed the header of ") + recorded, dlProcedure);
            *result = 0;
            break;
        case AudioRecovery::WavTemporary::NoAudio:
            *result = 0;
            break;
        case AudioRecovery::WavTemporary::Kept:
            WriteDebugLog(QStringLiteral("Cannot complete ") + temporary + QStringLiteral(": ") + why, dlProcedure);
            return false;   // it stays for recovery; its own close has warned
        }
    } else if (*result == resWriteFailed && QFileInfo(recorded).isFile()) {
        // The writer met a refusing disk and closed what it took under its name, with the sizes of
        // what it holds (its close has warned): that is the recording of the segment.
        *result = 0;
    }
    if (*result != 0)
        return false;
    if (QFileInfo::exists(recorded) && !AudioRecovery::TrimOverstatedWav(recorded))
        WriteDebugLog(QStringLiteral("Cannot check the sizes of ") + recorded, dlProcedure);
    if (!QFileInfo::exists(recorded)) {
        // Nothing was recorded: the temporary object deleted its empty file, no target results.
        WriteDebugLog(QStringLiteral("No audio recorded: the conversion is not needed"), dlDetail);
        return false;
    }
    return true;
}

qint32 CloseIndirect(std::shared_ptr<IAudioFile> wav, const QString& recorded, const QString& target,
                     const QStringList& arguments, IAudioFileEventSink* sink, const QString& source, QString* keptAs)
{
    // While writing, the position is the seconds recorded: the tool's time follows from it.
    const double seconds = wav->CurrentPosition();
    qint32 result = 0;
    if (!CloseTemporaryWav(std::move(wav), recorded, &result))
        return result;
    QString why;
    QString kept;
    result = SettleConversion(RunConversionTool(arguments, target, &why, ConversionTimeLimitMs(seconds)), recorded,
                              target, &why, &kept);
    if (keptAs)
        *keptAs = kept;
    if (result == resDeleteFailed) {
        SendWarning(sink, lawDeleteFile, source, why);
    } else if (result != 0) {
        // Nothing recorded is lost: the WAV stays, visible where it can be.
        SendWarning(sink, lawCloseFile, source, QStringLiteral("Cannot convert temporary file:\n") + recorded
                                                    + QStringLiteral("\nto\n") + target + QStringLiteral("\n") + why
                                                    + QStringLiteral("\nThe recording is kept as\n") + kept);
    }
    return result;
}

}  // namespace CodecFileSupport

qint32 CodecFileBase::OpenAudioFile(const QString& sFile, enFileMode eMode)
{
    return openByMode(
        sFile, eMode, m_sAudioFileName, [this](const QString& f) { return OpenReadFile(f); },
        [this](const QString& f) { return OpenWriteFile(f); });
}

qint32 CodecFileBase::closeIndirect(const QStringList& arguments, const QString& source)
{
    std::shared_ptr<IAudioFile> wav = std::move(m_oTempFile);
    m_oTempFile.reset();
    m_lSamples = 0;
    const qint32 result = CodecFileSupport::CloseIndirect(std::move(wav), m_sRecordedFileName, m_sAudioFileName,
                                                          arguments, m_pParent, source, &m_sKeptAs);
    if (!m_sKeptAs.isEmpty())
        m_sRecordedFileName = m_sKeptAs;
    return result;
}

qint32 CodecFileBase::WriteIndirectSilence(qint64 memBytes)
{
    auto* wav = dynamic_cast<ContinuableAudioFile*>(m_oTempFile.get());
    return wav ? wav->WriteSilence(memBytes) : ContinuableAudioFile::resSilenceNotCheap;
}

std::optional<CodecFileSupport::ConversionOrder> CodecFileBase::CloseAudioFileLater(qint32* result)
{
    *result = 0;
    if (!m_oTempFile) {
        *result = CloseAudioFile();
        return std::nullopt;
    }
    std::shared_ptr<IAudioFile> wav = std::move(m_oTempFile);
    m_oTempFile.reset();
    m_lSamples = 0;
    m_sKeptAs.clear();
    const double seconds = wav->CurrentPosition();
    if (!CodecFileSupport::CloseTemporaryWav(std::move(wav), m_sRecordedFileName, result))
        return std::nullopt;
    return CodecFileSupport::ConversionOrder{m_sRecordedFileName, m_sAudioFileName,
                                             ConversionArgumentsFor(m_sRecordedFileName, m_sAudioFileName), seconds};
}

bool CodecFileBase::prepareRead(const QString& sFile)
{
    if (FileSystem::FileLength(sFile) <= 0)
        return false;
    if (m_oTempFile || m_bWriteOpen)
        (void)CloseAudioFile();   // a write left open; a failed close has warned
    m_sAudioFileName = sFile;
    m_sRecordedFileName.clear();
    return true;
}
