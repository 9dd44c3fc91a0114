// The one table from system colour indexes to palette roles.
#include "platform/widgetry/windows/systemcolours.h"

#include <QGuiApplication>

namespace SystemColours {

// Turns OLE colour values into Qt colours and back. A value with the top bit set loses that bit,
// and the rest is an index that the switch maps to a palette group and role, read from a palette
// at each call. Other values are unpacked byte by byte. The way back yields plain RGB values, so a
// system colour that goes through both directions comes out as a fixed colour.
std::optional<PaletteEntry> paletteEntry(int index)
{
    using P = QPalette;
    switch (index) {
    case ScrollBar: return PaletteEntry{P::Active, P::Mid};
    case Desktop: return PaletteEntry{P::Active, P::Dark};
    case ActiveCaption: return PaletteEntry{P::Active, P::Highlight};
    case InactiveCaption: return PaletteEntry{P::Inactive, P::Highlight};
    case Menu: return PaletteEntry{P::Active, P::Window};
    case Window: return PaletteEntry{P::Active, P::Base};
    case WindowFrame: return PaletteEntry{P::Active, P::Shadow};
    case MenuText: return PaletteEntry{P::Active, P::WindowText};
    case WindowText: return PaletteEntry{P::Active, P::Text};
    case CaptionText: return PaletteEntry{P::Active, P::HighlightedText};
    case ActiveBorder: return PaletteEntry{P::Active, P::Button};
    case InactiveBorder: return PaletteEntry{P::Inactive, P::Button};
    case AppWorkspace: return PaletteEntry{P::Active, P::Mid};
    case Highlight: return PaletteEntry{P::Active, P::Highlight};
    case HighlightText: return PaletteEntry{P::Active, P::HighlightedText};
    case ButtonFace: return PaletteEntry{P::Active, P::Button};
    case ButtonShadow: return PaletteEntry{P::Active, P::Dark};
    // The one entry from the Disabled group: grey text is the ordinary Text role as a disabled
    // control shows it.
    case GrayText: return PaletteEntry{P::Disabled, P::Text};
    case ButtonText: return PaletteEntry{P::Active, P::ButtonText};
    case InactiveCaptionText: return PaletteEntry{P::Inactive, P::HighlightedText};
    case ButtonHighlight: return PaletteEntry{P::Active, P::Light};
    case DarkShadow3D: return PaletteEntry{P::Active, P::Shadow};
    case Light3D: return PaletteEntry{P::Active, P::Midlight};
    case InfoText: return PaletteEntry{P::Active, P::ToolTipText};
    case InfoBack: return PaletteEntry{P::Active, P::ToolTipBase};
    case HotLight: return PaletteEntry{P::Active, P::Link};
    case GradientActiveCaption: return PaletteEntry{P::Active, P::Highlight};
    case GradientInactiveCaption: return PaletteEntry{P::Inactive, P::Highlight};
    case MenuHighlight: return PaletteEntry{P::Active, P::Highlight};
    case MenuBar: return PaletteEntry{P::Active, P::Window};
    // Index 25 has no enumerator, so it lands here like negative or larger values.
    default: return std::nullopt;
    }
}

QColor toColour(quint32 oleColour, const QPalette* palette)
{
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255. Bits 24 to 30 are
    // ignored.
    if (!isSystemColour(oleColour))
        return QColor(int(oleColour & 0xFF), int((oleColour >> 8) & 0xFF), int((oleColour >> 16) & 0xFF));
    // Clearing the top bit leaves the index: 0x8000000F becomes 15, ButtonFace.
    const auto entry = paletteEntry(int(oleColour & ~kSystemBit));
    if (!entry)
        return QColor(Qt::black);
    const QPalette pal = palette ? *palette : QGuiApplication::palette();
    return pal.color(entry->group, entry->role);
}

quint32 fromColour(const QColor& colour)
{
    // Alpha is dropped, and the top byte stays zero, so the result never reads as a system colour.
    return fromRgb(colour.red(), colour.green(), colour.blue());
}

}  // namespace SystemColours
