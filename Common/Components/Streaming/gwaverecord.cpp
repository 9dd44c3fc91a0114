// The record control.
#include "Common/Components/Streaming/gwaverecord.h"

#include "Common/Components/Streaming/controlsupport.h"
#include "Common/Components/Streaming/glidewavefn.h"
#include "Common/Components/Streaming/controlmultimedia.h"
#include "platform/clock/wallclocksteps.h"
#include "platform/errors/guard.h"
#include "platform/wave/wavedevices.h"
#include "platform/wave/wavein.h"
#include "shared/general/bdgeneral.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using namespace platform;

using ControlSupport::bagValue;

namespace {
// Beyond this a stored block layout is not a real one: refuse it rather than try to allocate.
constexpr qint64 kMaxAccumulation = qint64(1) << 30;
}  // namespace

GWaveRecord::GWaveRecord(QObject* parent)
    : StreamingControl(parent), m_deviceCount(WaveDevices::inputCount())
{
    InitProperties();
}

GWaveRecord* GWaveRecord::OnVirtualDevice(const QString& declaration, QObject* parent)
{
    const QString text = declaration.startsWith(QLatin1String("in:")) ? declaration : QStringLiteral("in:") + declaration;
    const int id = WaveDevices::addVirtualDevice(text);
    if (id < 0)
        return nullptr;
    auto* control = new GWaveRecord(parent);
    control->setWaveDeviceNumber(id + 1);
    return control;
}

GWaveRecord::~GWaveRecord()
{
    // A host being taken down gets nothing more.
    m_returnBuffers = false;
    StopGlidewave();
    releaseAll(false);
}

void GWaveRecord::InitProperties()
{
    m_waveBufferLength = 16384;
    m_numberWaveBuffers = 10;
    m_numberChannels = 2;
    m_sampleRate = 44100;
    m_waveDeviceNumber = 0;
    m_synchronousAudioLevelEvents = false;
    m_dontSampleLevel = false;
    m_raiseAudioLevelEvents = rleNoEvents;
    m_reportErrors = true;
}

void GWaveRecord::ReadProperties(const QVariantMap& bag)
{
    // Stored values are taken as they are; start refuses a layout it cannot allocate.
    m_waveBufferLength = bagValue<qint32>(bag, "WaveBufferLength").value_or(16384);
    m_numberWaveBuffers = bagValue<qint32>(bag, "NumberWaveInBuffers").value_or(10);
    m_numberChannels = bagValue<qint32>(bag, "NumberChannels").value_or(2);
    m_sampleRate = bagValue<qint32>(bag, "SampleRate").value_or(44100);
    m_waveDeviceNumber = bagValue<qint32>(bag, "WaveDeviceNumber").value_or(0);
    m_synchronousAudioLevelEvents = bagValue<bool>(bag, "SynchronousAudioLevelEvents").value_or(false);
    m_dontSampleLevel = bagValue<bool>(bag, "DontSampleLevel").value_or(false);
    m_raiseAudioLevelEvents = bagValue<qint32>(bag, "RaiseLevelChangeEvents").value_or(rleNoEvents);
    m_reportErrors = bagValue<bool>(bag, "ReportErrors").value_or(true);
}

QVariantMap GWaveRecord::WriteProperties() const
{
    return {
        {QStringLiteral("WaveBufferLength"), m_waveBufferLength},
        {QStringLiteral("NumberWaveInBuffers"), m_numberWaveBuffers},
        {QStringLiteral("NumberChannels"), m_numberChannels},
        {QStringLiteral("SampleRate"), m_sampleRate},
        {QStringLiteral("WaveDeviceNumber"), m_waveDeviceNumber},
        {QStringLiteral("SynchronousAudioLevelEvents"), m_synchronousAudioLevelEvents},
        {QStringLiteral("DontSampleLevel"), m_dontSampleLevel},
        {QStringLiteral("RaiseLevelChangeEvents"), m_raiseAudioLevelEvents},
        {QStringLiteral("ReportErrors"), m_reportErrors},
    };
}

bool GWaveRecord::LoadAudioEngine()
{
    m_returnBuffers = false;
    StartGlidewave();
    StopGlidewave();
    m_returnBuffers = true;
    return true;
}

void GWaveRecord::UnloadAudioEngine() {}

void GWaveRecord::setWaveDeviceNumber(qint32 value)
{
    if (!ControlSupport::acceptDeviceNumber(value, m_deviceCount, m_reportErrors))
        return;
    m_waveDeviceNumber = value;
    emit PropertyChanged(QStringLiteral("WaveDeviceNumber"));
}

