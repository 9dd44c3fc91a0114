// Registry and profile (INI) access over the shared registry store and the INI engine.
#include "platform/widgetry/registryaccess.h"

#include "platform/profile/inifile.h"
#include "platform/registry/registrystore.h"

#include <QVariant>

// Typed reads and writes go to the one shared store, the INI reads to the INI engine. The hive is
// not passed on, so key and name alone pick a value. The type a value was written with decides
// which reader finds it: numbers answer to ReadLong, text to ReadString.
qint32 RegistryAccess::ReadLong(Hive, const QString& key, const QString& name, qint32 def)
{
    const auto v = platform::RegistryStore::instance().value(key, name);
    // Text is not parsed as a number: "12" stored by WriteString gives def here.
    if (!v || v->typeId() == QMetaType::QString)
        return def;
    bool ok = false;
    const qint64 n = v->toLongLong(&ok);
    // Keeps the low 32 bits: a stored 4294967295 reads as -1.
    return ok ? qint32(n) : def;
}

QString RegistryAccess::ReadString(Hive, const QString& key, const QString& name, const QString& def)
{
    const auto v = platform::RegistryStore::instance().value(key, name);
    // A stored empty string is still text and is returned, not replaced by def.
    if (!v || v->typeId() != QMetaType::QString)
        return def;
    return v->toString();
}

bool RegistryAccess::WriteLong(Hive, const QString& key, const QString& name, qint32 value, qint32)
{
    return platform::RegistryStore::instance().setValue(key, name, QVariant::fromValue<qint32>(value));
}

bool RegistryAccess::WriteString(Hive, const QString& key, const QString& name, const QString& value,
                                 const QString&)
{
    return platform::RegistryStore::instance().setValue(key, name, QVariant(value));
}

bool RegistryAccess::DeleteValue(Hive, const QString& key, const QString& name)
{
    return platform::RegistryStore::instance().deleteValue(key, name);
}

bool RegistryAccess::DeleteKey(Hive, const QString& key)
{
    return platform::RegistryStore::instance().deleteKey(key);
}

QString RegistryAccess::ReadIniString(const QString& section, const QString& key, const QString& def,
                                      const QString& file)
{
    return platform::IniFile::readString(file, section, key, def);
}

QString RegistryAccess::ReadIniSection(const QString& section, const QString& file)
{
    QString result;
    for (const QString& entry : platform::IniFile::readSection(file, section)) {
        result += entry;
        // The last entry gets its NUL too, and no extra one closes the list: "a=1" and "b=2" give
        // 8 characters.
        result += QChar(0);
    }
    return result;
}
