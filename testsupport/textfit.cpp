// The texts-fit check of window tests: font metrics against the room each control gives its text.
#include "testsupport/textfit.h"

#include "testsupport/testsandbox.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QStatusBar>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QMetaMethod>
#include <QPicture>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QListView>
#include <QTableView>
#include <QTreeView>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>

namespace testsupport {

namespace {

// The controls keep their style options protected; a derived name reaches them without a subclass
// instance (the pointer to member is taken in the derived class's scope).
template <typename Widget, typename Option>
struct OptionOf : Widget {
    static Option of(const Widget* w)
    {
        Option opt;
        (w->*(&OptionOf::initStyleOption))(&opt);
        return opt;
    }
};

struct ViewOption : QAbstractItemView {
    static QStyleOptionViewItem of(const QAbstractItemView* view)
    {
        QStyleOptionViewItem opt;
        (view->*(&ViewOption::initViewItemOption))(&opt);
        return opt;
    }
};

struct HeaderRoom : QHeaderView {
    static QSize need(const QHeaderView* header, int logical)
    {
        return (header->*(&HeaderRoom::sectionSizeFromContents))(logical);
    }
};

struct TabOption : QTabBar {
    static QStyleOptionTab of(const QTabBar* bar, int index)
    {
        QStyleOptionTab opt;
        (bar->*(&TabOption::initStyleOption))(&opt, index);
        return opt;
    }
};

const QChar kEllipsis(0x2026);

QString nameOf(const QWidget* w)
{
    if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
        return QString::fromLatin1(w->metaObject()->className());
    return w->objectName();
}

// The widget's named ancestors below the window, then the widget (its class when it has no name).
QString pathOf(const QWidget* w, const QWidget* window)
{
    QStringList parts{nameOf(w)};
    for (const QWidget* p = w->parentWidget(); p && p != window && w != window; p = p->parentWidget()) {
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            parts.prepend(p->objectName());
    }
    return parts.join(QLatin1String(" > "));
}

// Whether what lies in this scroll area's viewport is meant to be seen without scrolling: the
// window places and sizes it (the windows of an MDI area, a page the area resizes to its room and
// does not scroll).
bool sizedByTheWindow(const QAbstractScrollArea* area)
{
    // An MDI area's windows stand where the window puts them, unless the area scrolls to them (a
    // window the screen holds less of than its logs need, as its size rule has it).
    if (qobject_cast<const QMdiArea*>(area))
        return area->verticalScrollBar()->maximum() == 0 && area->horizontalScrollBar()->maximum() == 0;
    auto* scroll = qobject_cast<const QScrollArea*>(area);
    if (!scroll || !scroll->widgetResizable())
        return false;
    // A page the area resizes to its room, unless the room is less than the page needs (a window
    // that gives the screen what it lacks): the area then scrolls, and what lies beyond is reached
    // by scrolling.
    const QWidget* page = scroll->widget();
    return !page || (page->width() <= scroll->viewport()->width() && page->height() <= scroll->viewport()->height());
}

// The part of w's rectangle that its ancestors up to the window leave visible, in w's coordinates.
// Content of a scroll area is reached by scrolling, so its viewport does not count as a clip,
// unless the window itself sizes that content.
QRect visibleRect(const QWidget* w, const QWidget* window)
{
    QRect r = w->rect();
    const QWidget* child = w;
    for (const QWidget* p = w->parentWidget(); p && child != window; child = p, p = p->parentWidget()) {
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
            area && area->viewport() == p && !sizedByTheWindow(area))
            break;
        r &= QRect(w->mapFrom(p, QPoint(0, 0)), p->size());
    }
    return r;
}

QSize shownSize(const QFontMetrics& fm, const QString& text)
{
    return fm.size(Qt::TextShowMnemonic, text);
}

QString sizes(const QSize& need, const QRect& room)
{
    return QStringLiteral("needs %1 x %2 px, has %3 x %4 px")
        .arg(need.width())
        .arg(need.height())
        .arg(qMax(0, room.width()))
        .arg(qMax(0, room.height()));
}

// Widths are strict. Heights allow one pixel: the font's box is whole pixels of ascent and
// descent rounded up, and a line one pixel shorter still shows every glyph.
bool fits(const QSize& need, const QRect& room)
{
    return need.width() <= room.width() && need.height() <= room.height() + 1;
}

// A path written with its middle left out ("/srv/ar…/Morning Show") stands for the whole text
// given as its tip: the start and the end of the tip with an ellipsis between.
bool elidesInTheMiddle(const QString& text, const QString& tip)
{
    const qsizetype dot = text.indexOf(kEllipsis);
    if (tip.isEmpty() || dot <= 0 || dot == text.size() - 1 || text.indexOf(kEllipsis, dot + 1) >= 0)
        return false;
    const QString head = text.left(dot);
    const QString tail = text.mid(dot + 1);
    return head.size() + tail.size() < tip.size() && tip.startsWith(head) && tip.endsWith(tail);
}

// Whether a view wraps the texts of its cells (each kind of view keeps its own switch).
bool wrapsText(const QAbstractItemView* view)
{
    if (auto* table = qobject_cast<const QTableView*>(view))
        return table->wordWrap();
    if (auto* tree = qobject_cast<const QTreeView*>(view))
        return tree->wordWrap();
    if (auto* list = qobject_cast<const QListView*>(view))
        return list->wordWrap();
    return view->property("wordWrap").toBool();   // a view of our own says it as a property
}

class Finder {
public:
    explicit Finder(QWidget* window) : m_window(window) {}

