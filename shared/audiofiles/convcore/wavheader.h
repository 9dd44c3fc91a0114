// The pieces of a RIFF WAVE header that the static conversion front and recovery both read: the
// form's opening, a chunk's header and the first 16 bytes of a "fmt " chunk, all little-endian.
// Plain C++ and POSIX.
#pragma once

#include <cstddef>
#include <cstdint>

namespace WavHeader {

std::uint16_t U16(const unsigned char* p);
std::uint32_t U32(const unsigned char* p);

// Reads exactly `bytes` at `offset`; false when the file ends first or a read fails.
bool ReadAt(int fd, std::int64_t offset, void* buffer, std::size_t bytes);

// True when the 12 bytes open a RIFF WAVE form.
bool IsRiffWave(const unsigned char* head12);

// A chunk's header at `at`: its id, its size as written, where its data starts and where the next
// chunk would start (sizes are padded to an even count).
struct Chunk {
    unsigned char id[4] = {};
    std::uint32_t size = 0;
    std::int64_t body = 0;
    std::int64_t next = 0;
    bool is(const char* name) const;
};
bool ReadChunk(int fd, std::int64_t at, Chunk* chunk);
// Whether the bytes from `at` to `end` are whole chunks one after another, the last ending at
// `end` (each id four printable characters): chunks after a data chunk, not audio past its stated size.
bool ChunksFill(int fd, std::int64_t at, std::int64_t end);

// The fields of a "fmt " chunk's first 16 bytes.
struct Format {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t bytesPerSecond = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
};
Format ParseFormat(const unsigned char* fmt16);

}  // namespace WavHeader
