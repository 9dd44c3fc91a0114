// The two password windows.
#include "capture/shell/windows/frmpassword.h"

#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/lockpassword.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Asks for passwords in two dialogs that hand back their outcome in Tag and then hide, so that Tag
// and the fields can still be read. The unlock dialog checks nothing itself: it leaves the typed
// text in its field and sets Tag to OK or Cancel. The change dialog filters typed keys, checks the
// old password against LockPassword and compares the two new entries. It then puts the new
// password in Tag without storing it.
frmPassword::frmPassword(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmPassword"));
    setWindowTitle(QStringLiteral("Enter Password"));
    Label1 = new QLabel(QStringLiteral("Enter the system unlock password"), this);
    txtInput = new QLineEdit(this);
    txtInput->setObjectName(QStringLiteral("txtInput"));
    txtInput->setEchoMode(QLineEdit::Password);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(txtInput);
    layout->addLayout(buttons);
    // The callback is tested at each call, so the dialog also works with none set.
    auto note = [this] {
        if (activity)
            activity();
    };
    connect(txtInput, &QLineEdit::textChanged, this, note);
    connect(cmdOK, &QPushButton::clicked, this, [this, note] {
        note();
        // Tag is set before hide(), since hiding ends a running exec(). No result code is set, so
        // exec() returns the same value for OK and Cancel, and Tag is what tells them apart.
        Tag = QStringLiteral("OK");
        hide();
    });
    connect(cmdCancel, &QPushButton::clicked, this, [this, note] {
        note();
        Tag = QStringLiteral("Cancel");
        hide();
    });
}

void frmPassword::closeEvent(QCloseEvent* event)
{
    // The close box counts as Cancel. Without this, Tag would keep its value from an earlier use.
    Tag = QStringLiteral("Cancel");
    event->ignore();
    hide();
}

frmChangePassword::frmChangePassword(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmChangePassword"));
    setWindowTitle(QStringLiteral("Change Password"));
    auto makeEdit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setEchoMode(QLineEdit::Password);
        // The limit also holds for the characters eventFilter inserts: in a full field a
        // thirteenth is dropped.
        e->setMaxLength(12);
        // eventFilter casts the object it watches to QLineEdit, so install this filter on line
        // edits alone.
        e->installEventFilter(this);
        return e;
    };
    txtOldPassword = makeEdit("txtOldPassword");
    txtNewPassword = makeEdit("txtNewPassword");
    txtReNewPassword = makeEdit("txtReNewPassword");
    OKB = new QPushButton(QStringLiteral("OK"), this);
    OKB->setObjectName(QStringLiteral("OKB"));
    OKB->setDefault(true);
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Old Password"), this), 0, 0);
    grid->addWidget(txtOldPassword, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("New Password"), this), 1, 0);
    grid->addWidget(txtNewPassword, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Confirm New Password"), this), 2, 0);
    grid->addWidget(txtReNewPassword, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKB);
    buttons->addWidget(Cancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    connect(OKB, &QPushButton::clicked, this, &frmChangePassword::ok);
    connect(Cancel, &QPushButton::clicked, this, [this] {
        // An empty Tag cannot stand for Cancel, because ok() accepts two empty new entries. The
        // asterisk is a character filterKey does not let through.
        Tag = QStringLiteral("*");
        hide();
    });
}

// Upper-cases first and tests the range after, so 'k' gives 'K' and '7' stays '7', while '-' and
// 'é' (as 'É') fall outside and give the null character, meaning the key is dropped.
QChar frmChangePassword::filterKey(QChar c)
{
    const QChar up = c.toUpper();
    if ((up >= QLatin1Char('A') && up <= QLatin1Char('Z')) || (up >= QLatin1Char('0') && up <= QLatin1Char('9')))
        return up;
    return QChar();
}

bool frmChangePassword::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys without a single printable character, such as Backspace, Tab or the arrows, go on
        // to the field as usual.
        if (text.size() == 1 && text[0].isPrint()) {
            const QChar c = filterKey(text[0]);
            if (!c.isNull())
                static_cast<QLineEdit*>(watched)->insert(QString(c));
            // Swallowed even when the character was dropped. Passed on, the key would be entered
            // by the field itself, unfiltered or a second time.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmChangePassword::ok()
{
    const QString old = txtOldPassword->text().trimmed();
    // With no password set, the old field has to be empty, and VerifyAndUpgrade is not called.
    const bool oldMatches = LockPassword::IsSet() ? LockPassword::VerifyAndUpgrade(old) : old.isEmpty();
    if (!oldMatches) {
        MsgBox(QStringLiteral("Old Password entered incorrectly"), vbExclamation);
        txtOldPassword->clear();
        txtNewPassword->clear();
        txtReNewPassword->clear();
        txtOldPassword->setFocus();
        return;
    }
    // Both entries are trimmed before comparing, and the trimmed text is what Tag receives. Two
    // empty entries match and give an empty Tag.
    if (txtNewPassword->text().trimmed() == txtReNewPassword->text().trimmed()) {
        Tag = txtNewPassword->text().trimmed();
        hide();
        return;
    }
    MsgBox(QStringLiteral("The new and confirmed passwords do not match. Please type them again"), vbExclamation);
    // The old password stays in its field, so only the new one is typed again. The next OK
    // verifies the old one afresh.
    txtNewPassword->clear();
    txtReNewPassword->clear();
    txtNewPassword->setFocus();
}
