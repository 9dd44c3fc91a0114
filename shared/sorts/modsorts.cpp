// Shell sort of raw records and its compare routines.
#include "shared/sorts/modsorts.h"

#include <QByteArray>

#include <cstring>

namespace {

// Sorts raw records in place by a Shell sort: GapsFor supplies the falling gaps, and for each gap
// ShellSortRecords runs an insertion sort over records that far apart, asking after() whether two
// are out of order.
bool after(RecordCompare compare, const void* a, const void* b)
{
    // Only the low 16 bits of a routine's answer count, whatever it returned.
    return qint16(compare(a, b, 0, 0)) > 0;
}

}  // namespace

QList<qint32> modSorts::GapsFor(qint32 count)
{
    QList<qint32> gaps;
    if (count < 1)
        return gaps;
    // 64 bits, because h steps past count before the loop ends and could exceed 32 bits for a
    // large count.
    qint64 h = 0;
    do {
        h = 3 * h + 1;
    } while (h <= count);
    // Integer division undoes 3h + 1: for count 20, h climbs 1, 4, 13, 40 and the gaps are 13, 4,
    // 1.
    do {
        h /= 3;
        gaps.append(qint32(h));
    } while (h != 1);
    return gaps;
}

void ShellSortRecords(void* base, qint32 count, qint16 size, RecordCompare compare)
{
    if (count < 1 || size <= 0 || base == nullptr || compare == nullptr)
        return;
    auto* bytes = static_cast<char*>(base);
    const qsizetype recordSize = size;
    const auto record = [bytes, recordSize](qint64 k) { return bytes + k * recordSize; };
    QByteArray temp(recordSize, '\0');

    for (const qint32 h : modSorts::GapsFor(count)) {
        for (qint64 p = h; p < count; ++p) {
            if (!after(compare, record(p - h), record(p)))
                continue;
            // The record is set aside before its place is overwritten; the test above has already
            // shown that the first shift is needed, hence the do loop.
            std::memcpy(temp.data(), record(p), recordSize);
            qint64 q = p;
            do {
                std::memcpy(record(q), record(q - h), recordSize);
                q -= h;
            } while (q - h >= 0 && after(compare, record(q - h), temp.constData()));
            std::memcpy(record(q), temp.constData(), recordSize);
        }
    }
}

qint16 CompareDoubles(const void* a, const void* b, qint32, qint32)
{
    double x = 0;
    double y = 0;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    if (x > y)
        return 1;
    if (x < y)
        return -1;
    return 0;
}

qint16 CompareLongs(const void* a, const void* b, qint32, qint32)
{
    qint32 x = 0;
    qint32 y = 0;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    // A double holds every 32-bit integer exactly, so no order is lost.
    const double dx = x;
    const double dy = y;
    return CompareDoubles(&dx, &dy);
}
