// The wizard frame window: geometry, button states, texts, saved properties, adoption and refusals.
#include "Common/Components/WizardFrame/cwizardutilities.h"
#include "Common/Components/WizardFrame/windows/etchedband.h"
#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "Common/Components/WizardFrame/windows/wizardresources.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/windows/screenfit.h"
#include "platform/widgetry/windows/twips.h"
#include "testsupport/qtprinters.h"
#include "testsupport/screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs one AddPage call that must fail and checks the number and source of the RaisedError. An
// empty text skips the check of the description. An exception of another type is not caught here
// and fails the calling test through gtest.
void expectAddPageRefused(WizardManager& w, qint32 id, QWidget* page, const QString& text)
{
    try {
        w.AddPage(id, page);
        ADD_FAILURE() << "AddPage " << id << " not refused";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number, qint32(0x80040000));
        EXPECT_EQ(e.Source, QStringLiteral("Stepwright.frmWizard.AddPage"));
        if (!text.isEmpty()) {
            EXPECT_EQ(e.Description, text);
        }
    }
}

TEST(WizardFrame, ButtonLeftsFollowTheBandWidth)
{
    // In a band 7155 twips wide, Cancel starts 1303 twips from the right edge (5852), Next another
    // 1303 to its left (4549) and Back 1195 further left (3354), while Help starts 108 from the
    // left edge.
    const auto b = WizardLayout::buttonLefts(7155);
    EXPECT_EQ(b.left[1], 5852);
    EXPECT_EQ(b.left[3], 4549);
    EXPECT_EQ(b.left[2], 3354);
    EXPECT_EQ(b.left[0], 108);
    WizardManager w;
    // Twips become pixels at 15 to one here, so the frame is 477 by 335 pixels and the band starts
    // at 335 - 38 = 297.
    w.resize(Twips::toPixels(7155), Twips::toPixels(5025));
    EXPECT_EQ(w.header()->height(), 57);
    EXPECT_EQ(w.navBand()->height(), 38);
    EXPECT_EQ(w.navBand()->y(), w.height() - 38);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(w.navButton(i)->x(), Twips::toPixels(b.left[i])) << i;
        EXPECT_EQ(w.navButton(i)->y(), 8);
        EXPECT_EQ(w.navButton(i)->size(), QSize(79, 23));
    }
}

