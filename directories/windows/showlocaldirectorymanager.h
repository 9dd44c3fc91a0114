// The manager window for the capture program's local logs, shown modally.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// mode 1: the local system directory; 2: ask for a file. names and paths: loggers 1 to 30
// (index 0 is logger 1); missing ones have no log.
void ShowLocalDirectoryManager(QWidget* owner, int mode, const QStringList& localLogNames,
                               const QStringList& localLogPaths, const QString& localSystemDirectory);
