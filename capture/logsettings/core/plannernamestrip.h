// Where the disk space planner writes the logs' names in the strip under their bars. Where every bar
// leaves its name room for at least a letter and an ellipsis, each name stands 4 px into its own
// bar and ends (with its padlock) before the next bar's name begins, cut where it is longer (the
// chart shows it whole as its tip): a name never runs on under the next bar. Where bars are too
// narrow for that, a name starts 4 px right of its bar's left edge unless the name before it (with
// its padlock) still runs there: then it starts just after it, so that no name covers another or a
// padlock. Names that would run out of the strip are moved back left; when the strip cannot hold
// them all whole, the names share the room left beside the padlocks and the longer ones are cut.
#pragma once

#include <QList>

namespace PlannerNameStrip {

// One name to place, in pixels of the strip.
struct Entry {
    int anchor = 0;       // where the name would start: its bar's left edge + 4 px
    int nameWidth = 0;    // the whole name
    int lockWidth = 0;    // the padlock after the name (0: none)
    int barEnd = 0;       // where its bar's room ends: the next bar's name, or the strip's end (0: not given)
    int leastName = 0;    // the least a cut name shows: its first letter and an ellipsis
};

// Where a name stands: its start, the width it may use, and the padlock's start (-1: none).
struct Place {
    int x = 0;
    int nameRoom = 0;
    int lockX = -1;
    int lockWidth = 0;
    bool cut = false;     // the name needs more than nameRoom
    bool hidden = false;  // not even the padlocks leave it room: nothing is drawn
    int end() const { return lockX >= 0 ? lockX + lockWidth : x + nameRoom; }
};

// The room between a name and its padlock, and between one entry and the next.
inline constexpr int kLockGap = 2;
inline constexpr int kGap = 4;

QList<Place> Lay(const QList<Entry>& entries, int stripWidth);

}  // namespace PlannerNameStrip
