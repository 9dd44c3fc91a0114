// Enumerations of the hover button.
#pragma once

#include <QtGlobal>

// Gives the numbers behind the button's settings and states; ReadProperties checks saved
// alignments, styles and modes against fixed ranges of these numbers, so renumbering one changes
// what stored bags mean.
enum hcBorderStyle : qint32 { hcsThinBorder = 1, hcsThickBorder = 2, hcsFlatBorder = 3 };
enum hcHAlign : qint32 { hcaLeft = 1, hcaRight = 2, hcaCentre = 3 };
enum hcVAlign : qint32 { hcaTop = 1, hcaBottom = 2, hcaMiddle = 3 };
enum hcOrientation : qint32 { hcoHorizontal = 0, hcoVertical = 1 };
enum hcState : qint32 { hcNormal = 0, hcHover = 1, hcdown = 2 };
enum hcStyle : qint32 { hcButton = 0, hcCheckbox = 1, hcOption = 2 };
enum OLEDropModeConstants : qint32 { odmNone = 0, odmManual = 1 };
enum DropMenuOrientation : qint32 { hbRight = 0, hbBottom = 1 };
