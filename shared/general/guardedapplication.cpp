// Event dispatch that keeps going when a handler throws.
#include "shared/general/guardedapplication.h"

#include "shared/general/bdgeneral.h"
#include "platform/errors/raisederror.h"

#include "platform/errors/diagnostics.h"

#include <atomic>
#include <csignal>
#include <exception>

namespace {
std::atomic<int> g_caught{0};

void report(const QString& what)
{
    ++g_caught;
    WriteDebugLog(QStringLiteral("Unhandled error in an event handler: ") + what, -1, 0);
}
}  // namespace

void PrepareProgram()
{
    std::signal(SIGXFSZ, SIG_IGN);
    platform::setDiagnosticHandler([](const QString& text) { WriteDebugLog(text, 5); });
}

namespace {
// Runs before QCoreApplication's own constructor.
int& prepared(int& argc)
{
    PrepareProgram();
    return argc;
}
}  // namespace

GuardedCoreApplication::GuardedCoreApplication(int& argc, char** argv)
    : QCoreApplication(prepared(argc), argv)
{
}

bool GuardedCoreApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (const RaisedError& e) {
        report(QStringLiteral("%1 (%2, %3)").arg(e.Description).arg(e.Number).arg(e.Source));
    } catch (const std::exception& e) {
        report(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        report(QStringLiteral("unknown error"));
    }
    return false;
}

int GuardedCoreApplication::caughtErrors()
{
    return g_caught.load();
}
