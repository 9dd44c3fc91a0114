// The program's own message box.
#include "directories/windows/frmmsgbox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include "platform/widgetry/windows/twipform.h"
#include "platform/widgetry/windows/twips.h"

namespace {
// Holds the current beep hook and returns it by reference so that setBeepHook can replace it. The
// default ignores the icon's alias and gives the plain application beep.
frmMsgBox::BeepHook& beepHook()
{
    static frmMsgBox::BeepHook h = [](const QString&) { QApplication::beep(); };
    return h;
}
// Empty until set, so msg tests it before calling.
frmMsgBox::ShownHook& shownHook()
{
    static frmMsgBox::ShownHook h;
    return h;
}
// In twips.
constexpr int kIconLeft = 165;
constexpr int kIconTop = 180;
constexpr int kIconW = 495;
constexpr int kIconH = 555;
constexpr int kLabelLeft = 960;
constexpr int kButtonW = 1125;
constexpr int kButtonH = 345;
constexpr int kButtonBottom = 165;
// The buttons of each button set, by result code, left to right.
const QList<int>* buttonOrder()
{
    // The index is the low four bits of the style. Set 3, for example, is 6, 7, 2: Yes, No,
    // Cancel. The codes are also the results that msg returns.
    static const QList<int> order[6] = {{1}, {1, 2}, {3, 4, 5}, {6, 7, 2}, {6, 7}, {4, 2}};
    return order;
}
}  // namespace

// An empty hook brings back the default beep, so setUp can call the hook without a test.
void frmMsgBox::setBeepHook(BeepHook hook)
{
    beepHook() = hook ? std::move(hook) : BeepHook([](const QString&) { QApplication::beep(); });
}

void frmMsgBox::setShownHook(ShownHook hook)
{
    shownHook() = std::move(hook);
}

frmMsgBox::frmMsgBox(QWidget* owner) : QDialog(owner)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSizeF(8.25);
    setFont(f);
    // Kept as the reference for Twips::Scale: arrange and resizeEvent compare the current font
    // with it, so the layout follows later font changes.
    m_designFont = font();
    resize(Twips::toPixels(3600), Twips::toPixels(1710));
    m_icon = new QLabel(this);
    m_icon->setGeometry(Twips::toPixels(QRect(kIconLeft, kIconTop, kIconW, kIconH)));
    m_icon->hide();
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->move(Twips::toPixels(kLabelLeft), Twips::toPixels(kIconTop));
    const char* captions[] = {"&OK", "&Cancel", "&Abort", "&Retry", "&Ignore", "&Yes", "&No"};
    // All seven buttons are made once and hidden; arrange shows those of the chosen set. They are
    // stored in code order, so code n is at index n - 1, which button() relies on.
    for (int code = 1; code <= 7; ++code) {
        auto* b = new QPushButton(QString::fromLatin1(captions[code - 1]), this);
        b->resize(Twips::toPixels(kButtonW), Twips::toPixels(kButtonH));
        b->setAutoDefault(false);
        b->hide();
        connect(b, &QPushButton::clicked, this, [this, code] { finish(code); });
        m_buttons << b;
    }
}

QPushButton* frmMsgBox::button(int code) const
{
    return code >= 1 && code <= 7 ? m_buttons[code - 1] : nullptr;
}

// The result is stored before hiding, because the hide event is what ends the wait in msg, and msg
// then reads m_result.
void frmMsgBox::finish(int code)
{
    m_result = code;
    hide();
}

