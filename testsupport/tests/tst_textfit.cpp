// The texts-fit check: each kind of control, given just the room its text needs and a little less,
// and the places where a cut text is no fault (hidden widgets, scrolled content).
#include "testsupport/textfit.h"

#include <QApplication>
#include <QCheckBox>
#include <QResizeEvent>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QScrollArea>
#include <QTabWidget>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyleOptionProgressBar>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

#include "testsupport/qtprinters.h"

namespace {

// The three-string form of arg() fills all places in one pass, so a percent sign inside a widget's
// text is not taken for another place marker. An empty list gives an empty string.
std::string listed(const QList<testsupport::ClippedText>& found)
{
    QStringList lines;
    for (const auto& c : found)
        lines << QStringLiteral("%1: \"%2\": %3").arg(c.widget, c.text, c.detail);
    return lines.join(QLatin1Char('\n')).toStdString();
}

// Places `w` at (4, 4) in the window, as wide as its size hint plus `slack` (negative: short).
QWidget* atHint(QWidget* w, int slack)
{
    const QSize hint = w->sizeHint();
    // Only the width takes the slack. The height stays at the hint, so a finding comes from the
    // width alone.
    w->setGeometry(4, 4, hint.width() + slack, hint.height());
    return w;
}

// A 16 x 16 picture for a picture button.
QIcon picture16()
{
    QPixmap image(16, 16);
    image.fill(Qt::darkGray);
    return QIcon(image);
}

// One row of the table. The builder gets an empty window and a slack: 0 asks for just enough room,
// a negative value for too little. It must return the widget the finding is to be named after,
// since the test gives that widget its object name afterwards.
struct Case {
    const char* name;
    // Compared for equality with the finding's text, so it is written as the widget holds it:
    // "&Days" with its ampersand, the rich label with its tags.
    const char* text;   // the text the finding names
    // Called twice for a row, each time with a new window. What it creates must end up below that
    // window, which then deletes it.
    std::function<QWidget*(QWidget* window, int slack)> build;
};

// The table is filled before main() runs, when no widget may exist yet, so widgets are created
// inside the lambdas and not in the rows themselves. Many rows use the slack only as a sign and
// take off an amount of their own that suits the control.
const Case kCases[] = {
    {"label", "Hours", [](QWidget* p, int s) { return atHint(new QLabel(QStringLiteral("Hours"), p), s); }},
    {"label with a frame", "465.66 GB",
     [](QWidget* p, int s) {
         auto* l = new QLabel(QStringLiteral("465.66 GB"), p);
         // The frame takes its room from inside the label, and the size hint counts it in. At
         // slack 0 the text must still pass with the frame around it.
         l->setFrameShape(QFrame::Panel);
         l->setFrameShadow(QFrame::Sunken);
         return atHint(l, s);
     }},
    {"rich label", "<b>Review</b> the log",
     [](QWidget* p, int s) { return atHint(new QLabel(QStringLiteral("<b>Review</b> the log"), p), s); }},
    {"push button", "Restore Backup",
     [](QWidget* p, int s) {
         auto* b = new QPushButton(QStringLiteral("Restore Backup"), p);
         b->setMinimumWidth(0);
         const int text = b->fontMetrics().horizontalAdvance(b->text());
         // The style pads a push button far beyond its text: give it the text and its frame only.
         b->setGeometry(4, 4, text + 2 * 2 + qMax(s, -4), b->sizeHint().height());
         return static_cast<QWidget*>(b);
     }},
    {"check box", "Lock editing", [](QWidget* p, int s) { return atHint(new QCheckBox(QStringLiteral("Lock editing"), p), s); }},
    {"radio button", "&Days", [](QWidget* p, int s) { return atHint(new QRadioButton(QStringLiteral("&Days"), p), s); }},
    {"tool button with text", "GB free space",
     [](QWidget* p, int s) {
         auto* b = new QToolButton(p);
         b->setText(QStringLiteral("GB free space"));
         // Room for the text inside the frame, and less.
         const int text = b->fontMetrics().horizontalAdvance(b->text());
         // Two pixels a side are left for the frame. With slack 0 the button is the text's width
         // plus 4. With -6 the slack is held at -4, so the width is exactly the text's and the
         // frame's share is what is missing.
         b->setGeometry(4, 4, text + 2 * 2 + qMax(s, -4), b->sizeHint().height());
         return static_cast<QWidget*>(b);
     }},
    {"group box title", "Logging Periods",
     [](QWidget* p, int s) {
         auto* g = new QGroupBox(QStringLiteral("Logging Periods"), p);
         const int title = g->fontMetrics().horizontalAdvance(g->title());
         // The short box is title + 16 - 26, which is 10 pixels less than the title alone, so it
         // cannot fit whatever the style puts beside it.
         g->setGeometry(4, 4, title + 16 + (s < 0 ? -26 : 0), 60);
         return static_cast<QWidget*>(g);
     }},
    {"combo box entry", "PCI1750 Hardware Card",
     [](QWidget* p, int s) {
         auto* c = new QComboBox(p);
         c->addItems({QStringLiteral("Disabled"), QStringLiteral("PCI1750 Hardware Card")});
         // The hint then follows the widest entry, although the first one, "Disabled", is the
         // chosen one. The row thus expects a finding for an entry that is not showing at the
         // moment.
         c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
         return atHint(c, s);
     }},
    {"line edit placeholder", "Password (leave empty for none)",
     [](QWidget* p, int s) {
         auto* e = new QLineEdit(p);
         e->setPlaceholderText(QStringLiteral("Password (leave empty for none)"));
         const int text = e->fontMetrics().horizontalAdvance(e->placeholderText());
         // 20 pixels beyond the text cover the edit's frame and margins. The short one is text +
         // 20 - 24, which is 4 pixels less than the bare text.
         e->setGeometry(4, 4, text + 20 + (s < 0 ? -24 : 0), e->sizeHint().height());
         return static_cast<QWidget*>(e);
     }},
    {"line edit text", "at@station.example",
     [](QWidget* p, int s) {
         auto* e = new QLineEdit(QStringLiteral("at@station.example"), p);
         const int text = e->fontMetrics().horizontalAdvance(e->text());
         e->setGeometry(4, 4, text + 20 + (s < 0 ? -24 : 0), e->sizeHint().height());
         return static_cast<QWidget*>(e);
     }},
    {"spin box value", "1048576 KB",
     [](QWidget* p, int s) {
         auto* spin = new QSpinBox(p);
         // The range has to come before the value: a spin box holds its value within the range,
         // which ends at 99 by default, and 1048576 would be cut down to it.
         spin->setRange(0, 1 << 20);
         spin->setSuffix(QStringLiteral(" KB"));
         spin->setValue(1 << 20);
         const int text = spin->fontMetrics().horizontalAdvance(spin->text());
         // Its text, the edit's margins and frame, and the arrows beside it.
         spin->setGeometry(4, 4, 300, spin->sizeHint().height());
         QResizeEvent placed(spin->size(), QSize());   // the spin box places its edit on a resize
         // A hidden widget gets its resize event only when it is shown. Sending one by hand,
         // handled before the call returns, makes the inner edit's geometry valid for the next
         // line.
         QApplication::sendEvent(spin, &placed);
         const QRect edit = spin->findChild<QLineEdit*>()->geometry();
         // Takes the edit's unused width off the provisional 300 and leaves it the text plus 6.
         // With an edit of 280 and a text of 80 the box becomes 300 - 194 = 106 wide. The short
         // one is 8 less, which leaves the edit 2 pixels less than its text.
         spin->setGeometry(4, 4, 300 - (edit.width() - text - 6) + (s < 0 ? -8 : 0), spin->height());
         return static_cast<QWidget*>(spin);
     }},
    {"list cell", "Recording began at 10:00:05",
     [](QWidget* p, int s) {
         auto* list = new QListWidget(p);
         list->addItem(QStringLiteral("Recording began at 10:00:05"));
         // With the bar switched off, a list narrower than its cell offers no scroll bar to reach
         // the rest, so the cut text counts as a fault and not as scrolled content.
         list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
         const int cell = list->sizeHintForColumn(0);
         // The frame stands on both sides of the cell, hence twice its width. Without it even the
         // roomy list would cut its entry.
         list->setGeometry(4, 4, cell + 2 * list->frameWidth() + (s < 0 ? -8 : 0), 80);
         return static_cast<QWidget*>(list);
     }},
    {"tree cell", "Morning Show",
     [](QWidget* p, int s) {
         auto* tree = new QTreeWidget(p);
         tree->setHeaderHidden(true);
         // A stretched last section would take up the rest of the 400 pixels and undo the narrow
         // width set for column 1 below.
         tree->header()->setStretchLastSection(false);
         tree->setColumnCount(2);
         tree->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("1"), QStringLiteral("Morning Show")}));
         tree->setColumnWidth(0, 40);
         // The column's content width is measured from rows that are laid out, and this tree is
         // not shown, so the layout is forced before the column is fitted.
         tree->doItemsLayout();
         tree->resizeColumnToContents(1);
         // Starts from the fitted width, so the short case lacks 8 pixels in the cell alone. The
         // tree itself stays 400 wide and plays no part.
         tree->setColumnWidth(1, tree->columnWidth(1) + (s < 0 ? -8 : 0));
         tree->setGeometry(4, 4, 400, 80);
         return static_cast<QWidget*>(tree);
     }},
    {"header section", "Disk Capacity",
     [](QWidget* p, int s) {
         auto* tree = new QTreeWidget(p);
         tree->setHeaderLabels({QStringLiteral("Disk Capacity"), QStringLiteral("Free")});
         tree->header()->setStretchLastSection(false);
         tree->setGeometry(4, 4, 400, 80);
         tree->setColumnWidth(0, tree->header()->sectionSizeHint(0) + (s < 0 ? -8 : 0));
         // The header is returned and not the tree, because the finding has to name the header as
         // the widget whose text is cut.
         return static_cast<QWidget*>(tree->header());
     }},
    {"label a sibling covers", "Hours",
     [](QWidget* p, int s) {
         // The label has its full room in both runs. The slack moves the neighbour instead.
         auto* l = atHint(new QLabel(QStringLiteral("Hours"), p), 0);
         auto* over = new QPushButton(p);
         // right() is the last column inside the label, so right() + 1 is the first free one. A
         // label at x 4 and 40 wide ends at 43: the button starts at 44, or at 36 over its last 8
         // columns. It was created later and so lies on top.
         over->setGeometry(l->geometry().right() + 1 + (s < 0 ? -8 : 0), 0, 30, 30);
         return static_cast<QWidget*>(l);
     }},
    {"button a cousin covers", "Apply",
     [](QWidget* p, int s) {
         // The button in one band, a box of the band stacked after it reaching over its caption.
         auto* band = new QWidget(p);
         band->setGeometry(0, 0, 200, 40);
         auto* b = new QPushButton(QStringLiteral("Apply"), band);
         b->setGeometry(4, 4, 100, 30);
         auto* later = new QWidget(p);
         // Both bands start at (0, 0), so positions in one can be compared with positions in the
         // other. This one lies over the first along its whole width, yet only the box inside it
         // may count as covering the caption.
         later->setGeometry(0, 0, 400, 40);
         auto* box = new QLineEdit(later);
         // The button covers columns 4 to 103. The box starts at 104, just beside it, or at 64,
         // over its last 40 columns.
         box->setGeometry(104 + (s < 0 ? -40 : 0), 4, 80, 30);
         return static_cast<QWidget*>(b);
     }},
    {"picture button its band cuts", "Delete",
     [](QWidget* p, int s) {
         auto* band = new QWidget(p);
         auto* b = new QToolButton(band);
         b->setIcon(picture16());
         // A picture button has no caption, so its tip is the text the finding is expected to
         // carry.
         b->setToolTip(QStringLiteral("Delete"));
         b->setGeometry(0, 0, 25, 25);
         // The button stays 25 wide while the band shows 25 or 13 columns of it. A 16 pixel
         // picture in the middle ends at about column 20, so at 13 the picture itself is cut.
         band->setGeometry(4, 4, 25 + (s < 0 ? -12 : 0), 25);
         return static_cast<QWidget*>(b);
     }},
    {"picture button whose frame its band cuts", "Edit",
     [](QWidget* p, int s) {
         // The picture whole in the middle, the frame's bottom edge below the band.
         auto* band = new QWidget(p);
         auto* b = new QToolButton(band);
         b->setIcon(picture16());
         b->setToolTip(QStringLiteral("Edit"));
         b->setGeometry(0, 0, 25, 25);
         // 22 of the 25 rows are left, and the centred picture ends at about row 20. The row makes
         // sure that a cut frame is named even when the picture is whole.
         band->setGeometry(4, 4, 25, 25 + (s < 0 ? -3 : 0));
         return static_cast<QWidget*>(b);
     }},
    {"push button whose frame its band cuts", "Browse",
     [](QWidget* p, int s) {
         auto* band = new QWidget(p);
         auto* b = new QPushButton(QStringLiteral("Browse"), band);
         // The extra 20 pixels keep the caption well away from the right edge, so the 3 columns
         // the band takes off below hit the frame and not the text.
         b->setGeometry(0, 0, b->sizeHint().width() + 20, b->sizeHint().height());
         band->setGeometry(4, 4, b->width() + (s < 0 ? -3 : 0), b->height());
         return static_cast<QWidget*>(b);
     }},
    {"picture button without a tip", "ctlUnderTest",
     [](QWidget* p, int s) {
         auto* b = new QToolButton(p);
         b->setIcon(picture16());
         b->setGeometry(4, 4, 25, 25);
         // No size changes in this row. The roomy run gives the button an accessible name, the
         // short run leaves it with no text, tip or name at all. The finding then falls back on
         // the object name, which is why the row's text is "ctlUnderTest".
         if (s == 0)
             b->setAccessibleName(QStringLiteral("Delete"));
         return static_cast<QWidget*>(b);
     }},
    {"table cell cut down", "Line 1",
     [](QWidget* p, int s) {
         auto* table = new QTableWidget(1, 1, p);
         table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Line 1")));
         table->setGeometry(4, 4, 300, 120);
         // Lowers the smallest section size allowed first, so that it does not stand in the way of
         // a row lower than the text.
         table->verticalHeader()->setMinimumSectionSize(1);
         table->setRowHeight(0, table->fontMetrics().height() + (s < 0 ? -4 : 0));
         return static_cast<QWidget*>(table);
     }},
    {"progress bar text", "Copying 12 of 40 files",
     [](QWidget* p, int s) {
         auto* bar = new QProgressBar(p);
         bar->setRange(0, 40);
         bar->setValue(12);
         // %v and %m are replaced by the value and the maximum, so text() gives "Copying 12 of 40
         // files", the wording this row expects.
         bar->setFormat(QStringLiteral("Copying %v of %m files"));
         bar->setAlignment(Qt::AlignCenter);
         bar->setGeometry(4, 4, 400, bar->sizeHint().height());
         // A style option filled in by hand, just enough to ask the style which part of the bar it
         // leaves for the text.
         const QStyleOptionProgressBar probe = [&] {
             QStyleOptionProgressBar o;
             o.initFrom(bar);
             o.rect = bar->rect();
             o.textVisible = true;
             return o;
         }();
         const QRect label = bar->style()->subElementRect(QStyle::SE_ProgressBarLabel, &probe, bar);
         // What the label has too much at a width of 400. With a label of 400 and a text of 150
         // the spare is 250, so the bar becomes 150 wide, or 142 in the short run.
         const int spare = label.width() - bar->fontMetrics().horizontalAdvance(bar->text());
         bar->setGeometry(4, 4, 400 - spare + (s < 0 ? -8 : 0), bar->height());
         return static_cast<QWidget*>(bar);
     }},
    {"status bar message", "Arranging the log windows",
     [](QWidget* p, int s) {
         auto* bar = new QStatusBar(p);
         // A size grip would take room from the message and spoil the width reckoned below.
         bar->setSizeGripEnabled(false);
         bar->showMessage(QStringLiteral("Arranging the log windows"));
         const int text = bar->fontMetrics().size(0, bar->currentMessage()).width();
         // The short bar is still text + 10 wide. It must be named all the same, because the
         // message does not get the whole width of its bar.
         bar->setGeometry(0, 0, text + 18 + (s < 0 ? -8 : 0), 24);
         return static_cast<QWidget*>(bar);
     }},
    {"label in a window of an MDI area", "This Log has not been enabled.",
     [](QWidget* p, int s) {
         auto* mdi = new QMdiArea(p);
         mdi->setGeometry(0, 0, 400, 150);
         // Created without a parent, since addSubWindow() below puts it into the sub-window, which
         // then owns it.
         auto* body = new QWidget;
         auto* l = new QLabel(QStringLiteral("This Log has not been enabled."), body);
         l->setGeometry(4, 70, l->sizeHint().width(), l->sizeHint().height());
         QMdiSubWindow* sub = mdi->addSubWindow(body);
         // The area is 150 high and the sub-window 130. Moved down to 60 it ends at 190, so its
         // lowest 40 rows lie beyond the area, and the label sits low in the body to be among
         // them. The label's own geometry is the same in both runs.
         sub->setGeometry(0, s < 0 ? 60 : 0, 380, 130);
         sub->show();
         return static_cast<QWidget*>(l);
     }},
    {"label its parent cuts", "Over Capacity",
     [](QWidget* p, int s) {
         auto* band = new QWidget(p);
         auto* l = new QLabel(QStringLiteral("Over Capacity"), band);
         l->setGeometry(10, 0, l->sizeHint().width(), l->sizeHint().height());
         // The slack counts three times: -6 makes the band 18 pixels narrower than the label's
         // right edge. The label keeps its full size, so its own width gives no hint of the cut.
         band->setGeometry(4, 4, 10 + l->width() + qMin(s, 0) * 3, l->height());
         return static_cast<QWidget*>(l);
     }},
};

