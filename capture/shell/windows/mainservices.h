// The services the main window hosts: the audio engine, the live monitor and its panel, the DLS
// text services, the housekeeping timers and the hardware manager's window. They exist from the
// window's making (so their settings may be given before the load); the load starts them.
#pragma once

#include "capture/shell/audio/logrecorderlookup.h"
#include "capture/shell/windows/mainhousekeepinghost.h"

#include <QObject>

#include <memory>

class AudioEngine;
class DlsHost;
class FrmHardwareManager;
class Housekeeping;
class LiveMonitor;
class LogWindowList;
class MonitorPanel;
class QVBoxLayout;
class frmAVCapture;

class MainServices : public QObject {
    Q_OBJECT
public:
    explicit MainServices(frmAVCapture& window);   // owned by the window, which outlives it
    ~MainServices() override;

    AudioEngine* Audio() const { return m_audio.get(); }
    LiveMonitor* Monitor() const { return m_monitor.get(); }
    MonitorPanel* Panel() const { return m_monitorPanel; }
    DlsHost* Dls() const { return m_dls.get(); }
    Housekeeping* HousekeepingServices() const { return m_housekeeping.get(); }
    FrmHardwareManager* HardwareWindow() const { return m_hardware.get(); }

    // The hardware manager's window, owned by the main window: silent before it first shows, so that
    // no hardware failure stops the start with a box; its load hides it in the notification area.
    void LoadHardwareWindow();
    void UnloadHardwareWindow();
    // The live monitor, its panel at the top of `column`, and the list of logs it can play.
    void StartMonitor(QVBoxLayout* column);

private:
    // What the audio engine, the monitor and the DLS host see of the log list.
    class Lookup : public LogRecorderLookup {
    public:
        explicit Lookup(LogWindowList& logs) : m_logs(logs) {}
        qint16 GetLogCount() const override;
        CLogRecorder* GetLogRecorder(qint16 logNum) const override;

    private:
        LogWindowList& m_logs;
    };

    void wireDls();

    frmAVCapture& m_w;
    Lookup m_lookup;
    MainHousekeepingHost m_housekeepingHost;
    std::unique_ptr<AudioEngine> m_audio;
    std::unique_ptr<LiveMonitor> m_monitor;
    MonitorPanel* m_monitorPanel = nullptr;
    std::unique_ptr<DlsHost> m_dls;
    std::unique_ptr<Housekeeping> m_housekeeping;
    std::unique_ptr<FrmHardwareManager> m_hardware;
};
