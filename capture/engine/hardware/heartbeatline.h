// The heartbeat output line: set flashing once (the poll flashes it) or toggled by a timer on the
// clock every HWPulseInterval milliseconds. Changes of this line are never marked by the logs.
#pragma once

#include "platform/clock/clock.h"

#include <QObject>

class HeartbeatLine : public QObject {
    Q_OBJECT
public:
    static constexpr qint32 kMaxInterval = 65535;

    explicit HeartbeatLine(QObject* parent = nullptr);

    // HWPulseInterval of the product key in milliseconds: 0 when missing; a value outside 0 to
    // 65535 gives 0 with a debug line.
    static qint32 ReadInterval();
    // The heartbeat line's id (its unit and line), 0 when no heartbeat line is assigned.
    static qint32 LineId();

    // The main window's load: arms the toggle timer with interval; with 0 and a heartbeat line the
    // line is switched on flashing instead.
    void Start(qint32 interval);
    void Stop();
    bool TimerActive() const { return m_timer.isActive(); }
    qint32 Interval() const { return m_timer.interval(); }

    // One tick of the toggle timer: without a heartbeat line the timer switches itself off.
    void Tick();

private:
    platform::ClockTimer m_timer;   // tmrSlowHWPulse
};