    QList<ClippedText> run()
    {
        QList<QWidget*> widgets{m_window};
        widgets += m_window->findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            if (w != m_window && (!w->isVisibleTo(m_window) || w->window() != m_window->window()))
                continue;
            check(w);
        }
        checkScreen();
        return m_found;
    }

private:
    void add(const QWidget* w, const QString& text, const QString& detail)
    {
        m_found.append({pathOf(w, m_window), text, detail});
    }

    void expect(const QWidget* w, const QString& text, const QSize& need, const QRect& room)
    {
        expectWithTip(w, text, w->toolTip(), need, room);
    }

    // A text cut at its end is a fault wherever it stands; one cut in the middle is a path shown
    // as file managers show it, when the tip over it gives the whole text.
    void expectWithTip(const QWidget* w, const QString& text, const QString& tip, const QSize& need, const QRect& room)
    {
        if (text.endsWith(kEllipsis))
            add(w, text, QStringLiteral("elided"));
        else if (text.contains(kEllipsis) && !elidesInTheMiddle(text, tip))
            add(w, text, QStringLiteral("elided in the middle without the whole text as its tip"));
        else if (!fits(need, room))
            add(w, text, sizes(need, room));
    }

    QRect clip(const QWidget* w, const QRect& room) const { return room & visibleRect(w, m_window); }

    // The part of w that its ancestors up to the window show now, scroll areas' viewports included.
    QRect onScreen(const QWidget* w) const
    {
        QRect r = w->rect();
        for (const QWidget* p = w->parentWidget(), *child = w; p && child != m_window; child = p, p = p->parentWidget())
            r &= QRect(w->mapFrom(p, QPoint(0, 0)), p->size());
        return r;
    }

    void check(QWidget* w)
    {
        if (auto* label = qobject_cast<QLabel*>(w))
            checkLabel(label);
        else if (auto* button = qobject_cast<QAbstractButton*>(w); button && showsPictureOnly(button))
            checkPicture(button);
        else if (auto* push = qobject_cast<QPushButton*>(w))
            checkPush(push);
        else if (auto* box = qobject_cast<QCheckBox*>(w))
            checkIndicator(box, OptionOf<QCheckBox, QStyleOptionButton>::of(box), QStyle::SE_CheckBoxContents);
        else if (auto* radio = qobject_cast<QRadioButton*>(w))
            checkIndicator(radio, OptionOf<QRadioButton, QStyleOptionButton>::of(radio),
                           QStyle::SE_RadioButtonContents);
        else if (auto* tool = qobject_cast<QToolButton*>(w))
            checkTool(tool);
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            checkGroup(group);
        else if (auto* bar = qobject_cast<QTabBar*>(w))
            checkTabs(bar);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            checkCombo(combo);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            checkLineEdit(edit);
        else if (auto* header = qobject_cast<QHeaderView*>(w))
            checkHeader(header);
        else if (auto* view = qobject_cast<QAbstractItemView*>(w))
            checkCells(view);
        else if (auto* progress = qobject_cast<QProgressBar*>(w))
            checkProgress(progress);
        else if (auto* status = qobject_cast<QStatusBar*>(w))
            checkStatusMessage(status);
        else if (w->metaObject()->indexOfMethod("captionFits()") >= 0)
            checkOwnCaption(w);
        else if (w->metaObject()->indexOfMethod("paintedTexts()") >= 0)
            checkPaintedTexts(w);
    }

    void checkLabel(QLabel* l)
    {
        const QString text = l->text();
        if (text.isEmpty() || !l->pixmap().isNull() || l->movie() || !l->picture().isNull())
            return;
        const QFontMetrics fm(l->font());
        const int m = l->margin();
        QRect room = l->contentsRect().adjusted(m, m, -m, -m);
        const Qt::Alignment align = QStyle::visualAlignment(l->layoutDirection(), l->alignment());
        int indent = l->indent();
        if (indent < 0 && l->frameWidth())
            indent = fm.horizontalAdvance(QLatin1Char('x')) / 2 - m;
        if (indent > 0) {
            if (align & Qt::AlignLeft)
                room.setLeft(room.left() + indent);
            if (align & Qt::AlignRight)
                room.setRight(room.right() - indent);
            if (align & Qt::AlignTop)
                room.setTop(room.top() + indent);
            if (align & Qt::AlignBottom)
                room.setBottom(room.bottom() - indent);
        }
        const bool rich = l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        QSize need;
        if (rich) {
            QTextDocument doc;
            doc.setDefaultFont(l->font());
            doc.setDocumentMargin(0);
            doc.setHtml(text);
            if (l->wordWrap())
                doc.setTextWidth(room.width());
            need = QSize(int(std::ceil(doc.idealWidth())), int(std::ceil(doc.size().height())));
        } else {
            int flags = int(align);
            if (l->wordWrap())
                flags |= Qt::TextWordWrap;
            if (l->buddy())
                flags |= Qt::TextShowMnemonic;
            need = fm.boundingRect(room, flags, text).size();
        }
        expect(l, text, need, clip(l, room));
        checkCovered(l, text, QStyle::alignedRect(l->layoutDirection(), align, need.boundedTo(room.size()), room));
    }

