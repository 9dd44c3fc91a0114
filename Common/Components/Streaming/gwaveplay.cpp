// The play control, with its ring output path (DirectX mode).
#include "Common/Components/Streaming/gwaveplay.h"

#include "Common/Components/Streaming/controlsupport.h"
#include "Common/Components/Streaming/glidewavefn.h"
#include "Common/Components/Streaming/controlmultimedia.h"
#include "platform/wave/wavedevices.h"
#include "platform/wave/waveout.h"
#include "platform/wave/waveringout.h"
#include "shared/general/bdgeneral.h"
#include "platform/errors/raisederror.h"


#include <cmath>
#include <cstring>
#include <limits>
#include <new>

using namespace platform;

using ControlSupport::bagValue;

namespace {
// Plays PCM that the host supplies, through one of two paths chosen by DirectXMode. The wave path
// copies data into a fixed set of prepared blocks, queues them on a device and offers each one
// again when it has been played. The ring path writes into one circular buffer at a running
// position. StartGlidewave must succeed before AddBuffer can queue a block on the wave path, and
// the device stays paused until StartPlayback. Stopping takes the blocks back, closes the device
// and then frees the memory.
constexpr qint32 kMaxBuffers = 100;
// Returned by suggestFormat. MultimediaAPI::GetMMErrorText has its own text for this number.
constexpr qint32 kAcmNotPossible = 512;
constexpr qint32 kStopEvent = -1;
// Blocks beyond this are not a real layout: refuse rather than try to allocate.
constexpr qint64 kMaxBlockBytes = qint64(64) << 20;

qint64 roundEven(double v)
{
    // nearbyint follows the rounding mode, by default half to even: 2.5 gives 2 and 3.5 gives 4.
    return qint64(std::nearbyint(v));
}
}  // namespace

GWavePlay::GWavePlay(QObject* parent)
    : StreamingControl(parent)
{
    // User value -1 marks the silence block, so its number differs from the 0 that AddBuffer gives
    // to ordinary blocks.
    m_silence.user = -1;
    InitProperties();
}

GWavePlay::~GWavePlay()
{
    // The device must be stopped while the blocks still exist, because it holds pointers to them.
    // The last dxUnload does nothing when the ring is already gone.
    StopGlidewave();
    if (m_audioEngineLoaded)
        UnloadAudioEngine();
    dxUnload();
}

void GWavePlay::InitProperties()
{
    setWaveBufferLengthms(250);
    setNumberWaveBuffers(4);
    setNumberChannels(2);
    setSampleRate(44100);
    setWaveDeviceNumber(0);
    setReportErrors(true);
    setSynchronousAudioLevelEvents(false);
    setSampleAudioLevel(true);
    setRaiseAudioLevelEvents(rleNoEvents);
    setDirectXMode(false);
}

void GWavePlay::ReadProperties(const QVariantMap& bag)
{
    // The checked ones go through their setters; a refused value leaves 0. ReportErrors is
    // read after them, so no message is shown for a refused stored value.
    m_reportErrors = false;
    // A 0 left here is caught at the next start: suggestFormat refuses a rate or channel count of
    // 0, and the block size check refuses a length or buffer count of 0. For the device number, 0
    // is a normal value.
    m_waveBufferLengthms = m_numberWaveBuffers = m_numberChannels = m_sampleRate = m_waveDeviceNumber = 0;
    setWaveBufferLengthms(bagValue<qint32>(bag, "WaveBufferLengthms").value_or(250));
    setNumberWaveBuffers(bagValue<qint32>(bag, "NumberWaveBuffers").value_or(4));
    setNumberChannels(bagValue<qint32>(bag, "NumberChannels").value_or(2));
    setSampleRate(bagValue<qint32>(bag, "SampleRate").value_or(44100));
    setWaveDeviceNumber(bagValue<qint32>(bag, "WaveDeviceNumber").value_or(0));
    setReportErrors(bagValue<bool>(bag, "ReportErrors").value_or(true));
    setDirectXMode(bagValue<bool>(bag, "DirectXMode").value_or(false));
    m_synchronousAudioLevelEvents = bagValue<bool>(bag, "SynchronousAudioLevelEvents").value_or(false);
    m_sampleAudioLevel = bagValue<bool>(bag, "SampleAudioLevel").value_or(true);
    // The key differs from the name of the property. It must stay the same as in WriteProperties,
    // or stored values would no longer be found.
    m_raiseAudioLevelEvents = bagValue<qint32>(bag, "RaiseLevelChangeEvents").value_or(rleNoEvents);
}

