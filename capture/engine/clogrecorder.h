// The recording engine of one log: takes the log's audio buffers, writes them into segment files
// through three segments (previous, current, next), rolls over at segment boundaries, keeps the
// system marks of logic lines, silences, serial and DLS texts, and watches for silence.
#pragma once

#include "capture/engine/cevent.h"
#include "capture/engine/hourmarks.h"
#include "capture/engine/logwriter.h"
#include "capture/engine/testgate.h"
#include "platform/clock/clock.h"
#include "platform/clock/wallclocksteps.h"
#include "platform/wave/wavetypes.h"
#include "platform/widgetry/loopwait.h"
#include "platform/widgetry/sdate.h"
#include "shared/general/cbderr.h"
#include "shared/logtypes/messageguid.h"
#include "shared/logtypes/waveformatrecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <functional>

#include <array>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

class CLog;
class CStream;
class ConversionQueue;
class IndirectConversion;
namespace platform {
struct CaughtError;
}

class CLogRecorder : public QObject {
    Q_OBJECT
public:
    explicit CLogRecorder(QObject* parent = nullptr);
    ~CLogRecorder() override;

    // Monitor buffer.
    void AllocBuffers();
    void FreeBuffers();
    bool AutoStart() const;
    void setAutoStart(bool value);
    qint32 TotalRecordBufferSize() const { return mlTotalRecordBufferSize; }
    void setTotalRecordBufferSize(qint32 value) { mlTotalRecordBufferSize = value; }
    // Levels 0..100 of one level report.
    void AudioLevelUpdate(qint16 MaxLeftLevel, qint16 MaxRightLevel);
    // One chunk of 16-bit PCM in the record format; may be rewritten in place (channel mode).
    // Every frame lands in the segment files by when it was captured: captured tells where the
    // chunk lies in its device's stream (its first frame's number and capture time); a chunk
    // without it is taken as captured just before it arrived, following on from the last one.
    // The roll-over comes with the chunk that holds the next segment's boundary (once that
    // segment is prepared), and the chunk is split there: however late it arrives, the audio
    // before the boundary ends the old segment's files and the rest begins the new one's.
    void BufferReceived(void* ptrBuffer, qint32 BufferSize, const platform::CaptureStamp& captured);
    // How far the capture clock may stray from where the audio lies by its frames before a
    // roll-over follows the clock rather than the frames: more than the jitter of the clock's
    // reading, so that segments hold their span to the frame; a card's drift, or a loss longer
    // than silence stands in for, are followed at the next boundary (a clock set at once: see
    // followClockSet). Where the clock puts the boundary before the frames do, the frames missing
    // end the segment as silence: a full segment holds its span.
    static constexpr qint64 kPlacementSlackMs = 20;
    // Audio that reaches the log later than this after its capture came late because the program
    // could not take it (its event loop stood): a writer that falls behind in the queue's span after
    // it, and is not held by its disk, is behind because the audio came all at once.
    static constexpr qint64 kLateIntakeMs = 5000;
    static constexpr qint64 kWriterHeldMs = 1000;
    void AddToEventHistory(const QString& sText);
    std::shared_ptr<CStream> Stream() const { return m_oStream; }
    void setStream(std::shared_ptr<CStream> stream);
    std::shared_ptr<CLog> Log() const { return m_oLog; }
    void setLog(std::shared_ptr<CLog> log);
    // The queue the conversions of its outputs written through a temporary WAV go to: the
    // program's, handed to every recorder before it starts. A recorder handed none (a test's, the
    // demo's) converts through the one of its own it is made with.
    void setConversions(ConversionQueue* queue);
    ConversionQueue& Conversions();
    void SetSilenceLine(qint16 iLine, qint32 lState);
    void GetPhysicalSilenceLines(qint16 iLine, qint32& lUnit, qint32& lLine) const;
    void ProcessHardware(qint16 iUnit, qint16 iLine);
    bool LogLocked() const { return mbLogLocked; }
    void setLogLocked(bool value);
    // Refusals raise RaisedError with the source "CLog.StartLogging". A stop moments before is
    // waited for first (the event loop turning). The start's recovery of a killed run is the log's
    // writer's first work; the audio is taken at once and waits for the writer behind it.
    bool StartLogging();
    // Stops at once; the writer closes the log's files and Stopped tells when it has.
    void StopLogging();
    // Whether a stop's files are still being closed.
    bool Stopping() const { return m_writer.Stopping(); }
    // How long a window waits for the log's writer (LoopWait, in real time): a start, a settings
    // Apply, Add a Log and Delete Log then give up, said, and the writer's work already begun goes
    // on in order.
    static constexpr int kWriterAnswerMs = 60000;
    // Waits (LoopWait) until a stop's files are closed; false when they were not by the bound or
    // the program's loop ended meanwhile.
    bool WaitUntilStopped();
    // Before a stopped log's folder is removed or moved: waits as WaitUntilStopped, takes back the
    // conversions of the log's WAVs (they stay for the next start's recovery to convert) and waits
    // until the writer has nothing left to do, so that nothing of this program writes into the
    // folder any more. False when that was not so within the bound (the folder must then stay).
    bool ReleaseFiles();
    // File work on the log's folder done by the log's writer after all it was given before, waited
    // for (LoopWait) at most kWriterAnswerMs. Its result comes back by value (work without a result:
    // true), none (false) when it was not done by then or the program's event loop ended meanwhile:
    // work the writer had not begun is then dropped, work it had begun ends on the writer and its
    // result goes nowhere. So work keeps nothing of the caller's frame: it captures by value.
    template <typename Work>
    auto RunOnWriter(Work work)
    {
        using R = std::invoke_result_t<Work&>;
        const QFuture<R> future = OnWriter(std::move(work));
        if constexpr (std::is_void_v<R>)
            return LoopWait::For(future, writerWaitText(), writerWaitBound()) == LoopWait::End::Done;
        else
            return LoopWait::Result(future, writerWaitText(), writerWaitBound());
    }
    // The same work without waiting: its future finishes once the writer has done it, cancelled
    // (without a result) when its work threw; work not begun when the future is cancelled is dropped.
    template <typename Work>
    auto OnWriter(Work work) -> QFuture<std::invoke_result_t<Work&>>
    {
        using R = std::invoke_result_t<Work&>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        m_writer.Run([promise, work = std::move(work)]() mutable {
            if (promise->isCanceled())
                return;
            promise->start();
            if constexpr (std::is_void_v<R>)
                work();
            else
                promise->addResult(work());
            promise->finish();
        });
        return future;
    }
    // The same work, then done (when given) on the event loop once the writer has done it (never
    // once the recorder is gone).
    void RunOnWriterThen(std::function<void()> work, std::function<void()> done);
    // What the operator is shown while a window waits for the log's writer, and its bound.
    QString writerWaitText() const;
    static LoopWait::Bound writerWaitBound() { return {kWriterAnswerMs}; }
    // The log's folder holds no settings file (the disk it is on not mounted: an empty mount point):
    // its settings were not loaded, and the log neither starts (StartLogging refuses) nor writes
    // into the folder until the file is there again. The log's writer looks for it every
    // kFolderCheckMs (the event loop never waits for a disk that may stall), and LogFolderBack
    // tells when it is there. A settings file that is there but damaged (CLog::SettingsFileDamage,
    // damage: why) is waited for the same way, until a sound one is in its place; the file is left
    // as it is, and LogFolderDamaged tells when the look finds a damaged file not said yet.
    static constexpr int kFolderCheckMs = 5000;
    void WaitForFolder(const QString& damage = QString());
    // The log's settings are taken from its sound settings file: from now on each write of its
    // settings (the positions at every close, the settings dialog's) first has the log's writer look
    // at the file, and a file damaged meanwhile is left as it is, byte for byte, while the log goes on
    // recording with the settings it has. LogSettingsDamaged tells each damage found (once), and
    // LogSettingsSound a file sound again, which is written into as before.
    void WatchSettingsFile();
    // Why the settings file was last found damaged by a write; empty while it is sound.
    QString SettingsDamage() const { return m_settingsDamage; }
    QString SettingsDamagedText() const;
    QString SettingsSoundText() const;
    bool WaitingForFolder() const { return m_waitingForFolder; }
    // What the operator is told of a log that waits for its folder.
    QString WaitingForFolderText() const;
    // The log's settings are being read from its folder by its writer, its disk slow to answer (the
    // program's load): until they are taken, the log neither starts (StartLogging refuses) nor
    // writes its settings, which would be the defaults.
    void SetLoading(bool loading);
    bool Loading() const { return m_loading; }
    // What the operator is told of a log still being loaded.
    QString LoadingText() const;
    // Whether the log's settings are not there to be shown, saved or recorded with: it waits for its
    // folder, or is still being loaded from it. FolderAvailabilityChanged tells of each change.
    bool FolderUnavailable() const { return m_waitingForFolder || m_loading; }
    void SetLineActive(qint16, qint32, bool) {}
    void ChangeVolume(qint32 lLevel);
    void PlayerError(qint32 lError);
    void LoadDefaults();
    const void* pLastBuffer() const { return m_lastBuffer.isEmpty() ? nullptr : m_lastBuffer.constData(); }
    qint32 sLastBuffer() const { return qint32(m_lastBuffer.size()); }
    qint32 lSilenceOffSet() const { return mlSilenceOffSet; }
    void setlSilenceOffSet(qint32 value) { mlSilenceOffSet = value; }
    void ChangeServerName(const QString& sOldName, const QString& sNewName);
    // The log's silence inversion as it is now, written by its writer into the settings file that
    // is there (a folder without one, or a log waiting for its folder, gets nothing).
    void SaveInvertSilences();
    // The log's settings file, when it holds passwords, closed to others by the log's writer.
    void KeepSettingsPrivate();
    // A write of the log's settings file made on the event loop with the values as they are now
    // (CLog::SaveLater), done by the log's writer after all it was given before; failed (when
    // given) runs on the event loop when it was not all written. A log waiting for its folder
    // writes nothing into it: false.
    bool WriteSettings(std::function<bool()> write, std::function<void()> failed = {});
    bool IsRunnable() const;
    void SetDLSText(const QString& sText);
    void ProcessSerial(qint16 iSource, const QDateTime& dtMessage, const QString& sServiceID, qint32 lLevel,
                       const MessageGuid& MsgGroup, const QString& sMsg);