void GWaveRecord::setWaveBufferLength(qint32 value)
{
    if (!ControlSupport::acceptPositive(value, m_reportErrors, QStringLiteral("Invalid WaveBufferLength Specified")))
        return;
    m_waveBufferLength = value;
    emit PropertyChanged(QStringLiteral("WaveBufferLength"));
}

void GWaveRecord::setNumberWaveBuffers(qint32 value)
{
    if (!ControlSupport::acceptPositive(value, m_reportErrors, QStringLiteral("Invalid Number of Wave Buffers Specified ")))
        return;
    m_numberWaveBuffers = value;
    emit PropertyChanged(QStringLiteral("NumberWaveBuffers"));
}

void GWaveRecord::setDontSampleLevel(bool value)
{
    m_dontSampleLevel = value;
}

void GWaveRecord::setRecordVolume(float) {}

qint32 GWaveRecord::StartGlidewave()
{
    if (m_status == statusRunning)
        return 0;
    WriteDebugLog(QStringLiteral("Start GWaveRecord::StartGlidewave"), dlProcedure, 1);
    // A device left open by an earlier failed start still holds our blocks: release it first.
    releaseAll(false);

    m_format = WaveFormat::pcm16(m_numberChannels, m_sampleRate);
    m_format.channels = quint16(m_numberChannels);
    m_milliSecondsRecorded = 0;

    const qint64 capacity = qint64(m_waveBufferLength) * qint64(m_numberWaveBuffers);
    auto refuse = [this](const QString& text) {
        if (m_reportErrors)
            MultimediaAPI::ShowMessage(text);
        WriteDebugLog(QStringLiteral("Exit GWaveRecord::StartGlidewave (%1)").arg(text), dlProcedure, 2);
        return -1;
    };
    if (m_waveBufferLength <= 0 || m_numberWaveBuffers <= 0 || capacity > kMaxAccumulation)
        return refuse(QStringLiteral("Couldn't allocate waveform input buffer"));
    m_blocks = m_numberWaveBuffers;
    m_blockLength = m_waveBufferLength;
    try {
        m_headers.assign(size_t(m_blocks) + 1, WaveHeader{});
        m_blockMemory.assign(size_t(m_blocks) + 1, {});
        for (qint32 i = 1; i <= m_blocks; ++i) {
            m_headers[size_t(i)].user = i;
            m_blockMemory[size_t(i)].resize(size_t(m_blockLength));
            m_headers[size_t(i)].data = m_blockMemory[size_t(i)].data();
            m_headers[size_t(i)].bufferLength = quint32(m_blockLength);
        }
    } catch (const std::bad_alloc&) {
        return refuse(QStringLiteral("Couldn't allocate waveform input buffer"));
    }
    m_left = m_right = 0;
    try {
        m_accumulation.assign(size_t(capacity), 0);
    } catch (const std::bad_alloc&) {
        return refuse(QStringLiteral("Couldn't allocate record buffer"));
    }
    ClearSampleBuffer();

    WaveIn* device = nullptr;
    qint32 rc = WaveIn::open(&device, m_waveDeviceNumber - 1, m_format);
    if (rc != 0) {
        MultimediaAPI::ReportMMError(rc, m_reportErrors, QStringLiteral("GlideRecord Open"));
        emit PlayerError(0);
        m_status = StatusProblem;
        WriteDebugLog(QStringLiteral("Exit GWaveRecord::StartGlidewave (open failed %1)").arg(rc), dlProcedure, 2);
        return -1;
    }
    m_device = device;
    ControlSupport::routeDevice(device, this, &Glidewave_FN::RecordWindowProc, m_hWnd, StreamingMessages::BlockReceived);
    connect(device, &WaveIn::audioLost, this, &GWaveRecord::AudioLost);

    for (qint32 i = 1; i <= m_blocks; ++i) {
        WaveHeader* h = &m_headers[size_t(i)];
        rc = m_device->prepareHeader(h);
        const QString label = rc ? QStringLiteral("GlideRecord Prepare") : QStringLiteral("GlideRecord Add Buffer");
        if (rc == 0)
            rc = m_device->addBuffer(h);
        if (rc != 0) {
            MultimediaAPI::ReportMMError(rc, m_reportErrors, label);
            emit PlayerError(rc);
            m_status = statusTerminated;
            releaseAll(true);
            WriteDebugLog(QStringLiteral("Exit GWaveRecord::StartGlidewave (queue failed %1)").arg(rc), dlProcedure, 2);
            return rc;
        }
    }
    rc = m_device->start();
    QString label = QStringLiteral("GlideRecord Start");
    if (rc == 0) {
        quint64 position = 0;
        rc = m_device->getPosition(&position);
        label = QStringLiteral("GlideRecord Get Position");
    }
    if (rc != 0) {
        MultimediaAPI::ReportMMError(rc, m_reportErrors, label);
        emit PlayerError(rc);
        WriteDebugLog(QStringLiteral("Exit GWaveRecord::StartGlidewave (%1 failed %2)").arg(label).arg(rc), dlProcedure, 2);
        return rc;
    }
    m_status = statusRunning;
    WriteDebugLog(QStringLiteral("End GWaveRecord::StartGlidewave"), dlProcedure, 2);
    emit GlidewaveStarted();
    return 0;
}

