/*
 * Keeps a table of named shares in the registry, one subkey of HKEY_LOCAL_MACHINE per share, and
 * uses it to translate between local paths and UNC paths of this computer. Nothing is cached: each
 * lookup reads the registry again. Names go through storedName, which finds the key whatever the
 * case asked for. ResolveLocal goes from UNC to local by share name; UncFor goes the other way
 * through ShareForPath, which searches by folder.
 */
#include "platform/widgetry/networkshares.h"

#include "platform/registry/registrystore.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/systeminformation.h"

#include <QDir>

namespace {

QString sharesKey() { return QString::fromLatin1(NetworkShares::kSharesKey); }

// The name becomes one registry key level and one part of a UNC path, so a slash or backslash in
// it would split it in both places.
bool validShareName(const QString& name)
{
    if (name.trimmed().isEmpty() || name.size() > 80)
        return false;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            return false;
    }
    return true;
}

// Shares are stored and looked up in this one form, which lets ShareForPath compare plain text:
// "D:\scans\" becomes "D:/scans".
QString cleanLocal(const QString& path) { return QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))); }

} // namespace

bool NetworkShares::AddShare(const QString& name, const QString& path, const QString& remark, const QString& group)
{
    if (!validShareName(name) || path.isEmpty() || PathIsUNC(path))
        return false;
    // Drops a share of the same name in any case first, so adding "Scans" over "scans" replaces
    // it. Finding none is fine, hence the ignored result.
    RemoveShare(name);
    const QString key = sharesKey() + QLatin1Char('\\') + name;
    return RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Path"), cleanLocal(path))
        && RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Remark"), remark)
        && RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Group"), group);
}

QStringList NetworkShares::ShareNames()
{
    return platform::RegistryStore::instance().subKeys(sharesKey());
}

// The exact stored name of a share (names compare without regard to case); "" when none.
static QString storedName(const QString& name)
{
    for (const QString& existing : NetworkShares::ShareNames()) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0)
            return existing;
    }
    return QString();
}

static QString storedPath(const QString& exactName)
{
    return RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, sharesKey() + QLatin1Char('\\') + exactName,
                                      QStringLiteral("Path"), QString());
}

bool NetworkShares::RemoveShare(const QString& name)
{
    const QString existing = storedName(name);
    return !existing.isEmpty() && RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, sharesKey() + QLatin1Char('\\') + existing);
}

// A share whose key has no Path value, or an empty one, counts as absent.
bool NetworkShares::ShareExists(const QString& name) { return !SharePath(name).isEmpty(); }

QString NetworkShares::SharePath(const QString& name)
{
    const QString existing = storedName(name);
    return existing.isEmpty() ? QString() : storedPath(existing);
}

bool NetworkShares::ShareForPath(const QString& path, QString* shareName, QString* rest)
{
    const QString local = cleanLocal(path);
    QString bestName;
    QString bestPath;
    for (const QString& name : ShareNames()) {
        const QString shared = storedPath(name);
        if (shared.isEmpty())
            continue;
        // The slash is added so that "/data/img2" is not taken as inside "/data/img".
        const bool inside = local == shared
            || local.startsWith(shared.endsWith(QLatin1Char('/')) ? shared : shared + QLatin1Char('/'));
        // The deepest share wins: with "/data" and "/data/img" shared, "/data/img/a" belongs to
        // the second.
        if (inside && shared.size() > bestPath.size()) {
            bestName = name;
            bestPath = shared;
        }
    }
    if (bestName.isEmpty())
        return false;
    if (shareName)
        *shareName = bestName;
    // Skipping empty sections drops the leading slash: "/a/b" gives "a/b", and the shared folder
    // itself gives an empty rest.
    if (rest)
        *rest = local.mid(bestPath.size()).section(QLatin1Char('/'), 0, -1, QString::SectionSkipEmpty);
    return true;
}

bool NetworkShares::PathIsUNC(const QString& path)
{
    return path.startsWith(QLatin1String("\\\\")) || path.startsWith(QLatin1String("//"));
}

QString NetworkShares::ResolveLocal(const QString& path)
{
    if (!PathIsUNC(path))
        return path;
    const QStringList parts = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Another computer's path, or one without a share part, comes back unchanged.
    if (parts.size() < 2 || parts[0].compare(SystemInformation::ComputerName(), Qt::CaseInsensitive) != 0)
        return path;
    const QString shared = SharePath(parts[1]);
    if (shared.isEmpty())
        return path;
    QString local = shared;
    // Parts 0 and 1 are computer and share; with "scans" at "/data/scans", "\\HOST\scans\a" gives
    // "/data/scans/a".
    for (qsizetype i = 2; i < parts.size(); ++i)
        local += QLatin1Char('/') + parts[i];
    return QDir::cleanPath(local);
}

// Empty when no share covers the path.
QString NetworkShares::UncFor(const QString& path, QChar separator)
{
    QString name;
    QString rest;
    if (!ShareForPath(path, &name, &rest))
        return QString();
    QString unc = QString(2, separator) + SystemInformation::ComputerName() + separator + name;
    if (!rest.isEmpty())
        unc += separator + QString(rest).replace(QLatin1Char('/'), separator);
    return unc;
}
