// What one setup wizard run works on: copies of the logs of the run, the logic units and the
// e-mail alert settings. Nothing here reaches the settings store before the run is committed.
#pragma once

#include "capture/engine/cemailsettings.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "shared/logmodel/cstream.h"
#include "shared/logmodel/clog.h"

#include <array>
#include <map>
#include <memory>

struct WizardLogEntry {
    std::shared_ptr<CLog> Log;
    std::shared_ptr<CStream> Stream;
    // 0-based number of the log's last output format page (one page: 0).
    qint32 LastOutputPage = 0;
    // Deepest folder of the typed log folder that already existed at the last check; "" when it failed.
    QString PathCheckParent;
};

struct WizardRunState {
    // The logs of the run by logger number (a wizard log's number is its table index).
    std::map<int, WizardLogEntry> m_Logs;
    int m_iLogCount = 0;
    // The log whose pages are shown; 0 before the first log page.
    int m_iCurrentLog = 0;
    // The logger number of an add-log or edit-log run; 0 in the first-run and logic-card runs.
    int m_iEditLogNum = 0;
    // The output shown by the output format page; -1 when a log's pages are entered forward.
    int m_iCurrentOutput = -1;
    // The logic-card run configures the units and nothing else.
    bool m_bLogicCardRun = false;
    // True once the run has ended without saving.
    bool m_bCancelled = false;
    // Base folder of the automatically assigned log folders.
    QString m_sBaseLogPath;
    // 1-based wave input device given to new logs; -1 when no device qualified.
    int m_iDefaultSoundCard = -1;
    // Units 1 to 3 at indexes 0 to 2.
    std::array<HardwareUnit, 3> m_HardwareCards{};
    std::shared_ptr<CEmailSettings> m_oEmailSettings;

    WizardLogEntry* entry(int logNum)
    {
        auto it = m_Logs.find(logNum);
        return it == m_Logs.end() ? nullptr : &it->second;
    }
    WizardLogEntry* currentEntry() { return entry(m_iCurrentLog); }
};
