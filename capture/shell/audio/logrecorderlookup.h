// What the audio engine, the live monitor and the DLS host need of the main window's log list:
// the number of log windows and each log's recorder by number.
#pragma once

#include <QtGlobal>

class CLogRecorder;

class LogRecorderLookup {
public:
    virtual ~LogRecorderLookup() = default;
    // Log numbers run 1..GetLogCount() without gaps.
    virtual qint16 GetLogCount() const = 0;
    // The recorder of a log, or nullptr when the number has none (yet). May raise an error.
    virtual CLogRecorder* GetLogRecorder(qint16 logNum) const = 0;
};
