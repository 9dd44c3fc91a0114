// The administrator address dialog.
#include "capture/options/windows/frmemailaddress.h"

#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/resstrings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// Asks for one administrator's display name and address and checks them before it closes. A caller
// fills the boxes with setEntry if there is something to edit, calls run(), and then reads Tag and
// the boxes. OK and Cancel set Tag and hide the dialog, so its text is still there to read; a
// refused entry leaves it open. OK is enabled only after a text change.
std::function<void(frmEmailAddress&)>& runner()
{
    static std::function<void(frmEmailAddress&)> r;
    return r;
}

void addStrings()
{
    // The static's initialiser runs once per process, so the strings are added at the first dialog
    // and not again for later ones.
    static const bool added = [] {
        AddResStrings({{2800, QStringLiteral("Email Address")},
                       {2801, QStringLiteral("Display Name")},
                       {2802, QStringLiteral("Address")},
                       {107, QStringLiteral("&OK")},
                       {108, QStringLiteral("&Cancel")}});
        return true;
    }();
    Q_UNUSED(added);
}

} // namespace

void frmEmailAddress::setRunner(std::function<void(frmEmailAddress&)> r) { runner() = std::move(r); }

frmEmailAddress::frmEmailAddress(QWidget* owner) : QDialog(owner)
{
    // Must come before the first GetResString below, which looks these numbers up.
    addStrings();
    setObjectName(QStringLiteral("frmEmailAddress"));
    setWindowTitle(GetResString(2800));
    lblDisplay = new QLabel(GetResString(2801), this);
    txtDisplay = new QLineEdit(this);
    txtDisplay->setObjectName(QStringLiteral("txtDisplay"));
    lblAddress = new QLabel(GetResString(2802), this);
    txtAddress = new QLineEdit(this);
    txtAddress->setObjectName(QStringLiteral("txtAddress"));
    cmdOK = new QPushButton(GetResString(107), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = new QPushButton(GetResString(108), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    lblDisplay->setBuddy(txtDisplay);
    lblAddress->setBuddy(txtAddress);

    auto* grid = new QGridLayout(this);
    grid->addWidget(lblDisplay, 0, 0);
    grid->addWidget(txtDisplay, 0, 1);
    grid->addWidget(lblAddress, 1, 0);
    grid->addWidget(txtAddress, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    grid->addLayout(buttons, 2, 0, 1, 2);
    txtDisplay->setMinimumWidth(260);

    cmdOK->setEnabled(false);
    cmdOK->setDefault(true);
    // textChanged also fires for setText, so filling the boxes from code enables OK as well.
    connect(txtDisplay, &QLineEdit::textChanged, this, [this] { cmdOK->setEnabled(true); });
    connect(txtAddress, &QLineEdit::textChanged, this, [this] { cmdOK->setEnabled(true); });
    connect(cmdOK, &QPushButton::clicked, this, &frmEmailAddress::ok);
    // Hiding ends the modal loop in exec() just as closing would, but without a result code of its
    // own; Tag is what tells OK from Cancel.
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        Tag = QStringLiteral("CANCEL");
        hide();
    });
    // The filter watches both boxes: the blank rule applies to the address only, the select-all on
    // focus to both.
    txtAddress->installEventFilter(this);
    txtDisplay->installEventFilter(this);
}

void frmEmailAddress::setEntry(const QString& display, const QString& address)
{
    txtDisplay->setText(display);
    txtAddress->setText(address);
    // Has to come last: the two setText calls above may have enabled OK through textChanged.
    cmdOK->setEnabled(false);
}

// The first rule broken decides the message, so empty fields are named before the form of the
// address is judged.
QString frmEmailAddress::CheckFields(const QString& display, const QString& address)
{
    if (display.isEmpty())
        return QStringLiteral("You must specify a display name!");
    if (address.isEmpty())
        return QStringLiteral("You must specify an email address!");
    // The settings keep "name:address:enabled" and the name goes into a mail header.
    for (const QString& t : {display, address}) {
        // A name like "Ann:Lee" would turn the three stored parts into four, and a line break
        // would end the mail header early.
        if (t.contains(QLatin1Char(':')) || t.contains(QLatin1Char('\r')) || t.contains(QLatin1Char('\n')))
            return QStringLiteral("The display name and the address may not contain a colon or a line break!");
    }
    if (!GeneralUtilities::IsValidEmailAddress(address))
        return QStringLiteral("The specified email address is invalid!");
    return QString();
}

void frmEmailAddress::ok()
{
    const QString refusal = CheckFields(txtDisplay->text(), txtAddress->text());
    if (!refusal.isEmpty()) {
        MsgBox(refusal, vbOKOnly | vbExclamation);
        return;
    }
    Tag = QStringLiteral("OK");
    hide();
}

bool frmEmailAddress::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == txtAddress) {
        // Only a typed blank is stopped here; pasted text reaches the box and is judged by
        // CheckFields on OK.
        if (static_cast<QKeyEvent*>(event)->text() == QLatin1String(" "))
            return true;   // no blanks in an address
    }
    if (event->type() == QEvent::FocusIn) {
        // Delayed until the current event is done, since the mouse press that gave the focus would
        // otherwise set the cursor and drop the selection. With the box as context, the call is
        // dropped if the box is destroyed first.
        if (auto* box = qobject_cast<QLineEdit*>(watched))
            QTimer::singleShot(0, box, [box] { box->selectAll(); });
    }
    return QDialog::eventFilter(watched, event);
}

void frmEmailAddress::run()
{
    // A dialog shown again must not carry the last outcome: after the close box Tag stays empty,
    // which Result() reads as "CANCEL".
    Tag.clear();
    if (runner()) {
        runner()(*this);
        return;
    }
    exec();
}
