// A minimal stand-in for the main window in tests: real recorders as its logs, wired to the audio
// engine through the log windows' own wiring and to the monitor as log windows wire it, with each
// log's chunks collected as the log received them (before its channel mode).
#pragma once

#include "capture/engine/clogrecorder.h"
#include "capture/engine/recordengine.h"
#include "capture/engine/recorderwiring.h"
#include "testsupport/polling.h"
#include "capture/engine/tests/formats.h"
#include "capture/shell/audio/audioengine.h"
#include "capture/shell/audio/livemonitor.h"
#include "capture/shell/audio/logrecorderlookup.h"
#include "capture/options/core/programsettings.h"
#include "shared/logmodel/cstream.h"
#include "platform/errors/raisederror.h"
#include "platform/clock/clock.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"

#include <QCoreApplication>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace shelltest {

inline void drain()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct Log {
    std::unique_ptr<CLogRecorder> recorder;
    QByteArray received;    // every chunk as it reached the log
    int chunks = 0;
    QStringList history;
};

// The program's settings as the main window's load reads them from the store.
inline ProgramSettings loadedSettings()
{
    ProgramSettings settings;
    settings.LoadLocalSettings();
    return settings;
}

class ShellHost : public LogRecorderLookup {
public:
    ShellHost() : settings(loadedSettings()), engine(*this), monitor(*this, engine, settings)
    {
        QObject::connect(&engine, &AudioEngine::ErrorListEntry, [this](const QString& t) { errors << t; });
    }
    ~ShellHost() override
    {
        for (auto& log : logs)
            if (log.recorder)
                log.recorder->StopLogging();
    }

    qint16 GetLogCount() const override { return qint16(logs.size()); }
    CLogRecorder* GetLogRecorder(qint16 n) const override
    {
        if (lookupFails && lookupFails(n))
            throw RaisedError(5, QStringLiteral("test"), QStringLiteral("log %1 cannot be reached").arg(n));
        if (noRecorder && noRecorder(n))
            return nullptr;
        return n >= 1 && size_t(n) <= logs.size() ? logs[size_t(n) - 1].recorder.get() : nullptr;
    }

    // Adds log number logs.size() + 1 recording from device into folder as 16-bit WAV.
    CLogRecorder& addLog(qint16 device, const QString& folder, const QString& name, qint16 channels = 2,
                         qint16 channelMode = 2)
    {
        logs.emplace_back();
        const qint16 n = qint16(logs.size());
        Log& log = logs.back();
        log.recorder = std::make_unique<CLogRecorder>();
        CLogRecorder& r = *log.recorder;
        r.Log()->setlogNum(n);
        r.Log()->setName(name);
        r.Stream()->setLogPath(folder);
        r.Stream()->setSoundCardDevNum(device);
        const WaveFormatRecord& f = engine.RecordFormat();
        r.Stream()->setSampleRate(qint32(f.nSamplesPerSec));
        r.Stream()->setChannels(channels);
        r.Stream()->setChannelMode(channelMode);
        CLog& settings = *r.Log();
        settings.setOutputFormatCount(1);
        for (int period = 0; period < ClogPeriods::kPeriodCount; ++period)
            settings.AudioFormat(0)->setPeriod(period, enginetest::wavFormat(int(f.nSamplesPerSec), channels));
        // The log window's share of the wiring: the program's own.
        RecorderWiring::ConnectRecordEngine(r, &r, [this]() -> IRecordEngine* { return &engine; });
        QObject::connect(&r, &CLogRecorder::FillMonitorBuffer, [this, n](void* p, qint32 bytes) {
            Log& l = logs[size_t(n) - 1];
            if (collect)
                l.received.append(static_cast<const char*>(p), bytes);
            ++l.chunks;
            monitor.FillMonitorBuffer(n, p, bytes);
        });
        QObject::connect(&r, &CLogRecorder::AddToEventHistoryEvent,
                         [this, n](const QString& t) { logs[size_t(n) - 1].history << t; });
        QObject::connect(&r, &CLogRecorder::NonFatalError, [this](CBDErr& e) { errors << e.description; });
        return r;
    }

    // Moves the simulated clock on second by second, letting devices hand over their audio and the
    // logs' writers write it.
    void run(qint64 seconds)
    {
        for (qint64 s = 0; s < seconds; ++s) {
            platform::Clock::advance(1000);
            drain();
            for (const Log& log : logs)
                if (log.recorder)
                    testsupport::pollUntil([&log] { return !log.recorder->Busy(); }, 60000);
        }
    }

    std::vector<Log> logs;   // log n is logs[n - 1]
    ProgramSettings settings;
    AudioEngine engine;
    LiveMonitor monitor;
    QStringList errors;
    bool collect = true;                         // keep each log's chunks in received
    std::function<bool(qint16)> lookupFails;   // GetLogRecorder raises for these numbers
    std::function<bool(qint16)> noRecorder;    // GetLogRecorder gives nullptr for these
};

// True when the 16-bit samples count up by one each (the ramp device), from any start.
inline bool isRamp(const QByteArray& bytes, qint64* breakAt = nullptr)
{
    const auto* s = reinterpret_cast<const qint16*>(bytes.constData());
    const qint64 n = bytes.size() / 2;
    for (qint64 i = 1; i < n; ++i)
        if (qint16(s[i - 1] + 1) != s[i]) {
            if (breakAt)
                *breakAt = i;
            return false;
        }
    return n > 0;
}

}  // namespace shelltest
