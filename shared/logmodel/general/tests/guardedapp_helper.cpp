// A program whose event handlers throw: it must keep running and say how many errors it caught.
#include "shared/logmodel/general/guardedapplication.h"
#include "shared/logmodel/general/raisederror.h"

#include <QTimer>
#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv)
{
    GuardedCoreApplication app(argc, argv);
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
