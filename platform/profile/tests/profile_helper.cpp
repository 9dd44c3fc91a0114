// Second process for the INI engine tests: rewrites a section forever, writes a run of keys, writes
// one key, or overwrites a file in place (same inode) as an editor might.
#include "platform/profile/inifile.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("rewrite")) {
        // Every generation writes the same keys with one value, so a torn section is easy to see.
        const QString file = args[2];
        const QString section = args[3];
        for (int gen = 1;; ++gen) {
            QList<QPair<QString, QString>> entries;
            for (int k = 0; k < 40; ++k)
                entries.append({QStringLiteral("Key%1").arg(k), QStringLiteral("gen %1 value %2").arg(gen).arg(k)});
            if (!platform::IniFile::writeSection(file, section, entries))
                return 2;
            if (gen == 1) {
                std::puts("started");
                std::fflush(stdout);
            }
        }
    }
    if (args.size() >= 5 && args[1] == QLatin1String("keys")) {
        const QString file = args[2];
        const QString prefix = args[3];
        const int n = args[4].toInt();
        for (int k = 0; k < n; ++k) {
            if (!platform::IniFile::writeString(file, QStringLiteral("Shared"), prefix + QString::number(k),
                                                QStringLiteral("v%1").arg(k)))
                return 2;
        }
        return 0;
    }
    if (args.size() >= 6 && args[1] == QLatin1String("set")) {
        return platform::IniFile::writeString(args[2], args[3], args[4], args[5]) ? 0 : 2;
    }
    if (args.size() >= 4 && args[1] == QLatin1String("inplace")) {
        QFile f(args[2]);
        if (!f.open(QIODevice::ReadWrite))
            return 2;
        const QByteArray bytes = args[3].toLatin1();
        return f.write(bytes) == bytes.size() && f.resize(bytes.size()) ? 0 : 2;
    }
    return 1;
}
