// RIFF file I/O over a plain file descriptor: every write reaches the kernel at once, so a killed
// writer leaves everything it wrote.
#include "platform/riff/rifffile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
QString errnoText()
{
    // Reads errno at the moment of the call, so it belongs right after the call that failed;
    // another library call may replace the value.
    return QString::fromLocal8Bit(std::strerror(errno));
}
}  // namespace

RiffFile::~RiffFile()
{
    // The result is lost here, so a caller that must know whether closing failed calls close()
    // itself.
    close();
}

bool RiffFile::fail(const QString& text)
{
    // Returning false lets a caller store the text and fail in one expression, as in `ok ||
    // fail(...)`.
    m_error = text;
    return false;
}

bool RiffFile::open(const QString& path, OpenMode mode)
{
    close();
    m_error.clear();
    // Non-blocking until the type is known, so a FIFO under an audio name cannot hang the caller;
    // a file is never written through a link.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
    case ReadOnly: flags |= O_RDONLY; break;
    case ReadWrite: flags |= O_RDWR | O_NOFOLLOW; break;
    case Create: flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    }
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(QStringLiteral("cannot open %1: %2").arg(path, errnoText()));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file: %1").arg(path));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    // HeldWrites keeps its own copy of the descriptor, so it is renewed with each opened file.
    // Holding also goes back to off, which means setHoldRefusedWrites() must be called after
    // open().
    m_held = HeldWrites(fd);
    m_holdRefused = false;
    m_pos = 0;
    m_path = path;
    return true;
}

bool RiffFile::close()
{
    if (m_fd < 0)
        return true;
    const int rc = ::close(m_fd);
    // The descriptor is forgotten whatever close() returned, so a second call does nothing. Writes
    // still held are discarded with it: call flushHeldWrites() first to keep them.
    m_fd = -1;
    m_held = HeldWrites();
    m_holdRefused = false;
    m_pos = 0;
    if (rc != 0 && errno != EINTR)
        return fail(QStringLiteral("close failed: %1").arg(errnoText()));
    return true;
}

