// The marks list's sort: the record sort the log processor uses too, so marks come out in the same
// order wherever they are sorted.
#include "clientlib/src/recordsort.h"

#include "shared/sorts/modsorts.h"

namespace avclient {

void sortRecords(void* base, qint32 count, qint16 size, RecordCompareFn compare)
{
    if (!base || count < 2 || size <= 0)
        return;
    ShellSortRecords(base, count, size, compare);
}

}  // namespace avclient
