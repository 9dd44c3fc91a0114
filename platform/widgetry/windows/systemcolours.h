// OLE colours and the system colour scheme: a value with the top bit set names a system colour
// (COLOR_BTNFACE ...) that is looked up in the application palette; any other value is 0x00BBGGRR.
#pragma once

#include <QColor>
#include <QPalette>
#include <QtGlobal>

#include <optional>

namespace SystemColours {

// System colour indexes used by the forms.
enum Index : int {
    ScrollBar = 0, Desktop = 1, ActiveCaption = 2, InactiveCaption = 3, Menu = 4, Window = 5, WindowFrame = 6,
    MenuText = 7, WindowText = 8, CaptionText = 9, ActiveBorder = 10, InactiveBorder = 11, AppWorkspace = 12,
    Highlight = 13, HighlightText = 14, ButtonFace = 15, ButtonShadow = 16, GrayText = 17, ButtonText = 18,
    InactiveCaptionText = 19, ButtonHighlight = 20, DarkShadow3D = 21, Light3D = 22, InfoText = 23, InfoBack = 24,
    HotLight = 26, GradientActiveCaption = 27, GradientInactiveCaption = 28, MenuHighlight = 29, MenuBar = 30,
};

inline constexpr quint32 kSystemBit = 0x80000000u;

// The palette group and role that stand for a system colour index; nothing for an unknown index.
struct PaletteEntry {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};
std::optional<PaletteEntry> paletteEntry(int index);

// The real colour of an OLE colour: system colours through the palette (the application's unless
// one is given); an unknown system index gives black. Plain values are 0x00BBGGRR.
QColor toColour(quint32 oleColour, const QPalette* palette = nullptr);
// The real colour of a system colour index (COLOR_BTNFACE ...) in the application palette.
inline QColor systemColour(int index) { return toColour(kSystemBit | quint32(index)); }

// The OLE (0x00BBGGRR) value of a colour, and back.
constexpr quint32 fromRgb(int r, int g, int b) { return quint32(r & 0xFF) | quint32(g & 0xFF) << 8 | quint32(b & 0xFF) << 16; }
quint32 fromColour(const QColor& colour);
constexpr bool isSystemColour(quint32 oleColour) { return (oleColour & kSystemBit) != 0; }

}  // namespace SystemColours
