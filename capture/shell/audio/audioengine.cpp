// The audio engine: record controls, distribution buffers and the registration of logs on devices.
#include "capture/shell/audio/audioengine.h"
#include "shared/general/bufferaccounting.h"

#include "Common/Components/Streaming/gwaverecord.h"
#include "capture/engine/clogrecorder.h"
#include "shared/logmodel/cstream.h"
#include "platform/acm/acm.h"
#include "platform/clock/clock.h"
#include "platform/errors/raisederror.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/general/bdgeneral.h"
#include "shared/logmodel/clog.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The value does not fit a positive qint32, so the cast turns 0x80040001 into -2147221503; a
// handler comparing codes has to compare with the same cast.
constexpr qint32 kAllocError = qint32(0x80040001);
constexpr qint32 kRleAlways = 2;

// What has been reported of a device, so that a fault that repeats with every chunk fills the
// error list once (until the device records properly again).
enum Reported { kNoBuffer = 1, kOversize = 2 };

// Tells whether lines of a level would be wanted, so that a handler called for each chunk can skip
// building its texts. A debug level of 0 wants nothing and -1 wants everything. Otherwise the
// level set must reach the one asked for, with dlDetail counted as dlProcedure.
bool debugWanted(int level)
{
    const int d = GeneralUtilities::DebugLevel();
    if (d == 0)
        return false;
    if (d == -1)
        return true;
    return d >= (level == dlDetail ? dlProcedure : level);
}

// A RaisedError gives its Description, which is already a QString. Other exceptions have only
// what(), read here as text in the local 8-bit encoding.
QString errorText(const std::exception& e)
{
    if (const auto* raised = dynamic_cast<const RaisedError*>(&e))
        return raised->Description;
    return QString::fromLocal8Bit(e.what());
}

}  // namespace

AudioEngine::AudioEngine(LogRecorderLookup& logs, QObject* parent)
    : QObject(parent), m_logs(logs)
{
}

// The controls are stopped while the engine's members still exist, since a stop can still hand
// over a chunk and BufferReceived would then need the distribution buffers and m_logs. The log
// lookup is held by reference and therefore has to outlive the engine.
AudioEngine::~AudioEngine()
{
    FreeDistributionBuffers();
}

