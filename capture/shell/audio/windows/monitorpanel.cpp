// The monitor panel's controls and their wiring to the live monitor.
#include "capture/shell/audio/windows/monitorpanel.h"

#include "capture/shell/audio/livemonitor.h"
#include "platform/widgetry/windows/msgbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

// Draws the monitor panel and keeps it in step with the live monitor in both directions. An
// operator's action goes from a control's signal to a setter of LiveMonitor, and the monitor
// answers through stateChanged, which makes refresh read its whole state back into the controls.
// The panel keeps no monitoring state of its own, so what it shows is what the monitor last
// reported. The flag m_refreshing breaks the loop: while refresh writes to the controls, their
// signals are not passed back. The name display repaints itself from the name and active flag that
// refresh gives it.
MonitorNameDisplay::MonitorNameDisplay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("picCurrMonitor"));
    QFont f = font();
    f.setPointSize(18);
    f.setBold(true);
    setFont(f);
    // Measured after setFont, so the height fits the 18 point bold type and not the inherited
    // font.
    setMinimumHeight(fontMetrics().height() + 8);
}

QSize MonitorNameDisplay::sizeHint() const
{
    return QSize(240, fontMetrics().height() + 12);
}

void MonitorNameDisplay::setName(const QString& name)
{
    // refresh calls this on every state change, so an unchanged name must not cause a repaint.
    if (name != m_name) {
        m_name = name;
        update();
    }
}

void MonitorNameDisplay::setActive(bool active)
{
    if (active != m_active) {
        m_active = active;
        update();
    }
}

void MonitorNameDisplay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_active ? QColor(Qt::black) : palette().color(QPalette::Button));
    // With no name the background alone is painted, which also wipes the name shown before.
    if (m_name.isEmpty())
        return;
    p.setPen(m_active ? QColor(0, 255, 0) : palette().color(QPalette::ButtonText));
    const QFontMetrics fm(font());
    // A name wider than the display would get a negative start: 300 pixels in a width of 240 gives
    // -30. It is held at 0 so the beginning stays readable and the end is cut off.
    const int x = std::max(0, (width() - fm.horizontalAdvance(m_name)) / 2);
    // drawText takes the baseline, not the top, hence the ascent: height 40, font height 30 and
    // ascent 24 give 5 + 24 = 29.
    const int y = (height() - fm.height()) / 2 + fm.ascent();
    p.drawText(x, y, m_name);
}

