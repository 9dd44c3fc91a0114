// Heartbeat line: flashing by the poll or toggled by its own timer.
#include "capture/engine/hardware/heartbeatline.h"

#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"

namespace {
const QString kProductKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4");
}

HeartbeatLine::HeartbeatLine(QObject* parent)
    : QObject(parent)
{
    connect(&m_timer, &platform::ClockTimer::timeout, this, &HeartbeatLine::Tick);
}

qint32 HeartbeatLine::ReadInterval()
{
    const qint32 value = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("HWPulseInterval"), 0);
    if (value < 0 || value > kMaxInterval) {
        WriteDebugLog(QStringLiteral("HWPulseInterval %1 is outside 0 to %2 milliseconds: using 0").arg(value).arg(kMaxInterval),
                      5);
        return 0;
    }
    return value;
}

qint32 HeartbeatLine::LineId()
{
    // Both values must be set: a line of 0 or below, or a unit below 1, gives 0, which Start and
    // Tick take as no heartbeat line.
    const qint16 line = HardwareCards::FlashingLine();
    const int unit = HardwareCards::FlashingUnit();
    if (line <= 0 || unit < 1)
        return 0;
    return HardwareAPI::MakeLineId(unit, line);
}

void HeartbeatLine::Start(qint32 interval)
{
    // Stopped before anything else, so a restart with 0 leaves no old toggle running against the
    // poll's flashing.
    m_timer.stop();
    if (interval < 0 || interval > kMaxInterval)
        interval = 0;
    if (interval == 0) {
        if (LineId() > 0)
            HardwareAPI::SetOutputLine(qint16(LineId()), 2);
        return;
    }
    m_timer.setInterval(interval);
    m_timer.start();
}

void HeartbeatLine::Stop()
{
    m_timer.stop();
}

void HeartbeatLine::Tick()
{
    // Looked up at each tick, so a changed line takes effect without a restart; once stopped here,
    // the timer runs again only through Start.
    const qint32 id = LineId();
    if (id <= 0) {
        m_timer.stop();
        return;
    }
    // The line's state is the only memory of the phase: a full cycle takes two ticks, 1000 ms with
    // an interval of 500.
    const bool on = HardwareAPI::ReadHardwareLine(qint16(id)).State;
    HardwareAPI::SetOutputLine(qint16(id), on ? 0 : 1);
}