// Builds in a fixed order: controls, release of the old distribution buffers, agreement on a PCM
// format, chunk and buffer sizes, then the settings and the buffer of each control. Without
// devices it returns before changing anything. A second call replaces the controls and buffers of
// the first.
bool AudioEngine::InitialiseWaveFormats(const Settings& given)
{
    if (given.WaveInNames.isEmpty())
        return false;
    // Settings that would give no buffer at all fall back to their defaults.
    Settings settings = given;
    // Written as a negated comparison so that NaN is caught along with zero and negative ratios;
    // infinity passes that test and needs isfinite.
    if (!(settings.BufferRatio > 0) || !std::isfinite(settings.BufferRatio)) {
        WriteDebugLog(QStringLiteral("BufferRatio %1 cannot be used: 0.25 is").arg(settings.BufferRatio), dlProcedure);
        settings.BufferRatio = Settings().BufferRatio;
    }
    if (settings.GVNumBuffers < 1) {
        WriteDebugLog(QStringLiteral("GVNumBuffers %1 cannot be used: 8 is").arg(settings.GVNumBuffers), dlProcedure);
        settings.GVNumBuffers = Settings().GVNumBuffers;
    }
    WriteDebugLog(QStringLiteral("Init Record Format"), dlProcedure);
    m_names = settings.WaveInNames;

    // The controls come first: the main window's load creates one per device before the format.
    m_controls.clear();
    // One slot more than there are devices, so that a device number is its own index: three
    // devices give four slots, slot 0 stays null and DeviceCount() answers 3.
    m_controls.resize(size_t(m_names.size()) + 1);
    for (int device = 1; device <= m_names.size(); ++device) {
        auto control = std::make_unique<GWaveRecord>();
        control->setRaiseAudioLevelEvents(kRleAlways);
        control->setWaveDeviceNumber(device);
        control->setReturnBuffers(true);
        // The connections below capture this copy by value. It tells the handlers which device
        // raised the event, long after the loop variable is gone.
        const qint16 index = qint16(device);
        connect(control.get(), &GWaveRecord::BufferReceived, this,
                [this, index](void* p, qint32 n, const platform::CaptureStamp& captured) {
                    BufferReceived(index, p, n, captured);
                });
        connect(control.get(), &GWaveRecord::AudioLevelUpdate, this,
                [this, index](qint16 l, qint16 r) { AudioLevelUpdate(index, l, r); });
        connect(control.get(), &GWaveRecord::PlayerError, this,
                [this, index](qint32 code) { PlayerError(index, code); });
        connect(control.get(), &GWaveRecord::AudioLost, this,
                [this, index](const platform::CaptureGap& gap) { AudioLost(index, gap); });
        m_controls[size_t(device)] = std::move(control);
    }
    // Has to run before m_distBufferSize gets its new value further down, because each free is
    // counted with the size the buffer was allocated with. The old controls are already destroyed,
    // so none of them can still ask for these buffers.
    releaseDistributionBuffers();
    m_distBuffers.resize(m_controls.size());
    // Problems reported for the former controls are forgotten, so the new ones can report theirs.
    m_reported.assign(m_controls.size(), 0);

    // The source format and the suggestion of the PCM format recorded from it.
    platform::WaveFormatEx source;
    // Tag 1 is plain PCM. With the default settings this describes 2 channels at 44100 Hz in 16
    // bits: 4 bytes a frame and 176400 bytes a second.
    source.wFormatTag = 1;
    source.nChannels = quint16(settings.Channels);
    source.nSamplesPerSec = quint32(settings.SampleRate);
    source.nAvgBytesPerSec = quint32(std::lround(16.0 / 8.0 * double(settings.Channels) * double(settings.SampleRate)));
    source.nBlockAlign = quint16(std::lround(16.0 / 8.0 * settings.Channels));
    source.wBitsPerSample = 16;
    source.cbSize = 0;
    // Tag, channel count and rate are filled in beforehand because the three flags of the call
    // hold the suggestion to them. The sample width is left for the call to choose, which is why
    // it is checked afterwards.
    platform::WaveFormatEx suggested;
    suggested.wFormatTag = 1;
    suggested.nChannels = quint16(settings.Channels);
    suggested.nSamplesPerSec = quint32(settings.SampleRate);
    qint32 result = qint32(platform::acmFormatSuggest(&source, &suggested, sizeof(suggested),
                                                      platform::ACM_FORMATSUGGESTF_WFORMATTAG |
                                                          platform::ACM_FORMATSUGGESTF_NCHANNELS |
                                                          platform::ACM_FORMATSUGGESTF_NSAMPLESPERSEC));
    // The record controls take 16-bit PCM at the rates and channel counts they know only.
    if (result == 0 && (suggested.wBitsPerSample != 16 || suggested.nAvgBytesPerSec == 0 ||
                        (suggested.nChannels != 1 && suggested.nChannels != 2)))
        result = qint32(platform::ACMERR_NOTPOSSIBLE);
    // The format is reset to zero, which is how RecordFormat() says that none is set up. No
    // distribution buffer exists at this point, so a chunk arriving now would be reported and
    // dropped by BufferReceived.
    if (result != 0) {
        bool show = true;
        ReportMMError(result, show, QString());
        m_recordFormat = WaveFormatRecord();
        return false;
    }
    m_recordFormat = WaveFormatRecord::pcm(suggested.nSamplesPerSec, suggested.nChannels, 16);

    // A block holds whole frames (a quarter second of 22.05 kHz mono is 11025 bytes: one byte of a
    // frame would go to the next block); the distribution buffer twice the largest chunk a
    // control hands over.
    const double align = std::max<double>(1, m_recordFormat.nBlockAlign);
    // Bytes of one record block, rounded down to whole frames. At the defaults 0.25 * 176400 gives
    // 44100, which 4-byte frames divide evenly. The mono case above gives floor(11025 / 2) * 2 =
    // 11024.
    const double chunk = std::floor(std::nearbyint(settings.BufferRatio * double(m_recordFormat.nAvgBytesPerSec)) / align) * align;
    // With blocks of 44100 bytes and 8 of them this comes to 2 * 44100 * 8 = 705600 bytes.
    const double size = 2.0 * chunk * double(settings.GVNumBuffers);
    // The sizes are computed as doubles so that a product too large for qint32 can be seen before
    // the conversion. A very small ratio ends here too: its block rounds down to no whole frame,
    // and chunk and size are 0.
    if (!(size > 0) || size > double(std::numeric_limits<qint32>::max()) || !(chunk > 0))
        throw RaisedError(6, QStringLiteral("frmAVCapture.InitialiseWaveFormats"), QStringLiteral("Overflow"));
    m_distBufferSize = qint32(size);

    // Starts at 1 because slot 0 holds no control. Each control gets the agreed format, not the
    // one asked for in the settings, so that all chunks match RecordFormat().
    for (int device = 1; device < int(m_controls.size()); ++device) {
        WriteDebugLog(QStringLiteral("Init GWave %1").arg(device), dlProcedure);
        GWaveRecord& c = *m_controls[size_t(device)];
        c.setNumberChannels(m_recordFormat.nChannels);
        c.setSampleRate(qint32(m_recordFormat.nSamplesPerSec));
        c.setNumberWaveBuffers(settings.GVNumBuffers);
        c.setWaveBufferLength(qint32(chunk));
        // The allocation is counted before it is tried, so the failure branch has to take the
        // count back or the accounting would show a buffer that does not exist.
        BufferAccounting::LogBufferAlloc(m_distBufferSize);
        // The nothrow form returns null instead of throwing bad_alloc, which lets the failure be
        // raised with its own code and the size asked for. The trailing parentheses zero the
        // memory.
        char* memory = new (std::nothrow) char[size_t(m_distBufferSize)]();
        if (!memory) {
            BufferAccounting::LogBufferFree(m_distBufferSize);
            throw RaisedError(kAllocError, QStringLiteral("frmAVCapture.InitialiseWaveFormats"),
                              QStringLiteral("Unable to alloc %1 bytes for the distribution buffer").arg(m_distBufferSize));
        }
        // From here the vector owns the memory. If a later device fails to get its buffer, the
        // earlier ones stay owned and are released with the rest.
        m_distBuffers[size_t(device)].reset(memory);
        WriteDebugLog(QStringLiteral("Alloc Distribution Buffer: %1 bytes at: %2")
                          .arg(m_distBufferSize)
                          .arg(quintptr(memory)),
                      dlProcedure);
    }
    return true;
}

