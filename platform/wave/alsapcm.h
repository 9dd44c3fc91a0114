// ALSA PCM handling shared by the capture and playback devices: opening for 16-bit interleaved
// audio, result codes from ALSA errors, and giving up a PCM that went away.
#pragma once

#include "platform/wave/wavetypes.h"

#include <functional>

typedef struct _snd_pcm snd_pcm_t;

namespace platform {

// Opens and configures a PCM for 16-bit interleaved audio; returns a result code. *pcm and
// *periodFrames are written only on success.
int openAlsaPcm(const QString& name, bool capture, const WaveFormat& format, snd_pcm_t** pcm, unsigned* periodFrames);
int resultFromAlsa(int err);

// The PCM failed with err: logs it and reports WAVERR_DEVICELOST once per loss (lost keeps
// track), then closes it; *pcm is null afterwards so the device thread starts reopening.
void giveUpLostPcm(snd_pcm_t** pcm, int err, bool* lost, const QString& device, const std::function<void(int)>& report);

}  // namespace platform
