// Numbers typed into the options window.
#include "capture/options/core/optionsnumbers.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace OptionsNumbers {

// Turns typed text into numbers without raising errors. Leading picks the number at the front and
// Whole rounds it and checks its range, while DeviceNumber and StartTimeValid judge the whole
// text. The functions keep no state between calls beyond their compiled patterns.
double Leading(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const double v = m.captured(1).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

std::optional<qint32> Whole(const QString& text, int bits)
{
    // "2.5" gives 2 and "3.5" gives 4; blank text gives 0, which fits.
    const double rounded = std::nearbyint(Leading(text));   // the default mode: halves to even
    const double low = bits == 16 ? -32768.0 : double(std::numeric_limits<qint32>::min());
    const double high = bits == 16 ? 32767.0 : double(std::numeric_limits<qint32>::max());
    if (!(rounded >= low && rounded <= high))
        return std::nullopt;
    return qint32(rounded);
}

QString TooLargeText(const QString& text)
{
    return QStringLiteral("The value ") + text + QStringLiteral(" is too large for this setting.");
}

std::optional<int> DeviceNumber(const QString& text)
{
    const QString t = text.trimmed();
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
    if (!hex.match(t).hasMatch())
        return std::nullopt;
    const qint64 v = t.toLongLong(nullptr, 16);
    if (v < 0 || v > 255)
        return std::nullopt;
    return int(v);
}

int LeadingHex(const QString& text)
{
    // Seven digits at most keep the value inside an int: FFFFFFF is 268435455.
    static const QRegularExpression hex(QStringLiteral("^\\s*([0-9A-Fa-f]{1,7})"));
    const QRegularExpressionMatch m = hex.match(text);
    return m.hasMatch() ? m.captured(1).toInt(nullptr, 16) : 0;
}

bool StartTimeValid(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    // 59.4 rounds to 59 and passes, 59.5 rounds to 60 and fails. -0.3 rounds to minus zero, which
    // counts as 0, so v itself is tested too.
    const double whole = std::nearbyint(v);
    return whole >= 0 && whole <= 59 && v >= 0;
}

QString StartTimeText()
{
    return QStringLiteral("The start time must be a number between 0 and 59.");
}

} // namespace OptionsNumbers
