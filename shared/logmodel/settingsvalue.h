// Lenient reading of the numbers, flags and texts stored in log settings and hour information files.
#pragma once

#include <QString>

namespace SettingsValue {

// The leading number of the text: blanks skipped, optional sign, digits, point, exponent; 0 when none.
double leadingNumber(const QString& text);

// The leading number taken to the nearest whole number, halves to the even neighbour.
// Raises error 6 ("Overflow") when the result does not fit the target.
qint16 toInt16(const QString& text);
qint32 toInt32(const QString& text);

// A whole-number text: the trimmed value must be a number as a whole, else error 13 ("Type mismatch").
qint32 strictInt32(const QString& text);

// True exactly when the leading number equals 1 (so "1.4" is false).
bool isFlag(const QString& text);

// Half-to-even rounding of a double.
double roundHalfEven(double value);

// Text with leading and trailing blanks removed.
QString trimmed(const QString& text);

// One "key=value" entry split at its first "="; false when there is no "=".
bool splitEntry(const QString& entry, QString& key, QString& value);

}  // namespace SettingsValue
