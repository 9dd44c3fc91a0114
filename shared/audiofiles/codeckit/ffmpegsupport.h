// What the codec kit's FFmpeg wrappers share: error texts, format checks and the one way a converter is built.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

struct SwrContext;

namespace codeckit {

// The most channels a converter takes (libswresample's own limit).
constexpr int kMaxChannels = 64;

QString ffmpegError(int code);
AVChannelLayout defaultLayout(int channels);
// Rates and channel counts the kit writes and converts; throws CodecKitError(ckeBadFormat) otherwise.
void checkFormat(qint32 rate, qint32 channels);
QByteArray nativePath(const QString& path);
// Failures come back as exceptions; FFmpeg's own chatter about damaged frames would only flood stderr.
void quietLibraries();

// A converter from one layout, sample format and rate to another; mono to stereo copies the channel
// at full level. Throws CodecKitError(errorNumber) when FFmpeg cannot build it.
SwrContext* makeConverter(const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate,
                          const AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
                          qint32 errorNumber);
// Converts frames of input (in = nullptr: what the converter still holds) and appends the interleaved
// 16-bit result to out; returns the frames appended or FFmpeg's negative error.
int convertAppend(SwrContext* swr, const uint8_t* const* in, int frames, int outChannels, std::vector<qint16>& out);

// Rate, channels and WAVE tag (1 PCM, 17 IMA ADPCM, 0 other) of a file's audio, from its header
// alone (a file without audio data yet is fine). Throws CodecKitError(ckeOpenFailed).
void probeFormat(const QString& path, qint32* sampleRate, qint32* channels, qint32* formatTag);

}  // namespace codeckit