TEST(WizardFrame, CreationTextsAndTheButtonStatesOfEachStep)
{
    WizardManager w;
    struct Caption { int button; const char* text; const char* tip; };
    const Caption created[] = {
        {0, "&Help", "Access the Help system for information on using this wizard"},
        {1, "Cancel", "Cancel and exit the wizard"},
        {2, "< &Back", "Go to the previous page"},
        {3, "&Next >", "Take it to the next step"},
    };
    for (const Caption& c : created) {
        EXPECT_EQ(w.navButton(c.button)->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(w.navButton(c.button)->toolTip(), QString::fromLatin1(c.tip));
    }
    EXPECT_EQ(w.skipIntroBox()->text(), QStringLiteral("&Skip this screen in future"));
    EXPECT_EQ(WizardResources::text(1), QStringLiteral("&Cancel"));
    EXPECT_EQ(WizardResources::text(11), QStringLiteral("Cancel this configuration process"));
    EXPECT_EQ(WizardResources::bitmap(101).size(), QSize(45, 45));
    EXPECT_EQ(WizardResources::bitmap(102).size(), QSize(132, 297));

    struct Row { qint32 step; bool back, next; const char* caption; const char* tip; int enter, escape; };
    // The welcome step 0 has nothing before it, so Back is off; the finish step 99 has nothing
    // after it, so Next is off. Button numbers are those of navButton, and -1 means that no button
    // answers Escape.
    const Row rows[] = {
        {0, false, true, "Cancel", "Cancel and exit the wizard", 3, 1},
        {99, true, false, "Close", "Close the wizard", 1, -1},
        {5, true, true, "Cancel", "Cancel and exit the wizard", 3, 1},
        {0, false, true, "Cancel", "Cancel and exit the wizard", 3, 1},   // after 99: Enter presses Next again
    };
    for (const Row& r : rows) {
        const WizardNavStates s = WizardNavStates::forStep(r.step);
        EXPECT_EQ(s.backEnabled, r.back) << r.step;
        EXPECT_EQ(s.nextEnabled, r.next) << r.step;
        EXPECT_EQ(s.closeCaption, QString::fromLatin1(r.caption));
        EXPECT_EQ(s.closeToolTip, QString::fromLatin1(r.tip));
        EXPECT_EQ(s.enterButton, r.enter) << r.step;
        EXPECT_EQ(s.escapeButton, r.escape) << r.step;
    }
}

TEST(WizardFrame, StartWithoutPagesFitsTheDefaultAreaAndShowsTheWelcomePage)
{
    WizardManager w;
    w.InitProperties();
    w.StartWizard(1);
    // No page has raised the area, so its default of 4500 by 2250 twips applies: 300 pixels wide,
    // and 150 plus 57 for the header and 38 for the band gives 245, although the header is hidden
    // on this step.
    EXPECT_EQ(w.size(), QSize(300, 245));
    EXPECT_EQ(w.currentStep(), 0);
    EXPECT_FALSE(w.BackBtnEnabled());
    EXPECT_TRUE(w.NextBtnEnabled());
    EXPECT_TRUE(w.header()->isHidden());
    EXPECT_FALSE(w.stepContainer(0)->isHidden());
    EXPECT_EQ(w.stepContainer(0)->x(), 0);
    EXPECT_TRUE(w.stepContainer(99)->isHidden());
    EXPECT_TRUE(w.navButton(0)->isHidden());   // HelpContextID 0
    EXPECT_TRUE(w.skipIntroBox()->isHidden());
    EXPECT_EQ(w.CurrentPage(), w.GetFirstPage());
    w.show();
    testsupport::saveScreenshot(&w, QStringLiteral("wizardframe"), QStringLiteral("welcome"));
    w.setHelpContextID(5);
    w.StartWizard(1);
    EXPECT_FALSE(w.navButton(0)->isHidden());
    bool raised = false;
    // SavePage is what a press of Next raises first, so a silent signal and an unchanged step
    // together show that Help does not navigate.
    QObject::connect(&w, &WizardManager::SavePage, [&](qint32, bool&) { raised = true; });
    QTest::mouseClick(w.navButton(0), Qt::LeftButton);
    EXPECT_FALSE(raised);
    EXPECT_EQ(w.currentStep(), 0);
}

TEST(WizardFrame, PageSizesRaiseTheAreaAndPagesAreShownAtTheAreaSize)
{
    struct Case { QSize page; int areaW, areaH; QSize frame; };
    // A page larger than the default area raises it, 400 by 300 pixels giving 6000 by 4500 twips;
    // a smaller one leaves it at 4500 by 2250 and is stretched to it when shown. The frame adds 95
    // pixels for header and band: 300 + 95 = 395 and 150 + 95 = 245.
    const Case cases[] = {
        {QSize(400, 300), 6000, 4500, QSize(400, 395)},
        {QSize(200, 100), 4500, 2250, QSize(300, 245)},
    };
    for (const Case& c : cases) {
        // The host is declared first so that the frame, its child on the stack, is destroyed
        // before it. The other way round, the host's destructor would delete a stack object.
        QWidget host;
        WizardManager w(&host);
        auto* page = new QWidget(&host);
        page->resize(c.page);
        w.AddPage(1, page);
        EXPECT_EQ(w.pageAreaWidth(), c.areaW);
        EXPECT_EQ(w.pageAreaHeight(), c.areaH);
        EXPECT_EQ(w.stepContainer(1)->size(), c.page);
        EXPECT_TRUE(w.stepContainer(1)->isAncestorOf(page));
        EXPECT_TRUE(w.stepContainer(1)->isHidden());
        // AddPage ties the widget to an id; the record inserted here before the finish page puts
        // that id on the road and carries its headline.
        w.GetLastPage()->InsertPage(Before, CWizardUtilities::MakeWizardPage(1, QStringLiteral("One"), QString(), DataValue(0)));
        w.StartWizard(1);
        EXPECT_EQ(w.size(), c.frame);
        w.GoNext();
        EXPECT_EQ(w.currentStep(), 1);
        EXPECT_FALSE(w.header()->isHidden());
        EXPECT_EQ(w.stepContainer(1)->geometry(), QRect(0, 57, c.frame.width(), c.frame.height() - 57 - 38));
        EXPECT_EQ(page->geometry(), QRect(QPoint(0, 0), QSize(c.frame.width(), c.frame.height() - 57 - 38)));
        EXPECT_EQ(w.Headline(), QStringLiteral("One"));
    }
}

// A page larger than the screen's free area leaves the frame (a small screen at a large font): the
// frame stays within that room with its buttons whole, the page keeps its own size in a step that
// scrolls to all of it, and the page is given back as it was.
TEST(WizardFrame, APageLargerThanTheScreenScrollsInAFrameThatFitsIt)
{
    struct Case {
        const char* what;
        QSize page;
        bool down, across;
    };
    // Each page overflows the screen in one direction only, so each scroll bar is checked once
    // where it is needed and once where it is not.
    const Case cases[] = {
        {"taller", QSize(400, 1400), true, false},
        {"wider", QSize(1500, 300), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget host;
        WizardManager w(&host);
        auto* page = new QWidget(&host);
        page->resize(c.page);
        auto* last = new QPushButton(QStringLiteral("Last"), page);
        // The button ends 10 pixels short of the page's right and bottom edges (290 + 100 and 1360
        // + 30 on the 400 by 1400 page), so seeing it whole proves that the step scrolls to the
        // far corner.
        last->setGeometry(c.page.width() - 110, c.page.height() - 40, 100, 30);
        w.AddPage(1, page);
        w.GetLastPage()->InsertPage(Before, CWizardUtilities::MakeWizardPage(1, QStringLiteral("One"), QString(), DataValue(0)));
        w.StartWizard(1);
        const QSize room = ScreenFit::roomFor(&host);
        EXPECT_LE(w.width(), room.width());
        EXPECT_LE(w.height(), room.height());
        host.setFixedSize(w.size());
        host.show();
        // The viewport size and scroll bar ranges read below come from a real layout, so the
        // window has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        w.GoNext();
        ASSERT_EQ(w.currentStep(), 1);
        for (int i = 1; i <= 3; ++i)
            EXPECT_TRUE(w.rect().contains(w.navButton(i)->geometry().translated(w.navBand()->pos()))) << i;
        auto* step = qobject_cast<QScrollArea*>(w.stepContainer(1));
        ASSERT_TRUE(step);
        // QRect::bottom() is the last row inside the rectangle, so one less than the band's y
        // means the step ends directly above the band.
        EXPECT_EQ(step->geometry().bottom(), w.navBand()->y() - 1);
        // The page at its own size (never less than the step shows), the step scrolling it.
        EXPECT_EQ(page->size(), c.page.expandedTo(step->viewport()->size()));
        EXPECT_EQ(step->verticalScrollBar()->maximum() > 0, c.down);
        EXPECT_EQ(step->horizontalScrollBar()->maximum() > 0, c.across);
        step->ensureWidgetVisible(last);
        const QRect shown(last->mapTo(step->viewport(), QPoint(0, 0)), last->size());
        EXPECT_TRUE(step->viewport()->rect().contains(shown)) << shown.x() << "," << shown.y();
        testsupport::saveScreenshot(&host, QStringLiteral("wizardframe"), QStringLiteral("scrolled-") + QLatin1String(c.what));
        w.ClearPages();
        EXPECT_EQ(page->parentWidget(), &host);
        EXPECT_EQ(page->geometry(), QRect(QPoint(0, 0), c.page));
        // QScrollArea::setWidget switches autoFillBackground on for the widget it takes, so giving
        // the page back unchanged includes switching it off again.
        EXPECT_FALSE(page->autoFillBackground());
    }
}

TEST(WizardFrame, AddPageRefusalsChangeNothing)
{
    QWidget host;
    auto* w = new WizardManager(&host);
    auto* page = new QWidget(&host);
    w->AddPage(5, page);
    QWidget other;
    struct Case { qint32 id; QWidget* page; QString text; };
    // Ids 0 and 99 belong to the frame's own welcome and finish steps, which leaves 1 to 98 for
    // pages. The rows with an empty text are refused because of the widget, since their id 6 is
    // free.
    const Case cases[] = {
        {0, &other, QStringLiteral("Invalid PageID (0).  Must be between 0 and 99")},
        {99, &other, QStringLiteral("Invalid PageID (99).  Must be between 0 and 99")},
        {-3, &other, QStringLiteral("Invalid PageID (-3).  Must be between 0 and 99")},
        {5, &other, QStringLiteral("Invalid PageID (5).  ID is already in use.")},
        {6, nullptr, QString()},
        {6, w, QString()},
        {6, &host, QString()},          // an ancestor of the frame
        {6, page, QString()},           // already a page of step 5
        {6, w->header(), QString()},    // a part of the frame itself
    };
    for (const Case& c : cases) {
        expectAddPageRefused(*w, c.id, c.page, c.text);
        EXPECT_FALSE(w->IsPageValid(6));
        EXPECT_EQ(other.parentWidget(), nullptr);
        // A new parentless QWidget is 640 pixels wide, 9600 twips, so measuring it before refusing
        // it would have moved the area off its default of 4500.
        EXPECT_EQ(w->pageAreaWidth(), 4500);
    }
    w->AddPage(1, new QWidget(&host));
    w->AddPage(98, new QWidget(&host));
    EXPECT_TRUE(w->IsPageValid(98));
}

TEST(WizardFrame, ClearPagesGivesEveryPageItsParentFlagsGeometryAndVisibilityBack)
{
    QWidget host;
    auto* w = new WizardManager(&host);
    auto* child = new QWidget(&host);
    child->setGeometry(7, 8, 120, 90);
    child->hide();
    // Never hidden explicitly, so isHidden() is false although the host is not shown; isVisible()
    // would be false for both children and tell nothing.
    auto* shownChild = new QWidget(&host);
    shownChild->setGeometry(1, 2, 50, 60);
    auto* window = new QWidget(nullptr, Qt::Dialog);
    window->setGeometry(100, 100, 200, 100);
    w->AddPage(1, child);
    w->AddPage(2, window);
    w->AddPage(3, shownChild);
    EXPECT_FALSE(window->isWindow());
    EXPECT_TRUE(child->property("OldParent").isValid());
    EXPECT_EQ(w->stepContainer(2)->property("ChildWindow").value<QObject*>(), window);
    w->ClearPages();
    EXPECT_EQ(child->parentWidget(), &host);
    EXPECT_EQ(child->geometry(), QRect(7, 8, 120, 90));
    EXPECT_TRUE(child->isHidden());
    EXPECT_FALSE(shownChild->isHidden());
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowType(), Qt::Dialog);
    // The old parent and style are kept as dynamic properties on the page while it is adopted, and
    // must not stay behind on a returned page.
    EXPECT_FALSE(child->property("OldParent").isValid());
    EXPECT_FALSE(child->property("OldStyle").isValid());
    for (qint32 id : {1, 2, 3})
        EXPECT_FALSE(w->IsPageValid(id));
    EXPECT_TRUE(w->IsPageValid(0));
    EXPECT_TRUE(w->IsPageValid(99));
    delete window;
    // A page adopted when the frame goes is given back too.
    auto* last = new QWidget(&host);
    w->AddPage(4, last);
    // Deleting a widget deletes its children, so the frame's destructor has to hand the page back
    // before that happens.
    delete w;
    EXPECT_EQ(last->parentWidget(), &host);
}

TEST(WizardFrame, SetStepChecksTheStepBeforeHidingAnything)
{
    QWidget host;
    WizardManager w(&host);
    w.AddPage(4, new QWidget(&host));
    // A step of -1 returns false and changes nothing, while 7, which has no page, throws. The
    // welcome step must still show after both: a check made only after hiding it would leave the
    // frame blank.
    EXPECT_FALSE(w.SetStep(-1));
    EXPECT_EQ(w.currentStep(), 0);
    EXPECT_THROW(w.SetStep(7), RaisedError);
    EXPECT_EQ(w.currentStep(), 0);
    EXPECT_FALSE(w.stepContainer(0)->isHidden());
    // False also comes back from a move that worked, so the return value does not tell whether the
    // step changed; the containers do.
    EXPECT_FALSE(w.SetStep(4));
    EXPECT_FALSE(w.header()->isHidden());
    EXPECT_FALSE(w.SetStep(99));
    EXPECT_TRUE(w.header()->isHidden());
    EXPECT_TRUE(w.stepContainer(4)->isHidden());
    EXPECT_FALSE(w.stepContainer(99)->isHidden());
}

TEST(WizardFrame, HeaderIconFallsBackToTheBannerIconThenBitmap101)
{
    QWidget host;
    WizardManager w(&host);
    w.AddPage(1, new QWidget(&host));
    auto rec = CWizardUtilities::MakeWizardPage(1, QStringLiteral("H"), QStringLiteral("S"), DataValue(0));
    w.GetLastPage()->InsertPage(Before, rec);
    // With no banner icon and none given in the record, bitmap 101 is the fallback that is left.
    w.setBannerIcon(QPixmap());
    w.setCurrentPage(rec);
    w.ActivateCurrentPage();
    EXPECT_EQ(w.StepIcon().toImage(), WizardResources::bitmap(101).toImage());
    QPixmap own(45, 45);
    own.fill(Qt::green);
    w.setBannerIcon(own);
    w.ActivateCurrentPage();
    EXPECT_EQ(w.StepIcon().toImage(), own.toImage());
    EXPECT_EQ(w.SubHeadline(), QStringLiteral("S"));
}

// The header's etched line runs below the step icon at the design font and at a larger one: the
// frame places both at its font's scale.
TEST(WizardFrame, TheHeaderLineStaysBelowTheStepIconAtAnyFont)
{
    WizardManager w;
    w.StartWizard(1);
    auto* header = static_cast<EtchedBand*>(w.header());
    EXPECT_EQ(header->lineY(), 55);   // 825 twips
    for (const double factor : {1.0, 1.25, 1.5}) {
        // Starts from the application font on each pass, so the factors do not multiply up.
        QFont f = QApplication::font();
        f.setPointSizeF(f.pointSizeF() * factor);
        w.setFont(f);
        const QRect icon = w.stepIconLabel()->geometry();
        EXPECT_GT(header->lineY(), icon.bottom()) << factor;
        EXPECT_LT(header->lineY() + 1, header->height()) << factor;
    }
}

TEST(WizardFrame, SavedPropertiesKeepTheirDefaultsOutOfTheBag)
{
    WizardManager w;
    w.InitProperties();
    EXPECT_EQ(w.WelcomeText(), QStringLiteral("An Introduction to Brindle Wizarding"));
    EXPECT_EQ(w.welcomeTextLabel()->text(), QStringLiteral("An Introduction to Brindle Wizarding"));
    EXPECT_EQ(w.FinishText(), QStringLiteral("You have completed the Brindle Wizard"));
    // InitProperties gives the welcome text a sentence, but a frame read from an empty bag has it
    // empty. It is cleared here to match that read default, and null pictures likewise leave
    // nothing to save.
    w.setWelcomeText(QString());
    w.setBannerIcon(QPixmap());
    w.setSideBanner(QPixmap());
    EXPECT_TRUE(w.WriteProperties().isEmpty());
    w.setWelcomeText(QStringLiteral("Hello"));
    w.setShowWelcome(false);
    w.setHelpContextID(12);
    const QVariantMap bag = w.WriteProperties();
    EXPECT_EQ(bag.value(QStringLiteral("WelcomeText")).toString(), QStringLiteral("Hello"));
    EXPECT_EQ(bag.value(QStringLiteral("ShowWelcome")), QVariant(false));
    EXPECT_EQ(bag.value(QStringLiteral("HelpContextID")).toInt(), 12);
    EXPECT_FALSE(bag.contains(QStringLiteral("FinishText")));
    EXPECT_FALSE(bag.contains(QStringLiteral("SkipIntroRegKey")));

    WizardManager r;
    r.ReadProperties({});
    EXPECT_EQ(r.WelcomeText(), QString());
    EXPECT_EQ(r.WelcomeHeadline(), QStringLiteral("Introduction"));
    EXPECT_EQ(r.FinishHeadline(), QStringLiteral("Finished"));
    EXPECT_TRUE(r.ShowWelcome());
    r.ReadProperties(bag);
    EXPECT_EQ(r.WelcomeText(), QStringLiteral("Hello"));
    EXPECT_FALSE(r.ShowWelcome());
    EXPECT_EQ(r.HelpContextID(), 12);
    // Values of the wrong kind fall back to their defaults.
    r.ReadProperties({{QStringLiteral("HelpContextID"), QStringLiteral("twelve")},
                      {QStringLiteral("SideBanner"), QStringLiteral("not a picture")}});
    // The frame held 12 from the read before, so 0 shows that an unusable value resets the
    // property and is not just ignored.
    EXPECT_EQ(r.HelpContextID(), 0);
    EXPECT_TRUE(r.SideBanner().isNull());
}

TEST(WizardFrame, SideBannerChangesOnlyAtTheNextStart)
{
    WizardManager w;
    QPixmap red(132, 297);
    red.fill(Qt::red);
    w.setSideBanner(red);
    // The setter alone leaves the label with its old picture; StartWizard is what puts the new
    // banner on it.
    EXPECT_NE(w.welcomeBannerLabel()->pixmap().toImage(), red.toImage());
    w.StartWizard(1);
    EXPECT_EQ(w.welcomeBannerLabel()->pixmap().toImage(), red.toImage());
}

}  // namespace