    // Whether a widget paints anything of its own over what lies below it: a bare container (a plain
    // widget, a stack of pages, a frame without a frame, an empty label) shows only its children.
    static bool paintsItself(const QWidget* w)
    {
        if (w->autoFillBackground() || w->testAttribute(Qt::WA_OpaquePaintEvent))
            return true;
        const QMetaObject* kind = w->metaObject();
        if (kind == &QWidget::staticMetaObject || kind == &QStackedWidget::staticMetaObject)
            return false;
        if (auto* label = qobject_cast<const QLabel*>(w))
            return !label->text().isEmpty() || !label->pixmap().isNull() || label->frameShape() != QFrame::NoFrame;
        if (kind == &QFrame::staticMetaObject)
            return static_cast<const QFrame*>(w)->frameShape() != QFrame::NoFrame;
        return true;
    }

    // The first widget at or under `w` that paints over `area` (window coordinates), or nullptr.
    const QWidget* painterOver(const QWidget* w, const QRect& area) const
    {
        if (w->isWindow() || !w->isVisibleTo(m_window))
            return nullptr;
        const QRect where(w->mapTo(m_window, QPoint(0, 0)), w->size());
        if (!where.intersects(area))
            return nullptr;
        if (paintsItself(w))
            return w;
        for (QObject* child : w->children()) {
            if (auto* cw = qobject_cast<QWidget*>(child)) {
                if (const QWidget* found = painterOver(cw, area))
                    return found;
            }
        }
        return nullptr;
    }

