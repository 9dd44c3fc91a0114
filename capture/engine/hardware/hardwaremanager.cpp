// Unit set-up and the 100 ms poll of the logic units.
#include "capture/engine/hardware/hardwaremanager.h"

#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "capture/engine/hardware/seriallogiccard.h"
#include "platform/dio/dio.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/general/bdgeneral.h"

#include <algorithm>

namespace {

// Opens the devices behind the three hardware units and polls them on a timer, moving input bits
// into the unit table and output states out to the cards. LoadSettings expects the table to be
// filled already; it clears the line states, opens what each card type needs and starts the timer.
// Each tick fixes one flash phase and sends each unit to the poll for its card type. Inputs pass
// through applyInput, outputs through outputOn, and a remembered byte per port avoids repeated
// writes. The boards listed here number their output ports after their input ports.
bool is8255StyleBoard(qint16 boardId)
{
    return boardId == 6 || boardId == 8 || boardId == 9 || boardId == 39 || boardId == 153;
}

// Whole ports of 8 needed for n lines: a partly used port is still read and written.
int portsFor(int lines)
{
    // Adding 7 before the division rounds up: 8 lines give 15 / 8 = 1 port, 9 lines give 16 / 8 =
    // 2.
    return lines <= 0 ? 0 : (lines + 7) / 8;
}

}  // namespace

HardwareManager::HardwareManager(QObject* parent)
    : QObject(parent)
{
    // No output byte can equal -1, so the first poll after this sees a difference and writes the
    // outputs.
    for (auto& unit : m_lastPortBytes)
        unit.fill(-1);
    m_hwTimer.setInterval(kPollIntervalMs);
    connect(&m_hwTimer, &platform::ClockTimer::timeout, this, &HardwareManager::Poll);
}

HardwareManager::~HardwareManager()
{
    Unload();
}

qint16 HardwareManager::LastPortBytes(int unit, int port) const
{
    // Units and ports count from 1. The result -1 stands both for numbers out of range and for a
    // port to which no byte has been recorded since the last set-up.
    if (unit < 1 || unit > 3 || port < 1 || port > kPortsPerUnit)
        return -1;
    return m_lastPortBytes[size_t(unit)][size_t(port)];
}

SerialLogicCard* HardwareManager::commSerialPort(int unit) const
{
    if (unit < 1 || unit > 3)
        return nullptr;
    return m_serial[size_t(unit)].get();
}

QString HardwareManager::CardTypeName(qint32 cardType)
{
    switch (cardType) {
    case 0: return QStringLiteral("Disabled");
    case 1: return QStringLiteral("Single 8255");
    case 2: return QStringLiteral("Dual 8255");
    case 3: return QStringLiteral("Serial Card");
    case 4: return QStringLiteral("Advantech Card");
    case 5: return QStringLiteral("Joystick");
    default: return QStringLiteral("Unknown");
    }
}

bool HardwareManager::FlashPhaseOf(int p)
{
    // Splits the second into four periods of 25 hundredths, each beginning with 13 on and followed
    // by 12 off: 12 is on, 13 is off, 25 is on again. A flashing output therefore blinks four
    // times a second.
    return p <= 12 || (p >= 25 && p <= 37) || (p >= 50 && p <= 62) || (p >= 75 && p <= 87);
}

int HardwareManager::HundredthsOf(const QTime& time)
{
    const int ms = time.msecsSinceStartOfDay();
    int hundredths = ms / 10;
    const int rest = ms % 10;
    // Rounds to the nearest hundredth, with a half going to the even neighbour: 125 ms stays at
    // 12, while 135 ms becomes 14.
    if (rest > 5 || (rest == 5 && (hundredths % 2) == 1))
        ++hundredths;
    // The remainder is taken after rounding, so 995 ms, which rounds up to 100, wraps to 0 and the
    // result stays within 0 to 99.
    return hundredths % 100;
}

qint32 HardwareManager::CheckBoxLineId(int listIndex, int box)
{
    return listIndex * 100 + box;
}

