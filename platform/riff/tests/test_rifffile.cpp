// Tests of the RIFF reader and writer: layout of created chunks, searching, odd sizes, bad input.
#include "platform/riff/rifffile.h"
#include "testsupport/testsandbox.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// Runs RiffFile against files in temporary folders and checks both what it writes and what it
// refuses to open or descend into. Expected bytes and input files are put together by hand: le32
// shifts out size fields low byte first, so they don't depend on the host's byte order, while
// readAll and writeAll go through QFile and keep RiffFile from confirming its own mistakes. Chunk
// sizes are written as sums, one term per nested part.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

// A file that can't be opened gives an empty array, just like an empty file, so compare the result
// with non-empty bytes.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, and the calling test runs on. The QFile closes on
// return, so the bytes are on file before RiffFile opens it.
void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

}  // namespace

TEST(RiffFile, WritesWaveLayoutWithSizesAndPadByte)
{
    const QString path = testsupport::makeTempFolder() + "/a.wav";
    RiffFile f;
    ASSERT_TRUE(f.open(path, RiffFile::Create));
    RiffChunk riff;
    riff.fccType = makeFourCC('W', 'A', 'V', 'E');
    ASSERT_TRUE(f.createChunk(riff, RiffFile::CreateRiff));
    RiffChunk fmt;
    fmt.ckid = makeFourCC('f', 'm', 't', ' ');
    ASSERT_TRUE(f.createChunk(fmt));
    ASSERT_EQ(f.write("0123456789abcdefghij", 20), 20);
    ASSERT_TRUE(f.ascend(fmt));
    RiffChunk data;
    data.ckid = makeFourCC('d', 'a', 't', 'a');
    ASSERT_TRUE(f.createChunk(data));
    ASSERT_EQ(f.write("xyz", 3), 3);
    ASSERT_TRUE(f.ascend(data));
    ASSERT_TRUE(f.ascend(riff));
    ASSERT_TRUE(f.close());

    // The RIFF size is 4 for the form type, 28 for fmt (8 + 20) and 12 for data (8 + 3 + 1 pad).
    // The pad byte counts in the parent but not in data's own size, which stays 3.
    QByteArray expected = "RIFF" + le32(4 + 28 + 12) + "WAVE" + "fmt " + le32(20) + "0123456789abcdefghij" + "data"
        + le32(3) + QByteArray("xyz\0", 4);
    EXPECT_EQ(readAll(path), expected);
}

TEST(RiffFile, DescendFindsChunksAndSkipsOthers)
{
    const QString path = testsupport::makeTempFolder() + "/b.wav";
    // An odd-sized unknown chunk with its pad byte sits between fmt and data.
    writeAll(path, "RIFF" + le32(4 + 12 + 14 + 12) + "WAVE" + "fmt " + le32(4) + "abcd" + "junk" + le32(5)
                       + QByteArray("12345\0", 6) + "data" + le32(4) + "WXYZ");
    RiffFile f;
    ASSERT_TRUE(f.open(path, RiffFile::ReadOnly));
    RiffChunk riff;
    riff.fccType = makeFourCC('W', 'A', 'V', 'E');
    ASSERT_TRUE(f.descend(riff, nullptr, RiffFile::FindRiff));
    RiffChunk data;
    data.ckid = makeFourCC('d', 'a', 't', 'a');
    // The chunks start at 12, 24 and 38. Stepping over junk takes 8 + 5 + 1 = 14 bytes; without
    // the pad byte the search would read its next header from 37.
    ASSERT_TRUE(f.descend(data, &riff, RiffFile::FindChunk));
    EXPECT_EQ(data.cksize, 4u);
    char buf[4];
    ASSERT_EQ(f.read(buf, 4), 4);
    EXPECT_EQ(QByteArray(buf, 4), "WXYZ");
    // Chunk and file end at the same place, so this shows that the end reads as 0 but not which of
    // the two stopped it.
    EXPECT_EQ(f.read(buf, 4), 0);
}

