// Names of the temporaries an audio file is written under, for QString paths.
#include "shared/audiofiles/partfile.h"

#include <QFile>

#include <cerrno>

namespace PartFile {

namespace {

std::string encoded(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString decoded(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

QString NameFor(const QString& finalName)
{
    return decoded(PartName::NameFor(encoded(finalName)));
}

bool ClaimedByWriter(int fd)
{
    return PartName::ClaimedByWriter(fd);
}

QString CreateFor(const QString& finalName, Lock* lock)
{
    const std::string path = PartName::CreateFor(encoded(finalName), lock);
    const int savedErrno = errno;   // callers read why it failed
    QString result = decoded(path);
    errno = savedErrno;
    return result;
}

bool IsPartName(const QString& fileName)
{
    return PartName::IsPartName(encoded(fileName));
}

QString FinalNameOf(const QString& path)
{
    return decoded(PartName::FinalNameOf(encoded(path)));
}

bool RenameNoReplace(const QString& from, const QString& to)
{
    return PartName::RenameNoReplace(encoded(from), encoded(to));
}

}  // namespace PartFile
