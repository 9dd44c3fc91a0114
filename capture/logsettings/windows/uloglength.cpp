// The period length control.
#include "capture/logsettings/windows/uloglength.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QTimer>
#include <qdrawutil.h>

#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/systemcolours.h"
#include "platform/widgetry/windows/textroom.h"
#include "platform/widgetry/windows/twipform.h"

namespace {
// The font the control was designed for; its twips scale with its font against this one.
QFont designFont()
{
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSizeF(8.25);
    return tahoma;
}
}

uLogLength::uLogLength(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("uLogLength"));
    // Raises a FontChange while the child pointers are still null; changeEvent checks m_size for
    // that reason.
    setFont(designFont());
    m_days = new QLineEdit(this);
    m_days->setObjectName(QStringLiteral("txtDays"));
    m_days->setMaxLength(3);
    m_daysLabel = new QLabel(QStringLiteral("Days"), this);
    m_daysLabel->setObjectName(QStringLiteral("lblDays"));
    m_time = new QLineEdit(this);
    m_time->setObjectName(QStringLiteral("txtTime"));
    m_time->setMaxLength(2);
    m_hoursLabel = new QLabel(QStringLiteral("Hours"), this);
    m_hoursLabel->setObjectName(QStringLiteral("lblHours"));
    m_size = new QLabel(this);
    m_size->setObjectName(QStringLiteral("lblDiskSize"));
    placeBoxes();
    // Giving focus to the control as a whole puts the caret in the hours box.
    setFocusProxy(m_time);
    resize(sizeHint());

    for (QLineEdit* box : {m_days, m_time}) {
        box->installEventFilter(this);
        // textEdited reports the user's edits and not setText(), and m_editing closes the path as
        // well while showModel is filling the boxes. Both boxes are sent together, since the model
        // takes days and hours as one edit.
        connect(box, &QLineEdit::textEdited, this, [this] {
            if (m_editing)
                m_model.editBoxes(m_days->text(), m_time->text());
        });
    }
    connect(&m_model, &LogLengthModel::GetHourDiskSize, this, &uLogLength::GetHourDiskSize);
    connect(&m_model, &LogLengthModel::Change, this, &uLogLength::Change);
    connect(&m_model, &LogLengthModel::displayChanged, this, &uLogLength::showModel);
    connect(&m_model, &LogLengthModel::layoutChanged, this, &uLogLength::layOut);
    connect(&m_model, &LogLengthModel::lockedChanged, this, &uLogLength::applyLocked);
    connect(&m_model, &LogLengthModel::appearanceChanged, this, qOverload<>(&QWidget::update));
    // Comes after the connections, so that whatever the model signals while setting its defaults
    // reaches the boxes and the layout.
    m_model.InitProperties();
}

void uLogLength::showModel()
{
    m_editing = false;
    // Calling setText() with the same text would still move the caret to the end and drop the
    // selection, which would disturb a user whose typing caused this update.
    if (m_days->text() != m_model.daysText())
        m_days->setText(m_model.daysText());
    if (m_time->text() != m_model.hoursText())
        m_time->setText(m_model.hoursText());
    m_size->setText(m_model.sizeText());
    m_editing = true;
}

void uLogLength::applyLocked(bool locked)
{
    const QColor back = SystemColours::toColour(SystemColours::kSystemBit
                                                | (locked ? SystemColours::ButtonFace : SystemColours::Window));
    for (QLineEdit* box : {m_days, m_time}) {
        // Read-only and not disabled, so the text can still be focused, selected and copied. The
        // background is set by hand to show the lock.
        box->setReadOnly(locked);
        QPalette p = box->palette();
        p.setColor(QPalette::Base, back);
        box->setPalette(p);
    }
}

void uLogLength::layOut()
{
    const int width = this->width();
    // Orientation 1 puts the size text under the days box; other values put it to the right of the
    // "Hours" caption. The height set by placeBoxes is kept in both cases.
    if (m_model.Orientation() == 1) {
        m_size->setGeometry(1, m_days->geometry().bottom() + 1 + 2, qMax(0, width - 2), m_size->height());
    } else {
        const int left = m_hoursLabel->geometry().right() + 1 + scale().x(60);
        // Leaves one pixel free at the right edge: a width of 200 and a left of 120 give 79. When
        // there is no room past the caption, the old width stays.
        const int newWidth = width - 1 > left ? width - left - 1 : m_size->width();
        m_size->setGeometry(left, 1, newWidth, m_size->height());
    }
}

Twips::Scale uLogLength::scale() const
{
    return Twips::Scale(font(), designFont());
}

