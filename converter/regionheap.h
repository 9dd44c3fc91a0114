// Heap blocks handed out one after another from one stretch of memory, for a short-lived process
// that makes its allocations once and keeps them: the static conversion front, whose stretch is a
// huge page (hugepagearena.cpp). A freed block is taken back only when it is the last one handed
// out; anything else stays used until the process ends.
#pragma once

#include <cstddef>
#include <cstdint>

class RegionHeap {
public:
    static constexpr std::size_t kMinAlignment = 16;   // what malloc promises on x86-64

    // In front of every block. For a block of a region, `start` is the offset where its space
    // began (padding included), so freeing the last block rewinds to there; a block kept elsewhere
    // (mapped on its own by the caller) marks `start` with its lowest bit.
    struct alignas(kMinAlignment) BlockHeader {
        std::size_t bytes;
        std::uintptr_t start;
    };

    // The stretch [begin, begin + size); blocks come from offset `from` on. begin is 16-byte aligned.
    void Attach(unsigned char* begin, std::size_t size, std::size_t from);

    // At least bytes, aligned to alignment (a power of two), all zero when zeroed is set; nullptr
    // when the stretch has no room left for it.
    void* Allocate(std::size_t bytes, std::size_t alignment, bool zeroed);
    // Gives a block of this stretch back: its room is used again only if it was the last block.
    void Release(void* block);
    // Grows the last block where it is; false when it is not the last or the room is not there.
    bool GrowInPlace(void* block, std::size_t bytes);

    static BlockHeader* HeaderOf(const void* block);
    static bool KeptElsewhere(const void* block) { return (HeaderOf(block)->start & 1) != 0; }
    static std::size_t UsableSize(const void* block) { return HeaderOf(block)->bytes; }
    static std::uintptr_t RoundUp(std::uintptr_t value, std::size_t to) { return (value + to - 1) & ~std::uintptr_t(to - 1); }

private:
    unsigned char* m_begin = nullptr;
    std::size_t m_size = 0;
    std::size_t m_used = 0;      // offset of the first byte not handed out
    std::size_t m_dirtied = 0;   // bytes up to here were handed out once; past it all is still zero
};
