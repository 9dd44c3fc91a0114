// Hour-folder name forms and careful file removal.
#include "logproc/core/hourfiles.h"

#include "shared/logmodel/segmentfilename.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <sys/stat.h>

namespace HourFiles {

// Tells by name and file type what an entry in a day or hour folder is, and removes or renames
// files under those checks. Segment names are judged by SegmentFileName::parse, which the other
// name tests share; a converted name is split first and its rest parsed the same way. The file
// type comes from lstat, so a symbolic link is seen as a link. Removal and replacement run that
// check before they touch the disk.
bool isSegmentName(const QString& name)
{
    return SegmentFileName::parse(name).has_value();
}

bool isSegmentNameOfHour(const QString& name, int hour)
{
    const auto segment = SegmentFileName::parse(name);
    return segment && segment->hour == hour;
}

bool isHourFileName(const QString& name, int hour)
{
    const QString hh = QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
    // The letter and the extension are limited, so "130000A_2.wav" does not match here and is left
    // to the segment test further down.
    static const QRegularExpression own(QStringLiteral("^([0-9]{2})[0-9]{4}[A-Za-z]?\\.[A-Za-z0-9]{1,8}$"));
    const auto m = own.match(name);
    // A name of this form is settled here: "130000A.wav" asked for hour 12 gives false at once,
    // because "13" is not "12".
    if (m.hasMatch())
        return m.captured(1) == hh;
    if (isSegmentNameOfHour(name, hour))
        return true;
    QString prefix, base;
    return splitTempName(name, &prefix, &base) && base.startsWith(hh);
}

bool splitTempName(const QString& name, QString* prefix, QString* segmentBase)
{
    static const QRegularExpression re(QStringLiteral("^(std|arc)(.+)$"));
    const auto m = re.match(name);
    const auto segment = m.hasMatch() ? SegmentFileName::parse(m.captured(2)) : std::nullopt;
    if (!segment)
        return false;
    if (prefix)
        *prefix = m.captured(1);
    // Cutting at the last dot drops the extension and keeps a recording number: "130000A_2.wav"
    // gives "130000A_2".
    if (segmentBase)
        *segmentBase = m.captured(2).left(m.captured(2).lastIndexOf(QLatin1Char('.')));
    return true;
}

bool isDayFolderName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{8}$"));
    return re.match(name).hasMatch();
}

bool isHourFolderName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{4}$"));
    return re.match(name).hasMatch();
}

bool isPlainFile(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode);
}

bool isPlainFolder(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode);
}

bool removePlainFile(const QString& path, QString* why)
{
    if (!isPlainFile(path)) {
        // exists() follows a link and is false for one whose target is gone, so isSymLink() is
        // asked too; otherwise such a link would be reported as not found.
        if (why)
            *why = QFileInfo::exists(path) || QFileInfo(path).isSymLink() ? QStringLiteral("not a regular file")
                                                                           : QStringLiteral("File not found");
        return false;
    }
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

bool replaceFile(const QString& from, const QString& to, QString* why)
{
    if (!isPlainFile(from)) {
        if (why)
            *why = QStringLiteral("not a regular file");
        return false;
    }
    struct stat st {};
    // A failing lstat lets the rename go on, since a target that does not exist yet is the plain
    // case.
    if (::lstat(QFile::encodeName(to).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (why)
            *why = QStringLiteral("the target is not a regular file");
        return false;
    }
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace HourFiles
