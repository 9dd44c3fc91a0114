// SIGTERM, SIGINT and SIGHUP turned into a Qt signal on the event loop's thread, so the program
// closes in order (as when the system shuts down) instead of dying mid-write.
#pragma once

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void onReadable();
    QSocketNotifier* m_notifier = nullptr;
};
