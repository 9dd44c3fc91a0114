// One serial or network text source of the capture program, stored under the capture key's
// "Serial\NN" and applied to a serial source control.
#pragma once

#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <memory>

#include "Common/Components/SerialSource/bdserial.h"

class CSerialSource {
public:

    CSerialSource();
    ~CSerialSource();
    CSerialSource(const CSerialSource&) = delete;
    CSerialSource& operator=(const CSerialSource&) = delete;

    QString Name() const { return m_name; }
    void setName(const QString& v) { m_name = v; }
    QString PortAddress() const { return m_portAddress; }
    void setPortAddress(const QString& v) { m_portAddress = v; }
    qint32 PortType() const { return m_portType; }            // 0 COM port, 1 network
    void setPortType(qint32 v) { m_portType = v; }
    QString Decoder() const { return m_decoder; }
    void setDecoder(const QString& v) { m_decoder = v; }
    QString COMSettings() const { return m_comSettings; }
    void setCOMSettings(const QString& v) { m_comSettings = v; }
    qint16 COMHandshake() const { return m_comHandshake; }
    void setCOMHandshake(qint16 v) { m_comHandshake = v; }
    qint32 TCPDirection() const { return m_tcpDirection; }    // 1 connect out, 0 listen
    void setTCPDirection(qint32 v) { m_tcpDirection = v; }

    // A new source with the same fields, bound to the same control (which is applied again).
    std::shared_ptr<CSerialSource> Copy() const;
    void Load(const QString& key, bdSerial* control);
    void Save(const QString& key) const;
    QString DecoderDescription() const;

    bdSerial* SerialControl() const { return m_control.data(); }
    // Binds the control and applies the source to it: decoder, then the port (a COM port is opened,
    // an outgoing link connected, a listening port opened).
    void setSerialControl(bdSerial* control);

    // "SOFTWARE\...\Serial\01" for source 1.
    static QString KeyFor(int number);
    // True when the text reads as a number (a COM port index).
    static bool IsComIndex(const QString& portAddress);
    // The listening port of ":<port>" text, 0 when it is no number from 1 to 65535.
    static int ListenPortOf(const QString& portAddress);

private:
    QString m_name;
    QString m_portAddress;
    qint32 m_portType = 0;
    QString m_decoder;
    QString m_comSettings;
    qint16 m_comHandshake = 0;
    qint32 m_tcpDirection = 0;
    QPointer<bdSerial> m_control;
};
