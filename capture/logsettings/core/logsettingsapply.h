// The Apply command of the log settings dialog: checks, backup, commit into the live log, folders, client
// proof, system directory, comments share, retroactive periods, saving. What it does in the log's
// folders is the log's writer's (a folder transfer a worker's), waited for with the event loop
// turning (LoopWait, bounded: a step whose disk does not answer in time is refused or left out,
// and said); the prompts between are the loop's.
#pragma once

#include "capture/logsettings/core/foldertransfer.h"
#include "capture/logsettings/core/logsettingsvalues.h"

#include <memory>
#include <vector>

class CLog;
class CLogRecorder;
class ClogPeriods;
class CStream;
class LogSettingsHost;
class LogSettingsPrompts;

class LogSettingsApply {
public:
    LogSettingsApply(LogSettingsHost& host, LogSettingsPrompts& prompts);

    // Runs one Apply. False when it was refused (the dialog marks its Apply button); the values keep the
    // changes a refused Apply may make (an unticked admin report, a computed client folder). After a
    // completed Apply periods holds fresh copies of the log's outputs.
    bool Run(LogSettingsValues& v, std::vector<std::shared_ptr<ClogPeriods>>& periods);

    // Tests take the copy path on one file system.
    void setTransferOptions(const FolderTransfer::Options& options) { m_transferOptions = options; }

    static constexpr const char* kStopFirst = "Stop the Log before you change its folders or its segment length!";

private:
    // The steps of one Apply, in their order. A check returns false when it refused (its message
    // shown, its tab selected).
    bool refuse(int tab, const QString& text, int style);
    // What the operator is told when the log's writer did not answer in time (what was not done).
    QString notDoneText(const QString& what) const;
    bool headChecks(LogSettingsValues& v);
    bool stopFirstCheck(const LogSettingsValues& v, const CLog& log, const CStream& stream);
    bool soundCardQuestion(const LogSettingsValues& v, const CStream& stream);
    bool sharesQuestion(LogSettingsValues& v);
    void makeBackup(const CLog& log);
    void prepareFolders(const CStream& stream);
    void moveLogFolder(LogSettingsValues& v, CStream& stream);
    void updateDirectoryEntry(LogSettingsValues& v, CLog& log, CStream& stream);
    void moveComments(LogSettingsValues& v, CLog& log, CStream& stream);
    void commitSoundCard(const LogSettingsValues& v, CLogRecorder& recorder, CStream& stream);
    void commitOutputs(std::vector<std::shared_ptr<ClogPeriods>>& periods, CLog& log);
    void commitPeriods(const LogSettingsValues& v, CLog& log, const CStream& stream);
    void commitClientAccess(const LogSettingsValues& v, CLog& log);
    void commitLines(const LogSettingsValues& v, CLog& log);
    void commitDls(const LogSettingsValues& v, CLog& log);
    void commitSilence(const LogSettingsValues& v, CLog& log);
    void commitSerial(const LogSettingsValues& v, CLog& log);
    void save(const CLog& log, CStream& stream, CLogRecorder& recorder);
    void tellMainWindow(const CLog& log, const QString& oldZirName, bool oldZirEnabled);

    LogSettingsHost& m_host;
    LogSettingsPrompts& m_prompts;
    FolderTransfer::Options m_transferOptions;
    bool m_busy = false;
    // The log's recorder during a run: its writer does the work in the log's folders.
    CLogRecorder* m_recorder = nullptr;
};