    // A widget stacked above a control (a later sibling of it or of one of its ancestors) over the
    // place its text or picture is shown hides it. The windows of an MDI area are the operator's to
    // arrange, so one over another is no fault.
    void checkCovered(const QWidget* w, const QString& text, const QRect& shownRect)
    {
        // Only what is in sight now: content scrolled out of its area is reached by scrolling.
        const QRect inSight = shownRect & onScreen(w);
        if (w == m_window || inSight.isEmpty())
            return;
        const QRect area(w->mapTo(m_window, inSight.topLeft()), inSight.size());
        for (const QWidget* child = w; child != m_window && !child->isWindow(); child = child->parentWidget()) {
            const QWidget* parent = child->parentWidget();
            if (!parent || qobject_cast<const QMdiSubWindow*>(child))
                break;
            const QObjectList& siblings = parent->children();
            for (qsizetype i = siblings.indexOf(child) + 1; i < siblings.size(); ++i) {
                auto* above = qobject_cast<QWidget*>(siblings[i]);
                const QWidget* over = above ? painterOver(above, area) : nullptr;
                if (!over)
                    continue;
                const QRect at(over->mapTo(m_window, QPoint(0, 0)), over->size());
                add(w, text, QStringLiteral("covered by %1 at %2,%3 %4 x %5 px")
                                 .arg(nameOf(over))
                                 .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height()));
                return;
            }
        }
    }

    // A button that shows a picture and no text: its tip (or accessible name) stands for the text.
    static bool showsPictureOnly(const QAbstractButton* b)
    {
        if (b->icon().isNull())
            return false;
        if (auto* tool = qobject_cast<const QToolButton*>(b))
            return tool->arrowType() == Qt::NoArrow &&
                   (tool->toolButtonStyle() == Qt::ToolButtonIconOnly || b->text().trimmed().isEmpty());
        return qobject_cast<const QPushButton*>(b) && b->text().trimmed().isEmpty();
    }

    // An icon-only button shows its whole picture, inside what its window shows of it and under
    // nothing else, and says in its tip what it does.
    void checkPicture(QAbstractButton* b)
    {
        QString name = b->toolTip().isEmpty() ? b->accessibleName() : b->toolTip();
        if (name.isEmpty())
            name = nameOf(b);
        if (b->toolTip().isEmpty() && b->accessibleName().isEmpty())
            add(b, name, QStringLiteral("a picture button without its text as tip or accessible name"));
        const QSize iconSize = b->iconSize();
        if (b->icon().pixmap(iconSize).isNull()) {
            add(b, name, QStringLiteral("the button shows no picture"));
            return;
        }
        QRect room = b->rect();
        if (auto* tool = qobject_cast<QToolButton*>(b)) {
            const QStyleOptionToolButton opt = OptionOf<QToolButton, QStyleOptionToolButton>::of(tool);
            room = b->style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButton, b);
        } else if (auto* push = qobject_cast<QPushButton*>(b)) {
            const QStyleOptionButton opt = OptionOf<QPushButton, QStyleOptionButton>::of(push);
            room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        }
        const QRect picture = QStyle::alignedRect(b->layoutDirection(), Qt::AlignCenter, iconSize, room);
        const QRect shown = clip(b, b->rect());
        if (!shown.contains(picture))
            add(b, name, QStringLiteral("the picture (%1 x %2 px) is cut: the button shows %3 x %4 px of its %5 x %6 px")
                             .arg(iconSize.width()).arg(iconSize.height())
                             .arg(qMax(0, shown.width())).arg(qMax(0, shown.height()))
                             .arg(b->width()).arg(b->height()));
        else if (expectWholeButton(b, name))
            checkCovered(b, name, picture);
    }

    // A button stands whole in sight: one its parent cuts shows a broken frame, even where its
    // text or picture still fits.
    bool expectWholeButton(const QAbstractButton* b, const QString& name)
    {
        const QRect shown = clip(b, b->rect());
        if (shown.contains(b->rect()))
            return true;
        add(b, name, QStringLiteral("the button is cut: it shows %1 x %2 px of its %3 x %4 px")
                         .arg(qMax(0, shown.width())).arg(qMax(0, shown.height()))
                         .arg(b->width()).arg(b->height()));
        return false;
    }

    // A progress bar's text, where the style writes it.
    void checkProgress(QProgressBar* bar)
    {
        const QString text = bar->text();
        if (!bar->isTextVisible() || text.isEmpty())
            return;
        const QStyleOptionProgressBar opt = OptionOf<QProgressBar, QStyleOptionProgressBar>::of(bar);
        const QRect room = bar->style()->subElementRect(QStyle::SE_ProgressBarLabel, &opt, bar);
        expect(bar, text, shownSize(bar->fontMetrics(), text), clip(bar, room));
    }

    // The message a status bar writes itself, between its left margin and the first widget that
    // stays beside it (or the size grip).
    void checkStatusMessage(QStatusBar* bar)
    {
        const QString text = bar->currentMessage();
        if (text.isEmpty())
            return;
        int right = bar->width() - 12;
        for (QWidget* child : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisibleTo(bar) && !child->isWindow())
                right = qMin(right, child->x() - (qobject_cast<QSizeGrip*>(child) ? 0 : 2));
        }
        const QRect room(QPoint(6, 0), QPoint(right - 1, bar->height() - 1));
        expect(bar, text, shownSize(bar->fontMetrics(), text), clip(bar, room));
    }

    // A window the screen cannot show whole: its frame beyond the screen's free area.
    void checkScreen()
    {
        if (!m_window->isWindow())
            return;
        const QScreen* screen = m_window->screen();
        if (!screen)
            return;
        const QSize room = screen->availableGeometry().size();
        QSize frame = m_window->frameGeometry().size().expandedTo(m_window->size());
        // Where the platform draws no frame (offscreen), a window manager still adds a title bar.
        const Qt::WindowFlags flags = m_window->windowFlags();
        const bool decorated = !(flags & Qt::FramelessWindowHint) && m_window->windowType() != Qt::SplashScreen &&
                               m_window->windowType() != Qt::Popup && m_window->windowType() != Qt::ToolTip;
        if (decorated && frame == m_window->size())
            frame.rheight() += m_window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, m_window);
        if (frame.width() > room.width() || frame.height() > room.height())
            add(m_window, m_window->windowTitle(),
                QStringLiteral("the window is %1 x %2 px, the screen shows %3 x %4 px")
                    .arg(frame.width()).arg(frame.height()).arg(room.width()).arg(room.height()));
    }

    void checkPush(QPushButton* b)
    {
        if (b->text().isEmpty())
            return;
        const QStyleOptionButton opt = OptionOf<QPushButton, QStyleOptionButton>::of(b);
        QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        if (!opt.icon.isNull())
            room.setLeft(room.left() + opt.iconSize.width() + 4);
        if (opt.features & QStyleOptionButton::HasMenu)
            room.setRight(room.right() - b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, b));
        const QSize need = shownSize(b->fontMetrics(), b->text());
        const qsizetype before = m_found.size();
        expect(b, b->text(), need, clip(b, room));
        if (m_found.size() == before && !expectWholeButton(b, b->text()))
            return;
        checkCovered(b, b->text(), QStyle::alignedRect(b->layoutDirection(), Qt::AlignCenter, need.boundedTo(room.size()), room));
    }

    void checkIndicator(QAbstractButton* b, const QStyleOptionButton& opt, QStyle::SubElement contents)
    {
        if (b->text().isEmpty())
            return;
        QRect room = b->style()->subElementRect(contents, &opt, b);
        if (!opt.icon.isNull())
            room.setLeft(room.left() + opt.iconSize.width() + 4);
        const QSize need = shownSize(b->fontMetrics(), b->text());
        expect(b, b->text(), need, clip(b, room));
        checkCovered(b, b->text(),
                     QStyle::alignedRect(b->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter, need.boundedTo(room.size()), room));
    }

    void checkTool(QToolButton* b)
    {
        const QStyleOptionToolButton opt = OptionOf<QToolButton, QStyleOptionToolButton>::of(b);
        if (opt.text.isEmpty() || (opt.features & QStyleOptionToolButton::Arrow))
            return;
        const bool textOnly = opt.icon.isNull() || opt.toolButtonStyle == Qt::ToolButtonTextOnly;
        if (!textOnly && opt.toolButtonStyle == Qt::ToolButtonIconOnly)
            return;
        const int fw = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, b);
        QRect room = b->style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButton, b)
                         .adjusted(fw, fw, -fw, -fw);
        if (!textOnly && opt.toolButtonStyle == Qt::ToolButtonTextBesideIcon)
            room.setLeft(room.left() + opt.iconSize.width() + 4);
        else if (!textOnly && opt.toolButtonStyle == Qt::ToolButtonTextUnderIcon)
            room.setTop(room.top() + opt.iconSize.height() + 4);
        const QSize need = shownSize(b->fontMetrics(), opt.text);
        const qsizetype before = m_found.size();
        expect(b, opt.text, need, clip(b, room));
        if (m_found.size() == before && !expectWholeButton(b, opt.text))
            return;
        checkCovered(b, opt.text, QStyle::alignedRect(b->layoutDirection(), Qt::AlignCenter, need.boundedTo(room.size()), room));
    }

    void checkGroup(QGroupBox* g)
    {
        if (g->title().isEmpty())
            return;
        const QStyleOptionGroupBox opt = OptionOf<QGroupBox, QStyleOptionGroupBox>::of(g);
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        const QRect room = clip(g, g->rect());
        // The label's rectangle is as wide as its text; what falls outside the box is cut off.
        if (!room.contains(label))
            add(g, g->title(),
                QStringLiteral("title spans x %1..%2, the box shows x %3..%4")
                    .arg(label.left())
                    .arg(label.right())
                    .arg(room.left())
                    .arg(room.right()));
    }

    void checkTabs(QTabBar* bar)
    {
        QRect shown = visibleRect(bar, m_window);
        // Visible scroll arrows cover the bar's end: a tab under them or beyond is cut.
        bool arrows = false;
        for (QToolButton* scroll : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
            if (scroll->isVisible()) {
                arrows = true;
                shown.setRight(qMin(shown.right(), scroll->geometry().left() - 1));
            }
        }
        // A tab widget places its bar only once shown: until then the bar's room is the widget's
        // width less its corner widgets, and the tabs need arrows when they are wider than that.
        auto* owner = qobject_cast<QTabWidget*>(bar->parentWidget());
        if (owner && !bar->isVisible()) {
            int room = owner->width();
            for (Qt::Corner corner : {Qt::TopLeftCorner, Qt::TopRightCorner}) {
                if (QWidget* w = owner->cornerWidget(corner); w && !w->isHidden())
                    room -= w->sizeHint().width();
            }
            shown = QRect(0, 0, room, bar->sizeHint().height()) & visibleRect(owner, m_window);
            arrows = bar->usesScrollButtons() && bar->sizeHint().width() > room;
        }
        bool anyCut = false;
        const QFontMetrics fm(bar->font());
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i) || bar->tabText(i).isEmpty())
                continue;
            const QString text = bar->tabText(i);
            const QStyleOptionTab opt = TabOption::of(bar, i);
            const QRect textRect = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &opt, bar);
            const bool vertical = opt.shape == QTabBar::RoundedWest || opt.shape == QTabBar::RoundedEast ||
                                  opt.shape == QTabBar::TriangularWest || opt.shape == QTabBar::TriangularEast;
            const int roomLength = vertical ? textRect.height() : textRect.width();
            const int needLength = shownSize(fm, text).width();
            if (opt.text != text || needLength > roomLength)
                add(bar, text,
                    QStringLiteral("tab %1 shows \"%2\": needs %3 px, has %4 px")
                        .arg(i)
                        .arg(opt.text)
                        .arg(needLength)
                        .arg(roomLength));
            else if (!shown.contains(bar->tabRect(i)))
                add(bar, text, QStringLiteral("tab %1 lies outside the visible tab bar").arg(i));
            else
                continue;
            anyCut = true;
        }
        if (arrows && !anyCut)
            add(bar, bar->tabText(bar->count() - 1), QStringLiteral("the tab bar needs scroll arrows"));
    }

    void checkCombo(QComboBox* c)
    {
        if (c->isEditable())
            return;
        const QStyleOptionComboBox opt = OptionOf<QComboBox, QStyleOptionComboBox>::of(c);
        const QRect field = c->style()
                                ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c)
                                .adjusted(1, 0, -1, 0);
        const QFontMetrics fm(c->font());
        // Every entry is shown in the field once it is chosen.
        for (int k = 0; k < c->count(); ++k) {
            QRect room = field;
            if (!c->itemIcon(k).isNull())
                room.setLeft(room.left() + c->iconSize().width() + 4);
            const QString text = c->itemText(k);
            // An entry cut in its middle is whole in its own tip, or in the list's.
            const QString tip = c->itemData(k, Qt::ToolTipRole).toString();
            expectWithTip(c, text, tip.isEmpty() ? c->toolTip() : tip, QSize(fm.horizontalAdvance(text), fm.height()),
                          clip(c, room));
        }
        if (c->currentIndex() >= 0)
            checkCovered(c, c->currentText(), field);
    }

    // What a line edit shows: its text (a spin box's value, an editable combo box's entry) or, when
    // empty, its placeholder. The edit keeps two pixels free on either side of its text.
    void checkLineEdit(QLineEdit* e)
    {
        const QString shown = e->text().isEmpty() ? e->placeholderText() : e->displayText();
        if (shown.isEmpty() || e->echoMode() == QLineEdit::NoEcho)
            return;
        const QStyleOptionFrame opt = OptionOf<QLineEdit, QStyleOptionFrame>::of(e);
        const QRect room = e->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &opt, e)
                               .marginsRemoved(e->textMargins())
                               .adjusted(2, 0, -2, 0);
        const QFontMetrics fm(e->font());
        // A spin box's or combo box's own edit is named after its owner.
        QWidget* owner = e;
        if (qobject_cast<QAbstractSpinBox*>(e->parentWidget()) || qobject_cast<QComboBox*>(e->parentWidget()))
            owner = e->parentWidget();
        // Across only: an edit in a grid row may be lower than its font's box and still shows every glyph.
        const QRect shownRoom = clip(e, room);
        const int width = fm.horizontalAdvance(shown);
        expectWithTip(owner, shown, owner->toolTip(), QSize(width, shownRoom.height()), shownRoom);
        const Qt::Alignment across = QStyle::visualAlignment(e->layoutDirection(), e->alignment()) & Qt::AlignHorizontal_Mask;
        checkCovered(e, shown, QStyle::alignedRect(e->layoutDirection(), across | Qt::AlignVCenter,
                                                   QSize(qMin(width, room.width()), qMin(fm.height(), room.height())), room));
    }

    // Header sections: each caption in its section, and the part of the section the header shows.
    void checkHeader(QHeaderView* h)
    {
        QAbstractItemModel* model = h->model();
        if (!model)
            return;
        const QRect shown = clip(h, h->viewport() ? h->viewport()->geometry() : h->rect());
        for (int logical = 0; logical < h->count(); ++logical) {
            if (h->isSectionHidden(logical) || h->sectionSize(logical) == 0)
                continue;
            const QString text = model->headerData(logical, h->orientation(), Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            const int start = h->sectionViewportPosition(logical);
            const QRect section = h->orientation() == Qt::Horizontal ? QRect(start, 0, h->sectionSize(logical), h->height())
                                                                     : QRect(0, start, h->width(), h->sectionSize(logical));
            const QRect room = section & shown;
            if (room.isEmpty())
                continue;   // scrolled out of sight, reached by scrolling
            const QSize need = HeaderRoom::need(h, logical);
            if (need.width() > room.width())
                add(h, text, QStringLiteral("section %1: ").arg(logical) + sizes(need, room));
        }
    }

    // The cells of a list, tree or table in sight: each text whole in the part of its cell the view
    // shows. Rows below the view are reached by scrolling down; a cell cut at the view's side is
    // cut, as is a row wider than its view.
    void checkCells(QAbstractItemView* view)
    {
        QAbstractItemModel* model = view->model();
        if (!model)
            return;
        const QRect viewport = view->viewport()->rect() & visibleRect(view->viewport(), m_window);
        int budget = 2000;   // the cells of a long list beyond sight cost time and show nothing
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int row = 0; row < model->rowCount(parent) && budget > 0; ++row) {
                for (int column = 0; column < model->columnCount(parent) && budget > 0; ++column, --budget) {
                    const QModelIndex index = model->index(row, column, parent);
                    checkCell(view, index, viewport);
                }
                const QModelIndex first = model->index(row, 0, parent);
                auto* tree = qobject_cast<QTreeView*>(view);
                if (tree && tree->isExpanded(first) && model->hasChildren(first))
                    walk(first);
            }
        };
        walk(view->rootIndex());
    }

    void checkCell(QAbstractItemView* view, const QModelIndex& index, const QRect& viewport)
    {
        const QRect cell = view->visualRect(index);
        if (cell.isEmpty() || cell.bottom() < viewport.top() || cell.top() > viewport.bottom())
            return;
        if (cell.right() < viewport.left() || cell.left() > viewport.right())
            return;   // a column scrolled out of sight
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty())
            return;
        QStyleOptionViewItem opt = ViewOption::of(view);
        opt.rect = cell;
        QAbstractItemDelegate* delegate = view->itemDelegateForIndex(index);
        const QSize need = delegate->sizeHint(opt, index);
        const QRect room(QPoint(qMax(cell.left(), viewport.left()), cell.top()),
                         QPoint(qMin(cell.right(), viewport.right()), cell.bottom()));
        const QString tip = index.data(Qt::ToolTipRole).toString();
        const QString where = QStringLiteral("row %1 column %2: ").arg(index.row()).arg(index.column());
        // Down: the cell's own height, whatever part of it the view shows (the rest is reached by
        // scrolling), holds the lines of its text at the cell's font.
        const QVariant cellFont = index.data(Qt::FontRole);
        const QFontMetrics fm(cellFont.isValid() ? cellFont.value<QFont>() : opt.font);
        const int lines = wrapsText(view) ? fm.boundingRect(QRect(0, 0, qMax(1, cell.width() - 6), 100000),
                                                             Qt::TextWordWrap, text).height() / qMax(1, fm.lineSpacing())
                                           : int(text.count(QLatin1Char('\n'))) + 1;
        const int textHeight = fm.height() + (qMax(1, lines) - 1) * fm.lineSpacing();
        if (textHeight > cell.height() + 1) {
            add(view, text, where + QStringLiteral("needs %1 px down, the row has %2 px").arg(textHeight).arg(cell.height()));
            return;
        }
        if (text.endsWith(kEllipsis) || need.width() <= room.width())
            return expectWithTip(view, text, tip, QSize(need.width(), room.height()), room);
        // Too narrow: the view elides it; in the middle with the whole text as the tip is a path
        // shown as a file manager shows it.
        if (view->textElideMode() == Qt::ElideMiddle && tip == text)
            return;
        add(view, text, where + sizes(need, room));
    }

    void checkOwnCaption(QWidget* w)
    {
        bool ok = true;
        QMetaObject::invokeMethod(w, "captionFits", Qt::DirectConnection, Q_RETURN_ARG(bool, ok));
        const QString caption = w->property("Caption").toString();
        if (!ok)
            add(w, caption, QStringLiteral("the caption does not fit its face"));
        else if (!visibleRect(w, m_window).contains(w->rect()) && !caption.isEmpty())
            add(w, caption, QStringLiteral("the control is partly hidden by its parent"));
    }

    // Texts and pictures a widget paints itself: each stands inside what the widget shows, none
    // covers another, and a text written cut has its whole text as the tip over it.
    void checkPaintedTexts(QWidget* w)
    {
        QVariantList items;
        QMetaObject::invokeMethod(w, "paintedTexts", Qt::DirectConnection, Q_RETURN_ARG(QVariantList, items));
        const QRect shown = visibleRect(w, m_window);
        auto label = [](const QVariantMap& item) {
            if (item.contains(QStringLiteral("line")))
                return QStringLiteral("line ") + item.value(QStringLiteral("line")).toString();
            const QString text = item.value(QStringLiteral("whole"), item.value(QStringLiteral("text"))).toString();
            return text.isEmpty() ? QStringLiteral("picture ") + item.value(QStringLiteral("picture")).toString() : text;
        };
        auto isLine = [](const QVariantMap& item) { return item.contains(QStringLiteral("line")); };
        for (int i = 0; i < items.size(); ++i) {
            const QVariantMap item = items[i].toMap();
            const QRect rect = item.value(QStringLiteral("rect")).toRect();
            const QString text = item.value(QStringLiteral("text")).toString();
            const QString whole = item.value(QStringLiteral("whole"), text).toString();
            if (!text.isEmpty() && text != whole && item.value(QStringLiteral("tip")).toString() != whole)
                add(w, whole, QStringLiteral("written as \"%1\" without the whole text as its tip").arg(text));
            if (!isLine(item) && !rect.isEmpty() && !shown.contains(rect))
                add(w, label(item), QStringLiteral("painted at %1,%2 %3 x %4 px, partly outside what the widget shows")
                                        .arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()));
            for (int j = i + 1; j < items.size(); ++j) {
                const QVariantMap other = items[j].toMap();
                // Lines may meet each other; a text or picture keeps clear of every line.
                if (isLine(item) && isLine(other))
                    continue;
                if (rect.intersects(other.value(QStringLiteral("rect")).toRect()))
                    add(w, isLine(item) ? label(other) : label(item),
                        QStringLiteral("painted over \"%1\"").arg(isLine(item) ? label(item) : label(other)));
            }
        }
    }

    QWidget* m_window;
    QList<ClippedText> m_found;
};