    // The three segments (read by tests and the log window).
    CEvent* PrevEvent() const { return m_prev.get(); }
    CEvent* CurrentEvent() const { return m_current.get(); }
    CEvent* NextEvent() const { return m_next.get(); }
    // Whether the log's writer still has work, or an answer still to tell.
    bool Busy() const { return m_writer.Busy(); }
    // Tests: a hook a thread passes at a gate (e.g. to hold it while the test checks that the
    // event loop turns); none by default. Writer: the log's writer before each command of a
    // segment; Removal: before it removes an earlier recording's copy after a close; Recovery: the
    // start's recovery before it touches a file.
    enum class Gate { Writer, Removal, Recovery };
    void setTestGate(Gate gate, std::function<void()> hook);
    // Tests on the simulated clock whose audio stands for a card's, which does not wait for room.
    void setWriterWhenFull(LogWriter::WhenFull whenFull) { m_writer.setWhenFull(whenFull); }
    qint16 HaveRunLog() const { return miHaveRunLog; }
    // Record number of the open logic-line mark of unit 1..3, line 1..16 (0: none).
    qint32 HardwareMark(int unit, int line) const;
    // Record numbers are known once the writer has told what the hour's file held before the run's
    // first mark (0 until then, and for none).
    qint32 DLSMark() const { return m_dls.record(); }
    qint32 SerialMark(int source) const;
    qint32 LeftSilenceMark() const { return m_leftSilence.record(); }
    qint32 RightSilenceMark() const { return m_rightSilence.record(); }

