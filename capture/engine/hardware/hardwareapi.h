// The program-wide table of hardware units and their logic lines, and the output-line writer
// through which every output change passes.
#pragma once

#include "platform/widgetry/sdate.h"

#include <QString>

#include <array>
#include <functional>

struct HardwareLineRecord {
    qint32 PortType = 0;        // 0 input, 1 output
    bool State = false;         // logical state: active / on
    bool LastState = false;     // the state last reported by the poll
    qint16 PortActiveLow = 0;   // -1 active at low level
    bool Flashing = false;      // an output that follows the poll's flash phase
    SDate PulseEnd;             // end of a running pulse; day <= 0: none
    QString Description;
    qint32 Colour = 0;
};

struct HardwareUnit {
    qint32 CardType = 0;        // 0 disabled, 1 single 8255, 2 dual 8255, 3 serial, 4 Advantech, 5 joystick
    qint16 CardBaseAddress = 0;
    qint16 ComPortNo = 0;
    qint32 DeviceHandle = 0;
    qint16 BoardId = 0;
    std::array<HardwareLineRecord, 101> Lines;   // lines 1 to 100; index 0 unused
    qint16 TotalLines = 0;
    qint16 InputLines = 0;
    qint16 OutputLines = 0;
};

namespace HardwareAPI {

constexpr int kUnitCount = 3;
constexpr int kLinesPerUnit = 100;

// Unit n (1 to 3) of the table; RaisedError 9 outside.
HardwareUnit& Unit(int n);
// Zeroes the whole table (program start, tests).
void ResetTable();

// (unit - 1) x 100 + line; RaisedError 6 on overflow.
qint32 MakeLineId(qint32 unit, qint32 line);
// Unit and line of a line id (a remainder of 0 is line 100).
void SplitLineId(qint32 lineId, qint32& unit, qint32& line);
// A copy of the record of line index 0..299 (unit index \ 100 + 1, line index mod 100 + 1).
HardwareLineRecord GetHardwareLine(qint16 lineIndex);
// A copy of the record of line id 1..300; an empty record outside.
HardwareLineRecord ReadHardwareLine(qint16 lineId);
// Mode 0 off, 1 on, 2 on flashing, 3 pulse of one second; other modes change nothing. The change
// is broadcast to the logs in every case, and the line's LastState follows its State so that the
// next poll does not report the same change again. False, doing nothing, for an id outside 1..300.
bool SetOutputLine(qint16 lineId, qint32 mode);
// Line counts of a card type; type 4 asks the digital I/O driver for the device (32/16/16 for a
// negative device number). False when the counts are not available (they are then left alone).
bool QueryAdvantechDevice(qint32 cardType, qint32 deviceNumber, qint16& total, qint16& inputs, qint16& outputs,
                          bool silent);
// Fills a unit's counts from its type and base address; on failure they stay as they were.
void RefreshUnitPortCounts(HardwareUnit& unit, bool silent);
// Whether the digital I/O driver opens the device.
bool ProbeAdvantechDevice(qint32 deviceNumber);

// Where the hardware's warning boxes go (a windowed program installs a message box); without a
// handler they only reach the debug log. Every warning is written to the debug log as well.
using WarningHandler = std::function<void(const QString& text)>;
void SetWarningHandler(WarningHandler handler);
// Shows a warning through the handler unless silent, and writes it to the debug log.
void ShowWarning(const QString& text, bool silent);
// "There was a problem " + what + the error's description, as the general module's error display
// words it; shown unless silent, logged always. For failures to reach a driver or a port at all.
QString ShowFailure(const QString& what, qint32 number, const QString& description, bool silent);

}  // namespace HardwareAPI
