// The storage period page's arithmetic: which storage periods a log uses, the lengths the page
// shows, the hour counts it stores, the disk space rates and the refusal of an empty total.
#pragma once

#include <QString>

#include <array>
#include <optional>

class CLog;

// A message a storage or format page shows when it keeps the operator: text and box icon.
struct StorageRefusal {
    // Icons as message box style codes.
    enum Icon : int { Stop = 16, Exclamation = 48 };
    QString text;
    int icon = Exclamation;
};

namespace WizardPeriods {

inline constexpr int kPeriodCount = 3;   // production, standard, archive
using Lengths = std::array<double, kPeriodCount>;

inline constexpr const char* kEmptyTotal = "The total logging period must be greater than zero!";

// A period is used when at least one output has a format for it other than "No Audio".
bool PeriodUsed(const CLog& log, int period);

// The lengths the page shows: production, standard and archive in hours; 0 for an unused period.
Lengths ShownLengths(const CLog& log);

// Stores three lengths as the log's cumulative hour counts (each rounded to the nearest whole hour,
// halves to even, on top of the count before it as the log stored it) and returns DeleteHours.
qint32 StoreLengths(CLog& log, const Lengths& lengths);
// The StandardHours, ArchiveHours and DeleteHours that StoreLengths would store.
std::array<qint32, kPeriodCount> HoursOfLengths(const Lengths& lengths);

// The lengths between a log's stored hour counts (what the planner window hands back).
Lengths LengthsOfHours(qint32 standardHours, qint32 archiveHours, qint32 deleteHours);

// Bytes one hour of a period takes over all the log's outputs ("No Audio" adds nothing).
double HourDiskSize(const CLog& log, int period);

// The total the page shows: the sum of the shown periods' lengths.
double TotalLength(const Lengths& lengths, const std::array<bool, kPeriodCount>& shown);

// Bytes per hour of the total, so that the total shows the sum of the periods' disk space: the
// disk sizes of the periods longer than 0, over the total; 0 when the total is not above 0.
double TotalHourDiskSize(double total, const Lengths& lengths, const Lengths& diskSizes);

// Leaving the page with this DeleteHours stored: forward needs a total above 0, backward always goes.
std::optional<StorageRefusal> LeaveCheck(qint32 deleteHours, bool forward);

}  // namespace WizardPeriods
