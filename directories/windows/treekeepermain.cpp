// The directory manager program's start-up.
#include "directories/windows/treekeepermain.h"

#include <QAction>

#include "directories/core/dirfiledialogs.h"
#include "directories/core/dirmanagerstrings.h"
#include "directories/windows/frmdirectorymanagement.h"

// Fixes the window's locality, its mode from the command line and its caption before Load runs,
// then renames the Exit item and asks for the taskbar entry only once the window is shown.
void Main(frmDirectoryManagement& window, const QString& commandLine)
{
    window.setIsLocal(false);
    window.setMode(DirFileDialogs::modeFromCommandLine(commandLine));
    window.setWindowTitle(QStringLiteral("Arvo v%1 Directory Management").arg(DirManagerStrings::kMajor));
    window.Load();
    window.action(QStringLiteral("mnuFileExit"))->setText(QStringLiteral("E&xit"));
    window.show();
    window.MakeVisibleInTaskbar();
}
