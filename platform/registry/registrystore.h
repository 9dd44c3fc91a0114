// The HKEY_LOCAL_MACHINE hive in one file shared by every process. Key paths are backslash-separated
// ("SOFTWARE\Brindle\Arvo v4\Capture"), compared without case and stored with the case first given.
// Values are strings (QString) or 32-bit numbers (qint32). Each operation locks the file, re-reads it
// when it changed, applies the change and writes it atomically. The file holds passwords: it is
// written with mode 0600, and a file others could read is closed to them at the next write.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace platform {

class RegistryStore {   // key paths as "SOFTWARE\Brindle\Arvo v4\Capture"; values are strings or 32-bit numbers
public:
    static RegistryStore& instance();   // file: $ARVO_REGISTRY_FILE, else $XDG_CONFIG_HOME/arvo/registry.ini
    explicit RegistryStore(const QString& file);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    std::optional<QVariant> value(const QString& key, const QString& name) const;
    bool setValue(const QString& key, const QString& name, const QVariant& value);
    bool deleteValue(const QString& key, const QString& name);
    bool deleteKey(const QString& key);                 // with its whole tree
    bool keyExists(const QString& key) const;
    QStringList subKeys(const QString& key) const;
    QStringList valueNames(const QString& key) const;
    QString exportKey(const QString& key) const;        // text form of a key tree
    bool importText(const QString& text);
    // Puts the keys and values of `text` (the exportKey form) in place of the whole tree of `key`, in
    // one atomic write of the file: a reader or a crash sees the old tree or the new one, never none.
    // Refused, nothing changed, when the text is malformed, does not hold `key` itself or names a key
    // outside its tree.
    bool replaceTree(const QString& key, const QString& text);

    QString fileName() const;
    // Why the file exists but cannot be read (every look then finds nothing and every change is
    // refused) or does not parse (looks find what parses, every change is refused); empty when it
    // is sound or absent.
    QString readProblem() const;

    // Looks answered from the copy in memory because the file was provably unchanged (tests).
    quint64 cachedReads() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace platform
