// File names are bytes. Qt's file classes read every name as UTF-8, so a name in another encoding
// (a windows-1252 "caf\xe9.wav") comes back changed and names a file that is not there. Here a byte
// that is not part of a UTF-8 character is carried in a QString as U+DC80..U+DCFF, so the name goes
// back to its own bytes unchanged; a folder with such a name is reached through the descriptor of
// the open folder, which every file class can use.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

namespace LocalNames {
// The bytes as text; bytes that are not UTF-8 are carried one by one.
QString decode(const QByteArray& bytes);
// The inverse of decode: the original bytes.
QByteArray encode(const QString& name);
// True when the name carries no such byte: Qt's file classes take it as it is.
bool isPlain(const QString& name);
// The name with each carried byte turned into '_': a plain name to make other names from.
QString plainForm(const QString& name);
// The program's arguments after argv[0], decoded.
QStringList arguments(int argc, char** argv);
}  // namespace LocalNames

// A folder reached by its name's bytes, made (with its parents) when asked. path() names it in a
// form every file class opens, for the life of the object: the name itself when it is plain, else
// "/proc/self/fd/<n>" on the open folder.
class ByteNamedFolder {
public:
    // Null, with the reason in error, when the folder is missing (and not to be made) or is no folder.
    static std::unique_ptr<ByteNamedFolder> open(const QString& name, bool create, QString* error);
    ~ByteNamedFolder();
    ByteNamedFolder(const ByteNamedFolder&) = delete;
    ByteNamedFolder& operator=(const ByteNamedFolder&) = delete;

    QString path() const { return m_path; }

private:
    ByteNamedFolder() = default;
    QString m_path;
    int m_fd = -1;
};

}  // namespace platform
