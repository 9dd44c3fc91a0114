// Reading the log processor's command line.
#include "logproc/core/logproccommandline.h"
#include "shared/general/settingskeys.h"

QString LogProcCommandLine::defaultKey()
{
    return SettingsKeys::kCaptureKey;
}

LogProcCommandLine LogProcCommandLine::parse(const QStringList& arguments)
{
    return parse(arguments.join(QLatin1Char(' ')));
}

LogProcCommandLine LogProcCommandLine::parse(const QString& commandLine)
{
    LogProcCommandLine c;
    const auto has = [&commandLine](const char* sw) {
        return commandLine.contains(QLatin1String(sw), Qt::CaseInsensitive);
    };
    if (has("/DEBUGFULL"))
        c.debugLevel = 10;
    else if (has("/DEBUG"))
        c.debugLevel = 5;
    c.silent = has("/SILENT");
    c.keepAlive = has("/KEEPALIVE");
    c.saveArcs = has("/SAVEARCS");

    // The key follows the blank after the last "/"; without such a blank there is no key.
    QString key;
    const qsizetype slash = commandLine.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        const qsizetype blank = commandLine.indexOf(QLatin1Char(' '), slash);
        if (blank >= 0)
            key = commandLine.mid(blank + 1).trimmed();
    }
    // A computer-name prefix "\\NAME\" is cut off.
    if (key.startsWith(QLatin1String("\\\\"))) {
        const qsizetype cut = key.indexOf(QLatin1Char('\\'), 2);
        key = cut >= 0 ? key.mid(cut + 1).trimmed() : QString();
    }
    c.key = key.isEmpty() ? defaultKey() : key;
    return c;
}
