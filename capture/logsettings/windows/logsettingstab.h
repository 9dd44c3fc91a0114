// What every tab of the log settings dialog shares: the dialog's working state (the log, the change
// flags, the working outputs) and the way a tab is filled from a loaded log and read back for Apply.
#pragma once

#include "capture/logsettings/core/logsettingshost.h"
#include "capture/logsettings/core/logsettingsvalues.h"

#include <QWidget>

#include <memory>
#include <vector>

class CLogRecorder;
class ClogPeriods;

// The dialog's state while the operator edits: nothing of it reaches the log before Apply.
struct LogSettingsWork {
    explicit LogSettingsWork(LogSettingsHost& h) : host(h) {}

    LogSettingsHost& host;
    qint16 logNum = 0;
    bool loading = false;          // the controls are being filled: no change flags, no activity
    LogSettingsValues flags;       // the change flags live here
    int channels = 2;              // 1 mono, 2 stereo
    std::vector<std::shared_ptr<ClogPeriods>> periods;   // working copies of the outputs

    CLogRecorder* Recorder() const { return host.GetLogRecorder(logNum); }
    // The log records now (its stream runs).
    bool Running() const;
    // The operator did something: the automatic lock waits again.
    void Touch() const
    {
        if (!loading)
            host.TouchSystemLastUsed();
    }
};

class LogSettingsTab : public QWidget {
    Q_OBJECT
public:
    LogSettingsTab(LogSettingsWork& work, QWidget* parent = nullptr) : QWidget(parent), m_work(work) {}

    // Fills the controls from the values loaded from the log.
    virtual void Load(const LogSettingsValues& v) = 0;
    // Writes what the controls hold into the values Apply takes.
    virtual void Collect(LogSettingsValues& v) const = 0;

protected:
    LogSettingsWork& Work() const { return m_work; }

private:
    LogSettingsWork& m_work;
};
