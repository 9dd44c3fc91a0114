// The main window's status bar: the lock state (its picture and text; a click on either locks or
// unlocks the system), a free panel, and the date and time, kept by the clock once a second.
#pragma once

#include <QObject>

#include <functional>

class QLabel;
class QMainWindow;
class QWidget;

class MainStatusBar : public QObject {
    Q_OBJECT
public:
    // `lockClicked` runs when the operator clicks the lock panel.
    MainStatusBar(QMainWindow* window, std::function<void()> lockClicked);

    // Panels 1 to 4 (their texts); nullptr for another number.
    QLabel* Panel(int index) const;
    // The first panel's picture, beside its text, and the key of the image it shows: "LOCKED" or
    // "UNLOCKED".
    QLabel* LockPicture() const { return m_lockPicture; }
    QString LockImageKey() const { return m_lockImageKey; }
    void ShowLocked(bool locked);
    // The second panel takes the width the others leave once the window is wide enough for all.
    void FitSecondPanel(int windowWidth);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showLockPicture();

    QLabel* m_panels[4] = {};
    QWidget* m_lockPanel = nullptr;   // the first panel: picture and text
    QLabel* m_lockPicture = nullptr;
    QString m_lockImageKey;
    std::function<void()> m_lockClicked;
};
