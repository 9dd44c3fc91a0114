// The second output path: one looping ring of audio that the owner writes into at any offset
// and the device plays round and round (the play control's DirectX mode).
#pragma once

#include "platform/wave/wavetypes.h"

#include <QObject>
#include <QPointer>

#include <vector>

namespace platform {

class WaveOut;

class WaveRingOut : public QObject {
    Q_OBJECT
public:
    // Opens output device id (-1: the mapper) with a ring of ringBytes, played in pieces of
    // segmentBytes. Returns a result code; *ring is owned by the caller.
    static int open(WaveRingOut** ring, int id, const WaveFormat& format, quint32 ringBytes, quint32 segmentBytes);
    ~WaveRingOut() override;

    quint32 size() const { return quint32(m_ring.size()); }
    int write(quint32 offset, const char* data, quint32 length);   // wraps at the end of the ring
    int play();                                                     // looping
    int stop();                                                     // emits stopped() afterwards
    bool isPlaying() const { return m_playing; }
    int currentPosition(quint32* playCursor, quint32* writeCursor) const;
    int setVolume(quint32 volume);

signals:
    void stopped();

private:
    WaveRingOut(WaveOut* device, quint32 ringBytes, quint32 segmentBytes);
    void feed();
    void onBlockDone(platform::WaveHeader* header);

    QPointer<WaveOut> m_device;
    std::vector<char> m_ring;
    quint32 m_segment;
    static constexpr int kPieces = 3;
    std::vector<char> m_pieceMemory;
    WaveHeader m_pieces[kPieces];
    quint32 m_playCursor = 0;
    quint32 m_feedCursor = 0;
    bool m_playing = false;
};

}  // namespace platform
