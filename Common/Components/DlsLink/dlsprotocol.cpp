// Reading DLS protocol lines on both sides.
#include "Common/Components/DlsLink/dlsprotocol.h"

namespace DlsProtocol {

// Sorts one line, its CR already removed, into a kind with an optional argument. The tests run
// from the whole-line greeting through the first token and the SET_DLS prefix to the exact
// commands; a line that matches none stays Unknown with offset -1.
ClientLine parseClientLine(const QByteArray& line)
{
    ClientLine r;
    if (line == kClientHello) {
        r.kind = ClientLine::Hello;
        return r;
    }
    // The first token: blanks skipped, up to the next blank. The argument follows that blank, or is
    // the whole line when none follows.
    int start = 0;
    while (start < line.size() && line.at(start) == ' ')
        ++start;
    const int blank = int(line.indexOf(' ', start));
    const QByteArray token = blank < 0 ? line.mid(start) : line.mid(start, blank - start);
    // "SERVICE abc" has its blank at 7, so the argument is "abc" at offset 8.
    const int argAt = blank < 0 ? 0 : blank + 1;
    if (token == kVersion || token == kService || token == kPassword) {
        r.kind = token == kVersion ? ClientLine::Version
                 : token == kService ? ClientLine::Service
                                     : ClientLine::Password;
        r.argument = line.mid(argAt);
        r.argumentOffset = argAt;
        return r;
    }
    if (line.startsWith(kSetDls)) {
        r.kind = ClientLine::SetDls;
        // Seven letters of the keyword and one separator: "SET_DLS Hi" gives "Hi", and the bare
        // keyword gives an empty text.
        r.argumentOffset = 8;
        r.argument = line.size() > 8 ? line.mid(8) : QByteArray();
        return r;
    }
    if (line == kClearDls)
        r.kind = ClientLine::ClearDls;
    else if (line == kCloseDls)
        r.kind = ClientLine::CloseDls;
    return r;
}

ServerLine parseServerLine(const QByteArray& line)
{
    if (line == kServerHello)
        return ServerLine::Hello;
    if (line == kOk)
        return ServerLine::Ok;
    if (line == kFail)
        return ServerLine::Fail;
    return ServerLine::Other;
}

int passwordOffset(const QByteArray& line)
{
    // Uses the same parser as the server, so leading blanks count: two blanks before "PASSWORD x"
    // give 11.
    const ClientLine c = parseClientLine(line);
    return c.kind == ClientLine::Password ? c.argumentOffset : -1;
}

}  // namespace DlsProtocol