// The controls go first: a stop can hand over what was collected, and BufferReceived needs the
// device's buffer to pass it on. The controls themselves are kept, only stopped. Calling this
// twice does no harm, as released slots are null and skipped.
void AudioEngine::FreeDistributionBuffers()
{
    for (auto& control : m_controls)
        if (control)
            control->StopGlidewave();
    releaseDistributionBuffers();
}

void AudioEngine::releaseDistributionBuffers()
{
    for (auto& buffer : m_distBuffers) {
        if (!buffer)
            continue;
        // An accounting error is logged and must not keep the memory from being released. This
        // also runs from the destructor, where an escaping exception would end the program.
        try {
            BufferAccounting::LogBufferFree(m_distBufferSize);
        } catch (const RaisedError& e) {
            WriteDebugLog(QStringLiteral("Free Global Distribution buffers: ") + e.Description, dlProcedure);
        }
        buffer.reset();
    }
}

// Slot 0 and numbers outside the array give nullptr, and so does any number before
// InitialiseWaveFormats has created the controls. Callers use this form where a missing control is
// an ordinary case.
GWaveRecord* AudioEngine::RecordControl(qint32 device) const
{
    if (device < 1 || device >= qint32(m_controls.size()))
        return nullptr;
    return m_controls[size_t(device)].get();
}

