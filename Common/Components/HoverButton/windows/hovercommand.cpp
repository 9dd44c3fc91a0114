// The hover button: properties, layout, input and saved properties (the state its face shows is
// handed to HoverFacePainter as a HoverFace; its bag is read by HoverBagReader).
#include "Common/Components/HoverButton/windows/hovercommand.h"

#include "Common/Components/HoverButton/windows/hoverbagreader.h"
#include "Common/Components/HoverButton/windows/hoverface.h"
#include "Common/Components/HoverButton/windows/hoverfacepainter.h"
#include "Common/Components/HoverButton/windows/hoverinputcodes.h"

#include "platform/errors/guard.h"
#include "platform/widgetry/windows/systemcolours.h"
#include "shared/general/bdgeneral.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBitmap>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

// Runs a push button, check box or option button whose face is drawn off-screen. Mouse input moves
// m_state between normal, hover and down and raises the mouse signals, while shortcuts and the
// space key go straight to performClick. Setters and input schedule a repaint, and the paint
// gathers the fields into a HoverFace, places picture and caption through HoverLogic and hands the
// result to the painter. ReadProperties fills the fields under m_loading, which holds back
// repaints and change signals; WriteProperties must keep the same keys and defaults.
const char* const kClassName = "HoverCommand";
constexpr qint32 kInvalidPropertyValue = 380;

// A colour stored as plain RGB (the flat look's fill and outline), never a system colour.
QColor plainColour(quint32 ole)
{
    // Red is the low byte: 0x000586FF gives red 255, green 134 and blue 5, and 255 alone is pure
    // red.
    return QColor(int(ole & 0xFF), int((ole >> 8) & 0xFF), int((ole >> 16) & 0xFF));
}

// Throws and never returns. Setters call it before they write a field, so a refused value leaves
// the property as it was.
[[noreturn]] void raiseInvalid(const char* member)
{
    throw RaisedError(kInvalidPropertyValue, QStringLiteral("HoverCommand.%1").arg(QLatin1String(member)),
                      QStringLiteral("Invalid property value"));
}

}  // namespace

// ---- life ----------------------------------------------------------------------------------

HoverCommand::HoverCommand(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(kClassName));
    // Without tracking, Qt sends move events only while a button is held, and the hover state
    // would miss plain moves.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, false);
    InitProperties();
    if (qApp) {
        // Listens to focus changes in the whole application, because focus moving between two
        // other widgets can still give this button the default cue or take it away. With this as
        // context object, the connection ends with the button.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget*) { Refresh(); });
    }
}

HoverCommand::~HoverCommand() = default;

// Sets the state of a new control. Not every value equals the default a bag is read with:
// ShowFocusRect starts false here but loads as true when its key is absent, so WriteProperties
// stores it for a new control.
void HoverCommand::InitProperties()
{
    m_alignTextH = hcaLeft;
    m_alignTextV = hcaMiddle;
    m_alignPicH = hcaLeft;
    m_alignPicV = hcaMiddle;
    m_orientation = hcoHorizontal;
    m_margin = 5;
    m_textSpacing = 3;
    m_borderStyle = hcsThinBorder;
    m_borderWidth = 1;
    m_borderPopup = true;
    m_highlightText = false;
    m_picture = m_hovPicture = m_downPicture = m_bgPicture = HoverPicture();
    // setCaption returns early on an unchanged text, so the field is emptied first; the access key
    // and the shortcuts are then set up on a repeated call too.
    m_caption.clear();
    setCaption(QString::fromLatin1(kClassName));
    m_backColour = 0x8000000F;
    m_foreColour = 0x80000012;
    m_highlightTextColour = 0;
    m_style = hcButton;
    m_value = false;
    m_moveContentsOnDown = true;
    m_transparentX = m_transparentY = 0;
    m_showBorders = true;
    m_xpThemed = false;
    m_borderFillColour = 255;
    m_borderDownFillColour = 0x000586FF;
    m_borderFillTransparency = 128;
    m_borderColour = 255;
    m_alpha = 255;
    m_downTextColour = 0x80000012;
    m_dropMenu.reset();
    setOLEDropMode(odmNone);
    m_showFocusRect = false;
}

// Does nothing during loading, since ReadProperties schedules one update at its end. Several calls
// before the next paint are merged by Qt into one.
void HoverCommand::repaint_()
{
    if (!m_loading)
        update();   // scheduled: a setter never runs the event loop itself
}

// Tells listeners which property changed, by name; values that come from a bag are not reported.
void HoverCommand::notify(const char* name)
{
    if (!m_loading)
        emit propertyChanged(QString::fromLatin1(name));
}

// ---- properties ----------------------------------------------------------------------------

