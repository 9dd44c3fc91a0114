// The patterns of a log's files over a span of stored time, for a support package.
#pragma once

#include "avclient/types.h"
#include "platform/widgetry/sdate.h"

#include <QString>

namespace avclient {

// storedStart / storedEnd: stored moments. Each pattern is followed by one NUL.
QString buildSupportFileList(const QString& logPath, const ::SDate& storedStart, const ::SDate& storedEnd,
                             bool includeAudio, IProgress* progress);

// The same for a span of local time: both ends are turned into stored time first, so the patterns
// name the folders the audio of those local hours is kept in.
QString buildSupportFileListLocal(const QString& logPath, const SDate& localStart, const SDate& localEnd,
                                  bool includeAudio, IProgress* progress);

}  // namespace avclient
