// Audio buffer accounting.
#include "shared/general/bufferaccounting.h"

#include "platform/errors/raisederror.h"
#include "shared/general/bdgeneral.h"

#include <QString>

namespace {
// Keeps a running buffer count and size total for the debug log. Both functions work out the two
// new values first, store them together, then log what they stored.
qint32 g_lNumBuffers = 0;
qint32 g_lTotalMem = 0;

qint32 checked(qint64 value)
{
    // The sum arrives in 64 bits, so it can't wrap before this test: 2147483647 + 1 comes in as
    // 2147483648 and raises the error.
    if (value < INT32_MIN || value > INT32_MAX)
        throw RaisedError(6, QStringLiteral("BufferAccounting"), QStringLiteral("Overflow"));
    return qint32(value);
}
}  // namespace

namespace BufferAccounting {

void LogBufferAlloc(qint32 size)
{
    const qint32 count = checked(qint64(g_lNumBuffers) + 1);
    const qint32 total = checked(qint64(g_lTotalMem) + size);
    g_lNumBuffers = count;
    g_lTotalMem = total;
    WriteDebugLog(QStringLiteral("Alloc Mem: Numbuffers = %1; New Buffer Size = %2; Total Mem = %3")
                      .arg(count).arg(size).arg(total), dlDetail);
}

void LogBufferFree(qint32 size)
{
    // Nothing stops at zero: a free with no earlier alloc takes the count from 0 to -1.
    const qint32 count = checked(qint64(g_lNumBuffers) - 1);
    const qint32 total = checked(qint64(g_lTotalMem) - size);
    g_lNumBuffers = count;
    g_lTotalMem = total;
    WriteDebugLog(QStringLiteral("Free Mem: Numbuffers = %1; Freed Buffer Size = %2; Total Mem = %3")
                      .arg(count).arg(size).arg(total), dlDetail);
}

qint32 NumBuffers() { return g_lNumBuffers; }
qint32 TotalMem() { return g_lTotalMem; }

}  // namespace BufferAccounting
