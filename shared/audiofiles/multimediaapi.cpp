// The multimedia module over the platform's compression manager and RIFF file layers.
#include "shared/audiofiles/multimediaapi.h"

#include "platform/riff/rifffile.h"
#include "shared/audiofiles/audioformattable.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"

#include <QCoreApplication>
#include <cstring>

using namespace platform;

namespace {

// Converts audio through the compression manager's streams, describes wave formats, writes empty
// wave files and looks up the audio type of files. A stream goes through OpenConversionStream,
// then ConvertBuffer as often as needed, then CloseConversionStream; the ConversionStream object
// carries the handle, the buffers, the prepared header and the input not yet consumed from one
// call to the next. Opening first closes what was open, and the destructor closes what remains.
// Stream functions return 0 for success, and the errors they report go to the debug log through
// ReportMMError.
constexpr qint32 kInvalidParam = 11;
constexpr qint32 kNoMemory = 664;

// A static inside the function is made on first use, so it is ready even for a call made during
// static initialisation. It is empty until SetMMErrorReporter fills it.
std::function<void(const QString&, const QString&)>& reporter()
{
    static std::function<void(const QString&, const QString&)> r;
    return r;
}

QString errorText(qint32 code)
{
    QString text = waveInGetErrorText(quint32(code)).left(127);
    // A code the system has no text for still gives a message, with the number in it, so callers
    // never show an empty one.
    if (text.isEmpty())
        text = QStringLiteral("The Windows(TM) Multimedia Sub-System has returned with an unknown error, the code was: ")
            + QString::number(code);
    return text;
}

QString address(const void* p)
{
    return QString::number(quintptr(p));
}

// Failures of the streams go to the debug log and back to the caller, never to a window.
qint32 reportQuietly(qint32 code, const QString& title)
{
    // A named variable, because ReportMMError takes the flag by reference; false keeps the
    // reporter from being called.
    bool show = false;
    return ReportMMError(code, show, title);
}

}  // namespace

// A destructor cannot return the result, so a failed close is seen only in the debug log.
ConversionStream::~ConversionStream()
{
    CloseConversionStream(*this);
}

bool WaveFormatsDiffer(const WaveFormatRecord& a, const WaveFormatRecord& b)
{
    // These four fields decide: 8000 and 16000 samples per second differ even when the rest
    // agrees. Whatever else a record holds is not compared.
    return a.nChannels != b.nChannels || a.wBitsPerSample != b.wBitsPerSample || a.wFormatTag != b.wFormatTag
        || a.nSamplesPerSec != b.nSamplesPerSec;
}

void SetMMErrorReporter(std::function<void(const QString& title, const QString& text)> r)
{
    reporter() = std::move(r);
}

qint32 ReportMMError(qint32& lResult, bool& bShow, const QString& sTitle)
{
    // Success is neither logged nor shown. Any other code comes back unchanged, so a caller can
    // report and return it in one step.
    if (lResult == 0)
        return lResult;
    const QString text = errorText(lResult);
    QString title = QCoreApplication::applicationName();
    if (!sTitle.isEmpty())
        title += QStringLiteral(" - ") + sTitle;
    WriteDebugLog(title + QStringLiteral(": ") + text, dlProcedure);
    // The log is written first and does not depend on bShow. The second test matters because
    // calling an empty std::function throws.
    if (bShow && reporter())
        reporter()(title, text);
    return lResult;
}

bool GetMMErrorText(qint32 lResult, QString& sText)
{
    // sText is left as it was when there is no error.
    if (lResult == 0)
        return false;
    sText = errorText(lResult);
    return true;
}

