// What a log window (and the per-log settings dialog) asks of the capture program's main window:
// error reports, log addition, the DLS text services, the audio engine, e-mail, the live monitor,
// the settings dialog and edit-log wizard its settings button opens, and the program-wide values
// the log window reads. The main window is its one implementation; only the three calls the main
// window accepts and ignores have a body here.
#pragma once

#include "capture/engine/recordengine.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class CBDErr;
class CLog;
class CSerialSource;
class ConversionQueue;
class CStream;
class ILogSettingsForm;
class QWidget;

// The audio engine's share (device registration, chunk lengths, the record format) is IRecordEngine's.
class ILogControlParent : public IRecordEngine {
public:
    virtual ~ILogControlParent();

    // ---- The operations, in their order ----

    // Shows the record's description in the program's error list.
    virtual void DisplayError(CBDErr& oErr) = 0;
    // The main window's add-log path for this number, always showing the log window; false when the
    // operator cancelled the addition.
    virtual bool AddNewLog(qint16 iLogNum, bool bReadFromDisk, bool bDisplaySettings) = 0;
    // The main window itself, as the owner of the dialogs a log window opens.
    virtual QWidget* Form() = 0;
    // The DLS text services of the main window's DLS server.
    virtual void ZIRAddService(const QString& ZIRServiceName, const QString& ZIRServicePassword,
                               const QString& DefaultText) = 0;
    virtual void ZIRRemoveService(const QString& LogName) = 0;   // LogName: the service name
    virtual void ZIRUpdateSettings() = 0;
    virtual void ZIRChangeServicePassword(const QString& ZIRServiceName, const QString& ZIRServicePassword) = 0;
    // (AudioEngineBufferLength, AudioEngineSampleRate, AudioEngineChannels: IRecordEngine; a device
    // without a record control raises RaisedError.)
    // An HTML e-mail to Recipient, or to the administrators when Recipient is empty.
    virtual void NotifyAdmin(const QString& Title, const QString& Msg, const QString& Recipient = QString()) = 0;
    // Refills the live monitor's list of running logs.
    virtual void UpdateMonitorList() = 0;
    // Accepted and ignored: the remote access messages have no receiver in the system, so doing
    // nothing is the answer of every main window.
    virtual void SendRemoteAccessMessage(const QString& Msg) { Q_UNUSED(Msg); }
    // (AudioEngineRegisterLog, AudioEngineUnRegisterLog: IRecordEngine.)
    // The log's latest chunk, for the live monitor when that log is monitored; copied before returning.
    virtual void FillMonitorBuffer(qint16 iLogNum, const void* pBuffer, qint32 sBuffer) = 0;
    // Accepted and ignored (also a null source): the main window relays every serial source to
    // every log itself, so a registration changes nothing for any main window.
    virtual void SerialRegister(CSerialSource* oSource) { Q_UNUSED(oSource); }
    virtual void SerialUnRegister(CSerialSource* oSource) { Q_UNUSED(oSource); }

    // ---- Program-wide values a log window reads (held by the main window and its settings) ----

    // (RecordFormat, the program-wide record format: IRecordEngine.)
    // Names of the wave input devices; device n is entry n - 1.
    virtual QStringList WaveInDeviceNames() const = 0;
    // The system lock flag at the moment of asking.
    virtual bool SystemLocked() const = 0;
    // True once the operator has confirmed closing the main window.
    virtual bool ProgramClosing() const = 0;
    // Sets the automatic lock's last-activity time to now (after a log window's button clicks).
    virtual void NoteActivity() = 0;
    // The setting UseEditLogWizard: the settings button opens the edit-log wizard.
    virtual bool UseEditLogWizard() const = 0;
    // The program's title (the "%1%" of the administrators' notices).
    virtual QString ProgramTitle() const = 0;
    // Whether "/DISABLELENGTHCHECK" was given at start.
    virtual bool LengthCheckDisabled() const = 0;
    // Appends a text to the program's error list window (frmErrMsg.SetError).
    virtual void ShowErrorText(const QString& text) = 0;
    // The program's conversion queue, handed to the log's recorder; none leaves the recorder its own.
    virtual ConversionQueue* Conversions() { return nullptr; }

    // ---- The windows of other parts the settings button opens ----

    // The open settings dialog of a log number, or nullptr.
    virtual ILogSettingsForm* FindLogSettings(qint16 logNum) = 0;
    // A new settings dialog for the log number, shown modeless with this owner.
    virtual void OpenLogSettings(qint16 logNum, QWidget* owner) = 0;
    // The edit-log wizard on a log's settings (modal).
    virtual void RunEditLogWizard(std::shared_ptr<CLog> log, std::shared_ptr<CStream> stream) = 0;
};
