// Output formats and outputs of a demonstration log.
#include "demo/demolog.h"

#include "shared/logmodel/cstream.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/logsettingsgroups.h"

namespace DemoLog {

// Makes format objects through the audio class factory, hands copies of them to a log's outputs
// and saves the log. The WAV and MP3 makers take the object's existing CommonFormat, change just
// the fields they name and store it back. Makers return null when the factory gives no usable
// object. setOutputs accepts such a null entry and passes it on as a null period format.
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
    // An MP3 object that is not a CAudioNCT fails this cast and is returned with its way of
    // writing unchanged.
    if (auto nct = std::dynamic_pointer_cast<CAudioNCT>(format))
        nct->setWriteIndirect(false);
    return format;
}

std::shared_ptr<IAudioFormat> wmaFormat(int profile)
{
    auto wma = std::dynamic_pointer_cast<CAudioWMA>(ChooseAudioClass(aftWMA));
    if (wma)
        wma->setProfileNum(profile);
    return wma;
}

void setOutputs(CLog& log, const std::vector<std::shared_ptr<IAudioFormat>>& formats)
{
    // The count is set before the loop, which asks the log for outputs 0 to count - 1.
    log.setOutputFormatCount(qint32(formats.size()));
    for (size_t i = 0; i < formats.size(); ++i) {
        const std::shared_ptr<ClogPeriods> output = log.AudioFormat(int(i));
        for (int period = 0; period < ClogPeriods::kPeriodCount; ++period)
            output->setPeriod(period, formats[i] ? formats[i]->Copy() : nullptr);
    }
}

bool saveAutostartLog(CLog& log, const QString& logFolder, int sampleRate, int channels)
{
    // Settings go first: if they cannot be written, no autostart stream is saved for this log.
    if (!log.SaveLog(logFolder, LogSettings::All))
        return false;
    CStream stream;
    stream.setLogNum(log.logNum());
    stream.setLogPath(logFolder);
    stream.setSoundCardDevNum(1);
    stream.setSampleRate(sampleRate);
    stream.setChannels(qint16(channels));
    stream.setChannelMode(2);
    stream.setEnabled(true);
    stream.setAutoStart(true);
    stream.SaveToDisk(-1);
    return true;
}

}  // namespace DemoLog
