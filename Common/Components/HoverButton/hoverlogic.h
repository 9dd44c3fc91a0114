// The hover button's rules without drawing: border flags, theme states, caption wrapping,
// the placement of picture and caption, and the drop-menu hit test. All lengths in pixels.
#pragma once

#include "Common/Components/HoverButton/hovertypes.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

namespace HoverLogic {

enum BorderFlag : int { kRaised = 1, kSunken = 2, kFlat = 4, kDisabled = 8 };

// The border look for a state (for a ticked check box or option pass hcdown).
int borderFlags(qint32 state, bool borderPopup, bool leftDuringEvent, bool enabled);
// Border width of a style (0, 1, 2, 0 for 0-3); -1 for a style outside 0 to 3.
int borderWidth(qint32 style);

struct ThemeStates {
    int button;    // push button: 1 normal, 2 hot, 3 pressed, 4 disabled, 5 defaulted, 0 none
    int toolbar;   // toolbar parts: 1 normal, 2 hot, 3 pressed, 4 disabled, 0 none
};
ThemeStates themeStates(int flags, bool borderPopup, bool focusCue);

using Measure = std::function<int(const QString&)>;

// Breaks the caption after the last space or hyphen that still fits width (CR LF inserted after
// it); a word wider than the width stays whole; width <= 0 leaves the caption as it is.
QString wrapCaption(QString caption, int width, const Measure& measure);

// The text a caption line shows: "&x" shows x, "&&" shows one ampersand.
QString shownText(const QString& text);

// Rounds halves to even, as the layout's centring does.
int roundHalfEven(double value);

struct LayoutInput {
    int width = 0, height = 0;             // client size
    QSize picture;                          // empty: no picture
    QString caption;
    int borderWidth = 1;
    int margin = 5;
    int textSpacing = 3;
    qint32 alignTextH = hcaLeft, alignTextV = hcaMiddle, alignPictureH = hcaLeft, alignPictureV = hcaMiddle;
    qint32 orientation = hcoHorizontal;
    bool hasDropMenu = false;
    int marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;   // theme content margins
    bool pressOffset = false;
};

struct LayoutResult {
    QPoint picture;
    QPoint text;
    QString wrapped;
    QStringList lines;
    QSize textSize;
    int captionWidth = 0;
};

// lineHeight: the height of one caption line.
LayoutResult layout(const LayoutInput& in, const Measure& measure, int lineHeight);

// Whether x lies on the drop-menu part of a control width wide.
bool overDropPart(double x, int width, bool hasDropMenu, int dropArrowWidth);

// The reserve the drop-menu part takes off the content width.
inline constexpr int kDropMenuReserve = 20;

}  // namespace HoverLogic
