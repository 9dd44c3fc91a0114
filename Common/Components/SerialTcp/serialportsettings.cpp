// Serial settings strings.
#include "Common/Components/SerialTcp/serialportsettings.h"

#include "platform/errors/raisederror.h"

#include <QStringList>

namespace {

// Reads a settings string field by field and throws error 380 at the first one it cannot take, so
// a caller gets a complete value or none. text() writes the normal form, without blanks and with
// lower-case parity: " 19200 , M , 8 , 1 " becomes "19200,m,8,1".
[[noreturn]] void invalid()
{
    throw RaisedError(380, QStringLiteral("Wirelink.Settings"), QStringLiteral("Invalid property value"));
}

}  // namespace

SerialPortSettings SerialPortSettings::Parse(const QString& text)
{
    if (text.size() > 64)
        invalid();
    // Empty parts are kept, so a trailing comma makes five parts and is refused.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        invalid();
    SerialPortSettings s;
    bool ok = false;
    const QString baud = parts.at(0).trimmed();
    s.baud = baud.toInt(&ok);
    static const int rates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 56000,
                                57600, 115200, 128000, 230400, 256000, 460800, 921600};
    if (!ok || std::find(std::begin(rates), std::end(rates), s.baud) == std::end(rates))
        invalid();
    const QString parity = parts.at(1).trimmed().toLower();
    // The length test must stay: contains() looks for a substring, so "mn" or an empty field would
    // otherwise pass.
    if (parity.size() != 1 || !QStringLiteral("emnos").contains(parity))
        invalid();
    s.parity = parity.at(0);
    s.dataBits = parts.at(2).trimmed().toInt(&ok);
    if (!ok || s.dataBits < 5 || s.dataBits > 8)
        invalid();
    s.stopBits = parts.at(3).trimmed();
    if (s.stopBits != QLatin1String("1") && s.stopBits != QLatin1String("1.5") && s.stopBits != QLatin1String("2"))
        invalid();
    return s;
}

QString SerialPortSettings::text() const
{
    return QStringLiteral("%1,%2,%3,%4").arg(baud).arg(parity).arg(dataBits).arg(stopBits);
}
