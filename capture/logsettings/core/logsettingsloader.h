// Fills the dialog's plain values from a log's live settings, and the fixed lists the dialog offers.
#pragma once

#include "capture/logsettings/core/logsettingsvalues.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class CLog;
class CStream;
class ClogPeriods;

class LogSettingsLoader {
public:
    struct SegmentChoice {
        const char* text;
        int segments;
    };
    // "00:30" 120 to "60:00" 1.
    static const std::array<SegmentChoice, 8>& SegmentChoices();
    // The index of the choice of that many segments an hour, -1 when none.
    static int SegmentChoiceIndex(int segmentsPerHour);

    struct OfferedLine {
        int number = 0;          // (unit - 1) x 100 + (line - 1); the list key is its text
        QString description;
    };
    // Lines 1 to 16 of every unit with a card type, described in the hardware table.
    static std::vector<OfferedLine> OfferedLines();

    // The values of a log as the dialog shows them; working copies of its outputs go into periods.
    static LogSettingsValues FromLog(CLog& log, const CStream& stream, const std::vector<OfferedLine>& lines,
                                     int serialSourceCount, const QStringList& serialSourceNames,
                                     std::vector<std::shared_ptr<ClogPeriods>>& periods);

    // Description and colour of logic line `line` (1..100) of unit `unit` (1..3) in the hardware
    // table; empty and 0 outside it.
    static void HardwareLineInfo(int unit, int line, QString& description, quint32& colour);

    // Seconds as the dialog shows the stored tenths ("2.5" for 25).
    static QString TenthsAsSeconds(int tenths);
};
