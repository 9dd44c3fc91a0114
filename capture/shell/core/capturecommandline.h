// The capture program's command line: every switch is looked for anywhere in the upper-cased
// line as a plain substring, in a fixed order.
#pragma once

#include <QString>
#include <QStringList>

struct CaptureCommandLine {
    bool showUsage = false;          // "/?": only the usage text is shown
    bool unfloatSplash = false;      // /UNFLOATSPLASH
    bool restoreBackup = false;      // /RESTOREBACKUP
    int debugLevel = 0;              // /DEBUGFULL 10, /DEBUG 5
    int delayStart = -1;             // /DELAYSTART=x: 1..600 seconds, else -1 (no delay)
    bool forceWizard = false;        // /FORCEWIZARD
    bool shellLogProc = true;        // cleared by /BDSHELLLOGPROC
    bool disableTimers = false;      // /DISABLETIMERS
    bool disableExceptionHandler = false;   // /DISABLEEXCEPTIONHANDLER: the crash handler is on otherwise
    bool disableLengthCheck = false; // /DISABLELENGTHCHECK
    bool crashMenu = false;          // /crash: the File menu's crash test entry

    // The upper-cased line the switches were read from.
    QString upperLine;

    static CaptureCommandLine parse(const QString& commandLine);
    static CaptureCommandLine parse(const QStringList& arguments);   // joined with blanks

    // The "/DELAYSTART" value read from the text after the switch's position.
    static int delayFrom(const QString& upperLine, int switchIndex);

    static QString usageText();
    static QString usageTitle();
};
