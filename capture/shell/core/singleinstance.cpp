// The capture program's single-copy lock.
#include "capture/shell/core/singleinstance.h"

#include <unistd.h>

namespace {
QString lockName()
{
    return QStringLiteral("arvo-harvestor-%1.lock").arg(::geteuid());
}
}  // namespace

SingleInstance::SingleInstance() : m_lock(lockName()) {}

QString SingleInstance::lockFilePath()
{
    return platform::SingleCopyLock(lockName()).path();
}

SingleInstance::Result SingleInstance::acquire()
{
    switch (m_lock.acquire()) {
    case platform::SingleCopyLock::Result::Acquired:
        return Result::Acquired;
    case platform::SingleCopyLock::Result::HeldElsewhere:
        return Result::AlreadyRunning;
    case platform::SingleCopyLock::Result::Failed:
        break;
    }
    return Result::Failed;
}
