// The capture program's window of one log: name, folder, sound card, level meters, recent events,
// active logic lines, the last DLS text, and the record, automatic-start and settings buttons.
// Its logic is LogControl; this class draws LogControl's state and forwards the operator's clicks.
#pragma once

#include "capture/shell/core/ilogwindow.h"
#include "capture/shell/logwindow/core/logcontrol.h"

#include <QWidget>

#include <memory>

class HistoryLines;
class HoverCommand;
class ILogControlParent;
class LevelMeterBar;
class LineListView;
class PathLabel;
class QCheckBox;
class QFrame;
class QLabel;
class NameLabel;
class QListWidget;
class QToolButton;

class frmLogControl : public QWidget, public ILogWindow {
    Q_OBJECT
public:
    // The window's 9615 x 2640 twips at a font: 641 x 176 pixels at the design font, and as much
    // larger as a larger font is (the desktop's larger fonts), so its texts keep their room.
    static QSize SizeAt(const QFont& font);

    explicit frmLogControl(ILogControlParent* parentForm = nullptr, QWidget* parent = nullptr);
    ~frmLogControl() override;

    LogControl& Control() { return *m_control; }
    const LogControl& Control() const { return *m_control; }

    // The log window's own members, forwarded to the logic.
    CLogRecorder* Logger() const override { return m_control->Logger(); }
    qint16 logNum() const override { return m_control->logNum(); }
    bool LogLocked() const { return m_control->LogLocked(); }
    ILogControlParent* ParentForm() const { return m_control->ParentForm(); }
    void setParentForm(ILogControlParent* parent) { m_control->setParentForm(parent); }

    // What the main window's list of log windows asks (ILogWindow).
    void setLogNum(qint16 number) override { m_control->setLogNum(number); }
    void Clean() override { m_control->Clean(); }
    void ShowWindow() override;
    void SetDisplayStatus(int status, const QString& toolTip) override { m_control->SetDisplayStatus(status, toolTip); }
    void MoveTo(int leftTwips, int topTwips) override;

    // Controls, named as the window's design names them.
    QLabel* lblLoggerNameDesc = nullptr;
    QLabel* lblLoggerName = nullptr;
    QLabel* lblLogPathDesc = nullptr;
    PathLabel* lblLogPath = nullptr;   // elided in the middle, whole in its tip
    QLabel* lblRecordingDeviceDesc = nullptr;
    NameLabel* lblRecordingDevice = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lblChannelmode = nullptr;
    QLabel* lblRecordingDurationDesc = nullptr;
    QLabel* lblRecordingDuration = nullptr;
    QLabel* lblRemainDesc = nullptr;
    QLabel* lblRecordingSpace = nullptr;
    QLabel* lblTextCaptureDesc = nullptr;
    QLabel* lblDLS = nullptr;
    QLabel* lblLogData = nullptr;
    LineListView* lstLogData = nullptr;   // recent events, newest last
    HistoryLines* historyLines = nullptr;
    QLabel* lblLogic = nullptr;
    QListWidget* lstActiveHardware = nullptr;
    QFrame* fraLevel = nullptr;
    LevelMeterBar* nctLeftVol = nullptr;
    LevelMeterBar* nctRightVol = nullptr;
    QFrame* picSilenceThreshold = nullptr;
    QToolButton* cmdRecord = nullptr;
    QCheckBox* chkAutostart = nullptr;
    HoverCommand* cmdSettings = nullptr;
    QLabel* picStatus = nullptr;
    QLabel* imgStatus = nullptr;
    QLabel* pnlLogDisabled = nullptr;

    // The pictures of lstLogImage16 ("enrecord", "disrecord", "enstop") and lstLogImg32
    // ("LOG_DISABLED", "LOG_PROBLEM", "LOG_WARN", "LOG_ENABLED").
    static QPixmap LogImage16(const QString& key);
    static QPixmap LogImg32(const QString& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void fitToFont();
    void refresh();
    void appendHistory(const QString& line);
    void placeThresholdMarker();

    std::unique_ptr<LogControl> m_control;
    QString m_autostartTag;   // "down" between a mouse press on the box and its click
    bool m_unloaded = false;
};
