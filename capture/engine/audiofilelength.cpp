// Measures a file through the codec kit's information object.
#include "capture/engine/audiofilelength.h"

#include "shared/audiofiles/codeckit/audiofileinfo.h"

#include <QFileInfo>

#include <cmath>
#include <exception>

namespace AVAudio {

bool CheckAudioFileLength(const QString& sFileName, float fExpectedLength, float fTolerance)
{
    try {
        if (!QFileInfo(sFileName).isFile())
            return false;
        AudioFileInfo info;
        info.Open(sFileName);
        if (!info.IsOpen())
            return false;
        const double measured = double(info.Duration()) / 1000.0;
        const float difference = float(std::fabs(double(fExpectedLength) - measured));
        return difference <= fTolerance;
    } catch (const std::exception&) {
        return false;
    } catch (...) {
        return false;
    }
}

}  // namespace AVAudio
