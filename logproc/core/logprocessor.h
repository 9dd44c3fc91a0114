// The log processor's work: load the enabled logs, list the hours whose dates have come, standardise,
// archive or delete them, tidy the day folders, tell the capture program, and exit or wait for the
// next hour. Timers follow platform::Clock; the window only shows what this reports.
#pragma once

#include "logproc/core/actionlist.h"
#include "logproc/core/cloglist.h"
#include "logproc/core/filereencoder.h"
#include "logproc/core/logproccommandline.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

namespace platform {
class ClockTimer;
class MessageWindow;
}

// The walk state shared by the timers between ticks.
struct ProcessState {
    bool bListsStarted = false;
    qint64 hDayFind = 0;
    QString sDayFolder;
    qint64 hHourFind = 0;
    qint32 iLogIndex = 0;
    qint32 lItemsDone = 0;
    qint32 lItemIndex = 0;
    qint32 lItemCount = 0;
    bool bProcessStarted = false;
    bool bConverting = false;
    bool bListDone = false;
    bool bGroupActive = false;
    std::shared_ptr<CLogProcessEntry> oEntry;
    qint32 oEntryPosition = 0;     // the entry's log position in the log list
    QString sFile;
    QString sHourPath;
    qint64 hFileFind = 0;          // the group's file search
    qint32 lFilesDone = 0;
    bool bGroupError = false;
    qint32 iLogProcStart = 5;
    bool bDaySearchEnded = false;  // the current log's day search ended in this tick
};

class LogProcessor : public QObject {
    Q_OBJECT
public:
    static constexpr char kTitle[] = "Log Processor";
    static constexpr char kCaptureWindow[] = "HarvestorMsgHandler";

    explicit LogProcessor(const LogProcCommandLine& commandLine, QObject* parent = nullptr);
    ~LogProcessor() override;

    // The window's load: reads the intervals, starts the debug clean-up and the first pass.
    void start();
    // The restart button: a new pass now.
    void restart();
    // A close from the user: true when it may go ahead at once; false when work is running and the
    // user must be asked (then call confirmClose with the answer).
    bool closeMayProceed() const;
    void confirmClose(bool yes);
    // Ends the program's work: "IDLE", timers stopped, log list cleared. Emits unloaded once.
    void unload();

    // State for the window and tests.
    bool ProcessorActive() const { return m_processorActive; }
    const ActionList& items() const { return m_items; }
    const CLogList& logList() const { return m_logs; }
    const ProcessState& state() const { return m_state; }
    QString currentFileText() const { return m_currentFile; }
    QString allDoneText() const { return m_allDone; }
    bool restartEnabled() const { return m_restartEnabled; }
    QDateTime lastActivity() const { return m_dtLastActivity; }
    bool stopRequested() const { return m_bStopRequested; }
    bool isUnloaded() const { return m_unloaded; }
    bool isWaiting() const;
    int lastProcessedHour() const { return m_iLastProcessedHour; }
    void setLastProcessedHour(int hour) { m_iLastProcessedHour = hour; }
    FileReencoder& reencoder() { return *m_reencoder; }

    // Texts from other programs ("SHUTDOWN", "RESPOND").
    void handleMessage(const QString& text);
    // The common format of "RESPONSE" times.
    static QString DateToText(const QDateTime& when);
    // The key under which the processor's own settings live.
    static QString processorKey();
    // Wait-timer and debug-clean-up ticks, callable directly by tests.
    void waitTick();
    void clearUpDebugTick();
    void setDebugFreeSpaceSource(std::function<qint64(const QString&)> source) { m_freeSpaceSource = std::move(source); }

signals:
    void layoutChanged(bool active);
    void currentFileChanged(const QString& text);
    void fileProgressChanged(int percent);
    void hourProgressChanged(int percent);
    void allDoneTextChanged(const QString& text);
    void restartEnabledChanged(bool enabled);
    void itemsChanged();
    void minimiseRequested();
    void unloaded();
    void messageSent(const QString& text);
    // A line for whoever started the program (its stderr): why it ends without working.
    void endNotice(const QString& text);
    // A line for whoever started the program (its stderr): a problem found at the start that the
    // work will meet.
    void startNotice(const QString& text);

private:
    void send(const QString& text);
    void touch();
    void setCurrentFile(const QString& text);
    void setAllDone(const QString& text);
    void setRestartEnabled(bool on);
    void SetProcessorActive(bool active);
    void RestartProcessing();

    void loadLogsTick();
    void prepareTick();
    void prepareStep();
    void startDaySearch();
    void examineHour(const QString& infPath);
    void examineHourWithoutInf(const QString& infPath);
    void addRow(const std::shared_ptr<CLogProcessEntry>& entry);
    void finishList();
    void reportPrepareError(const QString& text, qint32 number, const QString& hourEntry);

    void processTick();
    void processLoop();
    bool startGroup();
    bool nextGroupFile();
    // An audio file of the group's hour that is a regular file; any other of that form is said.
    bool isGroupFile(const QString& name);
    bool setUpFile();
    void finishGroup();
    void deleteHour();
    void onFileFinished(bool groupError);
    void endOfPass();
    void actionLog(const QString& line);
    void recoverTemporaries(const QString& hourPath);

    void PerformFolderTidyup();
    bool settingsStoreIsPrivate() const;

    LogProcCommandLine m_cmd;
    CLogList m_logs;
    ActionList m_items;
    ProcessState m_state;
    FileReencoder* m_reencoder = nullptr;
    platform::MessageWindow* m_window = nullptr;
    platform::ClockTimer* m_tmrLoadLogs = nullptr;
    platform::ClockTimer* m_tmrPrepareLists = nullptr;
    platform::ClockTimer* m_tmrProcess = nullptr;
    platform::ClockTimer* m_tmrWait = nullptr;
    platform::ClockTimer* m_tmrClearUpDebug = nullptr;
    std::function<qint64(const QString&)> m_freeSpaceSource;

    bool m_bStopRequested = false;
    bool m_bUserClosed = false;
    bool m_bSaveArcs = false;
    bool m_bExitWhenDone = true;
    bool m_processorActive = false;
    bool m_unloaded = false;
    bool m_restartEnabled = false;
    bool m_loopQueued = false;
    int m_iLastProcessedHour = -1;
    QDateTime m_dtLastActivity;
    QString m_currentFile;
    QString m_allDone;
    QString m_prxFile;
    QString m_currentHourEntry;
};