QVariantMap GWavePlay::WriteProperties() const
{
    return {
        {QStringLiteral("WaveBufferLengthms"), m_waveBufferLengthms},
        {QStringLiteral("NumberWaveBuffers"), m_numberWaveBuffers},
        {QStringLiteral("NumberChannels"), m_numberChannels},
        {QStringLiteral("SampleRate"), m_sampleRate},
        {QStringLiteral("WaveDeviceNumber"), m_waveDeviceNumber},
        {QStringLiteral("ReportErrors"), m_reportErrors},
        {QStringLiteral("SynchronousAudioLevelEvents"), m_synchronousAudioLevelEvents},
        {QStringLiteral("SampleAudioLevel"), m_sampleAudioLevel},
        {QStringLiteral("RaiseLevelChangeEvents"), m_raiseAudioLevelEvents},
        {QStringLiteral("DirectXMode"), m_directXMode},
    };
}

// ---- setters ---------------------------------------------------------------------------------

void GWavePlay::setWaveDeviceNumber(qint32 value)
{
    if (!ControlSupport::acceptDeviceNumber(value, WaveDevices::outputCount(), m_reportErrors))
        return;
    m_waveDeviceNumber = value;
    emit PropertyChanged(QStringLiteral("WaveDeviceNumber"));
}

void GWavePlay::setWaveBufferLengthms(qint32 value)
{
    if (!ControlSupport::acceptPositive(value, m_reportErrors, QStringLiteral("Invalid Buffer Length Specified")))
        return;
    m_waveBufferLengthms = value;
    emit PropertyChanged(QStringLiteral("WaveBufferLengthms"));
}

void GWavePlay::setNumberWaveBuffers(qint32 value)
{
    if (!ControlSupport::acceptPositive(value, m_reportErrors, QStringLiteral("You must have at least 1 Wave Buffer"), true))
        return;
    if (value > kMaxBuffers) {
        if (m_reportErrors)
            MultimediaAPI::ShowMessage(QStringLiteral("You cannot have more than %1 Wave Buffers").arg(kMaxBuffers), true);
        return;
    }
    m_numberWaveBuffers = value;
    emit PropertyChanged(QStringLiteral("NumberWaveBuffers"));
}

void GWavePlay::setFlushBufferLengthms(qint32 value)
{
    m_flushBufferLengthms = value;
    emit PropertyChanged(QStringLiteral("FlushBufferLengthms"));
}

void GWavePlay::setSampleAudioLevel(bool value)
{
    m_sampleAudioLevel = value;
}

void GWavePlay::setDirectXMode(bool value)
{
    // The mode decides which path stopInternal takes down, so a change during a run would leave
    // the open device or the playing ring behind. The request is dropped without a message.
    if (m_status != statusTerminated)
        return;
    if (value) {
        m_dxObject = true;   // a new engine object at every such set
    } else {
        if (m_directXMode)
            dxUnload();
        // Clearing the flag makes the next LoadAudioEngine do its work again for the wave path.
        m_audioEngineLoaded = false;
    }
    m_directXMode = value;
    emit PropertyChanged(QStringLiteral("DirectXMode"));
}

// ---- engine ----------------------------------------------------------------------------------

qint32 GWavePlay::suggestFormat()
{
    // Checked again although the setters check too, because ReadProperties can leave 0 in either
    // value.
    if (m_numberChannels < 1 || m_numberChannels > 2
        || !ControlSupport::isKnownRate(m_sampleRate))
        return kAcmNotPossible;
    m_format = WaveFormat::pcm16(m_numberChannels, m_sampleRate);
    return 0;
}

