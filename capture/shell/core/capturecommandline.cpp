// Reading the capture program's switches.
#include "capture/shell/core/capturecommandline.h"

#include "shared/logmodel/settingsvalue.h"

#include <cmath>

namespace {

// Turns the command line into a CaptureCommandLine and supplies the usage text. Both parse forms
// end in the one taking a string, which upper-cases the line once and tests it switch by switch.
// Because a switch also matches inside a longer word, the order of tests matters where one switch
// begins another. Only the start delay carries a value, which delayFrom cuts out and checks.
bool has(const QString& line, const char* sw)
{
    return line.contains(QLatin1String(sw));
}

}  // namespace

int CaptureCommandLine::delayFrom(const QString& upperLine, int switchIndex)
{
    // The value starts 12 characters after the switch ("/DELAYSTART=" or "/DELAYSTART ") and runs
    // to the next blank.
    const int start = switchIndex + 12;
    // The switch ends the line with no value after it.
    if (start >= upperLine.size())
        return -1;
    int end = upperLine.indexOf(QLatin1Char(' '), start);
    if (end < 0)
        end = upperLine.size();
    // For "/DELAYSTART=30 /DEBUG" at index 0, start is 12 and end is 14, which leaves "30".
    // Fractions are rounded, halves to the even number: 2.5 gives 2.
    const double value = SettingsValue::roundHalfEven(SettingsValue::leadingNumber(upperLine.mid(start, end - start)));
    // Checked before the cast, since converting a double that int cannot hold is undefined.
    if (!std::isfinite(value) || value < -32768 || value > 32767)
        return -1;
    const int seconds = int(value);
    // 0 and 601 both mean no delay; they are not moved to the nearest limit.
    return seconds >= 1 && seconds <= 600 ? seconds : -1;
}

CaptureCommandLine CaptureCommandLine::parse(const QStringList& arguments)
{
    // The blank lets a value given as its own argument work: "/DELAYSTART" and "30" become
    // "/DELAYSTART 30", with the value still 12 characters on.
    return parse(arguments.join(QLatin1Char(' ')));
}

CaptureCommandLine CaptureCommandLine::parse(const QString& commandLine)
{
    CaptureCommandLine c;
    c.upperLine = commandLine.toUpper();
    const QString& line = c.upperLine;
    // Read before the usage test, so it is set even when "/?" ends the parse and leaves the later
    // switches at their defaults.
    c.crashMenu = has(line, "/CRASH");
    if (has(line, "/?")) {
        c.showUsage = true;
        return c;
    }
    c.unfloatSplash = has(line, "/UNFLOATSPLASH");
    c.restoreBackup = has(line, "/RESTOREBACKUP");
    // The longer switch goes first: "/DEBUGFULL" also contains "/DEBUG" and would otherwise give
    // level 5.
    if (has(line, "/DEBUGFULL"))
        c.debugLevel = 10;
    else if (has(line, "/DEBUG"))
        c.debugLevel = 5;
    const int p = line.indexOf(QLatin1String("/DELAYSTART"));
    c.delayStart = p >= 0 ? delayFrom(line, p) : -1;
    c.forceWizard = has(line, "/FORCEWIZARD");
    // Reversed: the switch turns this off, so a line without it leaves it on.
    c.shellLogProc = !has(line, "/BDSHELLLOGPROC");
    c.disableTimers = has(line, "/DISABLETIMERS");
    c.disableExceptionHandler = has(line, "/DISABLEEXCEPTIONHANDLER");
    c.disableLengthCheck = has(line, "/DISABLELENGTHCHECK");
    return c;
}

QString CaptureCommandLine::usageTitle()
{
    return QStringLiteral("Brindle Arvo Capture");
}

QString CaptureCommandLine::usageText()
{
    const QString crlf = QStringLiteral("\r\n");
    const QString tab = QStringLiteral("\t");
    // Shorter switch names are followed by more tabs so that the descriptions line up.
    return QStringLiteral("Usage: harvestor.exe [/RESTOREBACKUP] [/DELAYSTART=x] [/FORCEWIZARD] [/DEBUG | /DEBUGFULL]")
        + crlf + crlf + QStringLiteral("/RESTOREBACKUP") + tab + tab
        + QStringLiteral("Lets you restore a previous backup before starting capture") + crlf + crlf
        + QStringLiteral("/DELAYSTART=x") + tab + tab
        + QStringLiteral("Delays Capture startup to give time for drivers to load properly.  x is in seconds") + crlf
        + crlf + QStringLiteral("/FORCEWIZARD") + tab + tab
        + QStringLiteral("Prompts you to delete the existing config and re-run the Arvo Setup Wizard") + crlf + crlf
        + QStringLiteral("/DEBUG") + tab + tab + tab
        + QStringLiteral("Writes a .LOG file to C:\\ detailing the software's activities.") + crlf + crlf
        + QStringLiteral("/DEBUGFULL") + tab + tab + QStringLiteral("As /DEBUG except it includes a lot more information.")
        + crlf + tab + tab + tab + QStringLiteral("This option will increase ")
        + QStringLiteral("CPU and disk usage significantly and on an") + crlf + tab + tab + tab
        + QStringLiteral("already heavily loaded system may cause skips in the logged audio!");
}
