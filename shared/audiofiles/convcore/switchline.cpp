// The conversion tool's command line, shared by its static front and the full tool.
#include "shared/audiofiles/convcore/switchline.h"

#include <algorithm>
#include <array>
#include <utility>

namespace SwitchLine {

namespace {

// Recognises the switches of a command line and cuts such a line into tokens. IsWholeLine runs
// Split and hands the parts to SwitchOf, which compares them with the spellings in this table by
// way of NameOf. Nothing here keeps state between calls. Split returns strings of its own, while
// Unquoted returns a view into the caller's text, which must outlive it.
constexpr std::array<std::pair<Switch, std::string_view>, 9> kNames{{
    {Switch::SrcFile, "/SRCFILE="},
    {Switch::DstFile, "/DSTFILE="},
    {Switch::DstFormat, "/DSTFORMAT="},
    {Switch::PrxFile, "/PRXFILE="},
    {Switch::PrgHwnd, "/PRGHWND="},
    {Switch::DebugFull, "/DEBUGFULL"},
    {Switch::Debug, "/DEBUG"},
    {Switch::Help, "/?"},
    {Switch::Append, "/APPEND"},
}};

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

}  // namespace

std::string_view NameOf(Switch s)
{
    for (const auto& [value, name] : kNames) {
        if (value == s)
            return name;
    }
    return {};
}

Switch SwitchOf(std::string_view token)
{
    // Tested by prefix, in any order, since none of these five names begins another. The length
    // test refuses a token shorter than the name.
    for (const Switch s : {Switch::SrcFile, Switch::DstFile, Switch::DstFormat, Switch::PrxFile, Switch::PrgHwnd}) {
        const std::string_view name = NameOf(s);
        if (token.size() >= name.size() && equalNoCase(token.substr(0, name.size()), name))
            return s;
    }
    // Compared whole, so "/DEBUGFULL" is not taken for "/DEBUG", and "/DEBUG1" is no switch.
    if (equalNoCase(token, NameOf(Switch::DebugFull)))
        return Switch::DebugFull;
    if (equalNoCase(token, NameOf(Switch::Debug)))
        return Switch::Debug;
    if (equalNoCase(token, NameOf(Switch::Append)))
        return Switch::Append;
    if (token.starts_with(NameOf(Switch::Help)))
        return Switch::Help;
    return Switch::None;
}

std::vector<std::string> Split(std::string_view line)
{
    std::vector<std::string> tokens;
    std::string current;
    bool inQuotes = false;
    bool inToken = false;
    for (const char c : line) {
        if (c == '"') {
            inQuotes = !inQuotes;
            // A quote starts a token even with nothing inside, so "" gives an empty part. In
            // mid-token it only protects blanks: /SRCFILE="a b.wav" gives the one part /SRCFILE=a
            // b.wav.
            inToken = true;
        } else if (!inQuotes && (c == ' ' || c == '\t')) {
            if (inToken)
                tokens.push_back(current);
            current.clear();
            inToken = false;
        } else {
            current.push_back(c);
            inToken = true;
        }
    }
    // An unclosed quote ends here too, with the rest of the line, blanks included, as the last
    // part.
    if (inToken)
        tokens.push_back(current);
    return tokens;
}

bool IsWholeLine(std::string_view argument)
{
    const std::vector<std::string> parts = Split(argument);
    return parts.size() > 1
        && std::all_of(parts.begin(), parts.end(), [](const std::string& part) { return SwitchOf(part) != Switch::None; });
}

std::optional<std::string_view> Unquoted(std::string_view value)
{
    if (!value.starts_with('"'))
        return value;
    // The size test refuses a lone quote, which would otherwise count as both opening and closing.
    if (value.size() < 2 || !value.ends_with('"'))
        return std::nullopt;
    return value.substr(1, value.size() - 2);
}

}  // namespace SwitchLine