bool GWavePlay::LoadAudioEngine()
{
    if (m_audioEngineLoaded)
        return true;
    if (m_directXMode)
        return dxLoad();
    // On the wave path, loading is one start followed by a stop, which opens the device and sets
    // up the blocks once ahead of real use. With the flag off, blocks coming back in between are
    // not offered to the host by blockPlayed.
    m_returnBuffers = false;
    StartGlidewave();
    StopGlidewave();
    m_returnBuffers = true;
    m_audioEngineLoaded = true;
    return true;
}

void GWavePlay::UnloadAudioEngine()
{
    if (m_directXMode) {
        dxUnload();
        m_dxObject = false;
    }
    m_audioEngineLoaded = false;
}

qint32 GWavePlay::StartGlidewave()
{
    if (m_status == statusRunning)
        return 0;
    if (m_directXMode)
        return dxStart();
    qint32 rc = suggestFormat();
    if (rc != 0) {
        deviceFailed(rc, QStringLiteral("GlidePlay Format Suggestion"));
        return rc;
    }
    // A device left open by a start that failed half-way still holds blocks: release it first.
    if (m_device)
        stopInternal();
    m_left = m_right = 0;
    // Blocks are allocated at twice the configured length. With 250 ms of 44100 Hz 16-bit stereo,
    // at 176400 bytes a second, this gives 88200 bytes, while FreeBufferSize tells the host 44100.
    // The unclamped 64-bit value is kept for the size check further down.
    const qint64 blockBytes = roundEven(double(m_waveBufferLengthms) / 1000.0 * m_format.avgBytesPerSec * 2);
    m_maxWaveBufferSize = qint32(std::clamp<qint64>(blockBytes, 0, std::numeric_limits<qint32>::max()));
    m_status = statusInitialising;

    WaveOut* device = nullptr;
    // The property counts devices from 1 and the device layer from 0, so 1 opens device 0 and the
    // default 0 is passed as -1.
    rc = WaveOut::open(&device, m_waveDeviceNumber - 1, m_format);
    if (rc != 0) {
        MultimediaAPI::ReportMMError(rc, m_reportErrors, QStringLiteral("GlidePlay Open"));
        m_status = StatusProblem;
        emit PlayerError(0);
        return -1;
    }
    m_device = device;
    // Connected before the host can write a block, so no report of a played block is missed.
    ControlSupport::routeDevice(device, this, &Glidewave_FN::PlayWindowProc, m_hWnd, StreamingMessages::BlockPlayed);

    // A paused device collects written blocks without playing them, which lets the host fill
    // several before StartPlayback.
    if ((rc = m_device->pause()) != 0) {
        deviceFailed(rc, QStringLiteral("GlidePlay Pause"));
        stopInternal();
        return rc;
    }
    // A volume set while no device was open was just remembered, so it is applied to the new
    // device here.
    setPlayVolume(m_playVolume);
    m_blocksAllocated = true;
    // A refusal returns with the device still open and the status at statusInitialising.
    // StopGlidewave, or the next StartGlidewave, releases it.
    auto refuse = [this](const QString& text) {
        if (m_reportErrors)
            MultimediaAPI::ShowMessage(text);
        return -1;
    };
    if (blockBytes <= 0 || blockBytes > kMaxBlockBytes || m_numberWaveBuffers <= 0)
        return refuse(QStringLiteral("Couldn't allocate waveform output buffer"));
    m_blocks = m_numberWaveBuffers;
    try {
        // The extra entry keeps block numbers starting at 1, and entry 0 stays empty. The vector
        // gets its full size before addresses are taken, because the device keeps pointers to the
        // headers and a later resize would move them.
        m_headers.assign(size_t(m_blocks) + 1, WaveHeader{});
        m_blockMemory.assign(size_t(m_blocks) + 1, {});
        for (qint32 i = 1; i <= m_blocks; ++i) {
            m_blockMemory[size_t(i)].assign(size_t(blockBytes), 0);
            m_headers[size_t(i)].data = m_blockMemory[size_t(i)].data();
            m_headers[size_t(i)].bufferLength = quint32(blockBytes);
            if ((rc = m_device->prepareHeader(&m_headers[size_t(i)])) != 0) {
                deviceFailed(rc, QStringLiteral("GlidePlay Prepare - Buffersize:%1").arg(blockBytes));
                stopInternal();
                return rc;
            }
        }
    } catch (const std::bad_alloc&) {
        return refuse(QStringLiteral("Couldn't allocate waveform output buffer"));
    }
    // With a flush length of 100 ms at 176400 bytes a second this is 17640 bytes.
    const qint64 silenceBytes = roundEven(double(m_format.avgBytesPerSec) * m_flushBufferLengthms / 1000.0);
    try {
        // Throwing here sends an unusable length down the same path as a failed allocation.
        if (silenceBytes <= 0 || silenceBytes > kMaxBlockBytes)
            throw std::bad_alloc();
        m_silenceMemory.assign(size_t(silenceBytes), 0);
    } catch (const std::bad_alloc&) {
        return refuse(QStringLiteral("Couldn't allocate waveform silence buffer"));
    }
    m_silence = WaveHeader{};
    m_silence.data = m_silenceMemory.data();
    m_silence.bufferLength = quint32(silenceBytes);
    m_silence.user = -1;
    if ((rc = m_device->prepareHeader(&m_silence)) != 0) {
        deviceFailed(rc, QStringLiteral("GlidePlay Prepare Silent Buffer - Buffersize:%1").arg(silenceBytes));
        stopInternal();
        return rc;
    }
    // The position itself is not used. The call checks that the device can report one before the
    // start counts as successful.
    quint64 position = 0;
    if ((rc = m_device->getPosition(&position)) != 0) {
        deviceFailed(rc, QStringLiteral("GlidePlay Get Position"));
        return rc;
    }
    // Tells the host that it may begin to supply data; -1 with a null pointer means that no
    // particular block came back. The status is not yet statusRunning, but AddBufferEx checks the
    // device and not the status, so a handler can queue blocks at once.
    emit BufferAvailable(-1, 0, 0);
    m_status = statusRunning;
    m_playStatus = eStopped;
    emit GlidewaveStarted();
    return 0;
}

