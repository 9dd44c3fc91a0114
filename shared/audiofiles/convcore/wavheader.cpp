// The pieces of a RIFF WAVE header shared by the static conversion front and recovery.
#include "shared/audiofiles/convcore/wavheader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace WavHeader {

// Reads little-endian RIFF structures from memory or from a file descriptor. U16 and U32 put
// numbers together byte by byte, so neither alignment nor the machine's byte order matters.
// ReadChunk gets its header through ReadAt, and ChunksFill walks a range by the offsets ReadChunk
// works out. The reads are positioned, so the descriptor's own file offset stays where it was.
std::uint16_t U16(const unsigned char* p)
{
    return std::uint16_t(unsigned(p[0]) | (unsigned(p[1]) << 8));
}

std::uint32_t U32(const unsigned char* p)
{
    return std::uint32_t(U16(p)) | (std::uint32_t(U16(p + 2)) << 16);
}

bool ReadAt(int fd, std::int64_t offset, void* buffer, std::size_t bytes)
{
    auto* p = static_cast<unsigned char*>(buffer);
    while (bytes > 0) {
        const ssize_t n = ::pread(fd, p, bytes, off_t(offset));
        // A signal before any byte arrived is no failure, so the read is repeated. A count of 0 is
        // the end of the file and fails below, perhaps with the buffer partly filled.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        offset += n;
        bytes -= std::size_t(n);
    }
    return true;
}

bool IsRiffWave(const unsigned char* head12)
{
    return std::memcmp(head12, "RIFF", 4) == 0 && std::memcmp(head12 + 8, "WAVE", 4) == 0;
}

bool Chunk::is(const char* name) const
{
    return std::memcmp(id, name, 4) == 0;
}

bool ReadChunk(int fd, std::int64_t at, Chunk* chunk)
{
    unsigned char header[8];
    if (!ReadAt(fd, at, header, 8))
        return false;
    std::memcpy(chunk->id, header, 4);
    chunk->size = U32(header + 4);
    chunk->body = at + 8;
    // Widened to 64 bits so a large size cannot wrap. A chunk at 100 with size 5 has its body at
    // 108 and its next chunk at 114.
    chunk->next = chunk->body + std::int64_t(chunk->size) + (chunk->size & 1);
    return true;
}

bool ChunksFill(int fd, std::int64_t at, std::int64_t end)
{
    // At most 64 chunks are walked; a longer run stops short of the end and gives false.
    for (int guard = 0; guard < 64 && at < end; ++guard) {
        Chunk chunk;
        if (end - at < 8 || !ReadChunk(fd, at, &chunk) || chunk.body + std::int64_t(chunk.size) > end)
            return false;
        for (const unsigned char c : chunk.id)
            if (c < 0x20 || c > 0x7e)
                return false;
        at = chunk.next;
    }
    return at == end || at == end + 1;   // the last chunk's pad byte may be missing
}

Format ParseFormat(const unsigned char* fmt16)
{
    Format f;
    f.tag = U16(fmt16);
    f.channels = U16(fmt16 + 2);
    f.sampleRate = U32(fmt16 + 4);
    f.bytesPerSecond = U32(fmt16 + 8);
    f.blockAlign = U16(fmt16 + 12);
    f.bitsPerSample = U16(fmt16 + 14);
    return f;
}

}  // namespace WavHeader
