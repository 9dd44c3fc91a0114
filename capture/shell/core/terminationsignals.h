// SIGTERM, SIGINT and SIGHUP turned into a Qt signal on the event loop's thread, so the program
// closes in order (as when the system shuts down) instead of dying mid-write.
#pragma once

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // The program's first step: the three signals wait (blocked) until a TerminationSignals is in
    // place, so one sent at the very start ends the program in order too, never by the default
    // action. The constructor lets them through again; one that waited is then delivered to it.
    static void HoldUntilHandled();

    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void onReadable();
    QSocketNotifier* m_notifier = nullptr;
};
