// What one setup wizard run works on: copies of the logs of the run, the logic units and the
// e-mail alert settings. Nothing here reaches the settings store before the run is committed.
#pragma once

#include "capture/engine/cemailsettings.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "logproc/common/cstream.h"
#include "shared/logmodel/clog.h"

#include <array>
#include <map>
#include <memory>

struct WizardLogEntry {
    std::shared_ptr<CLog> Log;
    std::shared_ptr<CStream> Stream;
};

struct WizardRunState {
    // The logs of the run by logger number (a wizard log's number is its table index).
    std::map<int, WizardLogEntry> m_Logs;
    int m_iLogCount = 0;
    // The logger number of an add-log or edit-log run; 0 in the first-run and logic-card runs.
    int m_iEditLogNum = 0;
    // The logic-card run configures the units and nothing else.
    bool m_bLogicCardRun = false;
    // Units 1 to 3 at indexes 0 to 2.
    std::array<HardwareUnit, 3> m_HardwareCards{};
    std::shared_ptr<CEmailSettings> m_oEmailSettings;
};