    // The names of the capture program's serial text sources, in number order: a log's defaults
    // take them as its serial sources' descriptions. Set by the program; none until then.
    static void setSerialSourceNames(std::function<QStringList()> names);

    // The capture key's "InvertSilences" = 1, read once by the program at start.
    static void setInvertedDetector(bool inverted);
    static bool invertedDetector();
    // The system mark file of the current segment's hour; empty while it has no position.
    QString CurrentHourMarkFile() const;

    // The e-mail a silence sends (exposed for the window and the tests).
    static QString SilenceEmailSubject();
    QString SilenceEmailBody(qint32 code, qint16 level) const;

signals:
    // A stop's files are closed.
    void Stopped();
    // A segment closed at its end (not cut short by a stop): the files it was written to.
    void SegmentClosed(const QStringList& files);
    void AudioLevelUpdateEvent(double dLeft, double dRight);
    void AudioRateChanged();
    void AddToEventHistoryEvent(const QString& sText);
    void LogPathChange(const QString& sNewFolder);
    void AutostartChange(bool bValue);
    void AutoStartEnabledGet(bool& bEnabled);
    void LogEnabled(bool bValue);
    void SoundCardChange(qint16 iDevice);
    void StartRecordEngine();
    void StopRecordEngine();
    void GetBufferLength(qint32& lLength);
    void GetBufferLengthSecs(double& dSeconds);
    void LockLog(bool bValue);
    void StartLoggingEvent();
    void StopLoggingEvent();
    void SetHardwareLine(qint16 iLine, qint32 lColour, bool bActive);
    void NonFatalError(CBDErr& oErr);
    void FillMonitorBuffer(void* ptrBuffer, qint32 lBytes);
    void GetRecordFormat(WaveFormatRecord& oFormat);
    void ChangeZIRPassword(const QString& sService, const QString& sPassword);
    void NameChange(const QString& sName);
    void LogNumChange(qint16 iNum);
    void HardwareLoggingChange();
    void ZIRLoggingChange();
    void SilenceLoggingChange();
    void PeriodChange();
    void NewDLSText(const QString& sText);
    void SendEmail(const QString& sAddress, const QString& sSubject, const QString& sBody);
    // The folder a log waited for holds its settings file again (WaitForFolder).
    void LogFolderBack();
    // The folder a log waits for holds a damaged settings file not said yet (one come back, or
    // damaged otherwise than said): the log waits on, and WaitingForFolderText tells the damage.
    void LogFolderDamaged();
    // A write of the log's settings found the file damaged (SettingsDamagedText) or sound again.
    void LogSettingsDamaged();
    void LogSettingsSound();
    // The log begins or ends waiting for its folder: nothing may write its settings meanwhile.
    void FolderAvailabilityChanged(bool unavailable);

private:
    static constexpr qint32 kErrorBase = qint32(0x80040000);
    // An open system mark kept by the recorder: its place among the run's marks of its hour's file
    // and where it starts in that hour, or pending while the log has no segment position yet (opened
    // when the first segment starts).
    struct OpenMark {
        std::shared_ptr<HourMarks> hour;
        qint32 nth = 0;
        float start = 0;
        bool pending = false;
        bool ended = false;   // ended at a clock set just before its own end came: that end writes nothing
        qint32 line = 0;
        qint32 level = 0;
        MessageGuid id;
        QString text;
        bool isOpen() const { return nth > 0 || pending; }
        bool written() const { return nth > 0 && hour; }   // (its record is known, ended or not)
        qint32 record() const { return written() ? hour->Record(nth) : 0; }
    };
    // Told on the event loop once the log's writer has written a mark: the write's result (0 when
    // written) and the mark's record number.
    using MarkWritten = std::function<void(qint32 result, qint32 record)>;
    // Times in ms of stored time (HourMarks::storedNowMs), on the clock as it stands now: a clock
    // set moves them with it, so that the time below the threshold keeps its length.
    struct SilenceChannel {
        bool below = false;
        qint64 belowSinceMs = 0;
        qint64 markFromMs = 0;   // where its mark would start: belowSinceMs, or a later clock set's new time
        // The silence before the last clock set while it was below, on the clock as it stood then
        // (from < 0: none): marked with the rest of it.
        qint64 beforeSetFromMs = -1;
        qint64 beforeSetToMs = -1;
        bool marked = false;
        bool alarm = false;
    };

