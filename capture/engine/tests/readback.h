// What a recording holds, read back through its own audio class as 16-bit mono PCM.
#pragma once

#include "shared/audiofiles/avaudio.h"
#include "shared/logtypes/iaudiofile.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace enginetest {

// Every frame of the file at path as 16-bit mono at rate; empty when it cannot be read.
inline std::vector<qint16> readBack(const QString& path, int rate)
{
    std::vector<qint16> out;
    auto file = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClassForFile(path));
    if (!file)
        return out;
    file->setMemFormat(WaveFormatRecord::pcm(quint32(rate), 1, 16));
    if (file->OpenAudioFile(path, fmRead) != 0 || !file->AudioOpen())
        return out;
    file->InitialiseCompression();
    QByteArray buffer(4 * rate, '\0');
    for (qint32 got; (got = file->ReadAudioData(buffer.data(), 1.0f)) > 0;) {
        const auto* s = reinterpret_cast<const qint16*>(buffer.constData());
        out.insert(out.end(), s, s + got / 2);
    }
    (void)file->CloseAudioFile();   // a reader's close loses nothing
    return out;
}

}  // namespace enginetest