class TextFit : public ::testing::TestWithParam<Case> {};

TEST_P(TextFit, EnoughRoomPassesAndLessIsNamed)
{
    const Case& c = GetParam();
    // Each run builds its control in a new window that is not shown, so nothing carries over from
    // the roomy run and the check has to work on hidden windows.
    for (const int slack : {0, -6}) {
        QWidget window;
        window.setObjectName(QStringLiteral("frmFixture"));
        window.resize(480, 200);
        QWidget* w = c.build(&window, slack);
        // Set after the builder has run, so it is the same name for all rows and replaces any name
        // Qt gave an inner widget such as a header.
        w->setObjectName(QStringLiteral("ctlUnderTest"));
        const QList<testsupport::ClippedText> found = testsupport::clippedTexts(&window);
        if (slack == 0) {
            EXPECT_TRUE(found.isEmpty()) << c.name << ":\n" << listed(found);
        } else {
            // Exactly one finding: a cut text must not be reported a second time through a parent
            // or neighbour. The assertion also ends the test before first() could be called on an
            // empty list.
            ASSERT_EQ(found.size(), 1) << c.name << ":\n" << listed(found);
            EXPECT_EQ(found.first().text, QString::fromUtf8(c.text)) << c.name;
            EXPECT_TRUE(found.first().widget.endsWith(QLatin1String("ctlUnderTest"))) << found.first().widget.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Controls, TextFit, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and they must differ. "label with a frame" becomes
                             // "label_with_a_frame". Two rows whose names differ only in spaces or
                             // signs would clash.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(TextFitTabs, EveryCaptionWholeOrTheBarIsNamed)
{
    const QStringList captions{"General", "Logging Periods", "Output Formats", "Hardware",
                               "Silence Detector", "DLS", "Serial Sources", "Security"};
    QWidget window;
    auto* tabs = new QTabWidget(&window);
    tabs->setObjectName(QStringLiteral("tabSettings"));
    for (const QString& caption : captions)
        tabs->addTab(new QWidget, caption);

    // Never shown and shown: a tab widget places its bar only when shown.
    for (const bool show : {false, true}) {
        window.setVisible(show);
        // The width comes from the bar's own hint, so the roomy case holds with whatever font the
        // machine has. The 8 pixels are for the tab widget's own edges.
        window.resize(tabs->tabBar()->sizeHint().width() + 8, 200);
        tabs->setGeometry(0, 0, window.width(), 200);
        EXPECT_TRUE(testsupport::clippedTexts(&window).isEmpty()) << listed(testsupport::clippedTexts(&window));
        // Too narrow for eight captions, so some must be cut or out of sight, both before and
        // after the window is shown.
        window.resize(400, 200);
        tabs->setGeometry(0, 0, 400, 200);
        EXPECT_FALSE(testsupport::clippedTexts(&window).isEmpty()) << (show ? "shown" : "hidden");
    }
    // Relies on the state the loop leaves behind: the window shown and 400 wide.
    const QList<testsupport::ClippedText> cut = testsupport::clippedTexts(&window);
    ASSERT_FALSE(cut.isEmpty());
    QStringList texts;
    for (const auto& c : cut)
        texts << c.text;
    // The last caption is the one sure to be out of reach when the tabs run on past the right
    // edge.
    EXPECT_TRUE(texts.contains(QStringLiteral("Security"))) << texts.join(", ").toStdString();
    EXPECT_TRUE(cut.first().widget.startsWith(QLatin1String("tabSettings"))) << listed(cut);

    // An eliding bar shows "Se…": that is a cut caption too.
    tabs->tabBar()->setElideMode(Qt::ElideRight);
    // Without scroll buttons the bar has to squeeze its tabs into its width, which is what makes
    // it shorten the captions.
    tabs->tabBar()->setUsesScrollButtons(false);
    bool elided = false;
    for (const auto& c : testsupport::clippedTexts(&window))
        elided = elided || c.detail.contains(QStringLiteral("shows"));
    EXPECT_TRUE(elided);
}

TEST(TextFitScope, HiddenWidgetsAndScrolledContentAreNoFault)
{
    QWidget window;
    window.resize(200, 120);
    auto* hidden = new QLabel(QStringLiteral("A text far too long for its little box"), &window);
    hidden->setGeometry(0, 0, 30, 20);
    // The label is far too small for its text, so hiding it is the one thing that keeps it from
    // being a finding.
    hidden->hide();
    auto* area = new QScrollArea(&window);
    area->setGeometry(0, 30, 120, 80);
    auto* content = new QWidget;
    auto* label = new QLabel(QStringLiteral("A long line inside content that scrolls sideways"), content);
    label->adjustSize();
    // Wider than the 120 pixel area on purpose. The area does not resize its widget by default, so
    // the content keeps this width and is scrolled.
    content->resize(label->width() + 10, 200);
    area->setWidget(content);
    const QList<testsupport::ClippedText> found = testsupport::clippedTexts(&window);
    EXPECT_TRUE(found.isEmpty()) << listed(found);

    // An ellipsis the window wrote itself is a cut text whatever its room.
    auto* elided = new QLabel(QStringLiteral("Disk Capac\u2026"), &window);
    elided->setObjectName(QStringLiteral("lblCapacity"));
    // 190 pixels are ample for this short text, and the label ends above the area at y 30. The
    // ellipsis in the text is all there is to find.
    elided->setGeometry(0, 0, 190, 20);
    const QList<testsupport::ClippedText> now = testsupport::clippedTexts(&window);
    ASSERT_EQ(now.size(), 1) << listed(now);
    EXPECT_EQ(now.first().widget, QStringLiteral("lblCapacity"));
    EXPECT_EQ(now.first().detail, QStringLiteral("elided"));
}

// A page its scroll area resizes to its room is meant to be seen whole, unless the room is less than
// the page needs: the area then scrolls (a window smaller than its content on a small screen), and
// what lies beyond is reached by scrolling.
TEST(TextFitScope, AResizedPageIsSeenWholeUnlessItsAreaScrolls)
{
    QWidget window;
    window.resize(220, 120);
    auto* area = new QScrollArea(&window);
    area->setObjectName(QStringLiteral("pageArea"));
    // The area now sets the page's size itself: as large as the viewport, but not below the page's
    // minimum. The two halves of the test differ in that minimum alone.
    area->setWidgetResizable(true);
    area->setGeometry(0, 0, 200, 100);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto* label = new QLabel(QStringLiteral("Far down the page"), page);
    label->setObjectName(QStringLiteral("lblLast"));
    label->adjustSize();
    // The page has no layout, so a label at y 150 does not make it ask for more height. The page
    // stays as high as the viewport, under 100, and the label lies below its edge.
    label->move(4, 150);
    area->setWidget(page);
    window.show();
    // The page fits its area: a text below the page's own edge is cut.
    testsupport::settleLayout(&window);
    // Checks the setup before the finding: were the page already higher than the viewport, the
    // area would scroll and the finding below would prove nothing.
    ASSERT_LE(page->height(), area->viewport()->height());
    QList<testsupport::ClippedText> found = testsupport::clippedTexts(&window);
    ASSERT_EQ(found.size(), 1) << listed(found);
    // The path runs from the outermost named widget down to the label. The area's viewport, which
    // lies between area and page, does not appear in it.
    EXPECT_EQ(found.first().widget, QStringLiteral("pageArea > page > lblLast"));
    // The page needs more than the area has: the area scrolls to it.
    page->setMinimumHeight(label->geometry().bottom() + 4);
    // The new minimum reaches the area through a posted event, so it has to be settled again
    // before the page's height is read.
    testsupport::settleLayout(&window);
    ASSERT_GT(page->height(), area->viewport()->height());
    found = testsupport::clippedTexts(&window);
    EXPECT_TRUE(found.isEmpty()) << listed(found);
}

// Entries of a drop-down cut in their middle pass with each one's whole text as its own tip.
TEST(TextFitPaths, ADropDownEntryCutInItsMiddlePassesWithItsWholeTextAsItsTip)
{
    QWidget window;
    window.resize(300, 60);
    auto* list = new QComboBox(&window);
    list->setObjectName(QStringLiteral("cboSoundCard"));
    list->setGeometry(4, 4, 160, 24);
    const QStringList names{QStringLiteral("1 (ALSA plughw:CARD=StudioInterfaceWithALongName,DEV=0)"),
                            QStringLiteral("2 (ALSA plughw:CARD=AnotherInterfaceWithALongName,DEV=1)")};
    // Shortened to 120 pixels for a box 160 wide, so what is left to judge is the ellipsis and the
    // tips.
    for (const QString& name : names)
        list->addItem(list->fontMetrics().elidedText(name, Qt::ElideMiddle, 120));
    list->setToolTip(names[0]);
    QList<testsupport::ClippedText> found = testsupport::clippedTexts(&window);
    // The first entry passes because the box's own tip is its whole text. The second has no tip
    // that matches, so it alone is named.
    ASSERT_EQ(found.size(), 1) << "the list's tip holds the chosen entry only: " << listed(found);
    EXPECT_EQ(found.first().text, list->itemText(1));
    for (int i = 0; i < names.size(); ++i)
        list->setItemData(i, names[i], Qt::ToolTipRole);
    found = testsupport::clippedTexts(&window);
    EXPECT_TRUE(found.isEmpty()) << listed(found);
}

TEST(TextFitScope, AWindowLargerThanTheScreenIsNamed)
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("frmLogSettings"));
    dialog.setWindowTitle(QStringLiteral("Log Settings"));
    const QSize screen = dialog.screen()->availableGeometry().size();
    // Measured from the screen the test runs on, so the dialog is 40 pixels inside or, further
    // down, 40 pixels too high on a screen of any size. The dialog is not shown, so no window
    // manager can shrink it.
    dialog.resize(screen.width() - 40, screen.height() - 40);
    EXPECT_TRUE(testsupport::clippedTexts(&dialog).isEmpty()) << listed(testsupport::clippedTexts(&dialog));
    dialog.resize(screen.width() - 40, screen.height() + 40);
    const QList<testsupport::ClippedText> found = testsupport::clippedTexts(&dialog);
    ASSERT_EQ(found.size(), 1) << listed(found);
    EXPECT_EQ(found.first().widget, QStringLiteral("frmLogSettings"));
    EXPECT_EQ(found.first().text, QStringLiteral("Log Settings"));
    EXPECT_TRUE(found.first().detail.startsWith(QStringLiteral("the window is"))) << found.first().detail.toStdString();
}

// A window's text edit wraps its text to its width from its own posted events: a screenshot taken
// once the window is settled shows the wrapped text without a scroll bar, as the operator sees it.
TEST(TextFitScope, ASettledWindowsTextEditHasWrappedItsText)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QPlainTextEdit(&window);
    layout->addWidget(edit);
    // The text comes while the window is hidden, the cursor at its end, as the error window's does.
    edit->setPlainText(QStringLiteral("16 Dec 2026 06:49:22 UTC The DLS server cannot listen on port 4000: "
                                      "The bound address is already in use. Trying again."));
    QTextCursor end = edit->textCursor();
    end.movePosition(QTextCursor::End);
    // textCursor() returns a copy, so moving it has no effect on the edit until it is set back.
    edit->setTextCursor(end);
    window.resize(300, 160);
    window.show();
    testsupport::settleLayout(&window);
    EXPECT_FALSE(edit->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(edit->verticalScrollBar()->isVisible());
    EXPECT_GT(edit->document()->lineCount(), 0);
}

TEST(TextFitPaths, AMiddleElidedPathPassesWithTheWholePathAsItsTip)
{
    const QString path = QStringLiteral("/srv/arvo/logs/Morning Show/2026/December/15");
    QWidget window;
    window.resize(400, 200);
    auto* label = new QLabel(&window);
    label->setObjectName(QStringLiteral("lblLogPath"));
    label->setGeometry(4, 4, 150, 20);
    const QString elided = label->fontMetrics().elidedText(path, Qt::ElideMiddle, 150);
    // Makes sure the path really is too long for 150 pixels in the font in use. Otherwise the rows
    // below would test nothing.
    ASSERT_NE(elided, path);
    auto* list = new QTreeWidget(&window);
    list->setObjectName(QStringLiteral("lvwFiles"));
    list->setHeaderHidden(true);
    list->setTextElideMode(Qt::ElideMiddle);
    list->setGeometry(4, 40, 150, 100);
    // The item holds the whole path and the tree shortens it while drawing, whereas the label is
    // given a text already shortened. The two ways need the same rule.
    auto* item = new QTreeWidgetItem(QStringList{path});
    list->addTopLevelItem(item);

    // The rows show when a shortened path passes: it is cut in its middle and its tip is the whole
    // path. A label holding the full path in too little room fails despite the tip, and so does
    // one cut at its end, where the last folders are lost. The tree does its own middle cut and
    // fails only by its tips.
    const struct {
        const char* what;
        QString text;
        QString tip;
        QString cellTip;
        QStringList cut;   // the widgets named
    } cases[] = {
        {"both with the path as tip", elided, path, path, {}},
        {"no tips", elided, QString(), QString(), {"lblLogPath", "lvwFiles"}},
        {"a tip of another path", elided, QStringLiteral("/srv/other"), QStringLiteral("/srv/other"), {"lblLogPath", "lvwFiles"}},
        {"cut, not elided", path, path, path, {"lblLogPath"}},
        {"cut at the end", label->fontMetrics().elidedText(path, Qt::ElideRight, 150), path, path, {"lblLogPath"}},
    };
    // The same two widgets serve all rows, so each row sets the text and both tips, even to empty,
    // to leave nothing from the row before.
    for (const auto& c : cases) {
        label->setText(c.text);
        label->setToolTip(c.tip);
        item->setToolTip(0, c.cellTip);
        QStringList named;
        for (const auto& found : testsupport::clippedTexts(&window))
            named << found.widget;
        // The lists are compared in order, so the label has to be reported before the tree.
        EXPECT_EQ(named, c.cut) << c.what << ":\n" << listed(testsupport::clippedTexts(&window));
    }
}

TEST(TextFitLargerFont, AFixedBoxFailsAtTheLargerFontAndEverythingIsPutBack)
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("frmAutoLogon"));
    auto* fixed = new QLabel(QStringLiteral("Hours"), &dialog);
    fixed->setObjectName(QStringLiteral("lblHours"));
    const QSize hint = fixed->sizeHint();
    // Two pixels and one to spare are enough at the normal font only. A text 36 wide has 38 pixels
    // here, and at 125 % it needs about 45.
    fixed->setGeometry(4, 4, hint.width() + 2, hint.height() + 1);
    auto* bold = new QLabel(QStringLiteral("Days"), &dialog);
    QFont f = bold->font();
    f.setBold(true);
    // This label has a font of its own and does not simply take over the dialog's, so putting back
    // the dialog's font alone would not be enough. Its box is large enough to stay whole at the
    // larger font.
    bold->setFont(f);
    bold->setGeometry(4, 40, 200, 40);
    dialog.resize(240, 100);
    const QFont before = fixed->font();
    const QFont boldBefore = bold->font();

    const QStringList lines = testsupport::textFitFindings(&dialog, QStringLiteral("autologon-off"));
    // One line in all: nothing is reported at the normal font, and the bold label passes at the
    // larger one.
    ASSERT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("autologon-off (125 % font): lblHours: \"Hours\"")))
        << lines.first().toStdString();

    EXPECT_EQ(fixed->font(), before);
    EXPECT_EQ(bold->font(), boldBefore);
    // Qt sets this attribute when a widget is given its own font. It has to be clear again, or the
    // dialog would be left with a font of its own that it did not have before.
    EXPECT_FALSE(dialog.testAttribute(Qt::WA_SetFont));
    EXPECT_EQ(dialog.size(), QSize(240, 100));
}

