// RIFF file I/O: chunks created, found, entered and left, with sizes patched when a chunk is left.
#pragma once

#include "platform/riff/heldwrites.h"

#include <QString>
#include <QtGlobal>

namespace platform {

constexpr quint32 makeFourCC(char a, char b, char c, char d)
{
    return quint32(quint8(a)) | (quint32(quint8(b)) << 8) | (quint32(quint8(c)) << 16) | (quint32(quint8(d)) << 24);
}

constexpr quint32 FOURCC_RIFF = makeFourCC('R', 'I', 'F', 'F');
constexpr quint32 FOURCC_LIST = makeFourCC('L', 'I', 'S', 'T');

// One chunk of an open file. dataOffset is the file offset of the first byte after the size field
// (for RIFF and LIST chunks that is the form type).
struct RiffChunk {
    quint32 ckid = 0;
    quint32 cksize = 0;
    quint32 fccType = 0;
    qint64 dataOffset = 0;
    quint32 flags = 0;
};

class RiffFile {
public:
    enum OpenMode { ReadOnly, ReadWrite, Create };   // Create truncates or makes the file, then reads and writes
    enum DescendFlag { FindChunk = 0x10, FindRiff = 0x20, FindList = 0x40 };
    enum CreateFlag { CreateRiff = 0x20, CreateList = 0x40 };
    enum ChunkFlag { ChunkCreated = 0x1, ChunkWritten = 0x2 };

    // Largest size a RIFF file can describe; writes beyond it are refused.
    static constexpr qint64 maxFileSize = 0xFFFFFFFFLL;

    RiffFile() = default;
    ~RiffFile();
    RiffFile(const RiffFile&) = delete;
    RiffFile& operator=(const RiffFile&) = delete;

    bool open(const QString& path, OpenMode mode);
    bool close();   // false when closing reported an error (the descriptor is released anyway)
    bool isOpen() const { return m_fd >= 0; }
    QString fileName() const { return m_path; }

    qint64 read(void* buffer, qint64 count);          // bytes read, 0 at the end, -1 on error
    qint64 write(const void* buffer, qint64 count);   // bytes written, -1 on error
    qint64 seek(qint64 offset);                       // from the start; the new position or -1
    qint64 pos() const { return m_pos; }
    qint64 size() const;                              // current file length, -1 on error
    bool flush();                                     // data to the disk (fdatasync)
    bool truncate(qint64 length);                     // cuts the file to length bytes

    // Reads the chunk header at the current position. FindChunk/FindRiff/FindList search for
    // ck.ckid (and ck.fccType) among the chunks that follow, within parent when given.
    // On success the position is the chunk's data (after the form type for RIFF and LIST).
    bool descend(RiffChunk& ck, const RiffChunk* parent = nullptr, int flags = 0);
    // Leaves the chunk: a created chunk gets its size from the current position and a pad byte
    // when odd; the position moves past the chunk.
    bool ascend(RiffChunk& ck);
    // Writes a chunk header (ck.ckid, for RIFF/LIST ck.fccType) at the current position, size
    // ck.cksize; the position is then the chunk's data.
    bool createChunk(RiffChunk& ck, int flags = 0);

    // Writes a 32-bit little-endian value at offset and returns to the current position.
    bool patchUInt32(qint64 offset, quint32 value);

    QString errorString() const { return m_error; }

    // While on, what a full disk refuses waits in memory (see HeldWrites) instead of failing the
    // write. Writes made after it is turned off go only once what waits is on the disk.
    void setHoldRefusedWrites(bool on) { m_holdRefused = on; }
    bool holdingWrites() const { return m_held.holding(); }
    // Offers what waits to the disk again; true when nothing waits any more.
    bool flushHeldWrites();
    // Gives up what waits: the file keeps what reached it.
    void dropHeldWrites() { m_held.drop(); }

private:
    bool fail(const QString& text);
    bool readUInt32(quint32& value);
    bool writeAt(qint64 offset, const void* data, qint64 count);

    int m_fd = -1;
    HeldWrites m_held;
    bool m_holdRefused = false;
    qint64 m_pos = 0;
    QString m_path;
    QString m_error;
};

}  // namespace platform
