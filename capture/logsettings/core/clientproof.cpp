// The proof that the client log folder reaches the log.
#include "capture/logsettings/core/clientproof.h"

#include "platform/profile/inifile.h"
#include "platform/profile/regularfile.h"
#include "platform/widgetry/networkshares.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

// Key values of one section, read from at most a few KB without the settings engine's cache.
QString readKey(const QByteArray& data, const QString& section, const QString& key)
{
    bool inSection = false;
    for (const QByteArray& raw : data.split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inSection = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

}  // namespace

bool ClientProof::Prove(const QString& logFolder, const QString& clientFolder, const QString& guid)
{
    return Later(logFolder, clientFolder, guid)();
}

std::function<bool()> ClientProof::Later(const QString& logFolder, const QString& clientFolder, const QString& guid)
{
    if (logFolder.isEmpty() || clientFolder.trimmed().isEmpty())
        return [] { return false; };
    // Another computer's share cannot be reached from here: "" then, and the proof fails once its
    // own file is written and removed again, as always.
    const QString local = NetworkShares::ResolveLocal(clientFolder.trimmed());
    const QString readBack = NetworkShares::PathIsUNC(local)
        ? QString()
        : QDir::cleanPath(QDir::fromNativeSeparators(local)) + QLatin1Char('/') + QLatin1String(kProofFile);
    return [proof = QDir::cleanPath(logFolder) + QLatin1Char('/') + QLatin1String(kProofFile), readBack, guid] {
        const QFileInfo existing(proof);
        if (existing.isSymLink() || (existing.exists() && !existing.isFile()))
            return false;   // never written through a link or over something that is no file
        QFile::remove(proof);
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString section = QStringLiteral("Test");
        bool ok = platform::IniFile::writeString(proof, section, QStringLiteral("GUID"), guid) &&
                  platform::IniFile::writeString(proof, section, QStringLiteral("Token"), token);
        if (ok) {
            if (readBack.isEmpty()) {
                ok = false;
            } else {
                const auto read = platform::RegularFile::read(readBack, kMaxProofBytes);
                ok = read.status == platform::RegularFile::Status::Ok &&
                     readKey(read.data, section, QStringLiteral("Token")) == token &&
                     readKey(read.data, section, QStringLiteral("GUID")) == guid;
            }
        }
        QFile::remove(proof);
        return ok;
    };
}
