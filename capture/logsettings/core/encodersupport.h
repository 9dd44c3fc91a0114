// Whether the encoders can write an MPEG output as chosen: rates and bit rates outside what the
// format allows would be refused or silently changed when the log starts recording.
#pragma once

#include <QString>

class EncoderSupport {
public:
    // formatType 4 (MP3) or 32 (MP2); bit rate in kbps. Empty text when the encoder writes exactly this,
    // else a sentence saying what it cannot do. Other format types are always writable.
    static QString refusal(int formatType, int sampleRate, int bitRateKbps, int channels);
};