void HardwareManager::SwitchCheckBox(int listIndex, int box, bool checked)
{
    if (listIndex < 0 || listIndex > 2 || box < 1 || box > 48)
        return;
    // Goes through the shared output writer, so the change reaches the recorders at once; the card
    // itself follows at the next poll.
    HardwareAPI::SetOutputLine(qint16(CheckBoxLineId(listIndex, box)), checked ? 1 : 0);
}

void HardwareManager::SendTestPulse()
{
    HardwareAPI::SetOutputLine(17, 3);
}

// ---- set-up --------------------------------------------------------------------------------------

void HardwareManager::LoadSettings(bool bSetLoaded)
{
    WriteDebugLog(QStringLiteral("Start HardwareManager.LoadSettings"), dlProcedure, 1);
    // Holds the poll back while units are being rebuilt. When bSetLoaded is false the flag stays
    // down, and Poll does nothing until a later call sets it.
    m_settingsLoaded = false;
    m_unitList.clear();
    bool anyActive = false;
    for (int n = 1; n <= HardwareAPI::kUnitCount; ++n) {
        HardwareUnit& unit = HardwareAPI::Unit(n);
        for (int line = 1; line <= std::min<int>(unit.TotalLines, HardwareAPI::kLinesPerUnit); ++line) {
            // Both states start as off, so an input that is already active counts as a change at
            // its first reading and is reported.
            unit.Lines[size_t(line)].LastState = false;
            unit.Lines[size_t(line)].State = false;
        }
        m_lastPortBytes[size_t(n)].fill(-1);
        m_unitList << QString::number(n) + QStringLiteral(" : ") + CardTypeName(unit.CardType);
        // A unit may have changed its card type since the last set-up, so devices belonging to its
        // former type are released before the new type is set up.
        if (unit.CardType != 3 && m_serial[size_t(n)])
            m_serial[size_t(n)]->Close();
        if (unit.CardType != 4)
            closeAdvantech(n);
        // A failure while setting up one unit is logged and the loop goes on, so the remaining
        // units still get their devices.
        try {
            switch (unit.CardType) {
            case 1:
            case 2:
                // A unit counts as active when its settings or its device give the poll something
                // to do; a single such unit is enough to start the timer.
                anyActive = anyActive || unit.CardBaseAddress > 0;
                break;
            case 3:
                setUpSerial(n);
                anyActive = anyActive || (unit.ComPortNo >= 1 && unit.ComPortNo <= 4);
                break;
            case 4:
                setUpAdvantech(n);
                anyActive = anyActive || unit.DeviceHandle != 0;
                break;
            case 5:
            {
                m_joystick.Close();
                const bool found = Joystick::DeviceCount() > 0;
                anyActive = anyActive || found;
                if (!found)
                    WriteDebugLog(QStringLiteral("No joystick found for hardware unit %1").arg(n), dlProcedure);
                break;
            }
            default:
                break;
            }
        } catch (const std::exception& e) {
            WriteDebugLog(QStringLiteral("Setting up hardware unit %1 failed: %2").arg(n).arg(QString::fromLocal8Bit(e.what())),
                          dlProcedure);
        }
    }
    // Sent before polling is allowed again, so listeners can rebuild their view of the units
    // before the first new LinesPolled.
    emit UnitsLoaded();
    if (bSetLoaded)
        m_settingsLoaded = true;
    if (anyActive && !m_hwTimer.isActive())
        m_hwTimer.start();
    WriteDebugLog(QStringLiteral("End HardwareManager.LoadSettings"), dlProcedure, 2);
}

