// The About window's logo sound: a WAV file played once, without waiting, through the wave
// layer's output device, and stopped on request.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "platform/wave/wavetypes.h"

namespace platform {
class WaveOut;
}

class LogoSound : public QObject {
    Q_OBJECT
public:
    explicit LogoSound(QObject* parent = nullptr);
    ~LogoSound() override;

    // Starts the file on output device deviceId (-1: the first); false when it is empty, holds
    // no sound or no device opens. A sound already playing is stopped first.
    bool Play(const QString& path, int deviceId = -1);
    void Stop();
    bool IsPlaying() const { return m_device != nullptr; }

    // The longest sound played.
    static constexpr int kMaxSeconds = 60;

signals:
    void finished();

private:
    platform::WaveOut* m_device = nullptr;
    platform::WaveHeader m_header;
    QByteArray m_pcm;
};
