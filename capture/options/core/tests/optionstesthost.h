// A host for the options window in tests: boxes answered from a queue, calls recorded.
#pragma once

#include "capture/engine/cemailsettings.h"
#include "capture/options/core/cserialsource.h"
#include "capture/options/core/ioptionshost.h"

#include "Common/Components/SerialSource/bdserial.h"

#include <QMap>
#include <QStringList>

#include <memory>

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
    void SetError(const QString& text) override { errors << text; }
    void TouchLastUsed() override { ++touched; }
    QString EmailSenderProgram() const override { return senderProgram; }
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
    QString senderProgram = QStringLiteral("/nonexistent/Email Stub/postrunner");   // tests that send set a real one
    QList<std::shared_ptr<CSerialSource>> sources;
    std::map<int, std::unique_ptr<bdSerial>> controls;
    std::map<int, CLogRecorder*> recorders;   // log windows' recorders, by log number

private:
    QString m_pluginFolder;
};
