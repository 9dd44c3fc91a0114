// Loading and saving the hardware card settings, the heartbeat line, momentary inputs, and the
// broadcast of a line change to every registered recorder.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class CLogRecorder;
struct HardwareUnit;

namespace HardwareCards {

// "SOFTWARE\Brindle\Arvo v4\Capture\HardwareCards\<n>".
QString UnitKey(int unit);

void LoadHardwareCards();
// Stores the three units as they stand.
void SaveHardwareCards();
// Stores one unit's card, its lines' types and active levels, and the descriptions and colours of
// its first `describedLines` lines; false when the store could not be written.
bool StoreUnit(int unitNumber, const HardwareUnit& unit, int describedLines = 16);

// The heartbeat output line's number within its unit; -1 when there is none.
qint16 FlashingLine();
// The unit of the heartbeat line (1 to 3); 0 when there is none.
int FlashingUnit();
// Whether input (unit 0..3, line 0..100) is momentary.
bool MomentaryLine(int unit, int line);
void setMomentaryLine(int unit, int line, bool momentary);

// Recorders that receive line changes, in registration order (the order of the log windows).
void RegisterRecorder(CLogRecorder* recorder);
void UnregisterRecorder(CLogRecorder* recorder);

// Passes a change of a line to every registered recorder, except the heartbeat line's own changes.
void BroadcastLineChange(qint16 iUnit, qint16 iLine);

// Labels the silence alarm lines of a recorder's log in the unit table and refreshes the manager.
void AssignSilenceAlarmLines(CLogRecorder* recorder);
// Hooks the capture program fills: the hardware manager's redraw, and the administrators' notice
// that a log's silence alarm has no line (at most once in 10 seconds; the program words it, as
// the log window's notice of the same fault).
void setRefreshDisplay(std::function<void()> refresh);
void setNoHardwareNotice(std::function<void()> notice);

}  // namespace HardwareCards
