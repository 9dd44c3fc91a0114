// Serial logic card: port settings, messages to the card and the handling of its reports.
#include "capture/engine/hardware/seriallogiccard.h"

#include "Common/Components/SerialTcp/wirelink.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "shared/general/bdgeneral.h"
#include "shared/logmodel/settingsvalue.h"

#include <cmath>
#include <limits>

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// "&H" and "&O" numbers; false when the text is not one.
bool prefixedNumber(const QString& t, double& value)
{
    if (t.size() < 2 || t.at(0) != QLatin1Char('&'))
        return false;
    const QChar kind = t.at(1).toUpper();
    const int base = kind == QLatin1Char('H') ? 16 : kind == QLatin1Char('O') ? 8 : 0;
    if (base == 0)
        return false;
    // Digits are gathered in a double, so a long run of them cannot overflow an integer before
    // ReportValue checks the range. The first character that is no digit of the base ends the
    // number: "&H1F" gives 1 * 16 + 15 = 31, "&O179" gives 15, and "&H" alone counts as 0.
    double v = 0;
    for (qsizetype i = 2; i < t.size(); ++i) {
        const QChar c = t.at(i).toUpper();
        int d = c.isDigit() ? c.digitValue() : (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ? c.unicode() - 'A' + 10 : -1;
        if (d < 0 || d >= base)
            break;
        v = v * base + d;
    }
    value = v;
    return true;
}

}  // namespace

SerialLogicCard::SerialLogicCard(int unit, QObject* parent)
    : QObject(parent), m_unit(unit)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialLogicCard::onReadyRead);
    // A port that went away (an adapter unplugged) is closed: the poll then skips the unit until
    // the settings are loaded again.
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // Other errors leave the port open; a failed open also ends here, with nothing to close.
        if (error != QSerialPort::ResourceError || !m_port.isOpen())
            return;
        WriteDebugLog(QStringLiteral("Serial logic card %1: port %2 lost (%3), closed")
                          .arg(m_unit)
                          .arg(m_port.portName(), m_port.errorString()),
                      dlProcedure);
        m_port.close();
    });
}

SerialLogicCard::~SerialLogicCard()
{
    Close();
}

bool SerialLogicCard::Open(int commPort, qint32& errorNumber, QString& errorText)
{
    Close();
    m_commPort = commPort;
    // Half a message from the earlier port must not be joined to the first characters of the new
    // one.
    m_buffer.clear();
    m_port.setPortName(Wirelink::SerialDevicePath(commPort));
    if (!m_port.open(QIODevice::ReadWrite)) {
        errorNumber = qint32(m_port.error());
        errorText = m_port.errorString();
        return false;
    }
    // Unlike the framing below, a refused baud rate makes the open fail; the error is taken before
    // the port is closed.
    if (!m_port.setBaudRate(1200)) {
        errorNumber = qint32(m_port.error());
        errorText = m_port.errorString();
        m_port.close();
        return false;
    }
    // 7 data bits and odd parity: a device that keeps its own framing (a pseudo-terminal, some
    // adapters) refuses them; the port stays usable and the refusal is logged.
    const bool framed = m_port.setDataBits(QSerialPort::Data7) && m_port.setParity(QSerialPort::OddParity) &&
                        m_port.setStopBits(QSerialPort::OneStop) && m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!framed) {
        WriteDebugLog(QStringLiteral("Serial logic card %1: port %2 did not take 7 data bits, odd parity, 1 stop bit (%3)")
                          .arg(m_unit)
                          .arg(m_port.portName(), m_port.errorString()),
                      dlProcedure);
        // The refused framing was logged and accepted, so it must not stay behind as the port's
        // current error.
        m_port.clearError();
    }
    return true;
}

void SerialLogicCard::Close()
{
    if (m_port.isOpen())
        m_port.close();
}

quint8 SerialLogicCard::InputMask(int unit)
{
    const HardwareUnit& u = HardwareAPI::Unit(unit);
    quint8 mask = 0;
    for (int line = 1; line <= 8; ++line)
        if (u.Lines[size_t(line)].PortType == 0)
            mask = quint8(mask | (1u << (line - 1)));
    return mask;
}

void SerialLogicCard::SendConfiguration()
{
    send("!C" + QByteArray::number(InputMask(m_unit)) + '\r');
}

void SerialLogicCard::SendOutputs(quint8 value)
{
    // The byte goes out as decimal text, so 255 is sent as the three digits "255".
    send("!W" + QByteArray::number(value) + '\r');
}

