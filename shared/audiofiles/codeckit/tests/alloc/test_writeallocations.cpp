// The kit's write path allocates nothing per buffer once it is running: every C++ allocation of
// this program is counted, and a stretch of steady writing must make none (work buffers, frames
// and packets are sized when the file is opened or by the first buffers, then reused).
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/codeckit/wmafileobject.h"
#include "testsupport/testsandbox.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <cmath>
#include <cstdlib>
#include <new>

extern "C" void* __libc_memalign(std::size_t, std::size_t);

namespace {

std::atomic<long> g_allocations{0};

void* counted(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* countedAligned(std::size_t size, std::align_val_t align)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = nullptr;
    p = __libc_memalign(std::max(sizeof(void*), std::size_t(align)), size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

}  // namespace

// The C allocator is counted too (Qt's containers and FFmpeg allocate there); those counts are
// reported, not held to 0, since FFmpeg's encoders take a few small blocks per encoded frame.
std::atomic<long> g_mallocs{0};
std::atomic<std::size_t> g_largest{0};   // the largest C block asked for since the last reset

void noteSize(std::size_t size)
{
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t size)
{
    noteSize(size);
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(std::size_t n, std::size_t size)
{
    noteSize(n * size);
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t size)
{
    noteSize(size);
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

int posix_memalign(void** out, std::size_t align, std::size_t size)
{
    noteSize(size);
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    void* p = __libc_memalign(align, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void* aligned_alloc(std::size_t align, std::size_t size)
{
    noteSize(size);
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(align, size);
}

void* memalign(std::size_t align, std::size_t size)
{
    noteSize(size);
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(align, size);
}
}

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t align) { return countedAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return countedAligned(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

enum Kind { kPCM, kADPCM, kMP3, kOGG, kMP2, kWMA };

struct WriteCase {
    const char* name;
    Kind kind;
    int arrayRate;       // the recorder's memory format
    int arrayChannels;
    bool oddBuffers;     // buffers that end in part of a frame and start at odd addresses
};

const WriteCase kCases[] = {
    {"PCM", kPCM, 44100, 2, false},          {"ADPCM", kADPCM, 44100, 2, false},
    {"MP3", kMP3, 44100, 2, false},          {"OGG", kOGG, 44100, 2, false},
    {"MP2", kMP2, 44100, 2, false},          {"WMA", kWMA, 44100, 2, false},
    {"MP3Converting", kMP3, 22050, 1, false}, {"OGGConverting", kOGG, 48000, 2, false},
    {"WMAConverting", kWMA, 32000, 1, false}, {"MP3OddBuffers", kMP3, 44100, 2, true},
    {"PCMOddBuffers", kPCM, 44100, 2, true},
};

class WriteAllocations : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteAllocations, NoneAfterTheFirstBuffers)
{
    const WriteCase& c = GetParam();
    const QString path = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("a.bin"));
    CodecFileObject f;
    qint32 id = CodecFileObject::codecWave;
    switch (c.kind) {
    case kPCM: f.SetFormatPCM(44100, 2); break;
    case kADPCM: f.SetFormatADPCM(44100, 2); break;
    case kMP3: f.SetFormatMP3(CodecFormat{44100, 2, 128}); id = CodecFileObject::codecMP3; break;
    case kOGG: f.SetFormatOGG(44100, 2, 128); id = CodecFileObject::codecOGG; break;
    case kMP2: f.SetFormatMP2(44100, 192, 2); id = CodecFileObject::codecMP2; break;
    case kWMA: f.SetFormatWMA(44100, 2, 128000); id = CodecFileObject::codecWMA; break;
    }
    f.SetArrayFormat(c.arrayRate, c.arrayChannels);
    f.CreateForWriting(path, id);

    // Half a second of a tone per buffer, as the record control hands them over.
    const qsizetype bufferBytes = qsizetype(c.arrayRate / 2) * c.arrayChannels * 2;
    QByteArray signal(bufferBytes * 3 + 16, '\0');
    auto* s = reinterpret_cast<qint16*>(signal.data());
    for (qsizetype i = 0; i < signal.size() / 2; ++i)
        s[i] = qint16(8000 * std::sin(double(i / c.arrayChannels) * 0.031) + (i % 7) * 50);
    const qsizetype odd[] = {bufferBytes - 3, bufferBytes + 5, bufferBytes - 1};
    qsizetype at = 0;
    auto writeBuffer = [&](int i) {
        const qsizetype n = c.oddBuffers ? odd[i % 3] : bufferBytes;
        f.WriteBytes(signal.constData() + at, n);
        at = (at + n) % (bufferBytes * 2);   // keeps odd start addresses coming
    };
    for (int i = 0; i < 12; ++i)
        writeBuffer(i);
    const long before = g_allocations.load();
    const long mallocsBefore = g_mallocs.load();
    g_largest = 0;
    for (int i = 12; i < 72; ++i)
        writeBuffer(i);
    const long made = g_allocations.load() - before;
    EXPECT_EQ(made, 0) << c.name << ": " << made << " allocations in 60 buffers";
    const double perBuffer = double(g_mallocs.load() - mallocsBefore) / 60;
    RecordProperty("c_allocations_per_buffer", std::to_string(perBuffer));
    std::printf("%s: %.1f C allocations per buffer (FFmpeg's own), largest %zu bytes\n", c.name, perBuffer,
                g_largest.load());
    // Blocks below the allocator's mmap threshold come back from its free lists; a large one per
    // buffer would be handed back to the kernel and paged in again on every write.
    EXPECT_LT(g_largest.load(), std::size_t(128 * 1024)) << c.name;
    f.CloseFile();
}

INSTANTIATE_TEST_SUITE_P(Formats, WriteAllocations, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The profile object for WMA takes the same path.
TEST(WriteAllocationsWma, ProfileObjectToo)
{
    const QString dir = testsupport::makeTempFolder();
    const QString prx = QDir(dir).filePath(QStringLiteral("p.prx"));
    {
        QFile p(prx);
        ASSERT_TRUE(p.open(QIODevice::WriteOnly));
        p.write("23, 44100, 2, 128000, 44.1 kHz stereo 128 kbit/s\n");
    }
    WmaFileObject w;
    w.LoadProfileFile(prx);
    w.SelectProfile(23);
    w.SetArrayFormat(44100, 2);
    w.CreateForWriting(QDir(dir).filePath(QStringLiteral("a.wma")));
    const QByteArray buffer(44100 * 2, '\x11');
    for (int i = 0; i < 12; ++i)
        w.WriteBytes(buffer.constData(), buffer.size());
    const long before = g_allocations.load();
    for (int i = 0; i < 60; ++i)
        w.WriteBytes(buffer.constData(), buffer.size());
    EXPECT_EQ(g_allocations.load() - before, 0);
    w.CloseFile();
}

}  // namespace
