// How the options window reads the numbers typed into its boxes.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace OptionsNumbers {

// The number the text starts with ("12abc" 12, " 7.5" 7.5); text that starts with no number reads 0.
double Leading(const QString& text);

// The leading number rounded to a whole number, halves to the even neighbour; nullopt when it does
// not fit a signed integer of `bits` (16 or 32) bits.
std::optional<qint32> Whole(const QString& text, int bits);

// The refusal of a number too large for its setting.
QString TooLargeText(const QString& text);

// The device number of a hardware unit: hexadecimal 0 to FF; nullopt otherwise.
std::optional<int> DeviceNumber(const QString& text);

// The leading hexadecimal digits as a number (0 when none), as the unit pages query devices.
int LeadingHex(const QString& text);

// Minutes past the hour: a number whose whole value is 0 to 59.
bool StartTimeValid(const QString& text);
QString StartTimeText();

} // namespace OptionsNumbers
