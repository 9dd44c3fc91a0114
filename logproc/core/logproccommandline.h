// The log processor's command line: debug level, switches and the registry key of its log list.
#pragma once

#include <QString>
#include <QStringList>

struct LogProcCommandLine {
    int debugLevel = 0;        // 10 /DEBUGFULL, 5 /DEBUG, else 0
    bool silent = false;       // /SILENT: no box when another copy runs
    bool keepAlive = false;    // /KEEPALIVE: wait for the next hour after a pass
    bool saveArcs = false;     // /SAVEARCS: keep a converted file that failed its length check
    QString key;               // the log list key under HKEY_LOCAL_MACHINE

    static QString defaultKey();
    // The capture program passes separate arguments (["/SILENT", key]); they are joined with single
    // blanks, so both forms give the same result.
    static LogProcCommandLine parse(const QStringList& arguments);
    static LogProcCommandLine parse(const QString& commandLine);
};
