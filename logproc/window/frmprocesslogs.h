// The log processor's window: the working layout (action list, current file, two progress bars) and
// the finished layout (a caption and the restart button). It shows what the engine reports.
#pragma once

#include "logproc/core/windowsizelimiter.h"

#include <optional>
#include <QWidget>

class LogProcessor;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;

class FrmProcessLogs : public QWidget {
    Q_OBJECT
public:
    explicit FrmProcessLogs(LogProcessor* engine, QWidget* parent = nullptr);
    ~FrmProcessLogs() override;

    // Shows the window as the program starts it. Started by the capture program (/SILENT), the
    // processor works in the background: the window opens minimised, without taking the focus, and
    // a pass's layout changes leave it so until the operator brings it up (every hour it would lie
    // over the capture program's main window). Started by a person, it opens as the design has it.
    void Open(bool background);
    bool background() const { return m_background; }

    // The box a windowed program shows for CustomMessageBox.
    static QString showMessageBox(const QString& prompt, const QStringList& buttons, const QString& title, int style);

    bool ProcessorActive() const { return m_active; }
    QTreeWidget* lvwItems() const { return m_lvwItems; }
    QLabel* lblCurrentFile() const { return m_lblCurrentFile; }
    QLabel* lblAllDone() const { return m_lblAllDone; }
    QPushButton* cmdRestart() const { return m_cmdRestart; }
    QProgressBar* prgFile() const { return m_prgFile; }
    QProgressBar* prgLog() const { return m_prgLog; }
    QWidget* fraActive() const { return m_fraActive; }
    QWidget* picDone() const { return m_picDone; }
    const WindowSizeLimiter& sizer() const { return m_sizer; }
    static constexpr double kTwipsPerPixel = 15.0;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetProcessorActive(bool active);
    // Moves the frame into the free area, and again when the window manager reports it outside.
    void keepInside();
    void insideAgain();
    void applyLimits();
    void refreshItems();
    // The list's columns share its width where their design widths would need a sideways scroll
    // bar (never narrower than their captions).
    void fitColumns();
    static QString windowKey();

    LogProcessor* m_engine;
    WindowSizeLimiter m_sizer;
    static constexpr int kInsideRequests = 4;
    int m_insideRequests = 0;   // how often a frame reported outside is moved in again
    // The place the working window stood at before the finished one was centred, while a late
    // answer of the window manager's may still take it back there (a few seconds after the change).
    std::optional<QPoint> m_placeBeforeCentre;
    bool m_active = false;
    bool m_background = false;
    QTabWidget* m_tabMain = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_fraActive = nullptr;
    QWidget* m_picDone = nullptr;
    QTreeWidget* m_lvwItems = nullptr;
    QLabel* m_lblCurrentFile = nullptr;
    QLabel* m_lblAllDone = nullptr;
    QPushButton* m_cmdRestart = nullptr;
    QProgressBar* m_prgFile = nullptr;
    QProgressBar* m_prgLog = nullptr;
};
