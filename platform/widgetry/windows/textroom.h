// Room for texts that a layout does not measure by itself: a line edit's placeholder, and the
// height word-wrapped texts need for the width they get.
#pragma once

#include <Qt>

class QComboBox;
class QFontMetrics;
class QLineEdit;
class QString;
class QWidget;

namespace TextRoom {

// The width an edit needs to show `text` whole at its font: the text, its frame, its margins and
// room for the cursor after the last character.
int widthFor(QLineEdit* edit, const QString& text);

// `text` cut at `mode` (an ellipsis in its place) so that it stands whole in `room` pixels as a
// label or a list draws it; the text itself where it fits.
QString elided(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode, int room);

// Keeps the edit at least as wide as its placeholder text needs, at whatever font it gets later.
void keepPlaceholderWhole(QLineEdit* edit);

// Keeps the edit at least as wide as a typical value needs (an ordinary e-mail address, a path), at
// whatever font it gets later: the edit's own size hint holds about seventeen characters.
void keepRoomFor(QLineEdit* edit, const QString& typicalValue);

// Keeps a drop-down list at least as wide as the field its longest entry needs, where the style
// draws it (one pixel in from either side of the field), at whatever font it gets later: the list's
// own size hint can fall a pixel short at some fonts.
void keepEntriesWhole(QComboBox* list);

// Keeps a laid-out window at least as tall as its layout needs for the window's width: a layout
// gives a window the minimum size of its parts, not the height their wrapped texts take at the
// width they get. Follows the window's width and fonts, growing and shrinking back; a minimum width
// the window has set for itself stays the least it gets.
void keepWrappedTextsWhole(QWidget* window);

}  // namespace TextRoom
