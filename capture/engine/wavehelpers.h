// Questions about the wave devices and display texts of formats, for the settings, the wizard,
// the options dialog and the recorder.
#pragma once

#include "shared/logtypes/waveformatrecord.h"

#include <QString>

namespace MultimediaAPI {

// Whether the device id (from 0) takes 16-bit PCM at 11025, 22050 or 44100 Hz, mono for 1
// channel and stereo for any other count. Other rates, and ids beyond the devices, give false.
bool IsWaveInFormatSupported(qint16 iDevice, qint32 lSampleRate, qint16 iChannels);
bool IsWaveOutFormatSupported(qint16 iDevice, qint32 lSampleRate, qint16 iChannels);
// The name of device number lDevice (from 1); "PID = n : MID = m" while debugging (the ALSA
// device and card numbers, 0 for virtual devices); empty beyond the devices.
QString GetWaveInDeviceName(qint32 lDevice);
QString GetWaveOutDeviceName(qint32 lDevice);
QString DescribeWaveFormatRecord(const WaveFormatRecord& format);
// "Windows WAV (WAV)", "MPEG Layer 3 (mp3)", "Ogg Vorbis", "Windows Media Audio (WMA)",
// "MPEG Layer 2 (mp2)"; empty for any other type.
QString GetFormatTypeDescription(qint32 lFormatType);

}  // namespace MultimediaAPI
