// The directory tree control: nodes, images, buttons, adding, deleting, moving and dragging.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "Common/Components/DirTree/core/tests/dirtreefixtures.h"
#include "Common/Components/DirTree/windows/avdirtree.h"
#include "Common/Components/DirTree/windows/avdirtreegeneral.h"
#include "Common/Components/DirTree/windows/frmlogentry.h"
#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/systemcolours.h"
#include "platform/widgetry/windows/themeicons.h"
#include "shared/logtypes/cavcomutils.h"
#include "testsupport/screenshots.h"

namespace {
// Drives an AVDirTree through its calls, buttons and simulated mouse events, then compares the
// nodes, the button faces and the directory held in memory. Commands act on the tree's current
// item, so a test makes an item current before it deletes, moves or adds. Message boxes go to a
// handler that records them and returns the chosen answer, so no modal box stops a run. That
// handler and the dialog runner outlive a single test, so TearDown clears both.
class DirTreeControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The answer is read when a box appears, not when the handler is set, so a test can change
        // it between two calls.
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int, const QString& title) {
            boxes << prompt + QStringLiteral(" | ") + title;
            return answer;
        });
        // Clicks raised by setDirectory itself count too, so a test that wants an exact number
        // zeroes the counter first.
        QObject::connect(&tree, &AVDirTree::NodeClick,
                         [this](const std::shared_ptr<CArvoDirEntry>&, bool&) { ++nodeClicks; });
        // The mouse tests take their positions from visualItemRect, which needs a tree with a size
        // and a layout.
        tree.resize(320, 240);
        tree.show();
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it must go before the fixture does.
        MessageBoxes::SetMsgBoxHandler({});
        frmLogEntry::setRunner({});
    }
    QString imageOf(const std::shared_ptr<CArvoDirEntry>& e) const
    {
        // Reads the key kept in the node's data, so pictures compare by name and not by pixels.
        // The entry must have a node: the result of nodeOf is used without a null check.
        return tree.nodeOf(e->GUID())->data(0, AVDirTree::ImageKeyRole).toString();
    }
    bool enabled(const char* name) const { return tree.button(name)->isEnabled(); }

    AVDirTree tree;
    QStringList boxes;
    int answer = vbYes;
    int nodeClicks = 0;
};
}

TEST_F(DirTreeControl, NodesShowTheDirectoryWithTextsAndImages)
{
    SampleTree t;
    tree.setShowLogPaths(true);   // before the directory: kept for the rebuild
    tree.setDirectory(t.dir);
    EXPECT_EQ(tree.rootNode()->text(0), QStringLiteral("Directory"));
    // A log shows its location in brackets after its name; the group G keeps its bare name under
    // the same setting.
    EXPECT_EQ(tree.nodeOf(t.l1->GUID())->text(0), QStringLiteral("L1 (/logs/L1)"));
    EXPECT_EQ(tree.nodeOf(t.g->GUID())->text(0), QStringLiteral("G"));
    EXPECT_EQ(imageOf(t.l1), QStringLiteral("LOG"));
    EXPECT_EQ(imageOf(t.g), QStringLiteral("CLOSED"));
    // The picture key follows the expansion at once, with no rebuild of the tree.
    tree.nodeOf(t.g->GUID())->setExpanded(true);
    EXPECT_EQ(imageOf(t.g), QStringLiteral("OPEN"));
    EXPECT_TRUE(tree.rootNode()->isExpanded());
    tree.setShowLogPaths(false);
    EXPECT_EQ(tree.nodeOf(t.l3->GUID())->text(0), QStringLiteral("L3"));
    testsupport::saveScreenshot(&tree, QStringLiteral("dirtree"), QStringLiteral("sample"));

    // The lock shows after the same directory is set again. G was expanded above, yet it is back
    // to the closed picture after this rebuild.
    t.dir->setCanEdit(false);
    tree.setDirectory(t.dir);
    EXPECT_EQ(imageOf(t.l1), QStringLiteral("LOG_LOCK"));
    EXPECT_EQ(imageOf(t.g), QStringLiteral("CLOSED_LOCK"));
}

