// Serial text sources: stored settings and their binding to a serial source control.
#include "capture/options/core/cserialsource.h"

#include "Common/Components/SerialSource/bdserial.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/settingskeys.h"

#include <cmath>

namespace {
// Holds the settings of one text source and brings them to a serial control. Load reads the fields
// from the registry and ends in setSerialControl, which picks the decoder and then opens a COM
// port, connects out or listens; Copy ends the same way with the fields of another object. The
// setters change fields only, so a changed source reaches its control when setSerialControl is
// called again. Save writes the fields back but not the port type, which Load derives from the
// port address.
const QString kDefaultComSettings = QStringLiteral("9600,n,0,1");

// Leading decimal number of a text as the system reads numbers (blanks allowed before it).
bool readsAsNumber(const QString& text, double* value = nullptr)
{
    bool ok = false;
    // The whole trimmed text has to parse: " 3 " gives 3, while "3a" and an empty text fail.
    const double v = text.trimmed().toDouble(&ok);
    ok = ok && std::isfinite(v);
    if (value)
        *value = ok ? v : 0;
    return ok;
}
} // namespace

CSerialSource::CSerialSource()
{
    WriteDebugLog(QStringLiteral("Start CSerialSource::Initialise"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("End CSerialSource::Initialise"), dlProcedure, 2);
}

CSerialSource::~CSerialSource()
{
    WriteDebugLog(QStringLiteral("Start CSerialSource::Terminate"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("End CSerialSource::Terminate"), dlProcedure, 2);
}

QString CSerialSource::KeyFor(int number)
{
    // Two digits, padded with zero: 1 gives "01" and 12 gives "12".
    return SettingsKeys::kSerialKey + QLatin1Char('\\') + QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

bool CSerialSource::IsComIndex(const QString& portAddress)
{
    return readsAsNumber(portAddress);
}

int CSerialSource::ListenPortOf(const QString& portAddress)
{
    bool ok = false;
    // The first character is dropped unseen, so the text must carry its colon: ":4001" gives 4001,
    // and ":70000" gives 0 by the range test below.
    const int port = portAddress.mid(1).trimmed().toInt(&ok);
    return ok && port >= 1 && port <= 65535 ? port : 0;
}

std::shared_ptr<CSerialSource> CSerialSource::Copy() const
{
    auto copy = std::make_shared<CSerialSource>();
    copy->m_name = m_name;
    copy->m_portAddress = m_portAddress;
    copy->m_portType = m_portType;
    copy->m_decoder = m_decoder;
    copy->m_comSettings = m_comSettings;
    copy->m_comHandshake = m_comHandshake;
    copy->m_tcpDirection = m_tcpDirection;
    // Last, because binding applies the decoder and port fields copied above.
    copy->setSerialControl(m_control.data());
    return copy;
}

void CSerialSource::Load(const QString& key, bdSerial* control)
{
    m_name = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Name"), QString());
    m_portAddress = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("PortAddress"), QStringLiteral("0"));
    // "2" is a COM port (0); "host:4001" or ":4001" is no number and so a network address (1). The
    // missing value's default "0" makes a COM port.
    m_portType = IsComIndex(m_portAddress) ? 0 : 1;
    m_decoder = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Decoder"), QString());
    m_comSettings = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("COMSettings"), kDefaultComSettings);
    m_comHandshake = qint16(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("COMHandshake"), 0));
    m_tcpDirection = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("TCPDirection"), 1);
    // After all the reads, since this call already works with the decoder, address, type and
    // direction.
    setSerialControl(control);
}

void CSerialSource::Save(const QString& key) const
{
    // The defaults given here are the same as those in Load; change them in both places.
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Name"), m_name, QString());
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("PortAddress"), m_portAddress, QStringLiteral("0"));
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Decoder"), m_decoder, QString());
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("COMSettings"), m_comSettings, kDefaultComSettings);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("COMHandshake"), m_comHandshake, 0);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("TCPDirection"), m_tcpDirection, 1);
}

QString CSerialSource::DecoderDescription() const
{
    // The names come from the control, so an unbound source, or one whose control has been
    // destroyed (QPointer then reads null), has no description.
    if (!m_control)
        return QString();
    return m_control->Decoders(m_control->GetDecoderIndexFromID(m_decoder));
}

void CSerialSource::setSerialControl(bdSerial* control)
{
    // Bound before anything can fail: after an error the source still knows its control, and a
    // null control just unbinds it.
    m_control = control;
    if (!control)
        return;
    // A port that cannot be opened is reported by the control's own error event; nothing here
    // may stop the caller (a start-up load or an Apply).
    try {
        control->setCurrentDecoder(control->GetDecoderIndexFromID(m_decoder));
        // Without an address the decoder is still set, but no port is touched.
        if (m_portAddress.isEmpty())
            return;
        CCommSettings* settings = control->CommSettings();
        if (m_portType != 1) {
            double index = 0;
            readsAsNumber(m_portAddress, &index);
            // The stored index counts from 0 and the control's port from 1: "0" opens port 1, "2"
            // opens port 3. The bounds keep the conversion to an integer within range.
            settings->setCommPortAddress(QString::number(qint64(qBound(0.0, index, 1e6)) + 1));
            control->OpenCommPort();
        } else if (m_tcpDirection == 1) {
            settings->setCommPortAddress(m_portAddress);
            control->OpenCommPort();
        } else {
            const int port = ListenPortOf(m_portAddress);
            if (port == 0) {
                WriteDebugLog(QStringLiteral("Serial source \"") + m_name +
                                  QStringLiteral("\": no listening port in \"") + m_portAddress + QLatin1Char('"'), dlProcedure);
                return;
            }
            settings->setTCPPort(port);
            control->Listen();
        }
    } catch (const RaisedError& e) {
        WriteDebugLog(QStringLiteral("Serial source \"") + m_name + QStringLiteral("\" not applied: ") + e.Description, dlProcedure);
    }
}