void HoverCommand::setAlignTextH(qint32 v) { m_alignTextH = v; repaint_(); }
void HoverCommand::setAlignTextV(qint32 v) { m_alignTextV = v; repaint_(); }
void HoverCommand::setAlignPictureH(qint32 v) { m_alignPicH = v; repaint_(); }
void HoverCommand::setAlignPictureV(qint32 v) { m_alignPicV = v; repaint_(); }
void HoverCommand::setOrientation(qint32 v) { m_orientation = v; repaint_(); }
void HoverCommand::setMargin(qint32 v) { m_margin = v; repaint_(); }
void HoverCommand::setTextSpacing(qint32 v) { m_textSpacing = v; repaint_(); }

void HoverCommand::setFont(const QFont& f)
{
    QWidget::setFont(f);
    repaint_();
}

void HoverCommand::setBorderStyle(qint32 v)
{
    // borderWidth doubles as the range check: it gives -1 for a style outside 0 to 3.
    if (HoverLogic::borderWidth(v) < 0)
        raiseInvalid("BorderStyle");
    if (v == m_borderStyle)
        return;
    m_borderStyle = v;
    // The width is derived from the style and must change with it, as layout, size hint and
    // painting read only the width field for their insets.
    m_borderWidth = HoverLogic::borderWidth(v);
    notify("BorderStyle");
    repaint_();
}

void HoverCommand::setBorderPopup(bool v) { m_borderPopup = v; repaint_(); }
void HoverCommand::setPicture(const HoverPicture& p) { m_picture = p; notify("Picture"); repaint_(); }
void HoverCommand::setHovPicture(const HoverPicture& p) { m_hovPicture = p; notify("HovPicture"); repaint_(); }
void HoverCommand::setDownPicture(const HoverPicture& p) { m_downPicture = p; notify("DownPicture"); repaint_(); }
void HoverCommand::setBGPicture(const HoverPicture& p) { m_bgPicture = p; notify("BGPicture"); repaint_(); }

void HoverCommand::setCaption(const QString& text)
{
    if (text == m_caption)
        return;
    m_caption = text;
    const int amp = text.indexOf(QLatin1Char('&'));
    // The character after the first ampersand, in lower case: "&Save" stores s. An ampersand in
    // the last place marks nothing and leaves a null character.
    m_accessKey = amp >= 0 && amp + 1 < text.size() ? text.at(amp + 1).toLower() : QChar();
    // The grabbed mnemonic belongs to the old text and would still click the button if it were
    // kept.
    regrabShortcuts();
    notify("Caption");
    repaint_();
}

void HoverCommand::setEnabled(bool v)
{
    QWidget::setEnabled(v);
    repaint_();
}

void HoverCommand::setBackColour(quint32 v) { m_backColour = v; repaint_(); }
void HoverCommand::setForeColour(quint32 v) { m_foreColour = v; notify("ForeColour"); repaint_(); }
void HoverCommand::setHighlightTextColour(quint32 v) { m_highlightTextColour = v; notify("HighlightTextColour"); repaint_(); }
// Only sets the tick: no Click is raised and other option buttons are not cleared, which is why
// clearOtherOptions can use it on them.
void HoverCommand::setValue(bool v) { m_value = v; repaint_(); }
void HoverCommand::setShowBorders(bool v) { m_showBorders = v; repaint_(); }
void HoverCommand::setXPThemed(bool v) { m_xpThemed = v; notify("XPThemed"); repaint_(); }
void HoverCommand::setBorderFillColour(quint32 v) { m_borderFillColour = v; repaint_(); notify("BorderFillColour"); }
void HoverCommand::setBorderDownFillColour(quint32 v) { m_borderDownFillColour = v; repaint_(); notify("BorderDownFillColour"); }

void HoverCommand::setBorderFillTransparency(int v)
{
    // The parameter is an int so that a value such as 256 can be refused here; narrowed first, it
    // would turn into 0.
    if (v < 0 || v > 255)
        raiseInvalid("BorderFillTransparency");
    m_borderFillTransparency = quint8(v);
    repaint_();
    notify("BorderFillTransparency");
}

void HoverCommand::setBorderColour(quint32 v) { m_borderColour = v; repaint_(); notify("BorderColour"); }

void HoverCommand::setAlphaTransparency(int v)
{
    if (v < 0 || v > 255)
        raiseInvalid("AlphaTransparency");
    m_alpha = quint8(v);
    // The change is reported under the key the value is saved with, not under the setter's name.
    notify("TransparentCtl");
    repaint_();
}

void HoverCommand::setDownTextColour(quint32 v) { m_downTextColour = v; notify("DownTextColour"); }
// The button shares ownership of the options for as long as they are set; a null pointer takes the
// drop part away.
void HoverCommand::setDropMenu(std::shared_ptr<cHovBtnDropMenu> menu) { m_dropMenu = std::move(menu); }

void HoverCommand::setOLEDropMode(qint32 v)
{
    m_oleDropMode = v;
    // Qt delivers drag and drop events only to widgets that accept drops, so the OLE signals below
    // are raised in manual mode only.
    setAcceptDrops(v == odmManual);
}

void HoverCommand::setShowFocusRect(bool v) { m_showFocusRect = v; repaint_(); }

