// Watches the frames a capture device delivers against its clock. Frames the clock says were
// captured that never came (a plug-in that drops them without an overrun, a stalled process, a
// card that was away) are a shortfall, to be owed as silence where the capture was last whole,
// so that later audio keeps its time. Not a shortfall: audio that is late and comes, the steps
// in which a card's position moves, and the card's own clock running a little slow or fast.
#pragma once

#include <QtGlobal>

#include <vector>

namespace platform {

class CaptureClockWatch {
public:
    // A shortfall counts once it comes to three quarters of the card's period, or to this when
    // the card does not say its period: a sound server that skips a single period loses that much,
    // and the audio after it would be early by as much. (A look lands just after the position's
    // step; the clock is read to the ms.)
    static constexpr qint64 kBoundMs = 20;
    // It is owed only when it has lasted this much of the clock (or four periods), over at least
    // kConfirmLooks looks, and then only the least of it seen meanwhile: audio that is late (a
    // preempted reader or server) adds to the shortfall and takes it back in a burst, so the
    // least of a window is what is lost; a lost period raises that least and keeps it raised.
    static constexpr qint64 kConfirmMs = 250;
    static constexpr int kConfirmLooks = 4;
    // A shortfall that grows by this much (or two periods) while in doubt is watched anew from
    // there, so that a loss coming on top of late audio is owed whole.
    static constexpr qint64 kRegrowMs = 50;
    // How far a card's clock may drift from the system's without that counting: 0.1 % (a crystal
    // is within 0.01 %; the system clock slews up to 0.05 % while it is corrected).
    static constexpr double kDriftAllowance = 0.001;
    // Silence owed for one loss at most: the most audio the capture queue holds. A loss longer
    // than that is said whole; the recorder's roll-overs place the audio after it.
    static constexpr qint64 kMaxOwedSeconds = 60;

    struct Shortfall {
        qint64 lostFrames = 0;    // 0: nothing to owe
        qint64 owedFrames = 0;    // at most kMaxOwedSeconds
        qint64 position = 0;      // the delivered frame count the silence goes after
        qint64 fromMs = 0;        // when the capture was last whole (the clock's ms of the epoch)
        bool overrun = false;     // the device reported an overrun
    };

    // periodFrames: the steps in which the device hands its audio on (0: in any).
    explicit CaptureClockWatch(int sampleRate, qint64 periodFrames = 0);

    // The device said that it lost audio (an overrun): the next shortfall counts whatever its size.
    void noteOverrun() { m_overrun = true; }

    // One look at the device, taken when it has handed over what it holds: due, the frames its
    // clock says it has captured since its start; delivered, the frames it handed on since then
    // (silence owed before included); pending, those it holds not yet handed on; wallMs, the
    // clock's time of the look (ms of the epoch); originMs, the clock's time at which due was 0 as
    // it stands now (a clock set since has moved it; -1: wallMs less due); fresh, how many of the
    // delivered frames came with this look (a clock set it shows holds from the first of them).
    // Answers what to owe now, if anything.
    Shortfall observe(qint64 due, qint64 delivered, qint64 pending, qint64 wallMs, qint64 originMs = -1, qint64 fresh = 0);
    // When the delivered frame was captured, in the clock's time (ms of the epoch): the card's
    // frames on the clock as it stood when they were captured (a clock set since moves only the
    // frames after it), with the card's usual lag and its drift allowed for. Known once the watch
    // has had its first look.
    bool looked() const { return m_started; }
    double clockMsOf(qint64 delivered) const;
    // The first delivered frame after `delivered` from which a clock set holds (the frames from it
    // on lie on the set clock); -1 when none is known.
    qint64 setAfter(qint64 delivered) const;
    // A shortfall is seen and not yet owed; the delivered frame count up to which the capture was
    // last whole (the owed silence would go there).
    bool inDoubt() const { return m_suspect; }
    qint64 wholeUpTo() const { return m_goodPosition; }

private:
    qint64 frames(qint64 ms) const { return ms * m_rate / 1000; }

    qint64 m_rate;
    qint64 m_bound;       // frames
    qint64 m_confirm;     // frames
    qint64 m_regrow;      // frames
    bool m_started = false;
    bool m_overrun = false;
    double m_baseline = 0;       // the usual lag (frames): its lower edge, drifting at most kDriftAllowance
    qint64 m_lastDue = 0;
    // The clock's time at which due was 0, from the delivered frame on which it holds: a new one
    // where the clock was set (a change of WallClockSteps::kNoticeMs or more), the latest moved
    // along with the clock's slew otherwise. The latest last; a few kept, for audio not stamped yet.
    struct Origin {
        qint64 from = 0;
        double ms = 0;
    };
    static constexpr size_t kOriginsKept = 8;
    std::vector<Origin> m_origins;
    // The last look at which the capture was whole.
    qint64 m_goodPosition = 0;
    qint64 m_goodMs = 0;
    // A shortfall seen and not yet owed: since which due frame, and the least excess seen since.
    bool m_suspect = false;
    qint64 m_suspectSince = 0;
    int m_looksInDoubt = 0;
    double m_leastExcess = 0;
};

}  // namespace platform