// The raising counterpart of RecordControl, for the queries whose caller needs a real value and
// could not tell a made-up 0 from an answer.
GWaveRecord& AudioEngine::control(qint32 device) const
{
    GWaveRecord* c = RecordControl(device);
    if (!c)
        throw RaisedError(340, QStringLiteral("frmAVCapture"),
                          QStringLiteral("Control array element '%1' doesn't exist").arg(device));
    return *c;
}

// Device numbers count from 1 and the list from 0. An unknown device gives an empty name, so
// messages can be built for any number.
QString AudioEngine::DeviceName(qint32 device) const
{
    return device >= 1 && device <= m_names.size() ? m_names.at(device - 1) : QString();
}

// -1 also covers log numbers the vector has not grown to yet. It differs from 0, which means the
// log is registered but has no sound card selected.
qint16 AudioEngine::LogDevice(qint16 loggerNum) const
{
    return loggerNum >= 1 && size_t(loggerNum) < m_logDevice.size() ? m_logDevice[size_t(loggerNum)] : qint16(-1);
}

// Total bytes of the control's wave buffers, half of a distribution buffer: 44100 * 8 = 352800 at
// the defaults. The product is formed in 64 bits so that an overflow is raised instead of
// wrapping.
qint32 AudioEngine::AudioEngineBufferLength(qint32 iSoundDevice)
{
    const GWaveRecord& c = control(iSoundDevice);
    const qint64 bytes = qint64(c.WaveBufferLength()) * qint64(c.NumberWaveBuffers());
    if (bytes > std::numeric_limits<qint32>::max())
        throw RaisedError(6, QStringLiteral("frmAVCapture.AudioEngineBufferLength"), QStringLiteral("Overflow"));
    return qint32(bytes);
}

qint32 AudioEngine::AudioEngineSampleRate(qint32 iSoundDevice)
{
    return control(iSoundDevice).SampleRate();
}

qint16 AudioEngine::AudioEngineChannels(qint32 iSoundDevice)
{
    return qint16(control(iSoundDevice).NumberChannels());
}

// Notes the log's device and starts that device if it is idle. Numbers out of range are ignored,
// and exceptions end in the debug log, so the caller is not told when a registration had no
// effect.
void AudioEngine::AudioEngineRegisterLog(qint16 loggerNum, qint16 scardDevNum)
{
    try {
        const qint16 count = m_logs.GetLogCount();
        if (loggerNum < 1 || loggerNum > count)
            return;
        if (scardDevNum < 0 || scardDevNum > platform::WaveDevices::inputCount())
            return;
        // Slot 0 is unused, hence the extra one. The vector grows with the log count and new slots
        // read as not registered; existing registrations keep their place.
        if (m_logDevice.size() < size_t(count) + 1)
            m_logDevice.resize(size_t(count) + 1, -1);
        m_logDevice[size_t(loggerNum)] = scardDevNum;
        if (scardDevNum == 0) {
            // Nothing would record this log and it would show as running: say so.
            QString name;
            if (CLogRecorder* recorder = m_logs.GetLogRecorder(loggerNum); recorder && recorder->Log())
                name = recorder->Log()->Name();
            emit ErrorListEntry(QStringLiteral("Log %1 (%2) has no sound card selected: no audio is recorded for it")
                                    .arg(loggerNum)
                                    .arg(name));
            return;
        }
        GWaveRecord* c = RecordControl(scardDevNum);
        // A device that is already running is left alone, since another log is recording from it.
        // An idle one is emptied before the start, so samples left from an earlier run do not lead
        // the new recording, and its faults may be reported again.
        if (c && c->Status() == statusTerminated) {
            c->ClearSampleBuffer();
            if (size_t(scardDevNum) < m_reported.size())
                m_reported[size_t(scardDevNum)] = 0;
            c->StartGlidewave();
        }
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("AudioEngineRegisterLog: ") + errorText(e), dlProcedure);
    }
}

