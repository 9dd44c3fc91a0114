// The unit table, line numbering, line counts and the output-line writer.
#include "capture/engine/hardware/hardwareapi.h"

#include "capture/engine/hardware/hardwarecards.h"
#include "platform/dio/dio.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/general/bdgeneral.h"

#include <limits>

namespace HardwareAPI {

namespace {

// Holds the units in slots 1 to kUnitCount; slot 0 exists only so that unit numbers can index
// directly, and Unit refuses it. The array is built on first use, so other static initialisers may
// call in here.
std::array<HardwareUnit, kUnitCount + 1>& table()
{
    static std::array<HardwareUnit, kUnitCount + 1> units;
    return units;
}

bool g_busy = false;
WarningHandler g_warning;

}  // namespace

// The reference points into the table itself, so writes through it change the unit for every
// reader. A number outside 1 to kUnitCount raises error 9 instead of reaching slot 0 or running
// past the end.
HardwareUnit& Unit(int n)
{
    if (n < 1 || n > kUnitCount)
        throw RaisedError(9, QStringLiteral("HardwareAPI.Unit"), QStringLiteral("Subscript out of range"));
    return table()[size_t(n)];
}

void ResetTable()
{
    // The slots are overwritten in place: a reference taken earlier from Unit stays valid but now
    // shows default values.
    table() = {};
}

qint32 MakeLineId(qint32 unit, qint32 line)
{
    // Worked out in 64 bits so that a result too large for qint32 is seen and raised as error 6
    // rather than wrapping.
    const qint64 id = (qint64(unit) - 1) * 100 + line;
    if (id < std::numeric_limits<qint32>::min() || id > std::numeric_limits<qint32>::max())
        throw RaisedError(6, QStringLiteral("HardwareAPI.MakeLineId"), QStringLiteral("Overflow"));
    return qint32(id);
}

void SplitLineId(qint32 lineId, qint32& unit, qint32& line)
{
    unit = (lineId - 1) / 100 + 1;
    line = lineId % 100;
    if (line == 0)
        line = 100;
}

HardwareLineRecord GetHardwareLine(qint16 lineIndex)
{
    if (lineIndex < 0 || lineIndex > 299)
        return {};
    return table()[size_t(lineIndex / 100 + 1)].Lines[size_t(lineIndex % 100 + 1)];
}

HardwareLineRecord ReadHardwareLine(qint16 lineId)
{
    if (lineId < 1 || lineId > 300)
        return {};
    qint32 unit = 0, line = 0;
    SplitLineId(lineId, unit, line);
    return table()[size_t(unit)].Lines[size_t(line)];
}

// Records the line's new state and then announces it. False means only that the id is outside 1 to
// 300: a unit with card type 0 or an unknown mode changes no record, yet is still broadcast and
// gives true.
bool SetOutputLine(qint16 lineId, qint32 mode)
{
    if (lineId < 1 || lineId > 300)
        return false;
    qint32 unit = 0, line = 0;
    SplitLineId(lineId, unit, line);
    const bool wasBusy = g_busy;
    g_busy = true;
    HardwareUnit& u = table()[size_t(unit)];
    if (u.CardType != 0) {
        HardwareLineRecord& rec = u.Lines[size_t(line)];
        switch (mode) {
        case 0:
            rec.State = false;
            rec.Flashing = false;
            // Clearing the day drops the end time that an earlier mode 3 may have left.
            rec.PulseEnd.Day = 0;
            break;
        case 1:
            rec.State = true;
            rec.Flashing = false;
            rec.PulseEnd.Day = 0;
            break;
        case 2:
            rec.State = true;
            rec.Flashing = true;
            rec.PulseEnd.Day = 0;
            break;
        case 3:
            rec.State = true;
            rec.Flashing = false;
            // Only the end of the one-second pulse is noted here; this function does not wait for
            // it or switch the line off.
            rec.PulseEnd = DateTimeUtilities::AddSeconds(1.0f, DateTimeUtilities::Now());
            break;
        default:
            break;
        }
        // The change is reported here; a poll or a card's next report must not report it again.
        if (mode >= 0 && mode <= 3)
            rec.LastState = rec.State;
    }
    // Sent after the record is updated, so whoever reads the line during the broadcast finds its
    // new state.
    HardwareCards::BroadcastLineChange(qint16(unit), qint16(line));
    g_busy = wasBusy;
    return true;
}

// Card type 4 is asked through the driver; the other known types have fixed counts, and an unknown
// type returns false with the counts untouched. For types 1 to 3 each count equals the total, so
// inputs and outputs must not be added up.
bool QueryAdvantechDevice(qint32 cardType, qint32 deviceNumber, qint16& total, qint16& inputs, qint16& outputs,
                          bool silent)
{
    switch (cardType) {
    case 0:
        total = inputs = outputs = 0;
        return true;
    case 1:
        total = inputs = outputs = 24;
        return true;
    case 2:
        total = inputs = outputs = 48;
        return true;
    case 3:
        total = inputs = outputs = 8;
        return true;
    case 5:
        total = inputs = 4;
        outputs = 0;
        return true;
    case 4:
        break;
    default:
        return false;
    }
    // Defaults for type 4, which stand when the device number is negative. They also remain in the
    // caller's variables after a failed query, so the counts are to be used only when the result
    // is true.
    total = 32;
    inputs = 16;
    outputs = 16;
    if (deviceNumber < 0)
        return true;
    platform::DioDriver& driver = platform::Dio::driver();
    auto warn = [&](const QString& what, qint32 code) {
        ShowWarning(what + QStringLiteral("\n\n") + driver.errorText(code).left(80), silent);
    };
    qintptr handle = 0;
    qint32 rc = 0;
    try {
        rc = driver.deviceOpen(deviceNumber, handle);
    } catch (const RaisedError& e) {
        ShowFailure(QStringLiteral("Calling the Advantech Driver"), e.Number, e.Description, silent);
        return false;
    } catch (const std::exception& e) {
        ShowFailure(QStringLiteral("Calling the Advantech Driver"), 0, QString::fromLocal8Bit(e.what()), silent);
        return false;
    }
    if (rc != 0) {
        warn(QStringLiteral("There was a problem connecting to the Advantech Card, and the error message was:"), rc);
        return false;
    }
    // From here on the device is open: failures clear this flag instead of returning, so that
    // deviceClose is still reached.
    bool ok = true;
    platform::DioFeatures features;
    rc = driver.getFeatures(handle, features);
    if (rc != 0) {
        warn(QStringLiteral("There was a problem getting information about the Advantech Card, and the error message was:"),
             rc);
        ok = false;
    } else {
        const qint16 board = features.BoardId;
        if (board == 6 || board == 8 || board == 9 || board == 39 || board == 153) {
            std::array<qint16, 10> codes{};
            rc = driver.getConfig(handle, codes);
            if (rc != 0) {
                warn(QStringLiteral("There was a problem getting information about the Advantech Card, and the error "
                                    "message was:"),
                     rc);
                ok = false;
            } else {
                qint16 t = 0, in = 0, out = 0;
                // Only the first three codes count, each for a port of 8 lines. Codes 0, 1 and 3
                // give 8 + 0 + 4 = 12 inputs, 0 + 8 + 4 = 12 outputs and a total of 24. An
                // unlisted code adds to the total alone.
                for (int port = 0; port < 3; ++port) {
                    t = qint16(t + 8);
                    switch (codes[size_t(port)]) {
                    case 0:
                        in = qint16(in + 8);
                        break;
                    case 1:
                        out = qint16(out + 8);
                        break;
                    case 3:
                    case 4:
                        in = qint16(in + 4);
                        out = qint16(out + 4);
                        break;
                    default:
                        break;
                    }
                }
                total = t;
                inputs = in;
                outputs = out;
            }
        } else {
            inputs = features.DigitalInputs;
            outputs = features.DigitalOutputs;
            total = qint16(inputs + outputs);
        }
    }
    rc = driver.deviceClose(handle);
    // A failed close makes the whole query false, even when the counts were read.
    if (rc != 0) {
        warn(QStringLiteral("There was a problem disconnecting from the Advantech Card, and the error message was:"), rc);
        ok = false;
    }
    return ok;
}

void RefreshUnitPortCounts(HardwareUnit& unit, bool silent)
{
    // Works on copies because a query can fail after it has already written its defaults; the unit
    // keeps its earlier counts unless the query succeeds.
    qint16 total = unit.TotalLines, inputs = unit.InputLines, outputs = unit.OutputLines;
    if (QueryAdvantechDevice(unit.CardType, unit.CardBaseAddress, total, inputs, outputs, silent)) {
        unit.TotalLines = total;
        unit.InputLines = inputs;
        unit.OutputLines = outputs;
    }
}

// Tests for a device by opening it and closing it again; a refusal or an exception gives false,
// with no warning shown or logged.
bool ProbeAdvantechDevice(qint32 deviceNumber)
{
    platform::DioDriver& driver = platform::Dio::driver();
    qintptr handle = 0;
    try {
        if (driver.deviceOpen(deviceNumber, handle) != 0)
            return false;
        driver.deviceClose(handle);
    } catch (const std::exception&) {
        return false;   // the driver cannot be reached
    }
    return true;
}

void SetWarningHandler(WarningHandler handler)
{
    g_warning = std::move(handler);
}

// The text is logged in every case; silent holds back only the handler, which may also be unset.
void ShowWarning(const QString& text, bool silent)
{
    WriteDebugLog(text, dlProcedure);
    if (!silent && g_warning)
        g_warning(text);
}

QString ShowFailure(const QString& what, qint32 number, const QString& description, bool silent)
{
    QString sentence = QStringLiteral("There was a problem ") + what.trimmed();
    const QString d = description.trimmed();
    // The description is added only with a nonzero number; otherwise the sentence names just the
    // failed action.
    if (number != 0 && !d.isEmpty())
        sentence += QStringLiteral(" and the error's description was reported as : \n\n\"") + d + QLatin1Char('"');
    ShowWarning(sentence, silent);
    return sentence;
}

}  // namespace HardwareAPI
