// Heap blocks one after another from one stretch of memory.
#include "converter/regionheap.h"

#include <cstring>

// Moves one offset, m_used, forward for each block and back when the last one is released, with a
// header before the block recording its size and where its space began. Attach must come first,
// since Allocate returns nullptr without a stretch. Release leaves m_dirtied alone, so zeroed
// requests know which reused bytes to clear.
static_assert(sizeof(RegionHeap::BlockHeader) == RegionHeap::kMinAlignment, "the header keeps the blocks aligned");

void RegionHeap::Attach(unsigned char* begin, std::size_t size, std::size_t from)
{
    m_begin = begin;
    m_size = size;
    m_used = from;
    // Bytes from here on must be zero already, as Allocate skips clearing them.
    m_dirtied = from;
}

RegionHeap::BlockHeader* RegionHeap::HeaderOf(const void* block)
{
    return reinterpret_cast<BlockHeader*>(const_cast<unsigned char*>(static_cast<const unsigned char*>(block)) - sizeof(BlockHeader));
}

void* RegionHeap::Allocate(std::size_t bytes, std::size_t alignment, bool zeroed)
{
    // Refusing oversized requests first keeps the rounding below from wrapping to a tiny size.
    if (!m_begin || bytes > m_size)
        return nullptr;
    if (alignment < kMinAlignment)
        alignment = kMinAlignment;
    bytes = RoundUp(bytes == 0 ? 1 : bytes, kMinAlignment);
    const auto base = reinterpret_cast<std::uintptr_t>(m_begin);
    // With base a multiple of 64 and m_used 0, 20 bytes aligned to 64 land at offset 64, and
    // m_used becomes 96.
    const std::uintptr_t user = RoundUp(base + m_used + sizeof(BlockHeader), alignment);
    if (user < base || user - base > m_size || bytes > m_size - (user - base))
        return nullptr;
    auto* header = reinterpret_cast<BlockHeader*>(user - sizeof(BlockHeader));
    header->bytes = bytes;
    header->start = m_used;
    const std::size_t offset = user - base;
    m_used = offset + bytes;
    // Memory handed out before may hold anything; memory never handed out is still as mapped.
    if (zeroed && offset < m_dirtied)
        std::memset(reinterpret_cast<void*>(user), 0, (m_dirtied < m_used ? m_dirtied : m_used) - offset);
    if (m_used > m_dirtied)
        m_dirtied = m_used;
    return reinterpret_cast<void*>(user);
}

void RegionHeap::Release(void* block)
{
    const BlockHeader* header = HeaderOf(block);
    // Since start is the previous block's end, releasing in reverse order rewinds block by block.
    if (static_cast<unsigned char*>(block) + header->bytes == m_begin + m_used)
        m_used = header->start;
}

bool RegionHeap::GrowInPlace(void* block, std::size_t bytes)
{
    BlockHeader* header = HeaderOf(block);
    auto* at = static_cast<unsigned char*>(block);
    if (at + header->bytes != m_begin + m_used || bytes > m_size)
        return false;
    const std::size_t grown = RoundUp(bytes, kMinAlignment);
    const std::size_t offset = std::size_t(at - m_begin);
    if (grown > m_size - offset)
        return false;
    // A smaller request succeeds without shrinking the block.
    if (grown > header->bytes) {
        header->bytes = grown;
        m_used = offset + grown;
        if (m_used > m_dirtied)
            m_dirtied = m_used;
    }
    return true;
}