// Takes the log off its device and stops the device when it was the last one there. With logs 1
// and 2 on device 1, removing log 1 hands over the audio so far and finds log 2 still registered;
// removing log 2 then stops the device.
void AudioEngine::AudioEngineUnRegisterLog(qint16 loggerNum)
{
    try {
        if (loggerNum < 1 || size_t(loggerNum) >= m_logDevice.size())
            return;
        const qint16 d = m_logDevice[size_t(loggerNum)];
        if (d == -1)
            return;
        // Cleared before the search below, which would otherwise find the leaving log itself and
        // keep the device running. The hand-over is not affected: BufferReceived picks its logs by
        // their stream's SoundCardDevNum, not by this table.
        m_logDevice[size_t(loggerNum)] = -1;
        // A log registered with device 0 ends here, as there is no control 0 to stop.
        GWaveRecord* c = RecordControl(d);
        if (!c)
            return;
        // What the device captured up to now, the block it is filling included, still belongs to
        // the logs (the leaving one runs until this returns): hand it over before anything stops.
        // The logs that stay get the same frames in the same order, only in a shorter chunk.
        c->ReturnAudioUpToNow();
        for (size_t i = 1; i < m_logDevice.size(); ++i)
            if (m_logDevice[i] == d)
                return;
        // Reached when no other log is registered on the device. The samples up to now have been
        // handed over, so what the buffer still holds is not wanted by a later start.
        c->StopGlidewave();
        c->ClearSampleBuffer();
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("AudioEngineUnRegisterLog: ") + errorText(e), dlProcedure);
    }
}

// Each kind is one bit, so the two problems of a device are remembered independently: after
// kNoBuffer the entry is 1, and a first kOversize is still reported and makes it 3. A device
// outside the table cannot be remembered and is reported each time.
void AudioEngine::reportOnce(qint16 device, int kind, const QString& text)
{
    if (device >= 0 && size_t(device) < m_reported.size()) {
        if (m_reported[size_t(device)] & kind)
            return;
        m_reported[size_t(device)] |= kind;
    }
    WriteDebugLog(text, dlProcedure);
    emit ErrorListEntry(text);
}

// Passes one chunk to the logs whose stream records from this device. The device needs a
// distribution buffer large enough for the whole chunk; if not, the chunk is dropped as a whole,
// never cut, and the problem is reported once.
void AudioEngine::BufferReceived(qint16 Index, const void* ptrBuffer, qint32 BufferSize,
                                 const platform::CaptureStamp& captured)
{
    if (!ptrBuffer || BufferSize <= 0)
        return;   // an empty hand-over (a stop with nothing collected)
    // Read once, so that the start and end lines of the trace appear together even if the debug
    // level changes meanwhile.
    const bool trace = debugWanted(dlBuffer);
    if (trace)
        WriteDebugLog(QStringLiteral("Start frmAVCapture.GWaveRecord_BufferReceived"), dlBuffer, 1);
    char* target = Index >= 1 && size_t(Index) < m_distBuffers.size() ? m_distBuffers[size_t(Index)].get() : nullptr;
    if (!target) {
        reportOnce(Index, kNoBuffer,
                   QStringLiteral("Soundcard %1 (%2) has no distribution buffer: its audio is not recorded")
                       .arg(Index)
                       .arg(DeviceName(Index)));
    } else if (BufferSize > m_distBufferSize) {
        reportOnce(Index, kOversize,
                   QStringLiteral("Soundcard %1 (%2) handed over %3 bytes, more than its distribution buffer "
                                  "holds (%4): the audio was not recorded")
                       .arg(Index)
                       .arg(DeviceName(Index))
                       .arg(BufferSize)
                       .arg(m_distBufferSize));
    } else {
        const qint16 count = m_logs.GetLogCount();
        // The test for i > 0 ends the loop at the top of qint16: with a count of 32767 the
        // increment wraps to a negative number, which would still be below the count. The other
        // handlers loop the same way.
        for (qint16 i = 1; i <= count && i > 0; ++i) {
            // Each log on its own: a failing log costs the others nothing.
            try {
                CLogRecorder* recorder = m_logs.GetLogRecorder(i);
                if (!recorder || !recorder->Stream() || recorder->Stream()->SoundCardDevNum() != Index)
                    continue;
                if (trace)
                    WriteDebugLog(QStringLiteral("Distributing buffer to log %1").arg(i), dlBuffer);
                // Copied anew inside the loop, since the log before may have rewritten the buffer.
                // Moved out of the loop, log 2 would get the samples as log 1 left them. A
                // recorder can count on the contents only until the next log's copy.
                std::memcpy(target, ptrBuffer, size_t(BufferSize));
                recorder->BufferReceived(target, BufferSize, captured);
            } catch (const std::exception& e) {
                const QString description = errorText(e);
                WriteDebugLog(QStringLiteral("Exit frmAVCapture.GWaveRecord_BufferReceived (%1) for log %2")
                                  .arg(description)
                                  .arg(i),
                              dlBuffer);
                emit ErrorListEntry(QStringLiteral("Error: ") + description +
                                    QStringLiteral("\r\nin BufferReceived for Soundcard %1 (%2)").arg(Index).arg(DeviceName(Index)));
            }
        }
        // A chunk that fitted its buffer clears the device's bits, so that a fault coming back
        // later is reported again. Errors of single logs were caught above and do not prevent
        // this.
        if (size_t(Index) < m_reported.size())
            m_reported[size_t(Index)] = 0;
    }
    if (trace)
        WriteDebugLog(QStringLiteral("End frmAVCapture.GWaveRecord_BufferReceived"), dlBuffer, 2);
}

