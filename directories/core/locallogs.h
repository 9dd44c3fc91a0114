// The local logs a hosting capture program hands the manager's windows: name and folder of
// loggers 1 to 30, and the local system directory file.
#pragma once

#include <QList>
#include <QString>

namespace LocalLogs {

constexpr int kLoggers = 30;

// Index 1..30; index 0 unused. A logger whose folder is empty has no log.
QString& LocalLogNames(int logger);
QString& LocalLogPaths(int logger);
QString& LocalSystemDirectory();
// Empties the tables (the manager program never fills them).
void clear();

struct LocalLog {
    int logger;
    QString name;
};
// Loggers with a folder, in number order.
QList<LocalLog> configuredLogs();

}  // namespace LocalLogs
