// The application object of the system's console programs: an error thrown by an event handler
// is written to the debug log and the event loop goes on, so one bad event never ends a recording.
#pragma once

#include <QCoreApplication>

#include <functional>

// What every program of the system does first, before any file is written or device opened:
// - SIGXFSZ is ignored, so a write past the file size limit fails with EFBIG and is reported like a
//   full disk, instead of ending the program with a recording half written;
// - the platform layers' diagnostic lines (settings and log files refused, message windows, the
//   wave devices and alsa-lib) go to the debug log.
// GuardedCoreApplication does this; a windowed program calls it before making its QApplication.
// Calling it again changes nothing.
void PrepareProgram();

// Runs one event's dispatch: what its handler throws is written to the debug log and counted in
// GuardedCoreApplication::caughtErrors(), and the event counts as not handled. The notify of every
// application object of the system, console or windowed, goes through it.
bool DispatchGuarded(const std::function<bool()>& dispatch);

class GuardedCoreApplication : public QCoreApplication {
public:
    GuardedCoreApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Errors caught since the program started (for tests and diagnostics).
    static int caughtErrors();
};
