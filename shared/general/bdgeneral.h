// The general module every program carries: the debug log writer, exception names and the
// top-level crash filter, process memory counters, unique temporary files and text into bytes.
#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <QtGlobal>

// The level of a debug log line; a line is written when its level is at most the debug level
// (GeneralUtilities::DebugLevel). The numbers are those the debug level setting counts in.
enum DebugLogLevel : int {
    dlDetail = -1,      // detail, counted as dlProcedure
    dlAlways = 0,       // errors written whenever the debug log is on
    dlFailure = 1,      // a handler or a step that failed
    dlNotice = 2,
    dlProcedure = 5,    // procedure lines ("Start ...", "End ...")
    dlBuffer = 10,      // per-buffer detail
};

// Appends one line to this program's debug log for today when the level passes the debug level
// (GeneralUtilities::DebugLevel). The line is written by the debug log's own thread: the caller
// never waits on the folder (DebugLog::flush waits for what was given). level: a DebugLogLevel (dlProcedure procedure lines, dlDetail
// detail, dlBuffer per-buffer detail). nesting: 0 no change, 1 raise after the line ("Start ..."), 2 lower before it, never below
// 0 ("End ...", "Exit ... (reason)"), 3 reset to 0 before it. Never fails its caller.
void WriteDebugLog(const QString& text, int level, int nesting = 0);

// The name of a structured exception code, else "Unknown (&H" + 8 upper-case hex digits + ")".
QString ExceptionName(quint32 code);

// The top-level crash filter: while installed, a fatal signal or an uncaught C++ exception writes
// "hh:nn:ss CRITICAL ERROR: <name>" to the debug log and ends the process. Installs nest.
void InstallExceptionFilter();
void RemoveExceptionFilter();
// For a fatal condition found by code (e.g. caught at the top of an event handler): logs
// "CRITICAL ERROR: " + the name of code and ends the process. It never returns.
[[noreturn]] void MyExceptionFilter(quint32 code);

// The process's resident set and its swap + anonymous memory use, in bytes (0 when unknown).
void GetProcessMemory(qint64& workingSet, qint64& pageFileUsage);

// A new, unique file in folder (the user's temporary folder when empty), named with the first
// three characters of the program title (upper case, no blanks) and a unique part. It is created
// exclusively (never reusing or replacing a file), empty, with mode 0600, and its name returned:
// extension empty or "TMP" (any case) gives ".tmp", any other extension gives "." + extension.
// Callers overwrite the file. Empty text on failure.
QString GetTempFile(const QString& folder, const QString& extension);

// Stores the ANSI (windows-1252) code of each character of text into bytes[0..size-1], 0 past the
// end of text; longer text is cut. Characters outside the code page become '?'.
void StringToByteArray(char* bytes, int size, const QString& text);

// Helpers around the debug log (tests, and programs that need to know where it goes).
namespace DebugLog {
    int nestingLevel();
    // Forgets the nesting level, the registry look-up and the lines not written yet to say (as at
    // process start), once the lines given are written.
    void resetState();
    // The folder lines go to now (with a trailing separator), resolving it as the writer does.
    QString currentFolder();
    // "<program file name without extension>.<yyyymmdd>.log"
    QString fileNameFor(const QDate& day);
    // One line without its line end; memory counters are included when withMemory is set.
    QString formatLine(const QTime& time, int nesting, const QString& text, bool withMemory,
                       qint64 workingSet, qint64 pageFileUsage);
    // The program name used for file names and temporary file prefixes (default: from the program file).
    void setProgramName(const QString& name);
    QString programName();
    // The conversion tool and a few controls never use the configured folder: only the default one.
    void setDefaultFolderOnly(bool on);
    // Waits at most ms until the lines written so far are in their files (or counted as lost, and
    // said once lines go in again); false when the time ran out. Never on the event loop of a
    // program whose debug folder may not answer; the program's end waits so, briefly.
    bool flush(int ms = 5000);
}