void HardwareManager::setUpSerial(int n)
{
    HardwareUnit& unit = HardwareAPI::Unit(n);
    // The card object is kept across reloads and connected only when created; connecting on each
    // reload would repeat LinesPolled for every reception.
    if (!m_serial[size_t(n)]) {
        m_serial[size_t(n)] = std::make_unique<SerialLogicCard>(n);
        connect(m_serial[size_t(n)].get(), &SerialLogicCard::Received, this, &HardwareManager::LinesPolled);
    }
    SerialLogicCard& card = *m_serial[size_t(n)];
    // Closed before the port number is checked, so a unit whose port is now outside 1 to 4 ends up
    // closed and pollSerial skips it.
    card.Close();
    if (unit.ComPortNo < 1 || unit.ComPortNo > 4)
        return;
    qint32 number = 0;
    QString text;
    if (!card.Open(unit.ComPortNo, number, text)) {
        HardwareAPI::ShowFailure(QStringLiteral("opening the serial Port ") + QString::number(unit.ComPortNo) +
                                     QStringLiteral(" for serial I/O card"),
                                 number, text, m_silentErrors);
        return;
    }
    card.SendConfiguration();
}

void HardwareManager::setUpAdvantech(int n)
{
    HardwareUnit& unit = HardwareAPI::Unit(n);
    closeAdvantech(n);   // a reload opens the device afresh
    platform::DioDriver& driver = platform::Dio::driver();
    qintptr handle = 0;
    qint32 rc = 0;
    try {
        // For this card type the base address field holds the device number passed to the driver.
        rc = driver.deviceOpen(unit.CardBaseAddress, handle);
    } catch (const RaisedError& e) {
        HardwareAPI::ShowFailure(QStringLiteral("Calling the Advantech Driver"), 0, e.Description, m_silentErrors);
        return;
    } catch (const std::exception& e) {
        HardwareAPI::ShowFailure(QStringLiteral("Calling the Advantech Driver"), 0, QString::fromLocal8Bit(e.what()),
                                 m_silentErrors);
        return;
    }
    if (rc != 0) {
        HardwareAPI::ShowWarning(
            QStringLiteral("There was a problem connecting to the Advantech Card, and the error message was:\n\n") +
                driver.errorText(rc).left(80),
            m_silentErrors);
        return;
    }
    platform::DioFeatures features;
    rc = driver.getFeatures(handle, features);
    if (rc != 0) {
        HardwareAPI::ShowWarning(
            QStringLiteral("There was a problem getting information about the Advantech Card, and the error message "
                           "was:\n\n") +
                driver.errorText(rc).left(80),
            m_silentErrors);
        driver.deviceClose(handle);   // not kept open unused
        return;
    }
    // Stored only after both driver calls succeed. A non-zero DeviceHandle therefore means that
    // the device is open and BoardId is known, which pollAdvantech relies on when it numbers the
    // output ports.
    unit.DeviceHandle = qint32(handle);
    unit.BoardId = features.BoardId;
}

void HardwareManager::closeAdvantech(int n)
{
    HardwareUnit& unit = HardwareAPI::Unit(n);
    if (unit.DeviceHandle == 0)
        return;
    platform::DioDriver& driver = platform::Dio::driver();
    qint32 rc = 0;
    try {
        rc = driver.deviceClose(unit.DeviceHandle);
    } catch (const std::exception&) {
        // An exception is turned into an error code, so it takes the same warning path as a
        // refused close and does not escape.
        rc = -1;
    }
    if (rc != 0)
        HardwareAPI::ShowWarning(
            QStringLiteral("There was a problem disconnecting from the Advantech Card, and the error message was:\n\n") +
                driver.errorText(rc).left(80),
            m_silentErrors);
    // Cleared even when the close failed, so the poll stops using the handle and a second call
    // returns at once.
    unit.DeviceHandle = 0;
}

void HardwareManager::Unload()
{
    // The timer stops first, so no poll can start on devices that are being closed. Calling this
    // twice does no harm to the handles, because closeAdvantech ignores a unit whose handle is 0.
    m_hwTimer.stop();
    for (int n = 1; n <= HardwareAPI::kUnitCount; ++n) {
        if (m_serial[size_t(n)])
            m_serial[size_t(n)]->Close();
        closeAdvantech(n);
    }
    m_joystick.Close();
}

// ---- the poll ------------------------------------------------------------------------------------

