// The administrator address dialog driven offscreen.
#include "capture/options/windows/frmemailaddress.h"

#include "platform/widgetry/windows/msgbox.h"
#include "testsupport/qtprinters.h"
#include "testsupport/screenshots.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the address dialog by showing it, filling its boxes and clicking its buttons, then reads
// how it ended. Tag holds the outcome a button set, and Result reports an empty Tag as CANCEL.
// Message boxes are collected and answered with OK, so a refused click returns straight to the
// test. The handler holds the fixture's address and is taken out in TearDown.
class EmailAddressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int, const QString&) {
            boxes << prompt;
            return int(vbOK);
        });
    }
    void TearDown() override { MessageBoxes::SetMsgBoxHandler({}); }
    QStringList boxes;
};

TEST_F(EmailAddressTest, NewEntryStartsEmptyWithOKDisabled)
{
    frmEmailAddress dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Email Address"));
    EXPECT_EQ(dlg.txtDisplay->text(), QString());
    EXPECT_FALSE(dlg.cmdOK->isEnabled());
    testsupport::saveScreenshot(&dlg, QStringLiteral("frmEmailAddress"), QStringLiteral("new"));
    // Sent as single key presses, so they pass through the box's own key handling.
    QTest::keyClicks(dlg.txtAddress, QStringLiteral("a b"));
    EXPECT_TRUE(dlg.cmdOK->isEnabled());
    EXPECT_EQ(dlg.txtAddress->text(), QStringLiteral("ab"));   // the blank is dropped
}

// Each row gives the two texts and the box expected, with a null box for an accepted entry. The
// first row breaks both the name and the address rule but expects one box, which fixes the order:
// name first, then address.
TEST_F(EmailAddressTest, OKChecksInOrderAndStaysOpen)
{
    const struct { const char* display; const char* address; const char* box; } cases[] = {
        {"", "", "You must specify a display name!"},
        {"Ann", "", "You must specify an email address!"},
        {"Ann", "not-an-address", "The specified email address is invalid!"},
        {"Ann: Eve", "ann@example.org", "The display name and the address may not contain a colon or a line break!"},
        {"Ann\r\nBcc", "ann@example.org", "The display name and the address may not contain a colon or a line break!"},
        {"   ", "ann@example.org", nullptr},   // blanks only pass
        {"Ann Engineer", "ann@example.org", nullptr},
    };
    for (const auto& c : cases) {
        // Both the list and the dialog start afresh, so a row sees only its own box.
        boxes.clear();
        frmEmailAddress dlg;
        dlg.show();
        dlg.txtDisplay->setText(QString::fromLatin1(c.display));
        dlg.txtAddress->setText(QString::fromLatin1(c.address));
        // OK is off in a new dialog and setting an empty text changes nothing, so the first row's
        // click would be lost without this.
        dlg.cmdOK->setEnabled(true);
        QTest::mouseClick(dlg.cmdOK, Qt::LeftButton);
        if (c.box) {
            EXPECT_EQ(boxes, QStringList{QString::fromLatin1(c.box)}) << c.display;
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_NE(dlg.Tag, QStringLiteral("OK"));
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << c.display;
            EXPECT_EQ(dlg.Tag, QStringLiteral("OK"));
            EXPECT_EQ(dlg.Result(), QStringLiteral("OK"));
            EXPECT_FALSE(dlg.isVisible());
        }
    }
}

TEST_F(EmailAddressTest, EditDisablesOKUntilAChangeAndCancelGivesCancel)
{
    frmEmailAddress dlg;
    // Filling in an existing entry does not count as a change: OK stays off until a key is typed.
    dlg.setEntry(QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
    dlg.show();
    EXPECT_FALSE(dlg.cmdOK->isEnabled());
    testsupport::saveScreenshot(&dlg, QStringLiteral("frmEmailAddress"), QStringLiteral("edit"));
    QTest::keyClicks(dlg.txtDisplay, QStringLiteral("e"));
    EXPECT_TRUE(dlg.cmdOK->isEnabled());
    QTest::mouseClick(dlg.cmdCancel, Qt::LeftButton);
    EXPECT_EQ(dlg.Tag, QStringLiteral("CANCEL"));
    EXPECT_EQ(dlg.Result(), QStringLiteral("CANCEL"));

    frmEmailAddress closed;
    closed.show();
    closed.close();   // the close box: neither outcome
    EXPECT_EQ(closed.Tag, QString());
    // A caller that looks only at Result treats the close box like Cancel.
    EXPECT_EQ(closed.Result(), QStringLiteral("CANCEL"));
}

} // namespace
