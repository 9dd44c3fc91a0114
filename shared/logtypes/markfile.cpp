// Appending, rewriting and reading mark files record by record.
#include "shared/logtypes/markfile.h"

#include <QFile>
#include <QFileInfo>

#include "platform/profile/regularfile.h"

#include <limits>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Keeps mark files as a run of fixed-size records numbered from 1, with CMark doing the encoding
// and positioning. Each operation opens the file afresh through openRegular and works out from its
// size which whole records exist. Appending also waits for fsync before reporting the new record
// number, while rewriting only flushes the file's buffer.
bool flushToDisk(QFile& f)
{
    return f.flush() && ::fsync(f.handle()) == 0;
}

// Mark files are regular files of the hour folder: a FIFO or device never holds the recorder up,
// and nothing is written through a symbolic link.
bool openRegular(QFile& f, const QString& path, int flags, QIODevice::OpenMode mode)
{
    const int fd = platform::RegularFile::open(path, flags);
    if (fd < 0)
        return false;
    // QFile takes over the descriptor only when open succeeds, so a failure must close it here.
    if (!f.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

}  // namespace

qint32 MarkFile::append(const QString& path, const CMark& mark)
{
    QFile f;
    if (!openRegular(f, path, O_RDWR | O_CREAT, QIODevice::ReadWrite))
        return -1;
    // A partial record at the end is overwritten: 300 bytes hold 2 whole records, so record 3
    // starts at byte 256.
    const qint64 whole = f.size() / CMark::kDiskRecordSize;
    if (whole >= std::numeric_limits<qint32>::max())
        return -1;
    const qint32 recordNum = qint32(whole) + 1;
    if (mark.WriteMarkToDisk(&f, recordNum) != 0 || !flushToDisk(f))
        return -1;
    return recordNum;
}

qint32 MarkFile::rewrite(const QString& path, qint32 recordNum, const CMark& mark)
{
    // WriteMarkToDisk takes -1 as the end of the file, so without this check a rewrite could
    // append.
    if (recordNum < 1)
        return -1;
    QFile f;
    if (!openRegular(f, path, O_RDWR, QIODevice::ReadWrite))
        return -1;
    // The whole record must already exist: in a 300-byte file record 3 would end at 384 and is
    // refused.
    if (qint64(recordNum) * CMark::kDiskRecordSize > f.size())
        return -1;
    if (mark.WriteMarkToDisk(&f, recordNum) != 0 || !f.flush())
        return -1;
    return 0;
}

MarkFile::ReadResult MarkFile::readAll(const QString& path)
{
    ReadResult result;
    const QFileInfo info(path);
    // A missing file yields the default result, with no error text set.
    if (!info.exists())
        return result;
    QFile f;
    if (!openRegular(f, path, O_RDONLY, QIODevice::ReadOnly)) {
        result.complete = false;
        result.error = QStringLiteral("Cannot open mark file: ") + path;
        return result;
    }
    const qint64 count = f.size() / CMark::kDiskRecordSize;
    for (qint64 n = 1; n <= count; ++n) {
        CMark m;
        // Marks read before the failure stay in the result.
        if (m.ReadMarkFromDisk(&f, qint32(n)) != 0) {
            result.complete = false;
            result.error = QStringLiteral("Cannot read mark %1 of %2").arg(n).arg(path);
            return result;
        }
        result.marks.append(m);
    }
    // Leftover bytes mark the result incomplete, but the whole records before them are still
    // returned.
    if (f.size() % CMark::kDiskRecordSize != 0) {
        result.complete = false;
        result.error = QStringLiteral("Mark file ends in an incomplete record (%1 bytes left over): %2")
                           .arg(f.size() % CMark::kDiskRecordSize)
                           .arg(path);
    }
    return result;
}