    std::unique_ptr<CEvent> MakeEvent();
    void giveOutputFormats(CEvent& event) const;
    void connectEvent(CEvent* event);
    void connectWriter();
    void replaceEvents();
    // The segment whose placement has this number; none when it has moved on.
    CEvent* eventOf(quint64 segment) const;
    // What a segment's close tells: failed closes, files of the wrong length, conversions to queue.
    void segmentClosed(const LogWriter::CloseReport& report, const CloseOutcome& outcome);
    void StartNextEvent();
    // Writes frames [first, first + count) of the chunk to the current segment at their place.
    void writeFrames(const char* chunk, const platform::CaptureStamp& at, qint64 first, qint64 count);
    // The device frame that was captured at a moment of stored time (microseconds since 1970), by
    // a chunk's capture stamp.
    qint64 frameAt(const platform::CaptureStamp& at, qint64 storedUs) const;
    // Whether the next segment can take over at its boundary (prepared, or being prepared).
    bool nextIsReady();
    // The wall clock set since the last look: said in the debug log (and in the action log when it
    // is followed), the audio's stamps watched for the jump that follows it, and the open marks
    // taken over to the new time; then the open marks follow the clock into the hour it reached.
    // Called for a buffer, a tick or a mark; ending: open marks about to end (a text with its next, a
    // silence whose sound came back), which end at the set and do not go on. Answers now (stored ms)
    // as the look read the clock, the time the caller's marks take: a read after it may hold a
    // further set that only the next look takes over.
    qint64 noticeClockSet(const OpenMark* ending = nullptr, const OpenMark* alsoEnding = nullptr);
    // A chunk whose stamp jumped with a clock set: the current segment closes at its real length and
    // the audio goes on from the chunk in the segment that holds its new time, under a name of its
    // own where that segment was recorded already (nothing recorded is overwritten).
    void followClockSet(const platform::CaptureStamp& at);
    void onTimer();
    void onTimerGuarded();
    // One look for the settings file of the folder the log waits for, on the writer.
    void checkFolder();
    // Waits, the loop turning, until no writer of a recorder that went still closes files in the
    // log's folder.
    bool waitForGoneWriters();
    // The steps of StartLogging, in order. A refusal raises RaisedError; giveUpStart lets go of
    // the folder's claim first (the writer did not answer, or earlier files are still open).
    void refuseUnlessFolderReady() const;
    QString wmaProblemOrRefuse();   // what to tell when WMA outputs record into WAVs
    void refuseUnlessRunnable() const;
    [[noreturn]] void giveUpStart(const QString& why);
    void claimFolder();
    void waitForEarlierFiles();
    void takeRecordFormat();
    void placeFirstSegment();
    void startDevice();
    void prepareFirstSegments();
    void announceStart(const QString& wmaProblem);
    void showLoggedHardwareLines();
    void CloseAllEvents();
    void ResetSilenceState();
    // now: the stored time (ms) of the report's look at the clock.
    void ProcessSilence(qint32 code, qint16 level, SilenceChannel& channel, OpenMark& silenceMark, qint64 now);
    static QString SilenceText(qint32 code);
    void WriteSerialMark(qint16 iSource, const QString& sServiceID, qint32 lLevel, const MessageGuid& MsgGroup,
                         const QString& sMsg);
    void reportNonFatal(qint32 number, const QString& source, const QString& description);
    // What the one guard caught on a loop-side step, told as a non-fatal error (a raised error keeps
    // its number and source).
    void reportCaught(const QString& where, const platform::CaughtError& e);
    void relaySegmentError(CEvent* sender, CBDErr& err);
    QString logPath() const;
    QString hourMarkFile(const CEvent& event) const;
    // A mark's time is the wall clock's, and so is its hour's file: the system marks of the hour that
    // holds a moment of stored time (ms), one numbering for each file while the log records.
    std::shared_ptr<HourMarks> marksOfHour(qint64 storedMs);
    // Opens a kept mark at a moment (stored ms) in the file of its hour: the next of the hour. The
    // writer writes it (and syncs the file) in order with the log's other files.
    void openMark(qint32 kind, OpenMark& mark, qint64 storedMs, MarkWritten written = {});
    // Ends a written mark at a moment (stored ms), kept within its hour and not before its start (the
    // writer's too).
    void updateMark(qint32 kind, const OpenMark& mark, qint64 storedMs, MarkWritten written = {});
    // Ends a kept mark at a moment (when the log has a current segment) and forgets it.
    void endMark(qint32 kind, OpenMark& mark, qint64 storedMs);
    // Every open mark (logic lines, silences while they are detected, serial texts, the DLS text)
    // with its kind and what the debug log says when it is carried into another hour.
    void forEachOpenMark(const std::function<void(qint32 kind, OpenMark& mark, const QString& carried)>& each);
    // The open marks follow the clock into the hour that holds a moment (stored ms): each ends with
    // its hour and goes on at the start of the new one.
    void carryMarksTo(qint64 storedMs);
    // One open mark taken so into the given hour, which holds the moment.
    void carryMark(qint32 kind, OpenMark& mark, qint64 storedMs, const std::shared_ptr<HourMarks>& hour);
    // The wall clock set by stepMs, seen at now (stored ms, the new time): each open mark ends at the
    // time the clock had reached and goes on at the new time; a silence not yet marked keeps its length.
    void marksFollowClockSet(qint64 stepMs, qint64 now, const OpenMark* ending, const OpenMark* alsoEnding);
    // Marks started while the log had no segment open in its hour's file, opened at start.
    void openPendingMarks(qint64 storedMs);
    double bufferSeconds();
    void endOpenMarksAtStop();
    void resizeSerialMarks();
    void loadDefaultSerial();
    // Gives the log's writer the recovery of what a killed run left; continued: the WAVs the start's
    // segment continues (no killed run's to convert).
    void recoverInterruptedFiles(const QStringList& continued);
    // A segment position from a recording's file name in the log (".<name>.<ext>.wav" included).
    std::shared_ptr<CLogInfo> segmentOfFile(const QString& path) const;
    // The hidden WAVs of indirect outputs in every hour folder of the log: any thread.
    static QStringList findKilledConversions(const QString& logPath);
    // What the start's recovery decided for one of them (off the event loop).
    struct KilledConversion {
        QString source;
        QString target;
        QStringList arguments;   // to convert with; none: not converted
        double seconds = 0;
        QString why;             // not converted: why, and where the recording is kept
        QString kept;
    };
    // Decides, for each WAV a killed run left unconverted, how the segment's close would have
    // converted it (or settles one that cannot be, or had been); outputs: a copy of the log's
    // formats, queued: the WAVs the queue already converts.
    static std::vector<KilledConversion> judgeKilledConversions(const QStringList& candidates,
                                                                const std::vector<std::shared_ptr<IAudioFormat>>& outputs,
                                                                const QStringList& queued);
    // Queues those conversions and tells what could not be converted.
    void finishKilledConversions(const std::vector<KilledConversion>& judged,
                                 const std::function<void(const CLogInfo&)>& recovered);
    // Ends the marks a killed run left open in the hour folder at its last recorded position: any thread.
    static void endMarksLeftOpen(const QString& hourFolder, qint16 segmentLength);
    struct RecoveryFindings;
    // What the start's recovery found, applied on the event loop once the writer has done it.
    void recovered(const RecoveryFindings& found);
    // A line of the history written to the action log of the hour whose folder is given (the one a
    // recording lies in, which exists whatever hour it is now: a wait at the program's end may pass
    // into an hour nothing records in), and shown as every history line is.
    void addToHistoryOfHour(const QString& hourFolder, const QString& sText);
    // Reports the end of a conversion after a segment's close (or of one recovery started): its
    // failure, and a converted file of the wrong length when segmentStart names the segment; or,
    // in the action log, that the program ended before it and left it for the next start.
    void watchConversion(const std::shared_ptr<IndirectConversion>& conversion, const QString& segmentStart,
                         float tolerance, bool recovery);
    void writeMissingHourInformation(const CLogInfo& segment);
    void releaseAlarmLines();
    void settingsFileFound(const QString& damage);

