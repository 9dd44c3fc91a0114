// The operator's exit waits for the conversions of the logs' last segments (their temporary WAVs
// to MP3 or WMA): this window shows how far they are, and its button leaves the rest for the next
// start to convert instead (the running one then has a few seconds more).
#pragma once

#include <QDialog>

class ConversionQueue;
class QLabel;
class QProgressBar;
class QPushButton;

class ClosingConversions : public QDialog {
    Q_OBJECT
public:
    // leaveBoundMs: the running conversion's time once the operator leaves the rest.
    ClosingConversions(ConversionQueue& queue, int leaveBoundMs, QWidget* owner);

    QLabel* lblProgress = nullptr;   // how many are done
    QLabel* lblFile = nullptr;       // the one converted now
    QProgressBar* prgConversions = nullptr;
    QPushButton* cmdLeave = nullptr;

protected:
    // The window goes with the wait, never before it: closing it is leaving the rest.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void leave();

    ConversionQueue& m_queue;
    int m_leaveBoundMs;
    int m_total = 0;
};
