// Changes to the system directory file (the players' list of logs), which the operator may keep on
// a share: each is read, changed and saved on a worker, never on the event loop, and in the order
// the changes were asked for (a later change reads what an earlier one wrote), in the one queue of
// the file (OrderedWork::ForFile), which the directory manager's saves go through too. A file that
// cannot be read whole is never saved over: that would drop the entries it still holds.
#pragma once

#include <QFuture>
#include <QString>

#include <functional>

class CArvoDirectory;

class DirectoryFileEdits {
public:
    struct Result {
        enum class Outcome {
            Saved,        // changed and written
            Unchanged,    // read whole, nothing to change
            Unreadable,   // could not be read whole: left as it was
            NotSaved,     // changed, and the write failed
            NoFolder,     // the folder of a file not there yet could not be made
        };
        Outcome outcome = Outcome::Unchanged;
        QString error;   // what went wrong, for the debug log or the operator
        bool ok() const { return outcome == Outcome::Saved || outcome == Outcome::Unchanged; }
    };
    // Changes the directory as read; true when it changed and is to be saved. Runs on a worker.
    using Edit = std::function<bool(CArvoDirectory& directory)>;
    enum class Start {
        FromTheFile,   // the file as it stands (made when missing, as opening a directory file makes it)
        Empty,         // a directory rebuilt from nothing: the file is only written
    };

    // Queues edit of file after every change queued before; its future holds the result. The
    // folder of a file that does not exist yet is made first. what names the work while it runs.
    static QFuture<Result> Queue(const QString& what, const QString& file, Edit edit, Start start = Start::FromTheFile);
    // As Queue, for a caller that does not wait: a change that was not made is said in the debug log.
    static void Post(const QString& what, const QString& file, Edit edit);

    // The log in folder location under name, added at the top level with the log's GUID (a new one
    // when guid is empty).
    static Edit AddLog(const QString& location, const QString& name, const QString& guid);
    // Removes the first top-level entry whose location is location, compared literally (a folder
    // name with '*' or '?' in it matches only itself).
    static Edit RemoveLog(const QString& location);
    // In one reading of the file: the log's entry at from removed and the log added at to under name,
    // with the removed entry's GUID (without one, the GUID its settings file there holds).
    static Edit MoveLog(const QString& from, const QString& to, const QString& name);

    // For tests: waits at most ms for every change queued so far (the changes need no event loop).
    static bool WaitForQueued(int ms);
};
