// Running a helper program as another user ("nobody"), for tests of files and sockets that belong
// to someone else. Tests run as root; elsewhere these cases are skipped.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace testsupport {

// True when this process may start programs as "nobody" (root, runuser present, user exists).
bool canRunAsNobody();

// Makes the sandbox folders down to folder traversable by others and folder itself writable by
// everyone (sticky bit off), so "nobody" can create and replace files in it.
void openFolderToEveryone(const QString& folder);

// Runs program with args as "nobody" and returns its exit code; nullopt when it could not be
// started, crashed or did not end within timeoutMs.
std::optional<int> runAsNobody(const QString& program, const QStringList& args, int timeoutMs = 30000);

// Gives path (a file or folder) to "nobody".
bool giveToNobody(const QString& path);

}  // namespace testsupport
