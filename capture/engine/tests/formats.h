// Output formats for the engine tests, made through the audio class factory.
#pragma once

#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/logtypes/iaudioformat.h"

#include <memory>

namespace enginetest {

inline std::shared_ptr<IAudioFormat> wavFormat(int rate, int channels, int tag = 1)
{
    auto f = ChooseAudioClass(aftWAV);
    CommonFormat c = f->CommonFormat();
    c.setSampleRate(rate);
    c.setChannels(qint16(channels));
    c.setBitsPerSample(tag == 1 ? 16 : 4);
    c.setFormatTag(qint16(tag));
    f->setCommonFormat(c);
    return f;
}

// MP3 (4), OGG (8), MP2 (32); indirect: through a temporary WAV and the conversion tool.
inline std::shared_ptr<IAudioFormat> codecFormat(int type, int rate, int channels, int kbps, bool indirect = false)
{
    auto f = ChooseAudioClass(type);
    CommonFormat c = f->CommonFormat();
    c.setSampleRate(rate);
    c.setChannels(qint16(channels));
    c.setBitRate(kbps);
    f->setCommonFormat(c);
    if (auto nct = std::dynamic_pointer_cast<CAudioNCT>(f))
        nct->setWriteIndirect(indirect);
    return f;
}

inline std::shared_ptr<IAudioFormat> wmaFormat(int profile, bool indirect = false)
{
    auto f = std::make_shared<CAudioWMA>();
    f->setProfileNum(profile);
    f->setWriteIndirect(indirect);
    return f;
}

}  // namespace enginetest
