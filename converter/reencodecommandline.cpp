// Reads the conversion tool's command line (/SRCFILE= /DSTFILE= /DSTFORMAT= /PRXFILE= /PRGHWND= /APPEND /DEBUG /DEBUGFULL /?).
#include "converter/reencodecommandline.h"

#include "platform/profile/localnames.h"
#include "shared/audiofiles/convcore/switchline.h"

#include <QFileInfo>

#include <optional>
#include <string>
#include <string_view>

namespace {

// These must equal the upper-case names switchOf() returns. A switch with a value includes its
// "=", because takeSwitch() cuts off exactly the name's length to reach the value.
const QString kSrcFile = QStringLiteral("/SRCFILE=");
const QString kDstFile = QStringLiteral("/DSTFILE=");
const QString kDstFormat = QStringLiteral("/DSTFORMAT=");
const QString kPrxFile = QStringLiteral("/PRXFILE=");
const QString kPrgHwnd = QStringLiteral("/PRGHWND=");
const QString kDebugFull = QStringLiteral("/DEBUGFULL");
const QString kDebug = QStringLiteral("/DEBUG");
const QString kAppend = QStringLiteral("/APPEND");
const QString kHelp = QStringLiteral("/?");

// Arguments carry the bytes of names that are not UTF-8 (see LocalNames): they go to the shared
// reader as those bytes and come back unchanged.
std::string bytesOf(const QString& text)
{
    return platform::LocalNames::encode(text).toStdString();
}

QString textOf(std::string_view bytes)
{
    // The length is passed along because a string_view need not end in a zero byte.
    return platform::LocalNames::decode(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

// The switch name a token starts with (upper case), or empty when it is none of ours.
QString switchOf(const QString& token)
{
    return QString::fromUtf8(SwitchLine::NameOf(SwitchLine::SwitchOf(bytesOf(token))));
}

}  // namespace

QStringList ReencodeCommandLine::splitCommandLine(const QString& line)
{
    QStringList tokens;
    for (const std::string& token : SwitchLine::Split(bytesOf(line)))
        tokens.append(textOf(token));
    return tokens;
}

void ReencodeCommandLine::reject(const QString& why)
{
    // The first reason is kept. With two faulty values on one line, the error names the earlier
    // one, and later calls change nothing.
    if (m_status != Status::Rejected) {
        m_status = Status::Rejected;
        m_error = why;
    }
}

// Files one token into the fields. valueIsUnquoted is true for tokens from splitCommandLine(),
// whose quotes are already gone. False means the value was refused; the reason is then in m_error
// and m_status is Rejected, which is what ReadCommandLine() goes by.
bool ReencodeCommandLine::takeSwitch(const QString& token, bool valueIsUnquoted)
{
    const QString name = switchOf(token);
    if (name.isEmpty()) {
        m_ignored.append(token);
        return true;
    }
    // Handled ahead of the check for repeats, so help may be asked for more than once and the last
    // topic given counts. "/?:Progress" leaves ":Progress" after the name and stores "Progress".
    if (name == kHelp) {
        m_help = true;
        const QString rest = token.mid(kHelp.size());
        if (rest.startsWith(QLatin1Char(':')))
            m_helpTopic = rest.mid(1);
        return true;
    }
    // The first occurrence of a switch counts; a later one is left aside, as the tool always read
    // its command line.
    if (m_seen.contains(name)) {
        m_repeated.append(token);
        return true;
    }
    // Noted before the value is looked at, so a switch whose value is refused still counts as
    // given, and a second one does not replace it.
    m_seen.append(name);
    if (name == kDebugFull) {
        m_debugLevel = 10;
        return true;
    }
    // Raises the level but does not lower it, so /DEBUG and /DEBUGFULL give 10 in either order.
    if (name == kDebug) {
        if (m_debugLevel < 5)
            m_debugLevel = 5;
        return true;
    }
    if (name == kAppend) {
        m_append = true;
        return true;
    }

    // Cut from the token, not from the upper-case name, so the value keeps its case:
    // "/srcfile=/a/B.wav" loses nine characters and leaves "/a/B.wav".
    QString value = token.mid(name.size());
    if (!valueIsUnquoted) {
        // Kept in a named variable because the view returned by Unquoted() may point into it and
        // is still read below.
        const std::string bytes = bytesOf(value);
        const std::optional<std::string_view> unquoted = SwitchLine::Unquoted(bytes);
        if (!unquoted) {
            reject(QStringLiteral("%1 has no closing double quote").arg(name));
            return false;
        }
        value = textOf(*unquoted);
    }

    if (name == kSrcFile) {
        m_sourceFile = value;
    } else if (name == kDstFile) {
        m_destinationFile = value;
    } else if (name == kDstFormat) {
        // Callers put the format text on the command line with its double quotes turned into apostrophes.
        m_destinationFormatText = value.replace(QLatin1Char('\''), QLatin1Char('"'));
    } else if (name == kPrxFile) {
        m_prxFile = value;
    } else if (name == kPrgHwnd) {
        // A decimal number is stored in its plain form, so " 0042 " becomes "42"; 0 means no
        // window, and a negative number is refused. Text that does not parse as a 64-bit decimal
        // number, "0x1F" for example, is taken as a title.
        const QString target = value.trimmed();
        bool isNumber = false;
        const qint64 handle = target.toLongLong(&isNumber);
        if (isNumber && handle < 0) {
            reject(QStringLiteral("%1 is not a window handle: %2").arg(name, value));
            return false;
        }
        if (isNumber)
            m_progressWindow = handle == 0 ? QString() : QString::number(handle);
        else
            m_progressWindow = target;   // a window may also be reached by its title
    }
    return true;
}

ReencodeCommandLine ReencodeCommandLine::ReadCommandLine(const QStringList& arguments)
{
    // Works in two passes: each argument is first filed by takeSwitch(), then the line is judged
    // as a whole, so the switches may come in any order.
    ReencodeCommandLine line;
    for (const QString& argument : arguments) {
        if (argument.trimmed().isEmpty())
            continue;
        // An argument holding several switches is split first, and its parts go in as unquoted; a
        // single switch still carries its own quotes.
        if (SwitchLine::IsWholeLine(bytesOf(argument))) {
            for (const QString& part : splitCommandLine(argument))
                line.takeSwitch(part, true);
        } else {
            line.takeSwitch(argument, false);
        }
    }

    // Help wins over everything else: a refused value or a missing file name no longer matters,
    // and its error text is dropped.
    if (line.m_help) {
        line.m_status = Status::Help;
        line.m_error.clear();
        return line;
    }
    if (line.m_status == Status::Rejected)
        return line;
    // Reports only the first thing lacking, in this order. A profile file is checked only when
    // /PRXFILE= was given; given with an empty value it is refused, as an empty path names no
    // file.
    if (line.m_sourceFile.isEmpty())
        line.reject(QStringLiteral("No source file given (/SRCFILE=)"));
    else if (line.m_destinationFile.isEmpty())
        line.reject(QStringLiteral("No destination file given (/DSTFILE=)"));
    else if (line.m_destinationFormatText.isEmpty())
        line.reject(QStringLiteral("No destination format given (/DSTFORMAT=)"));
    else if (line.m_seen.contains(kPrxFile) && !QFileInfo(line.m_prxFile).isFile())
        line.reject(QStringLiteral("WMA profile file not found: %1").arg(line.m_prxFile));
    return line;
}

QString ReencodeCommandLine::usageText()
{
    return QStringLiteral(
        "USAGE: reencode /SRCFILE=\"<source file path>\" /DSTFILE=\"<destination file path>\" "
        "[/DSTFORMAT=\"<serialised audio format>\"] [/PRGHWND=<Status hWnd>] [/?[:SerialFormat | :Progress]]\r\n"
        "\r\n"
        "Options:\r\n"
        "\tSerialisation Format: Use /?:SerialFormat for more information\r\n"
        "\r\n"
        "\tStatus hWnd: This is a handle to a window that is capable of processing progress messages from this "
        "program.\r\n"
        "\t\t\tUse /?:Progress for more details");
}

QString ReencodeCommandLine::helpText(const QString& topic)
{
    const QString lower = topic.toLower();
    if (lower == QLatin1String("serialformat"))
        return QStringLiteral("No Serial Format Info yet!");
    if (lower == QLatin1String("progress"))
        return QStringLiteral("No Progress Message Info yet!");
    // An empty or unknown topic ends here, so a plain "/?" shows the usage text.
    return usageText();
}
