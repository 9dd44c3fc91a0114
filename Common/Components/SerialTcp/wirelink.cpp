// The serial/TCP routing control.
#include "Common/Components/SerialTcp/wirelink.h"

#include "Common/Components/SerialTcp/commaddress.h"
#include "Common/Components/SerialTcp/commhooks.h"
#include "platform/clock/clock.h"
#include "platform/errors/raisederror.h"
#include "platform/profile/ansi.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "platform/errors/guard.h"
#include "shared/general/settingskeys.h"

#include <QHostAddress>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

const QString kTitle = QStringLiteral("Wirelink");

// Runs a signal handler so that an exception ends in the debug log under the handler's name, such
// as "Wirelink.SerialData: ...", rather than travelling up into Qt's event dispatch, which does
// not support exceptions thrown from slots.
template <typename F>
void guarded(const char* where, F&& f)
{
    platform::guarded(std::forward<F>(f), [where](const platform::CaughtError& e) {
        WriteDebugLog(QStringLiteral("Wirelink.%1: %2").arg(QLatin1String(where), e.description), dlProcedure);
    });
}

// An IPv4 peer accepted on a dual-stack socket shows up as an IPv4-mapped IPv6 address; the
// conversion succeeds for that form too, so logs and TCPClientConnected carry plain dotted text.
// Real IPv6 addresses keep their own notation.
QString addressText(const QHostAddress& address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : address.toString();
}

// The socket error numbers the link reports, as the system numbers them.
qint32 socketErrorNumber(QAbstractSocket::SocketError e)
{
    // The values are Winsock codes, and onLinkGone compares against them to decide what is worth
    // retrying, so a changed number here changes the reconnect behaviour. Unlisted errors are
    // offset from 10000: UnsupportedSocketOperationError, 10 in Qt, becomes 10010.
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10054;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::NetworkError: return 10053;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::AddressInUseError: return 10048;
    default: return 10000 + int(e);
    }
}

// One row per status code; the error flag decides whether serialStatus beeps and raises CommError
// or raises CommEventRaised. A code without a row, such as the 1005 sent by onSerialError, is
// treated as an error with a generic text.
struct StatusText { qint32 code; const char* text; bool error; };
const StatusText kStatus[] = {
    {1, "Data Sent", false},
    {2, "Data Received", false},
    {3, "Change in CTS Detected", false},
    {4, "Change in DSR Detected", false},
    {5, "Change in CD Detected", false},
    {6, "The Phone is Ringing?", false},
    {7, "End of File Detected", false},
    {1001, "Break Received", true},
    {1002, "CTS Timeout", true},
    {1003, "DSR Timeout", true},
    {1004, "Framing Error", true},
    {1006, "Overrun Error", true},
    {1007, "Carrier Detect Timeout", true},
    {1008, "Receive Buffer Overflow", true},
    {1009, "Parity Error", true},
    {1010, "Transmit Buffer Full", true},
    {1011, "Error retrieving DCB", true},
};

}  // namespace

// Creates the serial port, the outgoing link socket, the listening server and both timers as
// children of this object, and wires their signals. Nothing is opened here; OpenCommPort,
// OpenTCPPort or the auto-start timer do that.
Wirelink::Wirelink(QObject* parent) : QObject(parent)
{
    m_serial = new QSerialPort(this);
    connect(m_serial, &QSerialPort::readyRead, this, [this] { guarded("SerialData", [this] { onSerialReadyRead(); }); });
    connect(m_serial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e != QSerialPort::NoError)
            guarded("SerialError", [this, e] { onSerialError(int(e)); });
    });
    // The threshold acts as a switch only: with a value above 0, every bytesWritten signal raises
    // status 1, whatever the number of bytes.
    connect(m_serial, &QSerialPort::bytesWritten, this, [this] {
        if (m_sThreshold > 0)
            guarded("SerialSent", [this] { serialStatus(1); });
    });

    m_link = new QTcpSocket(this);
    connect(m_link, &QTcpSocket::connected, this, [this] {
        m_reconnectDelayMs = 500;   // a good connection starts the back-off afresh
        WriteDebugLog(QStringLiteral("Wirelink: link to %1:%2 connected").arg(m_linkHost).arg(m_linkPort), dlProcedure);
    });
    // Link data joins the same route as serial data and differs only in the source reference
    // handed to the application.
    connect(m_link, &QTcpSocket::readyRead, this, [this] {
        guarded("LinkData", [this] { routeFromComm(platform::Ansi::toUnicode(m_link->readAll()), cdrMainIP); });
    });
    // m_ignoreLink is set around our own abort() calls, which emit this signal before they return.
    // Without the test, a deliberate disconnect would look like a lost link and start a reconnect.
    connect(m_link, &QTcpSocket::disconnected, this, [this] {
        if (!m_ignoreLink)
            guarded("LinkClose", [this] { onLinkGone(false); });
    });
    // When the peer closes, Qt reports RemoteHostClosedError and then disconnected. Only the
    // latter is acted on, so one loss schedules one reconnect.
    connect(m_link, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (!m_ignoreLink && e != QAbstractSocket::RemoteHostClosedError)
            guarded("LinkError", [this] { onLinkGone(true); });
    });

    m_reconnectTimer = new platform::ClockTimer(this);
    m_reconnectTimer->setSingleShot(true);
    // The mode and the request are tested again on expiry because OpenCommPort can switch to the
    // serial port while the timer is still running.
    connect(m_reconnectTimer, &platform::ClockTimer::timeout, this, [this] {
        guarded("Reconnect", [this] {
            if (m_linkMode && m_openRequest)
                ConnectToTCP();
        });
    });
    // ReadProperties starts this timer, so the ports open from the event loop half a second later
    // and not inside the property load. The timer is repeating, hence the stop() as the first step
    // of its handler.
    m_autoStartTimer = new platform::ClockTimer(this);
    m_autoStartTimer->setInterval(500);
    connect(m_autoStartTimer, &platform::ClockTimer::timeout, this, [this] {
        m_autoStartTimer->stop();
        guarded("AutoStart", [this] {
            if (m_autoOpenCommPort)
                OpenCommPort();
            if (m_autoOpenTCPPort)
                OpenTCPPort();
        });
    });

    m_server = new QTcpServer(this);
    // The queue is longer than the slot table, so surplus callers still reach onNewConnection,
    // where they are refused and logged.
    m_server->setMaxPendingConnections(kMaxClients + 10);
    connect(m_server, &QTcpServer::newConnection, this, [this] { guarded("ConnectionRequest", [this] { onNewConnection(); }); });
}

