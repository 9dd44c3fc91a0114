// A host for the options window in tests: boxes answered from a queue, calls recorded, the
// program-wide values kept in the store as the capture program's setters keep them.
#pragma once

#include "capture/engine/cemailsettings.h"
#include "capture/engine/clogrecorder.h"
#include "capture/options/core/cserialsource.h"
#include "capture/options/core/ioptionshost.h"
#include "shared/logmodel/cstream.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/capturefolders.h"

#include "Common/Components/SerialSource/bdserial.h"

#include <QMap>
#include <QStringList>

#include <memory>

namespace optionstest {

inline const QString kCapture = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");

inline qint32 readLong(const char* name, qint32 def)
{
    return RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCapture, QString::fromLatin1(name), def);
}

inline void writeLong(const char* name, qint32 value, qint32 def)
{
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCapture, QString::fromLatin1(name), value, def);
}

// The program-wide settings as stored, with the capture program's defaults.
inline ProgramWideSettings storedProgramSettings()
{
    ProgramWideSettings s;
    s.LogProcStart = qint16(readLong("LogProcStart", 5));
    s.LogDiskSpaceWarnLevel = qint16(readLong("LogDiskSpaceWarnLevel", 5));
    s.SysDiskSpaceWarnLevel = qint16(readLong("SysDiskSpaceWarnLevel", 2));
    s.DiskSpaceWarnEmail = readLong("DiskSpaceWarnEmail", 1) == 1;
    s.CheckForLowDiskSpace = readLong("CheckForLowDiskSpace", 1) == 1;
    s.DiskSpaceShutdownLevel = readLong("DiskSpaceShutdownLevel", 100);
    s.UseAddLogWizard = readLong("UseAddLogWizard", 1) == 1;
    s.UseEditLogWizard = readLong("UseEditLogWizard", 0) == 1;
    return s;
}

// Stores each value as the capture program's setters do (only changed values, in range).
inline void storeProgramSettings(const ProgramWideSettings& s)
{
    const ProgramWideSettings old = storedProgramSettings();
    if (s.LogProcStart != old.LogProcStart && s.LogProcStart >= 0 && s.LogProcStart <= 59)
        writeLong("LogProcStart", s.LogProcStart, 5);
    writeLong("CheckForLowDiskSpace", s.CheckForLowDiskSpace ? 1 : 0, 1);
    if (s.LogDiskSpaceWarnLevel != old.LogDiskSpaceWarnLevel)
        writeLong("LogDiskSpaceWarnLevel", qMax<qint16>(1, s.LogDiskSpaceWarnLevel), 5);
    if (s.SysDiskSpaceWarnLevel != old.SysDiskSpaceWarnLevel)
        writeLong("SysDiskSpaceWarnLevel", qMax<qint16>(1, s.SysDiskSpaceWarnLevel), 5);
    if (s.DiskSpaceWarnEmail != old.DiskSpaceWarnEmail)
        writeLong("DiskSpaceWarnEmail", s.DiskSpaceWarnEmail ? 1 : 0, 1);
    if (s.DiskSpaceShutdownLevel != old.DiskSpaceShutdownLevel)
        writeLong("DiskSpaceShutdownLevel", qMax(100, s.DiskSpaceShutdownLevel), 100);
    writeLong("UseAddLogWizard", s.UseAddLogWizard ? 1 : 0, 0);
    writeLong("UseEditLogWizard", s.UseEditLogWizard ? 1 : 0, 0);
}

}  // namespace optionstest

