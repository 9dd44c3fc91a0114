// The log folders this copy of the capture program records, each claimed so that another copy,
// however its environment differs (its runtime, cache or home folder, its settings store), finds
// the claim and records nothing there: two recorders on one log would write the same segments.
// Claims of one process on one folder share one lock (the start-up's check, then the recorder's).
#pragma once

#include <QFuture>
#include <QString>

class LogFolderClaims {
public:
    enum class Result {
        Claimed,
        HeldElsewhere,   // another copy records the folder
        NotClaimed,      // the claim could not be made (problem says why): nothing tells either way
    };

    // Claims the folder for owner (any address that stands for the claimant). A folder that does
    // not exist yet is made first when create is set, else NotClaimed. Any thread; a folder whose
    // disk stalls holds up only the claims of that folder.
    static Result Take(const void* owner, const QString& folder, bool create, QString* problem = nullptr);
    // Ends every claim of owner; a folder no one else of this process claims is free again once
    // the returned future ends. Any thread, the event loop among them: the unlock and close of
    // the folder's lock (a request to a share's server) run on a worker, and a new claim of the
    // folder in this process waits for them.
    static QFuture<void> Drop(const void* owner);
    // Every claim of owner becomes heir's (a recorder that goes hands its claims to what closes its
    // files). Any thread.
    static void Pass(const void* owner, const void* heir);
    // Whether a folder owner claims is also held by an heir: the writer of a recorder that went is
    // still closing files there. Any thread.
    static bool HeirStillWrites(const void* owner);

    // Whether a claim of folder (as written) is being taken and its disk has not answered yet.
    // Looks at no disk: the event loop asks it of a log whose folder may not answer.
    static bool Unanswered(const QString& folder);

    // The recorder's start, once Take(recorder, folder, true, &problem) gave result (on the log's
    // writer: the folder is on the log's disk): another copy that records the folder refuses the
    // start with a RaisedError (source "CLog.StartLogging"); a claim that could not be made is
    // written to the debug log and the log records (refusing would lose its audio for a doubt).
    static void RefuseUnlessClaimed(Result result, const QString& folder, const QString& problem);

    // What the operator is told when another copy records the folder.
    static QString HeldElsewhereText(const QString& folder);
    static constexpr qint32 kHeldElsewhereError = qint32(0x80040008);
};
