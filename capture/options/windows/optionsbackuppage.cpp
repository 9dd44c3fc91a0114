// The "Backup" page of the options window.
#include "capture/options/windows/optionsbackuppage.h"

#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "capture/options/core/cbackup.h"
#include "platform/widgetry/windows/flowlayout.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "platform/widgetry/windows/themeicons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the page that sets where settings backups go and how long they are kept, and that starts
// a restore. Load() copies the option values into the boxes and Store() copies them back as plain
// text, so a picked folder or a typed number stays in the page until Store() is called. Restoring
// is different: its button acts at once, without going through Load() or Store().
OptionsBackupPage::OptionsBackupPage(OptionsPageContext& context, QWidget* parent)
    : OptionsPage(context, QStringLiteral("BACKUP"), QStringLiteral("Automatic Backup of Settings:"), parent)
{
    QVBoxLayout* l = Column();
    l->addWidget(new QLabel(QStringLiteral("Backup Settings Data to this folder:"), this));
    txtBackLocation = new QLineEdit(this);
    cmdBrowseBackup = new QPushButton(this);
    ThemeIcons::setPicture(cmdBrowseBackup, ThemeIcons::kBrowse, QStringLiteral("Select a Folder to store backup data in"));
    auto* row = new QHBoxLayout;
    row->addWidget(txtBackLocation, 1);
    row->addWidget(cmdBrowseBackup);
    l->addLayout(row);
    txtMinBackupSet = new QLineEdit(this);
    txtBackupExpiry = new QLineEdit(this);
    for (QLineEdit* b : {txtMinBackupSet, txtBackupExpiry}) {
        b->setMaximumWidth(60);
        OptionsBoxes::numericBox(b);
    }
    // One sentence, in two halves that go on two lines where the page is narrow.
    auto* keep = new FlowLayout;
    l->addLayout(keep);
    keep->addGroup({new QLabel(QStringLiteral("Keep the latest"), this), txtMinBackupSet,
                    new QLabel(QStringLiteral("backups forever"), this)});
    keep->addGroup({new QLabel(QStringLiteral("and the rest for"), this), txtBackupExpiry, new QLabel(QStringLiteral("days"), this)});
    cmdBackupRestore = new HoverCommand(this);
    cmdBackupRestore->setCaption(QStringLiteral("Restore Backup"));
    cmdBackupRestore->setBorderPopup(false);
    cmdBackupRestore->setAlignTextH(hcaCentre);
    cmdBackupRestore->setMinimumSize(120, 26);
    l->addWidget(cmdBackupRestore, 0, Qt::AlignLeft);
    l->addStretch();
    connect(cmdBrowseBackup, &QPushButton::clicked, this, [this] {
        // The chooser is handed the default backup path, not the folder now in the box. An empty
        // result leaves the box as it was.
        const QString folder = ShellDialogs::BrowseForFolder(window(), QStringLiteral("Select a Folder to store backup data in"),
                                                             CBackup::DefaultPath(), true, 0);
        if (!folder.isEmpty())
            txtBackLocation->setText(folder);
    });
    connect(cmdBackupRestore, &HoverCommand::Click, this, [this] {
        // The backup object lives for this one click. It is given the handle of the top-level
        // window, not of the page, together with the model's folder bound.
        CBackup backup;
        backup.RestoreBackup(qint64(window()->winId()), Model().folderBound);
    });
}

void OptionsBackupPage::Load(const OptionsPageValues& v)
{
    // Replaces whatever was typed, so loading again discards edits that were not stored.
    txtBackLocation->setText(v.backLocation);
    txtBackupExpiry->setText(v.backupExpiry);
    txtMinBackupSet->setText(v.minBackupSet);
}

void OptionsBackupPage::Store(OptionsPageValues& v) const
{
    // The text goes out as it stands: an empty box gives an empty string, and turning it into a
    // number is left to whoever uses the values.
    v.backLocation = txtBackLocation->text();
    v.minBackupSet = txtMinBackupSet->text();
    v.backupExpiry = txtBackupExpiry->text();
}
