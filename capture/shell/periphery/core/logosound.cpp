// Playing the logo sound.
#include "capture/shell/periphery/core/logosound.h"

#include <QFile>
#include <QtEndian>

#include "platform/wave/audiofiledecoder.h"
#include "platform/wave/waveout.h"

namespace {
// Channels, rate and frame count of a RIFF WAVE file, from its "fmt " and "data" chunks.
bool readWaveShape(const QString& path, int& channels, int& rate, qint64& frames)
{
    // Walks the chunks in file order until "data" is reached; the outputs count only when the
    // result is true, since a failure can leave some of them set.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(12);
    // Bytes 4 to 7 hold the RIFF length, which is not checked; the form type "WAVE" follows at
    // offset 8.
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return false;
    int blockAlign = 0;
    while (!f.atEnd()) {
        const QByteArray ck = f.read(8);
        if (ck.size() < 8)
            break;
        const quint32 size = qFromLittleEndian<quint32>(ck.constData() + 4);
        if (ck.startsWith("fmt ")) {
            const QByteArray fmt = f.read(qMin<quint32>(size, 64));
            if (fmt.size() < 16)
                return false;
            channels = qFromLittleEndian<quint16>(fmt.constData() + 2);
            rate = int(qFromLittleEndian<quint32>(fmt.constData() + 4));
            blockAlign = qFromLittleEndian<quint16>(fmt.constData() + 12);
            // Goes back to the chunk's start, then past its full size and the pad byte of an odd
            // size: 17 bytes of content advance 18.
            f.seek(f.pos() - fmt.size() + size + (size & 1));
        } else if (ck.startsWith("data")) {
            // Without an earlier "fmt " chunk there is no frame size to divide by.
            if (blockAlign <= 0)
                return false;
            // A size larger than the rest of the file is cut to what is there. With 4-byte frames,
            // 176400 bytes give 44100 frames.
            const qint64 available = qMin<qint64>(size, f.size() - f.pos());
            frames = available / blockAlign;
            return channels > 0 && channels <= 8 && rate >= 1000 && rate <= 192000 && frames > 0;
        } else {
            f.seek(f.pos() + size + (size & 1));
        }
    }
    return false;
}
}  // namespace

LogoSound::LogoSound(QObject* parent) : QObject(parent) {}

LogoSound::~LogoSound()
{
    Stop();
}

bool LogoSound::Play(const QString& path, int deviceId)
{
    // The playing block points into m_pcm, so the device must let go of it before the buffer is
    // resized.
    Stop();
    int channels = 0, rate = 0;
    qint64 frames = 0;
    if (!readWaveShape(path, channels, rate, frames))
        return false;
    frames = qMin<qint64>(frames, qint64(rate) * kMaxSeconds);
    platform::AudioFileDecoder decoder;
    QString error;
    if (!decoder.open(path, channels, rate, &error))
        return false;
    // Two bytes per 16-bit sample: 60 seconds of stereo at 44100 are 2646000 frames, or 10584000
    // bytes.
    m_pcm.resize(qsizetype(frames * channels * 2));
    decoder.read(reinterpret_cast<qint16*>(m_pcm.data()), frames);

    platform::WaveOut* device = nullptr;
    if (platform::WaveOut::open(&device, deviceId, platform::WaveFormat::pcm16(channels, rate)) != 0 || !device)
        return false;
    m_device = device;
    m_header = platform::WaveHeader{};
    m_header.data = m_pcm.data();
    m_header.bufferLength = quint32(m_pcm.size());
    connect(m_device, &platform::WaveOut::blockDone, this, [this](platform::WaveHeader* h) {
        if (h == &m_header) {
            // Stopping first means a slot on finished() sees IsPlaying() false and may call Play
            // again. A stop on request does not emit finished().
            Stop();
            emit finished();
        }
    });
    if (m_device->prepareHeader(&m_header) != 0 || m_device->write(&m_header) != 0) {
        Stop();
        return false;
    }
    return true;
}

void LogoSound::Stop()
{
    if (!m_device)
        return;
    platform::WaveOut* device = m_device;
    // Cleared before the device is touched, so a nested call to Stop returns at once.
    m_device = nullptr;
    // Disconnected before the reset, so a block handed back by it cannot be taken for a natural
    // end.
    device->disconnect(this);
    device->reset();
    device->unprepareHeader(&m_header);
    device->close();
    // Stop can run inside the device's own blockDone signal, where deleting it directly would
    // destroy the sender during its call.
    device->deleteLater();
}
