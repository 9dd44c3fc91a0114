// Page 7 of the setup wizard, the log details page.
#include "capture/wizard/windows/fralogname.h"

#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/wizard/core/wizardlogdetails.h"
#include "capture/wizard/core/wizardlogpaths.h"
#include "capture/wizard/windows/fralogpaths.h"
#include "capture/wizard/windows/logpagesize.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/loopwait.h"
#include "platform/widgetry/offloop.h"
#include "platform/widgetry/systeminformation.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "platform/widgetry/windows/systemcolours.h"
#include "platform/widgetry/windows/themeicons.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <optional>

// Edits the name, description and folder of the run's current log. Entering the page forward
// advances m_iCurrentLog and leaving it backward takes that step back, so LoadPage and SavePage
// must stay a pair. Leaving forward checks the folder off the loop, then stores the texts and
// retitles the log's pages; a refused or unfinished check cancels the move before the texts are
// stored. The Browse and folder name buttons only change the path box, whose text counts once
// SavePage reads it.
FraLogName::FraLogName(WizardPageHost& host, QWidget* parent) : WizardPage(host, WizardPageId::LogName, parent)
{
    setObjectName(QStringLiteral("fraLogName"));
    txtLogName = new QLineEdit(this);
    txtLogName->setObjectName(QStringLiteral("txtLogName"));
    txtLogName->setMaxLength(kMaxNameLength);
    txtDescription = new QPlainTextEdit(this);
    txtDescription->setObjectName(QStringLiteral("txtDescription"));
    // Tab moves on to the next control instead of putting a tab character into the description.
    txtDescription->setTabChangesFocus(true);
    txtLogPath = new QLineEdit(this);
    txtLogPath->setObjectName(QStringLiteral("txtLogPath"));
    cmdBrowse = new QPushButton(QStringLiteral("Browse"), this);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    cmdSeedPathWithName = new QToolButton(this);
    cmdSeedPathWithName->setObjectName(QStringLiteral("cmdSeedPathWithName"));
    cmdSeedPathWithName->setToolTip(QStringLiteral("Change Log Folder to Log Name"));
    cmdSeedPathWithName->setIcon(ThemeIcons::icon(ThemeIcons::kNewFolder));

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Log Name:"), this), 0, 0);
    layout->addWidget(txtLogName, 0, 1, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Description:"), this), 1, 0, Qt::AlignTop);
    layout->addWidget(txtDescription, 1, 1, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Log Path:"), this), 2, 0);
    layout->addWidget(txtLogPath, 2, 1);
    layout->addWidget(cmdSeedPathWithName, 2, 2);
    layout->addWidget(cmdBrowse, 2, 3);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(1, 1);

    // eventFilter depends on this: it sees the focus changes of these three boxes only because the
    // page is installed as their filter.
    for (QWidget* box : {static_cast<QWidget*>(txtLogName), static_cast<QWidget*>(txtDescription),
                         static_cast<QWidget*>(txtLogPath)})
        box->installEventFilter(this);
    connect(txtDescription, &QPlainTextEdit::textChanged, this, [this] {
        // The description holds at most kMaxDescriptionLength characters, as a typed or pasted text.
        const QString text = txtDescription->toPlainText();
        // QPlainTextEdit has no length limit of its own, unlike the name box with its
        // setMaxLength, so the limit is applied after each change.
        if (text.size() <= kMaxDescriptionLength)
            return;
        // Without the blocker setPlainText would raise textChanged again and re-enter this
        // handler. A text of 2050 characters loses its last two, even if the typing was in the
        // middle, and the caret goes to the end.
        const QSignalBlocker block(txtDescription);
        txtDescription->setPlainText(text.left(kMaxDescriptionLength));
        txtDescription->moveCursor(QTextCursor::End);
    });
    connect(cmdBrowse, &QPushButton::clicked, this, [this] { browse(); });
    connect(cmdSeedPathWithName, &QToolButton::clicked, this, [this] { seedPathWithName(); });
    resize(LogPageSize::pixels(this->font()));
}

// Acts on focus changes but consumes nothing itself: every event goes on to the base class, whose
// answer decides whether the box gets it.
bool FraLogName::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // The whole text is selected once the click that brought the focus is done with.
        if (watched == txtLogName || watched == txtLogPath) {
            auto* box = static_cast<QLineEdit*>(watched);
            // The box is the timer's context object, so the call is dropped if the box is
            // destroyed before the loop comes round.
            QTimer::singleShot(0, box, [box] { box->selectAll(); });
        } else if (watched == txtDescription) {
            QTimer::singleShot(0, txtDescription, [this] { txtDescription->selectAll(); });
            // Enter starts a new line in the description instead of pressing the frame's button.
            if (WizardManager* frame = Host().Frame())
                frame->setDefault(false);
        }
    } else if (event->type() == QEvent::FocusOut && watched == txtDescription) {
        // Gives back what the focus change above took away; without it Enter would no longer press
        // the frame's button on the other controls.
        if (WizardManager* frame = Host().Frame())
            frame->setDefault(true);
    }
    return WizardPage::eventFilter(watched, event);
}

// The cast yields null when the host has no locations page or one of another class; that counts as
// automatic mode.
bool FraLogName::manualPaths()
{
    auto* paths = dynamic_cast<FraLogPaths*>(Host().Page(WizardPageId::LogPaths));
    return paths && paths->ManualMode();
}

