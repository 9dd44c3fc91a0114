// The patterns of a log's files over a span of stored time, for a support package.
#pragma once

#include "avclient/types.h"
#include "platform/widgetry/sdate.h"

#include <QString>

namespace avclient {

// storedStart / storedEnd: stored moments. Each pattern is followed by one NUL.
QString buildSupportFileList(const QString& logPath, const ::SDate& storedStart, const ::SDate& storedEnd,
                             bool includeAudio, IProgress* progress);

}  // namespace avclient
