// A wave output device: the owner writes blocks, the device plays them in order and reports each
// finished block on the owner's thread.
#pragma once

#include "platform/wave/wavetypes.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>

#include <atomic>
#include <condition_variable>

namespace platform {

class WaveOut : public QObject {
    Q_OBJECT
public:
    // Opens output device id (-1: the mapper, the first device). Returns a result code; on success
    // *device is a new parentless device owned by the caller (delete it with deleteLater()).
    static int open(WaveOut** device, int id, const WaveFormat& format);
    ~WaveOut() override;

    const WaveFormat& format() const { return m_format; }
    QString name() const { return m_name; }
    bool isOpen() const { return m_open; }

    int prepareHeader(WaveHeader* header);
    int unprepareHeader(WaveHeader* header);
    int write(WaveHeader* header);
    int pause();
    int restart();
    int reset();                          // every queued block comes back (reported), position 0
    int close();
    int getPosition(quint64* bytes) const;
    bool supportsVolume() const { return true; }
    int setVolume(quint32 volume);        // low word left, high word right, 0..65535 each
    int getVolume(quint32* volume) const;
    bool isPaused() const;
    quint64 underruns() const { return m_underruns.load(); }
    bool isQueued(const WaveHeader* header) const;
    // Blocks the caller until the block has been played (true) or timeoutMs of real time have
    // passed (false). A played block's report still follows through blockDone.
    bool waitUntilPlayed(WaveHeader* header, int timeoutMs);

signals:
    void blockDone(platform::WaveHeader* header);
    void deviceError(int code);

protected:
    WaveOut(const WaveFormat& format, const QString& name);
    // Called on the owner's thread when a block has been played to its end.
    void finishBlock(WaveHeader* header);
    // Any thread: schedules finishBlock on the owner's thread.
    void postFinished(WaveHeader* header);
    void postError(int code);
    virtual void queueChanged() {}                 // a block was written or playing resumed
    virtual void pauseChanged(bool paused) { Q_UNUSED(paused); }
    virtual void resetDevice() {}                  // m_mutex held: drop what the device holds; nothing in flight after it
    virtual void closeDevice() {}
    virtual void serviceWait() {}                  // waitUntilPlayed: let the device move on without an event loop

    mutable QMutex m_mutex;                        // guards the members below and the implementations' state
    // Waits on m_mutex itself, so that every unlock and relock is the mutex's own (checkers see them).
    std::condition_variable_any m_wake;
    QList<WaveHeader*> m_queue;                    // written, not yet finished, in order
    QSet<WaveHeader*> m_inFlight;                  // finished by the device, report not yet delivered
    quint32 m_offset = 0;                          // bytes of m_queue.first() already played
    bool m_paused = false;
    std::atomic<quint64> m_played{0};              // bytes played since open or the last reset
    std::atomic<quint32> m_volume{0xFFFFFFFFu};
    std::atomic<quint64> m_underruns{0};

private:
    void schedulePump();
    void pump();

    WaveFormat m_format;
    QString m_name;
    bool m_open = true;
    bool m_pumping = false;
    QList<WaveHeader*> m_done;
    std::atomic<bool> m_pumpScheduled{false};
};

}  // namespace platform
