// A host dialog with three pages: the road through the wizard, its events, keys and the skip choice.
#include "Common/Components/WizardFrame/windows/tests/wizardhost.h"
#include "platform/errors/raisederror.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/registryaccess.h"
#include "testsupport/qtprinters.h"
#include "testsupport/screenshots.h"

#include <QCheckBox>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>

namespace {

const QString kSkipKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\Wizards");

// Returns the whole store as raw bytes. A file that cannot be opened gives an empty array, so a
// missing file and an empty one compare equal.
QByteArray storeBytes()
{
    QFile f(platform::RegistryStore::instance().fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The frame is sized in twips: at a larger font it grows by the font's measures and the window its
// host fitted to it follows; back at the default font both have their designed pixels again.
TEST(WizardHost, TheFrameAndItsFittedWindowFollowTheFont)
{
    WizardHost h;
    h.start();
    const QSize designed = h.dialog.size();
    const QRect next = h.button(3)->geometry();
    QFont larger = h.dialog.font();
    larger.setPointSizeF(larger.pointSizeF() * 1.25);
    h.dialog.setFont(larger);
    // The bound is 1.2 for a font 1.25 times as large, which leaves slack for font measures that
    // do not grow exactly in step. From 320 by 255 pixels, the frame must pass 384 by 306.
    EXPECT_GT(h.wizard->width(), designed.width() * 6 / 5);
    EXPECT_GT(h.wizard->height(), designed.height() * 6 / 5);
    EXPECT_EQ(h.dialog.size(), h.wizard->size());
    EXPECT_GT(h.button(3)->width(), next.width());
    // An empty QFont drops the dialog's own font and lets the default apply again. The sizes must
    // come back exactly, with no rounding left over.
    h.dialog.setFont(QFont());
    EXPECT_EQ(h.wizard->size(), designed);
    EXPECT_EQ(h.dialog.size(), designed);
    EXPECT_EQ(h.button(3)->geometry(), next);
}

TEST(WizardHost, NextAndBackThroughEveryPageWithEveryEvent)
{
    WizardHost h;
    h.start();
    // The host's pages are 320 by 160 pixels, over the default area of 300 by 150, so they set the
    // frame: 320 wide and 57 + 160 + 38 = 255 high.
    EXPECT_EQ(h.dialog.size(), QSize(320 > 300 ? 320 : 300, 57 + 160 + 38));
    testsupport::saveScreenshot(&h.dialog, QStringLiteral("wizardhost"), QStringLiteral("0-welcome"));
    const char* shots[] = {"1-pageA", "2-pageB", "3-pageC", "4-finish"};
    for (int i = 0; i < 4; ++i) {
        QTest::mouseClick(h.button(3), Qt::LeftButton);
        testsupport::saveScreenshot(&h.dialog, QStringLiteral("wizardhost"), QString::fromLatin1(shots[i]));
    }
    EXPECT_EQ(h.wizard->currentStep(), 99);
    EXPECT_FALSE(h.wizard->NextBtnEnabled());
    EXPECT_EQ(h.button(1)->text(), QStringLiteral("Close"));
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(h.button(2), Qt::LeftButton);
    EXPECT_EQ(h.wizard->currentStep(), 0);
    EXPECT_FALSE(h.wizard->BackBtnEnabled());
    // Each press raises Save for the page being left, then Load for the one being entered. At Load
    // the old step and header are still showing, as in Load F 2 with shown=1 and Page A; the
    // header is empty when coming from step 0 or 99.
    const QStringList want{
        "Save F 0", "Load F 1 shown=0 header=",
        "Save F 1", "Load F 2 shown=1 header=Page A",
        "Save F 2", "Load F 3 shown=2 header=Page B",
        "Save F 3", "Load F 99 shown=3 header=Page C",
        "Save B 99", "Load B 3 shown=99 header=",
        "Save B 3", "Load B 2 shown=3 header=Page C",
        "Save B 2", "Load B 1 shown=2 header=Page B",
        "Save B 1", "Load B 0 shown=1 header=Page A",
    };
    EXPECT_EQ(h.log, want);
    // The page shown follows the frame's size and is the host's own widget.
    QTest::mouseClick(h.button(3), Qt::LeftButton);
    EXPECT_TRUE(h.wizard->stepContainer(1)->isAncestorOf(h.pages[0]));
    EXPECT_TRUE(h.pages[0]->isVisible());
    EXPECT_EQ(h.wizard->Headline(), QStringLiteral("Page A"));
    EXPECT_EQ(h.wizard->SubHeadline(), QStringLiteral("Sub A"));
}

TEST(WizardHost, SavePageCancelChangesNothing)
{
    WizardHost h;
    h.start();
    QTest::mouseClick(h.button(3), Qt::LeftButton);
    h.log.clear();
    h.cancelNextSave = true;
    QTest::mouseClick(h.button(3), Qt::LeftButton);
    // A cancelled save stops the move before any Load, with page, step and button states left as
    // they were.
    EXPECT_EQ(h.log, QStringList{"Save F 1"});
    EXPECT_EQ(h.wizard->CurrentPage()->PageID(), 1);
    EXPECT_EQ(h.wizard->currentStep(), 1);
    EXPECT_TRUE(h.wizard->BackBtnEnabled());
    EXPECT_TRUE(h.wizard->NextBtnEnabled());
}

// Whatever a host's page handler throws stops at the frame's button: the next press goes on.
TEST(WizardHost, AHandlerThatThrowsLeavesTheButtonsWorking)
{
    struct NotAnException {};
    const struct {
        const char* what;
        std::function<void()> thrower;
    } cases[] = {
        {"a raised error", [] { throw RaisedError(5, QStringLiteral("Host"), QStringLiteral("bad")); }},
        {"a standard exception", [] { throw std::runtime_error("bad"); }},
        {"something else", [] { throw NotAnException{}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WizardHost h;
        h.start();
        bool armed = true;
        h.onLoad = [&] {
            if (std::exchange(armed, false))
                c.thrower();
        };
        QTest::mouseClick(h.button(3), Qt::LeftButton);
        QTest::mouseClick(h.button(3), Qt::LeftButton);
        // The current page had already moved to page 1 when the handler threw, but the display had
        // not: the second press saves page 1 and loads page 2 with step 0 still showing. Page A is
        // passed over without being shown.
        EXPECT_EQ(h.log, (QStringList{"Save F 0", "Load F 1 shown=0 header=", "Save F 1", "Load F 2 shown=0 header="}));
        EXPECT_EQ(h.wizard->currentStep(), 2);
        EXPECT_EQ(h.wizard->Headline(), QStringLiteral("Page B"));
    }
}

TEST(WizardHost, LoadPageMovingCurrentPageOnShowsTheSecond)
{
    WizardHost h;
    h.start();
    bool moved = false;
    h.onLoad = [&] {
        // Runs inside the Load of page 1 and points the frame at page 2. The flag keeps it to one
        // redirection.
        if (!moved && h.wizard->CurrentPage()->PageID() == 1) {
            moved = true;
            h.wizard->setCurrentPage(h.wizard->CurrentPage()->NextPage());
        }
    };
    QTest::mouseClick(h.button(3), Qt::LeftButton);
    // The frame follows the new current page with a Load of its own, but without a Save for page
    // 1, which was never shown. Both entries have shown=0 because the display switches only after
    // the last Load.
    EXPECT_EQ(h.log, (QStringList{"Save F 0", "Load F 1 shown=0 header=", "Load F 2 shown=0 header="}));
    EXPECT_EQ(h.wizard->currentStep(), 2);
    EXPECT_TRUE(h.wizard->stepContainer(1)->isHidden());
    EXPECT_EQ(h.wizard->Headline(), QStringLiteral("Page B"));
}

TEST(WizardHost, LoadPageSettingNoneKeepsTheLoadedPageAndEndsChangeNothing)
{
    WizardHost h;
    h.start();
    // A handler that leaves no current page must not strand the frame, which falls back to the
    // page it was loading.
    h.onLoad = [&] { h.wizard->setCurrentPage(nullptr); };
    QTest::mouseClick(h.button(3), Qt::LeftButton);
    ASSERT_TRUE(h.wizard->CurrentPage());
    EXPECT_EQ(h.wizard->CurrentPage()->PageID(), 1);
    EXPECT_EQ(h.wizard->currentStep(), 1);
    h.onLoad = nullptr;
    // Back re-enabled on the welcome page by a host: Back there does nothing.
    h.wizard->GoBack();
    // One GoBack already returns from page 1 to the welcome page, so this one starts at the first
    // page and has nowhere to go.
    h.wizard->GoBack();
    h.log.clear();
    h.wizard->setBackBtnEnabled(true);
    QTest::mouseClick(h.button(2), Qt::LeftButton);
    EXPECT_TRUE(h.log.isEmpty());
    EXPECT_EQ(h.wizard->currentStep(), 0);
}

TEST(WizardHost, CloseOnTheFinishPageSavesAfterThePagesAreBack)
{
    struct Case { int nextClicks; bool viaKey; Qt::Key key; bool save; int step; };
    // Leaving reports true only from step 99, by mouse or by key, and false from the other steps.
    // Four presses of Next pass the three host pages and reach 99; two reach step 2.
    const Case cases[] = {
        {4, false, Qt::Key_unknown, true, 99},   // Close
        {4, true, Qt::Key_Return, true, 99},     // Enter on the finish page presses Close
        {2, false, Qt::Key_unknown, false, 2},   // Cancel on a host page
        {2, true, Qt::Key_Escape, false, 2},     // Escape elsewhere
        {0, true, Qt::Key_Escape, false, 0},
    };
    for (const Case& c : cases) {
        WizardHost h;
        h.start();
        for (int i = 0; i < c.nextClicks; ++i)
            QTest::mouseClick(h.button(3), Qt::LeftButton);
        EXPECT_EQ(h.wizard->currentStep(), c.step);
        if (c.viaKey)
            QTest::keyClick(h.edits[0], c.key);   // the key goes wherever the focus is
        else
            QTest::mouseClick(h.button(1), Qt::LeftButton);
        // The list must hold exactly one entry, so a single press or key may not report the end
        // twice.
        ASSERT_EQ(h.finished, QList<bool>{c.save}) << c.step << " " << c.key;
        EXPECT_EQ(h.log.last(), QStringLiteral("Finished %1 pagesBack=1 records=2").arg(int(c.save)));
        EXPECT_FALSE(h.wizard->IsPageValid(1));
        EXPECT_EQ(h.pages[0]->geometry(), QRect(10, 10, 320, 160));
    }
}

TEST(WizardHost, EnterAndEscapeFollowDefaultAndCancel)
{
    WizardHost h;
    h.start();
    QTest::mouseClick(h.button(3), Qt::LeftButton);   // page A
    // Counts the Enter presses that reach the line edit itself, which tells whether the frame took
    // the key or let it through.
    QSignalSpy returned(h.edits[0], &QLineEdit::returnPressed);
    h.wizard->setDefault(false);
    h.wizard->setCancel(false);
    h.edits[0]->setFocus();
    QTest::keyClick(h.edits[0], Qt::Key_Return);
    EXPECT_EQ(returned.count(), 1);
    EXPECT_EQ(h.wizard->currentStep(), 1);
    // Escape passes the frame by; a QDialog host then closes itself, without a finished run.
    QTest::keyClick(h.edits[0], Qt::Key_Escape);
    EXPECT_TRUE(h.finished.isEmpty());
    EXPECT_EQ(h.wizard->currentStep(), 1);
    // Escape closed the dialog above, so it has to be shown again to take further keys.
    h.dialog.show();
    h.wizard->setDefault(true);
    QTest::keyClick(h.edits[0], Qt::Key_Return);
    // The count stays at 1: with Default on, the frame acts on Enter before the line edit can emit
    // returnPressed.
    EXPECT_EQ(returned.count(), 1);
    EXPECT_EQ(h.wizard->currentStep(), 2);
    // After the finish page, Back: Enter presses Next again.
    QTest::mouseClick(h.button(3), Qt::LeftButton);
    QTest::mouseClick(h.button(3), Qt::LeftButton);
    EXPECT_EQ(h.wizard->currentStep(), 99);
    QTest::mouseClick(h.button(2), Qt::LeftButton);
    EXPECT_EQ(h.wizard->currentStep(), 3);
    QTest::keyClick(h.edits[2], Qt::Key_Return);
    EXPECT_EQ(h.wizard->currentStep(), 99);
    EXPECT_TRUE(h.finished.isEmpty());
}

TEST(WizardHost, SkipIntroChoice)
{
    struct Case { QVariant stored; bool skipped; };
    // Only a stored 1 skips the welcome page. The other numbers, a text and a missing value, given
    // as an invalid QVariant, leave it showing.
    const Case cases[] = {
        {1, true}, {0, false}, {2, false}, {QVariant(), false}, {QStringLiteral("yes"), false},
    };
    for (const Case& c : cases) {
        // The cases share one store, so the key is removed first; otherwise the missing-value case
        // would find the 2 stored by the case before it.
        RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, kSkipKey);
        if (c.stored.isValid())
            platform::RegistryStore::instance().setValue(kSkipKey, QStringLiteral("SkipIntro"), c.stored);
        WizardHost h;
        h.wizard->setSkipIntroRegKey(kSkipKey);
        h.start();
        EXPECT_FALSE(h.wizard->skipIntroBox()->isHidden());
        EXPECT_EQ(h.wizard->skipIntroBox()->isChecked(), c.skipped) << c.stored.toString().toStdString();
        // Skipping runs as a Next from the welcome page, so the host gets the same Save and Load
        // as from a click.
        if (c.skipped)
            EXPECT_EQ(h.log, (QStringList{"Save F 0", "Load F 1 shown=0 header="}));
        else
            EXPECT_TRUE(h.log.isEmpty());
        EXPECT_EQ(h.wizard->currentStep(), c.skipped ? 1 : 0);
        // Reading the choice writes nothing back.
        const QVariant after = platform::RegistryStore::instance().value(kSkipKey, QStringLiteral("SkipIntro")).value_or(QVariant());
        EXPECT_EQ(after, c.stored);
    }
    // Ticking writes 1, clearing 0.
    RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, kSkipKey);
    WizardHost h;
    h.wizard->setSkipIntroRegKey(kSkipKey);
    h.start();
    // A check box reacts only over its indicator and label, so the click goes near the left edge
    // at mid height and not to the widget's centre.
    QTest::mouseClick(h.wizard->skipIntroBox(), Qt::LeftButton, {}, QPoint(5, h.wizard->skipIntroBox()->height() / 2));
    // The default of -1 tells a missing value apart from a stored 0.
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kSkipKey, QStringLiteral("SkipIntro"), -1), 1);
    testsupport::saveScreenshot(&h.dialog, QStringLiteral("wizardhost"), QStringLiteral("welcome-skipbox"));
    QTest::mouseClick(h.wizard->skipIntroBox(), Qt::LeftButton, {}, QPoint(5, h.wizard->skipIntroBox()->height() / 2));
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kSkipKey, QStringLiteral("SkipIntro"), -1), 0);
}

