// The checks at the head of a log settings Apply and the conversions of typed values, as plain functions.
#pragma once

#include "capture/logsettings/core/logsettingsvalues.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace ApplyRules {

// Tabs the checks select.
enum Tab { TabGeneral = 0, TabClient = 1, TabPeriods = 2, TabFormats = 3, TabLines = 4, TabSilence = 5, TabZir = 6,
           TabSerial = 7 };

struct Refusal {
    int tab = 0;
    QString text;
};

// Production period, silence e-mail address, DLS fields, then control characters in names and tags;
// the first failure wins.
std::optional<Refusal> FirstRefusal(const LogSettingsValues& v);

// True when text holds a character below a blank or DEL (a line break would break a peer's protocol).
bool HasControlCharacter(const QString& text);

// Nearest whole number, halves to the even neighbour, limited to the 32-bit range.
qint32 RoundHalfEven(double value);
// The larger of 0 and the text's leading number, rounded and limited to the 32-bit range.
qint32 HoursFromText(const QString& text);
// The text's leading number rounded and limited to the 16-bit range.
qint16 Int16FromText(const QString& text);

// Standard, archive and delete ends from the three lengths (each end counts from the recording).
std::array<qint32, 3> PeriodEnds(const std::array<double, 3>& lengths);

// The silence period in tenths as the log stores it (0..600), and the message when the entry was longer.
struct SilencePeriod {
    qint16 tenths = 0;
    QString message;
};
SilencePeriod SilencePeriodFromText(const QString& seconds);
QString SilencePeriodMessage(qint16 storedTenths);

// The sequence numbers the ticked lines get, in list order (0 for a line that keeps its own).
std::vector<qint16> LineSequences(const std::vector<LogSettingsValues::Line>& lines);

// The e-mail type bits: 4 the administrator list, 1 the single address.
qint32 EmailType(bool admin, bool person);

}  // namespace ApplyRules
