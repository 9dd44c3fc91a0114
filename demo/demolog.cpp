// Output formats and outputs of a demonstration log.
#include "demo/demolog.h"

#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"

namespace DemoLog {

std::shared_ptr<IAudioFormat> wavFormat(int sampleRate, int channels)
{
    std::shared_ptr<IAudioFormat> format = ChooseAudioClass(aftWAV);
    if (!format)
        return nullptr;
    CommonFormat settings = format->CommonFormat();
    settings.setSampleRate(sampleRate);
    settings.setChannels(qint16(channels));
    settings.setBitsPerSample(16);
    settings.setFormatTag(1);
    format->setCommonFormat(settings);
    return format;
}

std::shared_ptr<IAudioFormat> mp3Format(int sampleRate, int channels, int kbps)
{
    std::shared_ptr<IAudioFormat> format = ChooseAudioClass(aftMP3);
    if (!format)
        return nullptr;
    CommonFormat settings = format->CommonFormat();
    settings.setSampleRate(sampleRate);
    settings.setChannels(qint16(channels));
    settings.setBitRate(kbps);
    format->setCommonFormat(settings);
    if (auto nct = std::dynamic_pointer_cast<CAudioNCT>(format))
        nct->setWriteIndirect(false);
    return format;
}

void setOutputs(CLog& log, const std::vector<std::shared_ptr<IAudioFormat>>& formats)
{
    log.setOutputFormatCount(qint32(formats.size()));
    for (size_t i = 0; i < formats.size(); ++i) {
        const std::shared_ptr<ClogPeriods> output = log.AudioFormat(int(i));
        for (int period = 0; period < ClogPeriods::kPeriodCount; ++period)
            output->setPeriod(period, formats[i] ? formats[i]->Copy() : nullptr);
    }
}

}  // namespace DemoLog
