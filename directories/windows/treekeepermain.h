// The directory manager program's start: the window's mode from the command line, its caption and
// its Exit item.
#pragma once

#include <QString>

class frmDirectoryManagement;

// Prepares and shows window as the program's main window; "/open" anywhere in commandLine asks
// for a file to open.
void Main(frmDirectoryManagement& window, const QString& commandLine);
