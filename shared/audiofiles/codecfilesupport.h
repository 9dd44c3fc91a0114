// Steps the codec and WMA audio classes share: warnings, the temporary file at close, and indirect writing.
#pragma once

#include "shared/audiofiles/deferredaudiowrites.h"
#include "shared/audiofiles/partfile.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/waveformatrecord.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class IAudioFileEventSink;
namespace platform { class CommonFormat; }

namespace CodecFileSupport {

// Negative results of the codec and WMA classes beyond -1.
enum Result : qint32 {
    resWriteFailed = -20,        // WriteAudioData: the buffer was not taken: a full disk still refuses what
                                 // waits for it (later buffers are taken once it has room), or the
                                 // encoder or the disk failed otherwise (nothing more is written)
    resCloseFailed = -21,        // CloseAudioFile: the file could not be completed; it keeps its temporary name
    resDeleteFailed = -22,       // an existing, empty or converted file could not be deleted
    resRenameFailed = -23,       // CloseAudioFile: the file keeps its temporary name
    resConversionFailed = -24,   // CloseAudioFile: the conversion tool failed; the temporary WAV file stays
};

// Logs the warning and hands it to the sink, if there is one; a sink that throws is ignored.
void SendWarning(IAudioFileEventSink* sink, qint32 number, const QString& source, const QString& description);

// Digits in groups of three with commas ("#,#"), whatever the locale.
QString GroupThousands(qint64 value);

// The whole frames of sampleRate a buffer of seconds holds. A float carries a length to about one
// part in 2^24: one that float rounded a hair below a whole frame (what is left of a file, say)
// still holds that frame, while half a frame more (as a caller asks to be safe) never makes one.
qint64 WholeFramesIn(float seconds, qint32 sampleRate);

// The leading whole number of an INI value, halves to the even neighbour; 0 when there is none.
qint32 LenientNumber(const QString& text);

// Deletes a file that stands where a new recording goes. 0 when it is gone (or was never there);
// otherwise the error number of the failed deletion as the system's file statements give it:
// 70 permission denied, 75 path/file access error, 76 path not found.
qint32 DeleteOldTarget(const QString& path);

// Leaves a finished direct recording: an empty one is deleted, otherwise recorded takes the name
// target (never replacing a file that appeared there meanwhile). 0, resDeleteFailed or
// resRenameFailed, each failure with its warning from source.
qint32 FinishRecordedFile(const QString& recorded, const QString& target, bool empty, IAudioFileEventSink* sink,
                          const QString& source);

// Leaves a direct recording whose end the disk refused (a full disk, a file size limit): the file
// holds the audio up to there and takes the name target like any finished recording, so that it
// is found; a WAV or ASF file gets the sizes of what it holds, as recovery would give them. One
// without audio is deleted. resWriteFailed after a lawFailedWrite warning from source that says
// why, or what FinishRecordedFile gives when naming fails.
qint32 FinishIncompleteFile(const QString& recorded, const QString& target, const QString& why,
                            IAudioFileEventSink* sink, const QString& source);

// The name a recording of target is written under. Direct: its ".<name>.part" temporary, created
// exclusively (empty on failure). Indirect: the hidden WAV ".<name>.wav" that the conversion
// tool reads at close; the WAV object writes it through a temporary of its own.
QString RecordingNameFor(const QString& target, bool indirect, PartFile::Lock* lock = nullptr);
// The hidden WAV an indirect write of target records into: ".<name>.wav" beside it.
QString IndirectWavNameFor(const QString& target);

// Opens the temporary 16-bit PCM WAV of an indirect write on recorded, recording the memory
// format as it arrives. nullptr with the open's result in *result when it fails (recorded is removed).
std::shared_ptr<IAudioFile> OpenTemporaryWav(const QString& recorded, const WaveFormatRecord& memFormat,
                                             IAudioFileEventSink* sink, qint32* result);

// The conversion tool as installed.
QString ConversionToolPath();
// "/SRCFILE=<source>", "/DSTFILE=<target>", "/DSTFORMAT=<format text, double quotes as apostrophes>".
QStringList ConversionArguments(const QString& source, const QString& target, const platform::CommonFormat& format);
// Runs the tool and waits for it, at most timeLimitMs (see ConversionTimeLimitMs): a tool still
// running then is killed. 0 when it ended with exit code 0 and the target has data; otherwise
// resConversionFailed with a text for the warning in *why, and the failure is counted.
qint32 RunConversionTool(const QStringList& arguments, const QString& target, QString* why, qint64 timeLimitMs);
qint32 RunConversionTool(const QStringList& arguments, const QString& target, QString* why);

// Judges how a run of the tool ended, as RunConversionTool does: exitCode as
// GeneralUtilities::RunAndWait gives it (RunTimedOut when it was stopped at its limit, -1 after a
// crash), or kToolNotStarted with the reason in *why. A tool stopped at its limit leaves its copy
// unfinished: that is removed (a copy it had finished takes its name). An append (/APPEND) stopped
// at its limit has failed: its target was there before it.
constexpr qint64 kToolNotStarted = -1000;
qint32 JudgeConversion(qint64 exitCode, const QString& target, QString* why, qint64 timeLimitMs, bool appends = false);

// The visible name a recording converted in vain is kept under beside its target: "<name>.wav"
// for "<name>.<ext>", where the log processor and people find it.
QString VisibleWavNameFor(const QString& target);
// The end of a conversion judged `judged` (JudgeConversion): after success the source WAV is
// deleted (resDeleteFailed when it cannot be); after a failure it moves to VisibleWavNameFor(target)
// unless that name is taken, and *keptAs says where the recording is. The result is judged or
// resDeleteFailed; *why is added to for a failed deletion.
qint32 SettleConversion(qint32 judged, const QString& source, const QString& target, QString* why, QString* keptAs);

// The time the tool gets for audioSeconds of audio: ten times as long plus a minute.
qint64 ConversionTimeLimitMs(double audioSeconds);
// Tests: a fixed limit for every conversion instead (0: back to the rule above).
void SetConversionTimeLimitForTests(qint64 ms);
// Conversions that failed in this process (the tool refused, crashed, was killed or made nothing).
qint64 ConversionFailures();

// Closes the temporary WAV of an indirect write and converts it into target with arguments. A WAV
// whose writer could not close it (a write failed: full disk, file size limit) has its header
// completed with what it holds first. Nothing recorded: no tool run and 0. A failed conversion
// keeps the recording under VisibleWavNameFor(target) where it can (*keptAs: where it is) and
// returns resConversionFailed; a converted WAV that cannot be deleted gives resDeleteFailed.
qint32 CloseIndirect(std::shared_ptr<IAudioFile> wav, const QString& recorded, const QString& target,
                     const QStringList& arguments, IAudioFileEventSink* sink, const QString& source,
                     QString* keptAs = nullptr);

// The first half of CloseIndirect: the WAV closed (and completed when its writer could not close
// it). True when `recorded` holds audio to convert; otherwise *result is what the close gives.
bool CloseTemporaryWav(std::shared_ptr<IAudioFile> wav, const QString& recorded, qint32* result);

// A conversion still to run: the tool makes target from the WAV source with arguments, within the
// limit audioSeconds gives (ConversionTimeLimitMs). The program's conversion queue runs it.
struct ConversionOrder {
    QString source;
    QString target;
    QStringList arguments;
    double audioSeconds = 0;
};

}  // namespace CodecFileSupport

