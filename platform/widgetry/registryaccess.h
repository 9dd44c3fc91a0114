// Registry and profile (INI) access of the common library, over the shared registry store.
#pragma once

#include <QString>
#include <QtGlobal>

// The only hive the system uses.
enum Hive { HKEY_LOCAL_MACHINE = 2 };

class RegistryAccess {
public:
    // The value, or def when the key or value is missing or of the other type.
    static qint32 ReadLong(Hive hive, const QString& key, const QString& name, qint32 def);
    static QString ReadString(Hive hive, const QString& key, const QString& name, const QString& def);
    // Create the key as needed; false when the store could not be written.
    static bool WriteLong(Hive hive, const QString& key, const QString& name, qint32 value, qint32 def = 0);
    static bool WriteString(Hive hive, const QString& key, const QString& name, const QString& value,
                            const QString& def = QString());
    static bool DeleteValue(Hive hive, const QString& key, const QString& name);
    static bool DeleteKey(Hive hive, const QString& key);   // with its whole tree

    static QString ReadIniString(const QString& section, const QString& key, const QString& def, const QString& file);
    // Every entry of the section as "key=value", each ended by a NUL character ("" when none).
    static QString ReadIniSection(const QString& section, const QString& file);
};
