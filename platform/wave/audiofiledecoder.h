// Decodes any audio file FFmpeg reads into interleaved 16-bit PCM at a given rate and channel count.
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// At most maxSeconds of audio are kept. Returns false with a reason when the file cannot be read.
bool decodeAudioFile(const QString& path, int channels, int sampleRate, QByteArray* pcm, QString* error,
                     int maxSeconds = 3600);

}  // namespace platform