qint32 GWavePlay::StopGlidewave()
{
    if (m_status == statusTerminated)
        return 0;
    stopInternal();
    return 0;
}

void GWavePlay::stopInternal()
{
    // Counts runs, so that blockPlayed can notice when a signal handler has stopped the control in
    // the middle of its work.
    ++m_run;
    // Set before the reset because blockPlayed still accepts blocks in this state, and the reset
    // hands back the queued ones.
    m_status = statusPleaseTerminate;
    if (m_directXMode) {
        dxStop();
    } else if (m_device) {
        WaveOut* device = m_device;
        // The reset has to come first, since a block still in the device's queue cannot be
        // unprepared.
        qint32 rc = device->reset();
        if (rc)
            deviceFailed(rc, QStringLiteral("GlidePlay Reset"));
        // The device's position starts again at 0 after a reset, so the values positionValue
        // compares with must start again too.
        m_blocksBase = m_blocksLast = m_msBase = m_msLast = 0;
        for (qint32 i = 1; i < qint32(m_headers.size()); ++i) {
            WaveHeader* h = &m_headers[size_t(i)];
            if ((h->flags & WHDR_PREPARED) && (rc = device->unprepareHeader(h)))
                deviceFailed(rc, QStringLiteral("GlidePlay UnPrepare"));
            *h = WaveHeader{};
        }
        if (m_silence.data) {
            if ((m_silence.flags & WHDR_PREPARED) && (rc = device->unprepareHeader(&m_silence)))
                deviceFailed(rc, QStringLiteral("GlidePlay UnPrepare Silent buffer"));
        }
        if ((rc = device->close()))
            deviceFailed(rc, QStringLiteral("GlidePlay Close"));
        // From here on the other methods see no device. Its signals are cut as well, and deletion
        // waits for the event loop because the stop may come from a handler called by this very
        // device.
        m_device = nullptr;
        device->disconnect(this);
        device->deleteLater();
    }
    // Freed after the device is closed, since until then it may still read from the blocks.
    m_blockMemory.clear();
    m_silenceMemory.clear();
    m_silence = WaveHeader{};
    m_silence.user = -1;
    // The headers are emptied but the vector keeps its size. With null data pointers, writable
    // refuses them and measureLevels skips them.
    for (auto& h : m_headers)
        h = WaveHeader{};
    m_status = statusTerminated;
    m_playStatus = eStopped;
    m_left = m_right = 0;
    // Raised last, when the state is already that of a stopped control, so a handler may start it
    // again.
    emit GlidewaveStopped();
}