int WaveFormatSize(const void* pFormat)
{
    WaveFormatEx f;
    // Copied out because the pointer is untyped and may be unaligned. It must lead to at least a
    // whole WaveFormatEx, even for PCM.
    std::memcpy(&f, pFormat, sizeof f);
    // Only formats other than PCM have codec data counted behind the structure: a cbSize of 32
    // adds 32 bytes, while for PCM cbSize is ignored.
    return f.wFormatTag == WAVE_FORMAT_PCM ? int(sizeof f) : int(sizeof f) + f.cbSize;
}

QString DescribeWaveFormat(const void* pFormat)
{
    if (!pFormat)
        return QString();
    WaveFormatEx f;
    std::memcpy(&f, pFormat, sizeof f);
    QString text = QStringLiteral("cbSize=%1; nAvgBytesPerSec=%2; nBlockAlign=%3; nChannels=%4; nSamplesPerSec=%5; "
                                  "wBitsPerSample=%6; wFormatTag=%7")
                       .arg(f.cbSize)
                       .arg(f.nAvgBytesPerSec)
                       .arg(f.nBlockAlign)
                       .arg(f.nChannels)
                       .arg(f.nSamplesPerSec)
                       .arg(f.wBitsPerSample)
                       .arg(f.wFormatTag);
    // The codec data is read straight from behind the structure, so the caller's memory must hold
    // cbSize bytes more.
    if (f.cbSize > 0)
        text += QStringLiteral("; CodecData=")
            + GeneralUtilities::BytesToHex(static_cast<const char*>(pFormat) + sizeof f, f.cbSize, QString());
    return text;
}