// What showing would do to a window that was never shown: the move and resize events it still
// owes its widgets (a tab widget places its bar only then), and every layout request.
void sendPendingEvents(QWidget* w)
{
    if (w->testAttribute(Qt::WA_PendingMoveEvent)) {
        QMoveEvent move(w->pos(), w->pos());
        w->setAttribute(Qt::WA_PendingMoveEvent, false);
        QApplication::sendEvent(w, &move);
    }
    if (w->testAttribute(Qt::WA_PendingResizeEvent)) {
        QResizeEvent resize(w->size(), QSize());
        w->setAttribute(Qt::WA_PendingResizeEvent, false);
        QApplication::sendEvent(w, &resize);
    }
    for (QObject* child : w->children()) {
        if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->isWindow())
            sendPendingEvents(cw);
    }
}

void layOut(QWidget* window)
{
    settleLayout(window);
}

struct FontState {
    QPointer<QWidget> widget;
    QFont font;
};

// The application's font, told to every window as a running program's windows are told (before the
// event loop runs, Qt tells none of them).
void setApplicationFont(const QFont& font)
{
    QApplication::setFont(font);
    QEvent change(QEvent::ApplicationFontChange);
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->isWindow())
            QApplication::sendEvent(w, &change);
    }
}

QFont larger(QFont f)
{
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * 1.25);
    else if (f.pixelSize() > 0)
        f.setPixelSize(int(std::lround(f.pixelSize() * 1.25)));
    return f;
}

