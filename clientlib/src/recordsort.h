// The record sort the marks list sorts its index arrays with.
#pragma once

#include <QtGlobal>

namespace avclient {

using RecordCompareFn = qint16 (*)(const void* a, const void* b, qint32, qint32);

// Sorts count records of size bytes at base in ascending order of compare.
void sortRecords(void* base, qint32 count, qint16 size, RecordCompareFn compare);

}  // namespace avclient
