// The static conversion front's heap: blocks one after another from one stretch, the last one
// taken back, and zeroed blocks zero even where memory was handed out before (the encoder's state
// is made with calloc, and a block of stale bytes there would make a wrong MP3, not a crash).
#include "converter/regionheap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class RegionHeapTest : public ::testing::Test {
protected:
    static constexpr std::size_t kSize = 64 * 1024;
    static constexpr std::size_t kFrom = 4096;   // what lies before is not the heap's (the front's stack)

    void SetUp() override
    {
        m_memory.assign(kSize + 64, 0);
        auto* begin = reinterpret_cast<unsigned char*>(
            RegionHeap::RoundUp(reinterpret_cast<std::uintptr_t>(m_memory.data()), RegionHeap::kMinAlignment));
        m_begin = begin;
        m_heap.Attach(begin, kSize, kFrom);
    }

    bool inside(const void* block, std::size_t bytes) const
    {
        const auto* p = static_cast<const unsigned char*>(block);
        return p >= m_begin + kFrom && p + bytes <= m_begin + kSize;
    }

    std::vector<unsigned char> m_memory;
    unsigned char* m_begin = nullptr;
    RegionHeap m_heap;
};

TEST_F(RegionHeapTest, BlocksAreAlignedApartAndInsideTheStretch)
{
    struct Case {
        std::size_t bytes;
        std::size_t alignment;
    };
    const Case cases[] = {{0, 16}, {1, 16}, {17, 8}, {1000, 16}, {100, 64}, {5000, 4096}, {33, 256}};
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    for (const Case& c : cases) {
        auto* block = static_cast<unsigned char*>(m_heap.Allocate(c.bytes, c.alignment, false));
        ASSERT_NE(block, nullptr) << c.bytes << " bytes";
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % std::max<std::size_t>(c.alignment, 16), 0u) << c.bytes;
        EXPECT_GE(RegionHeap::UsableSize(block), c.bytes);
        EXPECT_FALSE(RegionHeap::KeptElsewhere(block));
        EXPECT_TRUE(inside(block, RegionHeap::UsableSize(block)));
        std::memset(block, 0xAB, RegionHeap::UsableSize(block));
        blocks.emplace_back(block, RegionHeap::UsableSize(block));
    }
    // Filling each block touched no other block's bytes or header.
    for (const auto& [block, bytes] : blocks) {
        EXPECT_EQ(RegionHeap::UsableSize(block), bytes);
        for (const auto& [other, otherBytes] : blocks) {
            if (other != block) {
                EXPECT_TRUE(other + otherBytes <= block - sizeof(RegionHeap::BlockHeader) || other >= block + bytes);
            }
        }
    }
}

TEST_F(RegionHeapTest, OnlyTheLastBlockIsTakenBack)
{
    void* first = m_heap.Allocate(100, 16, false);
    void* second = m_heap.Allocate(200, 16, false);
    m_heap.Release(first);   // not the last: its room stays used
    void* third = m_heap.Allocate(50, 16, false);
    EXPECT_GT(third, second);
    m_heap.Release(third);
    m_heap.Release(second);
    // Both were last in turn: the next block starts where the second did.
    EXPECT_EQ(m_heap.Allocate(200, 16, false), second);
}

TEST_F(RegionHeapTest, AZeroedBlockIsZeroWhereEarlierBlocksWrote)
{
    auto* dirty = static_cast<unsigned char*>(m_heap.Allocate(3000, 16, false));
    std::memset(dirty, 0x5A, 3000);
    m_heap.Release(dirty);
    // Reaches past the dirtied bytes into memory never handed out, which the heap leaves alone.
    auto* zeroed = static_cast<unsigned char*>(m_heap.Allocate(8000, 16, true));
    ASSERT_EQ(zeroed, dirty);
    for (std::size_t i = 0; i < 8000; ++i)
        ASSERT_EQ(zeroed[i], 0) << "byte " << i;
}

TEST_F(RegionHeapTest, TheLastBlockGrowsInPlaceAnEarlierOneDoesNot)
{
    auto* earlier = static_cast<unsigned char*>(m_heap.Allocate(64, 16, false));
    auto* last = static_cast<unsigned char*>(m_heap.Allocate(64, 16, false));
    EXPECT_FALSE(m_heap.GrowInPlace(earlier, 128));
    ASSERT_TRUE(m_heap.GrowInPlace(last, 1000));
    EXPECT_GE(RegionHeap::UsableSize(last), 1000u);
    // The next block comes after the grown one.
    auto* next = static_cast<unsigned char*>(m_heap.Allocate(16, 16, false));
    EXPECT_GE(next, last + 1000);
    EXPECT_FALSE(m_heap.GrowInPlace(next, kSize));
}

TEST_F(RegionHeapTest, WhatDoesNotFitIsRefused)
{
    EXPECT_EQ(m_heap.Allocate(kSize, 16, false), nullptr);
    EXPECT_EQ(m_heap.Allocate(std::size_t(-1), 16, false), nullptr);
    // The rest of the stretch, to the byte, still fits.
    void* rest = m_heap.Allocate(kSize - kFrom - sizeof(RegionHeap::BlockHeader), 16, false);
    ASSERT_NE(rest, nullptr);
    EXPECT_TRUE(inside(rest, RegionHeap::UsableSize(rest)));
    EXPECT_EQ(m_heap.Allocate(1, 16, false), nullptr);
    RegionHeap detached;
    EXPECT_EQ(detached.Allocate(16, 16, false), nullptr);
}

}  // namespace
