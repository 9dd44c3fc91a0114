// Steps the codec and WMA audio classes share: warnings, the temporary file at close, and indirect writing.
#include "shared/audiofiles/codecfilesupport.h"

#include "platform/mediacore/commonformat.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/cbderr.h"
#include "platform/errors/raisederror.h"
#include "shared/logtypes/iaudiofileeventsink.h"
#include "shared/logtypes/logtypesenums.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace CodecFileSupport {

namespace {
constexpr int kLogDetail = -1;
constexpr int kLogProc = 5;
}  // namespace

void SendWarning(IAudioFileEventSink* sink, qint32 number, const QString& source, const QString& description)
{
    WriteDebugLog(source + QStringLiteral(": ") + description, kLogProc);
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

qint32 FinishRecordedFile(const QString& recorded, const QString& target, bool empty, IAudioFileEventSink* sink,
                          const QString& source)
{
    if (recorded.isEmpty())
        return 0;
    if (empty) {
        WriteDebugLog(QStringLiteral("Samples = 0.  Kill ") + recorded, kLogDetail);
        if (QFileInfo::exists(recorded) && !QFile::remove(recorded)) {
            SendWarning(sink, lawDeleteFile, source, QStringLiteral("Cannot delete temporary file:\n") + recorded);
            return resDeleteFailed;
        }
        return 0;
    }
    WriteDebugLog(QStringLiteral("Rename ") + recorded + QStringLiteral(" to ") + target, kLogDetail);
    // QFile::rename never replaces an existing file.
    if (!QFile::rename(recorded, target)) {
        SendWarning(sink, lawCloseFile, source,
                    QStringLiteral("Cannot rename temporary file:\n") + recorded + QStringLiteral("\nto\n") + target);
        return resRenameFailed;
    }
    return 0;
}

std::shared_ptr<IAudioFile> OpenTemporaryWav(const QString& recorded, const WaveFormatRecord& memFormat,
                                             IAudioFileEventSink* sink, qint32* result)
{
    // The temporary WAV records exactly what arrives (memory rate and channels); the
    // conversion tool makes the target format from it.
    auto wav = std::make_shared<CAudioNCT>();
    wav->SetFileFormat(2, qint32(memFormat.nSamplesPerSec), 0, memFormat.nChannels, 1);
    wav->setParent(sink);
    wav->setMemFormat(memFormat);
    WriteDebugLog(QStringLiteral("Call the wav file object's OpenAudioFile method"), kLogDetail);
    *result = wav->OpenAudioFile(recorded, fmWrite);
    if (*result != 0) {
        QFile::remove(recorded);
        return nullptr;
    }
    return wav;
}

QString ConversionToolPath()
{
    return FileSystem::SpecialFolder(43) + QStringLiteral("/Brindle Shared/Reencoder/reencode");
}

QStringList ConversionArguments(const QString& source, const QString& target, const platform::CommonFormat& format)
{
    QString formatText = format.FormatText();
    formatText.replace(QLatin1Char('"'), QLatin1Char('\''));
    return {QStringLiteral("/SRCFILE=") + source, QStringLiteral("/DSTFILE=") + target,
            QStringLiteral("/DSTFORMAT=") + formatText};
}

qint32 RunConversionTool(const QStringList& arguments, const QString& target, QString* why)
{
    const QString tool = ConversionToolPath();
    WriteDebugLog(QStringLiteral("Run the Reencoder Program: ") + tool + QStringLiteral(" ") + arguments.join(QLatin1Char(' ')),
                  kLogDetail);
    qint64 exitCode = -1;
    try {
        exitCode = GeneralUtilities::RunAndWait(tool, arguments, 64, true, 0, false, 100);
    } catch (const RaisedError& e) {
        *why = QStringLiteral("Cannot run the conversion tool ") + tool + QStringLiteral(": ") + e.Description;
        return resConversionFailed;
    }
    if (exitCode != 0) {
        *why = QStringLiteral("The conversion tool ended with exit code %1").arg(exitCode);
        return resConversionFailed;
    }
    if (FileSystem::FileLength(target) <= 0) {
        *why = QStringLiteral("The conversion tool made no file");
        return resConversionFailed;
    }
    return 0;
}

qint32 CloseIndirect(std::shared_ptr<IAudioFile> wav, const QString& recorded, const QString& target,
                     const QStringList& arguments, IAudioFileEventSink* sink, const QString& source)
{
    qint32 result = wav->CloseAudioFile();
    wav.reset();
    if (result != 0)
        return result;   // the temporary WAV stays; its own close has warned
    if (!QFileInfo::exists(recorded)) {
        // Nothing was recorded: the temporary object deleted its empty file, no target results.
        WriteDebugLog(QStringLiteral("No audio recorded: the conversion is not needed"), kLogDetail);
        return 0;
    }
    QString why;
    result = RunConversionTool(arguments, target, &why);
    if (result != 0) {
        // The recording stays in the temporary WAV; nothing recorded is lost.
        SendWarning(sink, lawCloseFile, source, QStringLiteral("Cannot convert temporary file:\n") + recorded
                                                    + QStringLiteral("\nto\n") + target + QStringLiteral("\n") + why);
        return result;
    }
    if (!QFile::remove(recorded)) {
        SendWarning(sink, lawDeleteFile, source, QStringLiteral("Cannot delete temporary file:\n") + recorded);
        return resDeleteFailed;
    }
    return 0;
}

}  // namespace CodecFileSupport

qint32 CodecFileBase::OpenAudioFile(const QString& sFile, enFileMode eMode)
{
    qint32 result = 0;
    if (eMode == fmRead)
        result = OpenReadFile(sFile);
    else if (eMode == fmWrite)
        result = OpenWriteFile(sFile);
    if (result == 0)
        m_sAudioFileName = sFile;
    return result;
}

qint32 CodecFileBase::closeIndirect(const QStringList& arguments, const QString& source)
{
    std::shared_ptr<IAudioFile> wav = std::move(m_oTempFile);
    m_oTempFile.reset();
    m_lSamples = 0;
    return CodecFileSupport::CloseIndirect(std::move(wav), m_sRecordedFileName, m_sAudioFileName, arguments, m_pParent,
                                           source);
}

bool CodecFileBase::prepareRead(const QString& sFile)
{
    if (FileSystem::FileLength(sFile) <= 0)
        return false;
    if (m_oTempFile || m_bWriteOpen)
        CloseAudioFile();
    m_sAudioFileName = sFile;
    m_sRecordedFileName.clear();
    return true;
}
