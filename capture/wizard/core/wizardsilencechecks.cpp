// Numbers, checks and stores of the silence detection and alarm pages.
#include "capture/wizard/core/wizardsilencechecks.h"

#include "shared/logmodel/clog.h"

#include <QStringList>

#include <climits>
#include <cmath>

namespace WizardSilenceChecks {

namespace {

// Reads typed silence settings into the whole numbers a log stores and formats stored ones for
// display. Two readings exist: ParseNumber accepts only a text that is a number as a whole,
// LeadingNumber takes what it can and falls back to 0. SaveSilence uses the strict one while
// detection is on and the lenient one otherwise; SaveAlarm is always lenient. Both save functions
// need the locale the text was typed under.
constexpr double kMaxPeriodSeconds = 60.0;

int toIntRange(double value)
{
    // NaN would fail both comparisons below, and converting it or an out-of-range value to int is
    // undefined.
    if (std::isnan(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

// Characters that may be part of a number in this locale.
bool numberChar(QChar c, const QLocale& locale)
{
    // Only a coarse filter; ParseNumber decides what is a number. The plain signs are listed too,
    // because a locale may use other characters for them.
    return c.isDigit() || c == locale.decimalPoint().front() || c == locale.groupSeparator().front() ||
           c == locale.negativeSign().front() || c == locale.positiveSign().front() ||
           c == locale.exponential().front() || c == QLatin1Char('e') || c == QLatin1Char('E') ||
           c == QLatin1Char('-') || c == QLatin1Char('+');
}

}  // namespace

QStringList ModeEntries()
{
    return {QStringLiteral("Mark when both channels are silent"),
            QStringLiteral("Mark when at least one channel is silent"),
            QStringLiteral("Mark left and right channels separately")};
}

std::optional<double> ParseNumber(const QString& text, const QLocale& locale)
{
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double LeadingNumber(const QString& text, const QLocale& locale)
{
    const QString t = text.trimmed();
    qsizetype end = 0;
    // Finds the furthest point a number could reach, which keeps the number of parse attempts
    // below small.
    while (end < t.size() && numberChar(t.at(end), locale))
        ++end;
    // The longest start that is a number: "12abc" is 12, "1.5.2" is 1.5.
    for (; end > 0; --end) {
        // Trying from the longest start down copes with a dangling exponent: "3e" does not parse,
        // "3" does.
        if (auto value = ParseNumber(t.left(end), locale))
            return *value;
    }
    return 0.0;
}

int PeriodTenths(double seconds)
{
    // A typed decimal such as 2.3 is 22.999... tenths in binary; the small nudge keeps it at 23.
    return toIntRange(std::floor(seconds * 10.0 + 1e-9));
}

std::optional<WizardNotice> CheckPeriod(const QString& text, const QLocale& locale)
{
    const std::optional<double> value = ParseNumber(text, locale);
    // The missing value is tested first, so the later terms may read it. The last term catches
    // 0.05, which is above 0 but comes to 0 tenths.
    if (!value || *value <= 0.0 || *value > kMaxPeriodSeconds || PeriodTenths(*value) < 1)
        return WizardNotice::refusal(QStringLiteral("You must enter a number between 1 and 60"));
    return std::nullopt;
}

QString PeriodText(int tenths, const QLocale& locale)
{
    QLocale shown = locale;
    // Without group separators the box holds only the number and its decimal sign.
    shown.setNumberOptions(shown.numberOptions() | QLocale::OmitGroupSeparator);
    return shown.toString(double(tenths) / 10.0, 'g', QLocale::FloatingPointShortest);
}

int SliderThreshold(int stored)
{
    return qBound(0, stored, 100);
}

int ModeIndex(qint32 stored)
{
    return qBound(0, int(stored), 2);
}

QString ThresholdText(int value)
{
    return QString::number(value) + QLatin1Char('%');
}

// "2.5" gives 2 and "3.5" gives 4 under a locale with a decimal point; a text without a leading
// number gives 0.
int AlarmDelaySeconds(const QString& text, const QLocale& locale)
{
    // nearbyint follows the default rounding mode: to nearest, halves to even.
    return toIntRange(std::nearbyint(LeadingNumber(text, locale)));
}

qint32 EmailType(bool admins, bool address)
{
    // The bits do not overlap, so adding them is the same as combining them: both boxes give 5,
    // none gives 0.
    return (admins ? kMailAdmins : 0) + (address ? kMailAddress : 0);
}

std::optional<WizardNotice> SaveSilence(CLog& log, const SilenceInput& in, const QLocale& locale)
{
    double seconds = 0.0;
    if (in.detect) {
        // Must come before the first setter, so that a refusal leaves the log untouched.
        if (auto refusal = CheckPeriod(in.periodText, locale))
            return refusal;
        // Reading the result directly is valid because CheckPeriod has just parsed the same text
        // under the same locale.
        seconds = *ParseNumber(in.periodText, locale);
    } else {
        // With detection off a bad text cannot hold the operator back; "abc" stores a period of 0.
        seconds = LeadingNumber(in.periodText, locale);
    }
    log.setSilenceDetect(in.detect);
    log.setSDThreshold(in.threshold);
    log.setSDPeriod(PeriodTenths(seconds));
    log.setSDMode(ModeIndex(in.mode));
    return std::nullopt;
}

void SaveAlarm(CLog& log, const AlarmInput& in, const QLocale& locale)
{
    // The other alarm values are stored even when the alarm is off.
    log.setSilenceAlarm(in.alarm);
    log.setSAHWLine(in.hwLine);
    log.setSAHWLinePeriod(AlarmDelaySeconds(in.delayText, locale));
    log.SAEmailAddress = in.address;
    log.setSAEmailType(EmailType(in.mailAdmins, in.mailAddress));
}

}  // namespace WizardSilenceChecks
