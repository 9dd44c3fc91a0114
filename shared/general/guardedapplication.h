// The application object of the system's console programs: an error thrown by an event handler
// is written to the debug log and the event loop goes on, so one bad event never ends a recording.
#pragma once

#include <QCoreApplication>

// What every program of the system does first, before any file is written or device opened:
// - SIGXFSZ is ignored, so a write past the file size limit fails with EFBIG and is reported like a
//   full disk, instead of ending the program with a recording half written;
// - the platform layers' diagnostic lines (settings and log files refused, message windows, the
//   wave devices and alsa-lib) go to the debug log.
// GuardedCoreApplication does this; a windowed program calls it before making its QApplication.
// Calling it again changes nothing.
void PrepareProgram();

class GuardedCoreApplication : public QCoreApplication {
public:
    GuardedCoreApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Errors caught since the program started (for tests and diagnostics).
    static int caughtErrors();
};
