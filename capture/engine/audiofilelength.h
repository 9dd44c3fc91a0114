// The length check of a recorded audio file against the segment length it should have.
#pragma once

#include <QString>

namespace AVAudio {

// True when the file's length (as the codec kit measures it) differs from fExpectedLength by at most
// fTolerance seconds, compared in single precision. Any failure to measure gives false.
bool CheckAudioFileLength(const QString& sFileName, float fExpectedLength, float fTolerance);

}  // namespace AVAudio