// Chooses its logs by the same rule as BufferReceived, so levels and audio of a device reach the
// same recorders. The levels are passed by value and need no distribution buffer.
void AudioEngine::AudioLevelUpdate(qint16 Index, qint16 left, qint16 right)
{
    const bool trace = debugWanted(dlBuffer);
    if (trace) {
        WriteDebugLog(QStringLiteral("Start frmAVCapture.GWaveRecord_AudioLevelUpdate"), dlBuffer, 1);
        WriteDebugLog(QStringLiteral("Index = %1").arg(Index), dlBuffer);
    }
    const qint16 count = m_logs.GetLogCount();
    for (qint16 i = 1; i <= count && i > 0; ++i) {
        try {
            CLogRecorder* recorder = m_logs.GetLogRecorder(i);
            if (!recorder || !recorder->Stream() || recorder->Stream()->SoundCardDevNum() != Index)
                continue;
            if (debugWanted(dlProcedure) && trace)
                WriteDebugLog(QStringLiteral("Call Log.AudioLevelUpdate"), dlProcedure);
            recorder->AudioLevelUpdate(left, right);
        } catch (const std::exception& e) {
            const QString description = errorText(e);
            WriteDebugLog(QStringLiteral("Exit frmAVCapture.GWaveRecord_AudioLevelUpdate (%1)").arg(description), dlBuffer);
            emit ErrorListEntry(QStringLiteral("Error: ") + description +
                                QStringLiteral("\r\nin AudioLevelUpdate for Soundcard %1 (%2)").arg(Index).arg(DeviceName(Index)));
        }
    }
    if (trace)
        WriteDebugLog(QStringLiteral("End frmAVCapture.GWaveRecord_AudioLevelUpdate"), dlBuffer, 2);
}

// Writes the control's settings to the debug log, tells the logs on the device and then adds one
// line to the error list. A device without a control only loses the settings dump. The inner try
// lets the remaining logs hear of the error when one of them throws.
void AudioEngine::PlayerError(qint16 Index, qint32 ErrorCode)
{
    try {
        if (const GWaveRecord* c = RecordControl(Index)) {
            WriteDebugLog(QStringLiteral("\r\nERROR: PlayerError (%1) on Soundcard %2\r\nChannels = %3\r\nSampleRate = %4"
                                         "\r\nNumberWaveBuffers = %5\r\nWaveBUfferLength = %6\r\nStatus = %7")
                              .arg(ErrorCode)
                              .arg(c->WaveDeviceNumber())
                              .arg(c->NumberChannels())
                              .arg(c->SampleRate())
                              .arg(c->NumberWaveBuffers())
                              .arg(c->WaveBufferLength())
                              .arg(int(c->Status())),
                          dlProcedure);
        }
        const qint16 count = m_logs.GetLogCount();
        for (qint16 i = 1; i <= count && i > 0; ++i) {
            try {
                // A log number without a recorder is skipped like in the other handlers.
                CLogRecorder* recorder = m_logs.GetLogRecorder(i);
                if (recorder && recorder->Stream() && recorder->Stream()->SoundCardDevNum() == Index)
                    recorder->PlayerError(ErrorCode);
            } catch (const std::exception& e) {
                WriteDebugLog(QStringLiteral("PlayerError for log %1: %2").arg(i).arg(errorText(e)), dlProcedure);
            }
        }
        emit ErrorListEntry(QStringLiteral("Glidewave error (%1) on Soundcard %2 (%3)").arg(ErrorCode).arg(Index).arg(DeviceName(Index)));
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("PlayerError: ") + errorText(e), dlProcedure);
    }
}

