// The length check of a recorded audio file against the segment length it should have, and the
// seconds a recording holds.
#pragma once

#include <QString>

namespace AVAudio {

// True when the file's length (as the codec kit measures it) differs from fExpectedLength by at most
// fTolerance seconds, compared in single precision. Any failure to measure gives false.
bool CheckAudioFileLength(const QString& sFileName, float fExpectedLength, float fTolerance);

// The seconds of audio a RIFF WAVE file really holds, by a walk over its chunks: its data chunk to
// the end of the file where the header states less and no chunks follow the stated audio; -1 for
// any other file (never a link). It reads a few headers, however large the file.
double WavHeldSeconds(const QString& path);

// The seconds of audio a recording holds: a RIFF WAVE by WavHeldSeconds (a WAV whose header states
// less than it holds is never walked sample by sample as chunks), any other file as the codec kit
// measures it; 0 when it cannot be measured.
double RecordedSeconds(const QString& path);

}  // namespace AVAudio
