// Ogg Vorbis files made as a continued recording makes them, a chain of logical streams one after
// another, what the Vorbis tools' own decoder reads from them, and what a PCM copy holds: for the
// tests of every reader.
#pragma once

#include <QString>

#include <vector>

namespace testsupport {

// A stream of the chain: silence (written as the writer writes owed silence), then a tone.
struct OggLink {
    double silenceSeconds = 0;
    double toneSeconds = 1;
    double hz = 440;
};

// Writes the links through the codec kit, each one continuing the file; the first makes it anew
// unless the file is to be continued from its start. The frames written in all. A tone's channels
// differ in phase.
qint64 writeOggChain(const QString& path, int rate, int channels, int kbps, const std::vector<OggLink>& links,
                     bool continueFile = false);

// Every sample oggdec decodes from the file (all links), interleaved; empty with the reason in
// problem when it cannot.
std::vector<qint16> oggdecSamples(const QString& path, QString* problem = nullptr);

// The samples of a 16-bit PCM WAV file's data chunk (a copy a program made of a chain), interleaved.
std::vector<qint16> pcmWavSamples(const QString& path);

// The largest difference between two runs of samples, over the length of the shorter.
int largestDifference(const std::vector<qint16>& a, const std::vector<qint16>& b);

}  // namespace testsupport