qint32 OpenConversionStream(ConversionStream& stream, const void* ptrwfmtxSource, const void* ptrwfmtxDest)
{
    WriteDebugLog(QStringLiteral("Start OpenConversionStream"), dlBuffer);
    WriteDebugLog(QStringLiteral("ptrwfmtxSource=") + address(ptrwfmtxSource) + QStringLiteral(" (")
                      + DescribeWaveFormat(ptrwfmtxSource) + QStringLiteral(")"),
                  dlBuffer);
    WriteDebugLog(QStringLiteral("ptrwfmtxDest=") + address(ptrwfmtxDest) + QStringLiteral(" (")
                      + DescribeWaveFormat(ptrwfmtxDest) + QStringLiteral(")"),
                  dlBuffer);
    if (!ptrwfmtxSource || !ptrwfmtxDest) {
        WriteDebugLog(QStringLiteral("Exit OpenConversionStream (Invalid Param)"), dlBuffer);
        return kInvalidParam;
    }
    // A stream still open from an earlier use is ended first, so nothing leaks.
    CloseConversionStream(stream);
    WriteDebugLog(QStringLiteral("Alloc Src Format"), dlBuffer);
    // The stream keeps copies of both formats until it is closed, so the caller's structures may
    // go once this function returns.
    stream.SrcFormat = QByteArray(static_cast<const char*>(ptrwfmtxSource), WaveFormatSize(ptrwfmtxSource));
    WriteDebugLog(QStringLiteral("Alloc Dst Format"), dlBuffer);
    stream.DstFormat = QByteArray(static_cast<const char*>(ptrwfmtxDest), WaveFormatSize(ptrwfmtxDest));
    if (stream.SrcFormat.isEmpty() || stream.DstFormat.isEmpty()) {
        WriteDebugLog(QStringLiteral("Exit OpenConversionStream (Unable to alloc Src Format)"), dlBuffer);
        return kNoMemory;
    }

    WriteDebugLog(QStringLiteral("Call acmStreamOpen"), dlBuffer);
    qint32 rc = qint32(acmStreamOpen(&stream.StreamHandle, stream.SrcFormat.constData(), stream.DstFormat.constData()));
    if (rc != 0) {
        // A null handle marks the stream as closed, so the next CloseConversionStream returns at
        // once.
        stream.StreamHandle = nullptr;
        reportQuietly(rc, QStringLiteral("GlideCompress Open"));
        WriteDebugLog(QStringLiteral("Exit OpenConversionStream (acmStreamOpen failed. rc=%1)").arg(rc), dlBuffer);
        return rc;
    }
    WriteDebugLog(QStringLiteral("Call acmStreamSize"), dlBuffer);
    quint32 dst = 0;
    // On entry SrcLength is the number of source bytes the caller means to convert at a time; the
    // manager answers with the output size to expect for it.
    rc = qint32(acmStreamSize(stream.StreamHandle, quint32(qMax(0, stream.SrcLength)), &dst, ACM_STREAMSIZEF_SOURCE));
    if (rc != 0) {
        reportQuietly(rc, QStringLiteral("GlideCompress Size"));
        WriteDebugLog(QStringLiteral("Exit OpenConversionStream (acmStreamSize failed. rc=%1)").arg(rc), dlBuffer);
        // The handle stays open on this return; the next open or the destructor closes it.
        return rc;
    }
    // Both sizes are doubled, which leaves room for left-over input: 4000 source bytes with 500 of
    // output give buffers of 8000 and 1000. SrcLength is overwritten with the doubled value and
    // survives a close, so the caller must set it again before each open or it doubles once more.
    const qint64 srcLength = qint64(qMax(1, stream.SrcLength)) * 2;
    const qint64 dstLength = qint64(dst) * 2;
    // Far more than minutes of audio at any supported rate: the request is not sound.
    constexpr qint64 maxBuffer = 64 << 20;
    // Compared in 64 bits, before the sizes are narrowed to qint32. A request of 33554432 source
    // bytes doubles to exactly the limit and still passes.
    if (srcLength > maxBuffer || dstLength > maxBuffer) {
        WriteDebugLog(QStringLiteral("Exit OpenConversionStream (Unable to alloc Src Format)"), dlBuffer);
        return kNoMemory;
    }
    stream.SrcLength = qint32(srcLength);
    stream.DstLength = qint32(dstLength);
    // Buffers of a stream closed before are kept and taken again when they are of the size asked
    // for: a recorder opening a file of the same format every segment touches no new memory.
    WriteDebugLog(QStringLiteral("Alloc Source Buffer"), dlBuffer);
    if (stream.SrcBuffer.size() != stream.SrcLength)
        stream.SrcBuffer = QByteArray(stream.SrcLength, Qt::Uninitialized);
    WriteDebugLog(QStringLiteral("Alloc Dest Buffer"), dlBuffer);
    // At least one byte, so there is a buffer to point at even when DstLength is 0.
    if (stream.DstBuffer.size() != qMax(1, stream.DstLength))
        stream.DstBuffer = QByteArray(qMax(1, stream.DstLength), Qt::Uninitialized);
    stream.SrcLeftOver = 0;

    WriteDebugLog(QStringLiteral("Setup ConversionHeader"), dlBuffer);
    // The header starts afresh and gets its buffers and lengths before the prepare call, which
    // needs them in place.
    stream.ConversionHeader = AcmStreamHeader();
    stream.ConversionHeader.pbSrc = reinterpret_cast<quint8*>(stream.SrcBuffer.data());
    stream.ConversionHeader.cbSrcLength = quint32(stream.SrcLength);
    stream.ConversionHeader.pbDst = reinterpret_cast<quint8*>(stream.DstBuffer.data());
    stream.ConversionHeader.cbDstLength = quint32(stream.DstLength);
    WriteDebugLog(QStringLiteral("Call acmStreamPrepare"), dlBuffer);
    rc = qint32(acmStreamPrepareHeader(stream.StreamHandle, &stream.ConversionHeader));
    if (rc != 0) {
        reportQuietly(rc, QStringLiteral("GlideCompress Prepare"));
        WriteDebugLog(QStringLiteral("Exit OpenConversionStream (acmStreamStream failed. rc=%1)").arg(rc), dlBuffer);
        return rc;
    }
    WriteDebugLog(QStringLiteral("Finish OpenConversionStream"), dlBuffer);
    return 0;
}

