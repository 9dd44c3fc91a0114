// A main window stand-in for the log window's tests: records every call of the parent contract as a
// line of text, answers the program-wide values from its fields, and runs a small audio engine of
// real record controls on virtual devices that hands each chunk to the registered logs' recorders.
#pragma once

#include "Common/Components/Streaming/gwaverecord.h"
#include "capture/engine/clogrecorder.h"
#include "capture/shell/logwindow/core/ilogcontrolparent.h"
#include "capture/shell/logwindow/core/ilogsettingsform.h"
#include "shared/logmodel/clog.h"
#include "platform/errors/raisederror.h"
#include "shared/general/cbderr.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

namespace logwindowtest {

// Joins the logs under test to simulated capture devices, so that control calls and audio can both
// be checked. A test adds devices with addDevice and sets recorderOf; registering a log then
// writes its device into logDevice and starts that device's record control if it is stopped. Each
// chunk or level a control raises is matched against logDevice and passed to the recorder that
// recorderOf returns. Unregistering the last log of a device stops its control. Requests are noted
// in calls or in their own lists, while plain queries just read the fields, which a test may
// change at any time.
class TestLogControlParent : public ILogControlParent {
public:
    struct Mail {
        QString title;
        QString body;
        QString recipient;
    };

    // Calls in order, e.g. "ZIRAddService(svc,pw,Default Message in use)".
    QStringList calls;
    QStringList errors;        // DisplayError descriptions
    QStringList errorList;     // ShowErrorText texts
    std::vector<Mail> mails;
    std::map<qint16, qint16> logDevice;   // registered logs and their devices
    qint32 monitorBytes = 0;

    // Program-wide values.
    WaveFormatRecord recordFormat = WaveFormatRecord::pcm(8000, 1, 16);
    // Separate from m_devices: addDevice does not add a name here, so a test that needs the two to
    // agree must set both.
    QStringList deviceNames{QStringLiteral("Virtual In 1"), QStringLiteral("Virtual In 2")};
    bool locked = false;
    bool closing = false;
    bool editWizard = false;
    bool lengthCheckDisabled = false;
    QString title = QStringLiteral("Arvo Capture v4");
    int activityNotes = 0;
    bool addNewLogResult = true;
    bool failRegister = false;   // AudioEngineRegisterLog raises, as for a device without a record control
    QWidget* form = nullptr;
    // The settings dialog that is open for each log number (none unless the test sets one), and the
    // roads the settings button took: "OpenLogSettings(n)", "EditLogWizard(<log name>)".
    std::map<qint16, ILogSettingsForm*> settingsForms;
    QStringList settingsRoads;

    // The recorder of a log number (set by the test: the log window under test).
    std::function<CLogRecorder*(qint16)> recorderOf;

