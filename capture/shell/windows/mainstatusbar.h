// The main window's status bar: the lock state (a click on it locks or unlocks the system), a free
// panel, and the date and time, kept by the clock once a second.
#pragma once

#include <QObject>

#include <functional>

class QLabel;
class QMainWindow;

class MainStatusBar : public QObject {
    Q_OBJECT
public:
    // `lockClicked` runs when the operator clicks the lock panel.
    MainStatusBar(QMainWindow* window, std::function<void()> lockClicked);

    // Panels 1 to 4; nullptr for another number.
    QLabel* Panel(int index) const;
    void ShowLocked(bool locked);
    // The second panel takes the width the others leave once the window is wide enough for all.
    void FitSecondPanel(int windowWidth);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_panels[4] = {};
    std::function<void()> m_lockClicked;
};
