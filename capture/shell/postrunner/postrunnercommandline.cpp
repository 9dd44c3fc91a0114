// Reading the e-mail sending program's command line.
#include "capture/shell/postrunner/postrunnercommandline.h"

#include <QRegularExpression>

namespace {

// Where a switch starts: at the start of the line or after a blank.
qsizetype findSwitch(const QString& line, const QString& name, qsizetype from = 0)
{
    // The blank before the name matters: in "x/server:a" nothing is found, in "x /server:a" the
    // result is 2.
    qsizetype at = from;
    while ((at = line.indexOf(name, at, Qt::CaseInsensitive)) >= 0) {
        if (at == 0 || line.at(at - 1).isSpace())
            return at;
        ++at;
    }
    return -1;
}

}  // namespace

// The arguments are joined again with blanks, so a file path with single blanks works even when it
// was not quoted.
PostrunnerCommandLine PostrunnerCommandLine::Read(const QStringList& arguments)
{
    PostrunnerCommandLine result;
    const QString line = arguments.join(QLatin1Char(' '));
    const QString fileSwitch = QStringLiteral("/file:");
    // Everything after the first /file: is the path, so this switch has to come last. Words such
    // as /debug inside the path are not taken as switches, since only head is searched for them.
    const qsizetype fileAt = findSwitch(line, fileSwitch);
    const QString head = fileAt >= 0 ? line.left(fileAt) : line;
    if (fileAt >= 0)
        result.m_file = line.mid(fileAt + fileSwitch.size());

    const QStringList switches{QStringLiteral("/server:"), QStringLiteral("/hwnd:"), QStringLiteral("/debug")};
    for (const QString& word : head.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The higher level wins in either order: "/DEBUGFULL /DEBUG" stays at 10.
        if (word.compare(QLatin1String("/DEBUGFULL"), Qt::CaseInsensitive) == 0)
            result.m_debugLevel = 10;
        else if (word.compare(QLatin1String("/DEBUG"), Qt::CaseInsensitive) == 0 && result.m_debugLevel < 5)
            result.m_debugLevel = 5;
    }
    // A value runs up to the next known switch: "/server:mail:25 /hwnd:77" gives "mail:25". As
    // findSwitch matches beginnings, "/debug" ends a value before /DEBUGFULL as well.
    auto valueOf = [&](const QString& name, bool& present) {
        const qsizetype at = findSwitch(head, name);
        present = at >= 0;
        if (!present)
            return QString();
        const qsizetype start = at + name.size();
        qsizetype end = head.size();
        for (const QString& other : switches) {
            const qsizetype next = findSwitch(head, other, start);
            if (next >= 0 && next < end)
                end = next;
        }
        return head.mid(start, end - start).trimmed();
    };
    bool hasServer = false;
    bool hasHwnd = false;
    result.m_server = valueOf(switches.at(0), hasServer);
    const QString hwnd = valueOf(switches.at(1), hasHwnd);
    // The handle stays text; 1 to 19 digits are accepted, with no sign.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,19}$"));
    if (decimal.match(hwnd).hasMatch())
        result.m_hwnd = hwnd;

    // Only the first problem found is reported. A missing or empty /hwnd: is no error and leaves
    // m_hwnd empty.
    if (!hasServer || result.m_server.isEmpty())
        result.m_error = QStringLiteral("No mail server was given (/server:)");
    else if (fileAt < 0 || result.m_file.isEmpty())
        result.m_error = QStringLiteral("No message file was given (/file:)");
    else if (hasHwnd && !hwnd.isEmpty() && result.m_hwnd.isEmpty())
        result.m_error = QStringLiteral("The message window (/hwnd:) is not a decimal number");
    return result;
}

QString PostrunnerCommandLine::usageText()
{
    return QStringLiteral("usage: postrunner [/DEBUG | /DEBUGFULL] /server:<host>[:<port>] /hwnd:<message window> /file:<message file>");
}
