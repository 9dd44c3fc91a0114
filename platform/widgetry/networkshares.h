#pragma once

#include <QString>
#include <QStringList>

// Network shares ("\\computer\share"). A program cannot create a share here: clients reach a
// log folder through a mounted share the administrator sets up. What the system would have
// shared is kept as a record of intended shares in the settings store, under
// "SOFTWARE\Brindle\Network Shares\<name>" (values `Path`, `Remark`, `Group`), so that the
// setup wizard, the dialogs and the support file can show and use it. No share ever grants
// guest access: a record names the configured group that should get access (empty: the
// administrator's choice).
class NetworkShares {
public:
    static constexpr const char* kSharesKey = "SOFTWARE\\Brindle\\Network Shares";

    // Records the intended share `name` for the local folder `path`. A name with a path separator,
    // a control character or nothing in it is refused; an existing record of that name is replaced.
    static bool AddShare(const QString& name, const QString& path, const QString& remark,
                         const QString& group = QString());
    static bool RemoveShare(const QString& name);
    static bool ShareExists(const QString& name);
    // The recorded folder of a share ("" when none); names compare without regard to case.
    static QString SharePath(const QString& name);
    static QStringList ShareNames();
    // The share whose folder is `path` or holds it, with the rest of the path
    // ("/data/Logs" shared as "Arvo": "/data/Logs/Logger 3" gives "Arvo" and "Logger 3").
    static bool ShareForPath(const QString& path, QString* shareName, QString* rest);

    // True for a network path: a text beginning "\\" or "//".
    static bool PathIsUNC(const QString& path);
    // "\\<this computer>\<share>\rest" (either slash) as a local path through the share records;
    // any other text is returned unchanged (a mounted share is a local path already).
    static QString ResolveLocal(const QString& path);
    // "\\<computer>\<share>\<rest>" for a local folder inside a recorded share, with `separator`
    // between the parts ('/' gives "//<computer>/<share>/<rest>"); "" when no share holds it.
    static QString UncFor(const QString& path, QChar separator = QLatin1Char('\\'));
};
