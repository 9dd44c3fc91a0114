// Mark record bytes, record-level file access and mark counting.
#include <gtest/gtest.h>

#include <QFile>

#include "shared/logtypes/cavclasses.h"
#include "shared/logtypes/cmark.h"
#include "shared/logtypes/markfile.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include "testsupport/testsandbox.h"

namespace {

// The example record: kind 1, line 205, start 12.5, end 0, level 7, text "abc".
QByteArray exampleRecord(const QByteArray& msgId)
{
    QByteArray r;
    r += QByteArray::fromHex("01000000");
    r += msgId;
    r += QByteArray::fromHex("CD000000");
    r += QByteArray::fromHex("00004841");
    r += QByteArray::fromHex("00000000");
    r += char(7);
    r += "abc";
    // The 61 unused text bytes and the 31 reserved ones, 92 zeros, complete the 128 bytes.
    r += QByteArray(92, '\0');
    return r;
}

// Sixteen different bytes, A0 to AF, so that a reordered or shifted identifier cannot compare
// equal.
MessageGuid sampleGuid()
{
    MessageGuid g;
    for (int i = 0; i < 16; ++i)
        g.bytes[i] = quint8(0xA0 + i);
    return g;
}

// The object form of exampleRecord. The two must be changed together, since the encode and decode
// tests compare one with the other.
CMark exampleMark()
{
    CMark m;
    m.setMarkType(mltSilence);
    m.setHardwareLine(205);
    m.fStartTime = 12.5f;
    m.fEndTime = 0;
    m.setLevel(7);
    m.sDescription = QStringLiteral("abc");
    m.setMsgID(sampleGuid());
    return m;
}

QByteArray guidBytes(const MessageGuid& g)
{
    return QByteArray(reinterpret_cast<const char*>(g.bytes.data()), 16);
}

TEST(CMarkRecord, EncodesTheExampleByteForByte)
{
    const QByteArray expected = exampleRecord(guidBytes(sampleGuid()));
    ASSERT_EQ(expected.size(), 128);
    EXPECT_EQ(exampleMark().toRecord().toHex(), expected.toHex());
}

TEST(CMarkRecord, DecodesTheExample)
{
    // The two fields that have no place in the record are set first, to show that decoding leaves
    // them as they were instead of resetting them.
    CMark m;
    m.setDSTHourType(ddhSavings);
    m.setIColIndex(4);
    ASSERT_TRUE(m.fromRecord(exampleRecord(guidBytes(sampleGuid()))));
    EXPECT_EQ(m.MarkType(), mltSilence);
    EXPECT_EQ(m.HardwareLine(), 205);
    EXPECT_EQ(m.fStartTime, 12.5f);
    EXPECT_EQ(m.fEndTime, 0.0f);
    EXPECT_EQ(m.level(), 7);
    EXPECT_EQ(m.sDescription, QStringLiteral("abc"));
    EXPECT_EQ(m.MsgID(), sampleGuid());
    EXPECT_EQ(m.DSTHourType(), ddhSavings);   // not stored
    EXPECT_EQ(m.iColIndex(), 4);
}

TEST(CMarkRecord, TextTable)
{
    // Text is stored in one byte per character, with é as E9, € as 80 and a question mark for what
    // the code page lacks. It is cut to 64 bytes, so 70 letters come back as 64. Blanks around the
    // text are stored as written and removed on reading. The literal "\x80" "5" is split because
    // the 5 would otherwise be taken as part of the hex escape.
    struct Case {
        QString written;
        QByteArray textBytes;   // the 64 bytes expected (zero-padded below)
        QString readBack;
    } cases[] = {
        {QStringLiteral(" padded "), QByteArray(" padded "), QStringLiteral("padded")},
        {QString(70, QLatin1Char('x')), QByteArray(64, 'x'), QString(64, QLatin1Char('x'))},
        {QStringLiteral("Café €5"), QByteArray("Caf\xE9 \x80" "5"), QStringLiteral("Café €5")},
        {QStringLiteral("日本 ok"), QByteArray("?? ok"), QStringLiteral("?? ok")},
        {QString(), QByteArray(), QString()},
    };
    for (const Case& c : cases) {
        CMark m;
        m.sDescription = c.written;
        const QByteArray rec = m.toRecord();
        QByteArray text = c.textBytes;
        // None of the table's texts is longer than 64 bytes, so the padding length is never
        // negative.
        text.append(QByteArray(64 - text.size(), '\0'));
        EXPECT_EQ(rec.mid(33, 64).toHex(), text.toHex()) << c.written.toStdString();
        // Bytes 97 to 127 are written as zeros, even when the text was too long for its field.
        EXPECT_EQ(rec.mid(97), QByteArray(31, '\0'));
        CMark back;
        ASSERT_TRUE(back.fromRecord(rec));
        EXPECT_EQ(back.sDescription, c.readBack) << c.written.toStdString();
    }
}

TEST(CMarkRecord, TextStopsAtNulAndReservedBytesAreIgnored)
{
    // Byte 34 is the b of "abc". Decoding must stop at the zero there and not pick up the c behind
    // it, nor the filler put into the reserved bytes.
    QByteArray rec = exampleRecord(QByteArray(16, '\0'));
    rec[33 + 1] = '\0';   // "a\0c"
    for (int i = 97; i < 128; ++i)
        rec[i] = char(0x5A);
    CMark m;
    ASSERT_TRUE(m.fromRecord(rec));
    EXPECT_EQ(m.sDescription, QStringLiteral("a"));
}

TEST(CMarkRecord, CopyDropsLevelAndMessageId)
{
    // Level and message id are given values that differ from those of a new mark; otherwise a copy
    // that kept them could not be told from one that dropped them.
    CMark m = exampleMark();
    m.setLevel(9);
    m.setDSTHourType(ddhNeither);
    const CMark c = m.Copy();
    EXPECT_EQ(c.level(), 0);
    EXPECT_EQ(c.iColIndex(), -1);
    EXPECT_TRUE(c.MsgID().isNull());
    EXPECT_EQ(c.MarkType(), mltSilence);
    EXPECT_EQ(c.HardwareLine(), 205);
    EXPECT_EQ(c.fStartTime, 12.5f);
    EXPECT_EQ(c.sDescription, QStringLiteral("abc"));
    EXPECT_EQ(c.DSTHourType(), ddhNeither);
}

TEST(CMarkRecord, NewMarkHoldsZeros)
{
    CMark m;
    EXPECT_EQ(m.MarkType(), mltHardware);
    EXPECT_EQ(m.DSTHourType(), ddhStandard);
    EXPECT_TRUE(m.MsgID().isNull());
    EXPECT_EQ(m.DiskRecordSize(), 128);
    EXPECT_TRUE(m.sDescription.isEmpty());
}

// The folder is made when the fixture object is built, and each test gets its own fixture object,
// so the fixed file names do not collide between tests.
class MarkRecordFile : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_folder + QLatin1Char('/') + name; }
    QString m_folder = testsupport::makeTempFolder(QStringLiteral("marks"));
};

