// What a termination signal (SIGTERM, SIGINT, SIGHUP: a service manager's stop, the end of a
// session) does while the program starts, until its main window takes over (End). The start ends
// in order at its first box or window that waits for the operator: the one open, and any opened
// after the signal, is closed unanswered (as Escape closes it), and the step of the start that
// showed it ends the start there (CaptureStartup::Stop), so the settings store stays as it was.
// Windows open over one another close one at a time from the top, each once no wait that turns the
// event loop (a commit on a slow disk) runs under it: the code that opened one goes on before the
// one below it closes, and nothing is cut short half-written. A start that meets no box goes on to
// the main window, which then closes in order (CaptureProgram::CloseOnTermination with signal()).
#pragma once

#include <QObject>
#include <QTimer>

class CaptureStartup;
class TerminationSignals;

class StartUpStop : public QObject {
    Q_OBJECT
public:
    StartUpStop(TerminationSignals& termination, CaptureStartup& startup);
    ~StartUpStop() override;
    StartUpStop(const StartUpStop&) = delete;
    StartUpStop& operator=(const StartUpStop&) = delete;

    // The first signal that came (0: none yet).
    int signal() const { return m_signal; }
    // The main window takes over the signals: nothing is closed from here.
    void End();

private:
    void onSignal(int signalNumber);
    void closeTopWindow();

    CaptureStartup& m_startup;
    QMetaObject::Connection m_connection;
    // Looks for the next window to close while the stop waits for the start to end.
    QTimer m_closing;
    int m_signal = 0;
};
