// Reading the update notice: RTF shown as its text with the control words stripped and its bold,
// italic and underlined stretches kept, anything else as plain text.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace RichTextFile {

// A stretch of text in one character format.
struct TextRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const TextRun&) const = default;
};

// True when the bytes open as an RTF document ("{\rtf").
bool IsRtf(const QByteArray& bytes);
// The text of an RTF document: groups that hold no text (font and colour tables, pictures,
// "\*" destinations) dropped, \par and \line as line breaks, \tab, \'hh (windows-1252) and \uN
// kept as their characters, every other control word removed.
QString RtfToPlainText(const QByteArray& rtf);
// The same text in runs of one format: \b, \i and \ul (each ended by its 0 form, \ulnone or
// \plain) within the group that sets them.
QList<TextRun> RtfToRuns(const QByteArray& rtf);
// Plain text: UTF-8 when the bytes are valid UTF-8, else windows-1252.
QString DecodePlainText(const QByteArray& bytes);
// What the viewer shows for a file's bytes: its runs, and their text.
QList<TextRun> DisplayRuns(const QByteArray& bytes);
QString DisplayText(const QByteArray& bytes);

}  // namespace RichTextFile