// The designed places (twips, at the control's font), with each caption as wide and high as its
// text needs and each box as wide as its largest value needs (365 days, 23 hours): a font wider
// than the design's moves the hours box and caption right instead of cutting a digit, "Days" or
// "Hours".
void uLogLength::placeBoxes()
{
    const Twips::Scale s = scale();
    auto caption = [](QLabel* label, int x, const QRect& designed) {
        const QSize need = label->sizeHint();
        const int h = qMax(designed.height(), need.height());
        // Centred on the designed caption's middle, never above the control's top.
        const int top = qMax(0, designed.center().y() - h / 2);
        // For a designed caption at y 3 and 13 high the middle is 9, so a caption 17 high starts
        // at 1, and one 21 high would start at -1 and is held at 0.
        label->setGeometry(x, top, qMax(designed.width(), need.width()), h);
    };
    const int gap = s.x(45);   // the design's room between a box and its caption, and on
    const QFontMetrics fm(font());
    const int boxHeight = qMax(s.y(315), fm.height() + 6);
    QChar widest = QLatin1Char('0');   // digits may differ in width: room for the widest
    for (const QChar c : QStringLiteral("123456789"))
        if (fm.horizontalAdvance(c) > fm.horizontalAdvance(widest))
            widest = c;
    m_days->setGeometry(s.x(15), s.y(15), qMax(s.x(375), TextRoom::widthFor(m_days, QString(3, widest))), boxHeight);
    caption(m_daysLabel, m_days->geometry().right() + 1 + gap, s.rect(QRect(435, 45, 435, 195)));
    // Everything is placed from left to right, each item starting from the real right edge of the
    // one before. The order of these calls therefore matters.
    m_time->setGeometry(qMax(s.x(915), m_daysLabel->geometry().right() + 1 + gap), s.y(15),
                        qMax(s.x(315), TextRoom::widthFor(m_time, QString(2, widest))), boxHeight);
    caption(m_hoursLabel, m_time->geometry().right() + 1 + gap, s.rect(QRect(1275, 45, 435, 195)));
    // A starting place only: layOut sets the position and width again, but relies on the height
    // given here.
    m_size->setGeometry(s.x(15), s.y(375), qMax(m_size->width(), s.x(1755)), qMax(s.y(315), m_size->sizeHint().height()));
    updateGeometry();
}

QSize uLogLength::sizeHint() const
{
    const Twips::Scale s = scale();
    // Read from the placed children, so placeBoxes must have run for the current font before this
    // is asked.
    const int right = m_hoursLabel->geometry().right() + 1 + s.x(90);
    // Room for the size text below the boxes is counted in either orientation. At 15 twips to the
    // pixel and the designed heights this is 21 + 1 + 2 + 21 + 1 = 46, so the designed 705 twips,
    // 47 pixels, decide.
    const int below = m_days->geometry().bottom() + 1 + 2 + m_size->height() + 1;
    return QSize(qMax(s.x(1800), right), qMax(s.y(705), below));
}

void uLogLength::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_size) {   // not while the constructor sets the font
        placeBoxes();
        // The control only grows for a larger font; a smaller one leaves its size alone. layOut is
        // called in any case, because without a change of size no resizeEvent would do it.
        if (width() < sizeHint().width() || height() < sizeHint().height())
            resize(size().expandedTo(sizeHint()));
        layOut();
    }
}

void uLogLength::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void uLogLength::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    // Opaque: the surface hides whatever lies under the control (the planner's chart under its
    // inline editor); transparent leaves it showing between the boxes.
    if (m_model.BackStyle() == 1)
        painter.fillRect(rect(), palette().color(QPalette::Window));
    // Drawn after the fill, which would otherwise cover the frame.
    if (m_model.BorderStyle() == 1)
        qDrawWinPanel(&painter, rect(), palette(), false);
}

bool uLogLength::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_days || watched == m_time) {
        if (event->type() == QEvent::FocusIn) {
            auto* box = static_cast<QLineEdit*>(watched);
            // Delayed until the current event is done, because a mouse press that brings the focus
            // would go on to place the caret and clear the selection. With the box as context, the
            // call is dropped if the box is destroyed first.
            QTimer::singleShot(0, box, &QLineEdit::selectAll);
        } else if (event->type() == QEvent::FocusOut) {
            // By now the application already names the new focus widget. Moving between the two
            // boxes is thus not a departure, while a null widget counts as one.
            QWidget* next = QApplication::focusWidget();
            if (!next || (next != m_days && next != m_time))
                emit focusLeft();
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // These keys are left to the host through editorKey and kept from the box and its
            // parents.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) {
                emit editorKey(key->key());
                return true;
            }
            const QString text = key->text();
            if (text.isEmpty())
                return false;   // arrows, Delete and other keys without a character
            int ascii = text.at(0).unicode();
            // Raised ahead of the numeric filter, so listeners also hear of keys that are then
            // refused.
            emit KeyPress(ascii);
            ascii = GeneralUtilities::FilterNumericKey(ascii, 1);
            if (ascii == 0)
                return true;
            // The filter turned the key into another character, so the original is swallowed and
            // the replacement inserted by hand. insert() ignores the read-only state, hence the
            // check, and the comparison with a space keeps control characters out.
            if (ascii != text.at(0).unicode()) {
                auto* box = static_cast<QLineEdit*>(watched);
                if (!box->isReadOnly() && ascii >= ' ')
                    box->insert(QString(QChar(ascii)));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
