// The serial port's settings string: baud rate, parity, data bits and stop bits separated by
// commas ("9600,n,8,1").
#pragma once

#include <QString>

struct SerialPortSettings {
    int baud = 9600;
    QChar parity = QLatin1Char('n');   // e, m, n, o, s
    int dataBits = 8;                 // 5-8
    QString stopBits = QStringLiteral("1");   // "1", "1.5", "2"

    // Throws RaisedError 380 ("Invalid property value") for a string it cannot take.
    static SerialPortSettings Parse(const QString& text);
    QString text() const;
};
