// Event dispatch that keeps going when a handler throws.
#include "shared/general/guardedapplication.h"

#include "shared/general/bdgeneral.h"

#include "platform/errors/diagnostics.h"
#include "platform/errors/guard.h"

#include <atomic>
#include <csignal>

namespace {
// Atomic because Qt calls notify on the receiver's thread, so two threads may count at once.
std::atomic<int> g_caught{0};

void report(const QString& what)
{
    ++g_caught;
    WriteDebugLog(QStringLiteral("Unhandled error in an event handler: ") + what, dlDetail, 0);
}
}  // namespace

void PrepareProgram()
{
    std::signal(SIGXFSZ, SIG_IGN);
    platform::setDiagnosticHandler([](const QString& text) { WriteDebugLog(text, dlProcedure); });
}

namespace {
// Runs before QCoreApplication's own constructor.
int& prepared(int& argc)
{
    PrepareProgram();
    // The same reference reaches QCoreApplication, which needs argc valid for its whole life.
    return argc;
}
}  // namespace

GuardedCoreApplication::GuardedCoreApplication(int& argc, char** argv)
    : QCoreApplication(prepared(argc), argv)
{
}

bool DispatchGuarded(const std::function<bool()>& dispatch)
{
    // Stays false when dispatch throws, since the assignment below is then never reached.
    bool handled = false;
    platform::guarded([&] { handled = dispatch(); },
                      [](const platform::CaughtError& e) {
                          // Only a raised error has its number and source logged too.
                          report(e.raised ? QStringLiteral("%1 (%2, %3)").arg(e.description).arg(e.number).arg(e.source)
                                          : e.description);
                      });
    return handled;
}

bool GuardedCoreApplication::notify(QObject* receiver, QEvent* event)
{
    // The qualified name matters: a plain notify would call this override again without end.
    return DispatchGuarded([&] { return QCoreApplication::notify(receiver, event); });
}

int GuardedCoreApplication::caughtErrors()
{
    return g_caught.load();
}
