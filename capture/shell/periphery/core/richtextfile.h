// Reading the update notice: RTF shown as its text with the control words stripped, anything
// else as plain text.
#pragma once

#include <QByteArray>
#include <QString>

namespace RichTextFile {

// True when the bytes open as an RTF document ("{\rtf").
bool IsRtf(const QByteArray& bytes);
// The text of an RTF document: groups that hold no text (font and colour tables, pictures,
// "\*" destinations) dropped, \par and \line as line breaks, \tab, \'hh (windows-1252) and \uN
// kept as their characters, every other control word removed.
QString RtfToPlainText(const QByteArray& rtf);
// Plain text: UTF-8 when the bytes are valid UTF-8, else windows-1252.
QString DecodePlainText(const QByteArray& bytes);
// What the viewer shows for a file's bytes.
QString DisplayText(const QByteArray& bytes);

}  // namespace RichTextFile