void HoverCommand::setDefault(bool v)
{
    m_default = v;
    regrabShortcuts();
    // Being the default button counts in focusCueApplies, so the face may change; a cancel button
    // looks like the others and needs no repaint.
    Refresh();
}

void HoverCommand::setCancel(bool v)
{
    m_cancel = v;
    regrabShortcuts();
}

// Drops all four grabs and takes the needed ones anew, so caption, default and cancel can change
// in any order without leaving a stale or doubled shortcut. An id of 0 means not grabbed.
void HoverCommand::regrabShortcuts()
{
    for (int* id : {&m_mnemonicId, &m_returnId, &m_enterId, &m_escapeId}) {
        if (*id)
            releaseShortcut(*id);
        *id = 0;
    }
    const QKeySequence mnemonic = QKeySequence::mnemonic(m_caption);
    if (!mnemonic.isEmpty())
        m_mnemonicId = grabShortcut(mnemonic);
    if (m_default) {
        // Qt treats Return and the keypad's Enter as two keys, so a default button needs both.
        m_returnId = grabShortcut(QKeySequence(Qt::Key_Return));
        m_enterId = grabShortcut(QKeySequence(Qt::Key_Enter));
    }
    if (m_cancel)
        m_escapeId = grabShortcut(QKeySequence(Qt::Key_Escape));
}

// Call this when focus or the default role changes; a plain look change needs only repaint_().
void HoverCommand::Refresh()
{
    updateButtonActive();
    repaint_();
}

void HoverCommand::updateButtonActive()
{
    QWidget* f = QApplication::focusWidget();
    // When the focus is in another window or nowhere, the widget that last had it in this window
    // decides, so the default cue does not change just because the user switches windows.
    if (!f || f->window() != window())
        f = window()->focusWidget();
    m_buttonActive = f && (qobject_cast<QAbstractButton*>(f) || qobject_cast<HoverCommand*>(f));
}

// The cue shows on the focused button, or on the default button while no button in the window has
// the focus. Another focused button thus takes the cue over from the default one.
bool HoverCommand::focusCueApplies() const
{
    return m_showFocusRect && (m_hasFocus || (m_default && !m_buttonActive));
}

// ---- layout -------------------------------------------------------------------------------

qint32 HoverCommand::effectiveState() const
{
    // A ticked check box or option counts as pressed wherever the mouse is. m_state itself keeps
    // following the mouse, so unticking needs no state to be restored.
    return (m_style != hcButton && m_value) ? qint32(hcdown) : m_state;
}

bool HoverCommand::pressOffsetApplies() const
{
    // Picture and caption move by one pixel while pressed or ticked, but never with the flat
    // border style.
    return m_moveContentsOnDown && m_borderStyle != hcsFlatBorder &&
           (m_state == hcdown || (m_style != hcButton && m_value));
}

QColor HoverCommand::colour(quint32 ole) const
{
    return SystemColours::toColour(ole, &palette());
}

void HoverCommand::initStyleOption(QStyleOptionButton* opt, int themeButtonState) const
{
    opt->initFrom(this);
    opt->rect = rect();
    // initFrom copies the widget's live state, so these bits are cleared and the requested theme
    // state alone decides the look.
    opt->state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_HasFocus);
    opt->features = QStyleOptionButton::None;
    switch (themeButtonState) {
    case 2: opt->state |= QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_MouseOver; break;
    case 3: opt->state |= QStyle::State_Enabled | QStyle::State_Sunken; break;
    case 4: opt->state &= ~QStyle::State_Enabled; break;
    // State 5 is the defaulted look: a raised button that also carries the focus bit and the
    // default-button feature.
    case 5:
        opt->state |= QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_HasFocus;
        opt->features |= QStyleOptionButton::DefaultButton;
        break;
    default: opt->state |= QStyle::State_Enabled | QStyle::State_Raised; break;
    }
}

// Asks the style for the contents rectangle of a push button in the given state and returns its
// distance from each edge. For a width of 100 (0 to 99) and contents from 3 to 96, left and right
// are both 3. An invalid rectangle gives no margins.
QMargins HoverCommand::themeMargins(int themeButtonState) const
{
    QStyleOptionButton opt;
    initStyleOption(&opt, themeButtonState);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
    if (!contents.isValid())
        return QMargins();
    return QMargins(contents.left() - opt.rect.left(), contents.top() - opt.rect.top(),
                    opt.rect.right() - contents.right(), opt.rect.bottom() - contents.bottom());
}