qint32 CloseConversionStream(ConversionStream& stream)
{
    if (!stream.StreamHandle) {
        WriteDebugLog(QStringLiteral("Exit CloseConversionStream (StreamHandle = 0)"), dlBuffer);
        return 0;
    }
    WriteDebugLog(QStringLiteral("Fill Conversion Header"), dlBuffer);
    AcmStreamHeader& h = stream.ConversionHeader;
    // ConvertBuffer sets cbSrcLength to the input of its last call. The manager wants the lengths
    // the header was prepared with, so they are restored before it is unprepared.
    h.pbSrc = reinterpret_cast<quint8*>(stream.SrcBuffer.data());
    h.cbSrcLength = quint32(stream.SrcLength);
    h.dwSrcUser = 0;
    h.pbDst = reinterpret_cast<quint8*>(stream.DstBuffer.data());
    h.cbDstLength = quint32(stream.DstLength);
    // A stream whose open failed before the header was prepared has nothing to undo and goes
    // straight to closing the handle.
    if (h.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) {
        WriteDebugLog(QStringLiteral("Call acmStreamUnprepareHeader"), dlBuffer);
        const qint32 rc = qint32(acmStreamUnprepareHeader(stream.StreamHandle, &h));
        if (rc != 0) {
            reportQuietly(rc, QStringLiteral("GlideCompress UnPrepare"));
            WriteDebugLog(QStringLiteral("Exit CloseConversionStream (UnprepareHeader failed)"), dlBuffer);
            // The handle is kept on this return, so the stream still counts as open and the close
            // can be tried again.
            return rc;
        }
    }
    WriteDebugLog(QStringLiteral("Close Stream Handle"), dlBuffer);
    const qint32 rc = qint32(acmStreamClose(stream.StreamHandle));
    if (rc != 0) {
        reportQuietly(rc, QStringLiteral("GlideCompress Close"));
        WriteDebugLog(QStringLiteral("Exit CloseConversionStream (Failed to close stream handle)"), dlBuffer);
        return rc;
    }
    // The buffers stay with the stream object for its next open (its destructor frees them).
    WriteDebugLog(QStringLiteral("Free Source Buffer"), dlBuffer);
    WriteDebugLog(QStringLiteral("Free Dest Buffer"), dlBuffer);
    // From here a second close does nothing. The lengths are left alone as well as the buffers.
    stream.StreamHandle = nullptr;
    stream.SrcLeftOver = 0;
    stream.ConversionHeader = AcmStreamHeader();
    WriteDebugLog(QStringLiteral("Free Src Format"), dlBuffer);
    stream.SrcFormat.clear();
    WriteDebugLog(QStringLiteral("Free Dst Format"), dlBuffer);
    stream.DstFormat.clear();
    WriteDebugLog(QStringLiteral("Finish CloseConversionStream"), dlBuffer);
    return 0;
}

