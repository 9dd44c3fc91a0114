// The audio class factory: a format type or file name to an audio object, format display texts
// and the program-wide indirect-write flag.
#pragma once

#include "shared/audiofiles/audioformattable.h"
#include "shared/logtypes/iaudioformat.h"

#include <QString>
#include <memory>

namespace AVAudio {

// The class of the format table (audioformattable.h): aftWAV CAudioACM; aftMP3, aftOGG, aftMP2
// CAudioNCT; aftWMA CAudioWMA; aftNoAudio and aftNotAudio CAudioNull. Any other code is an error:
// no object, never a silent stand-in.
std::shared_ptr<IAudioFormat> ChooseAudioClass(qint32 FormatType);
// The object for a file by its extension (any case); no object for a file that is not audio.
std::shared_ptr<IAudioFormat> ChooseAudioClassForFile(const QString& sFile);
// The format type of the file's extension in the format table (any case); anything else aftNoAudio.
qint32 GetAudioTypeFromFile(const QString& sFile);
// "WAV (PCM) - 44KHz Stereo", "MP3 - 128kbps 44KHz Stereo", "MP3 - 128kbps " (short) ...
QString GetAVFormatDescription(const IAudioFormat* oFormat, bool bShortDesc);
QString GetAVFormatDescription(const std::shared_ptr<IAudioFormat>& oFormat, bool bShortDesc);

// The program's indirect-write flag given to every new MP3 and WMA object (false at start).
bool WriteIndirect();
void SetWriteIndirect(bool on);

// The program's WMA profile file, read by every new WMA object.
void SetWMAProfileFile(const QString& path);
QString WMAProfileFile();

}  // namespace AVAudio

using AVAudio::ChooseAudioClass;
using AVAudio::ChooseAudioClassForFile;
using AVAudio::GetAudioTypeFromFile;
using AVAudio::GetAVFormatDescription;
