// The add-log wizard: page orders, the Next button, Cancel and the early close question.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "directories/core/locallogs.h"
#include "directories/windows/frmdirwizard.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "shared/logtypes/carvodirentry.h"
#include "testsupport/polling.h"
#include "testsupport/screenshots.h"
#include "testsupport/testsandbox.h"

namespace {
// Walks the wizard by clicking its buttons and checks the page order, when Next is enabled and the
// entry it leaves behind. The list of local logs is shared state, so it is cleared before and
// after each test and filled by the one that needs a log. A temporary log folder with a settings
// file serves the remote path, and message boxes are recorded and answered from answer, No unless
// a test changes it. The chosen log is read from the class's static entry, not from a window.
struct Wizard : ::testing::Test {
    void SetUp() override
    {
        LocalLogs::clear();
        MessageBoxes::SetMsgBoxHandler([this](const QString& p, int style, const QString&) {
            boxes << p;
            styles << style;
            return answer;
        });
        root = testsupport::makeTempFolder(QStringLiteral("wizard"));
        logFolder = root + QStringLiteral("/log");
        QDir().mkpath(logFolder);
        // The name is in capitals here, and the wizard still has to find the file and read its
        // name. The QFile flushes and closes as it goes out of scope, before the test body runs.
        QFile ini(logFolder + QStringLiteral("/ARVO.INI"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[General]\nname=Studio A\n");
    }
    void TearDown() override
    {
        MessageBoxes::SetMsgBoxHandler({});
        ShellDialogs::SetHook({});
        LocalLogs::clear();
    }
    QStringList boxes;
    QList<int> styles;
    int answer = vbNo;
    QString root, logFolder;
};

// The caption beside an option (the options' captions wrap, so they are labels of their own).
QLabel* captionOf(const frmDirWizard& w, const QString& text)
{
    for (QLabel* l : w.findChildren<QLabel*>())
        if (l->text() == text)
            return l;
    return nullptr;
}
}  // namespace

TEST_F(Wizard, RemoteOrderNeedsASettingsFile)
{
    frmDirWizard w;
    w.show();
    EXPECT_FALSE(w.optLocal()->isEnabled());
    EXPECT_EQ(w.currentPage(), 0);
    EXPECT_FALSE(w.cmdBack()->isEnabled());
    testsupport::saveScreenshot(&w, QStringLiteral("frmDirWizard"), QStringLiteral("page 0"));
    w.cmdNext()->click();
    // The order is a list of page numbers ended by 99. For a remote log it goes from page 0 to the
    // folder page 1 and then to the summary on page 2.
    EXPECT_EQ(w.order(), (QList<int>{0, 1, 2, 99}));
    EXPECT_EQ(w.currentPage(), 1);
    EXPECT_FALSE(w.cmdNext()->isEnabled());
    // The settings file is in the log subfolder, not in root itself, so root must not enable Next.
    w.txtLogPath()->setText(root);
    EXPECT_FALSE(w.cmdNext()->isEnabled());
    ShellDialogs::SetHook([&](const ShellDialogRequest& r) {
        EXPECT_EQ(r.title, QStringLiteral("Select a Arvo path"));
        return ShellDialogAnswer{true, logFolder, -1};
    });
    w.cmdBrowse()->click();
    EXPECT_EQ(w.txtLogPath()->text(), logFolder);
    // The folder is looked at off the loop: its name and Next come with the answer.
    EXPECT_TRUE(testsupport::pollUntil([&] { return w.cmdNext()->isEnabled(); }, 60000));
    EXPECT_EQ(w.lblLogName()->text(), QStringLiteral("Studio A"));
    testsupport::saveScreenshot(&w, QStringLiteral("frmDirWizard"), QStringLiteral("page 1"));
    w.cmdNext()->click();
    EXPECT_EQ(w.currentPage(), 2);
    EXPECT_EQ(w.cmdNext()->text(), QStringLiteral("Finish"));
    EXPECT_EQ(w.summary()->toPlainText(),
              QStringLiteral("Summary\n\nLog Name:  Studio A\nLog Location:  ") + logFolder);
    // The static entry is already filled when the summary page appears, before Finish is clicked.
    EXPECT_EQ(frmDirWizard::WizardEntry()->Location(), logFolder);
    w.cmdNext()->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(Wizard, LocalOrderUsesTheList)
{
    // Logger 4 is the only one with a log. That is enough to enable the local option, and it makes
    // the list on page 3 exactly one item long.
    LocalLogs::LocalLogNames(4) = QStringLiteral("Four");
    LocalLogs::LocalLogPaths(4) = QStringLiteral("/logs/four");
    frmDirWizard w(true);
    w.show();
    EXPECT_TRUE(w.optLocal()->isEnabled());
    QLabel* caption = captionOf(w, QStringLiteral("Select a log from this machine."));
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(caption->isEnabled());
    EXPECT_EQ(w.optLocal()->accessibleName(), caption->text());
    QTest::mouseClick(caption, Qt::LeftButton);
    EXPECT_TRUE(w.optLocal()->isChecked()) << "a click on the caption picks the option";
    EXPECT_FALSE(w.optRemote()->isChecked());
    w.cmdNext()->click();
    // Page numbers are identities, not positions: the local order visits page 3 second, in place
    // of page 1, and then the same summary page 2.
    EXPECT_EQ(w.order(), (QList<int>{0, 3, 2, 99}));
    EXPECT_EQ(w.currentPage(), 3);
    EXPECT_EQ(w.cboLocalLogs()->count(), 1);
    w.cmdNext()->click();
    EXPECT_EQ(frmDirWizard::WizardEntry()->Name(), QStringLiteral("Four"));
    EXPECT_EQ(frmDirWizard::WizardEntry()->Location(), QStringLiteral("/logs/four"));
    // Back follows the order list in reverse, from 2 to 3 to 0, and does not count down the page
    // numbers.
    w.cmdBack()->click();
    w.cmdBack()->click();
    EXPECT_EQ(w.currentPage(), 0);
}

TEST_F(Wizard, LocalWithoutLogsDisablesTheOption)
{
    frmDirWizard w(true);
    EXPECT_FALSE(w.optLocal()->isEnabled());
    QLabel* caption = captionOf(w, QStringLiteral("Select a log from this machine."));
    ASSERT_NE(caption, nullptr);
    EXPECT_FALSE(caption->isEnabled()) << "the caption is greyed with its option";
    // Local logs are asked for but none are set. A click on the caption must then change nothing,
    // or it would select an option that is itself disabled.
    QTest::mouseClick(caption, Qt::LeftButton);
    EXPECT_FALSE(w.optLocal()->isChecked());
    EXPECT_TRUE(w.optRemote()->isChecked());
}

TEST_F(Wizard, CancelAndEarlyClose)
{
    {
        frmDirWizard w;
        w.show();
        w.cmdCancel()->click();
        // Cancel shows up as the name CANCEL in the shared entry, and it skips the question that
        // closing the window early brings up.
        EXPECT_EQ(frmDirWizard::WizardEntry()->Name(), QStringLiteral("CANCEL"));
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(boxes.isEmpty());
    }
    frmDirWizard w;
    w.show();
    answer = vbNo;
    EXPECT_FALSE(w.close());
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Are you sure that you want to exit this wizard?")});
    // The low four bits of the style hold the button set and 0x300 the default button. The second
    // of Yes and No is the default, so a stray Enter keeps the wizard open.
    EXPECT_EQ(styles.value(0) & 0xF, vbYesNo);
    EXPECT_EQ(styles.value(0) & 0x300, vbDefaultButton2);
    EXPECT_TRUE(w.isVisible());
    answer = vbYes;
    EXPECT_TRUE(w.close());
}
