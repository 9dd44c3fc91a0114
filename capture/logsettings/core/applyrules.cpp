// Checks and conversions of a log settings Apply.
#include "capture/logsettings/core/applyrules.h"

#include "capture/logsettings/core/leadingnumber.h"
#include "platform/widgetry/generalutilities.h"

#include <cmath>
#include <limits>

namespace ApplyRules {

// Decides whether entered log settings may be applied and turns typed values into the bounded
// integers the log stores. FirstRefusal runs its checks in a fixed order and returns the tab and
// message of the first failure, or nothing when all pass. The text conversions take the leading
// number, round it halves to even and then limit it to their own range. No function here keeps
// state, so they can be called in any order.
bool HasControlCharacter(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

std::optional<Refusal> FirstRefusal(const LogSettingsValues& v)
{
    if (v.periodLength[0] == 0)
        return Refusal{TabPeriods, QStringLiteral("You can not specify a Production Period with a length of zero!")};
    if (v.emailAddressEnabled && !GeneralUtilities::IsValidEmailAddress(v.emailAddress))
        return Refusal{TabSilence, QStringLiteral("You must enter a valid email address to send silence reports to!")};
    // These fields are required only while ZIR is enabled, but the control character check below
    // covers them either way.
    if (v.zirEnable) {
        if (v.serviceName.isEmpty())
            return Refusal{TabZir, QStringLiteral("You must enter a ZIR service name!")};
        if (v.passThru && v.ipAddr.isEmpty())
            return Refusal{TabZir, QStringLiteral("You must enter a network address for the ZIR passthrough!")};
        if (v.passThru && v.bounceServiceName.isEmpty())
            return Refusal{TabZir, QStringLiteral("You must enter a service name for the ZIR passthrough!")};
    }
    // The rows hold references into v, so nothing is copied; their order decides which field is
    // reported when several are bad.
    const struct {
        const QString& text;
        int tab;
        const char* field;
    } named[] = {
        {v.logName, TabGeneral, "Log Name"},
        {v.serviceName, TabZir, "ZIR Service Name"},
        {v.ipAddr, TabZir, "ZIR passthrough address"},
        {v.bounceServiceName, TabZir, "ZIR passthrough Service Name"},
    };
    for (const auto& n : named)
        if (HasControlCharacter(n.text))
            return Refusal{n.tab, QStringLiteral("The ") + QLatin1String(n.field) +
                                      QStringLiteral(" can not contain control characters!")};
    for (const auto& row : v.serialRows)
        if (HasControlCharacter(row.tags))
            return Refusal{TabSerial, QStringLiteral("The Service ID Tags of \"") + row.name +
                                          QStringLiteral("\" can not contain control characters!")};
    return std::nullopt;
}

qint32 RoundHalfEven(double value)
{
    // NaN fails both limit comparisons below and would reach the integer cast, where its result is
    // undefined.
    if (std::isnan(value))
        return 0;
    const double r = std::nearbyint(value);   // the default rounding mode: halves to even
    // The limits are tested on the double, before the cast, because casting a value outside the
    // 32-bit range is undefined. Infinities end here too.
    if (r >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (r <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(r);
}

qint32 HoursFromText(const QString& text)
{
    return std::max<qint32>(0, RoundHalfEven(leadingNumber(text)));
}

qint16 Int16FromText(const QString& text)
{
    // Limited twice: first to 32 bits by the rounding, then to 16 bits, so "40000" gives 32767
    // instead of wrapping to a negative number.
    const qint32 n = RoundHalfEven(leadingNumber(text));
    return qint16(std::clamp<qint32>(n, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
}

std::array<qint32, 3> PeriodEnds(const std::array<double, 3>& lengths)
{
    // Each end is rounded and then carried into the next sum. Lengths 1.5, 2.5 and 0.5 give 2,
    // then 4.5 rounded to 4, then 4.5 rounded to 4 again.
    const qint32 s = std::max<qint32>(0, RoundHalfEven(lengths[0]));
    const qint32 a = std::max<qint32>(0, RoundHalfEven(lengths[1] + s));
    const qint32 d = std::max<qint32>(0, RoundHalfEven(lengths[2] + a));
    return {s, a, d};
}

QString SilencePeriodMessage(qint16 storedTenths)
{
    // Dividing by 10.0 keeps the tenth: 600 is shown as 60 and 605 as 60.5.
    const QString n = QString::number(storedTenths / 10.0);
    return QStringLiteral("The Silent period before logging begins can not be greater than ") + n +
           QStringLiteral("\r\nSetting it to ") + n + QStringLiteral(" now");
}

SilencePeriod SilencePeriodFromText(const QString& seconds)
{
    constexpr qint16 kMax = 600;
    const double e = std::nearbyint(leadingNumber(seconds) * 10.0);
    // Tested while still a double, so the cast below only sees values a qint16 can hold.
    const bool fits = e >= std::numeric_limits<qint16>::min() && e <= std::numeric_limits<qint16>::max();
    SilencePeriod p;
    if (fits)
        p.tenths = qint16(std::clamp<double>(e, 0, kMax));
    // A clamped value smaller than the entry means the entry was too long: "61" gives 610, is held
    // to 600 and gets the message. "12.34" gives 123 without one, and "-1" becomes 0 without one,
    // since 0 is not below -10.
    if (!fits || p.tenths < e) {
        p.tenths = kMax;
        p.message = SilencePeriodMessage(kMax);
    }
    return p;
}

std::vector<qint16> LineSequences(const std::vector<LogSettingsValues::Line>& lines)
{
    std::vector<qint16> seq;
    qint16 k = 0;
    // Only ticked lines advance the counter: ticked, unticked, ticked gives 1, 0, 2.
    for (const auto& l : lines)
        seq.push_back(l.ticked ? ++k : qint16(0));
    return seq;
}

qint32 EmailType(bool admin, bool person)
{
    return (admin ? 4 : 0) | (person ? 1 : 0);
}

}  // namespace ApplyRules