TEST_F(MarkRecordFile, AppendRewriteAndReadBack)
{
    const QString smk = path(QStringLiteral("130000.smk"));
    // Append two marks as the recorder does: one open per record.
    for (int i = 1; i <= 2; ++i) {
        QFile f(smk);
        // ReadWrite creates a missing file and keeps the content of an existing one. WriteOnly
        // alone would truncate it and lose the first mark in the second round.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        CMark m = exampleMark();
        m.fStartTime = float(i);
        // The next record number comes from the size of the file on disk: 0 records give number 1,
        // then 128 bytes give number 2.
        EXPECT_EQ(m.WriteMarkToDisk(&f, CAVClasses::GetMarkCount(smk, mltHardware) + 1), 0);
    }
    EXPECT_EQ(CAVClasses::GetMarkCount(smk, mltHardware), 2);
    // Close mark 1.
    {
        QFile f(smk);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        CMark m;
        ASSERT_EQ(m.ReadMarkFromDisk(&f, 1), 0);
        m.fEndTime = 3600.0f;
        // Only record 1 is written back, with its end time changed. The checks below show that
        // record 2 kept its content and that the file did not grow beyond 2 * 128 bytes.
        ASSERT_EQ(m.WriteMarkToDisk(&f, 1), 0);
    }
    QFile f(smk);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    CMark a, b;
    ASSERT_EQ(a.ReadMarkFromDisk(&f, 1), 0);
    ASSERT_EQ(b.ReadMarkFromDisk(&f, 2), 0);
    EXPECT_EQ(a.fStartTime, 1.0f);
    EXPECT_EQ(a.fEndTime, 3600.0f);
    EXPECT_EQ(b.fStartTime, 2.0f);
    EXPECT_EQ(b.fEndTime, 0.0f);
    EXPECT_EQ(f.size(), 256);
}

