// The few services of the common library and the general module that the log settings model uses,
// gathered in one place.
#pragma once

#include <QString>

#include "shared/general/bdgeneral.h"

struct SDate;

namespace LogModelSupport {

// The debug log of the program; level: a DebugLogLevel.
void debugLog(const QString& text, int level, int nesting = 0);

// Raises a numbered error (RaisedError).
[[noreturn]] void raise(qint32 number, const QString& source, const QString& description);

// The stored (encoded) form of a password and back; the same call does both.
QString encodeText(const QString& text);

// Appends one line (line end added, file created) to a text file.
void appendLine(const QString& file, const QString& text);

// Now as a day serial and seconds of the day.
SDate currentSDate();
int hourOfDay(const SDate& date);
// "hh:nn:ss" of the seconds of a day, rounded down.
QString timeText(float seconds);
// The record from which a stored position is rebuilt.
SDate adjustSDate(const SDate& date);

// True for a non-empty text of ASCII digits only (folder and file name parts).
bool allDigits(const QString& text);

// major.minor of the running program.
QString programVersion();

}  // namespace LogModelSupport

// File names of a log folder. Writers use these spellings; readers look names up without case.
namespace LogFileNames {
inline constexpr char kSettingsFile[] = "Arvo.ini";
inline constexpr char kHourInfoExtension[] = ".INF";
inline constexpr char kActionLogExtension[] = ".LOG";
}  // namespace LogFileNames

class QDate;

// Day serials (day 0 = 30 December 1899) and calendar dates.
namespace DaySerials {
QDate toDate(qint32 daySerial);
qint32 fromDate(const QDate& date);
// The serial of year/month/day where a month above 12 or a day past the month's end carries on
// (2005-13-40 is 9 February 2006); years 0-29 are 2000-2029 and 30-99 are 1930-1999.
qint32 fromParts(int year, int month, int day);
}  // namespace DaySerials