QString describe(const QString& windowName, const QString& size, const ClippedText& c)
{
    return QStringLiteral("%1 (%2 font): %3: \"%4\" does not fit: %5").arg(windowName, size, c.widget, c.text, c.detail);
}

}  // namespace

void settleLayout(QWidget* window)
{
    if (!window)
        return;
    (void)window->grab();   // lays out a hidden window as rendering it needs
    for (int round = 0; round < 3; ++round) {
        if (!window->isVisible())
            sendPendingEvents(window);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // What the window's widgets still owe themselves (a text edit wraps its text to its width
        // once its own posted events arrive), as the event loop would deliver before the operator
        // sees the window.
        QList<QWidget*> widgets{window};
        widgets += window->findChildren<QWidget*>();
        for (QWidget* w : widgets)
            QApplication::sendPostedEvents(w, 0);
    }
}

QList<ClippedText> clippedTexts(QWidget* window)
{
    if (!window)
        return {};
    layOut(window);
    return Finder(window).run();
}

QStringList textFitFindings(QWidget* window, const QString& windowName, const std::function<void(QWidget*)>& atLargerFont)
{
    QStringList lines;
    if (!window)
        return lines;
    for (const ClippedText& c : clippedTexts(window))
        lines << describe(windowName, QStringLiteral("default"), c);

    // The desktop's font 25 % larger, as a larger-fonts setting gives it (QT_FONT_DPI=120, or a
    // platform theme's larger font): the application's font, and with it every widget that follows
    // it, and every font a widget set for itself (a larger dots-per-inch enlarges those too). The
    // new fonts are worked out before anything changes, so nothing is scaled twice.
    const QFont applicationFont = QApplication::font();
    QList<FontState> saved;
    QList<QFont> targets;
    const QSize windowSize = window->size();
    QList<QWidget*> own{window};
    own += window->findChildren<QWidget*>();
    for (QWidget* w : own) {
        if (w->testAttribute(Qt::WA_SetFont)) {
            saved.append({w, w->font()});
            targets.append(larger(w->font()));
        }
    }
    // Innermost first, the application's last: a control that places its captions on a font
    // change then sees its captions' own fonts already larger.
    for (int i = saved.size() - 1; i >= 0; --i)
        saved[i].widget->setFont(targets[i]);
    setApplicationFont(larger(applicationFont));
    for (const ClippedText& c : clippedTexts(window))
        lines << describe(windowName, QStringLiteral("125 %"), c);   // the in-process larger font
    if (atLargerFont)
        atLargerFont(window);

    for (int i = saved.size() - 1; i >= 0; --i) {
        if (saved[i].widget)
            saved[i].widget->setFont(saved[i].font);
    }
    setApplicationFont(applicationFont);
    layOut(window);
    window->resize(windowSize);
    layOut(window);
    return lines;
}