TEST_F(MarkRecordFile, PositionsOfWrites)
{
    // Record n starts at (n - 1) * 128. Number 3 therefore starts at 256 and ends at 384, number
    // -1 means the end of the file, and number 0 gives the offset -128, which is returned as the
    // error value.
    const QString umk = path(QStringLiteral("010000.umk"));
    {
        QFile f(umk);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_EQ(exampleMark().WriteMarkToDisk(&f, -1), 0);   // empty file: record 1
        EXPECT_EQ(f.size(), 128);
        EXPECT_EQ(exampleMark().WriteMarkToDisk(&f, 3), 0);    // past the end: extends to 384
        EXPECT_EQ(f.size(), 384);
        EXPECT_EQ(exampleMark().WriteMarkToDisk(&f, 0), -128); // negative position: nothing written
        EXPECT_EQ(f.size(), 384);
    }
    QFile f(umk);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    EXPECT_EQ(all.mid(256, 128), exampleMark().toRecord());
    // Record 2 was skipped, and the gap left by writing past the end reads back as zeros. It still
    // counts as a whole record.
    EXPECT_EQ(all.mid(128, 128), QByteArray(128, '\0'));
}

TEST_F(MarkRecordFile, AppendModeFileTakesOnlyTheNextRecord)
{
    // Writes to a file opened for appending land at its end whatever the position, so only the
    // record after the last one can be written that way.
    const QString smk = path(QStringLiteral("030000.smk"));
    QFile f(smk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    CMark first = exampleMark();
    first.sDescription = QStringLiteral("first");
    struct Case {
        qint32 record;
        qint32 result;
        qint64 sizeAfter;
    } cases[] = {
        {1, 0, 128},    // the end of an empty file
        {-1, 0, 256},   // the end
        {1, -1, 256},   // an earlier record: refused, nothing written
        {4, -1, 256},   // past the end: refused
        {3, 0, 384},    // the next record
    };
    // The cases build on each other: each expected size includes the records written by the cases
    // before it, so their order matters.
    for (const Case& c : cases) {
        EXPECT_EQ(first.WriteMarkToDisk(&f, c.record), c.result) << c.record;
        EXPECT_EQ(f.size(), c.sizeAfter) << c.record;
    }
    // GetMarkCount goes by the path and not through this open file, so the file is closed first to
    // have its data on disk.
    f.close();
    EXPECT_EQ(CAVClasses::GetMarkCount(smk, mltHardware), 3);
}

TEST_F(MarkRecordFile, FailedReadsLeaveTheMarkAlone)
{
    const QString smk = path(QStringLiteral("020000.smk"));
    {
        // The file holds 128 + 44 = 172 bytes. Record 2 starts inside it but has only 44 bytes,
        // while record 5 would start at 512, past the end.
        QFile f(smk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(exampleMark().toRecord());
        f.write(QByteArray(44, 'Z'));   // a torn trailing record
    }
    QFile f(smk);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    CMark m;
    m.sDescription = QStringLiteral("keep");
    EXPECT_EQ(m.ReadMarkFromDisk(nullptr, 1), -1);
    EXPECT_EQ(m.ReadMarkFromDisk(&f, 2), -1);   // partial record
    EXPECT_EQ(m.ReadMarkFromDisk(&f, 5), -1);   // beyond the end
    EXPECT_EQ(m.ReadMarkFromDisk(&f, -1), -1);  // the end itself
    // Only the sign is checked, because a failed position need not return the same value as a
    // failed read.
    EXPECT_LT(m.ReadMarkFromDisk(&f, 0), 0);
    // Reading must not fill the mark before a whole record is at hand, so the text set above has
    // survived all the failed reads.
    EXPECT_EQ(m.sDescription, QStringLiteral("keep"));
    EXPECT_EQ(m.ReadMarkFromDisk(&f, 1), 0);
    EXPECT_EQ(m.sDescription, QStringLiteral("abc"));
    // A read-only device refuses writes.
    EXPECT_EQ(m.WriteMarkToDisk(&f, 1), -1);
}

TEST_F(MarkRecordFile, GetMarkCountTable)
{
    // 300 bytes are two whole records and a rest of 44, which is not counted. Kinds without a
    // count, a missing file, an empty name and a folder give 0 instead of an error, so 0 does not
    // prove that the file exists.
    const QString file300 = path(QStringLiteral("300.smk"));
    {
        QFile f(file300);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300, '\0'));
    }
    struct Case {
        QString file;
        qint32 type;
        qint32 count;
    } cases[] = {
        {file300, mltHardware, 2}, {file300, mltSilence, 2}, {file300, mltUser, 2},
        {file300, mltDLS, 0},      {file300, mltSerial, 0},  {file300, -1, 0},
        {path(QStringLiteral("missing.smk")), mltHardware, 0}, {QString(), mltHardware, 0},
        {m_folder, mltHardware, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAVClasses::GetMarkCount(c.file, c.type), c.count) << c.file.toStdString() << " " << c.type;
}

}  // namespace

