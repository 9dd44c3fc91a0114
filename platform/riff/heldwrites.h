// Writes to a file that a full disk may refuse for a while: what the disk refuses waits in
// memory, in order, and reaches the file before anything written later once the disk takes data
// again. A writer asks `holding()` before it takes new audio, so memory stays bounded and the
// audio a full disk cost can be owed as silence instead of being lost from the middle of a stream.
// A writer may also defer its writes: they wait in memory the same way, without the disk being
// asked, until it flushes them (a writer of several files hands one buffer to all at once).
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace platform {

class HeldWrites {
public:
    explicit HeldWrites(int fd = -1) : m_fd(fd) {}
    void setDescriptor(int fd) { m_fd = fd; }
    int descriptor() const { return m_fd; }

    // Writes count bytes at offset after whatever is held. A refusal of the disk (no space, a
    // quota or a file size limit) keeps the rest in memory and is no failure; false only for any
    // other error (reason() says which), with nothing held of this write.
    bool write(qint64 offset, const void* data, qint64 count);
    // Offers what is held to the disk again; true when nothing is held any more. After an error
    // that is no refusal, what was held is dropped (holding() is false) and the result is false.
    bool flush();
    // The disk refused some of what waits (what is only deferred does not count).
    bool holding() const { return m_refused && !m_held.empty(); }
    // On: every write waits in memory until flush(), however much room the disk has.
    void setDeferring(bool on) { m_deferring = on; }
    bool deferring() const { return m_deferring; }
    qint64 heldBytes() const;
    // The file's length once everything held is written.
    qint64 end() const;
    // Why the disk refused or failed last, as the system says it.
    QString reason() const { return m_reason; }
    // Forgets what is held: the file keeps what reached it.
    void drop()
    {
        m_held.clear();
        m_refused = false;
    }

    // Errors that a disk gives while it is full (or the file may not grow): worth waiting for.
    static bool isRefusal(int error);

private:
    struct Piece {
        qint64 offset;
        QByteArray bytes;
    };
    // Writes what it can of data at offset: bytes written, or -1 after a failure that is no refusal.
    qint64 writeSome(qint64 offset, const char* data, qint64 count);
    void hold(qint64 offset, const char* data, qint64 count);

    int m_fd = -1;
    std::vector<Piece> m_held;
    bool m_refused = false;     // the disk refused the first of m_held
    QByteArray m_spare;         // the memory of a piece written out, for the next one
    bool m_deferring = false;
    QString m_reason;
};

}  // namespace platform
