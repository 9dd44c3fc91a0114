// MsgBox and the CustomMessageBox handler over QMessageBox.
#include "platform/widgetry/windows/msgbox.h"

#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/screenfit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QScrollBar>

namespace {

QMutex& handlerMutex()
{
    static QMutex m;
    return m;
}

MsgBoxHandler& msgBoxHandler()
{
    static MsgBoxHandler h;
    return h;
}

QString programTitle(const QString& title)
{
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

QMessageBox::Icon iconOf(int style)
{
    switch (style & 0x70) {
    case vbCritical: return QMessageBox::Critical;
    case vbQuestion: return QMessageBox::Question;
    case vbExclamation: return QMessageBox::Warning;
    case vbInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

struct ButtonSpec {
    QMessageBox::StandardButton button;
    int result;
};

QList<ButtonSpec> buttonsOf(int style)
{
    using B = QMessageBox;
    switch (style & 7) {
    case vbOKCancel: return {{B::Ok, vbOK}, {B::Cancel, vbCancel}};
    case vbAbortRetryIgnore: return {{B::Abort, vbAbort}, {B::Retry, vbRetry}, {B::Ignore, vbIgnore}};
    case vbYesNoCancel: return {{B::Yes, vbYes}, {B::No, vbNo}, {B::Cancel, vbCancel}};
    case vbYesNo: return {{B::Yes, vbYes}, {B::No, vbNo}};
    case vbRetryCancel: return {{B::Retry, vbRetry}, {B::Cancel, vbCancel}};
    default: return {{B::Ok, vbOK}};
    }
}

// A text taller than the screen's free area (the program's usage at a large font) scrolls inside
// the box, which then fills the area's height: its buttons stay in reach. Judged once the box is
// shown, when it has taken the size its text wraps to.
void scrollTallText(QMessageBox* box)
{
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!label || !grid || grid->indexOf(label) < 0 || !box->isVisible())
        return;
    // The room less a title bar more where the box is not framed yet: a window manager's frame
    // may be larger than the style's guess.
    const int room = ScreenFit::roomFor(box).height() - (box->frameGeometry() == box->geometry() ? ScreenFit::frameOf(box).top() : 0);
    if (box->height() <= room)
        return;
    int row = 0, column = 0, rows = 1, columns = 1;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
    const QSize text = label->size();
    const int beside = box->height() - text.height();
    grid->removeWidget(label);
    auto* area = new ScreenFit::FittingScrollArea(box);
    area->setObjectName(QStringLiteral("qt_msgbox_label_area"));
    area->setWidget(label);
    const int bar = area->verticalScrollBar()->sizeHint().width();
    area->setMinimumWidth(text.width() + bar);
    area->setFixedHeight(qMax(area->minimumSizeHint().height(), room - beside));
    grid->addWidget(area, row, column, rows, columns);
    area->show();
    box->setFixedSize(box->width() + bar, qMax(area->height() + beside, room));
    // Placed again at its new size, as it was placed when shown.
    ScreenFit::placeForShow(box, false);
}

class TallText : public QObject {
public:
    explicit TallText(QMessageBox* box) : QObject(box), m_box(box) { box->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_box && event->type() == QEvent::Show)
            QMetaObject::invokeMethod(this, [this] { scrollTallText(m_box); }, Qt::QueuedConnection);
        return false;
    }

private:
    QMessageBox* m_box;
};

// The window a box is about, which it is centred over: the window waiting for the operator's
// answer, else the active window, else the program's main window where it is shown (a box of a
// timer's or a log's event while another program has the focus). None at the start, before any
// window: the box is then centred in the free area.
QWidget* boxOwner()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(top) && top->isVisible() && !top->isMinimized())
            return top;
    return nullptr;
}

int defaultHandler(const QString& prompt, int style, const QString& title)
{
    QMessageBox* box = MessageBoxes::makeStandardBox(prompt, style, title, boxOwner());
    const int result = MessageBoxes::execStandardBox(box);
    delete box;
    return result;
}

}  // namespace

int MsgBox(const QString& prompt, int style, const QString& title)
{
    MsgBoxHandler handler;
    {
        QMutexLocker lock(&handlerMutex());
        handler = msgBoxHandler();
    }
    if (handler)
        return handler(prompt, style, programTitle(title));
    return defaultHandler(prompt, style, programTitle(title));
}

