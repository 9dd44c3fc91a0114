// windows-1252 text conversion and case-insensitive lookup of existing paths.
#include "platform/profile/ansi.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

namespace {
// 0x80-0x9F of windows-1252; the five unassigned bytes map to the C1 control of the same value,
// as the system's own conversion does, so they survive a round trip.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char encodeOne(char32_t c)
{
    // These code points have the same value in windows-1252. U+0080 to U+009F go to the table:
    // U+0081 stands at index 1 and stays 0x81, while U+0080 has no entry and becomes '?'.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}
}  // namespace

namespace Ansi {

QByteArray fromUnicode(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    // Whole code points are taken, so a character beyond U+FFFF gives one '?' and not one for each
    // surrogate.
    for (char32_t c : text.toUcs4())
        out.append(encodeOne(c));
    return out;
}

QString toUnicode(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        // Where char is signed, byte 0x93 would be negative and miss the range test; as unsigned
        // it picks kHigh[0x13], U+201C.
        const auto u = static_cast<unsigned char>(b);
        out.append(QChar(u >= 0x80 && u <= 0x9F ? kHigh[u - 0x80] : char16_t(u)));
    }
    return out;
}

}  // namespace Ansi

QString findPathNoCase(const QString& path)
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const QString clean = QDir::fromNativeSeparators(path);
    const bool absolute = clean.startsWith(QLatin1Char('/'));
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = absolute ? QStringLiteral("/") : QString();
    for (const QString& part : parts) {
        // A relative path starts its search in the current folder, but the "." is not put into the
        // result.
        const QString base = current.isEmpty() ? QStringLiteral(".") : current;
        QString next = current.isEmpty() || current.endsWith(QLatin1Char('/')) ? current + part : current + QLatin1Char('/') + part;
        // An exact spelling wins over one that differs in case. "." and ".." pass as they are,
        // since the listing below leaves them out.
        if (part != QLatin1String(".") && part != QLatin1String("..") && !QFileInfo::exists(next)) {
            const QStringList entries = QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            bool found = false;
            for (const QString& e : entries) {
                // Of several entries that differ only in case, the first one listed is taken.
                if (e.compare(part, Qt::CaseInsensitive) == 0) {
                    next = current.isEmpty() || current.endsWith(QLatin1Char('/')) ? current + e : current + QLatin1Char('/') + e;
                    found = true;
                    break;
                }
            }
            // One missing component gives back the caller's own spelling, without the corrections
            // made so far.
            if (!found)
                return path;
        }
        current = next;
    }
    return current;
}

}  // namespace platform
