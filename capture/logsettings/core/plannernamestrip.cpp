// Placing the planner's log names.
#include "capture/logsettings/core/plannernamestrip.h"

#include <algorithm>
#include <numeric>

namespace PlannerNameStrip {

namespace {

int lockPart(const Entry& e)
{
    return e.lockWidth > 0 ? kLockGap + e.lockWidth : 0;
}

// The widths the names may use: whole when the strip holds them all, else the room left beside the
// padlocks shared out, the narrow names whole and the rest alike.
QList<int> nameRooms(const QList<Entry>& entries, int stripWidth)
{
    QList<int> rooms;
    int fixed = kGap * (int(entries.size()) - 1);
    int wanted = 0;
    for (const Entry& e : entries) {
        rooms << e.nameWidth;
        fixed += lockPart(e);
        wanted += e.nameWidth;
    }
    if (wanted <= stripWidth - fixed)
        return rooms;
    // The names share the strip from the first name's place on (4 px into the first bar).
    const int start = std::max(0, entries.first().anchor);
    int free = std::max(0, stripWidth - start - fixed);
    QList<int> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return entries[a].nameWidth < entries[b].nameWidth; });
    int left = int(order.size());
    for (int i : order) {
        const int share = free / left;
        rooms[i] = std::min(entries[i].nameWidth, share);
        free -= rooms[i];
        --left;
    }
    return rooms;
}

// Each name in its own bar's room, when every bar has room for at least a cut name; else empty.
QList<Place> layInBars(const QList<Entry>& entries, int stripWidth)
{
    QList<Place> places;
    for (const Entry& e : entries) {
        const int x = std::max(0, e.anchor);
        const int end = std::min(e.barEnd, stripWidth);
        const int room = end - x - lockPart(e);
        if (e.barEnd <= 0 || room < std::min(e.nameWidth, std::max(1, e.leastName)))
            return {};
        Place p;
        p.x = x;
        p.nameRoom = std::min(e.nameWidth, room);
        p.cut = p.nameRoom < e.nameWidth;
        p.lockWidth = e.lockWidth;
        p.lockX = e.lockWidth > 0 ? p.x + p.nameRoom + kLockGap : -1;
        places << p;
    }
    return places;
}

}  // namespace

QList<Place> Lay(const QList<Entry>& entries, int stripWidth)
{
    if (QList<Place> inBars = layInBars(entries, stripWidth); !entries.isEmpty() && !inBars.isEmpty())
        return inBars;
    const QList<int> rooms = nameRooms(entries, stripWidth);
    QList<Place> places;
    int previousEnd = 0;
    for (int i = 0; i < entries.size(); ++i) {
        Place p;
        p.x = i == 0 ? std::max(0, entries[i].anchor) : std::max(entries[i].anchor, previousEnd + kGap);
        p.nameRoom = rooms[i];
        p.cut = rooms[i] < entries[i].nameWidth;
        previousEnd = p.x + rooms[i] + lockPart(entries[i]);
        places << p;
    }
    // Back from the strip's right edge: a name never leaves the strip while there is room on its left.
    int limit = stripWidth;
    for (int i = int(places.size()) - 1; i >= 0; --i) {
        const int width = places[i].nameRoom + lockPart(entries[i]);
        if (places[i].x + width > limit)
            places[i].x = std::max(0, limit - width);
        limit = places[i].x - kGap;
    }
    int shownEnd = -kGap;
    for (int i = 0; i < places.size(); ++i) {
        Place& p = places[i];
        p.lockWidth = entries[i].lockWidth;
        p.lockX = p.lockWidth > 0 ? p.x + p.nameRoom + kLockGap : -1;
        // Only when the padlocks alone are wider than the strip can an entry still collide.
        p.hidden = p.x < shownEnd + kGap || p.end() > stripWidth;
        if (!p.hidden)
            shownEnd = p.end();
    }
    return places;
}

}  // namespace PlannerNameStrip
