// RTF to text, for the viewer.
#include "capture/shell/periphery/core/richtextfile.h"

#include <QList>
#include <QStringDecoder>

#include "platform/profile/ansi.h"

#include <algorithm>

namespace {
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
// Takes both letter cases; -1 marks a character that is no hex digit, which the \'hh branch checks
// before using the value.
int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
QString joined(const QList<RichTextFile::TextRun>& runs)
{
    QString text;
    for (const RichTextFile::TextRun& run : runs)
        text += run.text;
    return text;
}
// Destinations whose content is never shown.
bool skippedDestination(const QByteArray& word)
{
    static const char* const names[] = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "header",
                                        "footer", "headerl", "headerr", "footerl", "footerr", "listtable",
                                        "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "themedata",
                                        "colorschememapping", "latentstyles", "datastore", "fldinst", "bkmkstart",
                                        "bkmkend", "filetbl", "revtbl", "pgdsctbl"};
    // Whole words are compared, case included, so "header" does not cover "headerl"; each variant
    // needs its own row.
    for (const char* n : names)
        if (word == n)
            return true;
    return false;
}
}  // namespace

bool RichTextFile::IsRtf(const QByteArray& bytes)
{
    // A UTF-8 mark and leading blanks are passed over. Input shorter than the signature yields a
    // shorter slice, which simply compares unequal.
    qsizetype i = 0;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < bytes.size() && (bytes.at(i) == ' ' || bytes.at(i) == '\r' || bytes.at(i) == '\n' || bytes.at(i) == '\t'))
        ++i;
    return bytes.mid(i, 5) == "{\\rtf";
}

