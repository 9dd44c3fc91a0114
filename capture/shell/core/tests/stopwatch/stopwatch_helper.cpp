// A program whose stop never ends: its termination signals handled as the capture program handles
// them, the stop watch in use, and its main thread held from the start as by a call on a share that
// does not answer (the signal's byte is never read). Prints "ready" once the handler is in place.
#include "capture/shell/core/terminationsignals.h"

#include <QCoreApplication>

#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv)
{
    TerminationSignals::HoldUntilHandled();
    QCoreApplication app(argc, argv);
    TerminationSignals termination;
    TerminationSignals::UseStopWatch(true);
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
