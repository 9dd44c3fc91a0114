// The thread that writes the debug log's lines, so that no caller (the event loop least of all)
// waits on the folder they go to: it may lie on a home share whose server has gone. A caller hands
// a line over and goes on; the lines are written in the order given. The queue is bounded: a line
// that finds it full, or that its file does not take, is counted, and the count is said in the log
// ("N debug lines could not be written") once lines go in again.
//
// The thread uses only the system's calls and its own state, which is never destroyed: the
// program's end waits for its lines a bounded time (kEndWaitMs) and never for a folder that does
// not answer. A child forked without exec starts a thread of its own for its own lines.
#pragma once

#include <QByteArray>

namespace DebugLogThread {

// One line, made by its caller: the folder (its native name, without a closing separator), the
// file's name in it, the line with its line end, and the time it shows ("hh:mm:ss"), which the
// count of lost lines that may follow it shows too. privateFolder: a folder of the program's own,
// made (mode 0700) when missing.
struct Line {
    QByteArray folder;
    QByteArray name;
    QByteArray bytes;
    QByteArray time;
    bool privateFolder = false;
};

// At most this many lines wait to be written; more are counted as lost.
constexpr int kMostWaiting = 20000;
// How long the program's end waits for the lines given before it.
constexpr int kEndWaitMs = 2000;

// Makes each missing folder of path with mode 0700 (the program's own debug folder); true when it is there.
bool makePrivateFolders(const QByteArray& path);

// Never waits on a disk: the line is queued, or counted when the queue is full.
void give(Line line);
// Waits at most ms until every line given before the call has been written or counted as lost;
// false when the time ran out.
bool flush(int ms);
// The lines counted as lost and not yet said in the log.
quint64 unsaidLost();
// Once the lines given are done (waited for kEndWaitMs at most), no lost line is left to say (a
// test's fresh start).
void forgetLost();

}  // namespace DebugLogThread