void HardwareManager::Poll()
{
    if (!m_settingsLoaded)
        return;
    // Taken once per tick, so flashing outputs on all units switch together, even if polling one
    // unit takes a while.
    m_flashPhase = FlashPhaseOf(HundredthsOf(platform::Clock::now().time()));
    for (int n = 1; n <= HardwareAPI::kUnitCount; ++n) {
        // One unit's failure never stops the others nor escapes the timer.
        try {
            pollUnit(n);
        } catch (const RaisedError& e) {
            WriteDebugLog(QStringLiteral("Polling hardware unit %1: %2").arg(n).arg(e.Description), dlProcedure);
        } catch (const std::exception& e) {
            WriteDebugLog(QStringLiteral("Polling hardware unit %1: %2").arg(n).arg(QString::fromLocal8Bit(e.what())), dlProcedure);
        }
    }
    // Sent after each completed tick, even when a unit failed or nothing changed, so listeners
    // must not take it as a sign of a change.
    emit LinesPolled();
}

void HardwareManager::pollUnit(int n)
{
    switch (HardwareAPI::Unit(n).CardType) {
    case 1:
    case 2:
        poll8255(n);
        break;
    case 3:
        pollSerial(n);
        break;
    case 4:
        pollAdvantech(n);
        break;
    case 5:
        pollJoystick(n);
        break;
    default:
        break;
    }
}

void HardwareManager::applyInput(int unit, int line, bool bitSet)
{
    HardwareLineRecord& rec = HardwareAPI::Unit(unit).Lines[size_t(line)];
    bool state = bitSet;
    // Any value other than 0 inverts the bit: a clear bit then means active, and a set bit means
    // inactive.
    if (rec.PortActiveLow != 0)
        state = !state;
    rec.State = state;
    if (rec.State != rec.LastState) {
        // State and LastState are both updated before the broadcast, so recorders read the new
        // state, and a further reading of the same value does not report it again.
        rec.LastState = rec.State;
        HardwareCards::BroadcastLineChange(qint16(unit), qint16(line));
    }
}

// Works out whether an output should be on at this moment. It can also change the line: an expired
// pulse is switched off here, so it has to be called on each poll for pulses to end.
bool HardwareManager::outputOn(int unit, int line)
{
    const HardwareLineRecord& rec = HardwareAPI::Unit(unit).Lines[size_t(line)];
    if (!rec.State)
        return false;
    // Flashing is tested before the pulse, so a flashing line follows the phase and its PulseEnd
    // is not looked at.
    if (rec.Flashing)
        return m_flashPhase;
    if (rec.PulseEnd.Day > 0) {
        // A negative result means that the end still lies ahead, so the output stays on.
        if (DateTimeUtilities::SecondsSince(rec.PulseEnd) < 0)
            return true;
        HardwareAPI::SetOutputLine(qint16(HardwareAPI::MakeLineId(unit, line)), 0);
        return false;
    }
    return true;
}

bool HardwareManager::outputBit(int unit, int line)
{
    const bool on = outputOn(unit, line);
    const bool activeLow = HardwareAPI::Unit(unit).Lines[size_t(line)].PortActiveLow != 0;
    // Turns the logical state into the electrical bit: on sends 1 for an active-high line and 0
    // for an active-low one, so an active-low output that is off holds its bit at 1.
    return on != activeLow;
}

void HardwareManager::poll8255(int n)
{
    HardwareUnit& unit = HardwareAPI::Unit(n);
    if (unit.CardBaseAddress <= 0)
        return;
    // The card's ports are not accessed: an input reads as a clear bit.
    const int ports = unit.CardType == 1 ? 3 : 6;
    for (int p = 1; p <= ports; ++p) {
        for (int b = 0; b < 8; ++b) {
            const int line = (p - 1) * 8 + b + 1;
            const qint32 type = unit.Lines[size_t(line)].PortType;
            if (type == 0)
                applyInput(n, line, false);
            else if (type == 1)
                outputOn(n, line);
        }
    }
    for (int line = 1; line <= std::min<int>(unit.TotalLines, HardwareAPI::kLinesPerUnit); ++line)
        unit.Lines[size_t(line)].LastState = unit.Lines[size_t(line)].State;
}

