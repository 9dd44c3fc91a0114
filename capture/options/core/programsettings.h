// The capture program's settings under the capture key: the one reader and writer of their values,
// each with its type and bounds. The capture program owns the one object and hands it to the parts
// that read it; the options window edits it (never the store), so what the window stores is what
// the program runs with and reads back at its next start. The keys of other owners stay with them:
// a log's Logger<N> values (CStream), the e-mail account (CEmailSettings), the hardware cards
// (HardwareCards), the serial sources (CSerialSource), the backups (CBackup).
#pragma once

#include "capture/options/core/programwidesettings.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class ProgramSettings {
public:
    // The bounds the calibration values are read and taken with.
    static constexpr qint16 kMinGVNumBuffers = 2;
    static constexpr qint16 kMaxGVNumBuffers = 100;
    static constexpr qint16 kMinBufferReturnMultiple = 1;
    static constexpr qint16 kMaxBufferReturnMultiple = 1000;
    static constexpr double kMinBufferRatio = 0.01;   // seconds of audio per record buffer
    static constexpr double kMaxBufferRatio = 10.0;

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

    // The capture format the program records with, read at its start (8000..192000 Hz, 1 or 2
    // channels). A new one is stored for the next start; the running program keeps its own.
    qint32 SampleRate() const { return m_sampleRate; }
    qint16 Channels() const { return m_channels; }
    // sampleRate 0 keeps the stored rate.
    void StoreInputQualityForNextStart(qint32 sampleRate, qint16 channels);
    bool InvertSilences() const { return m_invertSilences; }

    // The calibration, each value kept within its bounds; written by SaveCalibration (the main
    // window's unload, and the options window's Apply). The running audio engine keeps the values
    // it started with.
    float BufferRatio() const { return m_bufferRatio; }
    void setBufferRatio(double value);
    qint16 BufferReturnMultiple() const { return m_bufferReturnMultiple; }
    void setBufferReturnMultiple(qint32 value);
    qint16 GVNumBuffers() const { return m_gvNumBuffers; }
    void setGVNumBuffers(qint32 value);
    void SaveCalibration() const;

    // The system lock's period in minutes (0..32767; 0: no automatic lock) and whether the lock
    // freezes the live monitor's switch; each written on a change.
    qint16 LockOutPeriod() const { return m_lockOutPeriod; }
    void setLockOutPeriod(qint32 minutes);
    bool LockMonitor() const { return m_lockMonitor; }
    void setLockMonitor(bool value);

    // The monitor's output device (0: none; one beyond the machine's devices reads as 0) and
    // whether it flashes the monitored log's name. setMonitorDevNum writes when the store holds
    // another device, and says whether it did (the monitor then follows).
    qint16 MonitorDevNum() const { return m_monitorDevNum; }
    bool setMonitorDevNum(qint32 device);
    bool MonitorFlash() const { return m_monitorFlash; }
    void setMonitorFlash(bool value);                // always written
    qint32 MonitorScanPeriod() const { return m_monitorScanPeriod; }

    // The system directory file; new entries go there at once. False when the store could not
    // be written (the program still uses the new file).
    QString SystemDirectory() const { return m_systemDirectory; }
    bool setSystemDirectory(const QString& file);
    // Reads SystemDirectory alone (LoadLocalSettings reads it with the rest).
    void ReloadSystemDirectory();

    // The bounds the monitor's scan period is read with, in seconds per log.
    static constexpr qint32 kMinMonitorScanPeriod = 1;
    static constexpr qint32 kMaxMonitorScanPeriod = 3600;

    // How many serial sources the program has (0..999), each under SerialSourceKey(n).
    qint32 SerialSourceCount() const { return m_serialSourceCount; }
    void setSerialSourceCount(qint32 count);
    // "SOFTWARE\Brindle\Arvo v4\Capture\Serial\NN" (at least two digits).
    static QString SerialSourceKey(int index);
    // The heartbeat interval in milliseconds (product key `HWPulseInterval`), 0 = none.
    qint32 HWPulseInterval() const { return m_hwPulseInterval; }

    // Values whose running copy another part keeps (the log list its count, the error list its
    // client error) or that one step of the program reads and writes once: each call reads or
    // writes the store.
    //
    // LogCount as stored: how many logs the program has. A number outside 0..kMaxLogCount is no
    // count an installation can have (the log list then loads the loggers present).
    struct StoredCount {
        enum Kind { Missing, NotANumber, Number } kind = Missing;
        qint32 number = 0;   // when kind is Number
        bool Usable() const;
    };
    static StoredCount StoredLogCount();
    // Kept within 0..kMaxLogCount; false when the store could not be written.
    static bool StoreLogCount(qint32 count);
    // The error list's client error (ClientError): set exactly when the store holds 1.
    static bool StoredClientError();
    static bool StoreClientError(bool set);
    // The time of the last update notice shown (LastUpdateNotice, to the second, in the clock's
    // time zone); "0", a missing or an unreadable value give day 0 (30 December 1899).
    static QDateTime StoredLastUpdateNotice();
    static bool StoreLastUpdateNotice(const QDateTime& modified);
    // The computer's name at the last start (ServerName); `current` when none is stored.
    static QString StoredServerName(const QString& current);
    static bool StoreServerName(const QString& name);

    // Values an administrator may set and nothing in the system writes, read where they are used.
    // The help file (HelpFile, trimmed; empty for the program's own).
    static QString HelpFile();
    // The Help menu's web pages: the stored address when it is an http or https address (a
    // settings value never opens a local program or file), else the maker's page.
    enum class WebPage { Forum, Support, Home };
    static QString WebAddress(WebPage page);
    // Where support files are mailed (SupportFileAddress, trimmed), and the size in MB above
    // which sending one asks first (SupportFileWarnMB, 0 or more; default 10).
    static QString SupportFileAddress();
    static qint32 SupportFileWarnMB();
    // How long a close by the system (a termination signal, the end of the session) lets the
    // conversion that is running go on before it is stopped and left, with those still waiting,
    // for the next start to convert (ShutdownConversionSeconds, 0..kMaxShutdownConversionSeconds;
    // default 5, well inside a service manager's time): -1 waits for every conversion, as the
    // operator's own exit does.
    static qint32 ShutdownConversionSeconds();
    static constexpr qint32 kDefaultShutdownConversionSeconds = 5;
    static constexpr qint32 kWaitForEveryConversion = -1;
    static constexpr qint32 kMaxShutdownConversionSeconds = 60;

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
