// The serial/TCP routing control: a comm side (a serial port, or one outgoing TCP link), a TCP
// server with 50 client slots, and the host, with six flags deciding where arriving text goes.
#pragma once

#include "Common/Components/SerialTcp/serialportsettings.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <array>

// Declares one QObject that passes text between a comm side, TCP clients and the host program.
// Received text has one private entry for each side, routeFromComm with a source number and
// routeFromClient with a slot, while the host's own text enters through SendString or SendString2.
// Arriving text and state changes are reported to the host as signals. Port values are held in
// plain members with defaults, so they can be read, saved and restored while nothing is open.
class QSerialPort;
class QTcpServer;
class QTcpSocket;
namespace platform { class ClockTimer; }

// Values for the DestRef of SendString2 and the type behind the SourceRef numbers. The enum is
// unscoped with a qint32 base, so a value converts to those qint32 parameters without a cast.
// cdrOtherIPBase is the highest fixed value, so a new fixed one must not be put at 3 or above.
enum enBDCommDestRefs : qint32 {
    cdrAll = 0,
    cdrSerial = 1,
    cdrMainIP = 2,
    cdrOtherIPBase = 3,
};

// Saved properties in the order they are written.
using OrderedPropertyBag = QList<QPair<QString, QVariant>>;

class Wirelink : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxClients = 50;
    // Starting value of m_tcpPort, which holds until a stored or set value replaces it.
    static constexpr int kDefaultTCPPort = 6971;

    explicit Wirelink(QObject* parent = nullptr);
    ~Wirelink() override;

    void InitProperties();
    // Takes a QVariantMap, which is sorted by key, so the order of WriteProperties is not carried
    // into reading. Values have to be found by name.
    void ReadProperties(const QVariantMap& bag);
    // Returns a list of pairs and not a map because a map would sort the names and lose the
    // writing order.
    OrderedPropertyBag WriteProperties() const;

    void OpenTCPPort();
    void CloseTCPPort();
    void OpenCommPort();
    void CloseCommPort();
    void CloseTCPConnections();
    void SendString(const QString& strText);

    QString CommPortAddress() const { return m_commPortAddress; }
    void setCommPortAddress(const QString& v);
    bool DTREnable() const { return m_dtrEnable; }
    void setDTREnable(bool v);
    bool EOFEnable() const { return m_eofEnable; }
    void setEOFEnable(bool v);
    // Computed at the time of the call, unlike the neighbouring getters that return a stored
    // member.
    qint16 InBufferCount() const;
    void setInBufferCount(qint16 v);   // 0 empties the input buffer
    qint16 InBufferSize() const { return m_inBufferSize; }
    void setInBufferSize(qint16 v);
    qint16 InputLen() const { return m_inputLen; }
    void setInputLen(qint16 v);
    bool NullDiscard() const { return m_nullDiscard; }
    void setNullDiscard(bool v);
    qint16 OutBufferSize() const { return m_outBufferSize; }
    void setOutBufferSize(qint16 v);
    QString ParityReplace() const { return m_parityReplace; }
    void setParityReplace(const QString& v);
    qint16 RThreshold() const { return m_rThreshold; }
    void setRThreshold(qint16 v);
    bool RTSEnable() const { return m_rtsEnable; }
    void setRTSEnable(bool v);
    // Gives back the text form, while m_settings holds the structured form. A change to one has to
    // be matched in the other, or the host reads settings that differ from those kept for the
    // port.
    QString Settings() const { return m_settingsText; }
    void setSettings(const QString& v);   // RaisedError 380 for a string the port cannot take
    qint16 SThreshold() const { return m_sThreshold; }
    void setSThreshold(qint16 v);
    bool Break() const { return m_break; }
    void setBreak(bool v);
    // Status properties: reading only; setting raises error 382.
    bool CDHolding() const;
    void setCDHolding(bool);
    // Returns the last stored event code and does not query the port. It is 0 until a first event
    // has been stored.
    qint16 CommEvent() const { return m_lastCommEvent; }
    void setCommEvent(qint16);
    qint32 CommID() const;
    void setCommID(qint32);
    bool CTSHolding() const;
    void setCTSHolding(bool);
    bool DSRHolding() const;
    void setDSRHolding(bool);
    qint16 Handshaking() const { return m_handshaking; }   // 0 none, 1 XON/XOFF, 2 RTS, 3 both
    void setHandshaking(qint16 v);
    // Held as qint32 because a signed 16-bit value ends at 32767, which is below the top port
    // number of 65535.
    qint32 TCPPort() const { return m_tcpPort; }
    void setTCPPort(qint32 v);   // 1-65535; other values are refused
    // Reports that opening was requested, not that a port or link is up. Use serialIsOpen or
    // linkIsConnected for the actual state.
    bool CommPortOpen() const { return m_openRequest; }
    bool SendCommToTCP() const { return m_sendCommToTCP; }
    void setSendCommToTCP(bool v);
    bool SendCommToApp() const { return m_sendCommToApp; }
    void setSendCommToApp(bool v);
    bool SendTCPToComm() const { return m_sendTCPToComm; }
    void setSendTCPToComm(bool v);
    bool SendTCPToApp() const { return m_sendTCPToApp; }
    void setSendTCPToApp(bool v);
    bool SendAppToComm() const { return m_sendAppToComm; }
    void setSendAppToComm(bool v);
    bool SendAppToTCP() const { return m_sendAppToTCP; }
    void setSendAppToTCP(bool v);
    bool AutoOpenCommPort() const { return m_autoOpenCommPort; }
    void setAutoOpenCommPort(bool v);
    bool AutoOpenTCPPort() const { return m_autoOpenTCPPort; }
    void setAutoOpenTCPPort(bool v);
    bool TCPPortOpen() const;
    qint32 DebugMode() const { return m_debugMode; }
    // Stores the value directly and emits no PropertyChanged, so a host that follows that signal
    // does not hear of a new debug mode.
    void setDebugMode(qint32 v) { m_debugMode = v; }
    qint16 NumberTCPConnections() const;
    static QString ReplaceTypographics(const QString& strSource);
    static QString RestoreTypographics(const QString& strSource);
    bool SilentMode() const { return m_silentMode; }
    void setSilentMode(bool v);
    // Leaving out DestRef gives cdrAll, the value 0.
    void SendString2(const QString& strText, qint32 DestRef = cdrAll);

    // The address the TCP server listens on: empty for every address (the default).
    QString TCPBindAddress() const { return m_bindAddress; }
    void setTCPBindAddress(const QString& v);

    // The device of serial port n: the registry string "COM<n>" under
    // "SOFTWARE\Brindle\Arvo v4\SerialPorts", else /dev/ttyS<n-1>.
    static QString SerialDevicePath(int portNumber);
    // The trace file of today (in the debug folder).
    static QString TraceFilePath();

    // Beyond the documented members (tests, diagnostics).
    bool serialIsOpen() const;
    bool linkIsConnected() const;
    quint16 listeningPort() const;

