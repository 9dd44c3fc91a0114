// The conversion the capture program asks for at every segment close: its temporary 16-bit PCM WAV
// into MP3 of the same rate and channels. The tool does it with the MP3 encoder library alone, so
// that it starts without the codec libraries (over a hundred shared objects whose loading cost more
// than a 30-second segment's encoding). Anything else goes to the full conversion.
#pragma once

#include <QString>

#include <optional>

class ReencodeCommandLine;

namespace WavToMp3 {

// What a copy on this road needs to know, found without touching anything.
struct Plan {
    QString source;
    QString destination;
    int sampleRate = 0;
    int channels = 0;
    int kbps = 0;
    qint64 dataOffset = 0;
    qint64 dataBytes = 0;
};

// The plan when the command line asks for exactly this case (a 16-bit PCM WAV with all its data,
// MP3 of its rate and channels at a bit rate MP3 has, no progress window, no profile file, no debug
// log, a destination folder that exists and holds no leftover temporaries, which the full
// conversion recovers first); std::nullopt hands the command line to the full conversion.
std::optional<Plan> PlanFor(const ReencodeCommandLine& commandLine);

// Makes the copy; the exit code, with the reason of a failure in *error.
int Copy(const Plan& plan, QString* error);

}  // namespace WavToMp3
