// Writes a full disk refuses wait in memory, in order, until the disk takes data again.
#include "platform/riff/heldwrites.h"

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool HeldWrites::isRefusal(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

qint64 HeldWrites::writeSome(qint64 offset, const char* data, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(m_fd, data + done, size_t(count - done), off_t(offset + done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int error = n < 0 ? errno : ENOSPC;
        m_reason = QString::fromLocal8Bit(std::strerror(error));
        return isRefusal(error) ? done : -1;
    }
    return done;
}

void HeldWrites::hold(qint64 offset, const char* data, qint64 count)
{
    if (count <= 0)
        return;
    // A write that goes on where the last held one ends joins it.
    if (!m_held.empty()) {
        Piece& last = m_held.back();
        if (last.offset + last.bytes.size() == offset) {
            last.bytes.append(data, qsizetype(count));
            return;
        }
    }
    // The memory of the last piece written out is used again: a writer that defers every buffer
    // takes no new memory for each.
    QByteArray bytes = std::exchange(m_spare, QByteArray());
    bytes.resize(0);
    bytes.append(data, qsizetype(count));
    m_held.push_back(Piece{offset, std::move(bytes)});
}

bool HeldWrites::write(qint64 offset, const void* data, qint64 count)
{
    const auto* in = static_cast<const char*>(data);
    if (count <= 0)
        return true;
    if (m_fd < 0) {
        m_reason = QString::fromLocal8Bit(std::strerror(EBADF));
        return false;
    }
    if (m_deferring) {
        hold(offset, in, count);
        return true;
    }
    if (!flush()) {
        if (!holding())
            return false;   // not a full disk: the file has a gap now, and says so
        hold(offset, in, count);
        return true;
    }
    const qint64 done = writeSome(offset, in, count);
    if (done < 0)
        return false;
    if (done < count) {
        m_refused = true;
        hold(offset + done, in + done, count - done);
    }
    return true;
}

bool HeldWrites::flush()
{
    while (!m_held.empty()) {
        Piece& first = m_held.front();
        const qint64 done = writeSome(first.offset, first.bytes.constData(), first.bytes.size());
        if (done < 0) {
            // Not a full disk: what is held will not go either.
            drop();
            return false;
        }
        if (done < first.bytes.size()) {
            first.offset += done;
            first.bytes.remove(0, qsizetype(done));
            m_refused = true;
            return false;
        }
        if (first.bytes.capacity() > m_spare.capacity())
            m_spare = std::move(first.bytes);
        m_held.erase(m_held.begin());
    }
    m_refused = false;
    return true;
}

qint64 HeldWrites::heldBytes() const
{
    qint64 bytes = 0;
    for (const Piece& p : m_held)
        bytes += p.bytes.size();
    return bytes;
}

qint64 HeldWrites::end() const
{
    struct stat st {};
    qint64 length = m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : 0;
    for (const Piece& p : m_held)
        length = std::max(length, p.offset + p.bytes.size());
    return length;
}

}  // namespace platform