TEST(WizardHost, EmptySkipKeyHidesTheBoxAndLeavesTheStoreAlone)
{
    platform::RegistryStore::instance().setValue(kSkipKey, QStringLiteral("Other"), 3);
    const QByteArray before = storeBytes();
    WizardHost h;
    h.start();
    EXPECT_TRUE(h.wizard->skipIntroBox()->isHidden());
    // Ticks the box although it is hidden: with an empty key even a changed state must not be
    // written anywhere.
    h.wizard->skipIntroBox()->setChecked(true);
    QTest::mouseClick(h.button(3), Qt::LeftButton);
    QTest::mouseClick(h.button(1), Qt::LeftButton);
    EXPECT_EQ(storeBytes(), before);
}

TEST(WizardHost, FindPageByIdAndUserData)
{
    WizardHost h(false);
    h.wizard->AddPage(7, h.pages[0]);
    auto a = CWizardUtilities::MakeWizardPage(7, QStringLiteral("first"), QString(), DataValue(1));
    auto b = CWizardUtilities::MakeWizardPage(7, QStringLiteral("second"), QString(), DataValue(2));
    auto c = CWizardUtilities::MakeWizardPage(7, QStringLiteral("third"), QString(), DataValue(2));
    // Each record goes in directly before the finish page, so they stand in the order a, b, c.
    for (const auto& p : {a, b, c})
        h.wizard->GetLastPage()->InsertPage(Before, p);
    // Both b and c match id 7 with data 2, and the search returns the earlier one.
    EXPECT_EQ(h.wizard->FindPage(7, DataValue(2)), b);
    EXPECT_EQ(h.wizard->FindPage(7, DataValue(QStringLiteral("2"))), b);   // a text that reads as the number
    EXPECT_EQ(h.wizard->FindPage(99, DataValue(0)), nullptr);
    EXPECT_EQ(h.wizard->FindPage(0, DataValue(0)), h.wizard->GetFirstPage());
    EXPECT_EQ(h.wizard->FindPage(7, DataValue(5)), nullptr);
    EXPECT_EQ(h.wizard->FindPage(7, DataValue()), nullptr);
}

}  // namespace