void FraLogName::EnableLogPathControls(qint32 pageId, bool enabled)
{
    if (pageId != WizardPageId::LogName)
        return;
    txtLogPath->setEnabled(enabled);
    QPalette p = txtLogPath->palette();
    // The disabled group is set as well, because a disabled box draws with that group and would
    // otherwise show the style's own greys.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Text, SystemColours::systemColour(enabled ? SystemColours::ButtonText : SystemColours::ButtonShadow));
        p.setColor(group, QPalette::Base, SystemColours::systemColour(enabled ? SystemColours::Window : SystemColours::ButtonFace));
    }
    txtLogPath->setPalette(p);
    cmdBrowse->setEnabled(enabled);
}

void FraLogName::LoadPage(qint32 direction)
{
    WizardRunState& run = Run();
    if (direction == Forward) {
        // The step comes before currentEntry, which must already return the new log's entry:
        // coming from log 1, the count goes to 2 and the boxes show log 2. It is taken even if
        // that entry turns out to be missing, just as the step back in SavePage is.
        ++run.m_iCurrentLog;
        run.m_iCurrentOutput = -1;
    }
    WizardLogEntry* entry = run.currentEntry();
    if (!entry || !entry->Log || !entry->Stream)
        return;
    txtLogName->setText(entry->Log->Name());
    txtDescription->setPlainText(entry->Log->description);
    txtLogPath->setText(entry->Stream->LogPath());
    // First run: the folder is typed in manual mode only. A log that records keeps its folder.
    EnableLogPathControls(WizardPageId::LogName, run.m_iEditLogNum == 0 ? manualPaths() : !entry->Stream->Running);
    Host().SetFocusLater(txtLogName);
}

void FraLogName::SavePage(qint32 direction, bool& cancel)
{
    WizardRunState& run = Run();
    if (direction == Backward) {
        // Undoes the step LoadPage made; nothing typed is checked or stored on the way back. Going
        // from log 2 to log 1 with a LastOutputPage of 3 sets m_iCurrentOutput to 2. At 0 there is
        // no earlier log and the output position is left alone.
        --run.m_iCurrentLog;
        if (run.m_iCurrentLog > 0)
            if (WizardLogEntry* previous = run.currentEntry())
                run.m_iCurrentOutput = previous->LastOutputPage - 1;
        return;
    }
    if (direction != Forward)
        return;
    WizardLogEntry* entry = run.currentEntry();
    if (!entry || !entry->Log || !entry->Stream)
        return;

    // Name and folder are read once, before the wait. The loop turns meanwhile, so reading the
    // boxes again afterwards could store a text that was never checked.
    const QString name = txtLogName->text();
    const QString folder = txtLogPath->text();
    // The folder and its volume are looked at off the loop: a share whose server has gone holds
    // the look, not the program.
    const QString what = QStringLiteral("Checking the log folder ") + folder;
    LoopWait::End end = LoopWait::End::Done;
    // The lambda works on copies, computer name and share folder included, because it runs off the
    // loop and must not touch the widgets or the run state.
    const std::optional<LogDetailsCheck> checked = LoopWait::Result(
        OffLoop::Look(what, [name, folder, computer = SystemInformation::ComputerName(), share = WizardLogPaths::ShareFolder(run)] {
            return WizardLogDetails::CheckForward(name, folder, computer, share);
        }),
        what, kFolderLookBound, &end);
    // An empty result means the look did not finish, not that the folder is bad; end carries the
    // reason into the message. The operator stays on the page and can try again.
    if (!checked) {
        MsgBox(LoopWait::NotDoneText(end, what, kFolderLookBound), WizardLogDetails::kExclamationIcon);
        cancel = true;
        return;
    }
    const LogDetailsCheck& check = *checked;
    // This is kept even when the check refuses the page just below. With an empty name or folder
    // the earlier value stays.
    if (!name.isEmpty() && !folder.isEmpty())
        entry->PathCheckParent = check.pathCheckParent;
    if (!check.ok) {
        MsgBox(check.message, check.icon);
        cancel = true;
        return;
    }
    WizardLogDetails::Store(*entry->Log, *entry->Stream, name, txtDescription->toPlainText(), folder, check.clientFolder);

    // The log's pages take its name; its review page keeps the headline it was made with.
    const QString headline = WizardLogDetails::LogHeadline(name, run.m_iCurrentLog);
    // The range test includes both ends and relies on the numeric order of the page ids, so a page
    // id added between them would be retitled too.
    for (const auto& page : Flow().PagesOfLog(entry->Log))
        if (page->PageID() >= WizardPageId::LogName && page->PageID() <= WizardPageId::LogZIRPass)
            page->setHeadline(headline);
}

void FraLogName::browse()
{
    const QString typed = txtLogPath->text();
    const QString what = QStringLiteral("Looking for the folder ") + typed;
    // A folder that does not answer in time is not where the chooser starts.
    const QString start =
        LoopWait::Result(OffLoop::Look(what, [typed] { return WizardLogPaths::BrowseStartFolder(typed); }), what,
                         kFolderLookBound)
            .value_or(FileSystem::ParentFolder(typed));
    // An empty answer from the chooser leaves the typed path as it is. A chosen folder is not
    // checked here; that happens when the page is left forward.
    const QString chosen =
        ShellDialogs::BrowseForFolder(window(), QStringLiteral("Select a location for the log"), start).trimmed();
    if (!chosen.isEmpty())
        txtLogPath->setText(chosen);
}

// Works from the texts in the boxes, not from the stored log, so a name typed a moment ago already
// counts.
void FraLogName::seedPathWithName()
{
    txtLogPath->setText(WizardLogPaths::SeedPathWithName(txtLogPath->text(), txtLogName->text()));
}