qint32 ConvertBuffer(ConversionStream& stream, void* pBuffer, qint32& lCount, qint32 lCapacity, quint32 flags)
{
    // An end without block alignment asks the codec for what it still holds, so it may come with
    // no new input at all.
    const bool flushing = (flags & ACM_STREAMCONVERTF_END) && !(flags & ACM_STREAMCONVERTF_BLOCKALIGN);
    // These cases return 0 like a success and leave lCount as it was, so a caller cannot tell from
    // the code that nothing was converted.
    if (!stream.StreamHandle || !pBuffer || lCount < 0 || (lCount == 0 && !flushing))
        return 0;
    // New input must fit behind what the last call left: with SrcLength 8000 and 300 bytes left
    // over, at most 7700 are taken.
    if (lCount > stream.SrcLength - stream.SrcLeftOver)
        return kInvalidParam;
    const quint32 input = quint32(stream.SrcLeftOver + lCount);
    quint32 bound = 0;
    // Asked for the left-over and the new input together and checked before anything is copied, so
    // a refusal leaves the stream as it was.
    if (acmStreamSize(stream.StreamHandle, input, &bound, ACM_STREAMSIZEF_SOURCE) != 0)
        return kInvalidParam;
    // The output is written back over pBuffer, hence the check of its room. A negative lCapacity
    // makes DstLength the limit, and pBuffer must then be large enough for the output without
    // being checked.
    const qint64 capacity = lCapacity >= 0 ? lCapacity : stream.DstLength;
    if (qint64(bound) > capacity || qint64(bound) > stream.DstLength)
        return kInvalidParam;

    // Goes behind the left-over bytes, so the codec sees the input without a gap.
    std::memcpy(stream.SrcBuffer.data() + stream.SrcLeftOver, pBuffer, size_t(lCount));
    AcmStreamHeader& h = stream.ConversionHeader;
    h.pbSrc = reinterpret_cast<quint8*>(stream.SrcBuffer.data());
    h.cbSrcLength = input;
    h.pbDst = reinterpret_cast<quint8*>(stream.DstBuffer.data());
    h.cbDstLength = quint32(stream.DstLength);
    const qint32 rc = qint32(acmStreamConvert(stream.StreamHandle, &h, flags));
    if (rc != 0) {
        reportQuietly(rc, QStringLiteral("GlideCompress Convert"));
        // SrcLeftOver has not moved, so the next call writes over the input of this failed one.
        return rc;
    }
    std::memcpy(pBuffer, stream.DstBuffer.constData(), h.cbDstLengthUsed);
    // lCount changes its meaning here, from bytes of input to bytes of output. It can become 0
    // when the codec took input without giving any output yet.
    lCount = qint32(h.cbDstLengthUsed);
    const quint32 unused = input - h.cbSrcLengthUsed;
    // With 300 bytes left over and 4000 new ones the input is 4300; if the codec uses 4096, the
    // last 204 move to the front for the next call. The two areas may overlap, hence memmove.
    if (unused > 0)
        std::memmove(stream.SrcBuffer.data(), stream.SrcBuffer.constData() + h.cbSrcLengthUsed, unused);
    stream.SrcLeftOver = qint32(unused);
    return 0;
}

