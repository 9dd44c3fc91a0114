// In-place Shell sort over fixed-size records handed over by address, with two compare routines.
#pragma once

#include <QList>
#include <QtGlobal>

// Greater than 0 when a belongs after b, 0 when equal, less than 0 when a belongs before b. Only the
// low 16 bits of the result count. The last two arguments are always 0.
using RecordCompare = qint16 (*)(const void* a, const void* b, qint32, qint32);

// Sorts count records of size bytes each, lying back to back from base, into ascending order of
// compare, with the gaps 1, 4, 13, 40 ... (h = 3h + 1). Not stable. A count below 1 does nothing.
void ShellSortRecords(void* base, qint32 count, qint16 size, RecordCompare compare);

// Two 64-bit floating-point numbers: 1, -1 or 0; unordered values (NaN) count as equal.
qint16 CompareDoubles(const void* a, const void* b, qint32 = 0, qint32 = 0);
// Two signed 32-bit numbers, compared as CompareDoubles compares them.
qint16 CompareLongs(const void* a, const void* b, qint32 = 0, qint32 = 0);

namespace modSorts {
// The gaps a sort of count records uses, in the order it uses them (for checks and tests).
QList<qint32> GapsFor(qint32 count);
}
