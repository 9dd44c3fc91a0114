// Hardware manager window.
#include "capture/engine/hardware/windows/frmhardwaremanager.h"

#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "platform/widgetry/windows/msgbox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace {

// The labels' fore colours, which are also the colours of input and output lines.
const QColor kInputColour(0xC0, 0x00, 0x00);
const QColor kOutputColour(0x00, 0x80, 0x00);

// Widgets and styles take their text colour from different palette roles. Setting the three of
// them lets one helper serve labels and check boxes.
void setForeColour(QWidget* widget, const QColor& colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::ButtonText, colour);
    p.setColor(QPalette::Text, colour);
    widget->setPalette(p);
}

}  // namespace

// Builds the widgets and connects the manager's signals but loads nothing. Load comes later, so
// listUnits is already connected when UnitsLoaded arrives and fills the list.
FrmHardwareManager::FrmHardwareManager(QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("frmHardwareManager"));
    setWindowTitle(QStringLiteral("Hardware Manager"));

    auto* top = new QHBoxLayout;
    auto* label4 = new QLabel(QStringLiteral("Card:"), this);
    label4->setObjectName(QStringLiteral("Label4"));
    m_comboCardNo = new QComboBox(this);
    m_comboCardNo->setObjectName(QStringLiteral("comboCardNo"));
    top->addWidget(label4);
    top->addWidget(m_comboCardNo, 1);

    auto* grid = new QGridLayout;
    const char* headings[] = {"In/Out 1 to 16", "In/Out 17 to 32", "In/Out 33 to 48"};
    for (int column = 0; column < 3; ++column) {
        auto* heading = new QLabel(QString::fromLatin1(headings[column]), this);
        heading->setObjectName(QStringLiteral("Label%1").arg(column + 1));
        grid->addWidget(heading, 0, column);
    }
    for (int i = 1; i <= kCheckBoxes; ++i) {
        auto* box = new QCheckBox(QStringLiteral("Hardware Item"), this);
        box->setObjectName(QStringLiteral("chkHardware_%1").arg(i));
        // The array is indexed by line number, from 1, so slot 0 stays unused.
        m_chkHardware[size_t(i)] = box;
        // Row 0 holds the headings and each column 16 boxes: box 17 goes to row 1 of column 1, box
        // 48 to row 16 of column 2.
        grid->addWidget(box, (i - 1) % 16 + 1, (i - 1) / 16);
        // A click (mouse release, or a key that toggles it) switches the line to the box's value.
        connect(box, &QCheckBox::clicked, this, [this, i](bool checked) { lineClicked(i, checked); });
    }

    auto* legend = new QHBoxLayout;
    m_lblInput = new QLabel(QStringLiteral("Red=Input"), this);
    m_lblInput->setObjectName(QStringLiteral("lblInput"));
    setForeColour(m_lblInput, kInputColour);
    m_lblOutput = new QLabel(QStringLiteral("Green=Output"), this);
    m_lblOutput->setObjectName(QStringLiteral("lblOutput"));
    setForeColour(m_lblOutput, kOutputColour);
    // A label has no click signal, so its mouse events are caught in eventFilter.
    m_lblOutput->installEventFilter(this);
    legend->addWidget(m_lblInput);
    legend->addStretch(1);
    legend->addWidget(m_lblOutput);

    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(grid);
    layout->addLayout(legend);
    setMinimumWidth(520);

    m_mPopupSys = new QMenu(QStringLiteral("&SysTray"), this);
    m_mPopupSys->setObjectName(QStringLiteral("mPopupSys"));
    m_mPopRestore = m_mPopupSys->addAction(QStringLiteral("&Restore"));
    m_mPopRestore->setObjectName(QStringLiteral("mPopRestore"));
    connect(m_mPopRestore, &QAction::triggered, this, &FrmHardwareManager::Restore);

    connect(m_comboCardNo, &QComboBox::currentIndexChanged, this, [this] { RefreshDisplay(); });
    connect(&m_manager, &HardwareManager::UnitsLoaded, this, &FrmHardwareManager::listUnits);
    // Polls come ten times a second, so the boxes are brought up to date only while they can be
    // seen. A minimised window still counts as visible in Qt, hence the second check.
    connect(&m_manager, &HardwareManager::LinesPolled, this, [this] {
        if (isVisible() && !isMinimized())
            UpdateDisplay();
    });

    // This callback is global and holds this window's pointer, so the destructor must clear it.
    HardwareCards::setRefreshDisplay([this] { RefreshDisplay(); });
    HardwareAPI::SetWarningHandler([](const QString& text) { MsgBox(text, vbExclamation); });
}

// Unload comes first, so a warning raised while the devices are closed still has a handler. After
// that the global callbacks are cleared, as one of them would point to a destroyed window.
FrmHardwareManager::~FrmHardwareManager()
{
    Unload();
    HardwareCards::setRefreshDisplay({});
    HardwareAPI::SetWarningHandler({});
}

