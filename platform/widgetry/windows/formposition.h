// Saving and restoring a window's position and size in the registry store, under a key the
// caller chooses. Values (32-bit): "Left", "Top", "Width", "Height" (twips of the program's pixels:
// the window's inside); "WindowState" 0 normal, 1 minimised, 2 maximised; "FrameLeft" and
// "FrameTop": the frame's top-left corner in the display's own pixels, where the window manager
// had framed the window. The frame's corner is what a restore gives back, to the display's pixel
// (a desktop scaled by 1.5 has places the program's pixels cannot name); a store an earlier version
// wrote holds the inside's place alone, and the window comes back with its inside there.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

class QWidget;

class FormPosition {
public:
    // What a key holds.
    struct Stored {
        QRect inside;                  // the program's pixels
        std::optional<QPoint> frame;   // the display's pixels
        int state = 0;
    };

    static bool SaveFormPosition(const QString& key, const QWidget* window);
    // False (window unchanged) when nothing is stored. The restored window's frame stands where it
    // was left once the window manager frames it, moved in as far as the free area of the screen it
    // lies on needs (keeping its top where the title bar stays in reach); a place on a screen that
    // is gone is moved onto the nearest one.
    static bool RestoreFormPosition(const QString& key, QWidget* window);

    // The stored values alone, read as RestoreFormPosition reads them; none when nothing is stored.
    static std::optional<Stored> ReadFormPosition(const QString& key);
    // The size, an approximate place in the program's pixels and the state, as RestoreFormPosition
    // gives them before the window is framed.
    static void ApplyFormPosition(const Stored& stored, QWidget* window);
};