// Listening stops before the clients are dropped, so no new client can take a slot in between. The
// flag then makes any closing of the link count as deliberate.
Wirelink::~Wirelink()
{
    CloseTCPPort();
    CloseTCPConnections();
    m_ignoreLink = true;
}

// ---- properties -------------------------------------------------------------------------------

void Wirelink::changed(const char* name) { emit PropertyChanged(QString::fromLatin1(name)); }

// Shared by the setters of values that can only be read, such as the line signals and CommID: each
// raises error 382 whatever value it is given.
void Wirelink::readOnly(const char* name)
{
    throw RaisedError(382, QStringLiteral("Wirelink.%1").arg(QLatin1String(name)), QStringLiteral("Set not supported at runtime"));
}

// Resets the address, the TCP port, the routing switches, RThreshold and the auto-open flags.
// Other properties keep their values, and no PropertyChanged is emitted. By default data flows
// between the comm side and both the clients and the application, but not between application and
// clients.
void Wirelink::InitProperties()
{
    m_commPortAddress = QStringLiteral("1");
    m_tcpPort = kDefaultTCPPort;
    m_sendCommToTCP = m_sendCommToApp = m_sendTCPToComm = m_sendAppToComm = true;
    m_sendTCPToApp = m_sendAppToTCP = false;
    m_rThreshold = 1;
    m_autoOpenCommPort = m_autoOpenTCPPort = false;
}

// Stores only the values that differ from their default. The defaults here must stay equal to
// those in ReadProperties: an omitted key is restored from the default over there, so a mismatch
// would silently change a saved setting.
OrderedPropertyBag Wirelink::WriteProperties() const
{
    OrderedPropertyBag bag;
    auto put = [&bag](const char* key, const QVariant& value, const QVariant& def) {
        if (value != def)
            bag.append({QString::fromLatin1(key), value});
    };
    put("SilentMode", m_silentMode, false);
    put("TCPPort", m_tcpPort, kDefaultTCPPort);
    put("CommPortAddress", m_commPortAddress, QStringLiteral("1"));
    put("DTREnable", m_dtrEnable, true);
    put("EOFEnable", m_eofEnable, false);
    // This is the live count of waiting bytes, not a setting; ReadProperties does not read it
    // back.
    put("InBufferCount", InBufferCount(), qint16(0));
    put("InBufferSize", m_inBufferSize, qint16(1024));
    put("InputLen", m_inputLen, qint16(0));
    put("NullDiscard", m_nullDiscard, false);
    put("OutBufferSize", m_outBufferSize, qint16(512));
    put("ParityReplace", m_parityReplace, QStringLiteral("?"));
    put("RThreshold", m_rThreshold, qint16(1));
    put("RTSEnable", m_rtsEnable, false);
    put("Settings", m_settingsText, QStringLiteral("9600,n,8,1"));
    put("SThreshold", m_sThreshold, qint16(0));
    put("Handshaking", m_handshaking, qint16(0));
    put("SendCommToTCP", m_sendCommToTCP, true);
    put("SendCommToApp", m_sendCommToApp, true);
    put("SendAppToTCP", m_sendAppToTCP, false);
    put("SendAppToComm", m_sendAppToComm, true);
    put("SendTCPToComm", m_sendTCPToComm, true);
    put("SendTCPToApp", m_sendTCPToApp, false);
    put("AutoOpenCommPort", m_autoOpenCommPort, false);
    put("AutoOpenTCPPort", m_autoOpenTCPPort, false);
    put("TCPBindAddress", m_bindAddress, QString());
    return bag;
}

