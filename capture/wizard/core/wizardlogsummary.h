// The settings summary of a log on the setup wizard's review page, as styled pieces of text that a
// rich-text box appends one after the other.
#pragma once

#include <QList>
#include <QString>

class CLog;
class CStream;

struct RichTextPiece {
    enum Flag { Plain = 0, Bold = 1, Italic = 2, Underline = 4 };
    QString text;
    int flags = Plain;
    bool operator==(const RichTextPiece& other) const { return text == other.text && flags == other.flags; }
};

class WizardLogSummary {
public:
    // Name, folder, audio source, every output with its three periods, the logged logic lines, silence
    // detection and DLS logging; lines end in CR LF. Passwords are never part of it.
    static QList<RichTextPiece> BuildLogSummary(CLog& log, const CStream& stream, const QString& deviceName);
    // The summary's text without its styles.
    static QString PlainText(const QList<RichTextPiece>& pieces);
};
