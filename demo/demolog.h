// The pieces of a demonstration log: output formats made through the audio class factory, a log
// whose outputs record in them, and its settings written where the capture program reads them.
#pragma once

#include "shared/logtypes/iaudioformat.h"

#include <QString>

#include <memory>
#include <vector>

class CLog;

namespace DemoLog {

// WAV PCM, 16 bits.
std::shared_ptr<IAudioFormat> wavFormat(int sampleRate, int channels);
// MP3 written directly by the encoder (no temporary WAV and conversion tool).
std::shared_ptr<IAudioFormat> mp3Format(int sampleRate, int channels, int kbps);
// WMA of a profile of the program's profile file (its rate, channels and bit rate).
std::shared_ptr<IAudioFormat> wmaFormat(int profile);

// Output n of the log records in formats[n] in every storage period. Throws RaisedError for an
// empty list (the log refuses a count of 0).
void setOutputs(CLog& log, const std::vector<std::shared_ptr<IAudioFormat>>& formats);

// Writes the log's settings file in logFolder and its input in the registry: log log.logNum() on the
// first sound card at this rate and channel count, both channels kept, started with the program.
// False when the settings file cannot be written.
bool saveAutostartLog(CLog& log, const QString& logFolder, int sampleRate, int channels);

}  // namespace DemoLog
