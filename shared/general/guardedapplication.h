// The application object of the system's console programs: an error thrown by an event handler
// is written to the debug log and the event loop goes on, so one bad event never ends a recording.
#pragma once

#include <QCoreApplication>

class GuardedCoreApplication : public QCoreApplication {
public:
    GuardedCoreApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Errors caught since the program started (for tests and diagnostics).
    static int caughtErrors();
};