bool isKnownClip(const QString& finding)
{
    for (const KnownClip& known : knownClips()) {
        // A shot and a widget path ending in "*" stand for every shot or widget they begin.
        const QString shot = QString::fromUtf8(known.shot);
        const QString widget = QString::fromUtf8(known.widget);
        if (shot.endsWith(QLatin1Char('*')) || widget.endsWith(QLatin1Char('*'))) {
            const QString size = QString::fromUtf8(known.size);
            const qsizetype open = finding.indexOf(QStringLiteral(" ("));
            const qsizetype sizeEnd = finding.indexOf(QStringLiteral(" font): "), open);
            if (open < 0 || sizeEnd < 0)
                continue;
            const QString foundShot = finding.left(open);
            const QString foundSize = finding.mid(open + 2, sizeEnd - open - 2);
            const QString rest = finding.mid(sizeEnd + 8);
            const bool shotMatches = shot.endsWith(QLatin1Char('*')) ? foundShot.startsWith(shot.chopped(1)) : foundShot == shot;
            const bool widgetMatches = widget.endsWith(QLatin1Char('*')) ? rest.startsWith(widget.chopped(1))
                                                                         : rest.startsWith(widget + QStringLiteral(": "));
            if (shotMatches && widgetMatches && (size.isEmpty() || size == foundSize))
                return true;
            continue;
        }
        const QString sizes = QString::fromUtf8(known.size);
        for (const QString& size :
             sizes.isEmpty() ? QStringList{QStringLiteral("default"), QStringLiteral("100 %"), QStringLiteral("125 %"),
                                           QStringLiteral("150 %")}
                             : QStringList{sizes}) {
            // No text: whatever that one widget holds (a path the test's temporary folder makes).
            const QString head =
                known.text ? QStringLiteral("%1 (%2 font): %3: \"%4\" ")
                                 .arg(QString::fromUtf8(known.shot), size, QString::fromUtf8(known.widget),
                                      QString::fromUtf8(known.text))
                           : QStringLiteral("%1 (%2 font): %3: \"").arg(QString::fromUtf8(known.shot), size,
                                                                          QString::fromUtf8(known.widget));
            if (finding.startsWith(head))
                return true;
        }
    }
    return false;
}