    // A record control on wave device n, chunkMs of audio per chunk at the record format.
    void addDevice(qint32 n, int chunkMs = 1000)
    {
        auto control = std::make_unique<GWaveRecord>();
        control->setWaveDeviceNumber(n);
        // The format is read once, here, so a test that wants another recordFormat must set it
        // before calling addDevice.
        control->setSampleRate(qint32(recordFormat.nSamplesPerSec));
        control->setNumberChannels(qint16(recordFormat.nChannels));
        // The chunk is spread over the ten buffers set below, hence 10000 rather than 1000. At
        // 8000 Hz, mono, 16 bits there are 16000 bytes a second, so 1000 ms gives 16000 * 1000 /
        // 10000 = 1600 bytes per buffer and 16000 for all ten.
        control->setWaveBufferLength(qint32(recordFormat.nAvgBytesPerSec) * chunkMs / 10000);
        control->setNumberWaveBuffers(10);
        control->setRaiseAudioLevelEvents(rleAlways);
        // The connections need the pointer after ownership has moved into m_devices at the end.
        GWaveRecord* raw = control.get();
        QObject::connect(raw, &GWaveRecord::BufferReceived,
                         [this, n](void* p, qint32 bytes, const platform::CaptureStamp& at) {
                             for (const auto& [log, device] : logDevice) {
                                 if (device != n || !recorderOf)
                                     continue;
                                 // A null recorder is skipped, so a log may stay registered while
                                 // its window does not exist.
                                 if (CLogRecorder* r = recorderOf(log)) {
                                     // Logs sharing a device each get their own writable copy, so
                                     // nothing one recorder does to the bytes reaches the next one
                                     // or the control's buffer.
                                     QByteArray copy(static_cast<const char*>(p), bytes);
                                     r->BufferReceived(copy.data(), bytes, at);
                                 }
                             }
                         });
        QObject::connect(raw, &GWaveRecord::AudioLevelUpdate, [this, n](qint16 left, qint16 right) {
            for (const auto& [log, device] : logDevice)
                if (device == n && recorderOf)
                    if (CLogRecorder* r = recorderOf(log))
                        r->AudioLevelUpdate(left, right);
        });
        // Adding a number again destroys the earlier control, and pointers obtained from device()
        // for it become invalid.
        m_devices[n] = std::move(control);
    }
    GWaveRecord* device(qint32 n) const
    {
        const auto it = m_devices.find(n);
        return it == m_devices.end() ? nullptr : it->second.get();
    }

    void DisplayError(CBDErr& oErr) override
    {
        calls << QStringLiteral("DisplayError(%1)").arg(oErr.description);
        errors << oErr.description;
    }
    bool AddNewLog(qint16 iLogNum, bool bReadFromDisk, bool bDisplaySettings) override
    {
        calls << QStringLiteral("AddNewLog(%1,%2,%3)").arg(iLogNum).arg(yesNo(bReadFromDisk), yesNo(bDisplaySettings));
        // No log is created; the test picks the answer through addNewLogResult.
        return addNewLogResult;
    }
    QWidget* Form() override { return form; }
    void ZIRAddService(const QString& name, const QString& password, const QString& text) override
    {
        // Passing all the values to one arg call keeps a "%2" inside a name or text from being
        // taken for a placeholder.
        calls << QStringLiteral("ZIRAddService(%1,%2,%3)").arg(name, password, text);
    }
    void ZIRRemoveService(const QString& name) override { calls << QStringLiteral("ZIRRemoveService(%1)").arg(name); }
    void ZIRUpdateSettings() override { calls << QStringLiteral("ZIRUpdateSettings()"); }
    void ZIRChangeServicePassword(const QString& name, const QString& password) override
    {
        calls << QStringLiteral("ZIRChangeServicePassword(%1,%2)").arg(name, password);
    }
    qint32 AudioEngineBufferLength(qint32 n) override
    {
        const GWaveRecord* c = requireDevice(n);
        // The size of all buffers together: 1600 * 10 = 16000 bytes with the default format and
        // chunk length. An unknown device raises an error instead of returning 0.
        return c->WaveBufferLength() * c->NumberWaveBuffers();
    }
    qint32 AudioEngineSampleRate(qint32 n) override { return requireDevice(n)->SampleRate(); }
    qint16 AudioEngineChannels(qint32 n) override { return requireDevice(n)->NumberChannels(); }
    void NotifyAdmin(const QString& t, const QString& m, const QString& r) override
    {
        // Only the title goes into calls; body and recipient have to be checked in mails.
        calls << QStringLiteral("NotifyAdmin(%1)").arg(t);
        mails.push_back({t, m, r});
    }
    void UpdateMonitorList() override { calls << QStringLiteral("UpdateMonitorList()"); }
    void SendRemoteAccessMessage(const QString& msg) override
    {
        calls << QStringLiteral("SendRemoteAccessMessage(%1)").arg(msg);
        ILogControlParent::SendRemoteAccessMessage(msg);
    }
    void AudioEngineRegisterLog(qint16 log, qint16 device) override
    {
        calls << QStringLiteral("AudioEngineRegisterLog(%1,%2)").arg(log).arg(device);
        // Thrown after the call is noted but before logDevice changes, so a failed registration
        // shows in calls yet leaves the log without a device.
        if (failRegister)
            throw RaisedError(9, QStringLiteral("frmAVCapture.AudioEngineRegisterLog"), QStringLiteral("Subscript out of range"));
        logDevice[log] = device;
        // A second log on a running device just joins it. A device number that was never added is
        // accepted too, but brings no audio. The this-> is needed because the parameter hides the
        // method.
        if (GWaveRecord* c = this->device(device); c && c->Status() == statusTerminated)
            c->StartGlidewave();
    }
    void AudioEngineUnRegisterLog(qint16 log) override
    {
        calls << QStringLiteral("AudioEngineUnRegisterLog(%1)").arg(log);
        const auto it = logDevice.find(log);
        if (it == logDevice.end())
            return;
        // Copied before the erase, which invalidates the iterator.
        const qint16 device = it->second;
        logDevice.erase(it);
        // With logs 1 and 2 both on device 1, removing log 1 returns here and the control keeps
        // running; removing log 2 afterwards finds no other user and stops it.
        for (const auto& [l, d] : logDevice)
            if (d == device)
                return;
        if (GWaveRecord* c = this->device(device)) {
            // The log has already left logDevice, so anything the control still raises during
            // these two calls reaches no recorder.
            c->ReturnAudio();
            c->StopGlidewave();
        }
    }
    // Only the byte count is kept, summed over all logs; the audio itself is ignored.
    void FillMonitorBuffer(qint16, const void*, qint32 bytes) override { monitorBytes += bytes; }

