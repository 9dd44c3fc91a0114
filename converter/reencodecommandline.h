// Reads the conversion tool's command line (/SRCFILE= /DSTFILE= /DSTFORMAT= /PRXFILE= /PRGHWND= /APPEND /DEBUG /DEBUGFULL /?).
#pragma once

#include "converter/reencodeexitcode.h"

#include <QString>
#include <QStringList>

class ReencodeCommandLine {
public:
    enum class Status { Ok, Help, Rejected };

    // Switch names are matched without regard to case; values keep their case. Each argument is one
    // switch, its value quoted ("/SRCFILE=\"/a b/c.wav\"") or not ("/SRCFILE=/a b/c.wav"); an argument
    // that holds a whole command line of switches is split as a Windows command line is
    // (blanks separate, double quotes group).
    static ReencodeCommandLine ReadCommandLine(const QStringList& arguments);

    // Splits a command line at blanks and tabs outside double quotes; the quotes themselves are dropped.
    static QStringList splitCommandLine(const QString& line);

    static QString usageText();
    // The text of the help box for a "/?:<topic>" request (topic compared without case).
    static QString helpText(const QString& topic);

    Status status() const { return m_status; }
    QString error() const { return m_error; }          // why the line was rejected
    QString sourceFile() const { return m_sourceFile; }
    QString destinationFile() const { return m_destinationFile; }
    // The destination format's serialised text, apostrophes already turned back into double quotes.
    QString destinationFormatText() const { return m_destinationFormatText; }
    QString prxFile() const { return m_prxFile; }
    // Where progress texts go: a decimal window handle or a window title; empty for none.
    QString progressWindow() const { return m_progressWindow; }
    int debugLevel() const { return m_debugLevel; }
    // /APPEND: an MP3 destination that exists is continued: the source holds its segment from the
    // start, and what lies past the destination's audio is appended to its frames.
    bool append() const { return m_append; }
    QString helpTopic() const { return m_helpTopic; }
    // Arguments that are none of the tool's switches: ignored, as the tool always did, and worth a
    // debug line once the debug level is known.
    QStringList ignoredArguments() const { return m_ignored; }
    // Later occurrences of a switch already given: the first one counts.
    QStringList repeatedArguments() const { return m_repeated; }

private:
    bool takeSwitch(const QString& token, bool valueIsUnquoted);
    void reject(const QString& why);

    Status m_status = Status::Ok;
    QString m_error;
    QString m_sourceFile;
    QString m_destinationFile;
    QString m_destinationFormatText;
    QString m_prxFile;
    QString m_progressWindow;
    int m_debugLevel = 0;
    bool m_append = false;
    bool m_help = false;
    QString m_helpTopic;
    QStringList m_seen;
    QStringList m_ignored;
    QStringList m_repeated;
};
