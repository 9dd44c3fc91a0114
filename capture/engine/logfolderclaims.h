// The log folders this copy of the capture program records, each claimed so that another copy,
// however its environment differs (its runtime, cache or home folder, its settings store), finds
// the claim and records nothing there: two recorders on one log would write the same segments.
// Claims of one process on one folder share one lock (the start-up's check, then the recorder's).
#pragma once

#include <QString>

class LogFolderClaims {
public:
    enum class Result {
        Claimed,
        HeldElsewhere,   // another copy records the folder
        NotClaimed,      // the claim could not be made (problem says why): nothing tells either way
    };

    // Claims the folder for owner (any address that stands for the claimant). A folder that does
    // not exist yet is made first when create is set, else NotClaimed.
    static Result Take(const void* owner, const QString& folder, bool create, QString* problem = nullptr);
    // Ends every claim of owner; a folder no one else of this process claims is free again.
    static void Drop(const void* owner);
    // Every claim of owner becomes heir's (a recorder that goes hands its claims to what closes its
    // files). Any thread.
    static void Pass(const void* owner, const void* heir);
    // Whether a folder owner claims is also held by an heir: the writer of a recorder that went is
    // still closing files there. Any thread.
    static bool HeirStillWrites(const void* owner);

    // The recorder's start: claims its log folder, made when missing. Another copy that records it
    // refuses the start with a RaisedError (source "CLog.StartLogging"); a claim that cannot be made
    // is written to the debug log and the log records (refusing would lose its audio for a doubt).
    static void ClaimForRecording(const void* recorder, const QString& folder);

    // What the operator is told when another copy records the folder.
    static QString HeldElsewhereText(const QString& folder);
    static constexpr qint32 kHeldElsewhereError = qint32(0x80040008);
};
