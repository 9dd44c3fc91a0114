// What the options window needs of the capture program that runs it. Every question the program
// must answer is pure, so a host that leaves one out does not compile; the capture program's host
// is CaptureOptionsHost, tests bring hosts of their own.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>

#include "capture/options/core/programwidesettings.h"

class bdSerial;
class CEmailSettings;
class CLogRecorder;
class CSerialSource;
class ProgramSettings;

class IOptionsHost {
public:
    virtual ~IOptionsHost() = default;

    // Boxes: a warning (exclamation, OK), an information (OK), a question (Yes = true).
    virtual void Warn(const QString& text) = 0;
    virtual void Inform(const QString& text) = 0;
    virtual bool Ask(const QString& text) = 0;
    // Shows the page of a tree key (a refused value).
    virtual void SelectPage(const QString& key) = 0;
    // The busy pointer while Apply writes.
    virtual void SetBusy(bool busy) = 0;

    virtual QString ProgramTitle() const = 0;
    // The settings the running program works with: the pages are filled from them and Apply
    // stores through them, never in the store directly.
    virtual ::ProgramSettings& Settings() = 0;
    // Hands new program-wide values to the running program (it takes each through its
    // ProgramSettings setter), so its timers and dialogs follow at once.
    virtual void SetProgramSettings(const ProgramWideSettings& settings) = 0;
    // The operator did something: the automatic lock counts its idle time from now.
    virtual void TouchLastUsed() = 0;
    virtual void SetError(const QString& text) = 0;   // the error list window
    virtual qint64 MessageWindowHandle() const = 0;
    // The e-mail sending program (the test e-mail hands each message file to it).
    virtual QString EmailSenderProgram() const = 0;

    // Main window: monitor, lock and e-mail settings.
    virtual bool Monitoring() const = 0;
    // The wave output devices' names, device 1 first.
    virtual QStringList WaveOutDeviceNames() const = 0;
    virtual bool WaveOutAccepts44kStereo(int deviceIndex) const = 0;
    virtual void InitialiseMonitor() = 0;
    virtual void EnableMonitor() = 0;
    virtual void DisableMonitor() = 0;
    // The running monitor's name flashing, and the running monitor following a new choice
    // (ProgramSettings stores `MonitorFlash`).
    virtual bool MonitorFlashName() const = 0;
    virtual void SetMonitorFlashName(bool flash) = 0;
    // The running lock following new settings (ProgramSettings stores them).
    virtual void SetLockMonitor(bool locked) = 0;
    virtual void SetLockOutPeriod(qint16 minutes) = 0;
    virtual CEmailSettings& EmailSettings() = 0;

    // Log windows: numbered 1 to LogCount.
    virtual int LogCount() const = 0;
    virtual CLogRecorder* LogRecorder(int logNumber) const = 0;
    virtual void LayoutLogWindow(int logNumber) = 0;
    virtual bool LogEnabled(int logNumber) const = 0;
    // Adds a line to the history of log `logNumber`.
    virtual void AddToEventHistory(int logNumber, const QString& text) = 0;
    // The log processor started unless a copy of it runs or a start is already under way (the
    // hourly one or an earlier press): the look and the start run off the event loop;
    // done(outcome) comes back on it.
    enum class LogProcessorStart { AlreadyRunning, Started, Failed, UnderWay };
    virtual void StartLogProcessorUnlessRunning(const QStringList& arguments,
                                                std::function<void(LogProcessorStart)> done) = 0;
    // The hardware manager: polling off, units reconfigured from the table, polling on.
    virtual void ReloadHardwareManager() = 0;

    // Serial sources: the program's list and its controls (element i from 1; made on request).
    virtual QList<std::shared_ptr<CSerialSource>>& SerialSources() = 0;
    virtual bdSerial* SerialControl(int number) = 0;
    virtual void UnloadSerialControlsAbove(int count) = 0;
};
