// Reading and checking the mail server's name and port.
#include "capture/shell/postrunner/smtpserveraddress.h"

#include <QRegularExpression>

namespace {

// Turns the server setting into a host and port that can be put into a URL without changing its
// meaning. Parse first refuses blanks and control characters, then splits the text by its form
// (brackets, one colon, several colons, none), checks the host against a fixed set of characters
// and leaves the port to parsePort. The first fault ends the reading with an error text, and
// m_host is filled in last, so isValid has to be asked before url or displayText is used.
bool parsePort(const QString& text, int& port)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch())
        return false;
    port = text.toInt();
    return port >= 1 && port <= 65535;
}

}  // namespace

SmtpServerAddress SmtpServerAddress::Parse(const QString& text)
{
    SmtpServerAddress result;
    // Has to run before the patterns: their "$" also matches in front of a closing line feed, so
    // "mail\n" would pass them.
    for (QChar c : text) {
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7F) {
            result.m_error = QStringLiteral("The mail server name holds blanks or control characters");
            return result;
        }
    }
    // One leading character plus up to 252 more gives at most 253; a leading dash or dot is
    // refused, and so is the empty text.
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9_](?:[A-Za-z0-9._-]{0,252})$"));
    static const QRegularExpression v6(QStringLiteral("^[0-9A-Fa-f:.]{2,45}$"));
    QString host = text;
    QString portText;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0) {
            result.m_error = QStringLiteral("The mail server name is not valid");
            return result;
        }
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':'))) {
                result.m_error = QStringLiteral("The mail server name is not valid");
                return result;
            }
            portText = rest.mid(1);
        }
        if (!v6.match(host).hasMatch() || !host.contains(QLatin1Char(':'))) {
            result.m_error = QStringLiteral("The mail server name is not valid");
            return result;
        }
    } else if (text.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        host = text.left(colon);
        portText = text.mid(colon + 1);
        if (!hostName.match(host).hasMatch()) {
            result.m_error = QStringLiteral("The mail server name is not valid");
            return result;
        }
    } else if (text.count(QLatin1Char(':')) > 1) {
        // A bare IPv6 address: the port is the default one.
        if (!v6.match(host).hasMatch()) {
            result.m_error = QStringLiteral("The mail server name is not valid");
            return result;
        }
    } else if (!hostName.match(host).hasMatch()) {
        result.m_error = QStringLiteral("The mail server name is not valid");
        return result;
    }
    // Null means that no port was given and 25 stays. "mail:" leaves an empty but not null text,
    // which parsePort refuses. A number out of range, such as 65536, is already in m_port when the
    // error is set.
    if (!portText.isNull() && !parsePort(portText, result.m_port)) {
        result.m_error = QStringLiteral("The mail server port is not valid");
        return result;
    }
    result.m_host = host;
    return result;
}

QByteArray SmtpServerAddress::url() const
{
    // Parse took the brackets off; an IPv6 address needs them back, or its colons would run into
    // the one before the port.
    const QString host = m_host.contains(QLatin1Char(':')) ? QLatin1Char('[') + m_host + QLatin1Char(']') : m_host;
    // Port 465 speaks TLS from the first byte (SMTPS); every other port starts plain and upgrades.
    const QString scheme = m_port == kSmtpsPort ? QStringLiteral("smtps") : QStringLiteral("smtp");
    return QStringLiteral("%1://%2:%3").arg(scheme, host).arg(m_port).toLatin1();
}

QString SmtpServerAddress::displayText() const
{
    return QStringLiteral("%1 port %2").arg(m_host).arg(m_port);
}