void GWavePlay::StartPlayback()
{
    // Without a ring or device the call has no effect and raises no signal. The same holds for
    // PausePlayback.
    if (m_directXMode) {
        if (!m_ring)
            return;
        m_ring->play();
    } else {
        if (!m_device)
            return;
        if (qint32 rc = m_device->restart())
            deviceFailed(rc, QStringLiteral("GlidePlay Start"));
    }
    m_playStatus = ePlaying;
    emit Playing();
}

void GWavePlay::PausePlayback()
{
    if (m_directXMode) {
        if (!m_ring)
            return;
        m_ring->stop();
    } else {
        if (!m_device)
            return;
        if (qint32 rc = m_device->pause())
            deviceFailed(rc, QStringLiteral("GlidePlay Pause"));
    }
    m_playStatus = eStopped;
    emit Paused();
}

// ---- blocks ----------------------------------------------------------------------------------

qint32 GWavePlay::NumberFreeBuffers() const
{
    // The ring has no separate blocks to count, so this mode answers with a fixed 1.
    if (m_directXMode)
        return 1;
    if (!m_device)
        return 0;
    qint32 n = 0;
    for (qint32 i = 1; i < qint32(m_headers.size()); ++i)
        if (writable(i))
            ++n;
    return n;
}

bool GWavePlay::writable(qint32 index) const
{
    // A block without memory (a start that failed while allocating) is never offered.
    const WaveHeader& h = m_headers[size_t(index)];
    // A block counts as free when it has memory, is prepared and is not waiting in the device's
    // queue. The last test guards the later look into m_blockMemory.
    return h.data && (h.flags & WHDR_PREPARED) && !(h.flags & WHDR_INQUEUE) && size_t(index) < m_blockMemory.size();
}

qint32 GWavePlay::FreeBufferSize() const
{
    if (m_directXMode)
        return m_dxBufferSize;
    return qint32(roundEven(double(m_waveBufferLengthms) * m_format.avgBytesPerSec / 1000.0));
}

qint32 GWavePlay::FreeBufferSizems() const
{
    // Works backwards from bytes: a ring of 176400 bytes at 176400 bytes a second is 1000 ms. The
    // test for 0 covers the time before a format has been chosen.
    if (m_directXMode)
        return m_format.avgBytesPerSec ? qint32(roundEven(double(m_dxBufferSize) / m_format.avgBytesPerSec * 1000.0)) : 0;
    return m_waveBufferLengthms;
}

qint32 GWavePlay::AddBuffer(const void* ptrBuffer, qint32 BufferLength)
{
    return AddBufferEx(ptrBuffer, BufferLength, 0);
}

qint32 GWavePlay::AddBufferEx(const void* ptrBuffer, qint32 BufferLength, qint32 UserData)
{
    if (m_directXMode) {
        if (BufferLength > 0 && ptrBuffer && m_ring && m_dxBufferSize > 0) {
            m_ring->write(quint32(m_dxWritePosition), static_cast<const char*>(ptrBuffer), quint32(BufferLength));
            m_dxWritePosition += BufferLength;
            // A write ending exactly at the end wraps to the start as well.
            while (m_dxWritePosition >= m_dxBufferSize)
                m_dxWritePosition -= m_dxBufferSize;
        }
        return -1;
    }
    // Longer than a block would be written past it: refused.
    if (BufferLength <= 0 || !ptrBuffer || !m_device || BufferLength > m_maxWaveBufferSize)
        return -1;
    // Takes the first free block in index order and returns what the device says to it. When every
    // block is queued the loop runs out and the result is -1.
    for (qint32 i = 1; i < qint32(m_headers.size()); ++i) {
        if (!writable(i))
            continue;
        WaveHeader* h = &m_headers[size_t(i)];
        // The real size is taken from m_blockMemory because the header's bufferLength holds the
        // length of the last data written, not the capacity.
        if (qint64(BufferLength) > qint64(m_blockMemory[size_t(i)].size()))
            return -1;
        std::memcpy(h->data, ptrBuffer, size_t(BufferLength));
        h->user = UserData;
        // Set to the length of the data, so a short buffer plays without the rest of the block,
        // and blockPlayed later reports and measures just this part.
        h->bufferLength = quint32(BufferLength);
        return m_device->write(h);
    }
    return -1;
}