// Builds one sentence from a gap: its length in seconds and frames, its start as local time, the
// cause, and how much of it silence replaces. At 44100 Hz a gap of 22050 frames reads 0.500 s.
QString AudioEngine::AudioLostText(qint16 Index, const platform::CaptureGap& gap) const
{
    // At least 1, so the divisions below stay defined while no record format is set up.
    const double rate = std::max<quint32>(m_recordFormat.nSamplesPerSec, 1);
    // The gap's start is in milliseconds since the epoch in UTC; it is shown in the time zone of
    // the program's clock.
    const QString from = QDateTime::fromMSecsSinceEpoch(gap.fromMs, QTimeZone::utc())
                             .toTimeZone(platform::Clock::timeZone())
                             .toString(QStringLiteral("HH:mm:ss.zzz"));
    QString why;
    switch (gap.cause) {
    case platform::CaptureGap::Overrun: why = QStringLiteral("the card overran"); break;
    case platform::CaptureGap::QueueFull:
        why = QStringLiteral("the program took no audio from the card for longer than its capture queue holds");
        break;
    case platform::CaptureGap::Shortfall:
    default: why = QStringLiteral("the card delivered fewer frames than the clock counted"); break;
    }
    // owedFrames is the part of the loss filled with silence. With 44100 frames lost and 11025
    // owed at 44100 Hz, the text says that silence stands in for 0.250 s of it, and later audio is
    // then not said to keep its time.
    const QString kept = gap.owedFrames >= gap.lostFrames
                             ? QStringLiteral("Silence stands in for it, so the audio after it keeps its time.")
                             : QStringLiteral("Silence stands in for %1 s of it.").arg(double(gap.owedFrames) / rate, 0, 'f', 3);
    return QStringLiteral("Soundcard %1 (%2) lost %3 s of audio (%4 frames) from %5: %6. %7")
        .arg(Index)
        .arg(DeviceName(Index))
        .arg(double(gap.lostFrames) / rate, 0, 'f', 3)
        .arg(gap.lostFrames)
        .arg(from, why, kept);
}

// The text is built once, so the debug log, the error list and the action logs all say the same.
void AudioEngine::AudioLost(qint16 Index, const platform::CaptureGap& gap)
{
    try {
        const QString text = AudioLostText(Index, gap);
        WriteDebugLog(text, dlProcedure);
        emit ErrorListEntry(text);
        // Each log on the card says it in its action log; a failing log costs the others nothing.
        const qint16 count = m_logs.GetLogCount();
        for (qint16 i = 1; i <= count && i > 0; ++i) {
            try {
                CLogRecorder* recorder = m_logs.GetLogRecorder(i);
                // Here the stream must also be running, which BufferReceived does not ask for: a
                // stopped log that merely has this card selected gets no entry about the loss.
                if (recorder && recorder->Stream() && recorder->Stream()->SoundCardDevNum() == Index &&
                    recorder->Stream()->Running)
                    recorder->AddToEventHistory(text);
            } catch (const std::exception& e) {
                WriteDebugLog(QStringLiteral("AudioLost for log %1: %2").arg(i).arg(errorText(e)), dlProcedure);
            }
        }
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("AudioLost: ") + errorText(e), dlProcedure);
    }
}
