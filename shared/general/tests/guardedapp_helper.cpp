// A program whose event handlers throw: it must keep running and say how many errors it caught.
// With "fault <debug folder>" a handler dies of a fatal signal instead, which must end the program.
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/guardedapplication.h"
#include "platform/errors/raisederror.h"

#include <QTimer>
#include <csignal>
#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv)
{
    GuardedCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("fault")) {
        GeneralUtilities::SetDebugLevel(5);
        GeneralUtilities::SetDebugPath(args.at(2));
        DebugLog::setProgramName(QStringLiteral("Guarded"));
        InstallExceptionFilter();
        QTimer::singleShot(0, [] { ::raise(SIGSEGV); });
        QTimer::singleShot(20, [] {
            std::printf("went on after the fault caught %d\n", GuardedCoreApplication::caughtErrors());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
        return app.exec();
    }
    QTimer::singleShot(0, [] { throw std::runtime_error("handler failed"); });
    QTimer::singleShot(1, [] { throw RaisedError(10000, QStringLiteral("Test.Handler"), QStringLiteral("raised")); });
    QTimer::singleShot(2, [] { throw 42; });
    QTimer::singleShot(20, [] {
        std::printf("caught %d\n", GuardedCoreApplication::caughtErrors());
        std::fflush(stdout);
        QCoreApplication::exit(7);
    });
    return app.exec();
}