HoverLogic::LayoutResult HoverCommand::currentLayout() const
{
    const HoverPicture* pic = &m_picture;
    // The state's own picture is used when there is one, because its size enters the placement;
    // otherwise the normal picture stands in.
    if (!m_downPicture.isNull() && m_state == hcdown)
        pic = &m_downPicture;
    else if (!m_hovPicture.isNull() && m_state == hcHover)
        pic = &m_hovPicture;
    HoverLogic::LayoutInput in;
    in.width = width();
    in.height = height();
    // A default QSize counts as empty, which is how the layout knows that there is no picture.
    in.picture = pic->isNull() ? QSize() : pic->size();
    in.caption = m_caption;
    in.borderWidth = m_borderWidth;
    in.margin = m_margin;
    in.textSpacing = m_textSpacing;
    in.alignTextH = m_alignTextH;
    in.alignTextV = m_alignTextV;
    in.alignPictureH = m_alignPicH;
    in.alignPictureV = m_alignPicV;
    in.orientation = m_orientation;
    in.hasDropMenu = bool(m_dropMenu);
    // The margins depend on the theme state, so the border flags are worked out before the style
    // can be asked.
    if (m_xpThemed) {
        const int flags = HoverLogic::borderFlags(m_state, m_borderPopup, m_leftDuringEvent, isEnabled());
        const QMargins m = themeMargins(HoverLogic::themeStates(flags, m_borderPopup, focusCueApplies()).button);
        in.marginLeft = m.left();
        in.marginTop = m.top();
        in.marginRight = m.right();
        in.marginBottom = m.bottom();
    }
    in.pressOffset = pressOffsetApplies();
    const QFontMetrics fm(font());
    // Widths are taken without the ampersand markers: "&Save" is measured as "Save", or centred
    // text would sit off centre.
    return HoverLogic::layout(
        in, [&fm](const QString& s) { return fm.horizontalAdvance(HoverLogic::shownText(s)); }, fm.height());
}

// Adds up the unwrapped caption lines, the normal picture, the frame and the drop reserve. A
// caption 30 wide and 12 high with border 1 and margin 5 gives 30 + 12 + 2 = 44 by 12 + 12 = 24,
// and a drop menu makes the width 64.
QSize HoverCommand::sizeHint() const
{
    const QFontMetrics fm(font());
    int w = 0, h = 0;
    for (const QString& line : m_caption.split(QLatin1Char('\n'))) {
        w = qMax(w, fm.horizontalAdvance(HoverLogic::shownText(QString(line).remove(QLatin1Char('\r')))));
        // Splitting an empty caption still yields one empty line, which must not add height.
        h += m_caption.isEmpty() ? 0 : fm.height();
    }
    if (!m_picture.isNull()) {
        const QSize pic = m_picture.size();
        // Spacing only separates a picture from a caption, so a picture alone gets none.
        const int spacing = m_caption.isEmpty() ? 0 : m_textSpacing;
        if (m_orientation == hcoVertical) {
            w = qMax(w, pic.width());
            h += spacing + pic.height();
        } else {
            w += spacing + pic.width();
            h = qMax(h, pic.height());
        }
    }
    const int frame = 2 * (m_borderWidth + m_margin);
    return QSize(w + frame + (m_dropMenu ? HoverLogic::kDropMenuReserve : 0) + 2, h + frame);
}