// The node pictures are the program's own symbolic ones, of the family of the tool strip beside
// them: a log, a directory, a closed and an open group; a locked node carries the lock button's
// padlock in its corner.
TEST_F(DirTreeControl, NodePicturesComeFromTheProgramsTheme)
{
    const struct {
        const char* key;
        const char* name;
    } cases[] = {{"LOG", ThemeIcons::kLog}, {"DIRECTORY", ThemeIcons::kDirectory}, {"CLOSED", ThemeIcons::kFolder},
                 {"OPEN", ThemeIcons::kBrowse}};
    for (const auto& c : cases) {
        // Both sizes are rendered because the padlock is drawn for the size asked for, and it must
        // show at 16 as well as at 32 pixels.
        for (const int size : {16, 32}) {
            const QImage plain = AVDirTree::picture(QLatin1String(c.key), size).pixmap(size, size).toImage();
            EXPECT_EQ(plain, ThemeIcons::icon(c.name).pixmap(size, size).toImage()) << c.key << " " << size;
            const QImage locked =
                AVDirTree::picture(QLatin1String(c.key) + QStringLiteral("_LOCK"), size).pixmap(size, size).toImage();
            EXPECT_NE(locked, plain) << c.key << " " << size;
            // The top left pixel stands for the part of the picture that the padlock must leave
            // alone.
            EXPECT_EQ(locked.pixelColor(0, 0), plain.pixelColor(0, 0)) << "the padlock stays in the corner";
        }
    }
}

TEST_F(DirTreeControl, TheRootAloneEnablesOnlyAdd)
{
    auto dir = CArvoDirectory::create();
    // With no directory set there is nothing to add to, so even Add is disabled.
    for (const char* b : {"cmdAddViewItem", "cmdEditViewItem", "cmdDeleteViewItem"})
        EXPECT_FALSE(enabled(b)) << b;
    tree.setDirectory(dir);
    EXPECT_TRUE(enabled("cmdAddViewItem"));
    for (const char* b : {"cmdEditViewItem", "cmdMoveViewItemUp", "cmdMoveViewItemDown", "cmdDeleteViewItem"})
        EXPECT_FALSE(enabled(b)) << b;

    // Disabled is drawn so: the Edit picture is stamped in the shadow and highlight colours, with
    // none of the dark ink it has when enabled; Add keeps its ink.
    auto darkInk = [](const QImage& face) {
        // A pixel is ink when it is nearly opaque (alpha above 200 of 255) and dark (lightness
        // below 90 of 255). The comparison yields 0 or 1, which is added to the count.
        int n = 0;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                n += qAlpha(face.pixel(x, y)) > 200 && QColor(face.pixel(x, y)).lightness() < 90;
        return n;
    };
    const QColor shadow = SystemColours::systemColour(SystemColours::ButtonShadow);
    auto shadowPixels = [&shadow](const QImage& face) {
        int n = 0;
        // QColor drops the alpha of the pixel, so both sides compare as opaque colours.
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                n += QColor(face.pixel(x, y)).rgb() == shadow.rgb();
        return n;
    };
    const QImage edit = tree.button("cmdEditViewItem")->renderFace();
    const QImage add = tree.button("cmdAddViewItem")->renderFace();
    // Disabled must have no ink at all, while the two lower bounds of 10 only ask for a visible
    // picture and do not depend on its exact shape.
    EXPECT_EQ(darkInk(edit), 0);
    EXPECT_GT(shadowPixels(edit), 10);
    EXPECT_GT(darkInk(add), 10);
    // Icons, not letters: the tip is the button's name too.
    for (const char* b : {"cmdAddViewItem", "cmdEditViewItem", "cmdMoveViewItemUp", "cmdMoveViewItemDown",
                          "cmdDeleteViewItem"}) {
        EXPECT_FALSE(tree.button(b)->Picture().isNull()) << b;
        EXPECT_TRUE(tree.button(b)->Caption().isEmpty()) << b;
        EXPECT_EQ(tree.button(b)->accessibleName(), tree.button(b)->toolTip()) << b;
    }
}

TEST_F(DirTreeControl, AnIdentifierAlreadyInTheTreeGetsNoSecondNode)
{
    SampleTree t;
    auto twin = makeEntry(AVLog, QStringLiteral("Twin"));
    t.g->SubEntries()->AddEntry(twin);
    // The twin takes L1's identifier after it has joined G, so the directory itself holds both
    // entries and the tree has to cope with the duplicate.
    twin->setGUID(t.l1->GUID());
    tree.setDirectory(t.dir);
    // The first entry met keeps the node: L1 stands before G at the top level, so the twin inside
    // G comes too late.
    EXPECT_EQ(tree.nodeOf(t.l1->GUID())->text(0), QStringLiteral("L1"));
    int nodes = 0;
    for (QTreeWidgetItemIterator it(tree.tvwDir()); *it; ++it)
        ++nodes;
    EXPECT_EQ(nodes, 1 + 6);   // root and six entries, the twin left out
}

TEST_F(DirTreeControl, RebuildWithTwoLinksClicksThreeTimes)
{
    auto dir = CArvoDirectory::create();
    dir->AddSubEntry(makeEntry(AVDirectory, QStringLiteral("Link A")));
    dir->AddSubEntry(makeEntry(AVDirectory, QStringLiteral("Link B")));
    // From here only the clicks of the one setDirectory call count: two link entries give exactly
    // three.
    nodeClicks = 0;
    tree.setDirectory(dir);
    EXPECT_EQ(nodeClicks, 3);
}

