// Tests of the multimedia module: format comparison and text, error texts, conversion streams,
// sample files and the format type <-> extension mapping.
#include "shared/audiofiles/multimediaapi.h"
#include "testsupport/testsandbox.h"
#include "wavtestutil.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace wavtest;

// The type codes are separate bits from 2 to 32, and 1 is the answer for a name with no known
// audio extension, so a caller has to compare with 1, not 0, to find an unknown file. Letter case
// plays no part.
TEST(MultimediaAPI, FormatTypesAndExtensions)
{
    struct Case {
        const char* file;
        qint32 type;
    };
    // Only the last extension of the last path part counts: "dir.wav/file" has its dot in the
    // folder name and "x.wav.bak" ends in bak, so both give 1.
    const Case cases[] = {
        {"/a/b/120000a.WAV", 2}, {"x.mp3", 4}, {"x.Ogg", 8}, {"x.wma", 16}, {"x.MP2", 32},
        {"notes.txt", 1},        {"noext", 1}, {"dir.wav/file", 1}, {"x.wav.bak", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(GetFormatTypeOfFile(QString::fromLatin1(c.file)), c.type);
        EXPECT_EQ(IsAudioFile(QString::fromLatin1(c.file)), c.type != 1);
    }
    EXPECT_EQ(GetFormatExtension(2), "wav");
    EXPECT_EQ(GetFormatExtension(4), "mp3");
    EXPECT_EQ(GetFormatExtension(8), "ogg");
    EXPECT_EQ(GetFormatExtension(16), "wma");
    EXPECT_EQ(GetFormatExtension(32), "mp2");
    // A type without an extension gives an empty string, for the unknown type 1 as well as for a
    // value outside the set.
    EXPECT_EQ(GetFormatExtension(-1), "");
    EXPECT_EQ(GetFormatExtension(1), "");
}

TEST(MultimediaAPI, WaveFormatsDifferComparesOnlyTheDefiningFields)
{
    const WaveFormatRecord a = WaveFormatRecord::pcm(44100, 2);
    WaveFormatRecord b = a;
    // Byte rate, block size and extra size are set to values that do not fit the format, and the
    // two records must still count as equal.
    b.nAvgBytesPerSec = 1;
    b.nBlockAlign = 9;
    b.cbSize = 20;
    EXPECT_FALSE(WaveFormatsDiffer(a, b));
    // Each round starts from a fresh copy of a and changes one field, which shows that any of the
    // four is enough on its own to make the formats differ.
    for (int field = 0; field < 4; ++field) {
        WaveFormatRecord c = a;
        switch (field) {
        case 0: c.nChannels = 1; break;
        case 1: c.wBitsPerSample = 8; break;
        case 2: c.wFormatTag = 17; break;
        case 3: c.nSamplesPerSec = 22050; break;
        }
        EXPECT_TRUE(WaveFormatsDiffer(a, c)) << field;
    }
}

TEST(MultimediaAPI, DescribeWaveFormat)
{
    const QByteArray pcm = WaveFormatRecord::pcm(44100, 2).toBytes();
    // For 16-bit stereo a block is 2 * 2 = 4 bytes and a second 44100 * 4 = 176400. With cbSize 0
    // the text has no CodecData part.
    EXPECT_EQ(DescribeWaveFormat(pcm.constData()),
              "cbSize=0; nAvgBytesPerSec=176400; nBlockAlign=4; nChannels=2; nSamplesPerSec=44100; wBitsPerSample=16; "
              "wFormatTag=1");
    // The extra bytes are printed in file order: 1017 is 0x03F9, stored low byte first, hence
    // F903. cbSize counts just these two bytes, not itself.
    const QByteArray ima = fmtBody(17, 1, 22050, 11100, 512, 4) + le16(2) + le16(1017);
    EXPECT_EQ(DescribeWaveFormat(ima.constData()),
              "cbSize=2; nAvgBytesPerSec=11100; nBlockAlign=512; nChannels=1; nSamplesPerSec=22050; wBitsPerSample=4; "
              "wFormatTag=17; CodecData=F903");
}

TEST(MultimediaAPI, ErrorTexts)
{
    QString text = "untouched";
    // Code 0 means no error: the result is false and the caller's string keeps its old content.
    EXPECT_FALSE(GetMMErrorText(0, text));
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(GetMMErrorText(4242, text));
    EXPECT_EQ(text, "The Windows(TM) Multimedia Sub-System has returned with an unknown error, the code was: 4242");
    EXPECT_TRUE(GetMMErrorText(7, text));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_LE(text.size(), 127);

    int shown = 0;
    // The reporter outlives the call and holds a reference to the local counter, so it must be
    // cleared before the test returns.
    SetMMErrorReporter([&](const QString&, const QString&) { ++shown; });
    qint32 code = 0;
    bool show = true;
    EXPECT_EQ(ReportMMError(code, show, "t"), 0);
    EXPECT_EQ(shown, 0);   // code 0 shows nothing even when asked to
    code = 512;
    // The code comes back unchanged whether or not it is shown, so a caller can report and return
    // in one step.
    EXPECT_EQ(ReportMMError(code, show, "t"), 512);
    EXPECT_EQ(shown, 1);
    show = false;
    EXPECT_EQ(ReportMMError(code, show, "t"), 512);
    EXPECT_EQ(shown, 1);
    SetMMErrorReporter(nullptr);
}

TEST(MultimediaAPI, ConvertBufferDoesNothingWithoutStreamCountOrAddress)
{
    ConversionStream closed;
    char buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    qint32 count = 8;
    // On a stream that was never opened, 0 is returned although nothing was converted; the
    // unchanged count is part of the same rule.
    EXPECT_EQ(ConvertBuffer(closed, buf, count), 0);
    EXPECT_EQ(count, 8);

    ConversionStream s;
    const QByteArray pcm = WaveFormatRecord::pcm(22050, 1).toBytes();
    // SrcLength is an input to the open: 44100 bytes are one second of 16-bit mono at 22050 Hz.
    s.SrcLength = 44100;
    ASSERT_EQ(OpenConversionStream(s, pcm.constData(), pcm.constData()), 0);
    EXPECT_EQ(s.SrcLength, 88200);   // the open doubles the nominal length
    count = 0;
    EXPECT_EQ(ConvertBuffer(s, buf, count), 0);
    EXPECT_EQ(count, 0);
    count = 8;
    EXPECT_EQ(ConvertBuffer(s, nullptr, count), 0);
    EXPECT_EQ(count, 8);
    // More than the source buffer takes is refused and changes nothing.
    QByteArray big(s.SrcLength + 2, 'x');
    // 88202 bytes, one 16-bit sample over the limit.
    count = qint32(big.size());
    EXPECT_EQ(ConvertBuffer(s, big.data(), count), 11);
    EXPECT_EQ(count, big.size());
    // A result that would not fit the caller's buffer is refused.
    QByteArray small(100, 'y');
    count = 100;
    // The last argument is the room in the caller's buffer. Both formats are the same, so 100
    // bytes in would give 100 out, more than the 10 allowed, and the buffer must stay untouched.
    EXPECT_EQ(ConvertBuffer(s, small.data(), count, 10), 11);
    EXPECT_EQ(small, QByteArray(100, 'y'));
    EXPECT_EQ(CloseConversionStream(s), 0);
    EXPECT_EQ(s.StreamHandle, nullptr);
    // Closing twice is allowed, as the first close has already cleared the handle.
    EXPECT_EQ(CloseConversionStream(s), 0);
}

TEST(MultimediaAPI, OpenConversionStreamRefusesNullAndUnknownFormats)
{
    ConversionStream s;
    const QByteArray pcm = WaveFormatRecord::pcm(22050, 1).toBytes();
    EXPECT_EQ(OpenConversionStream(s, nullptr, pcm.constData()), 11);
    EXPECT_EQ(OpenConversionStream(s, pcm.constData(), nullptr), 11);
    const QByteArray mp3 = fmtBody(0x55, 2, 44100, 16000, 1, 0) + le16(0);
    // A missing format gives 11, while a well-formed one that cannot be converted to gives 512.
    // The handle stays null after the failure.
    EXPECT_EQ(OpenConversionStream(s, pcm.constData(), mp3.constData()), 512);
    EXPECT_EQ(s.StreamHandle, nullptr);
}

TEST(MultimediaAPI, ImaStreamCarriesPartialBlocksAsLeftOver)
{
    ConversionStream enc;
    const QByteArray pcm = WaveFormatRecord::pcm(22050, 1).toBytes();
    const QByteArray ima = fmtBody(17, 1, 22050, 11100, 512, 4) + le16(2) + le16(1017);
    enc.SrcLength = 44100;
    ASSERT_EQ(OpenConversionStream(enc, pcm.constData(), ima.constData()), 0);
    QByteArray buf = bytesOf(tone(1500, 1, 22050));
    // The conversion is done in place, so the buffer must hold the larger of the 3000 input bytes
    // and the stream's output size.
    buf.resize(enc.DstLength > buf.size() ? enc.DstLength : buf.size());
    qint32 count = 3000;
    ASSERT_EQ(ConvertBuffer(enc, buf.data(), count), 0);
    // count goes in as source bytes and comes back as converted bytes. A 512-byte mono block has a
    // 4-byte header holding one sample, then 508 bytes of two samples each: 1 + 1016 = 1017.
    EXPECT_EQ(count, 512);                      // one whole block of 1017 samples
    // The remaining 483 samples, 966 bytes, stay in the stream as they do not fill a block.
    EXPECT_EQ(enc.SrcLeftOver, (1500 - 1017) * 2);
}

TEST(MultimediaAPI, CreateAudioFile)
{
    const QString folder = testsupport::makeTempFolder();
    const QString ima = folder + "/sample.wav";
    ASSERT_TRUE(CreateAudioFile(ima, 22050, 1, 17));
    // The new file is a header with an empty data chunk. Its byte rate is 22050 * 512 / 1017, cut
    // down to 11100.
    EXPECT_EQ(readAll(ima), riffWave(chunk("fmt ", fmtBody(17, 1, 22050, 11100, 512, 4) + le16(2) + le16(1017))
                                     + chunk("data", QByteArray())));
    const QString pcm = folder + "/pcm.wav";
    ASSERT_TRUE(CreateAudioFile(pcm, 44100, 2, 1));
    EXPECT_EQ(readAll(pcm), riffWave(chunk("fmt ", fmtBody(1, 2, 44100, 176400, 4, 16)) + chunk("data", QByteArray())));

    EXPECT_FALSE(CreateAudioFile(QString(), 44100, 2, 1));
    EXPECT_FALSE(CreateAudioFile(folder + "/r0.wav", 0, 2, 1));
    EXPECT_FALSE(CreateAudioFile(folder + "/c0.wav", 44100, 0, 1));
    EXPECT_FALSE(CreateAudioFile(folder + "/t.wav", 44100, 2, 0x55));
    // A missing folder is a failure; it is not created on the way.
    EXPECT_FALSE(CreateAudioFile(folder + "/no/such/folder/x.wav", 44100, 2, 1));
}

TEST(MultimediaAPI, ReportedErrorCarriesTheProgramTitle)
{
    struct Case {
        const char* title;
        QString expected;
    };
    const QString program = QCoreApplication::applicationName();
    // An empty title gives the program name alone, without the separator.
    const Case cases[] = {
        {"", program},
        {"GlideCompress Open", program + " - GlideCompress Open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QString shownTitle;
        QString shownText;
        // The reporter writes into strings of this round, so every round installs its own, and the
        // last is removed after the loop.
        SetMMErrorReporter([&](const QString& t, const QString& x) {
            shownTitle = t;
            shownText = x;
        });
        qint32 code = 4242;
        bool show = true;
        EXPECT_EQ(ReportMMError(code, show, QString::fromLatin1(c.title)), 4242);
        EXPECT_EQ(shownTitle, c.expected);
        QString text;
        ASSERT_TRUE(GetMMErrorText(code, text));
        EXPECT_EQ(shownText, text);
    }
    SetMMErrorReporter(nullptr);
}
