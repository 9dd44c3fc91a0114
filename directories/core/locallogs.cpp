// The local log tables of the manager's windows.
#include "directories/core/locallogs.h"

#include <array>

namespace {
// Keeps the log names and folders in function-local statics, built on first use, and hands out
// references so that callers read and write through the same call.
std::array<QString, LocalLogs::kLoggers + 1>& names()
{
    static std::array<QString, LocalLogs::kLoggers + 1> n;
    return n;
}
std::array<QString, LocalLogs::kLoggers + 1>& paths()
{
    static std::array<QString, LocalLogs::kLoggers + 1> p;
    return p;
}
QString& dummy()
{
    static QString d;
    // Emptied at each request, so a text written for a number out of range is not read back by the
    // next call.
    d.clear();
    return d;
}
}  // namespace

QString& LocalLogs::LocalLogNames(int logger)
{
    return logger >= 1 && logger <= kLoggers ? names()[size_t(logger)] : dummy();
}

QString& LocalLogs::LocalLogPaths(int logger)
{
    return logger >= 1 && logger <= kLoggers ? paths()[size_t(logger)] : dummy();
}

QString& LocalLogs::LocalSystemDirectory()
{
    static QString s;
    return s;
}

void LocalLogs::clear()
{
    for (auto& n : names())
        n.clear();
    for (auto& p : paths())
        p.clear();
    LocalSystemDirectory().clear();
}

QList<LocalLogs::LocalLog> LocalLogs::configuredLogs()
{
    QList<LocalLog> out;
    // The folder alone decides: a logger with just a name is not listed.
    for (int i = 1; i <= kLoggers; ++i)
        if (!paths()[size_t(i)].isEmpty())
            out.append({i, names()[size_t(i)]});
    return out;
}
