// Virtual capture devices: signal generators and a looping file player, paced by the clock;
// declared skips drop stretches of their audio without a word, as a plug-in that loses frames.
#pragma once

#include "platform/clock/wallclocksteps.h"
#include "platform/wave/wavedevices.h"
#include "platform/wave/wavein.h"

#include "platform/wave/audiofiledecoder.h"
#include "platform/wave/tonecycle.h"

#include <memory>
#include <utility>
#include <vector>

namespace platform {

class WavePacer;

class VirtualWaveIn : public WaveIn {
    Q_OBJECT
public:
    static int create(WaveIn** device, const WaveDeviceInfo& info, const WaveFormat& format);

    // Fills frames [first, first + count) of the source into out (interleaved 16-bit).
    // The file player's frames come from its decoder instead (silence here).
    static void generate(const WaveDeviceInfo& info, const WaveFormat& format, qint64 first, qint64 count, qint16* out);

    // The file player's decoder (nullptr for the generators; tests).
    const AudioFileDecoder* fileDecoder() const { return m_decoder.get(); }

protected:
    int startSource() override;
    void stopSource() override;
    void closeSource() override;
    void catchUpSource() override;

private:
    VirtualWaveIn(const WaveDeviceInfo& info, const WaveFormat& format);
    void produce(qint64 totalFrames);
    void fillTone(qint64 first, qint64 count, qint16* out) const;
    // From frame f on: the frames of a declared skip left (0: none here) and the frames before
    // the next skip begins (-1: none ahead).
    qint64 skipAt(qint64 f) const;
    qint64 untilSkip(qint64 f) const;

    WaveDeviceInfo m_info;
    std::unique_ptr<AudioFileDecoder> m_decoder;   // File only: decodes as it plays
    WavePacer* m_pacer;
    qint64 m_framesMade = 0;      // frames generated since open: the source never restarts its signal
    qint64 m_framesAtStart = 0;
    std::vector<qint16> m_scratch;
    std::vector<ToneCycle> m_tones;   // Tone only: one per channel
    std::vector<std::pair<qint64, qint64>> m_skips;   // [first frame, end frame) from the opening
    qint64 m_startWallMs = 0;
    // The wall clock set since the start: the signal's frames take the clock's time as it stands.
    WallClockSteps m_wallSteps;
};

}  // namespace platform
