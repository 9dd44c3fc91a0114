// A wave input device: the owner queues blocks, the device fills them in order from its own
// deep queue of captured audio and reports each full block on the owner's thread (at a reset,
// the partly filled one too). Audio the capture loses is owed as silence at its place and
// reported (audioLost), so the audio after it keeps its time.
#pragma once

#include "platform/wave/captureclockwatch.h"
#include "platform/wave/capturequeue.h"
#include "platform/wave/wavetypes.h"

#include <QList>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <memory>
#include <optional>

namespace platform {

class WaveIn : public QObject {
    Q_OBJECT
public:
    // Opens input device id (-1: the mapper, the first device). Returns a result code; on success
    // *device is a new parentless device owned by the caller (delete it with deleteLater()).
    static int open(WaveIn** device, int id, const WaveFormat& format);
    ~WaveIn() override;

    const WaveFormat& format() const { return m_format; }
    QString name() const { return m_name; }
    bool isOpen() const { return m_open; }

    int prepareHeader(WaveHeader* header);
    int unprepareHeader(WaveHeader* header);
    int addBuffer(WaveHeader* header);
    int start();
    int stop();                          // capture pauses; queued blocks stay queued
    // Stops and gives back every queued block: those that the audio captured so far fills (the
    // last one partly) are reported with their recorded length, the others go back unreported.
    int reset();
    // Reports now, in order, the queued blocks that the audio captured so far fills, the last one
    // partly (whole frames; nothing when no audio waits), and goes on capturing into the blocks
    // still queued: an owner that needs every frame up to this moment without stopping. A handler
    // asking from inside a pass gets WAVERR_STILLPLAYING: the pass it is in hands over the rest.
    int handOverCaptured();
    int close();
    int getPosition(quint64* bytes) const;
    quint64 overruns() const { return m_overruns.load(); }

signals:
    // Emitted on the owner's thread, in capture order, after the blocks reported before it.
    void blockDone(platform::WaveHeader* header);
    // Problems the device meets on its own (WAVERR_OVERRUN, WAVERR_DEVICELOST, ...).
    void deviceError(int code);
    // Audio was lost; silence stands in for it in the blocks, at its place.
    void audioLost(const platform::CaptureGap& gap);

protected:
    WaveIn(const WaveFormat& format, const QString& name);
    // A source's look at its frames against its clock, taken with the audio it pushes: due, the
    // frames its clock says it has captured since the watch started; pending, those it holds
    // and has not pushed yet; wallMs, the clock's time of the look (ms of the epoch, UTC);
    // originMs, the clock's time at which due was 0, as the clock stands now (-1: wallMs less due).
    struct ClockLook {
        qint64 due = 0;
        qint64 pending = 0;
        qint64 wallMs = 0;
        qint64 originMs = -1;
    };
    // Captured audio from the source; any thread (one at a time). With a look, the watch judges
    // the capture (startWatch) before the owner can take the audio: a shortfall is owed as
    // silence where the capture was last whole, and the audio after that place is held back
    // while the watch is in doubt.
    void pushAudio(const char* data, qint64 bytes, const ClockLook* look = nullptr);
    // A new watch of the source's frames against its clock (at its start): periodFrames, the
    // steps in which it hands audio on. Until then, and after stopWatch(), pushes are not judged.
    void startWatch(qint64 periodFrames);
    void stopWatch();
    // The source says it lost audio (an overrun): counted, and owed whatever its size.
    void noteOverrun();
    // Reports a device problem on the owner's thread; any thread.
    void postError(int code);
    virtual int startSource() = 0;
    virtual void stopSource() = 0;
    virtual void closeSource() = 0;
    // Brings the source's audio up to this moment into the queue (a source that captures in
    // steps of its own); the default has nothing waiting.
    virtual void catchUpSource() {}

private:
    void schedulePump();
    void pump();
    // After a pass: what the next one needs before it can fill the first queued block.
    void armPump();
    qint64 takeAudio(char* out, qint64 bytes);           // all of bytes or nothing
    qint64 takeAvailable(char* out, qint64 most);        // whole frames, up to most
    qint64 wholeFramesOf(const WaveHeader* h) const;     // what a block can hold in whole frames
    qint64 fillOf(const WaveHeader* h);                  // what the next block is filled with
    void postGap(const CaptureGap& gap);
    // Where a block of this many bytes, about to be handed on from the device's position, lies:
    // its first frame and when it was captured (the watch's clock; without a watch, the moment it
    // is handed on less what it and the audio queued behind it hold).
    void stampBlock(WaveHeader* header, qint64 bytes);
    // Under the queue's lock: the watch's judgement of a push. Answers a loss to report.
    std::optional<CaptureGap> judge(const ClockLook& look, qint64 freshFrames);
    void releaseHeld();

    WaveFormat m_format;
    QString m_name;
    bool m_open = true;
    bool m_started = false;
    bool m_pumping = false;
    QList<WaveHeader*> m_queue;
    quint64 m_position = 0;

    QMutex m_fifoMutex;
    CaptureQueue m_fifo;                 // captured audio not yet in a block
    bool m_overflowing = false;
    CaptureGap m_overflow;               // the audio the full queue has not kept, this time
    std::optional<CaptureClockWatch> m_watch;
    qint64 m_owedBytes = 0;              // silence owed for what the watch found missing
    qint64 m_streamFrames = 0;           // frames pushed and owed since the device opened
    qint64 m_pumpAt = 0;                 // fifo bytes that let a pass fill the first queued block
    std::atomic<bool> m_pumpScheduled{false};
    std::atomic<quint64> m_overruns{0};
};

}  // namespace platform
