// Deleting a log's folder when the operator deletes the log. The folder name comes from the log's
// settings, so it is checked before anything goes: never an empty path, the root, a home, a
// system or program folder, a folder that holds one of those, a linked folder, or a folder
// without the log's settings file. Links inside are removed, never followed.
#pragma once

#include <QString>

namespace LogFolderDeletion {

// Empty when the folder may be deleted, else the reason it may not.
QString Refusal(const QString& logFolder);

// Deletes the folder with everything in it after the check; false (and the reason in *why) when
// refused or when something could not be removed.
bool Delete(const QString& logFolder, QString* why = nullptr);

}  // namespace LogFolderDeletion
