// What painting a hover button's face needs, taken from the button at the moment of the paint:
// the painter reads nothing else, so a face can be painted (and checked) apart from the widget.
#pragma once

#include "Common/Components/HoverButton/hoverlogic.h"
#include "Common/Components/HoverButton/windows/hoverpicture.h"

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QStyleOptionButton>

class QStyle;
class QWidget;

struct HoverFace {
    QSize size;

    // The state shown.
    qint32 state = hcNormal;     // as the mouse left it (a ticked check box is not "down" here)
    int borderFlags = 0;         // HoverLogic::borderFlags of the shown state
    bool enabled = true;
    bool focusCue = false;
    bool pressOffset = false;    // the drop arrow moves one pixel down and right

    // The face below the contents, painted at `alpha`.
    quint8 alpha = 255;
    QColor backColour;
    QPixmap background;          // tiled from backgroundOrigin; null: backColour fills the face
    QPoint backgroundOrigin;

    // Borders.
    bool showBorders = true;
    qint32 borderStyle = hcsThinBorder;
    int borderWidth = 1;
    QColor light, shadow, darkShadow;   // the system's 3D colours
    QColor focusColour;                  // the classic dotted focus rectangle
    QColor borderFill, borderDownFill;   // flat look: raised and sunken fill
    quint8 borderFillTransparency = 128;
    QColor borderColour;                 // flat look: outline and drop separator

    // Contents.
    HoverLogic::LayoutResult layout;
    HoverPicture picture;                // the one the state shows
    QPoint transparentPixel;             // a bitmap's key colour pixel; outside the bitmap: no key
    QFont font;
    QColor textColour;

    // The drop-menu part at the right edge.
    bool hasDropPart = false;
    int dropArrowWidth = 0;
    bool dropSeparator = false;          // classic look: the state asks for the separator line

    // The themed look: drawn by the widget's style, for that widget.
    bool themed = false;
    const QStyle* style = nullptr;
    const QWidget* styleWidget = nullptr;
    QStyleOptionButton bevel;            // the button's bevel in its theme state, over the whole face
    QStyleOption dropBase;               // the drop part's separator and arrow start from it
    QMargins themeMargins;               // the bevel's contents margins
    bool dropHot = false;                // the drop part drawn as under the mouse
};