signals:
    void DataRecieved(const QString& Buffer);
    // Carries the same kind of text as DataRecieved plus a number for where it came from, which a
    // host needs to tell several senders apart.
    void DataRecieved2(const QString& Buffer, qint32 SourceRef);
    void CommError(qint32 ErrorCode, const QString& ErrorDescription);
    // Named differently from the CommEvent property because a signal and a getter with the same
    // name would clash in the class.
    void CommEventRaised(qint32 EventCode, const QString& EventDescription);   // the CommEvent event
    void CommPortOpened();
    void CommPortClosed();
    void TCPPortOpened();
    void TCPPortClosed();
    void TCPClientConnected(qint16 index, const QString& IPAddress);
    void TCPClientDisconnected(qint16 index);
    void PropertyChanged(const QString& name);

private:
    void WriteTraceLine(const QString& text) const;
    QByteArray GetByteArrayFromString(const QString& text) const;
    void routeFromComm(const QString& text, qint32 source);
    void routeFromClient(const QString& text, int slot);
    void SendToTCP(const QString& text, qint32 destRef);
    void ConnectToTCP();
    void DisconnectFromTCP();
    void scheduleReconnect();
    void onLinkGone(bool wasError);
    void onSerialReadyRead();
    void onSerialError(int error);
    void serialStatus(qint32 code);
    void onNewConnection();
    void closeSlot(int slot, bool raiseEvent);
    void applySerialSettings();
    void reportCommError(qint32 number, const QString& description, bool information);
    // Takes a plain C string, whereas the PropertyChanged signal carries a QString.
    void changed(const char* name);
    // Marked noreturn because it leaves by throwing. Code placed after a call to it does not run.
    [[noreturn]] static void readOnly(const char* name);

    QString m_commPortAddress = QStringLiteral("1");
    bool m_linkMode = false;
    bool m_openRequest = false;
    qint32 m_tcpPort = kDefaultTCPPort;
    // With these six defaults, text from the comm side goes to both TCP and the host, while text
    // from TCP clients and from the host goes to the comm side. TCP to host and host to TCP start
    // switched off.
    bool m_sendCommToTCP = true;
    bool m_sendCommToApp = true;
    bool m_sendTCPToComm = true;
    bool m_sendTCPToApp = false;
    bool m_sendAppToComm = true;
    bool m_sendAppToTCP = false;
    bool m_autoOpenTCPPort = false;
    bool m_autoOpenCommPort = false;
    qint32 m_debugMode = 0;
    bool m_silentMode = false;
    QString m_bindAddress;

    // Serial port values, kept while the port is closed and applied when it opens.
    bool m_dtrEnable = true;
    bool m_eofEnable = false;
    qint16 m_inBufferSize = 1024;
    qint16 m_inputLen = 0;
    bool m_nullDiscard = false;
    qint16 m_outBufferSize = 512;
    QString m_parityReplace = QStringLiteral("?");
    qint16 m_rThreshold = 1;
    bool m_rtsEnable = false;
    // The usual serial notation: 9600 baud, no parity, 8 data bits, 1 stop bit. m_settings has its
    // own default, so both must describe the same setup at the start.
    QString m_settingsText = QStringLiteral("9600,n,8,1");
    SerialPortSettings m_settings;
    qint16 m_sThreshold = 0;
    bool m_break = false;
    qint16 m_handshaking = 0;
    qint16 m_lastCommEvent = 0;

    // Null until a port object exists, so code that uses m_serial, m_link or m_server has to check
    // the pointer first.
    QSerialPort* m_serial = nullptr;
    QTcpSocket* m_link = nullptr;
    QString m_linkHost;
    int m_linkPort = 0;
    bool m_ignoreLink = false;
    int m_reconnectDelayMs = 500;
    platform::ClockTimer* m_reconnectTimer = nullptr;
    platform::ClockTimer* m_autoStartTimer = nullptr;
    QTcpServer* m_server = nullptr;
    // One entry more than kMaxClients, so slots 1 to 50 can be used directly as indexes. A
    // QPointer turns null by itself when its socket is destroyed, so a slot cannot keep a dangling
    // pointer.
    std::array<QPointer<QTcpSocket>, kMaxClients + 1> m_clients;   // index 0 unused
};