    std::shared_ptr<CStream> m_oStream;
    std::shared_ptr<CLog> m_oLog;
    std::unique_ptr<ConversionQueue> m_ownConversions;
    ConversionQueue* m_conversions = nullptr;
    // Passed by the start's recovery on the writer's thread, which may outlive the recorder.
    std::shared_ptr<TestGate> m_recoveryGate = std::make_shared<TestGate>();
    LogWriter m_writer;        // before the segments: they close their files through it to their end
    std::unique_ptr<CEvent> m_prev;
    std::unique_ptr<CEvent> m_current;
    std::unique_ptr<CEvent> m_next;
    platform::ClockTimer tmrServerActive;
    platform::ClockTimer m_folderCheck;   // while the log waits for its folder
    bool m_waitingForFolder = false;
    QString m_folderDamage;               // why the settings file the log waits on is no settings file
    QString m_settingsDamage;             // why a write found the loaded log's settings file damaged
    // For answers from other threads that outlive the recorder: empty once it is gone.
    std::shared_ptr<CLogRecorder*> m_self = std::make_shared<CLogRecorder*>(this);
    bool m_loading = false;
    bool m_folderCheckRunning = false;    // a look is with the writer
    QByteArray m_lastBuffer;
    qint32 mlLastBufferSize = 0;
    qint16 miHaveRunLog = 0;
    bool mbLogLocked = false;
    qint32 mlTotalRecordBufferSize = 0;
    qint32 mlSilenceOffSet = 0;
    bool mbStopping = false;
    bool m_starting = false;         // a start waits (turning the event loop) for its files
    bool m_stopAfterStart = false;   // a stop came while it waited
    int m_staleEvents = 0;   // segment objects still made with outputs the log has changed since
    WaveFormatRecord m_recordFormat;
    // Where the run's audio lies in its device's stream: the device frame at the current
    // segment's boundary (for the segment it was found for), and the frame the next chunk follows
    // on with.
    struct Placement {
        bool anchored = false;
        quint64 segment = 0;
        qint64 boundaryFrame = 0;
        qint64 nextFrame = 0;
        qint64 nextCapturedUs = 0;   // when the next chunk's first frame was captured, following on
    };
    Placement m_placement;
    platform::WallClockSteps m_wallSteps;
    // Now (stored ms) as the last look at the wall clock read it: the marks' time until the next look.
    qint64 m_clockNowMs = 0;
    // The numbering of each hour's system marks the run writes into (weak: an hour's goes once no
    // open mark is in it and the clock has left it; one that comes back counts its file again), and
    // the hour the clock is in, which the open marks follow.
    std::map<QString, std::weak_ptr<HourMarks>> m_markHours;
    std::shared_ptr<HourMarks> m_clockHour;
    // A clock set noticed whose jump the stamps have not shown yet: until when (elapsed ms) it is
    // waited for; -1: none.
    qint64 m_clockSetUntilMs = -1;
    qint64 m_lateIntakeAtMs = -1;   // the clock's elapsed ms when audio last came late

    std::array<std::array<OpenMark, 17>, 4> m_hardware;   // [unit 1..3][line 1..16]
    std::vector<OpenMark> m_serial;                        // [source 1..SerialCount]
    OpenMark m_dls;

    SilenceChannel m_left;
    SilenceChannel m_right;
    OpenMark m_leftSilence;
    OpenMark m_rightSilence;
    SDate msdLastSilenceEmail;
    std::map<qint32, int> m_lineUse;   // this log's raises of each alarm line id not yet lowered
};
