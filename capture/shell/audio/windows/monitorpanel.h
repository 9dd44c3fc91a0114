// The monitor panel of the main window (picMonitor): shows the live monitor's state and hands the
// operator's clicks to it.
#pragma once

#include <QWidget>

class LiveMonitor;
class QCheckBox;
class QComboBox;
class QDial;
class QLabel;
class QRadioButton;
class QSpinBox;

// The name display (picCurrMonitor): the monitored log's name, centred, in large type.
class MonitorNameDisplay : public QWidget {
    Q_OBJECT
public:
    explicit MonitorNameDisplay(QWidget* parent = nullptr);
    void setName(const QString& name);
    void setActive(bool active);   // black while monitoring, button face otherwise
    QString name() const { return m_name; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    bool m_active = false;
};

class MonitorPanel : public QWidget {
    Q_OBJECT
public:
    explicit MonitorPanel(LiveMonitor& monitor, QWidget* parent = nullptr);

    QCheckBox* chkMonitoring() const { return m_chk; }
    QRadioButton* optMonitorAutoScan() const { return m_optScan; }
    QSpinBox* spnTimeToListen() const { return m_spn; }
    QRadioButton* optMonitorSelectLog() const { return m_optSelect; }
    QComboBox* cboStream() const { return m_cbo; }
    MonitorNameDisplay* picCurrMonitor() const { return m_name; }
    QDial* sldMonVol() const { return m_vol; }

    // Brings every control in line with the monitor.
    void refresh();

private:
    LiveMonitor& m_monitor;
    QCheckBox* m_chk;
    QRadioButton* m_optScan;
    QSpinBox* m_spn;
    QLabel* m_label1;
    QRadioButton* m_optSelect;
    QComboBox* m_cbo;
    MonitorNameDisplay* m_name;
    QDial* m_vol;
    bool m_refreshing = false;
};
