// Writes a disk refuses wait in memory and reach the file in order once it takes data again. The
// refusal is real: a file size limit on this process (EFBIG), lifted again within each test.
#include "platform/riff/heldwrites.h"
#include "platform/riff/rifffile.h"
#include "testsupport/testsandbox.h"

#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace platform;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Files of this process may not grow past `bytes` while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldSignal = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        struct rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { lift(); }
    bool set() const { return m_set; }
    void lift()
    {
        if (!m_set)
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldSignal);
        m_set = false;
    }

private:
    struct rlimit m_old {};
    void (*m_oldSignal)(int) = nullptr;
    bool m_set = false;
};

QByteArray pattern(int count, int seed)
{
    QByteArray b(count, '\0');
    for (int i = 0; i < count; ++i)
        b[i] = char((i * 7 + seed) & 0xFF);
    return b;
}

}  // namespace

TEST(HeldWrites, RefusedBytesWaitAndGoInOrder)
{
    const QString path = testsupport::makeTempFolder() + "/held.bin";
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    HeldWrites out(fd);
    const QByteArray first = pattern(10000, 1);
    const QByteArray patch = pattern(4, 99);
    const QByteArray second = pattern(3000, 5);
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.set());
        EXPECT_TRUE(out.write(0, first.constData(), first.size()));   // a refusal is no failure
        EXPECT_TRUE(out.holding());
        EXPECT_EQ(out.heldBytes(), first.size() - 4096);
        EXPECT_EQ(out.end(), first.size());
        // A patch of what is on the disk already still waits behind what the disk refused.
        EXPECT_TRUE(out.write(8, patch.constData(), patch.size()));
        EXPECT_TRUE(out.write(first.size(), second.constData(), second.size()));
        EXPECT_FALSE(out.flush());
        EXPECT_FALSE(out.reason().isEmpty());
        EXPECT_EQ(QFile(path).size(), 4096);
    }
    EXPECT_TRUE(out.flush());
    EXPECT_FALSE(out.holding());
    QByteArray expected = first + second;
    expected.replace(8, patch.size(), patch);
    EXPECT_EQ(readAll(path), expected);
    ::close(fd);
}

// Deferred writes reach the file only when flushed, in order, and count as no refusal until the
// disk refuses them.
TEST(HeldWrites, DeferredWritesWaitForTheFlush)
{
    const QString path = testsupport::makeTempFolder() + "/deferred.bin";
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    HeldWrites out(fd);
    const QByteArray first = pattern(3000, 1);
    const QByteArray second = pattern(9000, 2);
    const QByteArray patch = pattern(4, 3);
    out.setDeferring(true);
    EXPECT_TRUE(out.write(0, first.constData(), first.size()));
    EXPECT_TRUE(out.write(first.size(), second.constData(), second.size()));
    EXPECT_TRUE(out.write(4, patch.constData(), patch.size()));
    EXPECT_FALSE(out.holding()) << "deferred is not refused";
    EXPECT_EQ(out.heldBytes(), first.size() + second.size() + patch.size());
    EXPECT_EQ(out.end(), first.size() + second.size());
    EXPECT_EQ(QFile(path).size(), 0);
    {
        // The disk refuses part of it when it is handed over: that part waits as refused.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(out.flush());
        EXPECT_TRUE(out.holding());
        EXPECT_EQ(QFile(path).size(), 4096);
    }
    EXPECT_TRUE(out.flush());
    EXPECT_FALSE(out.holding());
    QByteArray expected = first + second;
    expected.replace(4, patch.size(), patch);
    EXPECT_EQ(readAll(path), expected);
    // No longer deferring: a write goes to the disk at once.
    out.setDeferring(false);
    EXPECT_TRUE(out.write(expected.size(), first.constData(), first.size()));
    EXPECT_EQ(QFile(path).size(), expected.size() + first.size());
    ::close(fd);
}

TEST(HeldWrites, OtherErrorsFailAndHoldNothing)
{
    HeldWrites out(-1);
    const char byte = 1;
    EXPECT_FALSE(out.write(0, &byte, 1));
    EXPECT_FALSE(out.holding());
    const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    out.setDescriptor(readOnly);
    EXPECT_FALSE(out.write(0, &byte, 1));
    EXPECT_FALSE(out.holding());
    ::close(readOnly);
}

TEST(RiffFile, HeaderRefusedByTheDiskWaitsWhileHolding)
{
    const QString path = testsupport::makeTempFolder() + "/a.wav";
    RiffFile f;
    ASSERT_TRUE(f.open(path, RiffFile::Create));
    RiffChunk riff;
    riff.fccType = makeFourCC('W', 'A', 'V', 'E');
    {
        FileSizeLimit limit(4);
        ASSERT_TRUE(limit.set());
        f.setHoldRefusedWrites(true);
        EXPECT_TRUE(f.createChunk(riff, RiffFile::CreateRiff));
        EXPECT_TRUE(f.holdingWrites());
        f.setHoldRefusedWrites(false);
        // Without holding, a later write goes only after what waits, which the disk still refuses.
        const char data[2] = {1, 2};
        EXPECT_EQ(f.write(data, 2), -1);
        EXPECT_FALSE(f.flushHeldWrites());
    }
    EXPECT_TRUE(f.flushHeldWrites());
    const char data[2] = {1, 2};
    EXPECT_EQ(f.write(data, 2), 2);
    EXPECT_TRUE(f.ascend(riff));
    ASSERT_TRUE(f.close());
    const QByteArray raw = readAll(path);
    ASSERT_EQ(raw.size(), 14);
    EXPECT_EQ(raw.left(4), QByteArray("RIFF"));
    EXPECT_EQ(raw.mid(8, 4), QByteArray("WAVE"));
    EXPECT_EQ(raw.mid(12), QByteArray("\x01\x02", 2));
}