qint64 RiffFile::read(void* buffer, qint64 count)
{
    if (m_fd < 0 || count < 0)
        return -1;
    qint64 done = 0;
    auto* out = static_cast<char*>(buffer);
    // pread may return fewer bytes than asked, so the loop goes on until count is reached or the
    // file ends. An error returns before m_pos moves, even if some bytes were already copied to
    // the buffer.
    while (done < count) {
        const ssize_t n = ::pread(m_fd, out + done, size_t(count - done), off_t(m_pos + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("read failed: %1").arg(errnoText()));
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    m_pos += done;
    return done;
}

bool RiffFile::flushHeldWrites()
{
    // After false, holdingWrites() tells the two cases apart: true means the disk is still full
    // and the rest waits, false means another error dropped what was held.
    return m_held.flush() || fail(QStringLiteral("write failed: %1").arg(m_held.reason()));
}

bool RiffFile::writeAt(qint64 offset, const void* data, qint64 count)
{
    // A write may end exactly at the limit: at offset 4294967290, 5 bytes pass and 6 are refused.
    if (offset < 0 || offset + count > maxFileSize)
        return fail(QStringLiteral("RIFF file size limit reached"));
    // In this mode true can mean that the bytes are only in memory, queued behind earlier ones.
    if (m_holdRefused)
        return m_held.write(offset, data, count) || fail(QStringLiteral("write failed: %1").arg(m_held.reason()));
    // Holding was turned off while pieces still wait. They go first, because an older piece
    // written later could overwrite newer bytes at the same offset, such as a patched size.
    if (m_held.holding() && !flushHeldWrites())
        return false;
    qint64 done = 0;
    const auto* in = static_cast<const char*>(data);
    while (done < count) {
        const ssize_t n = ::pwrite(m_fd, in + done, size_t(count - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("write failed: %1").arg(errnoText()));
        }
        if (n == 0)
            return fail(QStringLiteral("write failed: no space"));
        done += n;
    }
    return true;
}

qint64 RiffFile::write(const void* buffer, qint64 count)
{
    if (m_fd < 0 || count < 0)
        return -1;
    if (!writeAt(m_pos, buffer, count))
        return -1;
    // The position moves only after the whole count was accepted, so after a failure it still
    // marks where this write began.
    m_pos += count;
    return count;
}

qint64 RiffFile::seek(qint64 offset)
{
    if (m_fd < 0 || offset < 0)
        return -1;
    // The offset is not checked against the file's length; reading past the end gives 0 bytes.
    m_pos = offset;
    return m_pos;
}

qint64 RiffFile::size() const
{
    if (m_fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return -1;
    // Counts only what reached the file, so while writes are held this can be less than pos().
    return qint64(st.st_size);
}

bool RiffFile::flush()
{
    if (m_fd < 0)
        return false;
    // Syncs what the kernel already has; held writes are not offered here.
    return ::fdatasync(m_fd) == 0 || fail(QStringLiteral("flush failed: %1").arg(errnoText()));
}

bool RiffFile::truncate(qint64 length)
{
    if (m_fd < 0 || length < 0)
        return fail(QStringLiteral("file not open"));
    while (::ftruncate(m_fd, off_t(length)) != 0) {
        if (errno != EINTR)
            return fail(QStringLiteral("truncate failed: %1").arg(errnoText()));
    }
    return true;
}

bool RiffFile::readUInt32(quint32& value)
{
    quint8 b[4];
    if (read(b, 4) != 4)
        return false;
    // Built byte by byte, the value does not depend on the host's byte order: 24 08 00 00 gives
    // 0x0824, 2084.
    value = quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
    return true;
}

bool RiffFile::descend(RiffChunk& ck, const RiffChunk* parent, int flags)
{
    if (m_fd < 0)
        return fail(QStringLiteral("file not open"));
    const qint64 fileSize = size();
    // A parent whose size runs past the file (a file cut short) is searched up to the file's end.
    qint64 end = fileSize;
    if (parent) {
        // The size of a RIFF or LIST chunk counts its form type, and dataOffset points at that
        // type. A RIFF header at 0 with size 36 has dataOffset 8 and ends at 44.
        const qint64 parentEnd = parent->dataOffset + qint64(parent->cksize);
        end = qMin(end, parentEnd);
    }
    const quint32 wantId = (flags & FindRiff) ? FOURCC_RIFF : (flags & FindList) ? FOURCC_LIST : ck.ckid;
    const quint32 wantType = ck.fccType;
    const bool searching = flags & (FindChunk | FindRiff | FindList);
    for (;;) {
        const qint64 start = m_pos;
        if (start + 8 > end)
            return fail(QStringLiteral("chunk not found"));
        quint32 id = 0;
        quint32 sz = 0;
        if (!readUInt32(id) || !readUInt32(sz))
            return fail(QStringLiteral("chunk header cut short"));
        RiffChunk found;
        found.ckid = id;
        found.cksize = sz;
        found.dataOffset = start + 8;
        const bool isForm = (id == FOURCC_RIFF || id == FOURCC_LIST);
        if (isForm && !readUInt32(found.fccType)) {
            m_pos = start;
            return fail(QStringLiteral("form type cut short"));
        }
        // Without a search flag the first header is taken, whatever its id. The form type is
        // compared only for FindRiff and FindList. A match is returned even if its size runs past
        // the end, so the caller bounds its own reads.
        const bool match = !searching || (id == wantId && (!(flags & (FindRiff | FindList)) || found.fccType == wantType));
        if (match) {
            ck = found;
            return true;
        }
        // Skip to the next chunk: the size is stored, a pad byte follows an odd size.
        const qint64 next = found.dataOffset + qint64(sz) + (sz & 1);
        if (next <= start || next > end) {
            // A failed search stays at the chunk where it stopped, not where it began; seek before
            // searching again. ck is unchanged.
            m_pos = start;
            return fail(QStringLiteral("chunk not found"));
        }
        m_pos = next;
    }
}

bool RiffFile::createChunk(RiffChunk& ck, int flags)
{
    if (m_fd < 0)
        return fail(QStringLiteral("file not open"));
    if (flags & CreateRiff)
        ck.ckid = FOURCC_RIFF;
    else if (flags & CreateList)
        ck.ckid = FOURCC_LIST;
    const bool isForm = (ck.ckid == FOURCC_RIFF || ck.ckid == FOURCC_LIST);
    quint8 header[12];
    const quint32 fields[3] = {ck.ckid, ck.cksize, ck.fccType};
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b)
            header[i * 4 + b] = quint8(fields[i] >> (8 * b));
    const qint64 start = m_pos;
    if (write(header, isForm ? 12 : 8) < 0) {
        m_pos = start;
        return false;
    }
    // The same for both header lengths, so the form type is counted in the size that ascend()
    // computes.
    ck.dataOffset = start + 8;
    ck.flags = ChunkCreated;
    return true;
}

bool RiffFile::ascend(RiffChunk& ck)
{
    if (m_fd < 0)
        return fail(QStringLiteral("file not open"));
    if (ck.flags & ChunkCreated) {
        // The position must stand at the end of the data, so inner chunks are left before outer
        // ones. With dataOffset 20 and position 25, the length is 5: the size is patched at 16, a
        // pad byte goes to 25 and the position becomes 26.
        const qint64 length = m_pos - ck.dataOffset;
        if (length < 0 || length > maxFileSize)
            return fail(QStringLiteral("chunk position out of range"));
        const quint32 size32 = quint32(length);
        if (size32 != ck.cksize) {
            if (!patchUInt32(ck.dataOffset - 4, size32))
                return false;
            ck.cksize = size32;
        }
        if (size32 & 1) {
            const char pad = 0;
            if (!writeAt(ck.dataOffset + size32, &pad, 1))
                return false;
        }
    }
    m_pos = ck.dataOffset + qint64(ck.cksize) + (ck.cksize & 1);
    return true;
}

bool RiffFile::patchUInt32(qint64 offset, quint32 value)
{
    if (m_fd < 0)
        return fail(QStringLiteral("file not open"));
    const quint8 b[4] = {quint8(value), quint8(value >> 8), quint8(value >> 16), quint8(value >> 24)};
    // writeAt() takes its own offset and leaves m_pos alone, so a size can be patched in the
    // middle of a stream.
    return writeAt(offset, b, 4);
}

}  // namespace platform
