// Where the operator (or the window manager) put the main window, told apart from the places the
// program moved it to itself. The main window moves up when a log window it gains would reach past
// the screen's free area, and goes back to the chosen place when it need not stand elsewhere. The
// window system reports the program's own moves back, and not always at once, in order or to the
// pixel: a window manager may answer an earlier request after a later one, and a request the
// program makes in its own pixels on a desktop scaled by 1.5 lands a display pixel either way. So
// a report within a couple of pixels of a place the program gave the window since the operator last
// moved it is the program's; any other is a new choice, and the program's places are forgotten.
// Places are the frame's top-left corner in the display's own pixels.
#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>

#include <optional>

class MainWindowPlace {
public:
    // Where the window was left when the program last ended, as the store holds it: its frame's
    // corner, or (`inside`, stored by an earlier version) its inside's. Chosen until a report says
    // otherwise.
    void storedAt(const QPoint& place, bool inside);
    // The program moves the window's frame to `place`, or changes its size where it stands there.
    void programPlaces(const QPoint& place);
    // The window system reports the window's frame at `place`: true when that is a new choice.
    bool reported(const QPoint& place);
    // The last place chosen by anyone but the program, if any was reported yet, else the stored one
    // for a frame of `frame`'s margins (an inside's place puts the frame above and left of it).
    std::optional<QPoint> chosen(const QMargins& frame = QMargins()) const;

    // How far (in pixels, each way) a report may lie from a place the program gave and still be it.
    static constexpr int kRounding = 2;

private:
    std::optional<QPoint> m_chosen;
    std::optional<QPoint> m_stored;
    bool m_storedInside = false;
    QList<QPoint> m_programs;
};
