// A position in a log: a day, an hour of that day and a segment within the hour.
#pragma once

#include <QtGlobal>

#include "platform/widgetry/sdate.h"

// Arithmetic traps overflow like the rest of the system: it throws RaisedError number 6
// ("Overflow") or 11 ("Division by zero") and leaves the object unchanged.
class CLogInfo {
public:
    qint16 HourNumber = 0;
    qint16 SegmentNo = 0;

    // -1 means "no position".
    qint32 DaySerial() const { return m_daySerial; }
    void setDaySerial(qint32 day) { m_daySerial = day; }

    CLogInfo Copy() const { return *this; }

    // Seconds from midnight at which the segment starts; -1 without a position.
    float GetTime(qint32 LogSegmentLength) const;
    SDate GetSDate(qint32 LogSegmentLength) const;
    // Same day and hour (segment not compared); false for nullptr.
    bool IsSameHour(const CLogInfo* oAsThis) const;
    bool IsSameHour(const CLogInfo& oAsThis) const { return IsSameHour(&oAsThis); }
    // Moved copies; this object keeps its values.
    CLogInfo AddHours(qint32 iHours) const;
    CLogInfo AddSegments(qint32 iSegs, qint32 LogSegLen) const;

    friend bool operator==(const CLogInfo&, const CLogInfo&) = default;

private:
    qint32 m_daySerial = 0;
};