void HardwareManager::pollSerial(int n)
{
    HardwareUnit& unit = HardwareAPI::Unit(n);
    SerialLogicCard* card = m_serial[size_t(n)].get();
    if (!card || !card->PortOpen() || unit.ComPortNo <= 0)
        return;
    quint8 value = 0;
    bool hasInputs = false;
    for (int line = 1; line <= 8; ++line) {
        const qint32 type = unit.Lines[size_t(line)].PortType;
        if (type == 0)
            hasInputs = true;
        else if (type == 1 && outputBit(n, line))
            value = quint8(value | (1u << (line - 1)));
    }
    qint16& last = m_lastPortBytes[size_t(n)][1];
    // Sends on a change, so a steady output causes no traffic. After a set-up the remembered value
    // is -1, and even an all-off byte is sent once.
    if (last != qint16(value))
        card->SendOutputs(value);
    // This only asks for the inputs; no line state is changed in this method. The request is
    // repeated on each poll, since inputs may change at any time.
    if (hasInputs)
        card->SendReadRequest();
    last = qint16(value);
}

void HardwareManager::pollAdvantech(int n)
{
    HardwareUnit& unit = HardwareAPI::Unit(n);
    if (unit.DeviceHandle == 0)
        return;
    platform::DioDriver& driver = platform::Dio::driver();
    const int inputs = std::clamp<int>(unit.InputLines, 0, HardwareAPI::kLinesPerUnit);
    // Outputs follow the inputs in the line numbering, so they get only what is left of the 100
    // records: 90 inputs leave room for at most 10 outputs.
    const int outputs = std::clamp<int>(unit.OutputLines, 0, HardwareAPI::kLinesPerUnit - inputs);
    const int inPorts = portsFor(inputs);
    for (int port = 0; port < inPorts; ++port) {
        quint8 value = 0;
        const qint32 rc = driver.readPort(unit.DeviceHandle, port, value);
        if (rc != 0) {
            HardwareAPI::ShowWarning(driver.errorText(rc), m_silentErrors);
            // The lines of a port that could not be read keep their last state, so a read error is
            // not reported as a change of input.
            continue;
        }
        // Bits of a partly used port beyond the inputs belong to no input line.
        for (int bit = 0; bit < 8; ++bit) {
            const int line = port * 8 + bit + 1;
            if (line > inputs)
                break;
            applyInput(n, line, (value >> bit) & 1u);
        }
    }
    const int outPorts = portsFor(outputs);
    for (int o = 0; o < outPorts; ++o) {
        quint8 value = 0;
        for (int k = 1; k <= 8; ++k) {
            const int line = inputs + o * 8 + k;
            if (line > inputs + outputs)
                break;
            if (outputBit(n, line))
                value = quint8(value | (1u << (k - 1)));
        }
        // On the listed boards inputs and outputs share one port numbering, so 16 inputs put the
        // first output byte on port 2. Other boards number their output ports from 0.
        const int port = is8255StyleBoard(unit.BoardId) ? inPorts + o : o;
        // The remembered bytes are indexed by port + 1, so a port beyond the array must end the
        // loop before it is used.
        if (port + 1 > kPortsPerUnit)
            break;
        qint16& last = m_lastPortBytes[size_t(n)][size_t(port + 1)];
        if (last != qint16(value)) {
            const qint32 rc = driver.writePort(unit.DeviceHandle, port, value);
            if (rc != 0)
                HardwareAPI::ShowWarning(QStringLiteral("There was a problem updating the outputs on the Advantech Card, "
                                                        "and the error message was:\n\n") +
                                             driver.errorText(rc),
                                         m_silentErrors);
        }
        last = qint16(value);   // a failed write is tried again only when the byte changes
    }
}

void HardwareManager::pollJoystick(int n)
{
    quint32 mask = 0;
    // A failed read leaves the four lines as they were, so a missing answer does not look like
    // released buttons.
    if (!m_joystick.ReadButtons(mask))
        return;
    for (int line = 1; line <= 4; ++line)
        applyInput(n, line, (mask >> (line - 1)) & 1u);
}