// True when the placed text block, all wrapped lines together, lies inside the border and left of
// the drop arrow. It is false when a word without breaks is too wide or when wrapping makes too
// many lines for the height.
bool HoverCommand::captionFits() const
{
    if (m_caption.isEmpty())
        return true;
    const HoverLogic::LayoutResult lay = currentLayout();
    QRect inner = rect().adjusted(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    if (m_dropMenu)
        inner.setRight(inner.right() - m_dropMenu->DropArrowWidth());
    return inner.contains(QRect(lay.text, lay.textSize));
}

// Takes a snapshot of everything the painter needs. It is not const because it asks the host for
// the background origin through a signal, so host code can run in the middle of a paint.
HoverFace HoverCommand::faceForPaint()
{
    HoverFace f;
    f.size = size();
    f.state = m_state;
    f.enabled = isEnabled();
    // Uses the effective state, so a ticked check box or option has a sunken border even when the
    // mouse is elsewhere.
    f.borderFlags = HoverLogic::borderFlags(effectiveState(), m_borderPopup, m_leftDuringEvent, f.enabled);
    f.focusCue = focusCueApplies();
    f.pressOffset = pressOffsetApplies();

    f.alpha = m_alpha;
    f.backColour = colour(m_backColour);
    if (!m_bgPicture.bitmap.isNull()) {
        // The host says where the tiling starts; a pressed face moves with its contents.
        qint32 x = 0, y = 0;
        // A failing handler costs a log line and no more: painting goes on with the origin as it
        // then stands.
        platform::guarded([&] { emit GetPictureOrg(x, y); }, [](const platform::CaughtError& e) {
            WriteDebugLog(QStringLiteral("HoverCommand: GetPictureOrg handler failed: ") + e.description, dlFailure);
        });
        if (m_state == hcdown && m_borderStyle != hcsFlatBorder) {
            ++x;
            ++y;
        }
        f.background = m_bgPicture.bitmap;
        f.backgroundOrigin = QPoint(x, y);
    }

    f.showBorders = m_showBorders;
    f.borderStyle = m_borderStyle;
    f.borderWidth = m_borderWidth;
    // The high bit marks a system colour and the low bits hold its index; here and in the next two
    // lines the bevel follows the system's colours.
    f.light = colour(0x80000000 | SystemColours::ButtonHighlight);
    f.shadow = colour(0x80000000 | SystemColours::ButtonShadow);
    f.darkShadow = colour(0x80000000 | SystemColours::DarkShadow3D);
    f.focusColour = colour(m_foreColour);
    f.borderFill = plainColour(m_borderFillColour);
    f.borderDownFill = plainColour(m_borderDownFillColour);
    f.borderFillTransparency = m_borderFillTransparency;
    f.borderColour = plainColour(m_borderColour);

    f.themed = m_xpThemed;
    if (m_xpThemed) {
        const HoverLogic::ThemeStates ts = HoverLogic::themeStates(f.borderFlags, m_borderPopup, f.focusCue);
        // The face holds bare pointers to the style and to this widget, so it must be used up
        // within the paint and not be kept.
        f.style = style();
        f.styleWidget = this;
        initStyleOption(&f.bevel, ts.button);
        f.bevel.rect = QRect(QPoint(0, 0), f.size);
        f.dropBase.initFrom(this);
        f.themeMargins = themeMargins(ts.button);
        f.dropHot = effectiveState() != hcNormal || ts.toolbar == 2;
    }

    f.layout = currentLayout();
    // A ticked check box or option shows its down picture, as a pressed button does.
    f.picture = m_picture;
    if (!m_downPicture.isNull() && (m_state == hcdown || m_value))
        f.picture = m_downPicture;
    else if (!m_hovPicture.isNull() && m_state == hcHover)
        f.picture = m_hovPicture;
    f.transparentPixel = QPoint(m_transparentX, m_transparentY);
    f.font = font();
    // The order is the precedence: disabled beats highlighting, highlighting beats the pressed
    // colour, and the normal colour is what remains. With highlighting on, the down text colour is
    // therefore not used.
    if (!f.enabled)
        f.textColour = colour(0x80000000 | SystemColours::ButtonShadow);
    else if (m_highlightText && (m_state == hcHover || m_state == hcdown))
        f.textColour = colour(m_highlightTextColour);
    else if (m_state == hcdown)
        f.textColour = colour(m_downTextColour);
    else
        f.textColour = colour(m_foreColour);

    f.hasDropPart = bool(m_dropMenu);
    if (m_dropMenu) {
        f.dropArrowWidth = m_dropMenu->DropArrowWidth();
        // Each option governs one mouse state. With the options' own defaults the line shows on
        // hover and while pressed but not at rest.
        f.dropSeparator = (m_dropMenu->DrawHoverSepLine() && m_state == hcHover) ||
                          (m_dropMenu->DrawDownSepLine() && m_state == hcdown) ||
                          (m_dropMenu->DrawSepLine() && m_state == hcNormal);
    }
    return f;
}

QImage HoverCommand::renderFace()
{
    QImage img(size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before the painter blends onto it.
    img.fill(Qt::transparent);
    // A control with no width or height gives a null image, which cannot be painted on and is
    // returned as it is.
    if (!img.isNull()) {
        const HoverFace face = faceForPaint();
        QPainter p(&img);
        HoverFacePainter(face).paint(p);
    }
    return img;
}

void HoverCommand::paintEvent(QPaintEvent*)
{
    // While a bag is being read the fields are half old and half new, so nothing is drawn;
    // ReadProperties asks for a paint when it is done.
    if (m_loading)
        return;
    ++m_paintCount;
    const QImage face = renderFace();   // the whole face off-screen, then one copy
    QPainter p(this);
    p.drawImage(0, 0, face);
}

// ---- input ---------------------------------------------------------------------------------

HoverCommand::Part HoverCommand::partAt(double x) const
{
    // The pointer is tested first, so the arrow width is read only when there is a menu; without
    // one the whole control is the button.
    return m_dropMenu && HoverLogic::overDropPart(x, width(), true, m_dropMenu->DropArrowWidth()) ? Part::Drop
                                                                                                  : Part::Button;
}

// Raises the signal for one mouse event: kind 0 is a move, 1 a press and anything else a release,
// in the drop-menu version when the drop part was hit. A leave that arrives while a handler runs,
// for instance from a menu's own event loop, is only noted in m_leftDuringEvent; the caller must
// read that flag and clear it after this returns.
void HoverCommand::raiseMouse(int kind, Part part, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods,
                              const QPointF& pos)
{
    qint16 b = HoverInputCodes::buttonCode(buttons), s = HoverInputCodes::shiftCode(mods);
    float x = float(pos.x()), y = float(pos.y());
    // Whatever a handler throws stops here: the flag must drop, or a leave would never end the hover.
    m_inEvent = true;
    platform::guarded(
        [&] {
            if (part == Part::Drop) {
                if (kind == 0) emit DropMenuMouseMove(b, s, x, y);
                else if (kind == 1) emit DropMenuMouseDown(b, s, x, y);
                else emit DropMenuMouseUp(b, s, x, y);
            } else {
                if (kind == 0) emit MouseMove(b, s, x, y);
                else if (kind == 1) emit MouseDown(b, s, x, y);
                else emit MouseUp(b, s, x, y);
            }
        },
        [](const platform::CaughtError& e) {
            WriteDebugLog(QStringLiteral("HoverCommand: a mouse handler failed: %1").arg(e.description), dlFailure);
        });
    m_inEvent = false;
}

void HoverCommand::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    // While a button is held Qt keeps sending moves from outside the control, so the position has
    // to be checked.
    if (!rect().contains(pos.toPoint())) {
        mouseLeft();   // the mouse is not held: moving out is leaving
        return;
    }
    m_inside = true;
    // m_pressed survives a move out of the control with the button down, so coming back shows the
    // pressed face again. A button that was pressed elsewhere counts as hover.
    const bool held = e->buttons() != Qt::NoButton && m_pressed;
    if (!held && m_state != hcHover) {
        // The state changes before the signal is raised, so a handler already finds the new state.
        m_state = hcHover;
        repaint_();
    } else if (held && m_state != hcdown) {
        m_state = hcdown;
        repaint_();
    }
    raiseMouse(0, partAt(pos.x()), e->buttons(), e->modifiers(), pos);
    // The state is set again because the handler may have run long enough for the mouse to leave;
    // a noted leave wins.
    m_state = m_leftDuringEvent ? hcNormal : held ? hcdown : hcHover;
    m_leftDuringEvent = false;
    repaint_();
}

void HoverCommand::mousePressEvent(QMouseEvent* e)
{
    m_pressed = true;
    m_inside = true;
    m_state = hcdown;
    repaint_();
    // Each mouse button presses the face and raises the signal; only the release tells left from
    // the others.
    raiseMouse(1, partAt(e->position().x()), e->button(), e->modifiers(), e->position());
    m_state = m_leftDuringEvent ? hcNormal : hcdown;
    m_leftDuringEvent = false;
    repaint_();
}

void HoverCommand::mouseReleaseEvent(QMouseEvent* e)
{
    const bool wasPressed = m_pressed;
    // Cleared before any return, so a release outside the control also ends the press.
    m_pressed = false;
    if (!wasPressed || !m_inside || !rect().contains(e->position().toPoint())) {
        // Released away from the control: neither an up nor a click.
        m_state = hcNormal;
        repaint_();
        return;
    }
    const Part part = partAt(e->position().x());
    const bool left = e->button() == Qt::LeftButton;
    // Only a left release on the button part counts as a click: the right button or the drop part
    // never changes the tick.
    const bool click = left && part == Part::Button;
    // A check box or option changes exactly when Click is raised.
    if (click && m_style == hcCheckbox) {
        m_value = !m_value;
    } else if (click && m_style == hcOption) {
        m_value = true;
        clearOtherOptions();
    }
    // The tick has already changed here, so a MouseUp handler reads the new value.
    raiseMouse(2, part, e->button(), e->modifiers(), e->position());
    m_state = m_leftDuringEvent ? hcNormal : hcHover;
    m_leftDuringEvent = false;
    repaint_();
    // The click comes last, when tick, state and repaint are settled.
    if (left) {
        if (part == Part::Drop)
            emit DropMenuClick();
        else
            emit Click();
    }
}

void HoverCommand::enterEvent(QEnterEvent*)
{
    m_inside = true;
}

void HoverCommand::leaveEvent(QEvent*)
{
    mouseLeft();
}

// Both leaveEvent and a move beyond the edge end here. The first clears m_inside and the second
// then finds nothing to do, so MouseLeave is not raised twice.
void HoverCommand::mouseLeft()
{
    if (!m_inside)
        return;   // one leave per visit
    m_inside = false;
    if (m_inEvent) {
        m_leftDuringEvent = true;   // applied when the handler returns
        return;
    }
    m_state = hcNormal;
    repaint_();
    emit MouseLeave();
}

// The click of the keyboard and of shortcuts: it changes the tick as a mouse click does, but
// raises no mouse signals and leaves m_state alone.
void HoverCommand::performClick()
{
    if (!isEnabled())
        return;
    if (m_style == hcCheckbox) {
        m_value = !m_value;
    } else if (m_style == hcOption) {
        // An option button is only ever ticked by a click; it loses its tick when another one is
        // chosen.
        m_value = true;
        clearOtherOptions();
    }
    repaint_();
    emit Click();
}

void HoverCommand::clearOtherOptions()
{
    // The group is the whole window at any depth, not the parent widget: two sets of option
    // buttons in one window clear each other.
    for (HoverCommand* other : window()->findChildren<HoverCommand*>()) {
        if (other != this && other->Style() == hcOption)
            other->setValue(false);
    }
}

bool HoverCommand::event(QEvent* e)
{
    if (e->type() == QEvent::Shortcut) {
        const int id = static_cast<QShortcutEvent*>(e)->shortcutId();
        // The first test is needed because 0 stands for a shortcut that was not grabbed.
        if (id && (id == m_mnemonicId || id == m_returnId || id == m_enterId || id == m_escapeId)) {
            performClick();
            return true;
        }
    }
    return QWidget::event(e);
}

void HoverCommand::keyReleaseEvent(QKeyEvent* e)
{
    // Holding a key down makes Qt send repeated releases marked as auto-repeat; skipping them
    // gives one click per key stroke.
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
        performClick();
        return;
    }
    QWidget::keyReleaseEvent(e);
}

