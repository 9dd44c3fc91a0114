// The main window's list of log windows: one window (and recorder) per log, numbered 1 to the
// count without gaps. Loads every configured log at start, adds logs (new ones, or a disabled one
// brought back), deletes a log after two confirmations, and finds a log's window or recorder by
// number. Windows, dialogs and questions are reached through the hooks.
//
// A log the store knows whose folder holds no settings file at the start (the disk it is on not
// mounted) is not made anew with default settings: it waits (CLogRecorder::WaitForFolder), the
// other logs load and record, and once the file is there the log loads it and starts when it
// starts with the program.
//
// Nothing here touches a log's folder on the event loop: its folders are made and its settings
// file read by the log's writer, into a copy the live log takes back on the loop. A load is waited
// for with the loop turning (LoopWait, at most CLogRecorder::kWriterAnswerMs: a log not loaded by
// then waits for its folder as one without its settings file); the program's start gives every
// log's load at once and waits up to kLoadWaitMs (on the program's clock) for those whose folder
// answered the start's claim (SingleInstance): a log whose disk has not answered by then is loaded,
// and started with the program, once it does, and the others go on meanwhile. Add a Log and Delete Log wait for the log's writer the same way; what
// was not done in time is said, and a deletion whose files were not let go leaves the log as it is.
#pragma once

#include "capture/shell/core/ilogwindow.h"
#include "shared/general/settingskeys.h"

#include <QPromise>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class CLog;
class CLogRecorder;
class ProgramSettings;

class LogWindowList {
public:
    // Highest log count taken from the settings; a larger stored count is replaced by the highest
    // logger key that exists below it.
    static constexpr int kMaxLogCount = SettingsKeys::kMaxLogCount;

    // settings: the program's settings (the add-log wizard switch, the silence inversion, the
    // system directory); they outlive the list.
    explicit LogWindowList(const ProgramSettings& settings);
    ~LogWindowList();
    const ProgramSettings& Settings() const { return m_settings; }

    // Lookups (nullptr when there is no such window).
    ILogWindow* GetLogControlForm(qint16 logNum) const;
    ILogWindow* GetLogControlFormByLogger(qint16 logNum) const;
    CLogRecorder* GetLogRecorder(qint16 logNum) const;
    int GetLogCount() const { return int(m_windows.size()); }
    const std::vector<std::unique_ptr<ILogWindow>>& windows() const { return m_windows; }

    // The stored `LogCount`, checked.
    static int StoredLogCount();

    void LoadLogs();
    // A log whose load at the program's start has not come back from its disk by then is left
    // to be started once it is loaded (CLogRecorder::Loading).
    static constexpr int kLoadWaitMs = 10000;
    bool AddNewLog(qint16 iLogNum, bool bReadFromDisk, bool bDisplaySettings, bool bShow);
    bool DeleteLog(qint16 index);
    // Takes new storage periods for a log from the disk space planner.
    void SaveLogFromPlanner(const CLog& oNewLog);
    // Unloads every window, last first (the program's end).
    void UnloadAll();

    // Hooks the main window fills.
    std::function<std::unique_ptr<ILogWindow>()> createWindow;
    std::function<void(ILogWindow*)> windowUnloading;   // before a window is destroyed
    std::function<void(bool bResize)> arrange;
    std::function<void(const QString& text)> splashProgress;
    // The add-log wizard: false when cancelled; sets startNow from its own choice.
    std::function<bool(CLogRecorder& recorder, bool& startNow)> runAddLogWizard;
    // The log settings dialog for a log, modal: false when cancelled.
    std::function<bool(qint16 logNum)> runLogSettings;
    std::function<bool(const QString& question)> askYesNo;
    // A box with caller-given buttons; returns the chosen caption.
    std::function<QString(const QString& prompt, const QStringList& buttons)> customBox;
    std::function<void()> updateMonitorList;
    std::function<void(bool)> setRemoveLogsEnabled;
    std::function<void(bool busy)> setBusy;
    std::function<void(const QString&)> reportError;
    // A log that waited for its folder loaded its settings and starts with the program: started as
    // at the program's start (a refusal is the hook's to tell).
    std::function<void(CLogRecorder& recorder)> startLoadedLog;
    // The system directory file a deleted log is taken out of.
    std::function<QString()> systemDirectory;

private:
    // Whether any log's load is still out.
    bool anyLoading() const;
    // One is loading whose folder's claim at the start has answered: the start waits for it. A log
    // whose folder has not answered its claim is not waited for: it starts once it is loaded.
    bool anyAwaitedLoading() const;
    // The program's settings a loaded log's settings file follows: closed to others when it holds
    // passwords, and the program's silence inversion (written only where the file holds the other
    // value), both by the log's writer.
    void keepProgramSettings(CLogRecorder& recorder);
    void busy(bool on);
    int highestEnabledLog() const;
    void unloadWindow(size_t index);
    // The folder a log waited for holds its settings again.
    void folderBack(CLogRecorder& recorder);
    // Reads the log's settings file by its writer (known: a log the store knows, which waits for
    // its folder when the file is not there; makeFolders: its folders are made first) and has the
    // live log take it on the loop; then runs afterwards. A damaged file is not taken: the log waits
    // for its folder as for a missing file, and says why. Waited for (the loop turning) unless the
    // program's start gives every log's load at once.
    void loadFromFolder(CLogRecorder& recorder, bool known, bool makeFolders, std::function<void()> then = {});
    // The start's loads given at once: waited for (LoopWait) up to kLoadWaitMs on the program's
    // clock; those still out are said.
    void waitForLoads();
    // A wait for the log's writer ended before what was not done (what) was done: said.
    void notDone(CLogRecorder& recorder, const QString& what);
    // A log loaded after the program's start went on without it: its settings file kept to its
    // owner, the silence inversion, the operator told (text), and started with the program.
    void loadedLate(CLogRecorder& recorder, const QString& text);
    ILogWindow* windowOf(const CLogRecorder& recorder) const;
    // A log that waits for its folder says so in the debug log and its window, and in the error
    // list when asked (the program's start tells the error list of its own).
    void sayWaiting(CLogRecorder& recorder, bool toErrorList);
    // What a write of the log's settings found of its file (damaged, or sound again): its window and the error list.
    void saySettingsFile(CLogRecorder& recorder, const QString& text);

    const ProgramSettings& m_settings;
    std::vector<std::unique_ptr<ILogWindow>> m_windows;
    // The program's start: its loads are given at once, not waited for one by one.
    bool m_startLoads = false;
    // The program's start went on without the logs still loading.
    bool m_startWentOn = false;
    // The start's wait for the loads, finished once none is out.
    QPromise<void>* m_loadsWait = nullptr;
};
