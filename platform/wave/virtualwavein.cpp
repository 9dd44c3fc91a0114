// Signal generator and file player input devices.
#include "platform/wave/virtualwavein.h"

#include "platform/clock/clock.h"
#include "platform/wave/audiofiledecoder.h"
#include "platform/wave/wavepacer.h"
#include "platform/wave/tonecycle.h"

#include <cmath>

namespace platform {

// Hands out a device only once its source is ready. If the decoder cannot open the file, the
// reason is logged, the object is deleted and *device stays as it was.
int VirtualWaveIn::create(WaveIn** device, const WaveDeviceInfo& info, const WaveFormat& format)
{
    auto* d = new VirtualWaveIn(info, format);
    if (info.kind == WaveDeviceInfo::File) {
        QString error;
        d->m_decoder = std::make_unique<AudioFileDecoder>();
        if (!d->m_decoder->open(info.path, format.channels, int(format.samplesPerSec), &error)) {
            WaveDevices::log(QStringLiteral("%1: %2").arg(info.name, error));
            delete d;
            return MMSYSERR_NODRIVER;
        }
    }
    *device = d;
    return MMSYSERR_NOERROR;
}

VirtualWaveIn::VirtualWaveIn(const WaveDeviceInfo& info, const WaveFormat& format)
    : WaveIn(format, info.name), m_info(info), m_pacer(new WavePacer(int(format.samplesPerSec), this))
{
    if (info.kind == WaveDeviceInfo::Tone) {
        const double peak = 32767.0 * info.peakPercent / 100.0;
        // Channels beyond the listed frequencies repeat the last one: 440,880 on three channels
        // gives 440, 880, 880. The list must not be empty, which the declaration parser ensures by
        // filling in 1000.
        for (int c = 0; c < format.channels; ++c)
            m_tones.emplace_back(info.frequencies.value(c, info.frequencies.last()), int(format.samplesPerSec), peak);
    }
    // Milliseconds become frame ranges: 250 ms at 10000 ms, at 48000 frames a second, is [480000,
    // 492000).
    for (const auto& [atMs, lengthMs] : info.skips)
        m_skips.emplace_back(atMs * format.samplesPerSec / 1000, (atMs + lengthMs) * format.samplesPerSec / 1000);
    connect(m_pacer, &WavePacer::due, this, &VirtualWaveIn::produce);
}

int VirtualWaveIn::startSource()
{
    // The pacer's totals count from this start, while the signal goes on from m_framesMade; this
    // offset joins the two counts.
    m_framesAtStart = m_framesMade;
    startWatch(0);
    m_startWallMs = Clock::nowUtc().toMSecsSinceEpoch();
    m_wallSteps = WallClockSteps();
    m_wallSteps.look();
    m_pacer->reset();
    m_pacer->start();
    return MMSYSERR_NOERROR;
}

void VirtualWaveIn::stopSource()
{
    // m_framesMade is left alone, so the next start continues the signal where this one ended.
    m_pacer->reset();
}

void VirtualWaveIn::catchUpSource()
{
    // The pacer's timer steps every 20 ms; the frames due since its last step are made now.
    if (m_pacer->isRunning())
        produce(m_pacer->framesDue());
}

void VirtualWaveIn::closeSource()
{
    m_pacer->reset();
}

// totalFrames is a running total since the start, not an increment. A total already reached makes
// nothing, so the pacer's signal and catchUpSource can both call this without doubling frames.
void VirtualWaveIn::produce(qint64 totalFrames)
{
    const qint64 target = m_framesAtStart + totalFrames;
    m_wallSteps.look();
    // A wall clock set since the start moves the origin, and with it the times of all frames made
    // in this call.
    const qint64 originMs = m_startWallMs + m_wallSteps.total();
    const int channels = format().channels;
    // Bounded chunks keep the scratch buffer small when a long span is due at once.
    const qint64 chunk = std::max<qint64>(format().samplesPerSec / 10, 1);
    while (m_framesMade < target) {
        // A skip's frames are made (the signal goes on) and never pushed.
        if (const qint64 skipped = std::min(skipAt(m_framesMade), target - m_framesMade); skipped > 0) {
            // The decoder moves on only by being read, so the skipped stretch is decoded and
            // dropped. The generators work from the frame number and need no such step.
            if (m_decoder) {
                // The buffer is sized once for the largest piece: 12000 skipped frames with chunks
                // of 4800 are read as 4800, 4800 and 2400.
                m_scratch.resize(size_t(std::min(skipped, chunk) * channels));
                for (qint64 left = skipped; left > 0; left -= chunk)
                    m_decoder->read(m_scratch.data(), std::min(left, chunk));
            }
            m_framesMade += skipped;
            continue;
        }
        // A chunk ends where the next skip begins, so no pushed block reaches into a skip; the
        // next turn of the loop then handles the skip itself.
        qint64 count = std::min(chunk, target - m_framesMade);
        if (const qint64 until = untilSkip(m_framesMade); until > 0)
            count = std::min(count, until);
        m_scratch.resize(size_t(count * channels));
        if (m_decoder)
            m_decoder->read(m_scratch.data(), count);
        else if (!m_tones.empty())
            fillTone(m_framesMade, count, m_scratch.data());
        else
            generate(m_info, format(), m_framesMade, count, m_scratch.data());
        m_framesMade += count;
        // The signal made is the device's clock: frames made and not pushed were lost.
        ClockLook look;
        // due counts to the end of this chunk and includes skipped frames, which is how a gap
        // becomes visible. The wall time follows from it and not from a clock reading: 4800 frames
        // at 48000 lie 100 ms after the origin.
        look.due = m_framesMade - m_framesAtStart;
        look.wallMs = originMs + look.due * 1000 / format().samplesPerSec;
        look.originMs = originMs;
        pushAudio(reinterpret_cast<const char*>(m_scratch.data()), count * channels * 2, &look);
    }
}

// The end frame no longer belongs to the skip: for [480000, 492000), frame 491999 has 1 left and
// frame 492000 has 0.
qint64 VirtualWaveIn::skipAt(qint64 f) const
{
    for (const auto& [first, end] : m_skips)
        if (f >= first && f < end)
            return end - f;
    return 0;
}

// The first match is the nearest skip because the list is in ascending order, as the declaration
// parser demands.
qint64 VirtualWaveIn::untilSkip(qint64 f) const
{
    for (const auto& [first, end] : m_skips)
        if (first > f)
            return first - f;
    return -1;
}

void VirtualWaveIn::fillTone(qint64 first, qint64 count, qint16* out) const
{
    // Interleaves the channels: each starts at its own offset in out and steps over the others.
    const int channels = int(m_tones.size());
    for (int c = 0; c < channels; ++c)
        m_tones[size_t(c)].fill(first, count, out + c, channels);
}

// Each sample depends only on the arguments and its frame number, so consecutive calls join
// without a seam and any stretch can be made again.
void VirtualWaveIn::generate(const WaveDeviceInfo& info, const WaveFormat& format, qint64 first, qint64 count,
                             qint16* out)
{
    const int channels = format.channels;
    const double rate = format.samplesPerSec;
    switch (info.kind) {
    case WaveDeviceInfo::Tone: {
        const double peak = 32767.0 * info.peakPercent / 100.0;
        for (qint64 i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c) {
                const double f = info.frequencies.value(c, info.frequencies.last());
                out[i * channels + c] = ToneCycle::sample(f, int(rate), peak, first + i);
            }
        break;
    }
    case WaveDeviceInfo::Noise: {
        const double peak = 32767.0 * info.peakPercent / 100.0;
        for (qint64 i = 0; i < count * channels; ++i) {
            // Repeatable noise: a hash of the sample index.
            quint64 x = quint64(first * channels + i) * 0x9E3779B97F4A7C15ull;
            x ^= x >> 29;
            x *= 0xBF58476D1CE4E5B9ull;
            x ^= x >> 32;
            // Maps the low 16 bits to [-1, 1): 0 gives -1, 32768 gives 0 and 65535 just under 1.
            const double unit = double(x & 0xFFFF) / 32768.0 - 1.0;
            out[i] = qint16(std::lround(peak * unit));
        }
        break;
    }
    // Counts samples across the channels and wraps at 16 bits, so 32767 is followed by -32768.
    case WaveDeviceInfo::Ramp:
        for (qint64 i = 0; i < count * channels; ++i)
            out[i] = qint16(quint16(quint64(first * channels + i) & 0xFFFF));
        break;
    case WaveDeviceInfo::FrameRamp:
        // First channel the frame number, the others its negation: a lost, repeated or swapped
        // frame or channel shows.
        for (qint64 i = 0; i < count; ++i) {
            const quint16 frame = quint16(quint64(first + i) & 0xFFFF);
            out[i * channels] = qint16(frame);
            // Negation modulo 65536: frame 1 gives -1, and frame 0 gives 0x10000, which the cast
            // wraps to 0.
            for (int c = 1; c < channels; ++c)
                out[i * channels + c] = qint16(quint16(0x10000 - frame));
        }
        break;
    // The level's sign flips every 20 frames, a period of 40 frames or 1200 Hz at 48000 frames a
    // second.
    case WaveDeviceInfo::Steps: {
        qint64 cycleMs = 0;
        for (const auto& s : info.steps)
            cycleMs += s.second;
        for (qint64 i = 0; i < count; ++i) {
            const qint64 frame = first + i;
            // Position within the cycle; the inner loop takes off each step already passed. With
            // steps 50/1000,0/2000, 2500 ms is past the first step and 1500 ms into the second, so
            // the level is 0. The lower bound of 1 avoids dividing by zero when there are no
            // steps.
            qint64 at = (frame * 1000 / qint64(rate)) % std::max<qint64>(cycleMs, 1);
            double level = 0;
            for (const auto& s : info.steps) {
                if (at < s.second) {
                    level = s.first;
                    break;
                }
                at -= s.second;
            }
            // A square wave: every sampled frame shows the step's peak.
            const qint16 v = qint16(std::lround(32767.0 * level / 100.0 * ((frame / 20) % 2 ? -1 : 1)));
            for (int c = 0; c < channels; ++c)
                out[i * channels + c] = v;
        }
        break;
    }
    case WaveDeviceInfo::Silence:
    default:
        std::fill(out, out + count * channels, qint16(0));
        break;
    }
}

}  // namespace platform