TEST_F(DirTreeControl, DeleteAsksAndTakesTheSubtree)
{
    SampleTree t;
    tree.setDirectory(t.dir);
    tree.tvwDir()->setCurrentItem(tree.nodeOf(t.g->GUID()));
    // A refused delete must leave the node in place, and the same selection then serves the
    // second, confirmed call.
    answer = vbNo;
    tree.deleteSelected();
    EXPECT_NE(tree.nodeOf(t.g->GUID()), nullptr);
    answer = vbYes;
    tree.deleteSelected();
    EXPECT_EQ(boxes.first(), QStringLiteral("Are you sure you want to delete this entry? | Arvo v4 Directory"));
    EXPECT_EQ(tree.nodeOf(t.g->GUID()), nullptr);
    // L3 sits two levels down, in H inside G, so its node shows that the whole subtree went and
    // not just the direct children.
    EXPECT_EQ(tree.nodeOf(t.l3->GUID()), nullptr);
    EXPECT_EQ(SampleTree::names(t.dir->SubEntries()), (QStringList{"L1", "L4"}));
}

TEST_F(DirTreeControl, MoveReselectsTheEntryAlsoInsideANestedGroup)
{
    SampleTree t;
    auto l5 = makeEntry(AVLog, QStringLiteral("L5"));
    // L5 joins H behind L3, so one step up (true) gives L5, L3. The selection must follow the
    // entry, or a second move would act on another one.
    t.h->AddSubEntry(l5);
    tree.setDirectory(t.dir);
    tree.tvwDir()->setCurrentItem(tree.nodeOf(l5->GUID()));
    tree.moveSelected(true);
    EXPECT_EQ(SampleTree::names(t.h->SubEntries()), (QStringList{"L5", "L3"}));
    EXPECT_EQ(tree.SelectedEntry(), l5);
}

TEST_F(DirTreeControl, AddExternalLogThroughTheEntryDialog)
{
    SampleTree t;
    tree.setDirectory(t.dir);
    // The runner fills in the entry and returns without pressing OK. That is enough, since a new
    // dialog counts as valid until it is cancelled.
    frmLogEntry::setRunner([](frmLogEntry& dialog) {
        dialog.LogEntry()->setLocation(QStringLiteral("/logs/New"));
        dialog.LogEntry()->setName(QStringLiteral("New"));
    });
    // With the root current the new log goes to the end of the top level, after L4.
    tree.tvwDir()->setCurrentItem(tree.rootNode());
    tree.addCommand();
    EXPECT_EQ(SampleTree::names(t.dir->SubEntries()), (QStringList{"L1", "G", "L4", "New"}));
    EXPECT_EQ(tree.SelectedEntry()->Name(), QStringLiteral("New"));
}

TEST_F(DirTreeControl, AddLocalLogNeedsBothDetails)
{
    SampleTree t;
    tree.setDirectory(t.dir);
    QString name, path;
    // The slot copies the two variables at the moment of the signal. The first call therefore
    // answers with an empty path and adds nothing, and the second has both and takes the count
    // from 3 to 4.
    QObject::connect(&tree, &AVDirTree::GetNewLogDetails, [&](QString& n, QString& p) { n = name; p = path; });
    name = QStringLiteral("Only a name");
    tree.addLocalLog();
    EXPECT_EQ(t.dir->SubEntries()->Count(), 3);
    path = QStringLiteral("/logs/Local");
    tree.addLocalLog();
    EXPECT_EQ(t.dir->SubEntries()->Count(), 4);
}

TEST_F(DirTreeControl, DragStartsBeyondFourPixelsAndDropsOntoALog)
{
    SampleTree t;
    tree.setDirectory(t.dir);
    // G is expanded before any position is taken: L2 has no visible row until then, and L4 moves
    // down when G opens.
    tree.nodeOf(t.g->GUID())->setExpanded(true);
    QWidget* view = tree.tvwDir()->viewport();
    const QPoint from = tree.tvwDir()->visualItemRect(tree.nodeOf(t.l4->GUID())).center();
    const QPoint onto = tree.tvwDir()->visualItemRect(tree.nodeOf(t.l2->GUID())).center();
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    // Four pixels still count as a click and the fifth starts the drag, so the two moves test both
    // sides of the limit.
    QTest::mouseMove(view, from + QPoint(4, 0));
    EXPECT_FALSE(tree.dragging());
    QTest::mouseMove(view, from + QPoint(5, 0));
    EXPECT_TRUE(tree.dragging());
    QTest::mouseMove(view, onto);
    EXPECT_EQ(tree.dropTarget(), tree.nodeOf(t.l2->GUID()));
    QTest::mouseRelease(view, Qt::LeftButton, {}, onto);
    // A drop onto a log puts the entry into that log's group, at its end: L4 lands behind H, not
    // beside L2.
    EXPECT_EQ(SampleTree::names(t.g->SubEntries()), (QStringList{"L2", "H", "L4"}));
    EXPECT_EQ(tree.nodeOf(t.l4->GUID())->parent(), tree.nodeOf(t.g->GUID()));
    // The root never drags.
    const QPoint root = tree.tvwDir()->visualItemRect(tree.rootNode()).center();
    QTest::mousePress(view, Qt::LeftButton, {}, root);
    // Thirty pixels is far past the limit, so only the rule about the root can keep the drag from
    // starting.
    QTest::mouseMove(view, root + QPoint(0, 30));
    EXPECT_FALSE(tree.dragging());
    QTest::mouseRelease(view, Qt::LeftButton, {}, root + QPoint(0, 30));
}

