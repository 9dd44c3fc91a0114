// Saving and restoring a window's position and size in the registry store, under a key the
// caller chooses. Values (32-bit, twips): "Left", "Top", "Width", "Height"; "WindowState"
// 0 normal, 1 minimised, 2 maximised.
#pragma once

#include <QString>

class QWidget;

class FormPosition {
public:
    static bool SaveFormPosition(const QString& key, const QWidget* window);
    // False (window unchanged) when nothing is stored. The restored window is kept on a screen:
    // a position saved on a screen that is gone is moved onto the nearest one.
    static bool RestoreFormPosition(const QString& key, QWidget* window);
};
