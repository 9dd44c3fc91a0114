// Every child process of the program is started by a small process of its own (the spawner),
// forked when the program starts, before any log's file is open. A child forked from the program
// itself would hold every file the program has open until its exec, and closing a file of a share
// whose server has gone at that exec waits for the server: the start, and whoever waits for it,
// would stand. The spawner holds no such file, so neither do the children it starts.
//
// The program and the spawner talk over a socket pair: a start request carries the program, its
// arguments, folder and environment (and, when asked for, the write end of a pipe for the child's
// errors); the spawner answers with the child's process id or why it did not start, and later with
// how it ended. Only async-signal-safe calls are made in the spawner, so it may also be forked late
// from a program with threads (then it first closes every file it inherited).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace platform {

class ChildSpawner {
public:
    // What the spawner said of one start.
    struct Report {
        enum class Kind { Started, NotStarted, Ended };
        Kind kind = Kind::Ended;
        qint64 pid = 0;     // Started
        int error = 0;      // NotStarted: the errno of the failed step
        int status = 0;     // Ended: the wait status
    };
    using Listener = std::function<void(const Report&)>;

    struct Request {
        QString program;
        QStringList arguments;
        QString workingDirectory;   // empty: the spawner's
        bool detached = false;      // in a session of its own; its end is not reported
        int errorPipe = -1;         // given: the child's standard error (the caller keeps its own copy)
    };

    // Forks the spawner. Call first in main(), while the program has one thread and no file of a
    // log is open. Without it, the first start forks the spawner then.
    static void StartEarly();
    // The spawner's process id (0 when none runs).
    static qint64 SpawnerPid();

    // Hands a start to the spawner; the listener is called, on the spawner's reader thread, with
    // each report until Ended (NotStarted ends it too). Returns the start's id, 0 when the spawner
    // cannot be reached (the listener is then never called).
    static quint64 Start(const Request& request, Listener listener);
    // Sends signal to a start's child while it has not been reaped.
    static void Signal(quint64 id, int signal);
    // No more reports for this start (its listener is gone once this returns).
    static void Forget(quint64 id);
};

}  // namespace platform
