// Text form and bit rate of the common audio format object.
#include "platform/mediacore/commonformat.h"

#include <QStringList>
#include <cmath>
#include <limits>

namespace platform {

namespace {

// Converts an audio format object to one line of key=value pairs and back, and estimates the bit
// rate of uncompressed or IMA ADPCM audio. Writing escapes the profile path, the one free-text
// field, so that the separators stay unambiguous. Reading undoes this in reverse order: outer
// quotes off, split at ';', split at the first '=', quotes off the value, then unescape or convert
// to a number. One malformed part makes the whole text fail, while keys it does not know are
// skipped.
constexpr int kImaAdpcmTag = 17;

// Characters that stay as they are in a value; everything else is written as %XX of its UTF-8
// bytes, so a value never holds a quote, apostrophe, blank, ';', '=' or '%'.
bool isPlainChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
           || c == '-' || c == '/' || c == ':' || c == '~' || c == '+' || c == ',';
}

// Works on UTF-8 bytes, so the result is pure ASCII: a blank becomes %20 and 'ü' becomes %C3%BC.
QString escapeValue(const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    QString out;
    out.reserve(utf8.size());
    static const char hex[] = "0123456789ABCDEF";
    for (char c : utf8) {
        if (isPlainChar(c)) {
            out += QLatin1Char(c);
        } else {
            // char may be signed; without the cast a byte above 0x7F could shift to a negative
            // table index.
            const uchar u = uchar(c);
            out += QLatin1Char('%');
            out += QLatin1Char(hex[u >> 4]);
            out += QLatin1Char(hex[u & 0xF]);
        }
    }
    return out;
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

std::optional<QString> unescapeValue(const QString& value)
{
    QByteArray bytes;
    bytes.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('%')) {
            // Both digits must exist: in "%4" the size is 2 and i is 0, so 0 + 2 >= 2 refuses it.
            if (i + 2 >= value.size())
                return std::nullopt;
            const int hi = hexDigit(value.at(i + 1));
            const int lo = hexDigit(value.at(i + 2));
            if (hi < 0 || lo < 0)
                return std::nullopt;
            bytes.append(char(hi * 16 + lo));
            i += 2;
        } else {
            bytes.append(QString(c).toUtf8());
        }
    }
    // Decoded once at the end, because the bytes of one character can be spread over several
    // escapes.
    return QString::fromUtf8(bytes);
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// Removes one pair of surrounding quotes (either kind, possibly mixed after a command-line rewrite).
QString stripQuotes(QString text)
{
    text = text.trimmed();
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() >= 2 && isQuote(text.front()) && isQuote(text.back()))
        text = text.mid(1, text.size() - 2).trimmed();
    return text;
}

}  // namespace

qint32 CommonFormat::CalculateBitRate() const
{
    int bits = m_bitsPerSample;
    // The tag overrides any stored width, and a missing width counts as 16 bits.
    if (m_formatTag == kImaAdpcmTag)
        bits = 4;
    else if (bits <= 0)
        bits = 16;
    if (m_sampleRate <= 0 || m_channels <= 0)
        return 0;
    // In double, since an int product could overflow at large values. 44100 x 2 x 16 / 1000 =
    // 1411.2 is rounded to 1411.
    const double kbps = double(m_sampleRate) * double(m_channels) * double(bits) / 1000.0;
    return qint32(std::lround(kbps));
}

QString CommonFormat::FormatText() const
{
    QStringList parts;
    // Each field has its own arg() call; in a chained call, the %20 of an escaped path could be
    // taken for a place marker.
    parts << QStringLiteral("FormatType=%1").arg(m_formatType) << QStringLiteral("SampleRate=%1").arg(m_sampleRate)
          << QStringLiteral("Channels=%1").arg(m_channels) << QStringLiteral("BitRate=%1").arg(m_bitRate)
          << QStringLiteral("BitsPerSample=%1").arg(m_bitsPerSample) << QStringLiteral("FormatTag=%1").arg(m_formatTag)
          << QStringLiteral("ProfileNum=%1").arg(m_profileNum)
          << QStringLiteral("ProfileFile=%1").arg(escapeValue(m_profileFile));
    return parts.join(QLatin1Char(';'));
}

std::optional<CommonFormat> CommonFormat::fromFormatText(const QString& text)
{
    const QString body = stripQuotes(text);
    if (body.isEmpty())
        return std::nullopt;

    // Keys that do not occur in the text leave their fields at 0 or empty; for a repeated key the
    // last value wins.
    CommonFormat f;
    bool sawType = false;
    // Splitting before unescaping is what protects a ';' inside the path, which is still %3B at
    // this point.
    const QStringList parts = body.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& rawPart : parts) {
        const QString part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        // Refuses both a part without '=' (-1) and one with an empty key (0).
        if (eq <= 0)
            return std::nullopt;
        const QString key = part.left(eq).trimmed();
        const QString raw = stripQuotes(part.mid(eq + 1));
        if (key.compare(QLatin1String("ProfileFile"), Qt::CaseInsensitive) == 0) {
            const auto value = unescapeValue(raw);
            if (!value)
                return std::nullopt;
            f.m_profileFile = *value;
            continue;
        }
        static const char* const numericKeys[] = {"FormatType", "SampleRate", "Channels", "BitRate",
                                                  "BitsPerSample", "FormatTag", "ProfileNum"};
        // Settled before the number conversion, so that an unknown key with a textual value does
        // not make the text fail.
        bool known = false;
        for (const char* k : numericKeys)
            known = known || key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0;
        if (!known)
            continue;  // unknown keys are ignored so a newer writer's text still reads
        bool ok = false;
        // Read as 64 bits so that 99999999999 converts and is then refused by the range check; an
        // empty value fails the conversion.
        const qint64 n = raw.toLongLong(&ok);
        if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            return std::nullopt;
        const qint32 v = qint32(n);
        if (key.compare(QLatin1String("FormatType"), Qt::CaseInsensitive) == 0) {
            f.m_formatType = v;
            sawType = true;
        } else if (key.compare(QLatin1String("SampleRate"), Qt::CaseInsensitive) == 0) {
            f.m_sampleRate = v;
        } else if (key.compare(QLatin1String("Channels"), Qt::CaseInsensitive) == 0) {
            // The field has 16 bits; without this check 70000 would be stored as 4464.
            if (v < std::numeric_limits<qint16>::min() || v > std::numeric_limits<qint16>::max())
                return std::nullopt;
            f.m_channels = qint16(v);
        } else if (key.compare(QLatin1String("BitRate"), Qt::CaseInsensitive) == 0) {
            f.m_bitRate = v;
        } else if (key.compare(QLatin1String("BitsPerSample"), Qt::CaseInsensitive) == 0) {
            f.m_bitsPerSample = v;
        } else if (key.compare(QLatin1String("FormatTag"), Qt::CaseInsensitive) == 0) {
            f.m_formatTag = v;
        } else if (key.compare(QLatin1String("ProfileNum"), Qt::CaseInsensitive) == 0) {
            f.m_profileNum = v;
        }
    }
    // A flag rather than a test for 0, so an explicit FormatType=0 is still accepted.
    if (!sawType)
        return std::nullopt;
    return f;
}

}  // namespace platform