// A box that scales its room by its font against the application's, as a form measured against the
// application's font did: whole when only the window's fonts grow, cut when the desktop's font does
// (the application's and the window's alike), which is what the check must see.
class RoomAgainstTheApplicationFont : public QLabel {
public:
    RoomAgainstTheApplicationFont(const QString& text, QWidget* parent)
        : QLabel(text, parent), m_design(QFontMetrics(QApplication::font()).size(0, text))
    {
        place();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        // The label handles the change first, and then the box is placed anew for the font it now
        // has.
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            place();
    }

private:
    void place()
    {
        // With the application at 10 points and the window at 12.5 the ratio is 1.25 and the box
        // grows with its text. With both at 12.5 the ratio is 1, so the box keeps its size while
        // the text needs a quarter more.
        const double ratio = font().pointSizeF() / QApplication::font().pointSizeF();
        // int() drops the fraction, and the 2 and 1 pixels added make up for it, so the text is
        // whole at the normal font.
        setGeometry(4, 4, int(m_design.width() * ratio) + 2, int(m_design.height() * ratio) + 1);
    }
    QSize m_design;   // the pixels it was drawn with
};

TEST(TextFitLargerFont, TheApplicationsFontGrowsAsADesktopsLargerFontsDoAndIsPutBack)
{
    const QFont application = QApplication::font();
    QDialog dialog;
    auto* box = new RoomAgainstTheApplicationFont(QStringLiteral("System Information"), &dialog);
    box->setObjectName(QStringLiteral("lblSysInfo"));
    dialog.resize(240, 60);
    // The box must be whole before the check runs, so that the finding below can come from the
    // larger font alone.
    EXPECT_TRUE(testsupport::clippedTexts(&dialog).isEmpty());

    const QStringList lines = testsupport::textFitFindings(&dialog, QStringLiteral("about"));
    ASSERT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("about (125 % font): lblSysInfo: \"System Information\"")))
        << lines.first().toStdString();
    EXPECT_EQ(QApplication::font(), application);
    // The box has no font of its own, so it must be back at the application's font along with
    // everything else.
    EXPECT_EQ(box->font(), application);
    EXPECT_TRUE(testsupport::clippedTexts(&dialog).isEmpty());
}