// Fills the members directly, so no PropertyChanged is emitted and an already open port is not
// touched; the values take effect at the next open or the next data.
void Wirelink::ReadProperties(const QVariantMap& bag)
{
    auto b = [&bag](const char* key, bool def) { return bag.contains(QLatin1String(key)) ? bag.value(QLatin1String(key)).toBool() : def; };
    // A missing key, text that is no number and a number outside the 16-bit range all yield the
    // default: 40000 saved for InBufferSize comes back as 1024, not as a wrapped negative value.
    auto i16 = [&bag](const char* key, qint16 def) {
        bool ok = false;
        const int v = bag.value(QLatin1String(key)).toInt(&ok);
        return ok && v >= -32768 && v <= 32767 ? qint16(v) : def;
    };
    auto s = [&bag](const char* key, const QString& def) { return bag.contains(QLatin1String(key)) ? bag.value(QLatin1String(key)).toString() : def; };
    m_silentMode = b("SilentMode", false);
    m_commPortAddress = s("CommPortAddress", QStringLiteral("1"));
    m_dtrEnable = b("DTREnable", true);
    m_eofEnable = b("EOFEnable", false);
    m_inBufferSize = i16("InBufferSize", 1024);
    m_inputLen = i16("InputLen", 0);
    m_nullDiscard = b("NullDiscard", false);
    m_outBufferSize = i16("OutBufferSize", 512);
    m_parityReplace = s("ParityReplace", QStringLiteral("?"));
    m_rThreshold = i16("RThreshold", 1);
    m_rtsEnable = b("RTSEnable", false);
    // Parse comes before the assignments, so when it raises, m_settings and m_settingsText both
    // keep their previous values and still agree with each other.
    try {
        const QString text = s("Settings", QStringLiteral("9600,n,8,1"));
        m_settings = SerialPortSettings::Parse(text);
        m_settingsText = text;
    } catch (const RaisedError&) {
        WriteDebugLog(QStringLiteral("Wirelink: saved serial settings not usable, the default is kept"), dlProcedure);
    }
    m_sThreshold = i16("SThreshold", 0);
    // Clamped here, so a saved 7 becomes 3, whereas setHandshaking raises an error for the same
    // value.
    m_handshaking = qint16(qBound(0, int(i16("Handshaking", 0)), 3));
    m_sendCommToTCP = b("SendCommToTCP", true);
    m_sendCommToApp = b("SendCommToApp", true);
    m_sendAppToTCP = b("SendAppToTCP", false);
    m_sendAppToComm = b("SendAppToComm", true);
    m_sendTCPToComm = b("SendTCPToComm", true);
    m_sendTCPToApp = b("SendTCPToApp", false);
    m_autoOpenCommPort = b("AutoOpenCommPort", false);
    m_autoOpenTCPPort = b("AutoOpenTCPPort", false);
    m_bindAddress = s("TCPBindAddress", QString());
    // TCPPort is read last; a port saved as a signed 16-bit number comes back whole.
    bool ok = false;
    int port = bag.value(QStringLiteral("TCPPort")).toInt(&ok);
    // Port 40000 stored in a signed 16-bit field reads as -25536, and adding 65536 gives 40000
    // again. Anything still outside 1 to 65535 falls back to the default port.
    if (ok && port < 0 && port >= -32768)
        port += 65536;
    m_tcpPort = ok && port >= 1 && port <= 65535 ? port : kDefaultTCPPort;
    if (m_autoOpenCommPort || m_autoOpenTCPPort)
        m_autoStartTimer->start();
}

void Wirelink::setCommPortAddress(const QString& v) { m_commPortAddress = v; changed("CommPortAddress"); }

// The wish is remembered even while the port is closed; OpenCommPort applies it after a successful
// open.
void Wirelink::setDTREnable(bool v)
{
    m_dtrEnable = v;
    if (m_serial->isOpen())
        m_serial->setDataTerminalReady(v);
    changed("DTREnable");
}

void Wirelink::setEOFEnable(bool v) { m_eofEnable = v; changed("EOFEnable"); }

// Counts bytes waiting on the serial port only, not on the link. The count is capped at 32767,
// since a larger one would wrap to a negative number in a qint16.
qint16 Wirelink::InBufferCount() const
{
    return m_serial->isOpen() ? qint16(qMin<qint64>(m_serial->bytesAvailable(), 32767)) : 0;
}

// Only zero does anything: it discards the input not yet read. Other values leave the buffer
// alone, though PropertyChanged is emitted for them as well.
void Wirelink::setInBufferCount(qint16 v)
{
    if (v == 0 && m_serial->isOpen()) {
        m_serial->clear(QSerialPort::Input);
        m_serial->readAll();
    }
    changed("InBufferCount");
}

void Wirelink::setInBufferSize(qint16 v) { m_inBufferSize = v; changed("InBufferSize"); }
// Negative lengths are stored as 0, which onSerialReadyRead takes as "read everything waiting".
void Wirelink::setInputLen(qint16 v) { m_inputLen = qMax<qint16>(0, v); changed("InputLen"); }
void Wirelink::setNullDiscard(bool v) { m_nullDiscard = v; changed("NullDiscard"); }
void Wirelink::setOutBufferSize(qint16 v) { m_outBufferSize = v; changed("OutBufferSize"); }
void Wirelink::setParityReplace(const QString& v) { m_parityReplace = v; changed("ParityReplace"); }
// A value of 0 or less stops onSerialReadyRead from reading at all; arriving bytes then stay in
// the port's buffer.
void Wirelink::setRThreshold(qint16 v) { m_rThreshold = v; changed("RThreshold"); }

// With handshaking 2 or 3 the port runs under hardware flow control, where the driver drives RTS
// and QSerialPort rejects a manual change. The value is still stored for a later open without it.
void Wirelink::setRTSEnable(bool v)
{
    m_rtsEnable = v;
    if (m_serial->isOpen() && m_handshaking < 2)
        m_serial->setRequestToSend(v);
    changed("RTSEnable");
}

void Wirelink::setSettings(const QString& v)
{
    m_settings = SerialPortSettings::Parse(v);   // an unusable string raises and changes nothing
    m_settingsText = v;
    if (m_serial->isOpen())
        applySerialSettings();
    changed("Settings");
}

