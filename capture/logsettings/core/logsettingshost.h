// What the log settings dialog's Apply asks of the capture program (recorder, main window) and of the
// window that shows it (questions, tabs, the busy state).
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class CEmailSettings;
class CLogRecorder;
class FolderTransferJob;

// Every answer the program must give is pure, so a host that leaves one out does not compile. What
// is the same for every host (the settings backup, the computer's name, the hardware table, adding
// an entry to a directory file) is not asked of it: Apply does it itself.
class LogSettingsHost {
public:
    virtual ~LogSettingsHost() = default;

    // The recorder of log logNum, or nothing.
    virtual CLogRecorder* GetLogRecorder(int logNum) = 0;
    // The main window's e-mail settings (the alert e-mails use them); may be nothing.
    virtual const CEmailSettings* EmailSettings() = 0;
    // The number of the log the log processor works on (0: none).
    virtual int ActiveLogNumber() = 0;
    // Appends a message to the program's error list.
    virtual void ReportError(const QString& text) = 0;
    virtual void SetCancelAction(bool cancel) = 0;
    virtual void ZIRAddService(const QString& name, const QString& password, const QString& defaultText) = 0;
    virtual void ZIRRemoveService(const QString& name) = 0;
    virtual void TouchSystemLastUsed() = 0;
    // The system directory's file (changed through DirectoryFileEdits, off the event loop).
    virtual QString SystemDirectoryFile() = 0;
    // The number of log windows (logs 1 to this count exist).
    virtual int GetLogCount() = 0;
    // Names of the program-wide serial sources, in their order.
    virtual QStringList SerialSourceNames() = 0;
    // Names of the wave-in devices the program records from, device 1 first.
    virtual QStringList WaveInDeviceNames() = 0;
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
    // A folder transfer runs: the dialog shows its progress and offers to cancel it (a move of a
    // whole log can take minutes, so every host must say what the operator sees meanwhile).
    virtual void TransferStarted(FolderTransferJob& job, const QString& title) = 0;
};
