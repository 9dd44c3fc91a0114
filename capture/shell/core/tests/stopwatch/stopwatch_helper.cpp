// A program whose stop never ends: its termination signals handled as the capture program handles
// them, the stop watch in use, and its main thread held from the start (the signal's byte is never
// read). Prints "ready" once the handler is in place. Its main thread waits either in pause(), which
// a signal ends, or, with "unending", with every signal blocked, as a call on a share whose server
// has gone waits: no signal's handler runs on it.
#include "capture/shell/core/terminationsignals.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    TerminationSignals::HoldUntilHandled();
    QCoreApplication app(argc, argv);
    TerminationSignals termination;
    TerminationSignals::UseStopWatch(true);
    const bool unending = argc > 1 && std::strcmp(argv[1], "unending") == 0;
    if (unending) {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
