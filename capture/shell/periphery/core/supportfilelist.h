// The patterns of one log's files over a span of time, for a support package.
#pragma once

#include <QDateTime>
#include <QString>

#include "platform/widgetry/sdate.h"

class CLog;
class IProgress;

namespace Server {

// A moment as the operator picked it, in the log's own day, hour and segment naming (stored time).
SDate AdjustDate(const QDateTime& moment);

// The log's settings file, then for every hour the span touches the hour pattern and, with audio,
// one pattern per segment from the one holding the start to the last one starting before the end.
// Each pattern is followed by one NUL. Progress runs from Min to Max of prg when one is given.
// The names follow settings, the log's settings as its folder holds them (CLog::LoadLog, which
// reads the log's folder: never on the event loop).
QString GetLogSupportFiles(const CLog& settings, const QString& sLogPath, const QDateTime& dtStart,
                           const QDateTime& dtEnd, bool bIncludeAudio, IProgress* prg);
// The same, reading the settings first.
QString GetLogSupportFiles(const QString& sLogPath, const QDateTime& dtStart, const QDateTime& dtEnd,
                           bool bIncludeAudio, IProgress* prg);

}  // namespace Server
