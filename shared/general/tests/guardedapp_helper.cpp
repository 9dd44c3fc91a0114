// A program whose event handlers throw: it must keep running and say how many errors it caught.
// With "fault <debug folder>" a handler dies of a fatal signal instead, which must end the program.
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/guardedapplication.h"
#include "platform/errors/raisederror.h"

#include "platform/errors/diagnostics.h"

#include <QFile>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    GuardedCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args.at(1) == QLatin1String("bigwrite")) {
        // bigwrite <file> <debug folder>: writes past the file size limit the test set, and sends
        // one platform diagnostic line; a refused write prints its cause and exits 5.
        GeneralUtilities::SetDebugLevel(5);
        GeneralUtilities::SetDebugPath(args.at(3));
        DebugLog::setProgramName(QStringLiteral("Guarded"));
        platform::diagnostic(QStringLiteral("a line from a platform layer"));
        const int fd = ::open(QFile::encodeName(args.at(2)).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return 1;
        const std::string block(65536, 'x');
        ssize_t n = 0;
        int error = 0;
        for (int i = 0; i < 4 && n >= 0; ++i) {
            n = ::write(fd, block.data(), block.size());
            error = errno;
        }
        ::close(fd);
        if (n >= 0)
            return 0;
        std::printf("write failed: %s\n", std::strerror(error));
        std::fflush(stdout);
        return 5;
    }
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