TEST(TextFitLargerFont, ALaidOutWindowGrowsWithItsFontAndShrinksBack)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Leave 5 GB free space")));
    layout->addWidget(new QPushButton(QStringLiteral("Restore Backup")));
    layout->addWidget(new QCheckBox(QStringLiteral("Lock editing of the other Logs")));
    dialog.adjustSize();
    // Taken after the layout has settled on a size, as the value the dialog must return to.
    const QSize size = dialog.size();
    // No finding is expected at the larger font either: the layout asks for more room and the
    // check has to let the window grow to it. A dialog held at its old size would cut these texts.
    EXPECT_TRUE(testsupport::textFitFindings(&dialog, QStringLiteral("laid out")).isEmpty());
    EXPECT_EQ(dialog.size(), size);
}

// A widget that paints its own texts and pictures, as the planner's chart writes its log names.
class PaintedStrip : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Invokable, so that it can be called by name through the meta-object by code that knows only
    // a QWidget. That needs Q_OBJECT, and with the class in a source file, the moc include at the
    // end.
    Q_INVOKABLE QVariantList paintedTexts() const { return items; }
    // Set straight by the test. The strip draws nothing and just reports these entries.
    QVariantList items;
};

// Describes one painted text: what is shown, what it stands for, where it is in the widget's
// coordinates, and the tip there. A text counts as whole when shown and whole are equal.
QVariantMap text(const QString& shown, const QString& whole, const QRect& rect, const QString& tip)
{
    return {{QStringLiteral("text"), shown}, {QStringLiteral("whole"), whole}, {QStringLiteral("rect"), rect},
            {QStringLiteral("tip"), tip}};
}

