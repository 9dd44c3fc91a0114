// Reading the routing control's CommPortAddress: a serial port number or device path, or the host
// and port of the outgoing TCP link ("host", "host:port", "host:port anything").
#pragma once

#include <QString>

namespace CommAddress {

inline constexpr int kDefaultLinkPort = 6971;

// The numeric value the leading characters of text form (blanks skipped, optional sign, digits,
// one decimal point); 0 when they form none.
double LeadingValue(const QString& text);
// Rounds half to even, as the system's integer conversion does; saturates at the int range.
int RoundToInt(double value);

// The text from the first non-blank character at or after start (1-based; 0 or less becomes 1,
// also in the caller's variable) up to the delimiter, or to the end; found receives the delimiter's
// 1-based position or 0, and is left alone when only blanks remain.
QString GetToken(const QString& text, int& start, const QString& delimiter, int& found, bool trim);

struct Parsed {
    bool serial = false;
    int portNumber = 0;       // serial: the port number (0 with a device path)
    QString devicePath;       // serial: the device to open
    QString host;             // link
    int port = 0;             // link: 0-65535, 0 when the text gives no usable port
};
// portPath maps a port number to its device path (see Wirelink::SerialDevicePath).
Parsed Parse(const QString& address, QString (*portPath)(int));

}  // namespace CommAddress
