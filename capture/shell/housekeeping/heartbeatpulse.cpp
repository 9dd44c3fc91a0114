// The heartbeat line's timer.
#include "capture/shell/housekeeping/heartbeatpulse.h"

#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "platform/errors/raisederror.h"
#include "shared/general/bdgeneral.h"

// Drives one output line as a sign of life. Arm stores the interval and Restore applies it: above
// 0 the timer toggles the line in Tick, at 0 the timer stops and the line is set once to state 2.
// StopOnError puts the line to 0 until Restore is called. The line id is worked out anew at each
// use, so changed card settings take effect without arming again.
HeartbeatPulse::HeartbeatPulse(QObject* parent) : QObject(parent), m_timer(this)
{
    connect(&m_timer, &platform::ClockTimer::timeout, this, &HeartbeatPulse::Tick);
}

qint16 HeartbeatPulse::LineId()
{
    // The card settings know the heartbeat line and the unit it is on.
    const qint16 line = HardwareCards::FlashingLine();
    const int unit = HardwareCards::FlashingUnit();
    if (line <= 0 || line > HardwareAPI::kLinesPerUnit || unit < 1 || unit > HardwareAPI::kUnitCount)
        return 0;
    try {
        return qint16(HardwareAPI::MakeLineId(unit, line));
    } catch (const RaisedError&) {
        return 0;
    }
}

void HeartbeatPulse::Arm(qint64 intervalMs)
{
    if (intervalMs < 0 || intervalMs > kMaxIntervalMs) {
        WriteDebugLog(QStringLiteral("HWPulseInterval %1 is outside 0 to 65535 ms: taken as 0").arg(intervalMs), dlAlways);
        intervalMs = 0;
    }
    m_interval = int(intervalMs);
    Restore();
}

void HeartbeatPulse::Restore()
{
    if (m_interval == 0) {
        m_timer.stop();
        const qint16 id = LineId();
        if (id > 0)
            HardwareAPI::SetOutputLine(id, 2);
        return;
    }
    m_timer.setInterval(m_interval);
    m_timer.start();
}

void HeartbeatPulse::StopOnError()
{
    const qint16 id = LineId();
    if (id > 0)
        HardwareAPI::SetOutputLine(id, 0);
    if (m_interval != 0)
        m_timer.stop();
}

void HeartbeatPulse::Stop()
{
    m_timer.stop();
}

void HeartbeatPulse::Tick()
{
    const qint16 id = LineId();
    // Without a line the timer ends itself, and a line set up later is toggled only after Arm or
    // Restore.
    if (id <= 0) {
        m_timer.stop();
        return;
    }
    const HardwareLineRecord record = HardwareAPI::ReadHardwareLine(id);
    // The new state comes from the line as read, not from a remembered one.
    HardwareAPI::SetOutputLine(id, record.State ? 0 : 1);
}
