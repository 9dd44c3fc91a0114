// The serial port of one serial logic card unit (8 lines) and the card's text protocol: the input
// mask after opening, the output byte, the read request, and the card's input reports.
#pragma once

#include <QObject>
#include <QSerialPort>
#include <QString>

class SerialLogicCard : public QObject {
    Q_OBJECT
public:
    // Characters kept of a message whose carriage return has not arrived.
    static constexpr int kMaxBuffer = 256;

    explicit SerialLogicCard(int unit, QObject* parent = nullptr);
    ~SerialLogicCard() override;

    int Unit() const { return m_unit; }
    int CommPort() const { return m_commPort; }
    bool PortOpen() const { return m_port.isOpen(); }

    // Opens port number n (its device from the serial port table) at 1200 baud, 7 data bits, odd
    // parity, 1 stop bit. On failure error receives the port's error number and text.
    bool Open(int commPort, qint32& errorNumber, QString& errorText);
    // Closes the port; nothing is sent to the card, its outputs keep their state.
    void Close();

    // "!C" + the input mask of lines 1 to 8: bit L - 1 for each input line.
    void SendConfiguration();
    // "!W" + the output byte.
    void SendOutputs(quint8 value);
    // "!R": asks the card for its inputs.
    void SendReadRequest();

    // Receive handling of the characters the port delivered: every complete message is acted on, a
    // partial one waits in the buffer for the next delivery.
    void Receive(const QByteArray& bytes);
    QString Buffer() const { return m_buffer; }

    // The input mask of the unit's lines 1 to 8 as set in the line table.
    static quint8 InputMask(int unit);
    // The value of an "!I" report's text after the command; false when it does not fit 16 bits.
    static bool ReportValue(const QString& text, qint16& value);

signals:
    // Characters were received and handled (the manager's display follows).
    void Received();

private:
    void onReadyRead();
    void send(const QByteArray& message);
    void consumeMessages();
    void applyInputs(qint16 value);

    int m_unit;
    int m_commPort = 0;
    QSerialPort m_port;
    QString m_buffer;
};
