// The log entry dialog.
#include "Common/Components/DirTree/windows/frmlogentry.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPushButton>

#include <mutex>

#include "platform/errors/raisederror.h"
#include "platform/widgetry/loopwait.h"
#include "platform/widgetry/offloop.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/twipform.h"
#include "Common/Components/DirTree/windows/avdirentry.h"
#include "shared/logtypes/carvodirentry.h"

namespace {
// One runner shared by all dialogs, created at first use, so it does not depend on the order in
// which statics are initialised.
frmLogEntry::Runner& runner()
{
    static frmLogEntry::Runner r;
    return r;
}
}

frmLogEntry::frmLogEntry(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogEntry"));
    setWindowTitle(QStringLiteral("New Directory  Entry"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* form = new Twips::TwipForm(this);
    form->fixSize(QSize(4245, 1875));
    m_editor = new AVDirEntry(this);
    m_editor->setObjectName(QStringLiteral("EditEntry"));
    form->place(m_editor, QRect(120, 60, 4035, 1215));
    m_ok = new QPushButton(QStringLiteral("OK "), this);
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    form->place(m_ok, QRect(1680, 1380, 1215, 375));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel "), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    form->place(m_cancel, QRect(2940, 1380, 1215, 375));
    connect(m_ok, &QPushButton::clicked, this, &frmLogEntry::okClicked);
    // The flag is cleared before done() ends the modal loop, so whoever started the dialog finds
    // it already false.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_valid = false;
        hide();
        done(QDialog::Rejected);
    });
    // A new log entry until the caller gives one.
    auto entry = std::make_shared<CArvoDirEntry>();
    // The type is set before the editor gets the entry. setLogEntry also sets m_valid, so a new
    // dialog counts as valid until it is cancelled or closed.
    entry->setEntryType(AVLog);
    setLogEntry(entry);
}

std::shared_ptr<CArvoDirEntry> frmLogEntry::LogEntry() const
{
    return m_editor->LogEntry();
}

// Null is refused before anything changes, so the editor keeps its previous entry. Setting an
// entry also makes a dialog valid again after an earlier Cancel.
void frmLogEntry::setLogEntry(const std::shared_ptr<CArvoDirEntry>& entry)
{
    if (!entry)
        throw RaisedError(qint32(0x80040000), QStringLiteral("frmLogEntry.LogEntry (Set)"),
                          QStringLiteral("You can not pass Nothing"));
    m_editor->setLogEntry(entry);
    m_valid = true;
}

// Closes the dialog only when the folder is found to hold a log; otherwise a message is shown and
// the dialog stays open for another try. m_valid is not touched here.
void frmLogEntry::okClicked()
{
    const auto entry = LogEntry();
    // The folder may lie on a share: it is looked at by a worker while the loop turns.
    const QString folder = entry ? entry->Location() : QString();
    const QString what = QStringLiteral("Looking at the log folder ") + folder;
    // The lambda captures the folder text by value, so the worker never reaches into the entry
    // while the user interface thread may use it.
    const auto facts = LoopWait::Result(OffLoop::Look(what, [folder] { return CArvoDirEntry::ReadLogFolder(folder); }), what,
                                        {AVDirEntry::kFolderAnswerMs});
    // Empty facts mean that no answer came. Returning here is what lets the next test dereference
    // facts; with a null entry that test stops before reaching them and the last message is shown.
    if (entry && !facts) {
        MsgBox(QStringLiteral("The folder ") + folder + QStringLiteral(" does not answer."), vbExclamation,
               QCoreApplication::applicationName());
        return;
    }
    if (entry && facts->isLog) {
        hide();
        done(QDialog::Accepted);
        return;
    }
    MsgBox(QStringLiteral("The path you have chosen does not contain a Arvo Log!"), vbExclamation,
           QCoreApplication::applicationName());
}

void frmLogEntry::closeEvent(QCloseEvent* event)
{
    // The close box counts as Cancel; the window is only hidden, so the caller still reads it.
    m_valid = false;
    event->ignore();
    hide();
    done(QDialog::Rejected);
}

// Replaces how every later dialog is run; an empty runner brings back exec().
void frmLogEntry::setRunner(Runner r)
{
    runner() = std::move(r);
}

// A runner takes the place of the modal loop and gets the dialog itself to work on.
void frmLogEntry::run(frmLogEntry& dialog)
{
    if (runner())
        runner()(dialog);
    else
        dialog.exec();
}

// Registers the dialog as the edit window of CArvoDirEntry, once per process; further calls do
// nothing. The handler's answer is the dialog's validity, not the result code of exec(), and a
// null entry raises the error from setLogEntry.
void frmLogEntry::installEditWindow()
{
    static std::once_flag once;
    std::call_once(once, [] {
        CArvoDirEntry::setEditWindowHandler([](const std::shared_ptr<CArvoDirEntry>& entry, const QString& caption) {
            frmLogEntry dialog;
            dialog.setLogEntry(entry);
            dialog.setWindowTitle(caption);
            run(dialog);
            return dialog.IsEntryValid();
        });
    });
}