void Wirelink::setSThreshold(qint16 v) { m_sThreshold = v; changed("SThreshold"); }

void Wirelink::setBreak(bool v)
{
    m_break = v;
    if (m_serial->isOpen())
        m_serial->setBreakEnabled(v);
    changed("Break");
}

// The pins are queried at each call, and a closed port reads as false. CTSHolding and DSRHolding
// work the same way.
bool Wirelink::CDHolding() const
{
    return m_serial->isOpen() && (m_serial->pinoutSignals() & QSerialPort::DataCarrierDetectSignal);
}
bool Wirelink::CTSHolding() const
{
    return m_serial->isOpen() && (m_serial->pinoutSignals() & QSerialPort::ClearToSendSignal);
}
bool Wirelink::DSRHolding() const
{
    return m_serial->isOpen() && (m_serial->pinoutSignals() & QSerialPort::DataSetReadySignal);
}
// The descriptor still belongs to m_serial and is valid only while the port stays open; -1 stands
// for a closed port.
qint32 Wirelink::CommID() const { return m_serial->isOpen() ? qint32(m_serial->handle()) : -1; }
void Wirelink::setCDHolding(bool) { readOnly("CDHolding"); }
void Wirelink::setCommEvent(qint16) { readOnly("CommEvent"); }
void Wirelink::setCommID(qint32) { readOnly("CommID"); }
void Wirelink::setCTSHolding(bool) { readOnly("CTSHolding"); }
void Wirelink::setDSRHolding(bool) { readOnly("DSRHolding"); }

// Raises before anything is stored, so a bad value leaves both the property and the open port as
// they were.
void Wirelink::setHandshaking(qint16 v)
{
    if (v < 0 || v > 3)
        throw RaisedError(380, QStringLiteral("Wirelink.Handshaking"), QStringLiteral("Invalid property value"));
    m_handshaking = v;
    if (m_serial->isOpen())
        applySerialSettings();
    changed("Handshaking");
}

// An out-of-range port is dropped without an error or a PropertyChanged. A valid one is used at
// the next OpenTCPPort; a server already listening stays on its old port.
void Wirelink::setTCPPort(qint32 v)
{
    if (v < 1 || v > 65535)
        return;
    m_tcpPort = v;
    changed("TCPPort");
}

// The routing switches are read each time data passes, so a change applies from the next piece of
// data on, without reopening anything.
void Wirelink::setSendCommToTCP(bool v) { m_sendCommToTCP = v; changed("SendCommToTCP"); }
void Wirelink::setSendCommToApp(bool v) { m_sendCommToApp = v; changed("SendCommToApp"); }
void Wirelink::setSendTCPToComm(bool v) { m_sendTCPToComm = v; changed("SendTCPToComm"); }
void Wirelink::setSendTCPToApp(bool v) { m_sendTCPToApp = v; changed("SendTCPToApp"); }
void Wirelink::setSendAppToComm(bool v) { m_sendAppToComm = v; changed("SendAppToComm"); }
void Wirelink::setSendAppToTCP(bool v) { m_sendAppToTCP = v; changed("SendAppToTCP"); }
void Wirelink::setAutoOpenCommPort(bool v) { m_autoOpenCommPort = v; changed("AutoOpenCommPort"); }
void Wirelink::setAutoOpenTCPPort(bool v) { m_autoOpenTCPPort = v; changed("AutoOpenTCPPort"); }
void Wirelink::setSilentMode(bool v) { m_silentMode = v; changed("SilentMode"); }
// Used at the next OpenTCPPort. Trimming matters because an empty text there means all interfaces,
// and blanks alone must count as empty.
void Wirelink::setTCPBindAddress(const QString& v) { m_bindAddress = v.trimmed(); changed("TCPBindAddress"); }

bool Wirelink::TCPPortOpen() const { return m_server->isListening(); }

