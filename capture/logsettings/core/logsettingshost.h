// What the log settings dialog's Apply asks of the capture program (recorder, main window) and of the
// window that shows it (questions, tabs, the busy state).
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class CArvoDirectory;
class CEmailSettings;
class CLogRecorder;
class FolderTransferJob;

class LogSettingsHost {
public:
    virtual ~LogSettingsHost() = default;

    // The recorder of log logNum, or nothing.
    virtual CLogRecorder* GetLogRecorder(int logNum) = 0;
    // The main window's e-mail settings (the alert e-mails use them); may be nothing.
    virtual const CEmailSettings* EmailSettings() = 0;
    // The number of the log the log processor works on (0: none).
    virtual int ActiveLogNumber() = 0;
    // A settings backup before anything is written; false when it failed (the reason goes to the debug log).
    virtual bool CreateBackup();
    // Appends a message to the program's error list.
    virtual void ReportError(const QString& text) = 0;
    virtual void SetCancelAction(bool cancel) = 0;
    virtual void ZIRAddService(const QString& name, const QString& password, const QString& defaultText) = 0;
    virtual void ZIRRemoveService(const QString& name) = 0;
    virtual void TouchSystemLastUsed() = 0;
    // The system directory: the program-wide object (loaded from its file) and the file.
    virtual std::shared_ptr<CArvoDirectory> SystemDirectoryObject() = 0;
    virtual QString SystemDirectoryFile() = 0;
    // Adds a log entry (client folder, name, GUID) to the directory file and saves it; a file that cannot be
    // read whole is left alone.
    virtual void AddEntryToDirectory(const QString& clientFolder, const QString& name, const QString& guid,
                                     const QString& directoryFile);
    // Description and colour of logic line `line` (1..100) of unit `unit` (1..3) in the hardware table.
    virtual void HardwareLineInfo(int unit, int line, QString& description, quint32& colour);
    // The computer's name as clients know it.
    virtual QString ComputerName();
    // The group a comments share is recorded for.
    virtual QString ShareGroup() { return QString(); }
    // The number of log windows (logs 1 to this count exist).
    virtual int GetLogCount() = 0;
    // Names of the program-wide serial sources, in their order.
    virtual QStringList SerialSourceNames() { return {}; }
    // Names of the wave-in devices, device 1 first.
    virtual QStringList WaveInDeviceNames();
};

class LogSettingsPrompts {
public:
    virtual ~LogSettingsPrompts() = default;
    // A message box of the given style code (16, 36, 48, 52, 292, 20); 6 Yes, 7 No, 1 OK.
    virtual int Message(const QString& text, int style) = 0;
    // A box with buttons of the caller's choice ("left:", "right:", "default:", "cancel:" prefixes);
    // returns the caption pressed.
    virtual QString CustomMessage(const QString& prompt, const QStringList& buttons, int icon) = 0;
    virtual void SelectTab(int tab) = 0;
    // Busy: the hourglass pointer and, while the hour files are rewritten, the dialog disabled.
    virtual void SetBusy(bool busy, bool disableDialog) = 0;
    // A folder transfer runs: the window may show its progress and offer to cancel it.
    virtual void TransferStarted(FolderTransferJob& job, const QString& title) { (void)job; (void)title; }
};
