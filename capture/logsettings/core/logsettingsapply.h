// The Apply command of the log settings dialog: checks, backup, commit into the live log, folders, client
// proof, system directory, comments share, retroactive periods, saving.
#pragma once

#include "capture/logsettings/core/foldertransfer.h"
#include "capture/logsettings/core/logsettingsvalues.h"

#include <memory>
#include <vector>

class ClogPeriods;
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
    LogSettingsHost& m_host;
    LogSettingsPrompts& m_prompts;
    FolderTransfer::Options m_transferOptions;
};
