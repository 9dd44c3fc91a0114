// The options window's view of the capture program's main window: its monitor, log windows,
// hardware manager, serial sources, log processor, error list and e-mail settings.
#pragma once

#include "capture/options/windows/frmoptions.h"
#include "capture/engine/cemailsettings.h"

class frmAVCapture;

class CaptureOptionsHost : public OptionsHostBoxes {
public:
    explicit CaptureOptionsHost(frmAVCapture& window);

    void SetError(const QString& text) override;
    qint64 MessageWindowHandle() const override;

    bool Monitoring() const override;
    void InitialiseMonitor() override;
    void EnableMonitor() override;
    void DisableMonitor() override;
    bool MonitorFlashName() const override;
    void SetMonitorFlashName(bool flash) override;
    CEmailSettings& EmailSettings() override;

    int LogCount() const override;
    CLogRecorder* LogRecorder(int logNumber) const override;
    void LayoutLogWindow(int logNumber) override;
    bool LogProcessorRunning() const override;
    bool StartLogProcessor(const QStringList& arguments) override;
    void ReloadHardwareManager() override;

    QList<std::shared_ptr<CSerialSource>>& SerialSources() override;
    bdSerial* SerialControl(int number) override;
    void UnloadSerialControlsAbove(int count) override;

private:
    frmAVCapture& m_w;
    CEmailSettings m_fallbackEmail;   // before the housekeeping exists
};

// The hooks of the options window as the capture program fills them (the lock password window).
OptionsWindowHooks CaptureOptionsWindowHooks();

// Opens the options window over the main window (modal; returns when it closes).
void OpenCaptureOptions(frmAVCapture& window);
