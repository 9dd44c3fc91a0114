// Decodes any audio file FFmpeg reads into interleaved 16-bit PCM at a given rate and channel
// count, as it is asked for and round and round: what it holds stays small whatever the file's length.
#pragma once

#include <QString>

#include <memory>

namespace platform {

class AudioFileDecoder {
public:
    AudioFileDecoder();
    ~AudioFileDecoder();
    AudioFileDecoder(const AudioFileDecoder&) = delete;
    AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

    // Opens the file and decodes its first audio; false with a reason when it holds none.
    bool open(const QString& path, int channels, int sampleRate, QString* error);
    // The next frames, starting again at the beginning after the end. A file that stops yielding
    // audio (damaged on a later pass) gives silence from then on.
    void read(qint16* out, qint64 frames);

    // Times the file was started again from its beginning; the most frames ever held decoded at
    // once (for tests).
    qint64 restarts() const;
    qint64 peakHeldFrames() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace platform
