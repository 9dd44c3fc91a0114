// Logs with known bytes per hour for the planner's tests: PCM WAV outputs, whose size is exact.
#pragma once

#include <memory>

#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudionull.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"

// A PCM WAV format of bytesPerSecond / 2 frames a second, mono (2 bytes a frame).
inline std::shared_ptr<IAudioFormat> pcmFormat(int bytesPerSecond)
{
    auto f = std::make_shared<CAudioNCT>();
    f->SetFileFormat(aftWAV, bytesPerSecond / 2, 0, 1, 1);
    return f;
}

// One output; a period's format stores perSecond[p] bytes a second (0: "No Audio").
inline std::unique_ptr<CLog> plannerLog(qint16 number, const QString& name, qint32 standard, qint32 archive,
                                        qint32 remove, int prodPerSecond = 16000, int stdPerSecond = 8000,
                                        int arcPerSecond = 4000)
{
    auto log = std::make_unique<CLog>();
    log->setlogNum(number);
    log->setName(name);
    log->setOutputFormatCount(1);
    auto output = std::make_shared<ClogPeriods>();
    const int perSecond[3] = {prodPerSecond, stdPerSecond, arcPerSecond};
    for (int p = 0; p < 3; ++p)
        output->setPeriod(p, perSecond[p] > 0 ? pcmFormat(perSecond[p]) : std::make_shared<CAudioNull>());
    log->setAudioFormat(0, output);
    log->setDeleteHours(remove);
    log->setArchiveHours(archive);
    log->setStandardHours(standard);
    return log;
}
