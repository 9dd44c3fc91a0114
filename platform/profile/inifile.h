// Windows profile (INI) file semantics: sections and keys compared without case, first match wins,
// text in the ANSI code page (windows-1252), CRLF line ends. Every write is atomic (temporary file,
// fsync, rename) and writers are serialised across processes by flock on the file's folder
// (FileLock), so no lock file is left beside the data. Only regular files are read (at most
// RegularFile::kMaxReadBytes); a write refuses a file that exists but cannot be read, and never
// goes through a symbolic link that points out of the file's folder.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace platform {

class IniFile {   // Windows profile file semantics; sections and keys compared without case
public:
    static QString readString(const QString& file, const QString& section, const QString& key, const QString& def);
    static QStringList readSection(const QString& file, const QString& section);   // "key=value" entries
    static QStringList sectionNames(const QString& file);
    static bool writeString(const QString& file, const QString& section, const QString& key, const QString& value);
    static bool writeSection(const QString& file, const QString& section, const QList<QPair<QString, QString>>& entries);
    static bool deleteKey(const QString& file, const QString& section, const QString& key);
    static bool deleteSection(const QString& file, const QString& section);

    // Reads answered from the parsed copy of a recently read file rather than from the file
    // (the copy is used only while the file is provably unchanged); for tests and diagnostics.
    static quint64 cachedReads();
};

}  // namespace platform

#include "platform/profile/ansi.h"
