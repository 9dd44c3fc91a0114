// Where the operator (or the window manager) put the main window, told apart from the places the
// program moved it to itself. The main window moves up when a log window it gains would reach past
// the screen's free area, and goes back to the chosen place when it need not stand elsewhere. The
// window system reports the program's own moves back, and not always at once, in order or to the
// pixel: a window manager may answer an earlier request after a later one, and a desktop scaled by
// 1.5 rounds a place by a pixel either way. So a report within a couple of pixels of a place the
// program gave the window since the operator last moved it is the program's; any other is a new
// choice, and the program's places are forgotten.
#pragma once

#include <QList>
#include <QPoint>

#include <optional>

class MainWindowPlace {
public:
    // The program moves the window's frame to `place`, or changes its size where it stands there.
    void programPlaces(const QPoint& place);
    // The window system reports the window's frame at `place`: true when that is a new choice.
    bool reported(const QPoint& place);
    // The last place chosen by anyone but the program, if any was reported yet.
    std::optional<QPoint> chosen() const { return m_chosen; }

    // How far (in pixels, each way) a report may lie from a place the program gave and still be it.
    static constexpr int kRounding = 2;

private:
    std::optional<QPoint> m_chosen;
    QList<QPoint> m_programs;
};
