// Gives the hours already recorded in a log folder the action points of the log's present storage periods.
#pragma once

#include <QString>

#include <functional>

class CLog;

class RetroactivePeriods {
public:
    struct Result {
        int rewritten = 0;   // hour information files written back
        int skipped = 0;     // files left alone: unreadable, a link, or a point that is neither a date nor "-1"
    };

    // Walks <logFolder>/<yyyymmdd>/<hh00>/<hh00>00.inf (day and hour folders by their names only, no
    // symbolic links followed) and sets every open point to the hour plus the log's period end plus the
    // one hour the recorder adds when it closes an hour, so old and new hours fall due alike. A point of
    // "-1" stays. A file with a missing or malformed point is skipped, never written back (a malformed
    // point would read as "-1" and delete the hour at once). yieldTurn runs after each day folder, and between hour files
    // once 25 ms have passed since the last turn.
    static Result Apply(const QString& logFolder, const CLog& log, const std::function<void()>& yieldTurn = {});

    // True for the text of a point that may be written back: "-1" or a date and hour.
    static bool IsWellFormedPoint(const QString& text);
};
