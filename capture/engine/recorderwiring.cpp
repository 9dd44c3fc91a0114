// The recorder's record-engine events answered from an IRecordEngine, as a log window answers them.
#include "capture/engine/recorderwiring.h"

#include "capture/engine/clogrecorder.h"
#include "capture/engine/recordengine.h"
#include "shared/logmodel/cstream.h"
#include "shared/logmodel/clog.h"

#include <QObject>

namespace RecorderWiring {

// Answers a recorder's engine signals by asking engine() afresh at each one, so a null engine
// leaves the caller's value as it was and a replaced one is picked up without reconnecting. The
// getters answer through reference arguments, which needs a direct call: context must live in the
// thread that emits. Destroying context or the recorder ends the connections.
void ConnectRecordEngine(CLogRecorder& recorder, QObject* context, EngineSource engine, Guard guard)
{
    // Calling an empty std::function throws, so a plain pass-through takes its place before the
    // lambdas copy guard.
    if (!guard)
        guard = [](const char*, const std::function<void()>& body) { body(); };
    CLogRecorder* r = &recorder;
    QObject::connect(r, &CLogRecorder::StartRecordEngine, context, [r, engine, guard] {
        guard("StartRecordEngine", [&] {
            if (IRecordEngine* e = engine())
                e->AudioEngineRegisterLog(r->Log()->logNum(), r->Stream()->SoundCardDevNum());
        });
    });
    QObject::connect(r, &CLogRecorder::StopRecordEngine, context, [r, engine, guard] {
        guard("StopRecordEngine", [&] {
            if (IRecordEngine* e = engine())
                e->AudioEngineUnRegisterLog(r->Log()->logNum());
        });
    });
    QObject::connect(r, &CLogRecorder::GetBufferLength, context, [r, engine, guard](qint32& length) {
        guard("GetBufferLength", [&] {
            if (IRecordEngine* e = engine())
                length = e->AudioEngineBufferLength(r->Stream()->SoundCardDevNum());
        });
    });
    // Only a log with a sound card gets an answer; the recorder's value stays otherwise.
    QObject::connect(r, &CLogRecorder::GetBufferLengthSecs, context, [r, engine, guard](double& seconds) {
        guard("GetBufferLengthSecs", [&] {
            const qint16 device = r->Stream()->SoundCardDevNum();
            IRecordEngine* e = engine();
            // Devices count from 1, so zero or less means no card and the engine is not asked
            // about it.
            if (device <= 0 || !e)
                return;
            const double rate = e->AudioEngineSampleRate(device);
            const double channels = e->AudioEngineChannels(device);
            const double length = e->AudioEngineBufferLength(device);
            // Bytes over bytes per second, at two bytes a sample: 17640 bytes at 44100 Hz in
            // stereo give 17640 / 176400 = 0.1 s. The check above keeps the divisor from being
            // zero.
            if (rate > 0 && channels > 0)
                seconds = length / (rate * channels * 2.0);
        });
    });
    // The format is program-wide, so no device is looked up.
    QObject::connect(r, &CLogRecorder::GetRecordFormat, context, [engine, guard](WaveFormatRecord& format) {
        guard("GetRecordFormat", [&] {
            if (IRecordEngine* e = engine())
                format = e->RecordFormat();
        });
    });
}

}  // namespace RecorderWiring