void SerialLogicCard::SendReadRequest()
{
    send(QByteArrayLiteral("!R\r"));
}

void SerialLogicCard::send(const QByteArray& message)
{
    // With the port closed the message is dropped without an error; nothing is queued for a later
    // Open.
    if (m_port.isOpen())
        m_port.write(message);
}

void SerialLogicCard::onReadyRead()
{
    Receive(m_port.readAll());
}

void SerialLogicCard::Receive(const QByteArray& bytes)
{
    // Taken in pieces so that a flood without carriage returns never grows the buffer far.
    for (qsizetype at = 0; at < bytes.size(); at += kMaxBuffer) {
        // Upper case here lets the command test in consumeMessages accept "!i" as well as "!I".
        m_buffer += QString::fromLatin1(bytes.mid(at, kMaxBuffer)).toUpper();
        consumeMessages();
    }
    // Sent once for each delivery, even when it held no complete message.
    emit Received();
}

void SerialLogicCard::consumeMessages()
{
    for (;;) {
        // Messages start at "!": whatever stands before it is thrown away, and without one the
        // whole buffer goes.
        const qsizetype bang = m_buffer.indexOf(QLatin1Char('!'));
        if (bang < 0) {
            m_buffer.clear();
            return;
        }
        if (bang > 0)
            m_buffer.remove(0, bang);
        const qsizetype cr = m_buffer.indexOf(QLatin1Char('\r'));
        if (cr < 0) {
            // A message that has begun waits for the rest; one that outgrows the buffer is noise.
            if (m_buffer.size() > kMaxBuffer) {
                WriteDebugLog(QStringLiteral("Serial logic card %1: %2 characters without a carriage return dropped")
                                  .arg(m_unit)
                                  .arg(m_buffer.size()),
                              dlProcedure);
                // The search starts after the leading "!", so the buffer gets shorter on each pass
                // and the loop ends; a later "!" may begin a good message and is kept.
                const qsizetype next = m_buffer.indexOf(QLatin1Char('!'), 1);
                if (next < 0)
                    m_buffer.clear();
                else
                    m_buffer.remove(0, next);
                continue;
            }
            return;
        }
        const QString message = m_buffer.left(cr + 1);
        // Taken off the buffer before it is acted on, so code reached from the line change
        // broadcast finds only what follows this message.
        m_buffer.remove(0, cr + 1);
        if (message.startsWith(QLatin1String("!I"))) {
            qint16 value = 0;
            if (ReportValue(message.mid(2), value))
                applyInputs(value);
            else
                WriteDebugLog(QStringLiteral("Serial logic card %1: input report out of range ignored").arg(m_unit), dlProcedure);
        }
        // "!A", "!N" and anything else: nothing to do.
    }
}

bool SerialLogicCard::ReportValue(const QString& text, qint16& value)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text.at(i)))
        ++i;
    const QString rest = text.mid(i);
    double v = 0;
    if (!prefixedNumber(rest, v))
        v = SettingsValue::leadingNumber(rest);
    // NaN would pass both range comparisons below, as each is false for it, and the cast to 16
    // bits would then be undefined.
    if (!std::isfinite(v))
        return false;
    v = SettingsValue::roundHalfEven(v);
    // The range is that of a signed 16-bit number: 255 passes, 40000 is refused and value stays
    // unchanged.
    if (v < std::numeric_limits<qint16>::min() || v > std::numeric_limits<qint16>::max())
        return false;
    value = qint16(v);
    return true;
}

void SerialLogicCard::applyInputs(qint16 value)
{
    HardwareUnit& u = HardwareAPI::Unit(m_unit);
    // All input states are set before any change is reported, so a listener that looks at another
    // line of the unit sees the whole report. Bits of output lines are ignored.
    for (int line = 1; line <= 8; ++line) {
        HardwareLineRecord& rec = u.Lines[size_t(line)];
        if (rec.PortType != 0)
            continue;
        bool level = (quint16(value) >> (line - 1)) & 1u;
        // Active low is stored as -1; such a line is on when its bit is 0.
        if (rec.PortActiveLow == -1)
            level = !level;
        rec.State = level;
    }
    for (int line = 1; line <= 8; ++line) {
        HardwareLineRecord& rec = u.Lines[size_t(line)];
        // Not limited to inputs: an output among the eight whose State differs from LastState is
        // reported here too. LastState is updated before the broadcast, so a nested report does
        // not announce the same change again.
        if (rec.State != rec.LastState) {
            rec.LastState = rec.State;
            HardwareCards::BroadcastLineChange(qint16(m_unit), qint16(line));
        }
    }
}