TEST(RiffFile, BadInputIsRefusedWithoutCrash)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The last file holds just 22 bytes, while its sizes claim nearly 4 GiB and would be negative
    // as signed 32-bit numbers.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"short header", QByteArray("RIF")},
        {"not riff", "RIFX" + le32(4) + "WAVE"},
        {"wrong form", "RIFF" + le32(4) + "AVI "},
        {"no form type", "RIFF" + le32(4)},
        {"lying chunk size", "RIFF" + le32(0xFFFFFFF0u) + "WAVE" + "fmt " + le32(0xFFFFFF00u) + "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::makeTempFolder() + "/c.wav";
        writeAll(path, c.bytes);
        RiffFile f;
        ASSERT_TRUE(f.open(path, RiffFile::ReadOnly));
        RiffChunk riff;
        riff.fccType = makeFourCC('W', 'A', 'V', 'E');
        // A case may fail at either search. One refused here must also leave an error text; one
        // that gets past the RIFF header must then find no data chunk.
        if (!f.descend(riff, nullptr, RiffFile::FindRiff)) {
            EXPECT_FALSE(f.errorString().isEmpty());
            continue;
        }
        RiffChunk data;
        data.ckid = makeFourCC('d', 'a', 't', 'a');
        EXPECT_FALSE(f.descend(data, &riff, RiffFile::FindChunk));
    }
}

TEST(RiffFile, PatchWritesInPlaceAndKeepsPosition)
{
    const QString path = testsupport::makeTempFolder() + "/d.bin";
    RiffFile f;
    ASSERT_TRUE(f.open(path, RiffFile::Create));
    ASSERT_EQ(f.write("AAAAAAAAAAAA", 12), 12);
    // The value lands low byte first, as 04 03 02 01. The next write must still go to offset 12;
    // had the position stayed behind the patch, B would land at 8.
    ASSERT_TRUE(f.patchUInt32(4, 0x01020304));
    EXPECT_EQ(f.pos(), 12);
    ASSERT_EQ(f.write("B", 1), 1);
    f.close();
    // The literal is split because a hex escape takes in every hex digit that follows, and A is
    // one.
    EXPECT_EQ(readAll(path), QByteArray("AAAA\x04\x03\x02\x01" "AAAAB"));
}

TEST(RiffFile, OpenRefusesMissingFileAndFolder)
{
    RiffFile f;
    EXPECT_FALSE(f.open(testsupport::makeTempFolder() + "/missing.wav", RiffFile::ReadOnly));
    // Linux lets a folder be opened for reading, so a successful system open alone is not enough
    // to accept a path.
    EXPECT_FALSE(f.open(testsupport::makeTempFolder(), RiffFile::ReadOnly));
    EXPECT_FALSE(f.isOpen());
}

TEST(RiffFile, FifosAndLinksAreRefusedWithoutHanging)
{
    const QString folder = testsupport::makeTempFolder();
    const QString fifo = folder + "/pipe.wav";
    // Nothing opens the other end, so a plain blocking open for reading would never return and the
    // test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString target = folder + "/target.wav";
    writeAll(target, "keep");
    const QString link = folder + "/link.wav";
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

    struct Case {
        const char* name;
        QString path;
        RiffFile::OpenMode mode;
        bool opens;
    } cases[] = {
        {"read a FIFO", fifo, RiffFile::ReadOnly, false},
        {"write a FIFO", fifo, RiffFile::ReadWrite, false},
        {"create over a link", link, RiffFile::Create, false},
        {"write through a link", link, RiffFile::ReadWrite, false},
        {"read through a link", link, RiffFile::ReadOnly, true},
    };
    for (const Case& c : cases) {
        RiffFile f;
        EXPECT_EQ(f.open(c.path, c.mode), c.opens) << c.name;
    }
    // Creating or writing through the link would have reached this file; its unchanged bytes show
    // that the refusals came before any truncation.
    EXPECT_EQ(readAll(target), QByteArray("keep"));
}
