// Proves that a client log folder leads to this log's folder: a short-lived file written on one side is
// read on the other.
#pragma once

#include <QString>

#include <functional>

class ClientProof {
public:
    static constexpr const char* kProofFile = "pathchange.ini";
    static constexpr qint64 kMaxProofBytes = 4096;

    // Writes "pathchange.ini" (section Test: the log's GUID and a fresh random token) into logFolder,
    // reads it back through clientFolder (a "\\<this computer>\<share>" path through the share records,
    // any other path as a local or mounted folder, at most a few KB) and deletes it again. True only
    // when both values came back; an empty GUID never passes on its own.
    static bool Prove(const QString& logFolder, const QString& clientFolder, const QString& guid);
    // Prove with the client folder resolved now (the share records are read here), its file work
    // left to the result, for the log's writer on another thread.
    static std::function<bool()> Later(const QString& logFolder, const QString& clientFolder, const QString& guid);
};
