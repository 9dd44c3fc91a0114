// The output format editor.
#include "capture/logsettings/windows/uformateditor.h"
#include "shared/audiofiles/audioformattable.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>

#include "platform/widgetry/windows/themeicons.h"
#include "platform/widgetry/windows/twipform.h"
#include "capture/engine/wavehelpers.h"
#include "capture/logsettings/windows/frmchooseaudioformat.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudionull.h"
#include "shared/general/bdgeneral.h"
#include "shared/logtypes/iaudioformat.h"

namespace {
// ReadProperties puts this text in when the bag has no LockReason, and WriteProperties leaves the
// key out when the label shows it. Both must go on using the same constant, or a saved bag would
// come back with a different reason.
const QString kDefaultLockReason = QStringLiteral("Locked because Logger running");

// One runner serves every editor in the process. The function-local static is built on first use,
// so setChooserRunner can be called before any editor exists.
uFormatEditor::ChooserRunner& chooserRunner()
{
    static uFormatEditor::ChooserRunner runner;
    return runner;
}

// Plain text keeps a caption containing angle brackets from being read as markup. The parent owns
// the label.
QLabel* plainLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}
}

void uFormatEditor::setChooserRunner(ChooserRunner runner)
{
    // Storing an empty function brings back the default, because editClicked then falls through to
    // exec().
    chooserRunner() = std::move(runner);
}

uFormatEditor::uFormatEditor(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("uFormatEditor"));
    m_periodName = plainLabel(this, "lblPeriodName", QStringLiteral("Period Name"));
    m_description = plainLabel(this, "lblFormatDescription", QStringLiteral("Format Caption"));
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lockReason = plainLabel(this, "lblLockReason", QString());
    QFont verdana(QStringLiteral("Verdana"));
    verdana.setPointSizeF(8.25);
    m_lockReason->setFont(verdana);
    QPalette red = m_lockReason->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_lockReason->setPalette(red);
    // Its own role: on a white page (the wizard's) a label would take the page's text colour.
    m_lockReason->setForegroundRole(QPalette::WindowText);
    m_lockReason->hide();
    m_edit = new QToolButton(this);
    m_edit->setObjectName(QStringLiteral("cmdAddFormat"));
    ThemeIcons::setPicture(m_edit, ThemeIcons::kEdit, QStringLiteral("Edit"));
    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("cmdDeleteFormat"));
    ThemeIcons::setPicture(m_delete, ThemeIcons::kDelete, QStringLiteral("Delete"));
    connect(m_edit, &QToolButton::clicked, this, &uFormatEditor::editClicked);
    connect(m_delete, &QToolButton::clicked, this, &uFormatEditor::deleteClicked);
    // Creation holds a "No Audio" format, before any host handler is attached.
    setFormat(std::make_shared<CAudioNull>());
    // Must come before resize(): sizeHint() works from the label and button geometry set here.
    placeCaptions();
    resize(sizeHint());
    InitProperties();
}

// The captions at their designed places in twips at the control's font (Twips::Scale), each at
// least as high as its font needs; what stands below a taller caption moves down by as much.
void uFormatEditor::placeCaptions()
{
    const Twips::Scale s(font());
    m_periodName->setGeometry(0, 0, s.x(3615), s.y(195));
    // The description is never narrower than its design here, and otherwise runs to the control's
    // right edge. resizeEvent later cuts or stretches it to the real width.
    m_description->setGeometry(s.x(240), s.y(240), qMax(s.x(4455), width() - s.x(240)), s.y(495));
    m_lockReason->setGeometry(s.x(240), s.y(780), s.x(3495), s.y(195));
    m_edit->resize(s.x(375), s.y(375));
    m_delete->resize(s.x(375), s.y(375));
    // The height the caption's text takes as drawn (a font's ink can reach below its line height).
    auto lineHeight = [](const QLabel* label) {
        const QFontMetrics fm(label->font());
        if (label->text().isEmpty())
            return fm.height();
        const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
        // The 10000 is only vertical room, so that the measured height is not limited by the
        // rectangle. An empty caption still counts as one line, which keeps its place from
        // collapsing.
        return qMax(fm.height(), fm.boundingRect(QRect(0, 0, label->width(), 10000), flags, label->text()).height());
    };
    const int nameHeight = qMax(s.y(195), lineHeight(m_periodName));
    m_periodName->setGeometry(0, 0, m_periodName->width(), nameHeight);
    // The description starts at its designed top unless the name reaches that far. With a designed
    // top of 16 pixels, a name 13 high leaves it at 16, while one 20 high moves it to 21.
    const int descTop = qMax(s.y(240), nameHeight + 1);
    const QFontMetrics fm(m_description->font());
    // Two line spacings at least, because RefreshDisplay writes the format type on one line and
    // its details on the next.
    m_description->setGeometry(m_description->x(), descTop, m_description->width(),
                               qMax(s.y(495), 2 * fm.lineSpacing()));
    const int reasonTop = qMax(s.y(780), m_description->geometry().bottom() + 1 + s.y(45));
    m_lockReason->setGeometry(m_lockReason->x(), reasonTop, m_lockReason->width(),
                              qMax(s.y(195), lineHeight(m_lockReason)));
    placeButtons();
}