// What the codec and WMA classes have alike as audio files: plain file-name and sink properties,
// no buffer length of their own, writing out of process, no undecoded bytes between files, the
// choice between a direct and an indirect write, opening by mode, and deferred writes (an indirect
// write's are its WAV's).
class CodecFileBase : public IAudioFile, public DeferredAudioWrites {
public:
    void DeferWrites(bool on) override
    {
        if (auto* wav = dynamic_cast<DeferredAudioWrites*>(m_oTempFile.get()))
            wav->DeferWrites(on);
        else
            deferDirectWrites(on);
    }
    bool ReleaseWrites() override
    {
        if (auto* wav = dynamic_cast<DeferredAudioWrites*>(m_oTempFile.get()))
            return wav->ReleaseWrites();
        return releaseDirectWrites();
    }
    IAudioFileEventSink* Parent() const override { return m_pParent; }
    void setParent(IAudioFileEventSink* sink) override { m_pParent = sink; }
    QString AudioFileName() const override { return m_sAudioFileName; }
    void setAudioFileName(const QString& name) override { m_sAudioFileName = name; }
    double BufLenSecs() const override { return 0; }
    void setBufLenSecs(double) override {}
    QString RecordedFileName() const override { return m_sRecordedFileName; }
    bool HandleOutOfProcess() const override { return true; }
    QByteArray GetLeftOverBuffer() override { return QByteArray(); }
    void SetLeftOverBuffer(const void*, qint32) override {}
    // Reading runs OpenReadFile, writing OpenWriteFile, other modes nothing; a result of 0 sets AudioFileName.
    [[nodiscard]] qint32 OpenAudioFile(const QString& sFile, enFileMode eMode) override;

