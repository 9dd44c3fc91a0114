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

    // ASF as this system's WMA writer makes it: a descriptor of the header's extended content
    // holds the frames of audio the file was given (at its own rate), in decimal digits of a fixed
    // width, so that the header keeps its size when the count is written at the end. Its codec's
    // frames decode to more: the part frame the audio ends in, and a frame of silence after it.
    static constexpr const char* kAsfAudioFramesTag = "AudioFrames";
    static constexpr int kAsfAudioFramesDigits = 12;

    // The frames of a codec frame of WMA version 2 at a rate.
    static constexpr int wmaFrameLength(qint32 sampleRate)
    {
        return sampleRate <= 16000 ? 512 : sampleRate <= 22050 ? 1024 : 2048;
    }

    // The most frames a file of this system's writers decodes to after its audio where it does not
    // say where its audio ends. WMA without the count (an older file): the rest of the frame its
    // audio ends in and the frame of silence after it. MPEG layer II: the rest of the frame its
    // audio ends in, and of the writer's 512 frames of silence after it what the decoder's lead of
    // 481 frames leaves.
    static constexpr int wmaMostFramesPastAudio(qint32 sampleRate) { return 2 * wmaFrameLength(sampleRate) - 1; }
    static constexpr int kMp2MostFramesPastAudio = 1152 - 1 + 512 - 481;
};

}  // namespace codeckit