namespace MessageBoxes {

void SetMsgBoxHandler(MsgBoxHandler handler)
{
    QMutexLocker lock(&handlerMutex());
    msgBoxHandler() = std::move(handler);
}

QMessageBox* makeStandardBox(const QString& prompt, int style, const QString& title, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setTextFormat(Qt::PlainText);   // a name read from a file never renders as markup
    box->setText(prompt);
    box->setWindowTitle(programTitle(title));
    box->setIcon(iconOf(style));
    const QList<ButtonSpec> specs = buttonsOf(style);
    QList<QAbstractButton*> made;
    for (const ButtonSpec& s : specs) {
        QAbstractButton* b = box->addButton(s.button);
        b->setProperty("result", s.result);
        made << b;
        if (s.result == vbCancel || (specs.size() == 1 && s.result == vbOK))
            box->setEscapeButton(b);
    }
    // Whole in the free area once the window manager has framed it (a long text at a large font
    // would reach under a panel where the box is centred by the style's guess of the frame).
    ScreenFit::keepOnScreen(box);
    new TallText(box);
    const int defaultIndex = (style & 0x300) >> 8;
    if (defaultIndex < made.size())
        box->setDefaultButton(qobject_cast<QPushButton*>(made[defaultIndex]));
    else
        box->setDefaultButton(qobject_cast<QPushButton*>(made.first()));
    return box;
}

int execStandardBox(QMessageBox* box)
{
    box->exec();
    QAbstractButton* clicked = box->clickedButton();
    if (!clicked)
        clicked = box->escapeButton();
    if (!clicked)
        return vbCancel;
    return clicked->property("result").toInt();
}

CustomButton parseCustomButton(const QString& spec)
{
    CustomButton b;
    QString rest = spec;
    for (;;) {
        if (rest.startsWith(QLatin1String("left:"), Qt::CaseInsensitive)) {
            b.right = false;
            rest = rest.mid(5);
        } else if (rest.startsWith(QLatin1String("right:"), Qt::CaseInsensitive)) {
            b.right = true;
            rest = rest.mid(6);
        } else if (rest.startsWith(QLatin1String("default:"), Qt::CaseInsensitive)) {
            b.isDefault = true;
            rest = rest.mid(8);
        } else if (rest.startsWith(QLatin1String("cancel:"), Qt::CaseInsensitive)) {
            b.isCancel = true;
            rest = rest.mid(7);
        } else {
            break;
        }
    }
    b.caption = rest;
    return b;
}

QString defaultButtonCaption(const QStringList& buttons)
{
    for (const QString& b : buttons) {
        const CustomButton parsed = parseCustomButton(b);
        if (parsed.isDefault)
            return parsed.caption;
    }
    return buttons.isEmpty() ? QString() : parseCustomButton(buttons.first()).caption;
}

QMessageBox* makeCustomBox(const QString& prompt, const QStringList& buttons, const QString& title, int style,
                           QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(prompt);
    box->setWindowTitle(programTitle(title));
    box->setIcon(iconOf(style));
    ScreenFit::keepOnScreen(box);
    new TallText(box);
    QList<CustomButton> specs;
    for (const QString& s : buttons)
        specs << parseCustomButton(s);
    // Left buttons first, then right ones; ActionRole keeps the order of addition.
    for (int pass = 0; pass < 2; ++pass) {
        for (const CustomButton& s : specs) {
            if (s.right != (pass == 1))
                continue;
            QPushButton* b = box->addButton(s.caption, QMessageBox::ActionRole);
            b->setProperty("caption", s.caption);
            if (s.isDefault)
                box->setDefaultButton(b);
            if (s.isCancel)
                box->setEscapeButton(b);
        }
    }
    return box;
}

void InstallCustomMessageBoxHandler()
{
    GeneralUtilities::SetMessageBoxHandler(
        [](const QString& prompt, const QStringList& buttons, const QString& title, int style) -> QString {
            QMessageBox* box = makeCustomBox(prompt, buttons, title, style, boxOwner());
            box->exec();
            QAbstractButton* chosen = box->clickedButton();
            if (!chosen)
                chosen = box->escapeButton();
            if (!chosen)
                chosen = box->defaultButton();
            if (!chosen && !box->buttons().isEmpty())
                chosen = box->buttons().last();
            const QString caption = chosen ? chosen->property("caption").toString() : QString();
            delete box;
            return caption;
        });
}

}  // namespace MessageBoxes