// Slots run from 1 to kMaxClients. Occupied slots whose socket is no longer in the connected state
// are left out of the count.
qint16 Wirelink::NumberTCPConnections() const
{
    qint16 n = 0;
    for (int i = 1; i <= kMaxClients; ++i)
        if (m_clients[i] && m_clients[i]->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

bool Wirelink::serialIsOpen() const { return m_serial->isOpen(); }
bool Wirelink::linkIsConnected() const { return m_link->state() == QAbstractSocket::ConnectedState; }
quint16 Wirelink::listeningPort() const { return m_server->isListening() ? m_server->serverPort() : 0; }

// ---- text, trace and escapes -----------------------------------------------------------------

QString Wirelink::ReplaceTypographics(const QString& strSource)
{
    // Line breaks, quotes and tabs become visible escapes, so a trace entry stays on one line:
    // "OK" followed by CR and LF is written as OK{0D}{0A}. RestoreTypographics applies the same
    // four pairs backwards, so both lists must change together.
    QString s = strSource;
    s.replace(QChar(13), QStringLiteral("{0D}"));
    s.replace(QChar(10), QStringLiteral("{0A}"));
    s.replace(QChar(34), QStringLiteral("{22}"));
    s.replace(QChar(9), QStringLiteral("{09}"));
    return s;
}

QString Wirelink::RestoreTypographics(const QString& strSource)
{
    QString s = strSource;
    s.replace(QStringLiteral("{0D}"), QString(QChar(13)));
    s.replace(QStringLiteral("{0A}"), QString(QChar(10)));
    s.replace(QStringLiteral("{22}"), QString(QChar(34)));
    s.replace(QStringLiteral("{09}"), QString(QChar(9)));
    return s;
}

// The date is part of the name and is worked out for every line written, so tracing moves to a new
// file at midnight by itself.
QString Wirelink::TraceFilePath()
{
    return DebugLog::currentFolder() + QStringLiteral("Wirelink.") +
           platform::Clock::now().date().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

// Tracing must not disturb the routing it observes: with debug mode 0, or when the file cannot be
// opened, the line is simply dropped. The file is opened and closed for each line.
void Wirelink::WriteTraceLine(const QString& text) const
{
    if (m_debugMode == 0)
        return;
    const QString path = TraceFilePath();
    const QFileInfo info(path);
    // Only our own regular file: never through a link or into something else of that name.
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        return;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString line = platform::Clock::now().time().toString(QStringLiteral("hh:mm:ss")) + QLatin1Char(' ') +
                         ReplaceTypographics(text) + QStringLiteral("\r\n");
    f.write(platform::Ansi::fromUnicode(line));
}

QByteArray Wirelink::GetByteArrayFromString(const QString& text) const
{
    WriteTraceLine(QStringLiteral("Started GetByteArrayFromString"));
    // A character outside the code page goes out as '?' rather than dropping the whole text.
    QByteArray bytes = platform::Ansi::fromUnicode(text);
    WriteTraceLine(QStringLiteral("Finished GetByteArrayFromString"));
    return bytes;
}

// COM1 maps to /dev/ttyS0 and COM3 to /dev/ttyS2, as the device names count from zero. A registry
// value named after the COM port takes precedence over this default.
QString Wirelink::SerialDevicePath(int portNumber)
{
    const QString def = QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
    return RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, SettingsKeys::kSerialPortsKey,
                                      QStringLiteral("COM%1").arg(portNumber), def);
}

// The event goes out before the message box and regardless of silent mode, which suppresses the
// box alone.
void Wirelink::reportCommError(qint32 number, const QString& description, bool information)
{
    emit CommError(number, description);
    if (!m_silentMode)
        CommHooks::ShowMessageBox(kTitle, description, information ? CommHooks::BoxIcon::Information : CommHooks::BoxIcon::Exclamation);
}

// ---- comm side ---------------------------------------------------------------------------------

void Wirelink::applySerialSettings()
{
    m_serial->setBaudRate(m_settings.baud);
    // Parity letters are compared in lower case. A letter or stop-bit text not listed falls
    // through to no parity and one stop bit.
    const QChar p = m_settings.parity;
    m_serial->setParity(p == QLatin1Char('e') ? QSerialPort::EvenParity
                        : p == QLatin1Char('o') ? QSerialPort::OddParity
                        : p == QLatin1Char('m') ? QSerialPort::MarkParity
                        : p == QLatin1Char('s') ? QSerialPort::SpaceParity
                                                : QSerialPort::NoParity);
    m_serial->setDataBits(QSerialPort::DataBits(m_settings.dataBits));
    m_serial->setStopBits(m_settings.stopBits == QLatin1String("2") ? QSerialPort::TwoStop
                          : m_settings.stopBits == QLatin1String("1.5") ? QSerialPort::OneAndHalfStop
                                                                       : QSerialPort::OneStop);
    // Values 2 and 3 both select hardware control. The "m_handshaking < 2" tests before
    // setRequestToSend rely on this split.
    m_serial->setFlowControl(m_handshaking == 0 ? QSerialPort::NoFlowControl
                             : m_handshaking == 1 ? QSerialPort::SoftwareControl
                                                  : QSerialPort::HardwareControl);
}

// The form of the address picks the mode: a serial address opens the local device, anything else
// becomes an outgoing TCP link. m_openRequest records that the port is wanted open, even if the
// attempt fails; SendString2 and the reconnect logic depend on it.
void Wirelink::OpenCommPort()
{
    WriteTraceLine(QStringLiteral("Started OpenCommPort"));
    // SerialDevicePath is passed along so that the parser can turn a port number into a device
    // path.
    const CommAddress::Parsed a = CommAddress::Parse(m_commPortAddress, &Wirelink::SerialDevicePath);
    bool failed = false;
    qint32 number = 0;
    QString description;
    if (a.serial) {
        m_openRequest = true;
        m_linkMode = false;
        // Calling this again in serial mode reopens the port, which is how a changed address takes
        // effect. The link branch below instead ignores a second call.
        if (m_serial->isOpen())
            m_serial->close();
        m_serial->setPortName(a.devicePath);
        applySerialSettings();
        if (m_serial->open(QIODevice::ReadWrite)) {
            // DTR and RTS can only be set on an open port, so the stored values are applied here
            // and not together with the other settings.
            m_serial->setDataTerminalReady(m_dtrEnable);
            if (m_handshaking < 2)
                m_serial->setRequestToSend(m_rtsEnable);
            WriteDebugLog(QStringLiteral("Wirelink: serial port %1 open").arg(a.devicePath), dlProcedure);
        } else {
            // The port's own error signal also fires for a failed open, but onSerialError skips
            // the open errors, so the caller gets one report, from here.
            failed = true;
            number = 8002;   // invalid port number
            description = QStringLiteral("Could not open the serial port %1: %2").arg(a.devicePath, m_serial->errorString());
        }
    } else {
        if (m_openRequest)
            return;   // a new address needs CloseCommPort first
        m_openRequest = true;
        m_linkMode = true;
        m_linkHost = a.host;
        m_linkPort = a.port;
        // An explicit open starts again with the shortest delay, whatever an earlier run of
        // failures had built up.
        m_reconnectDelayMs = 500;
        ConnectToTCP();
    }
    // For a link, CommPortOpened is raised as soon as ConnectToTCP returns. Connecting goes on in
    // the background, so the event does not mean that data can be sent yet; linkIsConnected tells
    // that.
    if (failed)
        reportCommError(number, description, false);
    else
        emit CommPortOpened();
    WriteTraceLine(QStringLiteral("Finished OpenCommPort"));
}

void Wirelink::CloseCommPort()
{
    WriteTraceLine(QStringLiteral("Started CloseCommPort"));
    // Cleared before anything is torn down, so the reconnect paths, which all test it, cannot
    // bring the link back.
    m_openRequest = false;
    if (m_linkMode) {
        // A pending reconnect has to be stopped too, or it could fire after a quick close and
        // reopen and interrupt the new attempt. CommPortClosed is emitted in both modes, even if
        // nothing was open.
        m_reconnectTimer->stop();
        DisconnectFromTCP();
        emit CommPortClosed();
    } else {
        if (m_serial->isOpen())
            m_serial->close();
        emit CommPortClosed();
    }
    WriteTraceLine(QStringLiteral("Finished CloseCommPort"));
}

void Wirelink::ConnectToTCP()
{
    WriteTraceLine(QStringLiteral("Started ConnectToTCP"));
    // connectToHost needs an unconnected socket, so an old connection or a half-finished attempt
    // is dropped first.
    if (m_link->state() != QAbstractSocket::UnconnectedState)
        DisconnectFromTCP();
    // A bad address is reported once and not retried, as waiting would not mend it. For a usable
    // one the outcome arrives later, through the link signals wired in the constructor.
    if (m_linkPort < 1 || m_linkPort > 65535 || m_linkHost.isEmpty()) {
        reportCommError(10049, QStringLiteral("There was a problem connecting to the remote port.\nThe error was : ") +
                                   QStringLiteral("the address names no usable host and port") + QLatin1Char('\n'), true);
    } else {
        m_link->connectToHost(m_linkHost, quint16(m_linkPort));
    }
    WriteTraceLine(QStringLiteral("Finished ConnectToTCP"));
}

void Wirelink::DisconnectFromTCP()
{
    WriteTraceLine(QStringLiteral("Started DisconnectFromTCP"));
    if (m_link->state() != QAbstractSocket::UnconnectedState) {
        // abort() emits disconnected before it returns, so the flag has to surround the call. It
        // is lowered again at once so that later, genuine losses are noticed.
        m_ignoreLink = true;
        m_link->abort();
        m_ignoreLink = false;
    }
    WriteTraceLine(QStringLiteral("Finished DisconnectFromTCP"));
}

void Wirelink::scheduleReconnect()
{
    // Attempts back off from half a second to half a minute; nothing is reported meanwhile.
    m_reconnectTimer->start(m_reconnectDelayMs);
    // The timer has started with the current delay; doubling prepares the next one. The waits run
    // 500, 1000, 2000, 4000, 8000 and 16000 ms, then stay at 30000, since 32000 is over the cap. A
    // successful connection sets the delay back to 500.
    m_reconnectDelayMs = qMin(m_reconnectDelayMs * 2, 30000);
}

// Handles every loss that we did not cause. wasError is false for an orderly close by the peer and
// true for a socket error, including a connection attempt that failed.
void Wirelink::onLinkGone(bool wasError)
{
    // Error and text are copied before abort(), which may alter what the socket reports. The abort
    // leaves the socket unconnected for the next attempt, and the flag keeps it from calling back
    // into this method.
    const QAbstractSocket::SocketError e = m_link->error();
    const QString what = m_link->errorString();
    m_ignoreLink = true;
    m_link->abort();
    m_ignoreLink = false;
    const bool retry = m_linkMode && m_openRequest;
    if (!wasError) {
        if (retry)
            scheduleReconnect();
        return;
    }
    const qint32 number = socketErrorNumber(e);
    // Refused, aborted, reset and timed-out connections count as passing troubles and are retried
    // silently while the link is still wanted. Other errors, such as 11001 for an unknown host,
    // are reported below and end the attempts.
    if (number == 10061 || number == 10053 || number == 10054 || number == 10060) {
        if (retry)
            scheduleReconnect();
        return;
    }
    reportCommError(number, QStringLiteral("There was a problem connecting to the remote port.\nThe error was : ") + what + QLatin1Char('\n'), true);
}

void Wirelink::onSerialReadyRead()
{
    // Nothing is read until the threshold is met: with RThreshold 10 and 6 bytes waiting, they
    // stay in the buffer for a later signal. Once it is met, the loop below empties the buffer
    // completely.
    if (m_rThreshold <= 0 || m_serial->bytesAvailable() < m_rThreshold)
        return;
    bool sawEof = false;
    // The open state is tested on each pass because the application may close the port while
    // handling the data just routed to it.
    while (m_serial->isOpen() && m_serial->bytesAvailable() > 0) {
        // InputLen sets the size of the pieces: 10 waiting bytes with InputLen 4 are routed as 4,
        // 4 and 2, each raising its own data events.
        QByteArray bytes = m_inputLen > 0 ? m_serial->read(m_inputLen) : m_serial->readAll();
        if (m_nullDiscard)
            bytes.replace(QByteArray(1, '\0'), QByteArray());
        // The character is only noted here and remains in the routed data; its event waits until
        // all pieces have been delivered.
        if (m_eofEnable && bytes.contains('\x1A'))
            sawEof = true;
        if (!bytes.isEmpty())
            routeFromComm(platform::Ansi::toUnicode(bytes), cdrSerial);
    }
    // Raised once for the whole pass, after the data events.
    serialStatus(2);
    if (sawEof)
        serialStatus(7);   // the end-of-file character (Ctrl+Z) arrived
}

// Records the code, then looks up its text and kind in kStatus. The defaults set before the loop
// serve codes without a row.
void Wirelink::serialStatus(qint32 code)
{
    m_lastCommEvent = qint16(code);
    QString text = QStringLiteral("Unknown error or event");
    bool error = true;
    for (const StatusText& s : kStatus)
        if (s.code == code) {
            text = QString::fromLatin1(s.text);
            error = s.error;
        }
    if (error)
        CommHooks::Beep();
    // Turning off SendCommToApp silences the events only; m_lastCommEvent has been updated by now,
    // and errors have already beeped.
    if (!m_sendCommToApp)
        return;
    if (error)
        emit CommError(code, text);
    else
        emit CommEventRaised(code, text);
}

// Translates the port's errors into the control's status codes. After a lost device m_openRequest
// remains set, but nothing here reopens the port; that takes another OpenCommPort.
void Wirelink::onSerialError(int error)
{
    switch (QSerialPort::SerialPortError(error)) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
        // The device went away or can no longer be read: it is closed; the open request stays.
        serialStatus(1005);
        // Tested again because a handler of the status event may already have closed the port.
        if (m_serial->isOpen())
            m_serial->close();
        break;
    case QSerialPort::WriteError:
        serialStatus(1010);
        break;
    case QSerialPort::TimeoutError:
        serialStatus(1002);
        break;
    case QSerialPort::OpenError:
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
        break;   // reported by OpenCommPort
    default:
        serialStatus(1005);
        break;
    }
}

// ---- routing -----------------------------------------------------------------------------------

void Wirelink::routeFromComm(const QString& text, qint32 source)
{
    if (text.isEmpty())
        return;
    // The text is encoded once and the same bytes go to each connected client. Clients receive
    // comm data even when the application does not, since the two switches are independent.
    if (m_sendCommToTCP) {
        const QByteArray bytes = platform::Ansi::fromUnicode(text);
        for (int i = 1; i <= kMaxClients; ++i)
            if (m_clients[i] && m_clients[i]->state() == QAbstractSocket::ConnectedState)
                m_clients[i]->write(bytes);
    }
    // Both signals carry the same text, and the second adds where it came from. A receiver
    // connected to both sees each piece twice.
    if (m_sendCommToApp) {
        emit DataRecieved(text);
        emit DataRecieved2(text, source);
    }
}

void Wirelink::routeFromClient(const QString& text, int slot)
{
    if (text.isEmpty())
        return;
    // Slot 1 is reported as cdrOtherIPBase and slot 3 as cdrOtherIPBase + 2. SendToTCP uses the
    // same formula, so an application can answer a client by passing the reference back to
    // SendString2.
    if (m_sendTCPToApp) {
        emit DataRecieved(text);
        emit DataRecieved2(text, cdrOtherIPBase + slot - 1);
    }
    // A client's text goes to the serial port only: never to the link, never to another client.
    if (m_sendTCPToComm && !m_linkMode && m_serial->isOpen())
        m_serial->write(GetByteArrayFromString(text));
}

void Wirelink::SendString(const QString& strText) { SendString2(strText, cdrAll); }

// Sends application text to the comm side, the TCP clients or both, as DestRef and the switches
// allow. Nothing is queued: text for a closed serial port or an unconnected link is dropped
// without an error.
void Wirelink::SendString2(const QString& strText, qint32 DestRef)
{
    WriteTraceLine(QStringLiteral("Started SendString ") + strText);
    try {
        if (m_sendAppToComm && m_openRequest) {
            // Only the side that matches the current mode is served, so cdrSerial sends nothing to
            // a link and cdrMainIP nothing to a serial port.
            if (!m_linkMode) {
                if ((DestRef == cdrAll || DestRef == cdrSerial) && m_serial->isOpen()) {
                    WriteTraceLine(QStringLiteral("Output to Serial"));
                    m_serial->write(GetByteArrayFromString(strText));
                }
            } else if ((DestRef == cdrAll || DestRef == cdrMainIP) && linkIsConnected()) {
                m_link->write(GetByteArrayFromString(strText));
            }
        }
        // Clients are served whether or not the comm port is open; SendToTCP filters by DestRef
        // itself.
        if (m_sendAppToTCP)
            SendToTCP(strText, DestRef);
    } catch (...) {
        // Sending never fails its caller.
    }
    WriteTraceLine(QStringLiteral("Finished SendString"));
}

void Wirelink::SendToTCP(const QString& text, qint32 destRef)
{
    WriteTraceLine(QStringLiteral("Started SendToTCP"));
    const QByteArray bytes = GetByteArrayFromString(text);
    for (int i = 1; i <= kMaxClients; ++i) {
        // With cdrOtherIPBase + 2 every slot but 3 is skipped, while cdrAll lets all of them
        // through.
        if (destRef != cdrAll && destRef != cdrOtherIPBase + i - 1)
            continue;
        if (m_clients[i] && m_clients[i]->state() == QAbstractSocket::ConnectedState)
            m_clients[i]->write(bytes);
    }
    WriteTraceLine(QStringLiteral("Finished SendToTCP"));
}

// ---- TCP server ----------------------------------------------------------------------------------

void Wirelink::OpenTCPPort()
{
    WriteTraceLine(QStringLiteral("Started OpenTCPPort"));
    // A listening server cannot be told to listen again, so it is closed first, which lets a new
    // port or address take effect. Clients already accepted stay connected, and no TCPPortClosed
    // is raised for the restart.
    if (m_server->isListening())
        m_server->close();
    // An empty setting means all interfaces. Text that does not parse yields a null address, and
    // the test below then leaves the server closed instead of widening it to every interface.
    const QHostAddress bind = m_bindAddress.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(m_bindAddress);
    if (bind.isNull()) {
        WriteDebugLog(QStringLiteral("Wirelink: the TCP bind address %1 is not an address; not listening").arg(m_bindAddress), dlProcedure);
    } else if (m_server->listen(bind, quint16(m_tcpPort))) {
        WriteDebugLog(QStringLiteral("Wirelink: listening on %1 port %2").arg(addressText(bind)).arg(m_tcpPort), dlProcedure);
        // Raised only once the server is really listening; the failures on either side are written
        // to the debug log and raise no event.
        emit TCPPortOpened();
    } else {
        WriteDebugLog(QStringLiteral("Wirelink: could not listen on port %1: %2").arg(m_tcpPort).arg(m_server->errorString()), dlProcedure);
    }
    WriteTraceLine(QStringLiteral("Finished OpenTCPPort"));
}

// Ends listening only. Accepted clients keep their slots and go on exchanging data until
// CloseTCPConnections or their own disconnect.
void Wirelink::CloseTCPPort()
{
    WriteTraceLine(QStringLiteral("Started CloseTCPPort"));
    if (m_server->isListening()) {
        m_server->close();
        emit TCPPortClosed();
    }
    WriteTraceLine(QStringLiteral("Finished CloseTCPPort"));
}

// Since the application asked for this itself, closeSlot is told not to raise
// TCPClientDisconnected for the slots.
void Wirelink::CloseTCPConnections()
{
    WriteTraceLine(QStringLiteral("Started CloseTCPConnections"));
    for (int i = 1; i <= kMaxClients; ++i)
        if (m_clients[i])
            closeSlot(i, false);
    WriteTraceLine(QStringLiteral("Finished CloseTCPConnections"));
}

// Frees a slot and disposes of its socket. The slot is emptied first, so anything that runs during
// the teardown already sees it as free.
void Wirelink::closeSlot(int slot, bool raiseEvent)
{
    QTcpSocket* s = m_clients[slot];
    m_clients[slot] = nullptr;
    if (s) {
        // Our handlers are detached before abort(), whose disconnected signal would otherwise come
        // back here for the same client. deleteLater is needed because this often runs inside a
        // signal of that very socket.
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    if (raiseEvent)
        emit TCPClientDisconnected(qint16(slot));
}

void Wirelink::onNewConnection()
{
    // Takes every waiting connection, as several may have queued up by the time this handler runs.
    while (QTcpSocket* s = m_server->nextPendingConnection()) {
        const QString ip = addressText(s->peerAddress());
        int slot = 0;
        // Picks the lowest free slot and stops there: with 1 and 3 taken, the newcomer gets 2.
        // Slot numbers are therefore reused and identify a client only while it is connected.
        for (int i = 1; i <= kMaxClients && !slot; ++i)
            if (!m_clients[i])
                slot = i;
        if (!slot) {
            WriteDebugLog(QStringLiteral("Wirelink: refused a TCP connection from %1 (all %2 slots in use)").arg(ip).arg(kMaxClients), dlProcedure);
            s->abort();
            s->deleteLater();
            continue;
        }
        // Sockets from nextPendingConnection belong to the server; taking over the parentship ties
        // the client's lifetime to this object instead.
        s->setParent(this);
        m_clients[slot] = s;
        WriteDebugLog(QStringLiteral("Wirelink: accepted a TCP connection from %1 on slot %2").arg(ip).arg(slot), dlProcedure);
        // The handlers remember both slot and socket and compare them first, because the slot may
        // meanwhile have been freed or given to another client.
        connect(s, &QTcpSocket::readyRead, this, [this, slot, s] {
            guarded("ClientData", [this, slot, s] {
                if (m_clients[slot] == s)
                    routeFromClient(platform::Ansi::toUnicode(s->readAll()), slot);
            });
        });
        // This is the path that raises TCPClientDisconnected; the error handler below frees the
        // slot without that event.
        connect(s, &QTcpSocket::disconnected, this, [this, slot, s] {
            if (m_clients[slot] == s)
                guarded("ClientClose", [this, slot] { closeSlot(slot, true); });
        });
        connect(s, &QTcpSocket::errorOccurred, this, [this, slot, s](QAbstractSocket::SocketError e) {
            // The peer's own close arrives as "disconnected"; other errors end the slot quietly.
            if (m_clients[slot] == s && e != QAbstractSocket::RemoteHostClosedError)
                guarded("ClientError", [this, slot] { closeSlot(slot, false); });
        });
        // Announced last, when the slot is filled and its handlers are connected, so the
        // application can send to the new client from within the event.
        emit TCPClientConnected(qint16(slot), ip);
    }
}
