// The administrator page of the setup wizard.
#include "platform/widgetry/windows/themeicons.h"
#include "capture/wizard/windows/fraadmin.h"

#include "capture/options/windows/frmemailaddress.h"
#include "capture/wizard/core/wizardadminchecks.h"
#include "capture/wizard/windows/wizardpagestyle.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Lists the administrators held in the run's e-mail settings and lets the user add, edit or remove
// them. The settings are the only store: the button handlers change them and then call
// FillAdminList, which builds the rows afresh. Each row carries its settings index, which
// selectedTag reads back for the edit and remove handlers. LoadPage fills the list on entry, while
// SavePage writes nothing and at most shows a notice. Column widths are worked out in twips and
// follow the list's resize events.
constexpr int kTwipsPerPixel = 15;

QToolButton* iconButton(QWidget* parent, const char* name, const char* icon, const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    ThemeIcons::setPicture(button, icon, tip);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

FraAdmin::FraAdmin(WizardPageHost& host, QWidget* parent) : WizardPage(host, WizardPageId::Admin, parent)
{
    setObjectName(QStringLiteral("fraAdmin"));
    auto* layout = new QVBoxLayout(this);
    lblIntro = new QLabel(QStringLiteral("Here you will configure the system administrators.  These people will be "
                                         "notified of status changes and problems if any occur.  "),
                          this);
    lblIntro->setWordWrap(true);
    layout->addWidget(lblIntro);

    fraAdmins = new QGroupBox(QStringLiteral(" Send administrative alerts to "), this);
    auto* row = new QHBoxLayout(fraAdmins);
    lvwAdminAddress = new QTreeWidget(fraAdmins);
    lvwAdminAddress->setObjectName(QStringLiteral("lvwAdminAddress"));
    lvwAdminAddress->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Email Address")});
    lvwAdminAddress->setRootIsDecorated(false);
    lvwAdminAddress->setSelectionMode(QAbstractItemView::SingleSelection);
    lvwAdminAddress->setAllColumnsShowFocus(true);
    // With the last section stretched, Qt would size the address column itself and override the
    // width sizeColumns gives it.
    lvwAdminAddress->header()->setStretchLastSection(false);
    lvwAdminAddress->installEventFilter(this);
    row->addWidget(lvwAdminAddress, 1);
    auto* buttons = new QVBoxLayout;
    cmdAddAddr = iconButton(fraAdmins, "cmdAddAddr", ThemeIcons::kAdd, QStringLiteral("Add an address"));
    cmdEditAddress = iconButton(fraAdmins, "cmdEditAddress", ThemeIcons::kEdit,
                                QStringLiteral("Edit Selected Address"));
    cmdRemoveAdmin = iconButton(fraAdmins, "cmdRemoveAdmin", ThemeIcons::kDelete,
                                QStringLiteral("Remove the selected address"));
    buttons->addWidget(cmdAddAddr);
    buttons->addWidget(cmdEditAddress);
    buttons->addWidget(cmdRemoveAdmin);
    buttons->addStretch();
    row->addLayout(buttons);
    layout->addWidget(fraAdmins, 1);

    connect(cmdAddAddr, &QToolButton::clicked, this, &FraAdmin::addAddress);
    connect(cmdEditAddress, &QToolButton::clicked, this, &FraAdmin::editAddress);
    connect(cmdRemoveAdmin, &QToolButton::clicked, this, &FraAdmin::removeAddress);
    // The slot takes neither the item nor the column from the signal; it works on the selected
    // row, which the double click has already set.
    connect(lvwAdminAddress, &QTreeWidget::itemDoubleClicked, this, &FraAdmin::editAddress);
}

void FraAdmin::FormLoad()
{
    sizeColumns();
}

void FraAdmin::sizeColumns()
{
    // A third of the list for the name, two thirds for the address.
    const int width = lvwAdminAddress->width() * kTwipsPerPixel - 90;
    // Worked in twips with 90 (6 pixels) held back. A list 300 pixels wide gives 300 * 15 - 90 =
    // 4410, so the name column gets 4410 / 3 / 15 = 98 pixels and the address column 2 * 4410 / 3
    // / 15 = 196.
    lvwAdminAddress->setColumnWidth(0, width / 3 / kTwipsPerPixel);
    lvwAdminAddress->setColumnWidth(1, 2 * width / 3 / kTwipsPerPixel);
}

bool FraAdmin::eventFilter(QObject* watched, QEvent* event)
{
    // The list has its real width only once the page is laid out.
    if (watched == lvwAdminAddress && event->type() == QEvent::Resize)
        sizeColumns();
    return WizardPage::eventFilter(watched, event);
}

void FraAdmin::LoadPage(qint32)
{
    FillAdminList();
}

void FraAdmin::SavePage(qint32 direction, bool&)
{
    // Going back is not checked. Going forward the notice only informs: cancel is left untouched,
    // so the user still leaves the page.
    if (direction != Forward)
        return;
    if (auto warning = WizardAdminChecks::CheckAdminList(Run().m_oEmailSettings->AdminAddressCount()))
        WizardPageStyle::ShowNotice(*warning);
}

void FraAdmin::FillAdminList()
{
    const CEmailSettings& settings = *Run().m_oEmailSettings;
    // Clearing also drops the selection, so after each rebuild selectedTag returns 0 until a row
    // is selected again.
    lvwAdminAddress->clear();
    for (int i = 1; i <= settings.AdminAddressCount(); ++i) {
        auto* item = new QTreeWidgetItem(lvwAdminAddress, {settings.AdminDisplayName(i), settings.AdminAddress(i)});
        item->setData(0, Qt::UserRole, i);
    }
    // The buttons depend on the list having rows, not on a row being selected. They can therefore
    // be clicked with no selection, and the handlers have to check for that themselves.
    const bool any = lvwAdminAddress->topLevelItemCount() > 0;
    cmdEditAddress->setEnabled(any);
    cmdRemoveAdmin->setEnabled(any);
}

int FraAdmin::selectedTag() const
{
    const QList<QTreeWidgetItem*> selected = lvwAdminAddress->selectedItems();
    // Settings indexes start at 1, so 0 is free to mean that nothing is selected.
    return selected.isEmpty() ? 0 : selected.first()->data(0, Qt::UserRole).toInt();
}

void FraAdmin::addAddress()
{
    {
        frmEmailAddress dialog(window());
        dialog.run();
        if (dialog.Result() == QLatin1String("OK"))
            Run().m_oEmailSettings->AddAdminAddress(dialog.txtDisplay->text(), dialog.txtAddress->text());
    }
    FillAdminList();
}

void FraAdmin::editAddress()
{
    const int i = selectedTag();
    if (i < 1)
        return;
    CEmailSettings& settings = *Run().m_oEmailSettings;
    {
        frmEmailAddress dialog(window());
        // The dialog works on copies in its text boxes; the settings change only when its result
        // is "OK". The index stays valid across both setters because the list is rebuilt only
        // afterwards.
        dialog.setEntry(settings.AdminDisplayName(i), settings.AdminAddress(i));
        dialog.run();
        if (dialog.Result() == QLatin1String("OK")) {
            settings.setAdminDisplayName(i, dialog.txtDisplay->text());
            settings.setAdminAddress(i, dialog.txtAddress->text());
        }
    }
    FillAdminList();
}

void FraAdmin::removeAddress()
{
    const int i = selectedTag();
    if (i < 1)
        return;
    // The index comes from the row's tag, so the rows must be rebuilt before another edit or
    // removal uses one.
    Run().m_oEmailSettings->RemoveAdminAddress(i);
    FillAdminList();
}
