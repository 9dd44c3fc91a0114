// A log window's share of the recorder's wiring for tests: a record control on a virtual device
// feeding one recorder through the program's record-engine wiring, with its reports collected.
#pragma once

#include "Common/Components/Streaming/gwaverecord.h"
#include "capture/engine/clogrecorder.h"
#include "capture/engine/conversionqueue.h"
#include "capture/engine/recordengine.h"
#include "capture/engine/recorderwiring.h"
#include "shared/logmodel/cstream.h"
#include "platform/clock/clock.h"
#include "platform/wave/wavedevices.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "testsupport/polling.h"
#include "shared/general/programthreads.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimeZone>

#include <memory>
#include <vector>

namespace enginetest {

inline void drain()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Starts the simulated clock at a stored time (the zone's standard time all year).
inline bool startClockStored(const char* zoneName, const QDate& date, const QTime& time)
{
    const QTimeZone zone{QByteArray(zoneName)};
    if (!zone.isValid())
        return false;
    platform::Clock::setTimeZone(zone);
    const int offset = zone.standardTimeOffset(QDateTime(date, time, QTimeZone::utc()));
    platform::Clock::setSimulated(QDateTime(date, time, QTimeZone(offset)));
    return true;
}

// The main window's audio engine reduced to one record control: registering the log starts the
// control, unregistering hands over what it gathered and stops it.
class OneControlEngine : public IRecordEngine {
public:
    explicit OneControlEngine(GWaveRecord& control) : m_control(control) {}
    qint32 AudioEngineBufferLength(qint32) override { return m_control.WaveBufferLength() * m_control.NumberWaveBuffers(); }
    qint32 AudioEngineSampleRate(qint32) override { return m_control.SampleRate(); }
    qint16 AudioEngineChannels(qint32) override { return qint16(m_control.NumberChannels()); }
    void AudioEngineRegisterLog(qint16, qint16) override { m_control.StartGlidewave(); }
    void AudioEngineUnRegisterLog(qint16) override
    {
        m_control.ReturnAudio();
        m_control.StopGlidewave();
    }
    WaveFormatRecord RecordFormat() const override
    {
        return WaveFormatRecord::pcm(quint32(m_control.SampleRate()), quint16(m_control.NumberChannels()), 16);
    }

private:
    GWaveRecord& m_control;
};

// Waits, when it goes, until every writer let go of has closed its files.
struct WritersEnded {
    WritersEnded() = default;
    WritersEnded(const WritersEnded&) = delete;
    WritersEnded& operator=(const WritersEnded&) = delete;
    ~WritersEnded() { ProgramThreads::Drain(); }
};

struct Host {
    // First, so it goes last: the recorder's writer ends on its own once the recorder is gone, and
    // a test reads the log's files after the host.
    WritersEnded writersEnded;
    GWaveRecord control;
    ConversionQueue conversions;   // the program's queue, as the program hands it to its recorders
    CLogRecorder recorder;
    OneControlEngine engine{control};
    QStringList history;
    QStringList errors;
    std::vector<qint32> errorNumbers;

    Host(int sampleRate, int channels, int chunkMs = 1000)
    {
        recorder.setConversions(&conversions);
        control.setWaveDeviceNumber(1);
        control.setSampleRate(sampleRate);
        control.setNumberChannels(channels);
        control.setWaveBufferLength(sampleRate * channels * 2 * chunkMs / 10000);
        control.setNumberWaveBuffers(10);
        QObject::connect(&control, &GWaveRecord::BufferReceived,
                         [this](void* p, qint32 n) { recorder.BufferReceived(p, n, control.ChunkCaptured()); });
        // The recorder's questions and its engine start and stop: the program's own wiring.
        RecorderWiring::ConnectRecordEngine(recorder, &recorder, [this]() -> IRecordEngine* { return &engine; });
        QObject::connect(&recorder, &CLogRecorder::AddToEventHistoryEvent,
                         [this](const QString& text) { history << text; });
        QObject::connect(&recorder, &CLogRecorder::NonFatalError, [this](CBDErr& e) {
            errors << e.description;
            errorNumbers.push_back(e.Number);
        });
        recorder.Stream()->setSampleRate(sampleRate);
        recorder.Stream()->setChannels(qint16(channels));
        recorder.Stream()->setChannelMode(2);
        recorder.Stream()->setSoundCardDevNum(1);
        recorder.Log()->setlogNum(1);
        recorder.Log()->setName(QStringLiteral("Studio <1>"));
    }

    void setOutputs(const std::vector<std::shared_ptr<IAudioFormat>>& formats)
    {
        CLog& log = *recorder.Log();
        log.setOutputFormatCount(qint32(formats.size()));
        for (size_t i = 0; i < formats.size(); ++i) {
            const auto output = log.AudioFormat(int(i));
            for (int period = 0; period < ClogPeriods::kPeriodCount; ++period)
                output->setPeriod(period, formats[i] ? formats[i]->Copy() : nullptr);
        }
    }

    // True once the recorder's writer has done all it was given and its answers are told.
    bool settle() { return testsupport::pollUntil([this] { return !recorder.Busy(); }, 60000); }
    // The stop, its files closed.
    void stop()
    {
        recorder.StopLogging();
        settle();
    }

    // Moves the clock on second by second, letting the record control hand over its audio and the
    // writer write it.
    void run(qint64 seconds, const std::function<void()>& eachSecond = {})
    {
        for (qint64 s = 0; s < seconds; ++s) {
            platform::Clock::advance(1000);
            drain();
            settle();
            if (eachSecond)
                eachSecond();
        }
    }
};

}  // namespace enginetest
