// The conversion the capture program asks for at every segment close: its temporary 16-bit PCM WAV
// into MP3 of the same rate and channels. The tool does it with the MP3 encoder alone, in plain C++
// and POSIX, linked statically, so that a close pays for little more than the encoding: no shared
// library to map and relocate, no Qt start-up, no codec libraries (over a hundred shared objects
// whose loading cost more than a 30-second segment's encoding). Anything else goes to the full
// conversion, which is handed the command line unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace WavToMp3 {

// The command line when it is the capture program's or the log processor's: /SRCFILE=, /DSTFILE=
// and /DSTFORMAT= once each, and /PRXFILE= at most once naming a regular file (which no format but
// WMA uses), in any order, switch names in any case, values bare or in one pair of double quotes
// and read as the full conversion reads them, a format text without quotes or blanks. std::nullopt
// for anything the full conversion might read otherwise.
struct Request {
    std::string source;        // as given: bytes, not text
    std::string destination;
    std::string profileFile;   // empty when not given
    int formatType = 0;
    int sampleRate = 0;
    int channels = 0;
    int kbps = 0;
};
std::optional<Request> ReadRequest(int argc, const char* const* argv);

// What a copy on this road needs to know, found without changing anything.
struct Plan {
    std::string source;
    std::string destination;
    int sampleRate = 0;
    int channels = 0;
    int kbps = 0;
    std::int64_t dataOffset = 0;
    std::int64_t dataBytes = 0;
};

// The plan when the command line asks for exactly this case (a regular 16-bit PCM WAV with all its
// data, MP3 of its rate and channels at a bit rate MP3 has, absolute plain paths, a destination
// folder that exists and holds no leftover temporaries, which the full conversion recovers first,
// a destination that is absent or a regular file other than the source); std::nullopt hands the
// command line to the full conversion.
std::optional<Plan> PlanFor(int argc, const char* const* argv);

// The outcome of a copy: made, failed (nothing left under the destination's name or its
// temporary's), or the full conversion's case: not begun because the temporary's name is taken,
// or given up because the encoder makes no Info frame at that rate and bit rate.
enum class Outcome { Copied, Failed, HandOver };

// Makes the copy; the reason of a failure in *error.
Outcome Copy(const Plan& plan, std::string* error);

}  // namespace WavToMp3