void GWavePlay::Clearbuffers()
{
    if (m_directXMode) {
        if (m_ring)
            m_ring->stop();
        return;
    }
    if (!m_device)
        return;
    // Off during the reset, so blocks thrown out unplayed are not offered as if they had been
    // played.
    m_returnBuffers = false;
    m_device->pause();
    m_device->reset();
    // Paused again after the reset, so blocks added next wait for StartPlayback, as they do after
    // a start. This call's result is the one reported.
    const qint32 rc = m_device->pause();
    m_blocksBase = m_blocksLast = m_msBase = m_msLast = 0;
    m_returnBuffers = true;
    if (rc)
        deviceFailed(rc, QStringLiteral("GlidePlay Clear"));
}

bool GWavePlay::FlushPlayback()
{
    Clearbuffers();   // the ring path has no wave device: the silence write below fails there
    qint32 rc = m_device ? m_device->write(&m_silence) : qint32(MMSYSERR_INVALHANDLE);
    if (rc != 0) {
        deviceFailed(rc, QStringLiteral("GlidePlay Add Silence Flush Buffer"));
        return false;
    }
    // The flush is internal, so the silence block is not offered to the host while this call waits
    // for it.
    m_returnBuffers = false;
    m_device->restart();
    // Bounded: a device that never finishes the silence must not hang the host.
    const bool played = m_device->waitUntilPlayed(&m_silence, std::max(m_flushBufferLengthms, 0) + kFlushGraceMs);
    m_device->pause();
    m_returnBuffers = true;
    if (!played) {
        WriteDebugLog(QStringLiteral("GWavePlay::FlushPlayback: the device did not play the silence in time"), dlProcedure);
        // Takes the silence back from the queue, so its header can be written again by the next
        // flush.
        m_device->reset();
        m_device->pause();
    }
    return played;
}

qint32 GWavePlay::GetBufferDetails(qint16& BufferNumber, qintptr& ptrBuffer, qint32& BufferLength, qint32& BufferFlags) const
{
    // Numbers below 1 give -1 with a null pointer and leave BufferFlags untouched, while a number
    // past the last block throws error 9.
    if (BufferNumber < 1) {
        ptrBuffer = 0;
        BufferLength = 0;
        return -1;
    }
    if (BufferNumber >= qint32(m_headers.size()))
        throw RaisedError(9, QStringLiteral("GWavePlay.GetBufferDetails"), QStringLiteral("Subscript out of range"));
    const WaveHeader& h = m_headers[size_t(BufferNumber)];
    ptrBuffer = qintptr(h.data);
    BufferLength = qint32(h.bufferLength);
    BufferFlags = qint32(h.flags);
    return 0;
}

qintptr GWavePlay::WaveBufferPointer(qint16 Index) const
{
    // Checked against the property and the vector, because NumberWaveBuffers may be changed after
    // the blocks were made.
    if (!m_blocksAllocated || Index < 1 || Index > m_numberWaveBuffers || Index >= qint32(m_headers.size()))
        return 0;
    return qintptr(m_headers[size_t(Index)].data);
}

// ---- positions and volume --------------------------------------------------------------------

