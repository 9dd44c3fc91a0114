// The one wiring between a recorder and the audio side that feeds it: the recorder's questions
// about its record control (chunk length in bytes and seconds, record format) and its start and
// stop of the record engine. The log window, the engine's tests, the demo and the benchmarks all
// wire their recorders through it.
#pragma once

#include <QtGlobal>

#include <functional>

class CLogRecorder;
class IRecordEngine;
class QObject;

namespace RecorderWiring {

// The engine to ask at the moment of each event; nullptr leaves the recorder's defaults (a log
// window before the main window has given itself as its parent).
using EngineSource = std::function<IRecordEngine*()>;
// Runs one handler's body; a host passes its own to keep errors out of the recorder's calls.
using Guard = std::function<void(const char* where, const std::function<void()>& body)>;

// Connects StartRecordEngine, StopRecordEngine, GetBufferLength, GetBufferLengthSecs and
// GetRecordFormat of recorder to the engine, for as long as context lives. The log's device is its
// stream's SoundCardDevNum and its number the log's logNum, both read at each event.
void ConnectRecordEngine(CLogRecorder& recorder, QObject* context, EngineSource engine, Guard guard = {});

}  // namespace RecorderWiring
