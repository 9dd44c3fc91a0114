// Folder browser, open and save file dialogs and the colour chooser of windowed programs, behind
// one hook: a test installs a hook that sees each request and answers it, as a user would.
// A dialog's start folder is looked at off the event loop first: one that does not answer within a
// few seconds (a share whose server is gone) is not given to the dialog, which then starts at the
// root of the local file system and says which folder did not answer.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class QWidget;

struct ShellDialogRequest {
    enum Kind { BrowseForFolder, OpenFile, SaveFile, ChooseColour };
    Kind kind = BrowseForFolder;
    QWidget* owner = nullptr;
    QString title;
    QString startFolder;
    QString fileName;
    QString filter;             // pairs of name and pattern, each followed by a NUL, as the forms give them
    QString defaultExtension;
    qint32 flags = 0;
    qint32 colour = 0;          // ChooseColour: the initial colour (0x00BBGGRR)
    // BrowseForFolder: whether OK may be pressed while this folder is selected (none: always).
    std::function<bool(const QString& folder)> selectionCheck;
};

struct ShellDialogAnswer {
    bool accepted = false;      // false: the user cancelled
    QString path;               // the chosen folder or file
    qint32 colour = -1;         // the chosen colour (0x00BBGGRR)
};

using ShellDialogHook = std::function<ShellDialogAnswer(const ShellDialogRequest&)>;

class ShellDialogs {
public:
    // Replaces the real dialogs; an empty hook restores them.
    static void SetHook(ShellDialogHook hook);

    // The chosen folder, "" when cancelled. A folder the selection check refuses cannot be chosen
    // (the OK button is disabled while it is selected). A drive-style root "X:\" comes back as "X:".
    static QString BrowseForFolder(QWidget* owner, const QString& prompt, const QString& startFolder = QString(),
                                   bool newStyle = true, qint32 flags = 0,
                                   std::function<bool(const QString&)> selectionCheck = {});
    // The chosen file, "" when cancelled. flags: the Windows OFN_* bits (OFN_OVERWRITEPROMPT 2,
    // OFN_FILEMUSTEXIST 0x1000 are honoured).
    static QString OpenFileDialog(QWidget* owner, const QString& title, const QString& filter,
                                  const QString& initialFolder = QString(), const QString& fileName = QString(),
                                  const QString& defaultExtension = QString(), qint32 flags = 0);
    static QString SaveFileDialog(QWidget* owner, const QString& title, const QString& filter,
                                  const QString& initialFolder = QString(), const QString& fileName = QString(),
                                  const QString& defaultExtension = QString(), qint32 flags = 0);
    // The chosen colour (0x00BBGGRR), -1 when cancelled.
    static qint32 ChooseColour(QWidget* owner, qint32 initialColour = 0, const QString& title = QString());

    // "Name\0*.a;*.b\0..." as a Qt name filter list ("Name (*.a *.b);;...").
    static QString qtFilter(const QString& pairs);
};