class OptionsTestHost : public IOptionsHost {
public:
    explicit OptionsTestHost(const QString& pluginFolder = QString()) : m_pluginFolder(pluginFolder)
    {
        email.setRegKey(QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\Email"));
    }

    void Warn(const QString& text) override { boxes << QStringLiteral("warn:") + text; }
    void Inform(const QString& text) override { boxes << QStringLiteral("info:") + text; }
    bool Ask(const QString& text) override
    {
        boxes << QStringLiteral("ask:") + text;
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    void SelectPage(const QString& key) override { pages << key; }
    void SetBusy(bool) override {}
    QString ProgramTitle() const override { return QStringLiteral("Arvo Capture v4"); }
    ProgramWideSettings ProgramSettings() const override { return optionstest::storedProgramSettings(); }
    void SetProgramSettings(const ProgramWideSettings& settings) override { optionstest::storeProgramSettings(settings); }
    void SetError(const QString& text) override { errors << text; }
    void TouchLastUsed() override { ++touched; }
    qint64 MessageWindowHandle() const override { return 0; }
    QString EmailSenderProgram() const override { return senderProgram; }
    bool MonitorFlashName() const override { return optionstest::readLong("MonitorFlash", 1) == 1; }
    void SetMonitorFlashName(bool flash) override { optionstest::writeLong("MonitorFlash", flash ? 1 : 0, 1); }
    void SetLockMonitor(bool locked) override { optionstest::writeLong("LockMonitor", locked ? 1 : 0, 0); }
    void SetLockOutPeriod(qint16 minutes) override { optionstest::writeLong("LockOutPeriod", minutes, 5); }
    void SetCalibration(const CalibrationValues& values) override { calibration = values; }
    QString SystemDirectoryFile() const override
    {
        return RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, optionstest::kCapture, QStringLiteral("SystemDirectory"),
                                          CaptureFolders::DefaultDirectoryFile());
    }
    void SetSystemDirectoryFile(const QString& file) override
    {
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, optionstest::kCapture, QStringLiteral("SystemDirectory"), file,
                                    CaptureFolders::DefaultDirectoryFile());
    }
    bool LogEnabled(int logNumber) const override
    {
        CLogRecorder* recorder = LogRecorder(logNumber);
        return recorder && recorder->Stream() && recorder->Stream()->Enabled();
    }
    void AddToEventHistory(int logNumber, const QString& text) override
    {
        if (CLogRecorder* recorder = LogRecorder(logNumber))
            recorder->AddToEventHistory(text);
    }
    bool LogProcessorRunning() const override { return false; }
    bool StartLogProcessor(const QStringList&) override { return false; }
    void InitialiseMonitor() override { calls << QStringLiteral("InitialiseMonitor"); }
    void EnableMonitor() override { calls << QStringLiteral("EnableMonitor"); }
    void DisableMonitor() override { calls << QStringLiteral("DisableMonitor"); }
    bool Monitoring() const override { return monitoring; }
    QStringList WaveOutDeviceNames() const override { return outputs; }
    bool WaveOutAccepts44kStereo(int index) const override { return !refusing44k.contains(index); }
    qint32 RunningSampleRate() const override { return runningRate; }
    qint16 RunningChannels() const override { return runningChannels; }
    CEmailSettings& EmailSettings() override { return email; }
    int LogCount() const override { return logCount; }
    void LayoutLogWindow(int n) override { calls << QStringLiteral("LayoutForm %1").arg(n); }
    CLogRecorder* LogRecorder(int logNumber) const override
    {
        const auto it = recorders.find(logNumber);
        return it == recorders.end() ? nullptr : it->second;
    }
    void ReloadHardwareManager() override { calls << QStringLiteral("ReloadHardwareManager"); }
    QList<std::shared_ptr<CSerialSource>>& SerialSources() override { return sources; }
    bdSerial* SerialControl(int number) override
    {
        auto& slot = controls[number];
        if (!slot) {
            slot = std::make_unique<bdSerial>(nullptr, m_pluginFolder);
            slot->ReadProperties({});
            calls << QStringLiteral("LoadControl %1").arg(number);
        }
        return slot.get();
    }
    void UnloadSerialControlsAbove(int count) override
    {
        while (!controls.empty() && controls.rbegin()->first > count) {
            const int n = controls.rbegin()->first;
            controls.erase(n);
            calls << QStringLiteral("UnloadControl %1").arg(n);
        }
    }

    CEmailSettings email;
    QStringList boxes, pages, errors, calls;
    QList<bool> answers;
    bool monitoring = false;
    QStringList outputs;
    QList<int> refusing44k;
    qint32 runningRate = 44100;
    qint16 runningChannels = 2;
    int logCount = 0;
    int touched = 0;
    CalibrationValues calibration;
    QString senderProgram = QStringLiteral("/nonexistent/Email Stub/postrunner");   // tests that send set a real one
    QList<std::shared_ptr<CSerialSource>> sources;
    std::map<int, std::unique_ptr<bdSerial>> controls;
    std::map<int, CLogRecorder*> recorders;   // log windows' recorders, by log number

private:
    QString m_pluginFolder;
};
