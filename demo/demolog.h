// The pieces of a demonstration log: output formats made through the audio class factory, and a log
// whose outputs record in them.
#pragma once

#include "shared/logtypes/iaudioformat.h"

#include <memory>
#include <vector>

class CLog;

namespace DemoLog {

// WAV PCM, 16 bits.
std::shared_ptr<IAudioFormat> wavFormat(int sampleRate, int channels);
// MP3 written directly by the encoder (no temporary WAV and conversion tool).
std::shared_ptr<IAudioFormat> mp3Format(int sampleRate, int channels, int kbps);

// Output n of the log records in formats[n] in every storage period. Throws RaisedError for an
// empty list (the log refuses a count of 0).
void setOutputs(CLog& log, const std::vector<std::shared_ptr<IAudioFormat>>& formats);

}  // namespace DemoLog
