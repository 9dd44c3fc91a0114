// The common library and general module services used by the log settings model.
#include "shared/logmodel/logmodelsupport.h"

#include "platform/profile/ansi.h"
#include "platform/profile/regularfile.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"
#include "platform/errors/raisederror.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>

#include <cmath>

namespace LogModelSupport {

// Gives the log settings model thin forwarding calls for debug logging, numbered errors, encoded
// text, times and line output, and converts between calendar dates and day serials. The serial
// functions share one day zero, so toDate and fromDate reverse each other, and fromParts
// normalises its parts before handing over to fromDate. Nothing is remembered between calls.
void debugLog(const QString& text, int level, int nesting)
{
    WriteDebugLog(text, level, nesting);
}

void raise(qint32 number, const QString& source, const QString& description)
{
    throw RaisedError(number, source, description);
}

QString encodeText(const QString& text)
{
    return GeneralUtilities::EncodeText(text, -1);
}

void appendLine(const QString& file, const QString& text)
{
    // A regular file only, never through a link: the action log lives inside the log folder.
    platform::RegularFile::append(file, platform::Ansi::fromUnicode(text) + "\r\n");
}

bool allDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

SDate currentSDate()
{
    return DateTimeUtilities::CurrentSDate(0);
}

int hourOfDay(const SDate& date)
{
    return DateTimeUtilities::HourOfDay(date);
}

QString timeText(float seconds)
{
    // Floored first, so 59.9 seconds shows as 59 and is not rounded up to the next minute.
    return DateTimeUtilities::TimeText(std::floor(double(seconds)), 2);
}

SDate adjustSDate(const SDate& date)
{
    return DateTimeUtilities::AdjustSDate(date);
}

QString programVersion()
{
    const QStringList parts = QCoreApplication::applicationVersion().split(QLatin1Char('.'));
    bool okMajor = false, okMinor = false;
    const int major = parts.value(0).toInt(&okMajor);
    const int minor = parts.value(1).toInt(&okMinor);
    // Version "4.2.7" gives "4.2" and "5" gives "5.0"; the fixed text below serves when the first
    // part is not a number.
    if (okMajor)
        return QStringLiteral("%1.%2").arg(major).arg(okMinor ? minor : 0);
    return QStringLiteral("4.0");
}

}  // namespace LogModelSupport

namespace DaySerials {

namespace {
const QDate kDayZero(1899, 12, 30);
}

QDate toDate(qint32 daySerial)
{
    return kDayZero.addDays(daySerial);
}

qint32 fromDate(const QDate& date)
{
    // An invalid date gives 0, the same serial as day zero itself.
    return qint32(kDayZero.daysTo(date));
}

qint32 fromParts(int year, int month, int day)
{
    if (year >= 0 && year <= 29)
        year += 2000;
    else if (year >= 30 && year <= 99)
        year += 1900;
    const int m0 = month - 1;
    // Division truncates toward zero, so months below 1 need their own branch: month 13 carries 1
    // and becomes January, month 0 carries -1 and becomes December of the year before.
    const int carry = m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    const int y = year + carry;
    const int m = m0 - carry * 12 + 1;
    const QDate first(y, m, 1);
    if (!first.isValid())
        return 0;
    // Counting days from the first lets any day number run over: day 0 is the last day of the
    // previous month.
    return fromDate(first.addDays(day - 1));
}

}  // namespace DaySerials
