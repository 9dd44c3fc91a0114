// The live monitor: plays one running log's audio, as its recorder takes it, through a wave-out
// device of the operator's choice; the operator picks the log or lets the monitor scan the running
// logs in turn. This class holds the monitor panel's state and logic; the panel window mirrors it
// and calls the operator's actions here.
#pragma once

#include "capture/shell/audio/logrecorderlookup.h"
#include "platform/clock/clock.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

class AudioEngine;
class GWavePlay;
class ProgramSettings;

class LiveMonitor : public QObject {
    Q_OBJECT
public:
    struct Item {
        QString Name;
        qint16 LogNum = 0;
    };
    // Limits of the seconds per log while scanning (those the stored period is read with).
    static constexpr int kScanMinSeconds = 1;
    static constexpr int kScanMaxSeconds = 3600;

    // settings: the program's, which hold the monitor device, the name flashing and the scan
    // period (they outlive the monitor).
    LiveMonitor(LogRecorderLookup& logs, const AudioEngine& engine, ProgramSettings& settings, QObject* parent = nullptr);
    ~LiveMonitor() override;

    // Sets the player up on the settings' monitor device, or disables monitoring when there is no
    // such device. Called at load and after the options changed the device.
    void InitialiseMonitor();
    void DisableMonitor();
    void EnableMonitor();
    // Rebuilds the list of running logs (a log started or stopped, logs added or deleted).
    void UpdateMonitorList();
    // A log's latest chunk, before its channel mode: queued when that log is the monitored one.
    void FillMonitorBuffer(qint16 logNum, const void* ptrBuffer, qint32 lLength);
    // Brings the panel and the player into line with the check box and the option buttons.
    void ApplyMonitorState();

    bool Monitoring() const { return m_monitoring; }
    bool MonitorFlashName() const;
    void setMonitorFlashName(bool value);   // stored through the settings

    // Operator actions (each counts as activity for the automatic lock).
    void setMonitoringChecked(bool checked);   // chkMonitoring clicked
    void selectAutoScan(bool autoScan);        // optMonitorAutoScan / optMonitorSelectLog
    void selectItem(int index);                // an item of cboStream chosen
    void setScanText(const QString& text);     // txtTimeToListen changed or left
    void setVolume(int value);                 // the volume knob, 0..100
    // The system lock: disables the check box (keeping its value) or enables it again.
    void setCheckEnabled(bool enabled);

    // Panel state for the window.
    bool MonitoringChecked() const { return m_checked; }
    bool CheckEnabled() const { return m_checkEnabled; }
    bool AutoScan() const { return m_autoScan; }
    bool PanelActive() const { return m_panelActive; }
    const QVector<Item>& Items() const { return m_items; }
    int SelectedIndex() const { return m_selected; }
    qint16 iMonitorLog() const { return m_monitorLog; }
    QString ScanText() const { return m_scanText; }
    int ScanIntervalMs() const;
    bool ScanTimerActive() const;
    bool FlashTimerActive() const;
    // The name shown in the name display (empty while it is cleared or blinked off).
    QString ShownName() const { return m_shownName; }
    int Volume() const { return m_volume; }
    GWavePlay& Player() const { return *m_player; }

signals:
    void stateChanged();                    // the panel redraws from the state above
    void message(const QString& text);     // an information box for the operator
    void activity();                        // the operator did something (automatic lock)

private:
    void select(int index, bool userClick);
    void itemChosen();                      // cboStream's click
    void showMonitorName(bool show);
    void onScanTimer();
    void onFlashTimer();
    QString logName(qint16 logNum) const;
    CLogRecorder* recorderOf(qint16 logNum) const;
    void startPlayerAtRecordFormat();

    LogRecorderLookup& m_logs;
    const AudioEngine& m_engine;
    ProgramSettings& m_settings;
    std::unique_ptr<GWavePlay> m_player;
    platform::ClockTimer m_flashTimer;
    platform::ClockTimer m_scanTimer;
    bool m_monitoring = false;
    bool m_flashOn = false;
    bool m_checked = false;
    bool m_checkEnabled = false;
    bool m_autoScan = false;
    bool m_panelActive = false;
    QVector<Item> m_items;
    int m_selected = -1;
    qint16 m_monitorLog = 0;
    QString m_scanText;
    QString m_shownName;
    int m_volume = 100;
};
