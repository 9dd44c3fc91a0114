// CommPortAddress parsing.
#include "Common/Components/SerialTcp/commaddress.h"

#include <cmath>
#include <limits>

namespace CommAddress {

// Sorts an address text into a serial port or a TCP host and port. Parse tests for the "/dev/"
// prefix first, then for a text of one or two characters with a positive value, and splits the
// rest at the first colon with GetToken. LeadingValue and RoundToInt turn port text into an int
// without failing: no digits give 0 and huge values saturate.
double LeadingValue(const QString& text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
        ++i;
    QString digits;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        digits += text.at(i++);
    bool point = false;
    bool any = false;
    for (; i < n && digits.size() < 40; ++i) {
        const QChar c = text.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits += c;
            any = true;
        } else if (c == QLatin1Char('.') && !point) {
            digits += c;
            point = true;
        } else {
            break;
        }
    }
    if (!any)
        return 0;
    bool ok = false;
    const double v = digits.toDouble(&ok);
    return ok ? v : 0;
}

int RoundToInt(double value)
{
    if (std::isnan(value))
        return 0;
    const double r = std::nearbyint(value);   // the default rounding mode: half to even
    // Compared as doubles before the cast, because converting an out-of-range double to int is
    // undefined.
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(r);
}

QString GetToken(const QString& text, int& start, const QString& delimiter, int& found, bool trim)
{
    if (start <= 0)
        start = 1;
    int first = start - 1;
    while (first < text.size() && text.at(first) == QLatin1Char(' '))
        ++first;
    // Returns before found is written, so an empty address leaves Parse's colon at 0 and gets the
    // default port.
    if (first >= text.size())
        return QString();
    const int at = delimiter.isEmpty() ? -1 : int(text.indexOf(delimiter, first));
    found = at < 0 ? 0 : at + 1;
    QString token = at < 0 ? text.mid(first) : text.mid(first, at - first);
    if (trim) {
        while (token.startsWith(QLatin1Char(' ')))
            token.remove(0, 1);
        while (token.endsWith(QLatin1Char(' ')))
            token.chop(1);
    }
    return token;
}

Parsed Parse(const QString& address, QString (*portPath)(int))
{
    Parsed p;
    if (address.startsWith(QLatin1String("/dev/"))) {
        p.serial = true;
        p.devicePath = address;
        return p;
    }
    const double value = LeadingValue(address);
    // The length limit makes "12" a serial port but "100" a host; "0" and "-1" fail the value test
    // and become hosts too.
    if (address.size() <= 2 && value > 0) {
        p.serial = true;
        p.portNumber = RoundToInt(value);
        p.devicePath = portPath ? portPath(p.portNumber) : QString();
        return p;
    }
    int start = 1;
    int colon = 0;
    p.host = GetToken(address, start, QStringLiteral(":"), colon, true);
    if (colon == 0) {
        p.port = kDefaultLinkPort;
        return p;
    }
    int after = colon + 1;
    int blank = 0;
    const int port = RoundToInt(LeadingValue(GetToken(address, after, QStringLiteral(" "), blank, true)));
    // Saturation happens before this check, so an overlong number ends as 0 and does not wrap into
    // the valid range.
    p.port = (port >= 1 && port <= 65535) ? port : 0;
    return p;
}

}  // namespace CommAddress
