// Reading the envelope of a message file.
#include "capture/shell/postrunner/mailenvelope.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// An address goes into the SMTP dialogue as it stands: nothing that could end or bend a command.
bool usableAddress(const QString& address)
{
    // An empty address is refused here, which also catches the "<>" that Addresses returns as an
    // empty string.
    if (address.isEmpty() || address.size() > 320)
        return false;
    // Only visible ASCII without angle brackets passes, so line breaks, tabs and accented letters
    // are all refused. An "@" is not asked for: "postmaster" passes, "a b@c" does not.
    for (QChar c : address)
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() >= 0x7F || c == QLatin1Char('<') ||
            c == QLatin1Char('>'))
            return false;
    return true;
}

// Returns raw bytes and leaves the character set to the caller: "caf=C3=A9" becomes five bytes,
// which DecodeWords then reads as UTF-8 or Latin-1.
QByteArray decodeQ(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size()) {
            // Two characters must follow the "=". If they are not a hex number, as in "=ZZ", the
            // "=" is kept and the loop goes on with the next character.
            bool ok = false;
            const int value = text.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(value);
                // Steps over the two digits; the loop's own increment then passes the second one.
                i += 2;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Copies the plain text between matches and puts the decoded words in their place:
// "=?utf-8?Q?Ann_B?= <a@b>" becomes "Ann B <a@b>".
QString MailEnvelope::DecodeWords(const QString& headerValue)
{
    static const QRegularExpression word(QStringLiteral("=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?="));
    QString out;
    qsizetype last = 0;
    bool previousWasWord = false;
    auto it = word.globalMatch(headerValue);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString between = headerValue.mid(last, m.capturedStart() - last);
        // Blanks between two encoded words are not part of the text.
        if (!(previousWasWord && between.trimmed().isEmpty()))
            out += between;
        const QByteArray payload = m.captured(3).toLatin1();
        const QByteArray bytes = m.captured(2).compare(QLatin1String("b"), Qt::CaseInsensitive) == 0
                                     ? QByteArray::fromBase64(payload)
                                     : decodeQ(payload);
        // A character set other than these two is read as Latin-1, one character for each byte.
        const QString charset = m.captured(1).toLower();
        if (charset == QLatin1String("utf-8") || charset == QLatin1String("us-ascii"))
            out += QString::fromUtf8(bytes);
        else
            out += QString::fromLatin1(bytes);
        last = m.capturedEnd();
        previousWasWord = true;
    }
    // The rest after the last word. Without any encoded word, last is still 0 and the value comes
    // back unchanged.
    out += headerValue.mid(last);
    return out;
}

// Works in two passes: the first cuts the value at separators, the second takes the address out of
// each entry. Thus "\"Doe, J\" <a@b>; c@d" gives two entries and then a@b and c@d.
QStringList MailEnvelope::Addresses(const QString& headerValue)
{
    QStringList entries;
    QString current;
    bool quoted = false;
    int angle = 0;
    for (qsizetype i = 0; i < headerValue.size(); ++i) {
        const QChar c = headerValue.at(i);
        // An escaped character is copied together with its backslash, so \" inside quotes does not
        // end them.
        if (c == QLatin1Char('\\') && quoted && i + 1 < headerValue.size()) {
            current += c;
            current += headerValue.at(++i);
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('<'))
            ++angle;
        else if (!quoted && c == QLatin1Char('>') && angle > 0)
            --angle;
        if (!quoted && angle == 0 && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
            entries << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last entry has no separator after it. Blank entries are dropped below, so an empty value
    // gives an empty list.
    entries << current;

    QStringList addresses;
    for (const QString& entry : entries) {
        QString address = entry.trimmed();
        if (address.isEmpty())
            continue;
        // The address in angle brackets: the last pair, outside quotes.
        qsizetype open = -1;
        qsizetype close = -1;
        // The first pass may end inside an unclosed quote, so the flag starts again for each
        // entry.
        quoted = false;
        for (qsizetype i = 0; i < address.size(); ++i) {
            const QChar c = address.at(i);
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (!quoted && c == QLatin1Char('<'))
                open = i;
            else if (!quoted && c == QLatin1Char('>') && open >= 0)
                close = i;
        }
        // Without a complete pair the whole trimmed entry is taken as the address.
        if (open >= 0 && close > open)
            address = address.mid(open + 1, close - open - 1).trimmed();
        addresses << address;
    }
    return addresses;
}

MailEnvelope MailEnvelope::Read(const QByteArray& message)
{
    MailEnvelope result;
    // The earlier of the two kinds of empty line ends the header, so a CRLF pair further down in
    // the body does not count. If neither is found, the whole message is read as header.
    qsizetype end = message.indexOf("\r\n\r\n");
    qsizetype endLf = message.indexOf("\n\n");
    if (end < 0 || (endLf >= 0 && endLf < end))
        end = endLf;
    const QByteArray head = end >= 0 ? message.left(end) : message;

    // Unfold: a line that starts with a blank or tab continues the one before.
    QList<QByteArray> fields;
    for (QByteArray line : head.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // "To: a@b," followed by a tab and "c@d" becomes "To: a@b, c@d". A blank-led line at the
        // very start has nothing to join and stays a field of its own.
        if (!line.isEmpty() && (line.at(0) == ' ' || line.at(0) == '\t') && !fields.isEmpty())
            fields.last() += ' ' + line.trimmed();
        else
            fields << line;
    }
    QString from;
    QString to;
    bool hasFrom = false;
    for (const QByteArray& field : fields) {
        const qsizetype colon = field.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = field.left(colon).trimmed().toLower();
        const QString value = DecodeWords(QString::fromUtf8(field.mid(colon + 1)).trimmed());
        // The first From field counts, even if it is empty; later ones are ignored. To and Cc
        // fields are gathered into one comma-separated list.
        if (name == "from" && !hasFrom) {
            from = value;
            hasFrom = true;
        } else if (name == "to" || name == "cc") {
            to += (to.isEmpty() ? QString() : QStringLiteral(", ")) + value;
        }
    }

    const QStringList senders = Addresses(from);
    if (senders.isEmpty()) {
        result.m_error = QStringLiteral("The message has no sender");
        return result;
    }
    if (!usableAddress(senders.first())) {
        result.m_error = QStringLiteral("The sender's address is not valid");
        return result;
    }
    result.m_sender = senders.first();
    // One bad address refuses the whole message. The result may by then hold a sender and some
    // recipients, so callers have to ask isValid() first.
    for (const QString& address : Addresses(to)) {
        if (!usableAddress(address)) {
            result.m_error = QStringLiteral("A recipient's address is not valid");
            return result;
        }
        // Duplicates are found without regard to case, and the first spelling is kept.
        if (!result.m_recipients.contains(address, Qt::CaseInsensitive))
            result.m_recipients << address;
    }
    if (result.m_recipients.isEmpty())
        result.m_error = QStringLiteral("The message has no recipient");
    return result;
}