MonitorPanel::MonitorPanel(LiveMonitor& monitor, QWidget* parent)
    : QWidget(parent), m_monitor(monitor)
{
    setObjectName(QStringLiteral("picMonitor"));
    m_chk = new QCheckBox(QStringLiteral("Monitor Inputs"), this);
    m_chk->setObjectName(QStringLiteral("chkMonitoring"));
    m_optScan = new QRadioButton(QStringLiteral("Autoscan Inputs, changing every "), this);
    m_optScan->setObjectName(QStringLiteral("optMonitorAutoScan"));
    m_spn = new QSpinBox(this);
    m_spn->setObjectName(QStringLiteral("spnTimeToListen"));
    // Set before valueChanged is connected, so a value moved into the range here does not reach
    // the monitor as an operator's choice.
    m_spn->setRange(LiveMonitor::kScanMinSeconds, LiveMonitor::kScanMaxSeconds);
    m_label1 = new QLabel(QStringLiteral("seconds."), this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_optSelect = new QRadioButton(QStringLiteral("Select a log to monitor:"), this);
    m_optSelect->setObjectName(QStringLiteral("optMonitorSelectLog"));
    m_cbo = new QComboBox(this);
    m_cbo->setObjectName(QStringLiteral("cboStream"));
    m_cbo->setMinimumContentsLength(16);
    m_name = new MonitorNameDisplay(this);
    m_vol = new QDial(this);
    m_vol->setObjectName(QStringLiteral("sldMonVol"));
    m_vol->setRange(0, 100);
    m_vol->setNotchesVisible(true);
    m_vol->setFixedSize(48, 48);
    m_vol->setToolTip(QStringLiteral("Monitor volume"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_chk, 0, 0, 1, 4);
    auto* scanRow = new QHBoxLayout;
    scanRow->addWidget(m_optScan);
    scanRow->addWidget(m_spn);
    scanRow->addWidget(m_label1);
    scanRow->addStretch();
    grid->addLayout(scanRow, 1, 0, 1, 4);
    auto* selectRow = new QHBoxLayout;
    selectRow->addWidget(m_optSelect);
    selectRow->addWidget(m_cbo, 1);
    grid->addLayout(selectRow, 2, 0, 1, 4);
    grid->addWidget(m_name, 3, 0, 1, 3);
    grid->addWidget(m_vol, 3, 3);
    grid->setColumnStretch(0, 1);

    connect(m_chk, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_refreshing)
            m_monitor.setMonitoringChecked(on);
    });
    connect(m_optScan, &QRadioButton::clicked, this, [this] {
        if (!m_refreshing)
            m_monitor.selectAutoScan(true);
    });
    connect(m_optSelect, &QRadioButton::clicked, this, [this] {
        if (!m_refreshing)
            m_monitor.selectAutoScan(false);
    });
    // Unlike clicked and activated, valueChanged also fires when the program sets the value, so
    // here and at the dial the guard is essential: without it refresh would write back to the
    // monitor.
    connect(m_spn, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_refreshing)
            m_monitor.setScanText(QString::number(v));
    });
    connect(m_cbo, &QComboBox::activated, this, [this](int index) {
        if (!m_refreshing)
            m_monitor.selectItem(index);
    });
    connect(m_vol, &QDial::valueChanged, this, [this](int v) {
        if (!m_refreshing)
            m_monitor.setVolume(v);
    });
    connect(&m_monitor, &LiveMonitor::stateChanged, this, &MonitorPanel::refresh);
    connect(&m_monitor, &LiveMonitor::message, this, [](const QString& text) { MsgBox(text, vbInformation); });
    // Nothing has been signalled yet, so the controls take their first state from this call.
    refresh();
}

void MonitorPanel::refresh()
{
    m_refreshing = true;
    const bool active = m_monitor.PanelActive();
    const bool scan = m_monitor.AutoScan();
    m_chk->setChecked(m_monitor.MonitoringChecked());
    m_chk->setEnabled(m_monitor.CheckEnabled());
    // The two buttons exclude each other as children of one parent, and Qt ignores unchecking the
    // one that is checked. The call with true does the switching, so both calls are needed to
    // cover both directions.
    m_optScan->setChecked(scan);
    m_optSelect->setChecked(!scan);
    m_optScan->setEnabled(active);
    m_optSelect->setEnabled(active);
    m_spn->setEnabled(active && scan);
    m_label1->setEnabled(active && scan);
    m_cbo->setEnabled(active && !scan);
    m_vol->setEnabled(active);
    m_vol->setValue(m_monitor.Volume());
    bool ok = false;
    // Text that is no whole number leaves the box at its last value. A number outside the range is
    // clamped by the box, and the guard keeps the clamped value from going back to the monitor.
    const int seconds = m_monitor.ScanText().trimmed().toInt(&ok);
    if (ok)
        m_spn->setValue(seconds);
    // The list: rebuilt only when it changed, so an open drop-down is not disturbed.
    const auto& items = m_monitor.Items();
    bool same = m_cbo->count() == items.size();
    // Name and log number both count: a renamed log, or another log under the same name, forces a
    // rebuild.
    for (int i = 0; same && i < items.size(); ++i)
        same = m_cbo->itemText(i) == items[i].Name && m_cbo->itemData(i).toInt() == items[i].LogNum;
    if (!same) {
        m_cbo->clear();
        for (const auto& item : items)
            m_cbo->addItem(item.Name, int(item.LogNum));
    }
    // Needed after a rebuild too, since filling an emptied list selects its first entry by itself.
    m_cbo->setCurrentIndex(m_monitor.SelectedIndex());
    m_name->setActive(m_monitor.Monitoring() && active);
    m_name->setName(m_monitor.ShownName());
    // Nothing above returns early. A return added before this line would leave the controls dead
    // to the operator.
    m_refreshing = false;
}