// Splits the style into button set, icon and focus. Style 308 (0x134) gives set 4 (Yes, No), icon
// 48 (exclamation) and focus bits 256, so No gets the focus. Sets above 5 are refused before
// anything is changed.
bool frmMsgBox::setUp(const QString& text, qint32 style, const QString& title)
{
    const int buttons = style & 0x0F;
    if (buttons > 5)
        return false;
    m_label->setText(text);
    setWindowTitle(title.isEmpty() ? QApplication::applicationName() : title);

    const struct {
        int bits;
        const char* key;
        const char* alias;
        QStyle::StandardPixmap pixmap;
    } icons[] = {{16, "CRITICAL", "SystemHand", QStyle::SP_MessageBoxCritical},
                 {32, "QUESTION", "SystemQuestion", QStyle::SP_MessageBoxQuestion},
                 {48, "EXCLAMATION", "systemexclamation", QStyle::SP_MessageBoxWarning},
                 {64, "INFO", "SystemAsterisk", QStyle::SP_MessageBoxInformation}};
    m_hasIcon = false;
    // The icon bits are compared as one value, so a combination such as 0x50 matches no row and
    // gives neither icon nor beep.
    for (const auto& i : icons)
        if ((style & 0x70) == i.bits) {
            m_iconKey = QString::fromLatin1(i.key);
            m_icon->setPixmap(this->style()->standardIcon(i.pixmap).pixmap(32, 32));
            m_icon->show();
            m_hasIcon = true;
            beepHook()(QString::fromLatin1(i.alias));
        }
    m_buttonSet = buttons;
    // Needs m_hasIcon and m_buttonSet, so it runs after both are set.
    arrange();
    const QList<int>& shown = buttonOrder()[buttons];

    // Default button: first for styles 0, 1, 4, 5; none for 2 and 3.
    if (buttons != 2 && buttons != 3)
        button(shown[0])->setDefault(true);
    // Focus by 0x300.
    int focus = shown[0];
    // 256 asks for the second button and 512 for the third. In set 3 that is No (7) and Cancel
    // (2). Where the set has no such button, the first keeps the focus.
    if ((style & 0x300) == 256)
        focus = buttons == 2 ? 4 : (buttons == 3 || buttons == 4) ? 7 : (buttons == 1 || buttons == 5) ? 2 : focus;
    else if ((style & 0x300) == 512)
        focus = buttons == 2 ? 5 : buttons == 3 ? 2 : focus;
    button(focus)->setFocus();
    // Remembered so that msg can give the focus again once the box is on screen.
    setProperty("focusCode", focus);
    return true;
}

void frmMsgBox::arrange()
{
    // A font change can arrive before setUp has picked a set, as from setFont in the constructor;
    // a negative set stops the layout before it touches widgets that may not exist yet.
    if (m_buttonSet < 0)
        return;
    const Twips::Scale scale(font(), m_designFont);
    const int iconLeft = scale.x(kIconLeft), iconTop = scale.y(kIconTop), iconH = scale.y(kIconH);
    const int buttonW = scale.x(kButtonW), buttonH = scale.y(kButtonH);
    const int labelLeft = m_hasIcon ? scale.x(kLabelLeft) : iconLeft;
    m_icon->setGeometry(iconLeft, iconTop, scale.x(kIconW), iconH);

    // Width: wide texts wrap at 0.62 of the screen.
    const int frameW = 0;   // the inner size is set directly
    const QScreen* screen = QApplication::primaryScreen();
    const int screenW = screen ? screen->geometry().width() : 1024;
    const int maxW = int(0.62 * screenW);
    const int textW = QFontMetrics(m_label->font()).horizontalAdvance(m_label->text());
    int width;
    int labelW;
    // On a screen 1920 wide the limit is 1190 pixels. A text that wide or wider gets a box of
    // exactly that width and wraps; a shorter one sets the width itself.
    if (textW >= maxW) {
        width = maxW;
        labelW = width - scale.x(240) - labelLeft;
    } else {
        labelW = textW;
        width = labelLeft + labelW + scale.x(360) + frameW;
    }
    // Buttons and their margin.
    const int margins[6] = {800, 800, 1600, 800, 800, 800};
    const QList<int>& shown = buttonOrder()[m_buttonSet];
    // At the design font, Abort, Retry, Ignore need 3 * 1125 + 1600 = 4975 twips. If the text made
    // the box narrower than its buttons, the box is widened and the label takes the extra room.
    const int needed = int(shown.size()) * buttonW + scale.x(margins[m_buttonSet]);
    if (needed > width) {
        width = needed;
        labelW = width - scale.x(240) - labelLeft;
    }
    const int labelH = m_label->heightForWidth(labelW) > 0 ? m_label->heightForWidth(labelW)
                                                           : QFontMetrics(m_label->font()).height();
    // Centres the text on a point a third down the icon, but never above the icon's top. With an
    // icon 37 high, a 14 high label starts 12 - 7 = 5 lower, while a 60 high one starts level with
    // the icon.
    const int labelTop = iconTop + std::max(0, iconH / 3 - labelH / 2);
    m_label->setGeometry(labelLeft, labelTop, labelW, labelH);
    const int bottom = m_hasIcon ? std::max(iconTop + iconH, labelTop + labelH) : labelTop + labelH;
    const int height = bottom + scale.y(255) + buttonH + scale.y(kButtonBottom);
    setFixedSize(width, height);

    // Placement around the centre.
    const int centre = width / 2;
    const int y = height - buttonH - scale.y(kButtonBottom);
    // This is where buttons become visible, and keyPressEvent and closeEvent use that visibility
    // to tell which answers the box offers.
    auto place = [&](int code, int left) {
        button(code)->setGeometry(left, y, buttonW, buttonH);
        button(code)->show();
    };
    const int gap45 = scale.x(45);
    const int gap90 = scale.x(90);
    if (shown.size() == 1) {
        place(shown[0], centre - buttonW / 2);
    } else if (shown.size() == 2) {
        place(shown[0], centre - gap45 - buttonW);
        place(shown[1], centre + gap45);
    } else {
        place(shown[1], centre - buttonW / 2);
        place(shown[0], centre - buttonW / 2 - gap90 - buttonW);
        place(shown[2], centre + buttonW / 2 + gap90);
    }
}

void frmMsgBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        arrange();
    QDialog::changeEvent(event);
}

// Shows the box and blocks in a local event loop until it is answered. Returns the button's code,
// 3 when the button set is refused, or 2 when the box was destroyed while waiting.
int frmMsgBox::msg(const QString& text, qint32 style, const QString& title, QWidget* owner, bool disableOwner)
{
    // Override cursors stack, so each way out has to restore exactly once; the early return below
    // does it too.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    // Disabling an owner disables the windows parented to it, so the box stays a window of its own
    // that the desktop keeps above its owner.
    auto* box = new frmMsgBox(nullptr);
    QPointer<frmMsgBox> guard(box);
    if (!box->setUp(text, style, title)) {
        delete box;
        QApplication::restoreOverrideCursor();
        return 3;
    }
    // Events keep running during the wait and may destroy the owner, so it is touched afterwards
    // only through this guard.
    QPointer<QWidget> ownerGuard(owner);
    const bool disabled = owner && disableOwner;
    if (disabled)
        owner->setEnabled(false);
    box->m_busy = true;
    if (owner) {
        // Asking for the window id creates the native window, without which there is no window
        // handle to tie to the owner's.
        box->winId();
        if (box->windowHandle() && owner->window()->windowHandle())
            box->windowHandle()->setTransientParent(owner->window()->windowHandle());
        const QRect o = owner->window()->frameGeometry();
        box->move(o.center() - QPoint(box->width() / 2, box->height() / 2));
    }
    box->show();
    if (QPushButton* f = box->button(box->property("focusCode").toInt()))
        f->setFocus();
    if (shownHook())
        shownHook()(*box);
    // The hook may already have answered or deleted the box. Its hide event would then be past,
    // and a loop started now would have nothing to end it.
    if (guard && box->isVisible()) {
        QEventLoop loop;
        // The wait ends when the box is hidden by a button.
        struct HideWatch : QObject {
            QEventLoop* loop;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Hide)
                    loop->quit();
                return false;
            }
        } watch;
        watch.loop = &loop;
        box->installEventFilter(&watch);
        loop.exec();
        box->removeEventFilter(&watch);
    }
    int result = guard ? box->m_result : 2;
    if (guard) {
        box->m_busy = false;
        delete box;
    }
    // Undoes only what this call did: the owner is enabled and brought to the front if it was
    // disabled above and still exists.
    if (disabled && ownerGuard) {
        ownerGuard->setEnabled(true);
        ownerGuard->raise();
        ownerGuard->activateWindow();
        ownerGuard->setFocus();
    }
    QApplication::restoreOverrideCursor();
    return result;
}

void frmMsgBox::keyPressEvent(QKeyEvent* event)
{
    const struct {
        int key;
        int code;
    } keys[] = {{Qt::Key_O, 1}, {Qt::Key_C, 2}, {Qt::Key_A, 3}, {Qt::Key_I, 5}, {Qt::Key_Y, 6}, {Qt::Key_N, 7}};
    // A listed letter is consumed even when its button is not shown, so Y in a box with only OK
    // does nothing.
    for (const auto& k : keys)
        if (event->key() == k.key) {
            // Only a button the box shows answers to its letter.
            if (button(k.code)->isVisible())
                button(k.code)->click();
            event->accept();
            return;
        }
    QDialog::keyPressEvent(event);
}

// Uses the same bottom margin as arrange, so the buttons stay at the lower edge whatever height
// the box gets.
void frmMsgBox::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    for (QPushButton* b : m_buttons)
        b->move(b->x(), height() - b->height() - Twips::Scale(font(), m_designFont).y(kButtonBottom));
}

void frmMsgBox::closeEvent(QCloseEvent* event)
{
    // The close box answers like Cancel when shown; otherwise the box stays until a button is chosen.
    if (button(2)->isVisible()) {
        finish(2);
        event->accept();
        return;
    }
    // Sets 0, 2 and 4 have no Cancel, so their close box has no effect.
    event->ignore();
}