qint32 GWavePlay::positionValue(bool milliseconds)
{
    quint64 bytes = 0;
    if (!m_device || m_device->getPosition(&bytes) != 0)
        return 0;
    // The device counter is 32 bits wide, as hosts have always seen it.
    const qint64 position = qint64(bytes & 0xFFFFFFFFu);
    // For 176400 bytes of 44100 Hz stereo with 4 bytes a frame, the block count is 176400 / 4 =
    // 44100. In milliseconds the bytes first become 44100 frames, and divided by 44.1 they give
    // 1000.
    const double divisor = milliseconds ? m_sampleRate / 1000.0 : double(m_format.blockAlign);
    if (divisor <= 0)
        return 0;
    const qint64 value = milliseconds ? position / std::max<qint64>(m_format.blockAlign, 1) : position;
    // Each unit has its own base and last value, so asking for one does not disturb the other.
    qint64& base = milliseconds ? m_msBase : m_blocksBase;
    qint64& last = milliseconds ? m_msLast : m_blocksLast;
    // A value below the last one is taken as the counter having started over. This is why a device
    // reset must also zero the last values, or it would look the same.
    if (value < last) {
        if (base >= 1073741824)
            base = 0;
        base += roundEven(134217727.0 / divisor);
    }
    last = value;
    return qint32(roundEven(value / divisor + double(base)));
}

qint32 GWavePlay::BlocksPlayed()
{
    // blockAlign is 0 until a format has been chosen.
    if (m_directXMode || !m_format.blockAlign)
        return 0;
    return positionValue(false);
}

qint32 GWavePlay::MilliSecondsPlayed()
{
    if (m_directXMode) {
        if (m_ring) {
            quint32 play = 0, write = 0;
            m_ring->currentPosition(&play, &write);
        }
        return 0;
    }
    if (!m_sampleRate)
        return 0;
    return positionValue(true);
}

bool GWavePlay::CanSetPlayVolume() const
{
    return !m_directXMode && m_device && m_device->supportsVolume();
}

float GWavePlay::PlayVolume() const
{
    if (!m_directXMode && m_device) {
        quint32 volume = 0;
        if (m_device->getVolume(&volume) != 0)
            return 0;
        // Reads the low word, which is enough because setPlayVolume writes the same value to both
        // words. 65535 gives 100.
        return float((volume & 0xFFFF) / 65535.0 * 100.0);
    }
    return m_playVolume;
}

void GWavePlay::setPlayVolume(float value)
{
    // NaN is handled apart because clamp lets it through, and turning it into an integer
    // afterwards would be undefined.
    value = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 100.0f);
    m_playVolume = value;
    if (!m_directXMode && m_device) {
        // Example: 50 gives 32767.5, rounded to 32768. The clamp keeps the word within 0 to 65535,
        // so JoinWords does not throw.
        qint32 word = qint32(roundEven(double(value) / 100.0 * 65535.0));
        qint32 high = word;
        const qint32 joined = MultimediaAPI::JoinWords(word, high);
        m_device->setVolume(quint32(joined));
    }
}

// ---- block played ----------------------------------------------------------------------------

qint32 GWavePlay::fnWindowProc(qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam)
{
    return windowMessage(hWnd, uMsg, wParam, lParam, StreamingMessages::MM_WOM_DONE, StreamingMessages::BlockPlayed,
                         [this](const WaveHeader* header) { blockPlayed(header); });
}

void GWavePlay::postToWindow(qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam)
{
    ControlSupport::postToWindowProc(this, &Glidewave_FN::PlayWindowProc, hWnd, uMsg, wParam, lParam);
}

void GWavePlay::blockPlayed(const WaveHeader* source)
{
    // Only headers of the current run are read.
    const bool ours = source == &m_silence
        || (m_headers.size() >= 2 && source >= &m_headers[1] && source <= &m_headers.back());
    if (!source || !ours)
        return;
    // Copied because raiseLevels may lead to a stop, which empties the header the pointer refers
    // to.
    const WaveHeader header = *source;
    if (m_status != statusRunning && m_status != statusPleaseTerminate)
        return;
    const quint64 run = m_run;
    if (m_sampleAudioLevel) {
        if (measureLevels(header))
            raiseLevels();
    } else {
        m_left = m_right = 0;
    }
    // A level handler that stopped the control ended the run this block belonged to.
    if (m_returnBuffers && m_run == run)
        emit BufferAvailable(qint32(header.user), qintptr(header.data), qint32(header.bufferLength));
}

