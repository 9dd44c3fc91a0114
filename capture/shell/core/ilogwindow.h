// What the main window needs of a log window: its number, its recorder and a few display calls.
// The log window proper implements it; the list of log windows works only through it.
#pragma once

#include <QString>
#include <QtGlobal>

class CLogRecorder;

class ILogWindow {
public:
    virtual ~ILogWindow() = default;
    // The window's own log number.
    virtual qint16 logNum() const = 0;
    virtual void setLogNum(qint16 number) = 0;
    // The log's recorder (owned by the window); nullptr when it has none.
    virtual CLogRecorder* Logger() const = 0;
    // Empties the log data list and the DLS text.
    virtual void Clean() = 0;
    virtual void ShowWindow() = 0;
    // The status picture: 0 = problem / disabled, with its tool tip.
    virtual void SetDisplayStatus(int status, const QString& toolTip) = 0;
    // Moves the window within the main window (twips).
    virtual void MoveTo(int leftTwips, int topTwips) = 0;
};
