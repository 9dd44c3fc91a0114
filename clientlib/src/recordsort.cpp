// The marks list's sort: the shared record sort of the log processor's sort module when it is built,
// else an ordinary sort of the same records.
#include "clientlib/src/recordsort.h"

#if __has_include("logproc/common/modsorts.h") && defined(ARVO_HAVE_MODSORTS)
#include "logproc/common/modsorts.h"
#define AVCLIENT_SHELLSORT 1
#endif

#include <algorithm>
#include <cstring>
#include <vector>

namespace avclient {

void sortRecords(void* base, qint32 count, qint16 size, RecordCompareFn compare)
{
    if (!base || count < 2 || size <= 0)
        return;
#ifdef AVCLIENT_SHELLSORT
    ShellSortRecords(base, count, size, compare);
#else
    std::vector<char> copy(static_cast<char*>(base), static_cast<char*>(base) + qint64(count) * size);
    std::vector<qint32> order(static_cast<size_t>(count));
    for (qint32 i = 0; i < count; ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](qint32 a, qint32 b) {
        return qint16(compare(copy.data() + qint64(a) * size, copy.data() + qint64(b) * size, 0, 0)) < 0;
    });
    for (qint32 i = 0; i < count; ++i)
        std::memcpy(static_cast<char*>(base) + qint64(i) * size, copy.data() + qint64(order[size_t(i)]) * size, size_t(size));
#endif
}

}  // namespace avclient
