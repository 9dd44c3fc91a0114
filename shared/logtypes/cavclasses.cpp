// Mark counting and log entries made from log folders.
#include "shared/logtypes/cavclasses.h"

#include <limits>

#include "platform/profile/inifile.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/logtypes/carvodirentry.h"
#include "shared/logtypes/cmark.h"

// Derives mark counts from file length alone, without decoding a record, and builds log entries
// whose GUID is kept in the folder's settings file.
qint32 CAVClasses::GetMarkCount(const QString& Filename, qint32 MarkType)
{
    if (MarkType < mltHardware || MarkType > mltUser)
        return 0;
    if (Filename.isEmpty() || !FileSystem::FileExists(Filename))
        return 0;
    // Integer division leaves out a trailing partial record: 300 bytes count as 2 marks.
    const qint64 count = FileSystem::FileLength(Filename) / CMark::kDiskRecordSize;
    return count > std::numeric_limits<qint32>::max() ? std::numeric_limits<qint32>::max() : qint32(count);
}

std::shared_ptr<CArvoDirEntry> CAVClasses::MakeArvoDirEntry(const QString& Name, const QString& Path)
{
    auto entry = std::make_shared<CArvoDirEntry>();
    entry->setName(Name);
    entry->setLocation(Path);
    const QString ini = CArvoDirEntry::settingsFileOf(Path);
    QString guid = RegistryAccess::ReadIniString(QStringLiteral("General"), QStringLiteral("GUID"), QString(), ini);
    // The read's default is an empty string, so a missing key and an empty one both lead here; the
    // new GUID is written back for later calls to find.
    if (guid.isEmpty()) {
        guid = CArvoDirEntry::newGuid();
        platform::IniFile::writeString(ini, QStringLiteral("General"), QStringLiteral("GUID"), guid);
    }
    entry->setGUID(guid);
    entry->setEntryType(AVLog);
    return entry;
}