    WaveFormatRecord RecordFormat() const override { return recordFormat; }
    QStringList WaveInDeviceNames() const override { return deviceNames; }
    bool SystemLocked() const override { return locked; }
    bool ProgramClosing() const override { return closing; }
    void NoteActivity() override { ++activityNotes; }
    bool UseEditLogWizard() const override { return editWizard; }
    QString ProgramTitle() const override { return title; }
    bool LengthCheckDisabled() const override { return lengthCheckDisabled; }
    // Goes to errorList alone, so these texts do not appear in calls.
    void ShowErrorText(const QString& text) override { errorList << text; }
    ILogSettingsForm* FindLogSettings(qint16 logNum) override
    {
        const auto it = settingsForms.find(logNum);
        return it == settingsForms.end() ? nullptr : it->second;
    }
    void OpenLogSettings(qint16 logNum, QWidget*) override
    {
        settingsRoads << QStringLiteral("OpenLogSettings(%1)").arg(logNum);
    }
    void RunEditLogWizard(std::shared_ptr<CLog> log, std::shared_ptr<CStream>) override
    {
        // A null log is noted as "EditLogWizard()".
        settingsRoads << QStringLiteral("EditLogWizard(%1)").arg(log ? log->Name() : QString());
    }

    // Calls whose text starts with the prefix.
    QStringList callsStartingWith(const QString& prefix) const
    {
        // Matching is by plain prefix: "AudioEngineRegisterLog(1" also finds log 10, while
        // "AudioEngineRegisterLog(1," finds log 1 only.
        QStringList out;
        for (const QString& c : calls)
            if (c.startsWith(prefix))
                out << c;
        return out;
    }

private:
    static QString yesNo(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
    // For queries that have no sensible answer without a device: unlike device(), it raises error
    // 9 rather than returning null.
    GWaveRecord* requireDevice(qint32 n) const
    {
        GWaveRecord* c = device(n);
        if (!c)
            throw RaisedError(9, QStringLiteral("TestLogControlParent"), QStringLiteral("Subscript out of range"));
        return c;
    }

    // Declared last and so destroyed first, while logDevice and recorderOf, which the connected
    // lambdas read, still exist.
    std::map<qint32, std::unique_ptr<GWaveRecord>> m_devices;
};

}  // namespace logwindowtest