void HoverCommand::focusInEvent(QFocusEvent* e)
{
    // Set before Refresh, so the cue is judged by the new focus; focusOutEvent keeps the same
    // order.
    m_hasFocus = true;
    Refresh();
    QWidget::focusInEvent(e);
}

void HoverCommand::focusOutEvent(QFocusEvent* e)
{
    m_hasFocus = false;
    Refresh();
    QWidget::focusOutEvent(e);
}

void HoverCommand::changeEvent(QEvent* e)
{
    // Catches changes that bypass this class's setters, such as a parent being disabled or passing
    // on its font or palette.
    if (e->type() == QEvent::EnabledChange || e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange)
        repaint_();
    QWidget::changeEvent(e);
}

void HoverCommand::dragEnterEvent(QDragEnterEvent* e)
{
    qint32 effect = HoverInputCodes::effectOf(e->proposedAction());
    qint16 b = HoverInputCodes::buttonCode(e->buttons()), s = HoverInputCodes::shiftCode(e->modifiers()), state = 0;
    float x = float(e->position().x()), y = float(e->position().y());
    // Handlers get state 0 on entering, 2 on each move and 1 on leaving. The effect that stands
    // after the signal decides: zero refuses the drag, anything else becomes the drop action.
    emit OLEDragOver(e->mimeData(), effect, b, s, x, y, state);
    if (effect) {
        e->setDropAction(HoverInputCodes::actionOf(effect));
        e->accept();
    } else {
        e->ignore();
    }
}