namespace {

// Builds a mark with a chosen start and text; the end time stays 0, as in a mark that has not been
// closed.
CMark markAt(float start, const char* text)
{
    CMark m;
    m.setMarkType(mltSerial);
    m.setHardwareLine(4001);
    m.fStartTime = start;
    m.sDescription = QString::fromLatin1(text);
    return m;
}

class MarkFileHelpers : public ::testing::Test {
protected:
    QString m_file = testsupport::makeTempFolder(QStringLiteral("markfile")) + QStringLiteral("/140000.smk");
};

TEST_F(MarkFileHelpers, AppendRewriteReadAll)
{
    // The file does not exist yet, which is not an error: the list is empty and complete stays
    // true.
    EXPECT_EQ(MarkFile::readAll(m_file).marks.size(), 0);
    EXPECT_TRUE(MarkFile::readAll(m_file).complete);
    EXPECT_EQ(MarkFile::append(m_file, markAt(1, "one")), 1);
    EXPECT_EQ(MarkFile::append(m_file, markAt(2, "two")), 2);
    CMark closed = markAt(1, "one");
    closed.fEndTime = 3600;
    EXPECT_EQ(MarkFile::rewrite(m_file, 1, closed), 0);
    // The file holds two records, so number 3 does not exist. Unlike WriteMarkToDisk, rewrite does
    // not extend the file.
    EXPECT_EQ(MarkFile::rewrite(m_file, 3, closed), -1);   // not there
    EXPECT_EQ(MarkFile::rewrite(m_file + QStringLiteral(".x"), 1, closed), -1);
    // The failed rewrite of a missing file must not leave an empty file behind.
    EXPECT_FALSE(QFileInfo::exists(m_file + QStringLiteral(".x")));

    const auto r = MarkFile::readAll(m_file);
    EXPECT_TRUE(r.complete);
    ASSERT_EQ(r.marks.size(), 2);
    EXPECT_EQ(r.marks[0].fEndTime, 3600.0f);
    EXPECT_EQ(r.marks[1].sDescription, QStringLiteral("two"));
}

TEST_F(MarkFileHelpers, TornTailKeepsWholeRecordsAndIsRepairedByTheNextAppend)
{
    ASSERT_EQ(MarkFile::append(m_file, markAt(1, "one")), 1);
    {
        QFile f(m_file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // The file is now 128 + 50 = 178 bytes long, so record 2 has begun but is not whole.
        f.write(QByteArray(50, 'x'));   // a write cut short
    }
    auto r = MarkFile::readAll(m_file);
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(r.error.contains(QStringLiteral("incomplete")));
    ASSERT_EQ(r.marks.size(), 1);
    EXPECT_EQ(r.marks[0].sDescription, QStringLiteral("one"));

    // The new record goes to offset 128 and covers all 50 torn bytes, since a record is longer
    // than any torn part. The file ends at 256 with nothing left over, and the next read is
    // complete again.
    EXPECT_EQ(MarkFile::append(m_file, markAt(2, "two")), 2);
    r = MarkFile::readAll(m_file);
    EXPECT_TRUE(r.complete);
    ASSERT_EQ(r.marks.size(), 2);
    EXPECT_EQ(QFileInfo(m_file).size(), 256);
}

TEST_F(MarkFileHelpers, UnreadableFileIsReported)
{
    QDir().mkpath(m_file);   // a folder where the file should be
    const auto r = MarkFile::readAll(m_file);
    EXPECT_FALSE(r.complete);
    EXPECT_FALSE(r.error.isEmpty());
    // Append reports the folder through its return value, the same -1 as for any other file it
    // cannot open.
    EXPECT_EQ(MarkFile::append(m_file, markAt(1, "x")), -1);
}

TEST_F(MarkFileHelpers, TextFromOutsideTheCodePageIsKeptWithReplacements)
{
    // Descriptions as a network or serial source may send them: the mark is written, never lost.
    const struct { QString text; QString stored; } cases[] = {
        {QStringLiteral("Now: \u65e5\u672c"), QStringLiteral("Now: ??")},
        {QStringLiteral("\U0001F3B5 song"), QStringLiteral("? song")},
        {QStringLiteral("Caf\u00e9 \u0141\u00f3d\u017a"), QStringLiteral("Caf\u00e9 ?\u00f3d?")},
        {QStringLiteral("\u20ac ok"), QStringLiteral("\u20ac ok")},
    };
    // Each append must return the next number, counting from 1, so a mark that was refused because
    // of its text would show at once.
    qint32 n = 0;
    for (const auto& c : cases) {
        CMark m = markAt(1, "");
        m.sDescription = c.text;
        EXPECT_EQ(MarkFile::append(m_file, m), ++n) << c.text.toStdString();
    }
    // The note sign is two UTF-16 units but becomes a single question mark, while é, ó and € exist
    // in the code page and are kept.
    const auto r = MarkFile::readAll(m_file);
    EXPECT_TRUE(r.complete);
    // ASSERT ends the test here on a wrong count, because the loop below uses the same index for
    // both lists.
    ASSERT_EQ(r.marks.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < r.marks.size(); ++i)
        EXPECT_EQ(r.marks[i].sDescription, cases[size_t(i)].stored) << i;
}

// A mark file is a regular file of the hour folder: a FIFO never holds the writer up, and nothing
// is written through a symbolic link (the link's target stays as it was).
TEST_F(MarkFileHelpers, OnlyRegularFilesAreOpened)
{
    const QString outside = testsupport::makeTempFolder(QStringLiteral("outside")) + QStringLiteral("/other.bin");
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("other data");
    }
    // QFile::link takes the target first, so m_file becomes a symbolic link to the file outside.
    ASSERT_TRUE(QFile::link(outside, m_file));
    EXPECT_EQ(MarkFile::append(m_file, markAt(1, "one")), -1);
    // Opening for a rewrite would follow the link just as well, so it needs the same refusal as
    // append.
    EXPECT_EQ(MarkFile::rewrite(m_file, 1, markAt(1, "one")), -1);
    QFile check(outside);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("other data"));

    // This removes the link and not its target, which frees the name for the pipe.
    ASSERT_TRUE(QFile::remove(m_file));
    // A plain open of a pipe waits until the other end is opened too. Nothing opens it here, so a
    // writer or reader without a check would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_file).constData(), 0600), 0);
    EXPECT_EQ(MarkFile::append(m_file, markAt(1, "one")), -1);   // at once
    EXPECT_EQ(MarkFile::rewrite(m_file, 1, markAt(1, "one")), -1);
    const auto r = MarkFile::readAll(m_file);
    // Other than a missing file, a pipe in its place counts as a failed read.
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(r.marks.isEmpty());
}

}  // namespace
