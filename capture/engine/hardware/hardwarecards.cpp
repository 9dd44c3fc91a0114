// Hardware card settings in the registry, the heartbeat line, and line changes to the recorders.
#include "capture/engine/hardware/hardwarecards.h"

#include "capture/engine/clogrecorder.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/clog.h"

#include <QPointer>

#include <algorithm>
#include <limits>
#include <vector>

namespace HardwareCards {

namespace {

using SettingsKeys::kCaptureKey;

qint16 g_flashingLine = -1;
int g_flashingUnit = 0;   // the unit of the heartbeat line
bool g_momentary[4][101] = {};
// Hands out a reference, so callers change the one list. Being a local static, it is built on
// first use and is ready even for a caller that runs during static initialisation.
std::vector<CLogRecorder*>& recorders()
{
    static std::vector<CLogRecorder*> list;
    return list;
}
std::function<void()> g_refresh;
std::function<void()> g_notify;
// Meaningful only once g_warned is true; until then the first notice goes out without a comparison
// of times.
SDate g_lastWarning;
bool g_warned = false;

// A stored number for a 16-bit field: a value beyond 16 bits keeps the default, with a debug line.
qint16 read16(const QString& key, const QString& name, qint16 def)
{
    // Read at full width first, because a direct narrowing would turn 70000 into 4464 and pass it
    // off as a real setting.
    const qint32 v = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, name, def);
    if (v < std::numeric_limits<qint16>::min() || v > std::numeric_limits<qint16>::max()) {
        WriteDebugLog(QStringLiteral("Value ") + name + QStringLiteral(" of ") + key + QStringLiteral(" (") +
                          QString::number(v) + QStringLiteral(") does not fit 16 bits: using ") + QString::number(def),
                      dlProcedure);
        return def;
    }
    return qint16(v);
}

}  // namespace

QString UnitKey(int unit)
{
    return kCaptureKey + QStringLiteral("\\HardwareCards\\") + QString::number(unit);
}

qint16 FlashingLine()
{
    return g_flashingLine;
}

int FlashingUnit()
{
    return g_flashingUnit;
}

bool MomentaryLine(int unit, int line)
{
    // The bounds match the array exactly, so an odd unit or line number reads as not momentary
    // instead of reaching past the table.
    if (unit < 0 || unit > 3 || line < 0 || line > 100)
        return false;
    return g_momentary[unit][line];
}

void setMomentaryLine(int unit, int line, bool momentary)
{
    if (unit >= 0 && unit <= 3 && line >= 0 && line <= 100)
        g_momentary[unit][line] = momentary;
}