    // Write through a temporary WAV file and the conversion tool.
    bool WriteIndirect() const { return m_bWriteIndirect; }
    void setWriteIndirect(bool on) { m_bWriteIndirect = on; }
    // An indirect write is open: its audio goes into the temporary WAV.
    bool WritingIndirect() const { return m_oTempFile != nullptr; }
    // Appends memBytes of memory-format silence to the temporary WAV of an open indirect write as
    // that WAV makes silence (a hole the file system need not store): 0, negative as a write, or
    // ContinuableAudioFile::resSilenceNotCheap when no indirect write is open or the WAV cannot.
    [[nodiscard]] qint32 WriteIndirectSilence(qint64 memBytes);
    // The end of an indirect write without waiting for the conversion: the temporary WAV is closed
    // now, and the conversion to run is returned for the caller's conversion queue. None when
    // there is nothing to convert (nothing recorded, or a WAV that could not be finished);
    // *result then holds what CloseAudioFile would have given.
    std::optional<CodecFileSupport::ConversionOrder> CloseAudioFileLater(qint32* result);
    // The tool's arguments for converting source into target in this object's format.
    virtual QStringList ConversionArgumentsFor(const QString& source, const QString& target) const = 0;
    // The kept name of the recording after a failed indirect close (empty otherwise).
    QString KeptRecordingName() const { return m_sKeptAs; }

protected:
    // The same for a file this object encodes itself, while it is open for writing.
    virtual void deferDirectWrites(bool) {}
    virtual bool releaseDirectWrites() { return true; }
    [[nodiscard]] virtual qint32 OpenReadFile(const QString& sFile) = 0;
    [[nodiscard]] virtual qint32 OpenWriteFile(const QString& sFile) = 0;
    void warn(qint32 number, const QString& source, const QString& description) const
    {
        CodecFileSupport::SendWarning(m_pParent, number, source, description);
    }
    // The end of an indirect write: closes the temporary object and converts its WAV with arguments.
    [[nodiscard]] qint32 closeIndirect(const QStringList& arguments, const QString& source);
    // The first steps of opening sFile for reading: false for a missing or empty file (nothing is
    // opened or closed then); otherwise a write in progress is closed and the names are set.
    bool prepareRead(const QString& sFile);

    bool m_bWriteIndirect = false;
    std::shared_ptr<IAudioFile> m_oTempFile;   // the temporary WAV of an indirect write
    bool m_bWriteOpen = false;                 // a direct write is open (or failed to close)
    qint64 m_lSamples = 0;                     // sample frames written or read since open or seek
    QString m_sAudioFileName;
    QString m_sRecordedFileName;
    QString m_sKeptAs;
    PartFile::Lock m_partLock;   // our claim on the temporary while it is written
    IAudioFileEventSink* m_pParent = nullptr;  // held without a reference; the owner clears it
};
