// Frees disk space when the debug folder's volume runs short by deleting the capture program's
// oldest debug logs, never today's nor one that a process holds open.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

class DebugLogCleaner {
public:
    static constexpr qint64 kStartBelowBytes = 1048576;   // nothing happens with this much free
    static constexpr qint64 kStopAboveBytes = 3145728;    // deleting stops once more than this is free
    static constexpr char kProgramName[] = "harvestor";   // the capture program's debug logs

    explicit DebugLogCleaner(QString folder);
    // Where the free space comes from (the volume of the folder unless set).
    void setFreeSpaceSource(std::function<qint64(const QString& folder)> source) { m_freeSpace = std::move(source); }
    // One check; returns the files deleted, oldest first.
    QStringList run(const QDate& today);
    // Whether any process of this user has the file open.
    static bool isOpenByAnyProcess(const QString& path);

private:
    qint64 freeSpace() const;
    QString m_folder;
    std::function<qint64(const QString&)> m_freeSpace;
};