// Units must be taken in the order 1 to 3, since the first suitable one gets the heartbeat line.
// The table is changed in place, and nothing is written to the registry here.
void LoadHardwareCards()
{
    // Without this reset a second load would find a heartbeat already chosen and keep the old
    // line, even if its card had gone.
    g_flashingLine = -1;
    g_flashingUnit = 0;
    for (auto& unit : g_momentary)
        std::fill(std::begin(unit), std::end(unit), false);
    for (int n = 1; n <= 3; ++n) {
        const QString key = UnitKey(n);
        HardwareUnit& unit = HardwareAPI::Unit(n);
        unit.CardType = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("CardType"), 0);
        unit.CardBaseAddress = read16(key, QStringLiteral("CardBaseAddress"), 0);
        unit.ComPortNo = read16(key, QStringLiteral("ComPortNo"), 2);
        WriteDebugLog(QStringLiteral("Read Settings for Hardware Card %1: Type=%2; BaseAddr=%3; ComPort=%4")
                          .arg(n)
                          .arg(unit.CardType)
                          .arg(unit.CardBaseAddress)
                          .arg(unit.ComPortNo),
                      dlProcedure);
        // Has to follow the reads of type and base address, from which the counts are worked out.
        // It runs silently, so a card that fails to answer raises no warning box during a load.
        HardwareAPI::RefreshUnitPortCounts(unit, true);
        WriteDebugLog(QStringLiteral("Set Line Counts: Total=%1; Input=%2; Output=%3")
                          .arg(unit.TotalLines)
                          .arg(unit.InputLines)
                          .arg(unit.OutputLines),
                      dlProcedure);
        // A card without lines is switched off in the table, so the poll passes it by. The stored
        // type stays as it was until the unit is next saved, which then writes 0.
        if (unit.TotalLines == 0 && unit.CardType != 0) {
            unit.CardType = 0;
            WriteDebugLog(QStringLiteral("Disabling Card %1 since it has no lines").arg(n), dlProcedure);
        }
        WriteDebugLog(QStringLiteral("Reading Line Settings"), dlProcedure);
        // Sixteen lines per unit have stored settings, whatever the card's line count; records
        // above 16 keep what the table already holds.
        for (int l = 1; l <= 16; ++l) {
            HardwareLineRecord& line = unit.Lines[size_t(l)];
            const QString s = QString::number(l);
            line.PortType = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("PortType") + s, 0);
            line.PortActiveLow = read16(key, QStringLiteral("PortActiveLow") + s, 1);
            line.Description =
                RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Description") + s, QString());
            line.Colour = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Colour") + s, 0);
            g_momentary[n][l] = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Momentary") + s, 0) != 0;
            WriteDebugLog(QStringLiteral("Line %1: Type=%2; ActiveLow=%3; Description=%4; Colour=&H%5; MomentaryHardware=%6")
                              .arg(l)
                              .arg(line.PortType)
                              .arg(line.PortActiveLow)
                              .arg(line.Description)
                              .arg(QString::number(quint32(line.Colour), 16).toUpper())
                              .arg(g_momentary[n][l] ? QStringLiteral("True") : QStringLiteral("False")),
                          dlProcedure);
        }
        if (unit.TotalLines > 0 && unit.CardType == 4) {
            WriteDebugLog(QStringLiteral("Setting Line Directions"), dlProcedure);
            for (int l = 1; l <= std::min<int>(100, unit.InputLines + unit.OutputLines); ++l)
                unit.Lines[size_t(l)].PortType = l <= unit.InputLines ? 0 : 1;
        }
        // Only one heartbeat exists in the program. A unit with outputs but another card type
        // leaves the number at -1, so a later unit can still provide the line.
        if (unit.OutputLines > 0 && g_flashingLine == -1) {
            WriteDebugLog(QStringLiteral("Configuring System Heartbeat"), dlProcedure);
            if ((unit.CardType == 3 || unit.CardType == 4) && unit.TotalLines >= 1 && unit.TotalLines <= 100) {
                HardwareLineRecord& line = unit.Lines[size_t(unit.TotalLines)];
                line.PortType = 1;
                line.Description = QStringLiteral("System Heartbeat");
                g_flashingLine = unit.TotalLines;
                g_flashingUnit = n;
            }
        }
        WriteDebugLog(QStringLiteral("Finished Card %1\n").arg(n), dlProcedure);
    }
}

bool StoreUnit(int unitNumber, const HardwareUnit& unit, int describedLines)
{
    const QString key = UnitKey(unitNumber);
    // Each later result is combined as "write && ok", with the write on the left, so one failure
    // does not stop the remaining values from being stored but still makes the result false.
    bool ok = RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("CardType"), unit.CardType);
    ok = RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("CardBaseAddress"), unit.CardBaseAddress) && ok;
    ok = RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("ComPortNo"), unit.ComPortNo) && ok;
    for (int l = 1; l <= 16; ++l) {
        const HardwareLineRecord& line = unit.Lines[size_t(l)];
        const QString s = QString::number(l);
        ok = RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("PortType") + s, line.PortType) && ok;
        ok = RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("PortActiveLow") + s, line.PortActiveLow)
            && ok;
    }
    // The count is held to 0 to 100, so a negative value stores no descriptions and a large one
    // stays inside the line array.
    for (int l = 1; l <= qBound(0, describedLines, HardwareAPI::kLinesPerUnit); ++l) {
        const HardwareLineRecord& line = unit.Lines[size_t(l)];
        const QString s = QString::number(l);
        ok = RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Description") + s, line.Description,
                                         QString())
            && ok;
        ok = RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Colour") + s, line.Colour) && ok;
    }
    return ok;
}

void SaveHardwareCards()
{
    for (int n = 1; n <= 3; ++n)
        StoreUnit(n, HardwareAPI::Unit(n));
}

void RegisterRecorder(CLogRecorder* recorder)
{
    // Null and repeated registrations are ignored; a recorder listed twice would receive each
    // change twice.
    if (recorder && std::find(recorders().begin(), recorders().end(), recorder) == recorders().end())
        recorders().push_back(recorder);
}