qint32 GWaveRecord::StopGlidewave()
{
    if (m_status == statusTerminated)
        return 0;
    m_status = statusPleaseTerminate;
    releaseAll(false);
    m_status = statusTerminated;
    emit GlidewaveStopped();
    return 0;
}

void GWaveRecord::releaseAll(bool raiseStopped)
{
    if (m_device) {
        WaveIn* device = m_device;
        m_device = nullptr;
        qint32 rc = device->stop();
        if (rc)
            deviceFailed(rc, QStringLiteral("GlideRecord Stop"));
        if ((rc = device->reset()))
            deviceFailed(rc, QStringLiteral("GlideRecord Reset"));
        // A stop hands over what the blocks the reset gave back hold (the one being filled with
        // its recorded length) together with the audio not yet handed over: the audio up to the
        // stop reaches the host.
        // A stop made from the host's own hand-over handler hands over nothing more: the chunk in
        // its hands is still the accumulation.
        if (m_status == statusPleaseTerminate && m_returnBuffers && !m_handingOver && m_fill > 0) {
            platform::guarded([this] { ReturnAudio(); }, [](const platform::CaughtError& e) {
                WriteDebugLog(QStringLiteral("GWaveRecord: the BufferReceived handler failed: ") + e.description, dlProcedure);
            });
        }
        for (qint32 i = 1; i < qint32(m_headers.size()); ++i) {
            WaveHeader* h = &m_headers[size_t(i)];
            if ((h->flags & WHDR_PREPARED) && (rc = device->unprepareHeader(h)))
                deviceFailed(rc, QStringLiteral("GlideRecord UnPrepare"));
        }
        if ((rc = device->close()))
            deviceFailed(rc, QStringLiteral("GlideRecord Close"));
        device->disconnect(this);
        // Later: the device may be reporting a block right now (a host stopping from its handler).
        device->deleteLater();
    }
    freeMemory();
    m_left = m_right = 0;
    m_milliSecondsRecorded = 0;
    ClearSampleBuffer();
    if (raiseStopped)
        emit GlidewaveStopped();
}

void GWaveRecord::freeMemory()
{
    ++m_run;
    m_headers.clear();
    m_blockMemory.clear();
    std::vector<char>().swap(m_accumulation);
    m_blocks = 0;
}

bool GWaveRecord::followsOnFromChunk(const platform::CaptureStamp& block) const
{
    if (!block.known() || !m_chunkCaptured.known())
        return true;
    const qint64 frames = m_fill / std::max<qint64>(1, m_format.blockAlign);
    if (block.frame != m_chunkCaptured.frame + frames)
        return true;   // not a chunk the device placed whole: nothing to compare
    const qint64 expectedUs = m_chunkCaptured.capturedUs +
                              qint64(std::llround(double(frames) * 1e6 / double(std::max<quint32>(1, m_format.samplesPerSec))));
    return std::llabs(block.capturedUs - expectedUs) < platform::WallClockSteps::kFollowMs * 1000;
}

const WaveHeader* GWaveRecord::BlockHeader(qint32 index) const
{
    if (index < 1 || index >= qint32(m_headers.size()))
        return nullptr;
    return &m_headers[size_t(index)];
}

QVariant GWaveRecord::ClearSampleBuffer()
{
    m_fill = 0;
    m_chunkCaptured = {};
    return {};
}

QVariant GWaveRecord::ReturnAudio()
{
    void* address = m_accumulation.empty() ? nullptr : m_accumulation.data();
    const bool outer = !m_handingOver;
    m_handingOver = true;
    const platform::CaptureStamp captured = m_chunkCaptured;   // a handler may clear the accumulation
    try {
        emit BufferReceived(address, qint32(m_fill), captured);
    } catch (...) {
        m_handingOver = !outer;
        throw;
    }
    m_handingOver = !outer;
    ClearSampleBuffer();
    return {};
}

