// The memory of the conversion tool's static front. The front is a short-lived, single-threaded
// process started at every segment close; nearly all it allocates is the MP3 encoder's state, made
// once and kept to the end, and the encoder's frames need some 48 KB of stack. On the usual heap
// and stack every 4 KB page of those is a page fault of its own, most of the process's faults.
// Here both lie in one 2 MB region that asks the system for a transparent huge page, so where the
// system offers one they cost a single fault; where it does not, the region is an ordinary
// mapping and costs what the usual heap and stack cost.
//
// The region: a stack for the conversion at its start, growing down towards an inaccessible page
// just below the region (an overflow stops the process there), then the heap (RegionHeap: blocks
// one after another, which is how the encoder and the front make theirs). A block that does not fit
// is mapped on its own and unmapped when freed. Linked into the static front only: replacing the C
// library's allocator is done at link time there.
#include "converter/hugepagearena.h"
#include "converter/regionheap.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kRegionBytes = std::size_t(2) << 20;   // one huge page
constexpr std::size_t kStackBytes = std::size_t(256) << 10;   // five times what the encoder uses
constexpr std::size_t kMinAlignment = RegionHeap::kMinAlignment;

unsigned char* g_region = nullptr;
bool g_regionTried = false;
RegionHeap g_heap;

std::size_t pageSize()
{
    static const std::size_t size = std::size_t(::sysconf(_SC_PAGESIZE));
    return size;
}

unsigned char* region()
{
    if (g_regionTried)
        return g_region;
    g_regionTried = true;
    const int savedErrno = errno;
    // Twice the size and a page, so that an aligned stretch with a page below it lies inside; the
    // page below becomes the stack's guard and the rest is given back at once.
    const std::size_t page = pageSize();
    const std::size_t length = 2 * kRegionBytes + page;
    void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped != MAP_FAILED) {
        const auto base = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = RegionHeap::RoundUp(base + page, kRegionBytes);
        const std::uintptr_t guard = aligned - page;
        const std::uintptr_t end = base + length;
        if (guard > base)
            ::munmap(mapped, guard - base);
        ::munmap(reinterpret_cast<void*>(aligned + kRegionBytes), end - (aligned + kRegionBytes));
        if (::mprotect(reinterpret_cast<void*>(guard), page, PROT_NONE) == 0) {
            // Only a hint: without huge pages the region is an ordinary one.
            ::madvise(reinterpret_cast<void*>(aligned), kRegionBytes, MADV_HUGEPAGE);
            g_region = reinterpret_cast<unsigned char*>(aligned);
            g_heap.Attach(g_region, kRegionBytes, kStackBytes);
        } else {
            ::munmap(reinterpret_cast<void*>(guard), kRegionBytes + page);
        }
    }
    errno = savedErrno;
    return g_region;
}

void* mapAlone(std::size_t bytes, std::size_t alignment)
{
    const std::size_t padding = alignment > kMinAlignment ? alignment : 0;
    const std::size_t length = RegionHeap::RoundUp(bytes + sizeof(RegionHeap::BlockHeader) + padding, pageSize());
    void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        errno = ENOMEM;
        return nullptr;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t user = RegionHeap::RoundUp(base + sizeof(RegionHeap::BlockHeader), alignment);
    RegionHeap::BlockHeader* header = RegionHeap::HeaderOf(reinterpret_cast<void*>(user));
    header->bytes = length - (user - base);
    header->start = base | 1;
    return reinterpret_cast<void*>(user);
}

// bytes usable at an address aligned to alignment (a power of two); zeroed when asked.
void* allocate(std::size_t bytes, std::size_t alignment, bool zeroed)
{
    if (bytes > (std::size_t(1) << 48)) {
        errno = ENOMEM;
        return nullptr;
    }
    if (alignment < kMinAlignment)
        alignment = kMinAlignment;
    region();
    if (void* block = g_heap.Allocate(bytes, alignment, zeroed))
        return block;
    return mapAlone(bytes, alignment);   // fresh pages are zero
}

void release(void* block)
{
    if (!block)
        return;
    if (RegionHeap::KeptElsewhere(block)) {
        const std::uintptr_t base = RegionHeap::HeaderOf(block)->start & ~std::uintptr_t(1);
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(block) + RegionHeap::UsableSize(block);
        ::munmap(reinterpret_cast<void*>(base), end - base);
        return;
    }
    g_heap.Release(block);
}

bool validAlignment(std::size_t alignment)
{
    return alignment != 0 && (alignment & (alignment - 1)) == 0;
}

// The conversion's context while it runs on the region's stack.
ucontext_t g_caller;
ucontext_t g_onRegion;
void (*g_work)(void*) = nullptr;
void* g_workContext = nullptr;

void runWork()
{
    g_work(g_workContext);
}

}  // namespace

namespace HugePageArena {

void RunOnItsStack(void (*work)(void*), void* context)
{
    unsigned char* start = region();
    if (!start || ::getcontext(&g_onRegion) != 0) {
        work(context);
        return;
    }
    g_work = work;
    g_workContext = context;
    g_onRegion.uc_stack.ss_sp = start;
    g_onRegion.uc_stack.ss_size = kStackBytes;
    g_onRegion.uc_link = &g_caller;   // back here when the work returns
    ::makecontext(&g_onRegion, runWork, 0);
    if (::swapcontext(&g_caller, &g_onRegion) != 0)
        work(context);
}

}  // namespace HugePageArena

extern "C" {

void* malloc(std::size_t bytes)
{
    return allocate(bytes, kMinAlignment, false);
}

void* calloc(std::size_t count, std::size_t size)
{
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return allocate(bytes, kMinAlignment, true);
}

void free(void* block)
{
    release(block);
}

void* realloc(void* block, std::size_t bytes)
{
    if (!block)
        return malloc(bytes);
    if (bytes == 0) {
        release(block);
        return nullptr;
    }
    if (bytes <= RegionHeap::UsableSize(block))
        return block;
    if (!RegionHeap::KeptElsewhere(block) && g_heap.GrowInPlace(block, bytes))
        return block;
    void* moved = allocate(bytes, kMinAlignment, false);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, RegionHeap::UsableSize(block));
    release(block);
    return moved;
}

void* memalign(std::size_t alignment, std::size_t bytes)
{
    if (!validAlignment(alignment)) {
        errno = EINVAL;
        return nullptr;
    }
    return allocate(bytes, alignment, false);
}

void* aligned_alloc(std::size_t alignment, std::size_t bytes)
{
    return memalign(alignment, bytes);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t bytes)
{
    if (!validAlignment(alignment) || alignment % sizeof(void*) != 0)
        return EINVAL;
    const int savedErrno = errno;
    void* block = allocate(bytes, alignment, false);
    errno = savedErrno;
    if (!block)
        return ENOMEM;
    *result = block;
    return 0;
}

void* valloc(std::size_t bytes)
{
    return allocate(bytes, pageSize(), false);
}

void* pvalloc(std::size_t bytes)
{
    return allocate(RegionHeap::RoundUp(bytes, pageSize()), pageSize(), false);
}

std::size_t malloc_usable_size(void* block)
{
    return block ? RegionHeap::UsableSize(block) : 0;
}

}  // extern "C"
