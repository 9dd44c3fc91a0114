// Lenient number and flag reading for settings files.
#include "shared/logmodel/settingsvalue.h"

#include "shared/logmodel/logmodelsupport.h"

#include <cmath>
#include <limits>

namespace SettingsValue {

namespace {

// These four characters are the only blanks in this code; other white space stays part of the
// text.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Length of the number at the start of text (after blanks); 0 when there is none.
qsizetype scanNumber(const QString& text, qsizetype start, QString& number)
{
    qsizetype i = start;
    const qsizetype n = text.size();
    QString out;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        out += text.at(i++);
    qsizetype digits = 0;
    while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128) {
        out += text.at(i++);
        ++digits;
    }
    if (i < n && text.at(i) == QLatin1Char('.')) {
        out += text.at(i++);
        while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128) {
            out += text.at(i++);
            ++digits;
        }
    }
    // A sign or a point alone is no number.
    if (digits == 0)
        return 0;
    // A "d" exponent is rewritten with "e": "1.5d3" becomes "1.5e3", 1500.
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E') || text.at(i) == QLatin1Char('d')
                  || text.at(i) == QLatin1Char('D'))) {
        qsizetype j = i + 1;
        QString exp = QStringLiteral("e");
        if (j < n && (text.at(j) == QLatin1Char('+') || text.at(j) == QLatin1Char('-')))
            exp += text.at(j++);
        qsizetype expDigits = 0;
        while (j < n && text.at(j).isDigit() && text.at(j).unicode() < 128) {
            exp += text.at(j++);
            ++expDigits;
        }
        // Without digits the exponent is dropped and i stays before it, so "12e" is the number 12
        // with length 2.
        if (expDigits > 0) {
            out += exp;
            i = j;
        }
    }
    number = out;
    return i - start;
}

[[noreturn]] void overflow()
{
    LogModelSupport::raise(6, QString(), QStringLiteral("Overflow"));
}

qint64 toWhole(double value, qint64 low, qint64 high)
{
    if (!std::isfinite(value))
        overflow();
    // Rounding comes before the range check: for 16 bits 32767.4 fits as 32767, while 32767.5 goes
    // to 32768 and raises Overflow.
    const double r = roundHalfEven(value);
    if (r < double(low) || r > double(high))
        overflow();
    return qint64(r);
}

}  // namespace

// Works from the floor, so diff is never negative, even below zero: 2.5 gives 2, 3.5 gives 4, and
// -2.5 has floor -3, which is odd, and gives -2.
double roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return value;
    const double f = std::floor(value);
    const double diff = value - f;
    if (diff > 0.5)
        return f + 1;
    if (diff < 0.5)
        return f;
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1;
}

double leadingNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text.at(i)))
        ++i;
    QString number;
    if (scanNumber(text, i, number) == 0)
        return 0;
    bool ok = false;
    const double v = number.toDouble(&ok);
    // A number too large for a double, such as "1e999", becomes infinity, which toWhole() turns
    // into Overflow instead of a wrong value.
    if (!ok)
        return number.startsWith(QLatin1Char('-')) ? -std::numeric_limits<double>::infinity()
                                                   : std::numeric_limits<double>::infinity();
    return v;
}

qint16 toInt16(const QString& text)
{
    return qint16(toWhole(leadingNumber(text), std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
}

qint32 toInt32(const QString& text)
{
    return qint32(toWhole(leadingNumber(text), std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// The scan must use up the whole trimmed text, so "12h" and an empty text raise error 13. A
// fraction is still allowed and rounded: "2.5" gives 2.
qint32 strictInt32(const QString& text)
{
    const QString t = trimmed(text);
    QString number;
    if (t.isEmpty() || scanNumber(t, 0, number) != t.size())
        LogModelSupport::raise(13, QString(), QStringLiteral("Type mismatch"));
    return qint32(toWhole(number.toDouble(), std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

bool isFlag(const QString& text)
{
    // Text after the number is ignored, so "1 yes" counts as set; "true" reads as 0 and does not.
    return leadingNumber(text) == 1.0;
}

QString trimmed(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isBlank(text.at(b)))
        ++b;
    while (e > b && isBlank(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

// Only the first "=" splits: "a=b=c" gives "a" and "b=c". Nothing is trimmed, and without a "="
// both outputs keep their former contents.
bool splitEntry(const QString& entry, QString& key, QString& value)
{
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    key = entry.left(eq);
    value = entry.mid(eq + 1);
    return true;
}

}  // namespace SettingsValue