void GWaveRecord::ReturnAudioUpToNow()
{
    if (m_handingOver)
        return;
    // The device reports the blocks the audio so far fills, the last partly; each comes through
    // blockReceived into the accumulation and goes back into the queue.
    if (m_device && m_status == statusRunning)
        m_device->handOverCaptured();
    if (!m_accumulation.empty())
        ReturnAudio();
}

qint32 GWaveRecord::fnWindowProc(qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam)
{
    return windowMessage(hWnd, uMsg, wParam, lParam, StreamingMessages::MM_WIM_DATA, StreamingMessages::BlockReceived,
                         [this](const WaveHeader* header) { blockReceived(header); });
}

void GWaveRecord::postToWindow(qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam)
{
    ControlSupport::postToWindowProc(this, &Glidewave_FN::RecordWindowProc, hWnd, uMsg, wParam, lParam);
}

void GWaveRecord::blockReceived(const WaveHeader* source)
{
    // Only headers of the current run are read: a report from an earlier run names memory that is gone.
    if (!source || m_headers.size() < 2 || source < &m_headers[1] || source > &m_headers.back())
        return;
    const WaveHeader header = *source;
    if (header.user > m_lastBlock + 1)
        emit PlayerError(kBlockLostError);
    m_lastBlock = header.user;
    if (m_status != statusRunning && m_status != statusPleaseTerminate)
        return;

    // A handler may stop the control and start it again (a nested message loop): the block in
    // hand then belongs to a run whose memory is gone and must be neither copied nor re-queued.
    const quint64 run = m_run;
    if (m_dontSampleLevel) {
        m_left = m_right = 0;
    } else if (measureLevels(header)) {
        platform::guarded([this] { raiseLevels(); }, [](const platform::CaughtError& e) {
            WriteDebugLog(QStringLiteral("GWaveRecord: the AudioLevelUpdate handler failed: ") + e.description, dlProcedure);
        });
        if (m_run != run)
            return;
    }

    // While stopping, the blocks come back from the device's reset: they are kept for the stop's
    // hand-over (not queued again), a full accumulation handed over first.
    const bool stopping = m_status == statusPleaseTerminate;
    if (stopping && m_handingOver)
        return;
    const qint64 capacity = qint64(m_accumulation.size());
    // A block whose stamp does not follow on from the chunk's (the clock was set meanwhile) begins a
    // chunk of its own, so that its audio is placed at the new time from its first frame.
    if (m_fill + header.bytesRecorded > capacity || (m_fill > 0 && !followsOnFromChunk(header.captured))) {
        if (m_returnBuffers) {
            // The chunk was handed over; a failing handler must not cost the next one.
            platform::guarded([this] { ReturnAudio(); }, [this](const platform::CaughtError& e) {
                WriteDebugLog(QStringLiteral("GWaveRecord: the BufferReceived handler failed: ") + e.description, dlProcedure);
                ClearSampleBuffer();
            });
        } else {
            ClearSampleBuffer();
        }
    }
    // The host may have stopped us from its handler: the block is gone then.
    if (m_status != (stopping ? statusPleaseTerminate : statusRunning) || m_headers.size() < 2 || m_run != run)
        return;
    const qint64 bytes = std::min<qint64>(header.bytesRecorded, qint64(m_accumulation.size()) - m_fill);
    if (m_fill == 0)
        m_chunkCaptured = header.captured;
    std::memcpy(m_accumulation.data() + m_fill, header.data, size_t(bytes));
    m_fill += bytes;
    if (stopping)
        return;

    WaveHeader* h = &m_headers[size_t(header.user)];
    qint32 rc = m_device ? m_device->prepareHeader(h) : MMSYSERR_INVALHANDLE;
    QString label = QStringLiteral("GlideRecord Re-Prepare");
    if (rc == 0) {
        rc = m_device->addBuffer(h);
        label = QStringLiteral("GlideRecord Re-Add Buffer");
    }
    if (rc != 0) {
        MultimediaAPI::ReportMMError(rc, m_reportErrors, label);
        m_status = StatusProblem;
    }
    if (m_milliSecondsRecorded > 1073741824)
        m_milliSecondsRecorded = 0;
    m_milliSecondsRecorded = qint32(std::nearbyint(m_milliSecondsRecorded
                                                   + double(header.bytesRecorded) * 1000.0 / m_format.avgBytesPerSec));
}

bool GWaveRecord::measureLevels(const WaveHeader& header)
{
    if (!header.data)
        return false;
    qint16 left = 0, right = 0;
    MultimediaAPI::MeasureLevels(header.data, qint32(header.bytesRecorded), qint16(m_format.channels), left, right);
    return takeLevels(left, right);
}
