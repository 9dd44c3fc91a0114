// The log processor's single-copy lock: held by the log processor for its life, looked at (never
// held) by the capture program to learn whether one runs.
#pragma once

#include <QString>

#include <unistd.h>

namespace LogProcessorLock {

// "arvo-logproc-<uid>.lock" in the user's private lock folder (platform::SingleCopyLock).
inline QString FileName()
{
    return QStringLiteral("arvo-logproc-%1.lock").arg(::geteuid());
}

}  // namespace LogProcessorLock