namespace {
int& unknownLargerFindings()
{
    static int count = 0;
    return count;
}
}  // namespace

bool largerFontsRun()
{
    return qEnvironmentVariableIntValue("ARVO_TEST_LARGER_FONTS") == 1;
}

QString largerFontsSize()
{
    return QStringLiteral("%1 %").arg(fontDpi() * 100 / 96);
}

int largerFontsFailures()
{
    return unknownLargerFindings();
}

void expectTextsFit(QWidget* window, const QString& windowName, const std::function<void(QWidget*)>& atLargerFont)
{
    if (largerFontsRun()) {
        for (const ClippedText& c : clippedTexts(window)) {
            const QString line = describe(windowName, largerFontsSize(), c);
            if (isKnownClip(line)) {
                std::cout << "[ text fit ] known: " << line.toStdString() << '\n';
                continue;
            }
            ++unknownLargerFindings();
            std::cout << "[ text fit ] FAILED: " << line.toStdString() << '\n';
            ADD_FAILURE() << line.toStdString();
        }
        if (atLargerFont)
            atLargerFont(window);
        return;
    }
    for (const QString& line : textFitFindings(window, windowName, atLargerFont)) {
        if (isKnownClip(line))
            std::cout << "[ text fit ] known: " << line.toStdString() << '\n';
        else
            ADD_FAILURE() << line.toStdString();
    }
}

}  // namespace testsupport
