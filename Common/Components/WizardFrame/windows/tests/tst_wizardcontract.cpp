// What the setup wizard relies on from the user interface controls, as one contract.
#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "Common/Components/WizardFrame/windows/tests/wizardhost.h"
#include "platform/errors/raisederror.h"
#include "testsupport/qtprinters.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// An in-place grid editor: Escape cancels its edit and goes no further.
class GridEditor : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // Counts the Escape presses that reached the editor, so a test can tell them from presses the
    // wizard took.
    int escapes = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Escape) {
            ++escapes;
            // An accepted key event is not offered to the parent widgets, so the wizard cannot
            // receive this Escape by propagation.
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
};

TEST(WizardContract, EnumerationsAndMembers)
{
    // The numbers themselves are pinned, not just the names, so reordering an enumeration fails
    // here.
    EXPECT_EQ(Forward, 0);
    EXPECT_EQ(Backward, 1);
    EXPECT_EQ(After, 0);
    EXPECT_EQ(Before, 1);

    WizardManager MainAVWizard;
    // Both start as true; a host that wants Enter and Escape for its own controls has to switch
    // them off.
    EXPECT_TRUE(MainAVWizard.Default());
    EXPECT_TRUE(MainAVWizard.Cancel());
    MainAVWizard.setWelcomeHeadline(QStringLiteral("Welcome"));
    MainAVWizard.setWelcomeText(QStringLiteral("This wizard sets up the logger."));
    MainAVWizard.setFinishHeadline(QStringLiteral("Done"));
    MainAVWizard.setFinishText(QStringLiteral("Press Close to save."));
    MainAVWizard.setSkipIntroRegKey(QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\Wizards"));
    EXPECT_EQ(MainAVWizard.WelcomeHeadline(), QStringLiteral("Welcome"));
    EXPECT_EQ(MainAVWizard.FinishText(), QStringLiteral("Press Close to save."));
    MainAVWizard.setNextBtnEnabled(false);
    EXPECT_FALSE(MainAVWizard.NextBtnEnabled());
    MainAVWizard.setGeometry(15, 30, 400, 300);   // Left, Top, Width, Height of the host's window
    EXPECT_EQ(MainAVWizard.geometry(), QRect(15, 30, 400, 300));

    const std::shared_ptr<CPageOrder> order = MainAVWizard.PageOrder();
    // The two preset records are there before any page has been added.
    EXPECT_EQ(order->FirstPage()->PageID(), 0);
    EXPECT_EQ(order->LastPage()->PageID(), 99);
    EXPECT_FALSE(order->LastPage()->NextPage());

    // MakeWizardPage: an object by reference, a value as a copy, no icon.
    auto settings = std::make_shared<QObject>();
    const DataValue data{std::shared_ptr<QObject>(settings)};
    const auto byRef = CWizardUtilities::MakeWizardPage(3, QStringLiteral("Log"), QStringLiteral("Its name"), data);
    // The record returns the very object that was passed in, so later changes to it are seen
    // through both.
    EXPECT_EQ(byRef->UserData().object(), settings);
    EXPECT_TRUE(byRef->Icon().isNull());
    EXPECT_EQ(data.object(), settings);   // the argument is left as it was
    QString text = QStringLiteral("copy");
    const auto byValue = CWizardUtilities::MakeWizardPage(4, QString(), QString(), DataValue(text));
    // Changing the caller's string after the call shows that the record holds its own value: it
    // still reads "copy".
    text[0] = QLatin1Char('C');
    EXPECT_EQ(byValue->UserData().value().toString(), QStringLiteral("copy"));
    byRef->setHeadline(QStringLiteral("Log name"));
    byRef->setSubHeadline(QStringLiteral("Give the log a name"));
    EXPECT_EQ(byRef->Headline(), QStringLiteral("Log name"));
}

TEST(WizardContract, AddPageRangeAndInUseTexts)
{
    QWidget host;
    WizardManager w(&host);
    auto* page = new QWidget(&host);
    struct Case { qint32 id; QString text; };
    // Taking identifier 1 first is what makes the third case a duplicate.
    w.AddPage(1, page);
    // Both bounds are exclusive, since 0 and 99 belong to the welcome and finish records; only 1
    // to 98 are left for pages.
    const Case cases[] = {
        {0, QStringLiteral("Invalid PageID (0).  Must be between 0 and 99")},
        {99, QStringLiteral("Invalid PageID (99).  Must be between 0 and 99")},
        {1, QStringLiteral("Invalid PageID (1).  ID is already in use.")},
    };
    for (const Case& c : cases) {
        try {
            w.AddPage(c.id, new QWidget(&host));
            ADD_FAILURE() << c.id;
        } catch (const RaisedError& e) {
            // The cast is needed because 0x80040000 exceeds the signed range and becomes a
            // negative number.
            EXPECT_EQ(e.Number, qint32(0x80040000));
            EXPECT_EQ(e.Source, QStringLiteral("Stepwright.frmWizard.AddPage"));
            EXPECT_EQ(e.Description, c.text);
        }
    }
    w.ClearPages();
    // After clearing, the page widget is a child of the host again, so the host still owns it.
    EXPECT_EQ(page->parentWidget(), &host);
}

TEST(WizardContract, StartReturnsAtOnceAndTheHostSizesItsWindowByTheFrame)
{
    WizardHost h;
    h.wizard->StartWizard(1);
    EXPECT_FALSE(h.dialog.isVisible());   // showing is the host's business
    // The wizard already stands on the welcome record although no window has been shown.
    EXPECT_EQ(h.wizard->CurrentPage(), h.wizard->PageOrder()->FirstPage());
    // The size is read after the start and must survive showing, so the dialog fits the frame
    // exactly.
    h.dialog.resize(h.wizard->size());
    h.dialog.show();
    EXPECT_EQ(h.dialog.size(), h.wizard->size());
    // Next and Back raise SavePage then LoadPage; Close on the finish page ends with SaveData true.
    for (int i = 0; i < 4; ++i)
        h.wizard->GoNext();
    // Four moves lead from the welcome record to the finish record.
    EXPECT_EQ(h.wizard->CurrentPage(), h.wizard->PageOrder()->LastPage());
    QTest::mouseClick(h.button(1), Qt::LeftButton);
    EXPECT_EQ(h.finished, QList<bool>{true});
    // Ending the wizard also empties the order down to its two preset records.
    EXPECT_EQ(h.wizard->PageOrder()->pages().size(), 2);
}

TEST(WizardContract, DefaultAndCancelFalseLetEnterAndEscapeReachTheFocusedControl)
{
    WizardHost h;
    // Both controls sit on the first page, the one on view after a single GoNext.
    auto* description = new QPlainTextEdit(h.pages[0]);
    auto* grid = new GridEditor(h.pages[0]);
    h.pages[0]->layout()->addWidget(description);
    h.pages[0]->layout()->addWidget(grid);
    h.start();
    // Qt gives a widget the keyboard focus only in the active window, so this has to come before
    // the setFocus calls.
    QApplication::setActiveWindow(&h.dialog);
    h.wizard->GoNext();
    h.wizard->setDefault(false);
    h.wizard->setCancel(false);
    description->setFocus();
    QTest::keyClicks(description, QStringLiteral("line one"));
    QTest::keyClick(description, Qt::Key_Return);
    QTest::keyClicks(description, QStringLiteral("line two"));
    // The line break shows that Return went into the text and did not trigger Next.
    EXPECT_EQ(description->toPlainText(), QStringLiteral("line one\nline two"));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Escape);
    // The editor got the key exactly once, and the checks below show that the wizard neither moved
    // nor ended.
    EXPECT_EQ(grid->escapes, 1);
    EXPECT_EQ(h.wizard->currentStep(), 1);
    EXPECT_TRUE(h.finished.isEmpty());
    // Back to true: Enter is Next again and Escape cancels.
    h.wizard->setDefault(true);
    h.wizard->setCancel(true);
    QTest::keyClick(grid, Qt::Key_Return);
    // The same editor still has the focus, but Return now moves from step 1 to step 2.
    EXPECT_EQ(h.wizard->currentStep(), 2);
    QTest::keyClick(grid, Qt::Key_Escape);
    // The editor would accept Escape, so a finish with false means the wizard took the key ahead
    // of it.
    EXPECT_EQ(h.finished, QList<bool>{false});
}

TEST(WizardContract, HoverCommandAsAPictureButtonWithoutCaption)
{
    QWidget form;
    HoverCommand cmd(&form);
    // Without a caption the picture alone decides the layout, which makes its position easy to
    // predict.
    cmd.setCaption(QString());
    cmd.setBorderStyle(hcsThickBorder);
    cmd.setDropMenu(nullptr);
    cmd.setAlignPictureH(hcaCentre);
    cmd.setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    cmd.setToolTip(QStringLiteral("Browse for a folder"));
    QPixmap folder(16, 16);
    folder.fill(Qt::darkYellow);
    cmd.setPicture(HoverPicture{folder, QIcon()});
    cmd.setGeometry(0, 0, 26, 24);
    form.show();
    // A 16 pixel picture centred in a 26 pixel button leaves 5 pixels on the left.
    EXPECT_EQ(cmd.currentLayout().picture.x(), (26 - 16) / 2);
    EXPECT_EQ(cmd.toolTip(), QStringLiteral("Browse for a folder"));
    QSignalSpy clicks(&cmd, &HoverCommand::Click);
    // The point lies inside the 26 by 24 button, and one press and release must raise exactly one
    // Click.
    QTest::mouseClick(&cmd, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
