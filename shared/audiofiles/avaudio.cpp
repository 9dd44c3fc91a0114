// The audio class factory and the format display texts.
#include "shared/audiofiles/avaudio.h"

#include "shared/audiofiles/audioformattable.h"
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudionull.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/general/bdgeneral.h"

#include <atomic>
#include <new>

namespace AVAudio {

namespace {

// Read only while ChooseAudioClass makes an MP3 or WMA object, so a later change is not passed on
// to objects already handed out. Atomic, so one thread may set it while another creates objects.
std::atomic<bool> g_writeIndirect{false};

// Makes an object, once more when memory ran out the first time.
template <typename T>
std::shared_ptr<T> create(int attempts)
{
    // Only running out of memory leads to another round; any other standard exception ends the
    // loop at once, since the same constructor would most likely fail the same way. With attempts
    // = 1 there is no second try, with 2 there is one, and null comes back when the last one fails
    // too.
    for (int i = 0; i < attempts; ++i) {
        try {
            return std::make_shared<T>();
        } catch (const std::bad_alloc&) {
            WriteDebugLog(QStringLiteral("ChooseAudioClass: out of memory creating the object"), dlProcedure);
        } catch (const std::exception& e) {
            WriteDebugLog(QStringLiteral("ChooseAudioClass: ") + QString::fromUtf8(e.what()), dlProcedure);
            return nullptr;
        }
    }
    return nullptr;
}

}  // namespace

bool WriteIndirect()
{
    return g_writeIndirect.load();
}

void SetWriteIndirect(bool on)
{
    g_writeIndirect.store(on);
}

void SetWMAProfileFile(const QString& path)
{
    CAudioWMA::SetProgramProfileFile(path);
}

QString WMAProfileFile()
{
    return CAudioWMA::ProgramProfileFile();
}

// Null means either a type missing from the format table or an object that could not be made, so
// callers must test the result before using it.
std::shared_ptr<IAudioFormat> ChooseAudioClass(qint32 FormatType)
{
    WriteDebugLog(QStringLiteral("Start ChooseAudioClass"), dlProcedure, 1);
    const AudioFormatEntry* entry = AudioFormatTable::ForType(FormatType);
    if (!entry) {
        // A type this program does not know must not quietly become "No Audio".
        WriteDebugLog(QStringLiteral("Exit ChooseAudioClass (unknown format type %1)").arg(FormatType), dlProcedure, 2);
        return nullptr;
    }
    std::shared_ptr<IAudioFormat> result;
    // The table entry's class decides, not the type itself: several types can share one class.
    // There is no default case, so a class kind not listed here would leave result null.
    switch (entry->audioClass) {
    case AudioClassKind::WavClass:
        WriteDebugLog(QStringLiteral("Case WAV"), dlProcedure);
        result = create<CAudioACM>(1);
        break;
    case AudioClassKind::CodecClass: {
        WriteDebugLog(QStringLiteral("Case MP2, MP3, OGG"), dlProcedure);
        auto nct = create<CAudioNCT>(2);
        if (nct) {
            // The requested type with the object's initial settings until a format is loaded or set.
            try {
                nct->SetFileFormat(FormatType, nct->SampleRate(), nct->BitRate(), nct->Channels(), 17);
            } catch (...) {
            }
            // MP2 and OGG objects come from the same class but are not given the flag.
            if (FormatType == aftMP3)
                nct->setWriteIndirect(WriteIndirect());
        }
        result = nct;
        break;
    }
    case AudioClassKind::WmaClass: {
        WriteDebugLog(QStringLiteral("Case WMA"), dlProcedure);
        auto wma = create<CAudioWMA>(2);
        if (wma)
            wma->setWriteIndirect(WriteIndirect());
        result = wma;
        break;
    }
    case AudioClassKind::NullClass:
        WriteDebugLog(QStringLiteral("Case Else"), dlProcedure);
        result = create<CAudioNull>(1);
        break;
    }
    WriteDebugLog(QStringLiteral("End ChooseAudioClass"), dlProcedure, 2);
    return result;
}

std::shared_ptr<IAudioFormat> ChooseAudioClassForFile(const QString& sFile)
{
    const qint32 type = GetAudioTypeFromFile(sFile);
    // This test has to come before the factory call: ChooseAudioClass answers aftNoAudio with a
    // CAudioNull object, and a file that is not audio would then look usable.
    if (type == aftNoAudio) {
        WriteDebugLog(QStringLiteral("ChooseAudioClassForFile: not an audio file: ") + sFile, dlProcedure);
        return nullptr;
    }
    return ChooseAudioClass(type);
}

qint32 GetAudioTypeFromFile(const QString& sFile)
{
    const AudioFormatEntry* entry = AudioFormatTable::ForFile(sFile);
    return entry ? entry->type : aftNoAudio;
}

QString GetAVFormatDescription(const IAudioFormat* oFormat, bool bShortDesc)
{
    WriteDebugLog(QStringLiteral("Start GetAVFormatDescription"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("bShort = ") + (bShortDesc ? QStringLiteral("True") : QStringLiteral("False")), dlDetail);
    if (!oFormat) {
        WriteDebugLog(QStringLiteral("Exit GetAVFormatDescription (Format Object is Nothing)"), dlProcedure, 2);
        return QStringLiteral("Invalid Format");
    }
    const ::CommonFormat common = oFormat->CommonFormat();
    WriteDebugLog(QStringLiteral("oFormat = ") + common.FormatText(), dlDetail);
    const qint32 type = oFormat->FormatType();
    const AudioFormatEntry* entry = AudioFormatTable::ForType(type);
    QString text = entry ? QString::fromLatin1(entry->name) : QString();
    if (type == aftWAV) {
        // Any other tag gets no codec name: tag 2, for example, gives "WAV - " followed by rate
        // and channels.
        if (common.FormatTag() == 17)
            text += QStringLiteral(" (IMA) - ");
        else if (common.FormatTag() == 1)
            text += QStringLiteral(" (PCM) - ");
        else
            text += QStringLiteral(" - ");
    } else {
        // The trailing space separates the rate text added below; in a short description nothing
        // follows, so the text ends with it.
        text += QStringLiteral(" - ") + QString::number(common.BitRate()) + QStringLiteral("kbps ");
    }
    // WAV ignores bShortDesc, because its text carries no bit rate and would otherwise end at the
    // dash.
    if (type == aftWAV || !bShortDesc) {
        // Whole-number division drops the fraction: 44100 gives 44, 22050 gives 22 and 11025 gives
        // 11. Every channel count other than 2 reads as Mono.
        text += QString::number(oFormat->SampleRate() / 1000) + QStringLiteral("KHz ")
            + (oFormat->Channels() == 2 ? QStringLiteral("Stereo") : QStringLiteral("Mono"));
    }
    WriteDebugLog(QStringLiteral("Return: ") + text, dlDetail);
    WriteDebugLog(QStringLiteral("End GetAVFormatDescription"), dlProcedure, 2);
    return text;
}

QString GetAVFormatDescription(const std::shared_ptr<IAudioFormat>& oFormat, bool bShortDesc)
{
    // An empty pointer passes null on and so yields "Invalid Format".
    return GetAVFormatDescription(oFormat.get(), bShortDesc);
}

}  // namespace AVAudio
