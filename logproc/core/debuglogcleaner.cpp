// Debug log clean-up on a short volume.
#include "logproc/core/debuglogcleaner.h"

#include "shared/sorts/modsorts.h"
#include "logproc/core/hourfiles.h"
#include "platform/widgetry/filesystem.h"
#include "shared/general/bdgeneral.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <vector>

// Deletes old debug logs when their volume runs short. A run measures free space, collects the
// files whose names match the program's dated pattern, sorts their dates and works through them
// one date at a time until enough space is free. Files of today's date, files that are not plain
// and files found open are passed over. The space source can be replaced; without one the folder's
// own volume is measured.
DebugLogCleaner::DebugLogCleaner(QString folder) : m_folder(std::move(folder))
{
    while (m_folder.size() > 1 && (m_folder.endsWith(QLatin1Char('/')) || m_folder.endsWith(QLatin1Char('\\'))))
        m_folder.chop(1);
}

qint64 DebugLogCleaner::freeSpace() const
{
    return m_freeSpace ? m_freeSpace(m_folder) : FileSystem::DiskFreeSpace(m_folder);
}

bool DebugLogCleaner::isOpenByAnyProcess(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    // An empty canonical path means the file does not exist, so nothing can match it.
    if (target.isEmpty())
        return false;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QDir fds(QStringLiteral("/proc/") + pid + QStringLiteral("/fd"));
        // Descriptors of sockets and pipes are links to no real path; QDir lists such links only
        // with the System filter.
        const QStringList entries = fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        for (const QString& fd : entries) {
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
                return true;
        }
    }
    return false;
}

QStringList DebugLogCleaner::run(const QDate& today)
{
    QStringList deleted;
    qint64 free = freeSpace();
    // A negative figure is no measurement, so nothing is deleted on it. With 1048576 bytes free
    // nothing happens; with 1048575 the clean-up starts.
    if (free < 0 || free >= kStartBelowBytes)
        return deleted;
    if (!HourFiles::isPlainFolder(m_folder))
        return deleted;

    static const QRegularExpression form(QStringLiteral("^%1\\.([0-9]{8})\\.log$").arg(QLatin1String(kProgramName)),
                                         QRegularExpression::CaseInsensitiveOption);
    std::vector<qint32> dates;
    QHash<qint32, QStringList> names;
    const QStringList entries = QDir(m_folder).entryList(QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : entries) {
        const auto m = form.match(name);
        if (!m.hasMatch())
            continue;
        const qint32 date = m.captured(1).toInt();
        // The pattern ignores case, so two names can carry one date; the date is listed once and
        // both names are kept under it.
        if (!names.contains(date))
            dates.push_back(date);
        names[date].append(name);
    }
    if (dates.empty())
        return deleted;
    // As yyyyMMdd numbers, dates sort in calendar order: 20231231 comes before 20240101.
    ShellSortRecords(dates.data(), qint32(dates.size()), qint16(sizeof(qint32)), CompareLongs);

    const qint32 todayNumber = today.toString(QStringLiteral("yyyyMMdd")).toInt();
    for (const qint32 date : dates) {
        if (free > kStopAboveBytes)
            break;
        if (date == todayNumber)
            continue;   // today's file is still being written
        for (const QString& name : names.value(date)) {
            const QString path = m_folder + QLatin1Char('/') + name;
            if (!HourFiles::isPlainFile(path) || isOpenByAnyProcess(path))
                continue;   // deleting an open file frees nothing
            QString why;
            if (HourFiles::removePlainFile(path, &why))
                deleted << name;
            else
                WriteDebugLog(QStringLiteral("Could not delete the debug log ") + path + QStringLiteral(": ") + why, dlProcedure);
        }
        // Measured once per date, so the files of one date are all tried before the limit is
        // looked at again.
        free = freeSpace();
    }
    return deleted;
}
