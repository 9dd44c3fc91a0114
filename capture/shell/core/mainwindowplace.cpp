// The main window's chosen place.
#include "capture/shell/core/mainwindowplace.h"

#include <cstdlib>

namespace {
// The program moves the window between a few places (its chosen one, the ones it moves up to):
// a handful is all it may still hear back about.
constexpr int kRemembered = 8;
}  // namespace

void MainWindowPlace::storedAt(const QPoint& place, bool inside)
{
    m_stored = place;
    m_storedInside = inside;
}

std::optional<QPoint> MainWindowPlace::chosen(const QMargins& frame) const
{
    if (m_chosen)
        return m_chosen;
    if (m_stored)
        return m_storedInside ? *m_stored - QPoint(frame.left(), frame.top()) : *m_stored;
    return std::nullopt;
}

void MainWindowPlace::programPlaces(const QPoint& place)
{
    m_programs.removeAll(place);
    m_programs.append(place);
    while (m_programs.size() > kRemembered)
        m_programs.removeFirst();
}

bool MainWindowPlace::reported(const QPoint& place)
{
    for (const QPoint& given : m_programs) {
        if (std::abs(place.x() - given.x()) <= kRounding && std::abs(place.y() - given.y()) <= kRounding)
            return false;
    }
    m_chosen = place;
    m_programs.clear();
    return true;
}
