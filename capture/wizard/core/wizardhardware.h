// The logic-unit side of the setup wizard as plain functions: the card type choices of the card
// page, what leaving it stores in a unit, the default line colours, the line grids' shape, the
// logic lines a log can record and the lines a new log records from the start.
#pragma once

#include "capture/wizard/core/wizardrunstate.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace WizardHardware {

inline constexpr int kUnitCount = 3;
// Lines a unit offers in the wizard (two grids of eight).
inline constexpr int kWizardLines = 16;
inline constexpr int kGridRows = 8;

// Card type codes the card page offers.
inline constexpr qint32 kDisabled = 0;
inline constexpr qint32 kSerialController = 3;
inline constexpr qint32 kPci1750 = 4;
inline constexpr qint32 kJoystick = 5;

// The card type list of a unit, in list order, with its codes.
int CardTypeCount();
QString CardTypeText(int position);
qint32 CardTypeCode(int position);

// Whether a card type has an address list, the list's label and its entries: device numbers
// "0".."4" for the PCI1750, COM ports "1".."4" for the serial controller, none otherwise.
bool HasAddressList(qint32 code);
QString AddressLabel(qint32 code);
QStringList AddressEntries(qint32 code);
// "Active Low" as a newly chosen type starts: ticked for the PCI1750 only.
bool ActiveLowDefault(qint32 code);

// What leaving the card page stores in one unit: the type; for a type other than Disabled the
// address (COM port = position + 1, device number = position; none when addressPos < 0), the line
// counts of the type and the active-low level of every input line. A disabled unit keeps its
// address, counts and lines. The counts come from the hardware module (the PCI1750 asks its
// driver, which may show a warning and then leaves the counts as they were).
void StoreUnitChoice(HardwareUnit& unit, qint32 code, int addressPos, bool activeLow);

// Colours are 0x00BBGGRR (red in the low byte).
using RandomSource = std::function<double()>;   // uniform in [0, 1)
qint32 Rgb(int red, int green, int blue);
// One draw per channel in the order red, green, blue, each times 255 rounded half to even.
qint32 RandomColour(const RandomSource& random);
// Gives lines 1 to 16 of every unit their default colour; lines 3 and 16 take random ones.
void FillHWLineColours(std::array<HardwareUnit, 3>& units, const RandomSource& random);
// The default colour of a line 1-16 other than 3 and 16 (those are random: -1).
qint32 DefaultLineColour(int line);

// Row counts of the two line grids (header row not counted) for a card type; types without a
// shape of their own keep the current counts.
struct GridRows {
    int first = kGridRows;
    int second = kGridRows;
    bool operator==(const GridRows&) const = default;
};
GridRows GridRowsFor(qint32 cardType, GridRows current);
// Whether the second grid (lines 9-16) is shown.
bool ShowsSecondGrid(qint32 cardType);
// The lines of a unit that leaving the line names page keeps: 1 to min(InputLines, 16).
int SavedLineCount(const HardwareUnit& unit);

// A logic line a log can record: index (unit - 1) x 100 + line - 1, and its description.
struct LogicLineItem {
    int index = 0;
    QString description;
    bool operator==(const LogicLineItem&) const = default;
};
// Lines 1-16 with a description on every unit whose type is not Disabled, in unit and line order.
QList<LogicLineItem> ListedLogicLines(const std::array<HardwareUnit, 3>& units);

// A new log of the run records every named line of the units in use and none of their unnamed
// ones; lines of units not in use are left alone. `unitInUse` says which units the card page
// currently shows with a type; the two-argument form takes the types stored in the run.
void SetDefaultLoggedLines(WizardRunState& run, int logNum, const std::array<bool, 3>& unitInUse);
void SetDefaultLoggedLines(WizardRunState& run, int logNum);

}  // namespace WizardHardware
