// The options window's view of the capture program's main window: its monitor, lock, log windows,
// hardware manager, serial sources, log processor, error list, e-mail settings and the
// program-wide settings it runs with. What Apply hands over takes effect in the running program.
#pragma once

#include "capture/options/windows/frmoptions.h"
#include "capture/engine/cemailsettings.h"

#include <QObject>

class frmAVCapture;

class CaptureOptionsHost : public OptionsHostBoxes {
public:
    explicit CaptureOptionsHost(frmAVCapture& window);

    QString ProgramTitle() const override;
    ::ProgramSettings& Settings() override;
    void SetProgramSettings(const ProgramWideSettings& settings) override;
    void TouchLastUsed() override;
    void SetError(const QString& text) override;
    qint64 MessageWindowHandle() const override;
    QString EmailSenderProgram() const override;

    bool Monitoring() const override;
    QStringList WaveOutDeviceNames() const override;
    bool WaveOutAccepts44kStereo(int deviceIndex) const override;
    void InitialiseMonitor() override;
    void EnableMonitor() override;
    void DisableMonitor() override;
    bool MonitorFlashName() const override;
    void SetMonitorFlashName(bool flash) override;
    void SetLockMonitor(bool locked) override;
    void SetLockOutPeriod(qint16 minutes) override;
    CEmailSettings& EmailSettings() override;

    int LogCount() const override;
    CLogRecorder* LogRecorder(int logNumber) const override;
    void LayoutLogWindow(int logNumber) override;
    bool LogEnabled(int logNumber) const override;
    void AddToEventHistory(int logNumber, const QString& text) override;
    void StartLogProcessorUnlessRunning(const QStringList& arguments, std::function<void(LogProcessorStart)> done) override;
    void ReloadHardwareManager() override;

    QList<std::shared_ptr<CSerialSource>>& SerialSources() override;
    bdSerial* SerialControl(int number) override;
    void UnloadSerialControlsAbove(int count) override;

private:
    frmAVCapture& m_w;
    CEmailSettings m_fallbackEmail;   // before the housekeeping exists
    QObject m_answers;                // what comes back from off the loop, never once the host is gone
};

// The hooks of the options window as the capture program fills them (the lock password window).
OptionsWindowHooks CaptureOptionsWindowHooks();

// Opens the options window over the main window (modal; returns when it closes).
void OpenCaptureOptions(frmAVCapture& window);
