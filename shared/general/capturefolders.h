#pragma once

#include <QString>

// Where the capture program keeps what it writes. On Windows these folders sat beside the
// program; an installed program's folder is read-only here, so they live in one data folder:
// $ARVO_CAPTURE_DATA when set (tests and the demo give each run its own), otherwise
// $XDG_DATA_HOME/Brindle/Arvo Capture v4. Shipped read-only files ("Updates.rtf",
// "tipofday.txt", the help file, the ".abt" sound) stay beside the executable.
namespace CaptureFolders {

// The data folder ("program folder" for everything the capture program writes). Created on
// first use, owner-only.
QString DataFolder();
// The data folder's path alone: looks at no disk (the folder may lie on a share that does not
// answer, and the event loop asks for these paths).
QString DataFolderPath();

// "<data>/Remote Access Logs", "<data>/ZIR Access Logs", "<data>/Directory": paths alone, neither
// they nor the data folder created or looked at here.
QString RemoteAccessLogsFolder();
QString ZirAccessLogsFolder();
QString DirectoryFolder();
// "<data>/Directory/default.dir", the default `SystemDirectory`.
QString DefaultDirectoryFile();

// The private folder for e-mail message files ("*.eml"): created 0700 on first use; a link
// or a folder another user owns is refused (empty result).
QString MessageFolder();

// The folder the shipped read-only files are looked up in: the executable's folder.
QString ProgramFolder();

} // namespace CaptureFolders
