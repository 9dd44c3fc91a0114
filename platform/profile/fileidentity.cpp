// Identity of a file's contents, from its inode and timestamps.
#include "platform/profile/fileidentity.h"

#include <QFile>

#include <algorithm>
#include <ctime>

#include <sys/stat.h>

namespace platform {

namespace {
qint64 nanoseconds(const timespec& t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}
}  // namespace

FileIdentity FileIdentity::of(const struct stat& st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

std::optional<FileIdentity> FileIdentity::of(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return of(st);
}

qint64 FileIdentity::fileClockNs()
{
    timespec t {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return nanoseconds(t);
}

bool FileIdentity::settledBefore(qint64 readStartNs) const
{
    // Local file systems stamp with the coarse kernel clock, a tick of at most 10 ms. Times that
    // are whole seconds come from a file system that keeps only seconds (some keep two).
    const bool wholeSeconds = mtimeNs % 1000000000 == 0 || ctimeNs % 1000000000 == 0;
    const qint64 margin = wholeSeconds ? qint64(3) * 1000000000 : qint64(20) * 1000000;
    return std::max(mtimeNs, ctimeNs) < readStartNs - margin;
}

}  // namespace platform
