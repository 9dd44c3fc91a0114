// Date and time services of the common library: SDate arithmetic and the mapping between local
// time and stored time.
//
// Stored time is the time zone's standard time all year (no daylight saving): it never jumps, so
// positions, folder and file names and hour files are formed from it and nothing is appended to or
// overwritten at a change of the clocks. The hour repeated in autumn exists twice in stored time.
// Local time is what people see (platform::Clock::timeZone()).
//
// A QDateTime given to these functions names an instant (any time spec); a QDateTime returned
// names the same instant expressed in stored time (a fixed offset from UTC equal to the zone's
// standard offset), so its date() and time() are the stored date and time.
#pragma once

#include "platform/widgetry/sdate.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

class DateTimeUtilities {
public:
    // Which copy of a repeated local time (autumn) AdjustForDST resolves to.
    enum DSTFallback {
        dstStandard = 0,    // the second visit, in standard time
        dstDaylight = 1,    // the first visit, in daylight-saving time
    };
    // What HourKind reports for a local hour.
    enum DSTHourKind {
        hkStandard = 0,     // an ordinary hour in standard time
        hkSkipped = 1,      // does not exist (spring)
        hkDaylight = 2,     // an ordinary hour in daylight-saving time
        hkRepeated = 3,     // occurs twice (autumn)
    };

    // The current moment in stored time.
    static SDate CurrentSDate(int flags = 0);
    static SDate Now();

    // The record of a position that is not set: day -1 and seconds -1. MakeSDate and AdjustSDate
    // keep it as it is, AdjustForDST and StoredToLocal hand it back unchanged.
    static bool IsUnset(const SDate& date);

    // The record of day and seconds, normalised (seconds outside 0..86400 carry into the day);
    // day -1 with seconds -1 stays the unset record.
    static SDate MakeSDate(qint32 day, double seconds);
    // The record made whole: seconds carried into days so that 0 <= Seconds < 86400 (the unset
    // record stays as it is).
    static SDate AdjustSDate(const SDate& date);

    // Stored SDate <-> instant (see the top of this file).
    static QDateTime SDateToDate(const SDate& date);
    static QDateTime ToDate(const SDate& date);
    static SDate FromDate(const QDateTime& date);
    static SDate DateToSDate(const QDateTime& date);
    // The same instant expressed in stored time.
    static QDateTime ConvertDate(const QDateTime& date);

    static int HourOfDay(const SDate& date);   // 0-23

    static SDate AddSeconds(float seconds, const SDate& date);
    static SDate SubtractSeconds(float seconds, const SDate& date);
    static bool HasReached(const SDate& a, const SDate& b);    // a is not earlier than b
    static bool IsLater(const SDate& a, const SDate& b);       // a is later than b
    static double SecondsSince(const SDate& a);                // from a to now
    static double SecondsBetween(const SDate& a, const SDate& b);   // from b to a

    // style 1 "hh:nn", 2 "hh:nn:ss", 3 "hh:nn:ss.zzz"; hours may exceed 23; negative values get "-".
    static QString TimeText(double seconds, int style = 2);
    // "January" .. "December"; empty for a month outside 1-12.
    static QString MonthName(int month);
    // kind 0 "dd/MM/yyyy hh:mm:ss", 1 "d MMMM yyyy", 2 "dd/MM/yyyy", 3 "hh:mm:ss", 4 "hh:mm".
    static QString FormatSDate(const SDate& date, int kind = 0);

    // A local wall-clock moment into stored time. A local time that does not exist (skipped in
    // spring) gives Day -1, Seconds 0. For a repeated local time fallback picks the copy
    // (dstDaylight: the first visit; dstStandard: the second).
    static SDate AdjustForDST(const SDate& local, int fallback);
    // A stored moment into local wall-clock time.
    static SDate StoredToLocal(const SDate& stored);
    // The kind of the local hour that holds date (see DSTHourKind).
    static int HourKind(const SDate& local);

    // Day serial helpers (day 0 = 30 December 1899).
    static qint32 DaySerial(const QDate& date);
    static QDate DateOfSerial(qint32 day);
    // The zone's standard offset from UTC in seconds at the given instant.
    static int StandardOffset(const QDateTime& instant);
};
