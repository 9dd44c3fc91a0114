// The name of an output format type, as settings windows show it.
#pragma once

#include <QString>

// "Windows WAV (WAV)", "MPEG Layer 3 (mp3)", "Ogg Vorbis", "Windows Media Audio (WMA)",
// "MPEG Layer 2 (mp2)"; empty for any other number, "No Audio" (-1) included.
QString GetFormatTypeDescription(int formatType);
