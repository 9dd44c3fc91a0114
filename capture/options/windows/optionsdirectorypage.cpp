// The "Directory" page of the options window.
#include "capture/options/windows/optionsdirectorypage.h"

#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/loopwait.h"
#include "platform/widgetry/offloop.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "platform/widgetry/windows/themeicons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

// Lets the user type or browse for the folder that holds the directory of logs. Load() and Store()
// move the path between the option values and the box unchanged, without testing that the folder
// exists. Browsing first has a worker look for the typed folder, waits for it for a limited time,
// and then opens the chooser there or at its parent.
OptionsDirectoryPage::OptionsDirectoryPage(OptionsPageContext& context, QWidget* parent)
    : OptionsPage(context, QStringLiteral("DIRECTORY"), QStringLiteral("Arvo Directory:"), parent)
{
    QVBoxLayout* l = Column();
    l->addWidget(paragraph(QStringLiteral("Arvo Capture maintains a Directory containing the logs on this machine.  "
                                          "You may change the folder where this is stored if you wish:")));
    lblDirectoryFolder = new QLineEdit(this);
    // Brings the box's events to eventFilter() below, which keeps its text from being selected on
    // focus.
    lblDirectoryFolder->installEventFilter(this);
    cmdDirectoryBrowse = new HoverCommand(this);
    cmdDirectoryBrowse->setCaption(QString());
    HoverPicture folder;
    folder.icon = ThemeIcons::icon(ThemeIcons::kBrowse);
    cmdDirectoryBrowse->setPicture(folder);
    cmdDirectoryBrowse->setAlignPictureH(hcaCentre);
    cmdDirectoryBrowse->setBorderPopup(false);
    cmdDirectoryBrowse->setToolTip(QStringLiteral("Select the folder for the System Directory"));
    // The button has no caption, so screen readers need a name; it is read back from the tooltip,
    // which has to be set first.
    cmdDirectoryBrowse->setAccessibleName(cmdDirectoryBrowse->toolTip());
    cmdDirectoryBrowse->setMinimumSize(30, 24);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Location:"), this));
    row->addWidget(lblDirectoryFolder, 1);
    row->addWidget(cmdDirectoryBrowse);
    l->addLayout(row);
    l->addStretch();
    connect(cmdDirectoryBrowse, &HoverCommand::Click, this, [this] {
        // The folder may be on a share: it is looked at by a worker, and one that does not answer in
        // time is not where the chooser starts.
        const QString typed = lblDirectoryFolder->text();
        const QString what = QStringLiteral("Looking for the folder ") + typed;
        // An existing folder is the start itself; otherwise its parent is. If the wait ends
        // without an answer, value_or() gives the parent too, so the chooser opens in either case.
        const QString start =
            LoopWait::Result(OffLoop::Look(what, [typed] {
                                 return FileSystem::FolderExists(typed) ? typed : FileSystem::ParentFolder(typed);
                             }),
                             what, Model().folderBound)
                .value_or(FileSystem::ParentFolder(typed));
        const QString folder = ShellDialogs::BrowseForFolder(window(), QStringLiteral("Select the folder for the System Directory"),
                                                             start, true, 0);
        // An empty result keeps the typed path.
        if (!folder.isEmpty())
            lblDirectoryFolder->setText(folder);
    });
}

void OptionsDirectoryPage::Load(const OptionsPageValues& v)
{
    lblDirectoryFolder->setText(v.directoryFolder);
}

void OptionsDirectoryPage::Store(OptionsPageValues& v) const
{
    v.directoryFolder = lblDirectoryFolder->text();
}

bool OptionsDirectoryPage::eventFilter(QObject* watched, QEvent* event)
{
    // The folder box takes the focus with nothing selected (the window selects the other boxes whole).
    if (watched == lblDirectoryFolder && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, lblDirectoryFolder, [this] { lblDirectoryFolder->deselect(); });
    // The event still goes on to the base page and the box; the zero timer above only clears the
    // selection once the focus change has been handled.
    return OptionsPage::eventFilter(watched, event);
}