// A picture has a place but no whole text and no tip, so the rules it can break concern its
// position.
QVariantMap picture(const QRect& rect)
{
    return {{QStringLiteral("picture"), QStringLiteral("LOCK")}, {QStringLiteral("rect"), rect}};
}

TEST(TextFitPainted, TextsAndPicturesStayApartInsideAndACutTextCarriesItsTip)
{
    const QString name = QStringLiteral("Morning Show");
    // The strip is 200 wide. A name over columns 0 to 89 is clear of a picture at 92 but lies
    // under one at 80, and a name at 180 that is 90 wide would end at 270, outside the strip.
    const struct {
        const char* what;
        QVariantList items;
        const char* finding;   // empty: none
    } cases[] = {
        {"apart", {text(name, name, {0, 0, 90, 16}, name), picture({92, 0, 16, 16}), text(QStringLiteral("Two"), QStringLiteral("Two"), {112, 0, 30, 16}, QString())}, ""},
        {"a name over a padlock", {text(name, name, {0, 0, 90, 16}, name), picture({80, 0, 16, 16})}, "painted over"},
        {"two names one over the other", {text(name, name, {0, 0, 90, 16}, name), text(QStringLiteral("Two"), QStringLiteral("Two"), {4, 0, 30, 16}, QString())}, "painted over"},
        {"cut with the whole name as its tip", {text(QStringLiteral("Morn\u2026"), name, {0, 0, 40, 16}, name)}, ""},
        {"cut without a tip", {text(QStringLiteral("Morn\u2026"), name, {0, 0, 40, 16}, QString())}, "without the whole text"},
        {"beyond the widget", {text(name, name, {180, 0, 90, 16}, name)}, "partly outside"},
    };
    for (const auto& c : cases) {
        QWidget window;
        window.resize(240, 60);
        auto* strip = new PaintedStrip(&window);
        strip->setObjectName(QStringLiteral("picSliders"));
        strip->setGeometry(0, 0, 200, 40);
        strip->items = c.items;
        const QList<testsupport::ClippedText> found = testsupport::clippedTexts(&window);
        // An empty string in the row means that nothing may be found. The loop then goes on, since
        // there is no first finding to look at.
        if (!*c.finding) {
            EXPECT_TRUE(found.isEmpty()) << c.what << ":\n" << listed(found);
            continue;
        }
        ASSERT_EQ(found.size(), 1) << c.what << ":\n" << listed(found);
        EXPECT_EQ(found.first().widget, QStringLiteral("picSliders")) << c.what;
        // Only a part of the detail is compared, enough to tell which rule was broken without
        // fixing the full wording.
        EXPECT_TRUE(found.first().detail.contains(QLatin1String(c.finding))) << c.what << ": " << listed(found);
    }
}

}  // namespace

#include "tst_textfit.moc"
