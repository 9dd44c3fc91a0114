// Fatal-signal and terminate handler. On a fatal event it appends one debug-log line
// "hh:nn:ss CRITICAL ERROR: <name>" (indented like the debug log) to the current debug log file, then ends the process by
// re-raising the signal with its default action (a fatal event never lets the program go on).
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace platform {

// The name of a 32-bit exception code ("Access Violation" for 0xC0000005, ...);
// "Unknown (&H" + 8 upper-case hex digits + ")" for others.
QString exceptionName(quint32 code);

class CrashHandler {
public:
    // Sets handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and std::set_terminate.
    // Nested install() calls are counted; remove() restores the previous handlers at the last one.
    static void install();
    static void remove();
    static bool isInstalled();
    // The debug log file the CRITICAL ERROR line goes to (kept up to date by the debug log writer).
    // Empty: no line is written.
    static void setLogFile(const QString& path);
    static QString logFile();
    // The line end the debug log uses (CRLF unless set; at most 2 bytes).
    static void setLineEnd(const QByteArray& ending);
    // The exception code a fatal signal stands for (si_code refines SIGFPE; 0 when none).
    static quint32 codeForSignal(int signal, int siCode = 0);
    // The nesting level of the debug log, so that the line is indented like the debug log's own
    // lines (four blanks a level after the time); the debug log writer keeps it up to date.
    static void setIndent(int nestingLevel);
    static int indent();
    // The line the handler writes for this name at this time ("hh:nn:ss CRITICAL ERROR: <name>",
    // with the indent after the time), without line end.
    static QString criticalLine(const QString& name, int hour, int minute, int second);
};

}  // namespace platform
