// Client paths of log and comments folders over the records of intended shares.
#include "capture/logsettings/core/clientfolder.h"

#include "capture/logsettings/core/driveinfo.h"
#include "platform/widgetry/networkshares.h"

#include <QDir>

namespace {

// Works out the network path by which clients reach a log or comments folder, and records the
// share that path needs. A folder is cut at the first folder below its drive: that folder is what
// gets shared, and the rest is appended behind the share name. ForLogFolder and ForCommentsFolder
// pass network paths through, then split, record and build the path, leaving ok false with a
// warning when a step fails. LogClientPath builds a log folder's path without recording anything.
struct Split {
    QString shared;   // the first folder below the drive
    QString rest;     // what follows it, '\' separated
    // Decides the separator and the case rule of the split, and keeps the callers from recording a
    // share for a path that is in Windows form.
    bool windowsForm = false;
    bool ok = false;
};

// Splits a folder at the first folder below its drive (mount point, or "C:" of a copied Windows path).
Split splitAtFirstFolder(const QString& folder)
{
    Split s;
    // Asked first, because a Windows path keeps its backslashes and drive letter, while any other
    // path is cleaned and looked up by mount point.
    const QString winKey = DriveInfo::WindowsDriveKey(folder);
    QString key;
    QString path;
    if (!winKey.isEmpty()) {
        s.windowsForm = true;
        key = winKey;
        path = QString(folder).replace(QLatin1Char('/'), QLatin1Char('\\'));
    } else {
        path = QDir::cleanPath(QDir::fromNativeSeparators(folder));
        key = QDir::cleanPath(DriveInfo::DriveKeyOf(path));
    }
    const QChar sep = s.windowsForm ? QLatin1Char('\\') : QLatin1Char('/');
    // The key must really be the start of the path, or cutting by its length below would take the
    // wrong part.
    if (!path.startsWith(key, s.windowsForm ? Qt::CaseInsensitive : Qt::CaseSensitive))
        return s;
    QString rel = path.mid(key.size());
    // The key may come with or without a closing separator ("/" or "/data"), so any left over at
    // the front is dropped; those at the end go too, so "C:\Logs\" has no rest.
    while (rel.startsWith(sep))
        rel.remove(0, 1);
    while (rel.endsWith(sep))
        rel.chop(1);
    // Nothing is left when the folder is the drive itself, and ok stays false.
    if (rel.isEmpty())
        return s;
    const qsizetype cut = rel.indexOf(sep);
    QString base = key;
    if (!base.endsWith(sep))
        base += sep;
    // With key "/data", "/data/Logs/Logger 3" gives shared "/data/Logs" and rest "Logger 3".
    s.shared = base + (cut < 0 ? rel : rel.left(cut));
    s.rest = cut < 0 ? QString() : rel.mid(cut + 1);
    s.rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    s.ok = true;
    return s;
}

// The rest comes in with backslashes, which are turned into sep: REC1, Arvo and "a\b" with '/'
// give "//REC1/Arvo/a/b". An empty rest leaves no separator at the end.
QString unc(const QString& computer, const QString& share, const QString& rest, QChar sep = QLatin1Char('\\'))
{
    QString u = QString(2, sep) + computer + sep + share;
    if (!rest.isEmpty())
        u += sep + QString(rest).replace(QLatin1Char('\\'), sep);
    return u;
}

// Records name for folder unless another folder holds that name already.
bool recordShare(const QString& name, const QString& folder, const QString& remark, const QString& group,
                 bool& recorded, QString& warning)
{
    // Looked up before adding, so applying the same folder again succeeds while recorded stays as
    // it was; it turns true only when this call added the share.
    const QString existing = NetworkShares::SharePath(name);
    if (!existing.isEmpty()) {
        if (QDir::cleanPath(existing) == QDir::cleanPath(folder))
            return true;
        warning = QStringLiteral("The share \"") + name + QStringLiteral("\" is already used for ") + existing;
        return false;
    }
    if (!NetworkShares::AddShare(name, folder, remark, group)) {
        warning = QStringLiteral("The share \"") + name + QStringLiteral("\" could not be recorded");
        return false;
    }
    recorded = true;
    return true;
}

}  // namespace

ClientFolder::Result ClientFolder::ForLogFolder(const QString& logFolder, const QString& computerName)
{
    Result r;
    if (NetworkShares::PathIsUNC(logFolder)) {
        r.ok = true;
        r.folder = logFolder;
        return r;
    }
    const Split s = splitAtFirstFolder(logFolder);
    if (!s.ok || s.rest.isEmpty()) {
        r.warning = QStringLiteral("The Log path must lie in a folder below the drive's first folder to be shared: ") +
                    logFolder;
        return r;
    }
    // recordShare runs only for a folder that is not in Windows form. When it fails it has already
    // filled the warning, and ok is still false.
    if (!s.windowsForm && !recordShare(QString::fromLatin1(kLogShareName), s.shared, QString::fromLatin1(kLogShareRemark),
                                       QString(), r.shareRecorded, r.warning))
        return r;
    r.ok = true;
    r.folder = unc(computerName, QString::fromLatin1(kLogShareName), s.rest);
    return r;
}

QString ClientFolder::LogClientPath(const QString& logFolder, const QString& computerName, const QString& shareFolder,
                                   QChar separator)
{
    if (NetworkShares::PathIsUNC(logFolder))
        return logFolder;
    const QString share = QString::fromLatin1(kLogShareName);
    if (!shareFolder.isEmpty() && DriveInfo::WindowsDriveKey(logFolder).isEmpty()) {
        const QString folder = QDir::cleanPath(logFolder);
        const QString base = QDir::cleanPath(shareFolder);
        if (folder == base)
            return unc(computerName, share, QString(), separator);
        // The closing slash keeps "/data/Logs2" from counting as inside "/data/Logs".
        const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
        if (folder.startsWith(prefix))
            return unc(computerName, share, folder.mid(prefix.size()), separator);
    }
    const Split s = splitAtFirstFolder(logFolder);
    if (!s.ok || s.rest.isEmpty())
        return QString();
    return unc(computerName, share, s.rest, separator);
}

ClientFolder::Result ClientFolder::ForCommentsFolder(const QString& folder, const QString& computerName,
                                                     const QString& group)
{
    Result r;
    // An empty folder is a valid answer and comes back empty, without a warning.
    if (folder.isEmpty() || NetworkShares::PathIsUNC(folder)) {
        r.ok = true;
        r.folder = folder;
        return r;
    }
    const Split s = splitAtFirstFolder(folder);
    // Unlike for a log folder, an empty rest is accepted: the comments folder may itself be the
    // shared folder.
    if (!s.ok) {
        r.warning = QStringLiteral("A drive's top folder is not shared: ") + folder;
        return r;
    }
    // The last part of the shared folder names the share, so "/data/Notes/Team" is shared as
    // "Notes".
    const QString name = s.shared.section(s.windowsForm ? QLatin1Char('\\') : QLatin1Char('/'), -1);
    if (!s.windowsForm &&
        !recordShare(name, s.shared, QString::fromLatin1(kCommentsRemark), group, r.shareRecorded, r.warning))
        return r;
    r.ok = true;
    r.folder = unc(computerName, name, s.rest);
    return r;
}
