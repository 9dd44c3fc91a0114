// The heartbeat output line: toggled every HWPulseInterval milliseconds so that outside equipment
// sees the capture program alive; with an interval of 0 it is set flashing once and the hardware
// poll flashes it.
#pragma once

#include "platform/clock/clock.h"

#include <QObject>

class HeartbeatPulse : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxIntervalMs = 65535;

    explicit HeartbeatPulse(QObject* parent = nullptr);

    // The line id of the heartbeat line: its number within its unit (HardwareCards::FlashingLine)
    // on the unit whose line carries "System Heartbeat" (unit 1 when none does); 0 without one.
    static qint16 LineId();

    // The main window's load: interval in ms (a value outside 0..65535 is taken as 0, with a
    // debug line). 0 sets the line flashing; otherwise the timer toggles it.
    void Arm(qint64 intervalMs);
    // Back to the state Arm gave (the error list restores the heartbeat after an error is cleared).
    void Restore();
    // The error list's stop on an error: the line off, the timer (when it toggles) disabled.
    void StopOnError();
    void Stop();
    bool isArmed() const { return m_timer.isActive(); }
    int interval() const { return m_interval; }
    // tmrSlowHWPulse_Timer.
    void Tick();

private:
    platform::ClockTimer m_timer;
    int m_interval = 0;
};