QCheckBox* FrmHardwareManager::chkHardware(int index) const
{
    return index >= 1 && index <= kCheckBoxes ? m_chkHardware[size_t(index)] : nullptr;
}

void FrmHardwareManager::Load()
{
    // The check of m_tray keeps a second call from adding another icon.
    if (QSystemTrayIcon::isSystemTrayAvailable() && !m_tray) {
        m_tray = new QSystemTrayIcon(windowIcon(), this);
        m_tray->setToolTip(QStringLiteral("Brindle Hardware Manager"));
        m_tray->setContextMenu(m_mPopupSys);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                Restore();
        });
        m_tray->show();
    }
    hide();   // loaded into the notification area
    // Loading comes last and ends up in listUnits through UnitsLoaded, which fills the list and
    // the boxes.
    m_manager.LoadSettings(true);
}

void FrmHardwareManager::Unload()
{
    if (m_unloading)
        return;
    // The flag is not cleared again. It makes a second call, such as the destructor's after an
    // earlier Unload, return at once, and it lets closeEvent accept the close.
    m_unloading = true;
    m_manager.Unload();
    if (m_tray) {
        m_tray->hide();
        // Deleted later because the call may come from a signal of the icon itself, which must
        // survive until control is back in the event loop.
        m_tray->deleteLater();
        m_tray = nullptr;
    }
}

void FrmHardwareManager::Restore()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    showNormal();
    raise();
    activateWindow();
    // Polls skip the boxes while the window is hidden, so they may show old states until this
    // refresh.
    UpdateDisplay();
}

int FrmHardwareManager::selectedUnit() const
{
    // An empty list has index -1 and gives 0, which RefreshDisplay and UpdateDisplay treat as no
    // unit.
    return m_comboCardNo->currentIndex() + 1;
}

void FrmHardwareManager::listUnits()
{
    // Clearing and refilling the list changes its current index, and each change would run
    // RefreshDisplay on a half-built list. With the signals blocked it runs once, below. A reload
    // goes back to the first unit.
    const QSignalBlocker block(m_comboCardNo);
    m_comboCardNo->clear();
    m_comboCardNo->addItems(m_manager.UnitList());
    m_comboCardNo->setCurrentIndex(0);
    RefreshDisplay();
}

void FrmHardwareManager::RefreshDisplay()
{
    const int unit = selectedUnit();
    // Without a valid unit the total is 0, so the loop hides the boxes and does not reach the
    // unit's lines.
    const int total = unit >= 1 && unit <= 3 ? HardwareAPI::Unit(unit).TotalLines : 0;
    for (int i = 1; i <= kCheckBoxes; ++i) {
        QCheckBox* box = m_chkHardware[size_t(i)];
        if (i > total) {
            box->hide();
            continue;
        }
        const HardwareLineRecord& line = HardwareAPI::Unit(unit).Lines[size_t(i)];
        const QString caption = line.Description.trimmed();
        box->setText(caption.isEmpty() ? QStringLiteral("No description") : caption);
        setForeColour(box, line.PortType == 0 ? kInputColour : kOutputColour);
        box->show();
    }
    UpdateDisplay();
}

void FrmHardwareManager::UpdateDisplay()
{
    const int unit = selectedUnit();
    if (unit < 1 || unit > 3)
        return;
    // Capped so that a unit with more lines than there are boxes cannot run past the end of the
    // array.
    const int total = std::min<int>(HardwareAPI::Unit(unit).TotalLines, kCheckBoxes);
    // setChecked does not emit clicked, so showing a state does not switch the line again.
    for (int i = 1; i <= total; ++i)
        m_chkHardware[size_t(i)]->setChecked(HardwareAPI::Unit(unit).Lines[size_t(i)].State);
}

void FrmHardwareManager::lineClicked(int index, bool checked)
{
    m_manager.SwitchCheckBox(m_comboCardNo->currentIndex(), index, checked);
}

void FrmHardwareManager::closeEvent(QCloseEvent* event)
{
    if (m_unloading) {
        event->accept();
        return;
    }
    // Closed from the title bar: back to the notification area, the polling goes on. The program's
    // end unloads the window first.
    event->ignore();
    hide();
}

// Minimising hides the window, which leaves the tray icon to bring it back. Other state changes
// refresh the boxes, since polls passed them over while the window was minimised.
void FrmHardwareManager::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (isMinimized())
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);   // after the show that minimised it
    else
        UpdateDisplay();
}

// Escape hides the window without a close event and the manager goes on polling; other keys get
// the default handling.
void FrmHardwareManager::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();   // minimised into the notification area
        return;
    }
    QWidget::keyPressEvent(event);
}

// Releasing the left button on the output legend sends the test pulse, and returning true keeps
// the event from the label. The event type is checked first, which makes the cast to a mouse event
// valid.
bool FrmHardwareManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_lblOutput && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_manager.SendTestPulse();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