bool GWavePlay::measureLevels(const WaveHeader& header)
{
    if (!header.data)
        return false;
    qint16 left = 0, right = 0;
    // The last offset leaves room for one whole stereo frame. A block of 88200 bytes is sampled
    // from 0 to 88176, which is 1838 frames; one shorter than 4 bytes is not sampled.
    MultimediaAPI::MeasureLevelsUpTo(header.data, qint64(header.bufferLength) - 4, qint16(m_numberChannels), left, right);
    return takeLevels(left, right);
}

// ---- ring path (DirectX mode) ----------------------------------------------------------------

bool GWavePlay::dxLoad()
{
    if (m_audioEngineLoaded)
        return true;
    qint32 rc = suggestFormat();
    if (rc != 0) {
        deviceFailed(rc, QStringLiteral("GlidePlay Format Suggestion"));
        return false;
    }
    // A segment is half of one buffer's time, and the ring holds two for each buffer. With 250 ms,
    // 4 buffers and 176400 bytes a second, a segment is 22050 bytes and the ring 176400, one
    // second of sound.
    m_dxSegment = qint32(roundEven(double(m_waveBufferLengthms) / 1000.0 * m_format.avgBytesPerSec / 2.0));
    const qint64 size = qint64(m_dxSegment) * m_numberWaveBuffers * 2;
    m_dxPositions = qint32(qint16(roundEven(double(m_waveBufferLengthms) / 1000.0 * m_numberWaveBuffers * 2)));
    const qint32 count = WaveDevices::outputCount();
    WaveRingOut* ring = nullptr;
    if (m_dxObject && count > 0 && size > 0 && size <= kMaxBlockBytes) {
        // A number above the present device count falls back to the last device. As on the wave
        // path, 0 is passed as -1.
        const qint32 id = std::min(m_waveDeviceNumber, count) - 1;
        rc = WaveRingOut::open(&ring, id, m_format, quint32(size), quint32(m_dxSegment));
    } else {
        // A missing engine object, no output device and an unusable size all join the failure
        // branch of a refused open.
        rc = MMSYSERR_NODRIVER;
    }
    if (rc != 0 || !ring) {
        m_status = StatusProblem;
        emit PlayerError(0);
        return false;
    }
    m_ring = ring;
    connect(ring, &WaveRingOut::stopped, this, [this] { DXCallback(kStopEvent); });
    // Read back from the ring and not taken from the request, because the write position has to
    // wrap at the real size.
    m_dxBufferSize = qint32(ring->size());
    m_maxWaveBufferSize = m_dxBufferSize;
    m_audioEngineLoaded = true;
    return true;
}

void GWavePlay::dxUnload()
{
    if (m_ring) {
        WaveRingOut* ring = m_ring;
        // The member is cleared and the signals are cut before the ring is stopped, so unloading
        // cannot reach DXCallback and show its message.
        m_ring = nullptr;
        ring->disconnect(this);
        ring->stop();
        delete ring;
    }
}

qint32 GWavePlay::dxStart()
{
    qint32 rc = suggestFormat();
    if (rc != 0) {
        deviceFailed(rc, QStringLiteral("GlidePlay Format Suggestion"));
        return rc;
    }
    // A ring loaded earlier is used again, since stopping a run does not release it. Loading
    // happens here when LoadAudioEngine was not called before.
    if (!m_audioEngineLoaded && !dxLoad()) {
        m_status = StatusProblem;
        return -1;
    }
    m_left = m_right = 0;
    emit BufferAvailable(-1, 0, 0);
    m_status = statusRunning;
    m_playStatus = eStopped;
    emit GlidewaveStarted();
    return 0;
}

void GWavePlay::dxStop()
{
    // The ring is stopped but kept for the next start. dxUnload is what frees it.
    if (m_ring)
        m_ring->stop();
}

void GWavePlay::DXCallback(qint32 eventId)
{
    // An event id other than kStopEvent is ignored.
    if (eventId == kStopEvent)
        MultimediaAPI::ShowMessage(QStringLiteral("Buffer stopped."));
}
