// The conversion tool's command line, "/SWITCH=value" arguments, as both its static front and the
// full tool read it: which switch a token is, how an argument holding a whole command line splits,
// and how a value sheds its double quotes. Plain C++: the front starts no Qt.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SwitchLine {

enum class Switch { None, SrcFile, DstFile, DstFormat, PrxFile, PrgHwnd, DebugFull, Debug, Help, Append };

// The switch's name as written on the command line ("/SRCFILE=", "/DEBUG", "/?"); empty for None.
std::string_view NameOf(Switch s);

// The switch a token is: names followed by a value ("/SRCFILE=...") by the start of the token,
// "/DEBUG", "/DEBUGFULL" and "/APPEND" whole, in any case (ASCII); "/?" by the start, as written.
Switch SwitchOf(std::string_view token);

// Splits a command line at blanks and tabs outside double quotes; the quotes themselves are
// dropped.
std::vector<std::string> Split(std::string_view line);

// True when an argument holds a whole command line: it splits into more than one part and every
// part is a switch.
bool IsWholeLine(std::string_view argument);

// A value without the double quotes around it, when it starts with one; std::nullopt when that
// quote is not closed at its end.
std::optional<std::string_view> Unquoted(std::string_view value);

}  // namespace SwitchLine
