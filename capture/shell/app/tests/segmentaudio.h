// What the program's tests read back from a segment's files: a log whose outputs cover every format
// a segment is continued in (one output each, 8 kHz mono from the frame counter), the audio bytes
// as they lie in each file, and the samples FFmpeg decodes from it.
#pragma once

#include "capture/engine/tests/formats.h"
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/codeckit/mpegaudioframes.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace segmentaudio {

// The program records 8 kHz mono: the frame counter's first channel is every sample.
constexpr int kRate = 8000;

enum class Kind { Wav, Mpeg, Ogg };

struct Output {
    const char* name;
    std::function<std::shared_ptr<IAudioFormat>()> format;
    const char* file;   // the 10:00 segment's file of this output (outputs a, b, c, ... in order)
    Kind kind;
    int loud;           // the ramp is past this level a level's worth of frames after it begins
    double tolerance;   // seconds the decoded onset may stray
};

inline const std::vector<Output>& outputs()
{
    using enginetest::codecFormat;
    using enginetest::wavFormat;
    static const std::vector<Output> all = {
        {"PCM WAV", [] { return wavFormat(kRate, 1); }, "100000a.wav", Kind::Wav, 0, 0.5 / kRate},
        {"IMA ADPCM WAV", [] { return wavFormat(kRate, 1, 17); }, "100000b.wav", Kind::Wav, 2000, 0.02},
        {"MP3", [] { return codecFormat(4, kRate, 1, 32); }, "100000c.mp3", Kind::Mpeg, 2000, 0.1},
        {"MP2", [] { return codecFormat(32, 16000, 1, 64); }, "100000d.mp2", Kind::Mpeg, 2000, 0.1},
        {"Ogg Vorbis", [] { return codecFormat(8, 22050, 1, 48); }, "100000e.ogg", Kind::Ogg, 2000, 0.1},
    };
    return all;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The audio bytes of a file as they lie in it: a WAV's data chunk, an MPEG stream's frames, the
// Ogg pages.
inline QByteArray audioBytes(const QString& path, Kind kind)
{
    const QByteArray all = readAll(path);
    if (kind == Kind::Ogg)
        return all;
    if (kind == Kind::Mpeg) {
        codeckit::MpegStream s;
        if (!codeckit::scanMpegStream(path, &s))
            return {};
        return all.mid(s.framesOffset, s.end - s.framesOffset);
    }
    qsizetype at = 12;
    while (at + 8 <= all.size()) {
        quint32 size = 0;
        std::memcpy(&size, all.constData() + at + 4, 4);
        if (all.mid(at, 4) == "data")
            return all.mid(at + 8, qsizetype(size));
        at += 8 + qsizetype(size) + (size & 1);
    }
    return {};
}

// Every sample of a file, decoded to 16-bit mono at kRate.
inline std::vector<qint16> decoded(const QString& path)
{
    CodecFileObject file;
    file.SetArrayFormat(kRate, 1);
    file.OpenForReading(path);
    std::vector<qint16> out;
    for (;;) {
        const QList<qint16> got = file.ReadSamples(kRate);
        if (got.isEmpty())
            break;
        out.insert(out.end(), got.begin(), got.end());
    }
    return out;
}

// Where the ramp (the input's frame counter from 0) begins after silence at or after from: the
// first frame past the output's level, less the frames the ramp takes to get there; -1: nowhere.
inline double onsetSeconds(const std::vector<qint16>& samples, double from, const Output& output)
{
    for (size_t i = size_t(from * kRate); i < samples.size(); ++i)
        if (std::abs(int(samples[i])) > output.loud)
            return double(qint64(i) - output.loud - 1) / kRate;
    return -1;
}

// Where a stretch of audio after silence at or after from ends (the first of `quiet` silent
// frames in a row); -1: it runs to the file's end.
inline double endSeconds(const std::vector<qint16>& samples, double from, double quiet = 0.5, int level = 0)
{
    const size_t run = size_t(quiet * kRate);
    size_t silent = 0;
    for (size_t i = size_t(from * kRate); i < samples.size(); ++i) {
        silent = std::abs(int(samples[i])) <= level ? silent + 1 : 0;
        if (silent == run)
            return double(i + 1 - run) / kRate;
    }
    return -1;
}

}  // namespace segmentaudio
