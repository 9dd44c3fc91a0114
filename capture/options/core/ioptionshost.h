// What the options window needs of the capture program that runs it. The capture program fills
// the hooks; tests use a host of their own.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class bdSerial;
class CEmailSettings;
class CLogRecorder;
class CSerialSource;

// The program-wide settings the options window edits (stored under the capture key).
struct ProgramWideSettings {
    qint16 LogProcStart = 5;
    bool CheckForLowDiskSpace = true;
    qint16 LogDiskSpaceWarnLevel = 5;
    qint16 SysDiskSpaceWarnLevel = 2;
    bool DiskSpaceWarnEmail = true;
    qint32 DiskSpaceShutdownLevel = 100;
    bool UseAddLogWizard = true;
    bool UseEditLogWizard = false;

    // Straight from the store, with the capture program's defaults.
    static ProgramWideSettings FromStore();
    // Stores each value as the capture program's setters do (only changed values, in range).
    void Store() const;
};

class IOptionsHost {
public:
    virtual ~IOptionsHost() = default;

    // Boxes: a warning (exclamation, OK), an information (OK), a question (Yes = true).
    virtual void Warn(const QString& text) = 0;
    virtual void Inform(const QString& text) = 0;
    virtual bool Ask(const QString& text) = 0;
    // Shows the page of a tree key (a refused value).
    virtual void SelectPage(const QString& key) = 0;
    virtual void SetBusy(bool busy) { Q_UNUSED(busy); }

    virtual QString ProgramTitle() const { return QStringLiteral("Arvo Capture v4"); }
    virtual ProgramWideSettings ProgramSettings() const { return ProgramWideSettings::FromStore(); }
    virtual void SetProgramSettings(const ProgramWideSettings& settings) { settings.Store(); }
    virtual void TouchLastUsed() {}
    virtual void SetError(const QString& text) = 0;   // the error list window
    virtual qint64 MessageWindowHandle() const { return 0; }
    virtual QString ComputerName() const;
    // The e-mail sending program (the test e-mail hands each message file to it).
    virtual QString EmailSenderProgram() const;

    // Main window: monitor, lock and e-mail settings.
    virtual bool Monitoring() const { return false; }
    virtual QStringList WaveOutDeviceNames() const { return {}; }
    virtual bool WaveOutAccepts44kStereo(int deviceIndex) const { Q_UNUSED(deviceIndex); return true; }
    virtual void InitialiseMonitor() {}
    virtual void EnableMonitor() {}
    virtual void DisableMonitor() {}
    virtual bool MonitorFlashName() const;
    virtual void SetMonitorFlashName(bool flash);          // stores `MonitorFlash`
    virtual void SetLockMonitor(bool locked);              // stores `LockMonitor`
    virtual void SetLockOutPeriod(qint16 minutes);         // stores `LockOutPeriod`
    virtual qint32 RunningSampleRate() const { return 44100; }
    virtual qint16 RunningChannels() const { return 2; }
    virtual CEmailSettings& EmailSettings() = 0;

    // Log windows: numbered 1 to LogCount.
    virtual int LogCount() const { return 0; }
    virtual CLogRecorder* LogRecorder(int logNumber) const { Q_UNUSED(logNumber); return nullptr; }
    virtual void LayoutLogWindow(int logNumber) { Q_UNUSED(logNumber); }
    // Adds a line to the history of log `logNumber` when it is loaded and enabled.
    virtual bool LogEnabled(int logNumber) const;
    virtual void AddToEventHistory(int logNumber, const QString& text);
    // The log processor: the no-second-copy test and the launcher of the hourly start.
    virtual bool LogProcessorRunning() const { return false; }
    virtual bool StartLogProcessor(const QStringList& arguments) { Q_UNUSED(arguments); return false; }
    // The hardware manager: polling off, units reconfigured from the table, polling on.
    virtual void ReloadHardwareManager() {}

    // The system directory file and its share.
    virtual QString SystemDirectoryFile() const;
    virtual void SetSystemDirectoryFile(const QString& file);   // stores `SystemDirectory`

    // Serial sources: the program's list and its controls (element i from 1; made on request).
    virtual QList<std::shared_ptr<CSerialSource>>& SerialSources() = 0;
    virtual bdSerial* SerialControl(int number) = 0;
    virtual void UnloadSerialControlsAbove(int count) = 0;
};