#include "Common/Components/WizardFrame/windows/wizardpropertypage.h"

#include <QLineEdit>

namespace {

TEST(WizardPropertyPages, ShowTheFirstFramesValuesAndApplyEdits)
{
    WizardManager first, second;
    first.InitProperties();
    second.InitProperties();
    first.setShowWelcome(false);
    WizardPropertyPage general(WizardPropertyPage::General), welcome(WizardPropertyPage::FirstPage),
        finish(WizardPropertyPage::LastPage);
    EXPECT_EQ(general.caption(), QStringLiteral("General"));
    EXPECT_EQ(welcome.caption(), QStringLiteral("Welcome Page"));
    EXPECT_EQ(finish.caption(), QStringLiteral("Finish Page"));
    EXPECT_FALSE(general.findChild<QLineEdit*>());   // no window title box
    for (WizardPropertyPage* p : {&general, &welcome, &finish}) {
        // Both frames are selected, but the pages show the values of the first. Filling the boxes
        // must not count as an edit.
        p->setSelection({&first, &second});
        EXPECT_FALSE(p->isChanged());
    }
    EXPECT_FALSE(general.showWelcomeBox()->isChecked());
    EXPECT_EQ(welcome.textBox()->text(), QStringLiteral("An Introduction to Brindle Wizarding"));
    EXPECT_EQ(finish.headlineBox()->text(), QStringLiteral("Finished"));
    QTest::keyClicks(welcome.headlineBox(), QStringLiteral("!"));
    EXPECT_TRUE(welcome.isChanged());
    general.showWelcomeBox()->setChecked(true);
    EXPECT_TRUE(general.isChanged());
    welcome.apply();
    general.apply();
    EXPECT_EQ(first.WelcomeHeadline(), QStringLiteral("Introduction!"));
    EXPECT_TRUE(first.ShowWelcome());
    // The edits go to the first frame; the second, though selected too, keeps its headline.
    EXPECT_EQ(second.WelcomeHeadline(), QStringLiteral("Introduction"));
    EXPECT_FALSE(welcome.isChanged());
}

}  // namespace

namespace {

TEST(WizardFrame, APageWhoseParentWentIsNotGivenBackAsAWindow)
{
    WizardManager w;
    auto* host = new QWidget;
    QPointer<QWidget> page = new QWidget(host);
    w.AddPage(1, page);
    delete host;   // the page lives on inside the frame
    ASSERT_TRUE(page);
    w.ClearPages();
    // With the old parent gone there is nobody to give the page to, and a parentless widget left
    // visible would stand as a window of its own. So it must be hidden or already deleted.
    EXPECT_TRUE(!page || page->isHidden());
    // A deferred deletion waits for an event loop, which this test does not run, so the pending
    // ones are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(page);
}

}  // namespace
