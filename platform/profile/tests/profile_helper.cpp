// Second process for the INI engine tests: rewrites a section forever, or writes a run of keys.
#include "platform/profile/inifile.h"

#include <QCoreApplication>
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
    return 1;
}
