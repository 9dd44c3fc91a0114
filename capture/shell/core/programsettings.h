// The capture program's program-wide settings: the values under the capture key, their run-time
// copies and the setters that write them back. The capture program owns the one object and hands
// it to the parts that read it.
#pragma once

#include "capture/options/core/programwidesettings.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

class ProgramSettings {
public:
    // Settings read by LoadGlobalSettings, with setters that store and write.
    qint16 LogProcStart() const { return m_wide.LogProcStart; }
    void setLogProcStart(int value);                 // only 0..59 and a change are taken
    bool CheckForLowDiskSpace() const { return m_wide.CheckForLowDiskSpace; }
    void setCheckForLowDiskSpace(bool value);        // always written
    qint16 LogDiskSpaceWarnLevel() const { return m_wide.LogDiskSpaceWarnLevel; }
    void setLogDiskSpaceWarnLevel(int value);        // on a change; below 1 becomes 1
    qint16 SysDiskSpaceWarnLevel() const { return m_wide.SysDiskSpaceWarnLevel; }
    void setSysDiskSpaceWarnLevel(int value);
    bool DiskSpaceWarnEmail() const { return m_wide.DiskSpaceWarnEmail; }
    void setDiskSpaceWarnEmail(bool value);          // on a change
    qint32 DiskSpaceShutdownLevel() const { return m_wide.DiskSpaceShutdownLevel; }
    void setDiskSpaceShutdownLevel(qint32 value);    // on a change; below 100 becomes 100
    bool UseAddLogWizard() const { return m_wide.UseAddLogWizard; }
    void setUseAddLogWizard(bool value);             // always written
    bool UseEditLogWizard() const { return m_wide.UseEditLogWizard; }
    void setUseEditLogWizard(bool value);
    // The values above as one object (what the options window edits and the housekeeping reads).
    const ProgramWideSettings& Wide() const { return m_wide; }
    // Takes each value through its setter, so each keeps its write rule.
    void Apply(const ProgramWideSettings& values);

    void LoadGlobalSettings();

    // The main window's share of the settings (device names, input format, calibration, lock,
    // monitor and directory values), read once while it loads.
    void LoadLocalSettings();

    // Device names 1..n; element 0 is empty. With no device the list is the one empty element.
    const QStringList& WaveInNames() const { return m_waveInNames; }
    const QStringList& WaveOutNames() const { return m_waveOutNames; }
    int WaveInCount() const { return int(m_waveInNames.size()) - 1; }
    int WaveOutCount() const { return int(m_waveOutNames.size()) - 1; }

    qint32 SampleRate() const { return m_sampleRate; }
    qint16 Channels() const { return m_channels; }
    bool InvertSilences() const { return m_invertSilences; }

    float BufferRatio() const { return m_bufferRatio; }
    void setBufferRatio(float value) { m_bufferRatio = value; }
    qint16 BufferReturnMultiple() const { return m_bufferReturnMultiple; }
    void setBufferReturnMultiple(qint16 value) { m_bufferReturnMultiple = value; }
    qint16 GVNumBuffers() const { return m_gvNumBuffers; }
    void setGVNumBuffers(qint16 value) { m_gvNumBuffers = value; }
    // Writes the three calibration values (the main window does it when it unloads).
    void SaveCalibration() const;

    bool LockMonitor() const { return m_lockMonitor; }
    qint16 LockOutPeriod() const { return m_lockOutPeriod; }
    qint16 MonitorDevNum() const { return m_monitorDevNum; }
    bool MonitorFlash() const { return m_monitorFlash; }
    qint32 MonitorScanPeriod() const { return m_monitorScanPeriod; }
    QString SystemDirectory() const { return m_systemDirectory; }
    // Reads SystemDirectory again (after the setup wizard stored a run).
    void ReloadSystemDirectory();
    qint32 SerialSourceCount() const { return m_serialSourceCount; }
    // "SOFTWARE\Brindle\Arvo v4\Capture\Serial\NN" (at least two digits).
    static QString SerialSourceKey(int index);
    // The heartbeat interval in milliseconds (product key `HWPulseInterval`), 0 = none.
    qint32 HWPulseInterval() const { return m_hwPulseInterval; }

    // The calibration ratio as stored: a decimal text with a point whatever the locale.
    static QString BufferRatioText(float ratio);
    // The stored text's leading number; a missing, non-numeric or unusable value gives the
    // default 0.25 and sets *bad.
    static float ParseBufferRatio(const QString& text, bool* bad = nullptr);

private:
    ProgramWideSettings m_wide;

    QStringList m_waveInNames{QString()};
    QStringList m_waveOutNames{QString()};
    qint32 m_sampleRate = 44100;
    qint16 m_channels = 2;
    bool m_invertSilences = false;
    float m_bufferRatio = 0.25f;
    qint16 m_bufferReturnMultiple = 4;
    qint16 m_gvNumBuffers = 8;
    bool m_lockMonitor = false;
    qint16 m_lockOutPeriod = 5;
    qint16 m_monitorDevNum = 0;
    bool m_monitorFlash = true;
    qint32 m_monitorScanPeriod = 5;
    QString m_systemDirectory;
    qint32 m_serialSourceCount = 0;
    qint32 m_hwPulseInterval = 0;
};