void HoverCommand::dragMoveEvent(QDragMoveEvent* e)
{
    qint32 effect = HoverInputCodes::effectOf(e->proposedAction());
    qint16 b = HoverInputCodes::buttonCode(e->buttons()), s = HoverInputCodes::shiftCode(e->modifiers()), state = 2;
    float x = float(e->position().x()), y = float(e->position().y());
    // The effect starts again from the proposed action on each move, so an answer given on
    // entering does not carry over.
    emit OLEDragOver(e->mimeData(), effect, b, s, x, y, state);
    if (effect) {
        e->setDropAction(HoverInputCodes::actionOf(effect));
        e->accept();
    } else {
        e->ignore();
    }
}

void HoverCommand::dragLeaveEvent(QDragLeaveEvent*)
{
    qint32 effect = 0;
    qint16 b = 0, s = 0, state = 1;
    float x = 0, y = 0;
    // Qt passes no data with a leave, so handlers must expect a null pointer here and zeros for
    // the rest.
    emit OLEDragOver(nullptr, effect, b, s, x, y, state);
}

void HoverCommand::dropEvent(QDropEvent* e)
{
    qint32 effect = HoverInputCodes::effectOf(e->proposedAction());
    qint16 b = HoverInputCodes::buttonCode(e->buttons()), s = HoverInputCodes::shiftCode(e->modifiers());
    float x = float(e->position().x()), y = float(e->position().y());
    // A drop has no state number; its effect is judged as during the drag.
    emit OLEDragDrop(e->mimeData(), effect, b, s, x, y);
    if (effect) {
        e->setDropAction(HoverInputCodes::actionOf(effect));
        e->accept();
    } else {
        e->ignore();
    }
}

// ---- saved properties ----------------------------------------------------------------------

