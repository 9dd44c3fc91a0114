// The captured audio a wave input holds until its owner's blocks take it: a ring of what the
// source delivered, and between it runs of silence, each at its place: silence owed for audio
// that never came, and silence standing in for audio the full ring could not keep. Places are
// counted in the bytes the source offered (kept or not). Silence takes no room in the ring. Not
// thread-safe: the device locks around it.
#pragma once

#include <QtGlobal>

#include <deque>
#include <memory>

namespace platform {

class CaptureQueue {
public:
    // capacity: the ring's bytes; longestSilence: the most silence one run stands in with.
    CaptureQueue(qint64 capacity, qint64 longestSilence);

    // Bytes a reader can take now: audio and silence (up to a hold).
    qint64 size() const;
    // Bytes the source has offered so far (a place for silence is given in these).
    qint64 offered() const { return m_offered; }

    // Appends whole frames of audio as far as the ring has room; the rest (the end of data,
    // whole frames) is not kept, and silence stands in for it (up to longestSilence a run).
    // Answers the bytes not kept.
    qint64 push(const char* data, qint64 bytes, qint64 frameBytes);
    // Silence of bytes placed after the first offeredBefore bytes the source offered; where the
    // reader has passed that place, at the reading point.
    void owe(qint64 offeredBefore, qint64 bytes);
    // Takes up to bytes, audio and silence in their order; answers the bytes taken.
    qint64 take(char* out, qint64 bytes);
    // Holds back the audio offered from this place on (or from the reading point, when the reader
    // has passed it): silence may still come to go before it. release() lets it go.
    void holdFrom(qint64 offeredAt);
    void release() { m_hold = -1; }
    // Drops everything held (a reset).
    void clear();

private:
    struct SilenceRun {
        qint64 at;         // offered bytes before it
        qint64 bytes;      // silence to give
        qint64 replaces;   // offered bytes it stands in for (not kept)
    };
    void addRun(qint64 at, qint64 bytes, qint64 replaces);

    std::unique_ptr<char[]> m_ring;   // pages are touched only as far as the queue ever gets deep
    qint64 m_capacity = 0;
    qint64 m_longestSilence = 0;
    qint64 m_read = 0;
    qint64 m_audioBytes = 0;
    qint64 m_offered = 0;
    qint64 m_passed = 0;                // offered bytes the reader has passed
    qint64 m_hold = -1;                 // offered bytes from which the reader waits; -1: none
    std::deque<SilenceRun> m_silence;   // in place order
    qint64 m_silenceBytes = 0;
};

}  // namespace platform
