// The output format editor.
#include "capture/logsettings/windows/uformateditor.h"
#include "shared/audiofiles/audioformattable.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>

#include "platform/widgetry/windows/themeicons.h"
#include "capture/engine/wavehelpers.h"
#include "capture/logsettings/windows/frmchooseaudioformat.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudionull.h"
#include "shared/general/bdgeneral.h"
#include "shared/logtypes/iaudioformat.h"

namespace {
constexpr int kTwips = 15;
const QString kDefaultLockReason = QStringLiteral("Locked because Logger running");

uFormatEditor::ChooserRunner& chooserRunner()
{
    static uFormatEditor::ChooserRunner runner;
    return runner;
}

QIcon deleteIcon()
{
    // A red disc with a white cross.
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(200, 0, 0));
    p.setPen(Qt::NoPen);
    p.drawEllipse(1, 1, 14, 14);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(5, 5, 11, 11);
    p.drawLine(11, 5, 5, 11);
    return QIcon(image);
}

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
    chooserRunner() = std::move(runner);
}

uFormatEditor::uFormatEditor(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("uFormatEditor"));
    m_periodName = plainLabel(this, "lblPeriodName", QStringLiteral("Period Name"));
    m_periodName->setGeometry(0, 0, 3615 / kTwips, 195 / kTwips);
    m_description = plainLabel(this, "lblFormatDescription", QStringLiteral("Format Caption"));
    m_description->setGeometry(240 / kTwips, 240 / kTwips, 4455 / kTwips, 495 / kTwips);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lockReason = plainLabel(this, "lblLockReason", QString());
    m_lockReason->setGeometry(240 / kTwips, 780 / kTwips, 3495 / kTwips, 195 / kTwips);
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
    m_edit->setToolTip(QStringLiteral("Edit"));
    m_edit->setText(QStringLiteral(" "));
    m_edit->setIcon(ThemeIcons::icon(ThemeIcons::kEdit));
    m_edit->resize(375 / kTwips, 375 / kTwips);
    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("cmdDeleteFormat"));
    m_delete->setToolTip(QStringLiteral("Delete"));
    m_delete->setText(QStringLiteral(" "));
    m_delete->setIcon(deleteIcon());
    m_delete->resize(375 / kTwips, 375 / kTwips);
    connect(m_edit, &QToolButton::clicked, this, &uFormatEditor::editClicked);
    connect(m_delete, &QToolButton::clicked, this, &uFormatEditor::deleteClicked);
    // Creation holds a "No Audio" format, before any host handler is attached.
    setFormat(std::make_shared<CAudioNull>());
    placeCaptions();
    resize(4725 / kTwips, 1140 / kTwips);
    InitProperties();
}

// The captions at their designed places, each at least as high as its font needs; what stands
// below a taller caption moves down by as much.
void uFormatEditor::placeCaptions()
{
    // The height the caption's text takes as drawn (a font's ink can reach below its line height).
    auto lineHeight = [](const QLabel* label) {
        const QFontMetrics fm(label->font());
        if (label->text().isEmpty())
            return fm.height();
        const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
        return qMax(fm.height(), fm.boundingRect(QRect(0, 0, label->width(), 10000), flags, label->text()).height());
    };
    const int nameHeight = qMax(195 / kTwips, lineHeight(m_periodName));
    m_periodName->setGeometry(0, 0, m_periodName->width(), nameHeight);
    const int descTop = qMax(240 / kTwips, nameHeight + 1);
    const QFontMetrics fm(m_description->font());
    m_description->setGeometry(m_description->x(), descTop, m_description->width(),
                               qMax(495 / kTwips, 2 * fm.lineSpacing()));
    const int reasonTop = qMax(780 / kTwips, m_description->geometry().bottom() + 1 + 45 / kTwips);
    m_lockReason->setGeometry(m_lockReason->x(), reasonTop, m_lockReason->width(),
                              qMax(195 / kTwips, lineHeight(m_lockReason)));
}


uFormatEditor::~uFormatEditor() = default;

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

void uFormatEditor::setLocked(bool locked)
{
    m_locked = locked;
    updateButtons();
    m_lockReason->setVisible(locked);
    updateGeometry();
}

QSize uFormatEditor::sizeHint() const
{
    int bottom = qMax(m_edit->geometry().bottom(), m_delete->geometry().bottom());
    if (!m_lockReason->isHidden())
        bottom = qMax(bottom, m_lockReason->geometry().bottom());
    return QSize(4725 / kTwips, qMax(1140 / kTwips, bottom + 1));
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
    m_lockReason->setText(text);
    placeCaptions();
    updateGeometry();
}

void uFormatEditor::updateButtons()
{
    m_edit->setEnabled(!m_locked && isEnabled());
    m_delete->setEnabled(m_allowDelete && !m_locked && isEnabled());
}

void uFormatEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        updateButtons();
    } else if (event->type() == QEvent::FontChange && m_lockReason) {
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
    QApplication::setOverrideCursor(Qt::WaitCursor);
    WriteDebugLog(QStringLiteral("Create new chooser form"), dlDetail);
    frmChooseAudioFormat chooser(this);
    WriteDebugLog(QStringLiteral("Load the form"), dlDetail);
    chooser.AllowMP3 = m_allowMp3;
    chooser.AllowWMA = m_allowWma;
    chooser.load();
    WriteDebugLog(QStringLiteral("Set Initial Format"), dlDetail);
    chooser.SetInitialFormat(m_format.get());
    WriteDebugLog(QStringLiteral("Restore Mouse cursor"), dlDetail);
    QApplication::restoreOverrideCursor();
    WriteDebugLog(QStringLiteral("Show Form"), dlDetail);
    if (chooserRunner())
        chooserRunner()(chooser);
    else
        chooser.exec();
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
    if (auto none = ChooseAudioClass(aftNoAudio))
        m_format = std::move(none);
    RefreshDisplay();
    emit FormatChanged();
}

void uFormatEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    // A step that cannot be made keeps its element where it was.
    const int descWidth = w - m_description->x();
    if (descWidth > 0)
        m_description->resize(descWidth, m_description->height());
    const int top = m_description->y() + m_description->height() + 30 / kTwips;
    if (w - m_delete->width() >= 0)
        m_delete->move(w - m_delete->width(), top);
    const int editLeft = w - m_delete->width() - m_edit->width() - 15 / kTwips;
    if (editLeft >= 0)
        m_edit->move(editLeft, top);
}

void uFormatEditor::InitProperties()
{
    m_format = std::make_shared<CAudioNull>();
    setAllowDelete(true);
}

void uFormatEditor::ReadProperties(const QVariantMap& bag)
{
    auto find = [&bag](const QString& key) -> QVariant {
        for (auto it = bag.cbegin(); it != bag.cend(); ++it)
            if (it.key().compare(key, Qt::CaseInsensitive) == 0)
                return it.value();
        return QVariant();
    };
    auto flag = [&find](const QString& key) {
        const QVariant v = find(key);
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