uFormatEditor::~uFormatEditor() = default;

// FormatChanged is raised even when the same format is set again, so a handler that calls
// setFormat without a condition of its own would recurse.
void uFormatEditor::setFormat(std::shared_ptr<IAudioFormat> format)
{
    if (format)
        m_format = std::move(format);
    RefreshDisplay();
    emit FormatChanged();
}

void uFormatEditor::setPeriodDescription(const QString& text)
{
    m_periodText = text;
    m_periodName->setText(text);
}

void uFormatEditor::setAllowMP3(bool allow)
{
    m_allowMp3 = allow;
    emit propertiesChanged();
}

void uFormatEditor::setAllowWMA(bool allow)
{
    m_allowWma = allow;
    emit propertiesChanged();
}

// The reason label shows only while locked, and sizeHint() counts it only then, hence
// updateGeometry(). The lock is a running state: it is not written by WriteProperties and raises
// no propertiesChanged.
void uFormatEditor::setLocked(bool locked)
{
    m_locked = locked;
    updateButtons();
    m_lockReason->setVisible(locked);
    updateGeometry();
}

// The designed size at the control's font, taller where its captions need it: its buttons and the
// lock reason stand whole inside it.
QSize uFormatEditor::sizeHint() const
{
    const Twips::Scale s(font());
    // This is the first row below the buttons, since QRect::bottom() is the last row inside a
    // rectangle. At 15 twips to the pixel the designed description ends at row 48, so 48 + 1 + 2 +
    // 25 gives 76, which is also the designed height of 1140 twips.
    const int buttonsBottom = m_description->geometry().bottom() + 1 + s.y(30) + m_delete->height();
    int bottom = buttonsBottom - 1;
    // isHidden() and not !isVisible(): a label in a window that is not yet shown is not visible
    // either, yet its room must already be counted.
    if (!m_lockReason->isHidden())
        bottom = qMax(bottom, m_lockReason->geometry().bottom());
    return QSize(s.x(4725), qMax(s.y(1140), bottom + 1));
}

QSize uFormatEditor::minimumSizeHint() const
{
    return sizeHint();
}

void uFormatEditor::setAllowDelete(bool allow)
{
    m_allowDelete = allow;
    updateButtons();
    emit propertiesChanged();
}

QString uFormatEditor::LockReason() const
{
    return m_lockReason->text();
}

void uFormatEditor::setLockReason(const QString& text)
{
    // The label's height depends on its text, so the captions are placed again before the layout
    // is asked to look at the new size hint.
    m_lockReason->setText(text);
    placeCaptions();
    updateGeometry();
}

void uFormatEditor::updateButtons()
{
    // The editor's own enabled state is part of the condition, so a button switched off here stays
    // off until this runs again. changeEvent therefore calls it whenever that state changes.
    m_edit->setEnabled(!m_locked && isEnabled());
    m_delete->setEnabled(m_allowDelete && !m_locked && isEnabled());
}

void uFormatEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        updateButtons();
    } else if (event->type() == QEvent::FontChange && m_lockReason) {
        // The font can change without the size changing, and Qt then sends no resize. The made-up
        // event fits the description's width and the buttons to the current width after
        // placeCaptions has set them from the design.
        placeCaptions();
        QResizeEvent again(size(), size());
        resizeEvent(&again);
        updateGeometry();
    }
}

void uFormatEditor::RefreshDisplay()
{
    if (!m_format)
        return;
    if (m_format->FormatType() == aftNoAudio) {
        // The text goes out by reference, so a directly connected handler can replace "Not Used"
        // before it reaches the label. A queued handler would be too late.
        QString text = QStringLiteral("Not Used");
        emit GetNoAudioText(text);
        m_description->setText(QLatin1Char(' ') + text);
        return;
    }
    m_description->setText(QLatin1Char(' ') + MultimediaAPI::GetFormatTypeDescription(m_format->FormatType()) + QStringLiteral("\r\n  ")
                           + m_format->Description());
}

