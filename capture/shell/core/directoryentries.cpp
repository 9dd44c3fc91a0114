// Directory helpers of the log list.
#include "capture/shell/core/directoryentries.h"

#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentry.h"
#include "shared/logtypes/carvodirentrylist.h"
#include "shared/logtypes/cavclasses.h"

namespace DirectoryEntries {

// Once the load has succeeded the result is that of Save, so false can also mean that the changed
// directory was not written.
bool AddEntryToDirectory(const QString& sPath, const QString& sName, const QString& directoryFile)
{
    auto dir = CArvoDirectory::create();
    if (!dir->Load(directoryFile))
        return false;
    dir->SubEntries()->AddEntry(CAVClasses::MakeArvoDirEntry(sName, sPath));
    return dir->Save(directoryFile);
}

bool RemoveEntryFromDirectory(const QString& sLocation, const QString& directoryFile)
{
    auto dir = CArvoDirectory::create();
    if (!dir->Load(directoryFile))
        return false;
    auto list = dir->SubEntries();
    // Items count from 1. A null list skips the loop and goes straight to the save. The break
    // matters: removal changes the list being walked, and later entries with the same location are
    // meant to stay.
    for (qint32 i = 1; list && i <= list->Count(); ++i) {
        const auto entry = list->Item(i);
        if (entry && entry->Location() == sLocation) {
            list->RemoveEntry(entry->GUID());
            break;
        }
    }
    return dir->Save(directoryFile);
}

}  // namespace DirectoryEntries
