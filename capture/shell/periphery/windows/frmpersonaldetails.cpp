// The personal details editor.
#include "capture/shell/periphery/windows/frmpersonaldetails.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/widgetry/windows/systemcolours.h"
#include "platform/widgetry/windows/textroom.h"

namespace {
// The function-local static is built at first use, so the hook can be set and read whatever the
// order of static initialisation. An empty hook means that the dialog itself is run.
std::function<int(frmPersonalDetails&)>& runHook()
{
    static std::function<int(frmPersonalDetails&)> h;
    return h;
}
}  // namespace

// The fields start as copies of the caller's details; nothing goes back to the caller until Store
// is called.
frmPersonalDetails::frmPersonalDetails(const PersonalDetails& details, QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmPersonalDetails"));
    setWindowTitle(QStringLiteral("Personal Details"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    txtName = new QLineEdit(details.Name, this);
    txtCompany = new QLineEdit(details.Company, this);
    txtTelephone = new QLineEdit(details.Telephone, this);
    txtEmail = new QLineEdit(details.EmailAddress, this);
    form->addRow(QStringLiteral("&Name:"), txtName);
    form->addRow(QStringLiteral("&Company or Station:"), txtCompany);
    form->addRow(QStringLiteral("&Telephone:"), txtTelephone);
    form->addRow(QStringLiteral("&E-mail Address:"), txtEmail);
    // Room for an ordinary address, and the other fields as wide beside it.
    TextRoom::keepRoomFor(txtEmail, QStringLiteral("firstname.lastname@station.example"));
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    cmdOK = buttons->button(QDialogButtonBox::Ok);
    cmdCancel = buttons->button(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(txtEmail, &QLineEdit::textChanged, this, &frmPersonalDetails::updateOk);
    // The connection above reports later edits but not the text the field was built with, so the
    // first state of OK is set here.
    updateOk();
}

void frmPersonalDetails::updateOk()
{
    // The address is what support answers to: no package goes out without a usable one.
    cmdOK->setEnabled(PersonalDetails::IsValidAddress(txtEmail->text().trimmed()));
}

// Trims the address just as updateOk does, so the text stored is the text that was judged usable.
void frmPersonalDetails::Store(PersonalDetails& details) const
{
    details.Name = txtName->text().trimmed();
    details.Company = txtCompany->text().trimmed();
    details.Telephone = txtTelephone->text().trimmed();
    details.EmailAddress = txtEmail->text().trimmed();
}

void frmPersonalDetails::Install()
{
    // The caller's details change only after OK: any other result returns false before Store is
    // reached. The editor lives on the stack for one edit, above the window active at that moment.
    PersonalDetails::SetEditor([](PersonalDetails& details, qint32 backColour) {
        frmPersonalDetails editor(details, QApplication::activeWindow());
        QPalette p = editor.palette();
        // The colour arrives as a signed number; the cast back to quint32 restores its bits, so
        // -2147483633 becomes 0x8000000F again.
        p.setColor(QPalette::Window, SystemColours::toColour(quint32(backColour), &editor.palette()));
        editor.setPalette(p);
        const int result = runHook() ? runHook()(editor) : editor.exec();
        if (result != QDialog::Accepted)
            return false;
        editor.Store(details);
        return true;
    });
}

void frmPersonalDetails::SetRunHook(std::function<int(frmPersonalDetails&)> hook)
{
    // Setting an empty function brings back the ordinary exec().
    runHook() = std::move(hook);
}
