// A host for the options window in tests: boxes answered from a queue, calls recorded, and the
// settings of a running program (a ProgramSettings read from the store when the host is made).
#pragma once

#include "capture/engine/cemailsettings.h"
#include "capture/engine/clogrecorder.h"
#include "capture/options/core/cserialsource.h"
#include "capture/options/core/ioptionshost.h"
#include "capture/options/core/programsettings.h"
#include "shared/logmodel/cstream.h"

#include "Common/Components/SerialSource/bdserial.h"

#include <QMap>
#include <QStringList>

#include <memory>

// Stands in for the running program: the code under test calls the IOptionsHost overrides, while a
// test steers them through public fields and afterwards reads the lists they append to. Message
// boxes go to `boxes` with a prefix, page changes to `pages`, errors to `errors` and various
// commands to `calls`, so order is kept within one list but not between two. Serial controls are
// real objects, made on first request and owned here. Log recorders are plain pointers that a test
// puts in and must keep alive.
class OptionsTestHost : public IOptionsHost {
public:
    explicit OptionsTestHost(const QString& pluginFolder = QString()) : m_pluginFolder(pluginFolder)
    {
        email.setRegKey(QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\Email"));
        // Read once, here: a test that wants other settings must write them to the store before it
        // makes the host, or change them afterwards through SetProgramSettings or the field.
        settings.LoadGlobalSettings();
        settings.LoadLocalSettings();
    }

    void Warn(const QString& text) override { boxes << QStringLiteral("warn:") + text; }
    void Inform(const QString& text) override { boxes << QStringLiteral("info:") + text; }
    bool Ask(const QString& text) override
    {
        boxes << QStringLiteral("ask:") + text;
        // Answers are used up from the front, and an empty queue means yes: with `answers` holding
        // one false, the first question gets false and the second true.
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    void SelectPage(const QString& key) override { pages << key; }
    void SetBusy(bool) override {}
    QString ProgramTitle() const override { return QStringLiteral("Arvo Capture v4"); }
    ProgramSettings& Settings() override { return settings; }
    void SetProgramSettings(const ProgramWideSettings& values) override { settings.Apply(values); }
    void SetError(const QString& text) override { errors << text; }
    void TouchLastUsed() override { ++touched; }
    qint64 MessageWindowHandle() const override { return 0; }
    QString EmailSenderProgram() const override { return senderProgram; }
    bool MonitorFlashName() const override { return monitorFlashName; }
    void SetMonitorFlashName(bool flash) override { monitorFlashName = flash; }
    void SetLockMonitor(bool locked) override { calls << QStringLiteral("lock monitor %1").arg(int(locked)); }
    void SetLockOutPeriod(qint16 minutes) override { calls << QStringLiteral("lock period %1").arg(minutes); }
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
    void StartLogProcessorUnlessRunning(const QStringList&, std::function<void(LogProcessorStart)> done) override
    {
        // `done` runs before this method returns, so the caller must be ready for its answer
        // inside the call.
        done(LogProcessorStart::Failed);
    }
    void InitialiseMonitor() override { calls << QStringLiteral("InitialiseMonitor"); }
    void EnableMonitor() override { calls << QStringLiteral("EnableMonitor"); }
    void DisableMonitor() override { calls << QStringLiteral("DisableMonitor"); }
    bool Monitoring() const override { return monitoring; }
    QStringList WaveOutDeviceNames() const override { return outputs; }
    bool WaveOutAccepts44kStereo(int index) const override { return !refusing44k.contains(index); }
    CEmailSettings& EmailSettings() override { return email; }
    int LogCount() const override { return logCount; }
    void LayoutLogWindow(int n) override { calls << QStringLiteral("LayoutForm %1").arg(n); }
    CLogRecorder* LogRecorder(int logNumber) const override
    {
        // `find` rather than `[]`, which would add a null entry for an unknown number and cannot
        // be used in a const method.
        const auto it = recorders.find(logNumber);
        return it == recorders.end() ? nullptr : it->second;
    }
    void ReloadHardwareManager() override { calls << QStringLiteral("ReloadHardwareManager"); }
    QList<std::shared_ptr<CSerialSource>>& SerialSources() override { return sources; }
    bdSerial* SerialControl(int number) override
    {
        // `[]` makes an empty slot for a new number, which is then filled in place. The
        // `LoadControl` entry is written only on creation, so asking for control 2 twice records
        // it once.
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
        // The map is sorted, so its last key is the highest number. With controls 1, 2 and 4 and a
        // count of 1, control 4 goes first, then 2, and 1 stays.
        while (!controls.empty() && controls.rbegin()->first > count) {
            const int n = controls.rbegin()->first;
            controls.erase(n);
            calls << QStringLiteral("UnloadControl %1").arg(n);
        }
    }

    ProgramSettings settings;
    CEmailSettings email;
    QStringList boxes, pages, errors, calls;
    QList<bool> answers;
    bool monitoring = false;
    QStringList outputs;
    QList<int> refusing44k;
    bool monitorFlashName = true;
    int logCount = 0;
    int touched = 0;
    QString senderProgram = QStringLiteral("/nonexistent/Email Stub/postrunner");   // tests that send set a real one
    QList<std::shared_ptr<CSerialSource>> sources;
    std::map<int, std::unique_ptr<bdSerial>> controls;
    std::map<int, CLogRecorder*> recorders;   // log windows' recorders, by log number

private:
    QString m_pluginFolder;
};
