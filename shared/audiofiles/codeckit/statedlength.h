// What a compressed file states about its own length, read from its headers without decoding.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace codeckit {

// Each reader answers only when the statement is complete and agrees with the file's size; a file
// from elsewhere without it, a file cut short and files joined end to end give no answer.
class StatedLength {
public:
    // RIFF WAVE: true when the data chunk the header describes lies wholly inside the file.
    static bool waveDataIsComplete(const QString& path);

    // MPEG layer III with a Xing/Info header and an encoder-delay field (LAME or this system's
    // writer): the frames a decoder gives, i.e. frames x samples per frame - delay - padding.
    static std::optional<qint64> mpegLayer3(const QString& path);

    // Ogg: true when the file holds one logical stream whose last page marks its end and ends the
    // file, so the last page's granule position is the stream's length.
    static bool oggIsOneCompleteStream(const QString& path);

    // ASF: the file properties' play duration (100 ns units) less the preroll, in milliseconds,
    // when the stated file size and data packets agree with the file.
    struct AsfTimes {
        qint64 playDuration100ns = 0;
        qint64 prerollMs = 0;
        qint64 dataPackets = 0;
    };
    static std::optional<AsfTimes> asf(const QString& path);
};

}  // namespace codeckit