void HoverCommand::ReadProperties(const QVariantMap& bag)
{
    const HoverBagReader r(bag);
    // Holds back signals and paints until the fields agree with each other again.
    m_loading = true;
    // Every value is checked here, so a bad one takes its default and loading always ends.
    try {
        // Emptied first for the same reason as in InitProperties: a saved text equal to the
        // present one would otherwise be skipped.
        m_caption.clear();
        setCaption(r.text("Caption", QString::fromLatin1(kClassName)));
        m_borderStyle = qint32(r.number("BorderStyle", 1, 0, 3));
        m_showBorders = r.flag("ShowBorders", true);
        m_borderPopup = r.flag("Popup", true);
        m_showFocusRect = r.flag("ShowFocusRect", true);
        m_highlightText = r.flag("HighlightText", false);
        // The width is not saved, so it is derived here, after the style has been read.
        m_borderWidth = HoverLogic::borderWidth(m_borderStyle);
        m_alignPicH = qint32(r.number("AlignPicH", 1, 1, 3));
        m_alignTextH = qint32(r.number("AlignTextH", 1, 1, 3));
        m_alignPicV = qint32(r.number("AlignPicV", 3, 1, 3));
        m_alignTextV = qint32(r.number("AlignTextV", 3, 1, 3));
        m_orientation = qint32(r.number("Orientation", 0, 0, 1));
        m_margin = qint32(r.number("Margin", 5, 0, 10000));
        m_textSpacing = qint32(r.number("TextSpacing", 3, 0, 10000));
        m_transparentX = qint32(r.number("TransparentColourPixelX", 0, INT_MIN, INT_MAX));
        m_transparentY = qint32(r.number("TransparentColourPixelY", 0, INT_MIN, INT_MAX));
        m_hovPicture = r.picture("HovPicture");
        m_picture = r.picture("Picture");
        m_downPicture = r.picture("DownPicture");
        m_bgPicture = r.picture("BGPicture");
        m_backColour = r.colour("BackColour", 0x8000000F);
        m_foreColour = r.colour("ForeColour", 0x80000012);
        m_highlightTextColour = r.colour("HighlightTextColour", 0x8000000D);
        QWidget::setEnabled(r.flag("Enabled", true));
        setOLEDropMode(qint32(r.number("OleDropMode", 0, 0, 1)));
        const auto font = bag.constFind(QStringLiteral("Font"));
        // A font may be stored as a QFont or as its text form. A missing or unreadable one leaves
        // the present font in place.
        if (font != bag.constEnd()) {
            QFont f;
            if (font->typeId() == QMetaType::QFont)
                QWidget::setFont(font->value<QFont>());
            else if (font->typeId() == QMetaType::QString && f.fromString(font->toString()))
                QWidget::setFont(f);
            else
                r.bad("Font");
        }
        m_style = qint32(r.number("Style", 0, 0, 2));
        m_moveContentsOnDown = r.flag("MoveContentsOnDown", true);
        m_xpThemed = r.flag("XPThemed", false);
        // The range check makes the narrowing to eight bits lossless.
        m_alpha = quint8(r.number("TransparentCtl", 255, 0, 255));
        m_borderFillColour = r.colour("BorderFillColour", 255);
        m_borderDownFillColour = r.colour("BorderDownFillColour", 0x000586FF);
        m_borderFillTransparency = quint8(r.number("BorderFillTransparency", 128, 0, 255));
        m_borderColour = r.colour("BorderColour", 255);
        m_downTextColour = r.colour("DownTextColour", 0x80000012);
        // Neither the tick nor the drop menu is saved, so a loaded control starts unticked and the
        // host must set its menu again.
        m_value = false;
        m_dropMenu.reset();
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("HoverCommand: loading stopped: %1").arg(QString::fromUtf8(e.what())), dlFailure);
    }
    // Reached after a caught error too; if the flag stayed set, the control would never paint
    // again.
    m_loading = false;
    update();
}

QVariantMap HoverCommand::WriteProperties() const
{
    QVariantMap bag;
    // Leaves out a value equal to its default. That default must match the one ReadProperties uses
    // for the key, or the omitted value would come back as another one.
    auto put = [&bag](const char* key, const QVariant& value, const QVariant& def) {
        if (value != def)
            bag.insert(QLatin1String(key), value);
    };
    put("Caption", m_caption, QString::fromLatin1(kClassName));
    put("BorderStyle", m_borderStyle, 1);
    put("Popup", m_borderPopup, true);
    put("ShowBorders", m_showBorders, true);
    put("ShowFocusRect", m_showFocusRect, true);
    put("HighlightText", m_highlightText, false);
    put("AlignPicH", m_alignPicH, 1);
    put("AlignTextH", m_alignTextH, 1);
    put("AlignPicV", m_alignPicV, 3);
    put("AlignTextV", m_alignTextV, 3);
    put("Orientation", m_orientation, 0);
    put("Margin", m_margin, 5);
    put("TextSpacing", m_textSpacing, 3);
    put("TransparentColourPixelX", m_transparentX, 0);
    put("TransparentColourPixelY", m_transparentY, 0);
    for (const auto& [key, pic] : {std::pair<const char*, const HoverPicture*>{"Picture", &m_picture},
                                   {"HovPicture", &m_hovPicture},
                                   {"DownPicture", &m_downPicture},
                                   {"BGPicture", &m_bgPicture}}) {
        // A missing key already loads as no picture, so only real ones are stored.
        if (!pic->isNull())
            bag.insert(QLatin1String(key), pic->toVariant());
    }
    put("BackColour", m_backColour, 0x8000000Fu);
    put("ForeColour", m_foreColour, 0x80000012u);
    put("HighlightTextColour", m_highlightTextColour, 0x8000000Du);
    put("Enabled", isEnabled(), true);
    put("OleDropMode", m_oleDropMode, 0);
    bag.insert(QStringLiteral("Font"), font());   // always stored
    put("Style", m_style, 0);
    put("MoveContentsOnDown", m_moveContentsOnDown, true);
    put("XPThemed", m_xpThemed, false);
    put("TransparentCtl", int(m_alpha), 255);
    put("BorderFillColour", m_borderFillColour, 255u);
    put("BorderDownFillColour", m_borderDownFillColour, 0x000586FFu);
    put("BorderFillTransparency", int(m_borderFillTransparency), 128);
    put("BorderColour", m_borderColour, 255u);
    put("DownTextColour", m_downTextColour, 0x80000012u);
    return bag;
}
