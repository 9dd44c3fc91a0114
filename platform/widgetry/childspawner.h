// Every child process of the program is started by a small process of its own (the spawner),
// forked when the program starts, before any log's file is open. A child forked from the program
// itself would hold every file the program has open until its exec, and closing a file of a share
// whose server has gone at that exec waits for the server: the start, and whoever waits for it,
// would stand. The spawner holds no such file, so neither do the children it starts.
//
// The program and the spawner talk over a socket pair: a start request carries the program, its
// arguments, folder and environment (and, when asked for, the write end of a pipe for the child's
// errors); the spawner answers with the child's process id (and a process file descriptor of it)
// or why it did not start, and later with how it ended. Only async-signal-safe calls are made in
// the spawner, so it may also be forked late from a program with threads (then it first closes
// every file it inherited).
//
// A spawner may be killed (the memory killer, an administrator). The program is never forked from
// again once its first spawner runs: that spawner makes a second one at once, which stands by,
// and takes the place of the first when it ends, making a new one to stand by in turn. The
// program is the subreaper of its children's children, so the children of a spawner that ended
// become its own: it follows them to their true end (their process file descriptors tell it when,
// and how) and reports it as the spawner would have. A start the spawner had not yet forked goes
// to the one standing in; a child tells the program of itself before its exec, so none runs that
// the program has not heard of. What befalls the spawners is said (SetNotice). The program reaps
// what it adopts: a child of another session at any time (a detached start's leftovers, which no
// one else waits for), and once a spawner has ended any child it adopts, so nothing else in such a
// program may wait for children of its own.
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
        // Ended: false when the child's end was seen but not how it ended (it was no longer the
        // program's to reap); status then means nothing.
        bool statusKnown = true;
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
    // The process id of the spawner that starts children now (0 when none does), and of the one
    // standing by to take its place (0 when none does yet).
    static qint64 SpawnerPid();
    static qint64 StandbyPid();

    // Hands a start to the spawner; the listener is called, on the spawner's reader thread, with
    // each report until Ended (NotStarted ends it too; a detached start ends with its first
    // report). Returns the start's id, 0 when no spawner can start it (the listener is then never
    // called).
    static quint64 Start(const Request& request, Listener listener);
    // Sends signal to a start's child while it has not been reaped.
    static void Signal(quint64 id, int signal);
    // No more reports for this start (its listener is gone once this returns).
    static void Forget(quint64 id);

    // Told, on the spawner's reader thread, what befalls the spawners: one that ended, the one that
    // takes its place, none left to start anything. Empty: nobody is told. Once this returns, the
    // notice set before is no longer called.
    static void SetNotice(std::function<void(const QString& text)> notice);
};

}  // namespace platform