// A single pass over the bytes: braces push and pop the format state, control words change it or
// stand for a character, and the rest is text. Output goes through append, which drops text of
// skipped groups and joins neighbours of equal format. Bytes from \'hh are held back, so whatever
// ends their sequence must flush them first. Unknown control words are ignored.
QList<RichTextFile::TextRun> RichTextFile::RtfToRuns(const QByteArray& rtf)
{
    QList<TextRun> runs;
    struct Group {
        bool skip;
        int unicodeSkip;
        bool bold;
        bool italic;
        bool underline;
    };
    QList<Group> stack{{false, 1, false, false, false}};
    int pendingSkip = 0;   // characters to drop after a \uN
    // In a double-byte code page two escapes can form one character, so decoding each byte alone
    // would garble it.
    QByteArray pendingBytes;   // \'hh bytes waiting to be decoded together
    // Text in the group's format: onto the last run where the format is the same.
    auto append = [&](const QString& text) {
        const Group& g = stack.last();
        if (g.skip || text.isEmpty())
            return;
        // Keeps the list short: "{\b a}{\b b}" gives one bold run "ab", not two.
        if (!runs.isEmpty() && runs.last().bold == g.bold && runs.last().italic == g.italic &&
            runs.last().underline == g.underline)
            runs.last().text += text;
        else
            runs.append(TextRun{text, g.bold, g.italic, g.underline});
    };
    auto flushBytes = [&] {
        if (!pendingBytes.isEmpty()) {
            append(platform::Ansi::toUnicode(pendingBytes));
            pendingBytes.clear();
        }
    };
    auto emitText = [&](const QString& text) {
        // Held bytes came earlier in the file, so they must be appended before the new text.
        flushBytes();
        append(text);
    };
    const qsizetype n = rtf.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = rtf.at(i);
        if (c == '{') {
            // The held bytes belong to the outer group's format and must be written before the
            // state changes.
            flushBytes();
            // A group starts with a copy of its parent's state, so a group nested in a skipped one
            // is skipped too, and changes end at the closing brace.
            stack.append(stack.last());
            ++i;
            // "\*" marks a destination a reader may ignore if it does not know it; here such
            // groups are dropped whole.
            if (i + 1 < n && rtf.at(i) == '\\' && rtf.at(i + 1) == '*')
                stack.last().skip = true;
            continue;
        }
        if (c == '}') {
            flushBytes();
            if (stack.size() > 1)
                stack.removeLast();
            ++i;
            continue;
        }
        // Raw line breaks only wrap the RTF source. Held bytes are not flushed, so a double-byte
        // pair split across two lines still decodes as one character.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            if (pendingSkip > 0) {
                --pendingSkip;
                ++i;
                continue;
            }
            if (!pendingBytes.isEmpty())
                flushBytes();
            // A run of plain characters.
            qsizetype j = i;
            while (j < n && rtf.at(j) != '\\' && rtf.at(j) != '{' && rtf.at(j) != '}' && rtf.at(j) != '\r' && rtf.at(j) != '\n')
                ++j;
            emitText(platform::Ansi::toUnicode(rtf.mid(i, j - i)));
            i = j;
            continue;
        }
        // A control symbol or word.
        if (i + 1 >= n)
            break;
        const char d = rtf.at(i + 1);
        if (d == '\\' || d == '{' || d == '}') {
            // An escaped brace or backslash counts as one fallback character, as does a \'hh
            // escape below.
            if (pendingSkip > 0)
                --pendingSkip;
            else
                emitText(QString(QLatin1Char(d)));
            i += 2;
            continue;
        }
        if (d == '\'') {
            const int hi = i + 2 < n ? hexValue(rtf.at(i + 2)) : -1;
            const int lo = i + 3 < n ? hexValue(rtf.at(i + 3)) : -1;
            // Moves on before the digits are checked, so a malformed escape is dropped and the
            // loop still advances; i may pass n, which ends the loop.
            i += 4;
            if (hi < 0 || lo < 0)
                continue;
            if (pendingSkip > 0) {
                --pendingSkip;
                continue;
            }
            // "\'e9" gives 14 * 16 + 9 = 233, held until something other than another escape needs
            // it decoded.
            pendingBytes += char(hi * 16 + lo);
            continue;
        }
        if (d == '~') {
            emitText(QString(QChar(0xA0)));
            i += 2;
            continue;
        }
        if (d == '-' || d == '_' || d == '*' || d == ':' || d == '|') {
            // The non-breaking hyphen is shown as a plain one; the other symbols here leave no
            // text.
            if (d == '_')
                emitText(QStringLiteral("-"));
            i += 2;
            continue;
        }
        if (d == '\r' || d == '\n') {   // "\" before a line break is a paragraph mark
            emitText(QStringLiteral("\n"));
            i += 2;
            continue;
        }
        if (!isLetter(d)) {
            i += 2;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && isLetter(rtf.at(j)))
            ++j;
        const QByteArray word = rtf.mid(i + 1, j - i - 1);
        bool hasParam = false;
        qint64 param = 0;
        bool negative = false;
        if (j < n && rtf.at(j) == '-') {
            negative = true;
            ++j;
        }
        while (j < n && isDigit(rtf.at(j)) && j - i < 40) {
            hasParam = true;
            param = param * 10 + (rtf.at(j) - '0');
            ++j;
        }
        if (negative)
            param = -param;
        // One blank ends the control word and is not text: "\b bold" yields "bold", while a second
        // blank would be kept.
        if (j < n && rtf.at(j) == ' ')
            ++j;   // the delimiter belongs to the word
        i = j;
        if (skippedDestination(word)) {
            // Lasts until this group's closing brace. The loop keeps parsing meanwhile, so that
            // nested braces stay balanced.
            stack.last().skip = true;
            continue;
        }
        // The character formats the viewer shows; a parameter of 0 ends one.
        const bool on = !hasParam || param != 0;
        if (word == "b" || word == "i" || word == "ul" || word == "ulnone" || word == "plain") {
            // Held bytes were written under the old format and must be appended before it changes.
            flushBytes();
            Group& g = stack.last();
            if (word == "b")
                g.bold = on;
            else if (word == "i")
                g.italic = on;
            else if (word == "ul" || word == "ulnone")
                g.underline = word == "ul" && on;
            else
                g.bold = g.italic = g.underline = false;
            continue;
        }
        if (word == "par" || word == "line" || word == "sect" || word == "page")
            emitText(QStringLiteral("\n"));
        else if (word == "tab")
            emitText(QStringLiteral("\t"));
        else if (word == "emdash")
            emitText(QString(QChar(0x2014)));
        else if (word == "endash")
            emitText(QString(QChar(0x2013)));
        else if (word == "bullet")
            emitText(QString(QChar(0x2022)));
        else if (word == "lquote")
            emitText(QString(QChar(0x2018)));
        else if (word == "rquote")
            emitText(QString(QChar(0x2019)));
        else if (word == "ldblquote")
            emitText(QString(QChar(0x201C)));
        else if (word == "rdblquote")
            emitText(QString(QChar(0x201D)));
        else if (word == "uc" && hasParam)
            stack.last().unicodeSkip = int(std::clamp<qint64>(param, 0, 10));
        else if (word == "u" && hasParam) {
            // RTF writes the parameter as a signed 16-bit number, so codes above 32767 arrive
            // negative: -3913 becomes 61623.
            const qint64 code = param < 0 ? param + 65536 : param;
            const char32_t ch = char32_t(code);
            emitText(code > 0 && code < 0x110000 ? QString::fromUcs4(&ch, 1) : QString());
            // Set even when the code gave no text, since the fallback characters follow it all the
            // same.
            pendingSkip = stack.last().unicodeSkip;
        }
    }
    // Text that ends in \'hh escapes has nothing after it to trigger the flush.
    flushBytes();
    return runs;
}

QString RichTextFile::RtfToPlainText(const QByteArray& rtf)
{
    return joined(RtfToRuns(rtf));
}

QString RichTextFile::DecodePlainText(const QByteArray& bytes)
{
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // later call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(b);
    if (!utf8.hasError())
        return text;
    // Bytes that are not valid UTF-8 are read in the ANSI code page: a lone 0xE9 followed by a
    // blank ends up here, while pure ASCII never does.
    return platform::Ansi::toUnicode(b);
}

QList<RichTextFile::TextRun> RichTextFile::DisplayRuns(const QByteArray& bytes)
{
    if (IsRtf(bytes))
        return RtfToRuns(bytes);
    const QString text = DecodePlainText(bytes);
    // Empty text gives no runs rather than one empty run, as RtfToRuns does.
    return text.isEmpty() ? QList<TextRun>() : QList<TextRun>{TextRun{text}};
}

QString RichTextFile::DisplayText(const QByteArray& bytes)
{
    // Built from the same runs as the formatted view, so both show the same characters.
    return joined(DisplayRuns(bytes));
}