TEST_F(DirTreeControl, FolderMenuOffersOnlyAddingALog)
{
    SampleTree t;
    tree.setDirectory(t.dir);
    QWidget* view = tree.tvwDir()->viewport();
    const QPoint root = tree.tvwDir()->visualItemRect(tree.rootNode()).center();
    QTest::mouseClick(view, Qt::RightButton, {}, root);
    QStringList visible;
    // The menu holds its hidden actions too, so only the visible ones are collected.
    for (QAction* a : tree.folderMenu()->actions())
        if (a->isVisible())
            visible << a->objectName();
    EXPECT_EQ(visible, QStringList{"mnuFolderAddLog"});
    // The menu is still open after the click and is closed before the next right click.
    tree.folderMenu()->hide();
    tree.setIsLocal(true);
    QTest::mouseClick(view, Qt::RightButton, {}, root);
    visible.clear();
    for (QAction* a : tree.folderMenu()->actions())
        if (a->isVisible())
            visible << a->text();
    EXPECT_EQ(visible, QStringList{"Add Log"});
    tree.folderMenu()->hide();
}

TEST_F(DirTreeControl, DoubleClickTheHostCancelsEditsNothing)
{
    SampleTree t;
    tree.setDirectory(t.dir);
    int opened = 0;
    frmLogEntry::setRunner([&](frmLogEntry&) { ++opened; });
    QObject::connect(&tree, &AVDirTree::DblClick, [](const std::shared_ptr<CArvoDirEntry>&, bool& cancel) { cancel = true; });
    QWidget* view = tree.tvwDir()->viewport();
    const QPoint l1 = tree.tvwDir()->visualItemRect(tree.nodeOf(t.l1->GUID())).center();
    // The plain click comes first, as with a real double click, and makes L1 the current item that
    // F2 edits below.
    QTest::mouseClick(view, Qt::LeftButton, {}, l1);
    QTest::mouseDClick(view, Qt::LeftButton, {}, l1);
    EXPECT_EQ(opened, 0);
    // F2 opens the editor although the host cancels double clicks, so the cancel flag covers the
    // double click alone.
    QTest::keyClick(tree.tvwDir(), Qt::Key_F2);
    EXPECT_EQ(opened, 1);
}

TEST_F(DirTreeControl, PropertyPageReadsAndWritesTheFirstControl)
{
    AVDirTree second;
    tree.setShowDirPaths(true);
    tree.setIconSize(1);
    AVDirTree_General page;
    page.SelectionChanged({&tree, &second});
    EXPECT_TRUE(page.chkShowDirPaths()->isChecked());
    EXPECT_TRUE(page.optIconLarge()->isChecked());
    // Only the page changes here; the control gets the value in ApplyChanges, and the second
    // control in the list keeps its own.
    page.chkShowLogPaths()->setChecked(true);
    page.show();
    testsupport::saveScreenshot(&page, QStringLiteral("AVDirTree_General"), QStringLiteral("large-icons"));
    page.ApplyChanges({&tree, &second});
    EXPECT_TRUE(tree.ShowLogPaths());
    EXPECT_FALSE(second.ShowLogPaths());
    // Size 5 matches neither option, so both stay unchecked, and applying the page in that state
    // writes 0.
    tree.ReadProperties({{QStringLiteral("IconSize"), 5}});
    page.SelectionChanged({&tree});
    EXPECT_FALSE(page.optIconLarge()->isChecked());
    EXPECT_FALSE(page.optIconSmall()->isChecked());
    page.ApplyChanges({&tree});
    EXPECT_EQ(tree.IconSize(), 0);
}

TEST_F(DirTreeControl, RefreshAndAddWithoutADirectoryRaise)
{
    EXPECT_THROW(tree.Refresh(), RaisedError);
    // The entry is a real one and the parent stays empty; with no directory set the call must
    // raise and not add.
    std::shared_ptr<CArvoDirEntry> parent, entry = makeEntry(AVLog, QStringLiteral("X"));
    EXPECT_THROW(tree.AddEntry(parent, entry, true), RaisedError);
}