void uFormatEditor::editClicked()
{
    WriteDebugLog(QStringLiteral("Start cmdAddFormat_Click"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("Set mouse cursor"), dlDetail);
    // Override cursors stack, so this needs exactly one restoreOverrideCursor(). That comes before
    // the form is shown, or the user would work in the chooser under a wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    WriteDebugLog(QStringLiteral("Create new chooser form"), dlDetail);
    frmChooseAudioFormat chooser(this);
    WriteDebugLog(QStringLiteral("Load the form"), dlDetail);
    chooser.AllowMP3 = m_allowMp3;
    chooser.AllowWMA = m_allowWma;
    chooser.load();
    WriteDebugLog(QStringLiteral("Set Initial Format"), dlDetail);
    // Only a raw pointer is lent to the chooser; m_format keeps the ownership.
    chooser.SetInitialFormat(m_format.get());
    WriteDebugLog(QStringLiteral("Restore Mouse cursor"), dlDetail);
    QApplication::restoreOverrideCursor();
    WriteDebugLog(QStringLiteral("Show Form"), dlDetail);
    if (chooserRunner())
        chooserRunner()(chooser);
    else
        chooser.exec();
    // Both the "OK" tag and a non-null format are needed. Otherwise the held format stays and
    // FormatChanged is not raised.
    if (chooser.Tag() == QStringLiteral("OK")) {
        if (auto format = chooser.Format()) {
            WriteDebugLog(QStringLiteral("Set new format"), dlDetail);
            m_format = std::move(format);
            WriteDebugLog(QStringLiteral("Refresh Display"), dlDetail);
            RefreshDisplay();
            emit FormatChanged();
        }
    }
    WriteDebugLog(QStringLiteral("Unload the form"), dlDetail);
    WriteDebugLog(QStringLiteral("End cmdAddFormat_Click"), dlProcedure, 2);
}

void uFormatEditor::deleteClicked()
{
    // A null result keeps the held format, but the display is refreshed and FormatChanged raised
    // all the same.
    if (auto none = ChooseAudioClass(aftNoAudio))
        m_format = std::move(none);
    RefreshDisplay();
    emit FormatChanged();
}

void uFormatEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A step that cannot be made keeps its element where it was.
    const int descWidth = width() - m_description->x();
    if (descWidth > 0)
        m_description->resize(descWidth, m_description->height());
    placeButtons();
}

// The buttons at the right edge, just below the format's description.
void uFormatEditor::placeButtons()
{
    const Twips::Scale s(font());
    const int w = width();
    const int top = m_description->y() + m_description->height() + s.y(30);
    if (w - m_delete->width() >= 0)
        m_delete->move(w - m_delete->width(), top);
    // In a control 315 pixels wide with buttons of 25 and a gap of 1, delete stands at 290 and
    // edit at 264. A button that would start left of the control is not moved.
    const int editLeft = w - m_delete->width() - m_edit->width() - s.x(15);
    if (editLeft >= 0)
        m_edit->move(editLeft, top);
}

void uFormatEditor::InitProperties()
{
    // Sets the field directly, without RefreshDisplay or FormatChanged. In the constructor the
    // earlier setFormat has already written the same text.
    m_format = std::make_shared<CAudioNull>();
    setAllowDelete(true);
}

void uFormatEditor::ReadProperties(const QVariantMap& bag)
{
    // Keys match without regard to case. If two differ only in case, the first in the map's order
    // wins.
    auto find = [&bag](const QString& key) -> QVariant {
        for (auto it = bag.cbegin(); it != bag.cend(); ++it)
            if (it.key().compare(key, Qt::CaseInsensitive) == 0)
                return it.value();
        return QVariant();
    };
    auto flag = [&find](const QString& key) {
        const QVariant v = find(key);
        // A missing flag means true, but a present one is true only if it converts to 1. Thus 0,
        // -1 and unreadable text all give false.
        return v.isValid() ? v.toInt() == 1 : true;
    };
    const QVariant period = find(QStringLiteral("PeriodDescription"));
    setPeriodDescription(period.isValid() ? period.toString() : QStringLiteral("1"));
    const QVariant reason = find(QStringLiteral("LockReason"));
    setLockReason(reason.isValid() ? reason.toString() : kDefaultLockReason);
    setAllowDelete(flag(QStringLiteral("AllowDelete")));
    setAllowMP3(flag(QStringLiteral("AllowMP3")));
    setAllowWMA(flag(QStringLiteral("AllowWMA")));
    RefreshDisplay();
}

QVariantMap uFormatEditor::WriteProperties() const
{
    QVariantMap bag;
    // Only values that differ from the defaults in ReadProperties are written, so the two methods
    // must change together. The format itself is not part of the bag.
    if (m_periodText != QStringLiteral("1"))
        bag.insert(QStringLiteral("PeriodDescription"), m_periodText);
    if (LockReason() != kDefaultLockReason)
        bag.insert(QStringLiteral("LockReason"), LockReason());
    if (!m_allowDelete)
        bag.insert(QStringLiteral("AllowDelete"), 0);
    if (!m_allowMp3)
        bag.insert(QStringLiteral("AllowMP3"), 0);
    if (!m_allowWma)
        bag.insert(QStringLiteral("AllowWMA"), 0);
    return bag;
}
