// Single-copy rule of the log processor.
#include "logproc/core/singlecopy.h"

#include "logproc/core/processinstance.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/logprocessorlock.h"

#include <QCoreApplication>

SingleCopy::SingleCopy() : m_lock(LogProcessorLock::FileName()) {}

QString SingleCopy::lockFilePath()
{
    // This lock object is made only to work out the path; it is never acquired.
    return platform::SingleCopyLock(LogProcessorLock::FileName()).path();
}

// Both tests must pass before LastProcessID is written, so a refused copy leaves the running
// copy's id in place.
bool SingleCopy::acquire(const QString& logListKey)
{
    m_anotherCopy = false;
    m_problem.clear();
    // A missing value reads as 0, which the process check rejects, so a first run goes on to the
    // lock.
    const qint32 last = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, logListKey, QStringLiteral("LastProcessID"), 0);
    if (ProcessInstance::IsSameProgramRunning(last)) {
        WriteDebugLog(QStringLiteral("Process %1 of this program is still running").arg(last), dlProcedure);
        m_anotherCopy = true;
        return false;
    }
    switch (m_lock.acquire()) {
    case platform::SingleCopyLock::Result::Acquired:
        break;
    case platform::SingleCopyLock::Result::HeldElsewhere:
        WriteDebugLog(QStringLiteral("Another copy holds ") + m_lock.path(), dlProcedure);
        m_anotherCopy = true;
        return false;
    case platform::SingleCopyLock::Result::Failed:
        // m_anotherCopy stays false here, which is how a caller tells a failed test from a second
        // copy and knows to read problem().
        m_problem = m_lock.problem();
        WriteDebugLog(QStringLiteral("The single-copy test failed: ") + m_problem, dlProcedure);
        return false;
    }
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, logListKey, QStringLiteral("LastProcessID"),
                              qint32(QCoreApplication::applicationPid()));
    return true;
}