bool CreateAudioFile(const QString& sFile, qint32 lSampleRate, qint16 iChannels, qint16 iFormatTag)
{
    WriteDebugLog(QStringLiteral("Start CreateAudioFile"), dlProcedure, 1);
    if (sFile.isEmpty()) {
        WriteDebugLog(QStringLiteral("Exit CreateAudioFile (Filename = \"\")"), dlProcedure, 2);
        return false;
    }
    if (lSampleRate <= 0) {
        WriteDebugLog(QStringLiteral("Exit CreateAudioFile (SampleRate = 0)"), dlProcedure, 2);
        return false;
    }
    if (iChannels <= 0) {
        WriteDebugLog(QStringLiteral("Exit CreateAudioFile (Channels = 0)"), dlProcedure, 2);
        return false;
    }
    WaveFormatEx src;
    src.wFormatTag = WAVE_FORMAT_PCM;
    src.nChannels = quint16(iChannels);
    src.nSamplesPerSec = quint32(lSampleRate);
    src.wBitsPerSample = 16;
    // Two bytes for each 16-bit sample: stereo gives a block of 4 bytes, and at 44100 samples per
    // second 176400 bytes a second.
    src.nBlockAlign = quint16(iChannels * 2);
    src.nAvgBytesPerSec = src.nSamplesPerSec * src.nBlockAlign;
    WaveFormatEx suggestedPcm = src;
    // Holds the tag, channels and rate to the values already in the destination structure, so
    // those three must be set before each acmFormatSuggest; the manager fills in the rest.
    const quint32 fixed = ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC;
    MMRESULT rc = acmFormatSuggest(&src, &suggestedPcm, sizeof suggestedPcm, fixed);
    if (rc != 0) {
        WriteDebugLog(QStringLiteral("Exit CreateAudioFile (acmFormatSuggestFailed. rc = %1)").arg(rc), dlProcedure, 2);
        return false;
    }
    AcmFormatTagDetails details;
    details.dwFormatTag = quint16(iFormatTag);
    rc = acmFormatTagDetails(details);
    if (rc != 0) {
        WriteDebugLog(QStringLiteral("Exit CreateAudioFile (acmFormatTagDetails failed. rc = %1)").arg(rc), dlProcedure, 2);
        return false;
    }
    // Takes the largest format the tag reports and is never below 18 bytes, so there is room for
    // the head copied in below. The zeros cover what the manager does not fill.
    QByteArray format(int(qMax<quint32>(details.cbFormatSize, 18)), '\0');
    WaveFormatEx head;
    head.wFormatTag = quint16(iFormatTag);
    head.nChannels = suggestedPcm.nChannels;
    head.nSamplesPerSec = suggestedPcm.nSamplesPerSec;
    std::memcpy(format.data(), &head, sizeof head);
    // Starts from the PCM format suggested above, so a tag that cannot be made from it at this
    // rate and channel count is refused.
    if (acmFormatSuggest(&suggestedPcm, format.data(), quint32(format.size()), fixed) != 0) {
        WriteDebugLog(QStringLiteral("Exit CreateAudioFile (acmFormatSuggest failed)"), dlProcedure, 2);
        return false;
    }

    // Opened only once the format is settled, so a refusal above neither creates nor touches a
    // file.
    RiffFile file;
    if (!file.open(sFile, RiffFile::Create)) {
        WriteDebugLog(QStringLiteral("Exit CreateAudioFile (Unable to create file)"), dlProcedure, 2);
        return false;
    }
    RiffChunk riff;
    riff.fccType = makeFourCC('W', 'A', 'V', 'E');
    RiffChunk fmt;
    fmt.ckid = makeFourCC('f', 'm', 't', ' ');
    RiffChunk data;
    data.ckid = makeFourCC('d', 'a', 't', 'a');
    // The size the tag reports, not the buffer's, which may be larger because of the minimum
    // above.
    const qint64 formatBytes = qint64(details.cbFormatSize);
    // The order of the calls is the layout of the file: "fmt " is ended before "data" begins, and
    // the outer RIFF chunk is ended last because it encloses both. "data" is left empty. The first
    // failure skips the rest.
    const bool ok = file.createChunk(riff, RiffFile::CreateRiff) && file.createChunk(fmt)
        && file.write(format.constData(), formatBytes) == formatBytes && file.ascend(fmt) && file.createChunk(data)
        && file.ascend(data) && file.ascend(riff);
    // Called even after a failure, and its own result counts too, since an error may show only
    // when the file is closed.
    const bool closed = file.close();
    if (!ok || !closed) {
        WriteDebugLog(QStringLiteral("Exit CreateAudioFile (Unable to write file)"), dlProcedure, 2);
        return false;
    }
    WriteDebugLog(QStringLiteral("Finish CreateAudioFile"), dlProcedure, 2);
    return true;
}

QString GetFormatExtension(qint32 lFormatType)
{
    const AudioFormatEntry* entry = AudioFormatTable::ForType(lFormatType);
    // A type the table does not know gives an empty string.
    return entry ? QString::fromLatin1(entry->extension) : QString();
}

qint32 GetFormatTypeOfFile(const QString& sFile)
{
    const AudioFormatEntry* entry = AudioFormatTable::ForFile(sFile);
    // A file the table has no entry for is reported as aftNotAudio, the value IsAudioFile tests
    // for.
    return entry ? entry->type : aftNotAudio;
}

bool IsAudioFile(const QString& sFile)
{
    return GetFormatTypeOfFile(sFile) != aftNotAudio;
}
