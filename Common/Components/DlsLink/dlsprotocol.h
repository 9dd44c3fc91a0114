// The words of the DLS text protocol and how each side reads a line. Lines are bytes in the ANSI
// code page; keywords compare exactly, and an argument runs to the end of the line untrimmed.
#pragma once

#include <QByteArray>

namespace DlsProtocol {

inline constexpr char kClientHello[] = "RS_DLS_CLIENT";
inline constexpr char kServerHello[] = "RS_DLS_SERVER";
inline constexpr char kVersion[] = "RS_DLS_VERSION";
inline constexpr char kService[] = "SERVICE";
inline constexpr char kPassword[] = "PASSWORD";
inline constexpr char kSetDls[] = "SET_DLS";
inline constexpr char kClearDls[] = "CLEAR_DLS";
inline constexpr char kCloseDls[] = "CLOSE_DLS";
inline constexpr char kOk[] = "OK";
inline constexpr char kFail[] = "FAIL";
inline constexpr int kDefaultPort = 4000;
inline constexpr char kSupportedVersion[] = "1";

// A line from a client as the server reads it.
struct ClientLine {
    enum Kind { Hello, Version, Service, Password, SetDls, ClearDls, CloseDls, Unknown };
    Kind kind = Unknown;
    QByteArray argument;   // version, service name, password or text
    int argumentOffset = -1;   // where the argument starts in the line (-1: none)
};
ClientLine parseClientLine(const QByteArray& line);

// A line from the server as the client reads it.
enum class ServerLine { Hello, Ok, Fail, Other };
ServerLine parseServerLine(const QByteArray& line);

// Where a PASSWORD line's argument starts (-1 when the line is no PASSWORD line); used to keep
// passwords out of what is reported.
int passwordOffset(const QByteArray& line);

}  // namespace DlsProtocol