void UnregisterRecorder(CLogRecorder* recorder)
{
    // Removing a recorder that was never registered changes nothing. The list holds plain
    // pointers, so a recorder has to be taken out before it is destroyed.
    recorders().erase(std::remove(recorders().begin(), recorders().end(), recorder), recorders().end());
}

void BroadcastLineChange(qint16 iUnit, qint16 iLine)
{
    // Only the heartbeat line itself is kept out: a line of the same number on another unit is
    // still reported.
    if (g_flashingLine != -1 && iLine == g_flashingLine && iUnit == g_flashingUnit)
        return;
    const std::vector<CLogRecorder*> list = recorders();   // a recorder may go away while one is called
    // The copy gives a stable sequence to walk, and the lookup in the live list skips a recorder
    // that was unregistered by an earlier call. One that registers during the loop first hears of
    // the next change.
    for (CLogRecorder* recorder : list)
        if (std::find(recorders().begin(), recorders().end(), recorder) != recorders().end())
            recorder->ProcessHardware(iUnit, iLine);
}

void setRefreshDisplay(std::function<void()> refresh)
{
    g_refresh = std::move(refresh);
}

void setNoHardwareNotice(std::function<void()> notice)
{
    g_notify = std::move(notice);
}

// Asks the recorder which physical lines its log uses and writes readable labels on them. A
// recorder without a log is left alone, and then the display is not refreshed either.
void AssignSilenceAlarmLines(CLogRecorder* recorder)
{
    if (!recorder || !recorder->Log())
        return;
    const auto& log = recorder->Log();
    auto warn = [] {
        const SDate now = DateTimeUtilities::CurrentSDate();
        // The time limit is shared by all recorders, so several logs without a line, or the left
        // and right halves of one log, produce one notice within the interval.
        if (!g_warned || DateTimeUtilities::SecondsBetween(now, g_lastWarning) > 10) {
            g_warned = true;
            g_lastWarning = now;
            if (g_notify)
                g_notify();
        }
    };
    auto isShared = [](qint32 unit, qint32 line) {
        return unit == 1 && line == HardwareAPI::Unit(1).TotalLines - 1;
    };
    auto label = [&](qint16 selector, const QString& suffix) {
        qint32 unit = 0, line = 0;
        // Selector 0 asks for the left line and 1 for the right; the combined case below uses 2. A
        // unit or line still at 0 means none was assigned.
        recorder->GetPhysicalSilenceLines(selector, unit, line);
        if (unit == 0 || line == 0) {
            warn();
            return;
        }
        HardwareLineRecord& rec = HardwareAPI::Unit(unit).Lines[size_t(std::clamp(line, 1, 100))];
        rec.Description = isShared(unit, line) ? QStringLiteral("SA All Other Logs")
                                               : QStringLiteral("SA Log ") + QString::number(log->logNum()) + suffix;
    };
    if (log->SAHWLine()) {
        if (log->SDMode() == 2) {
            WriteDebugLog(QStringLiteral("Set Left Alarm"), dlProcedure);
            label(0, QStringLiteral(": Left"));
            WriteDebugLog(QStringLiteral("Set Right Alarm"), dlProcedure);
            label(1, QStringLiteral(": Right"));
        } else {
            WriteDebugLog(QStringLiteral("Set Combo Alarm"), dlProcedure);
            qint32 unit = 0, line = 0;
            recorder->GetPhysicalSilenceLines(2, unit, line);
            if (unit == 0 || line == 0) {
                warn();
            } else if (isShared(unit, line)) {
                HardwareAPI::Unit(unit).Lines[size_t(line)].Description = QStringLiteral("SA All Other Logs");
            } else {
                WriteDebugLog(QStringLiteral("Set the hardware lines"), dlProcedure);
                const QString prefix = QStringLiteral("SA Log ") + QString::number(log->logNum());
                HardwareAPI::Unit(unit).Lines[size_t(line)].Description = prefix + QStringLiteral(": Combined");
                if (line + 1 <= 100)
                    HardwareAPI::Unit(unit).Lines[size_t(line + 1)].Description = prefix + QStringLiteral(": Not in Use");
            }
        }
    }
    // Reached even when no line was found or the log has no hardware alarm, so the display follows
    // the table in those cases too.
    WriteDebugLog(QStringLiteral("Refresh Hardware Manager"), dlProcedure);
    if (g_refresh)
        g_refresh();
}

}  // namespace HardwareCards
