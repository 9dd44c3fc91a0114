// The name of an output format type.
#include "capture/logsettings/core/formattypedescription.h"

// Each number is a single bit matched whole, so a combination such as 2 + 4 = 6 falls to the
// default and gives a null string.
QString GetFormatTypeDescription(int formatType)
{
    switch (formatType) {
    case 2: return QStringLiteral("Windows WAV (WAV)");
    case 4: return QStringLiteral("MPEG Layer 3 (mp3)");
    case 8: return QStringLiteral("Ogg Vorbis");
    case 16: return QStringLiteral("Windows Media Audio (WMA)");
    case 32: return QStringLiteral("MPEG Layer 2 (mp2)");
    default: return QString();
    }
}
