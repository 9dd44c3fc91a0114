// Word helpers, error texts, message boxes and level measurement.
#include "Common/Components/Streaming/controlmultimedia.h"
#include "Common/Components/Streaming/waveformatmod.h"
#include "Common/Components/Streaming/tests/streamingtestutil.h"
#include "platform/errors/raisederror.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using namespace WaveFormatMod;
using namespace MultimediaAPI;

// Pins the packing of two signed 16-bit values into one 32-bit value, the texts and boxes for
// multimedia error codes, and the peak measurement of 16-bit sample buffers. The message tests
// inherit a fixture whose handler appends each reported box to boxes, so a test can count and
// inspect them. Level cases are rows of data fed to one parameterised body, which derives the byte
// count and compares both channels and the returned maximum with the row.
TEST(WordHelpers, SplitAndJoin)
{
    EXPECT_EQ(HiWord(0x00640032), 100);
    EXPECT_EQ(LoWord(0x00640032), 50);
    EXPECT_EQ(MakeLong(100, 50), 0x00640032);
    EXPECT_EQ(LoWord(0x0000FFFF), -1);
    // The low word contributes only its bits, 0xFFFF; sign extension would spill into the high
    // word and give -1 instead of 65535.
    EXPECT_EQ(MakeLong(0, -1), 65535);
    EXPECT_EQ(HiWord(qint32(0xFFFF0000)), -1);
    for (qint16 l : {qint16(0), qint16(1), qint16(100), qint16(-1)})
        for (qint16 r : {qint16(0), qint16(50), qint16(100), qint16(-32768)}) {
            EXPECT_EQ(HiWord(MakeLong(l, r)), l);
            EXPECT_EQ(LoWord(MakeLong(l, r)), r);
        }
    qint32 a = 65535, b = 65535;
    EXPECT_EQ(JoinWords(a, b), -1);
    // JoinWords takes the low word first, the reverse of MakeLong's order.
    qint32 lo = 0x1234, hi = 0x5678;
    EXPECT_EQ(JoinWords(lo, hi), 0x56781234);
    // 65536 is one past the largest 16-bit word; ok stays 0, so only the other argument can cause
    // the refusal.
    qint32 over = 65536, ok = 0;
    EXPECT_THROW(JoinWords(over, ok), RaisedError);
    qint32 neg = -1;
    EXPECT_THROW(JoinWords(ok, neg), RaisedError);
}

class MessageTest : public streamingtest::StreamingFixture {};

TEST_F(MessageTest, ErrorTexts)
{
    // A marker text shows that code 0 leaves the caller's string alone.
    QString text = QStringLiteral("untouched");
    EXPECT_FALSE(GetMMErrorText(0, text));
    EXPECT_EQ(text, QStringLiteral("untouched"));
    EXPECT_TRUE(GetMMErrorText(512, text));
    EXPECT_EQ(text, QStringLiteral("The Windows(TM) Multimedia Sub-System can not handle the specified audio format"));
    EXPECT_TRUE(GetMMErrorText(4711, text));
    EXPECT_EQ(text, QStringLiteral("The Windows(TM) Multimedia Sub-System has returned with an unknown error, the code was: 4711"));
    // For code 2 only the bounds are pinned: some text, at most 128 characters.
    EXPECT_TRUE(GetMMErrorText(2, text));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_LE(text.size(), 128);
}

TEST_F(MessageTest, ReportShowsOnlyWhenAskedAndReturnsTheCode)
{
    qint32 code = 2;
    bool show = false;
    EXPECT_EQ(ReportMMError(code, show, QStringLiteral("GlideRecord Open")), 2);
    EXPECT_TRUE(boxes.empty());
    show = true;
    EXPECT_EQ(ReportMMError(code, show, QStringLiteral("GlideRecord Open")), 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, ApplicationTitle() + QStringLiteral(" - GlideRecord Open"));
    EXPECT_TRUE(boxes[0].information);
    // Zero adds no box even though show is still true, so the count stays at 1.
    qint32 zero = 0;
    EXPECT_EQ(ReportMMError(zero, show, QStringLiteral("x")), 0);
    EXPECT_EQ(boxes.size(), 1u);
    ReportMMError(code, show, QString());
    EXPECT_EQ(boxes.back().title, ApplicationTitle());
}

// One row: the buffer to measure and the percentages, 0 to 100, expected for each channel.
struct LevelCase {
    std::vector<qint16> samples;
    qint16 channels;
    qint32 bytes;   // -1: all
    qint16 left;
    qint16 right;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name a failing row.
void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.samples.size() << " samples, " << c.channels << " ch -> " << c.left << "/" << c.right;
}

class LevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelTest, PeakOfSampledFrames)
{
    const auto& c = GetParam();
    qint16 left = 0, right = 0;
    // Each sample is two bytes, so three samples give 6; a row with its own count can cut the
    // buffer short.
    const qint32 bytes = c.bytes < 0 ? qint32(c.samples.size() * 2) : c.bytes;
    const qint16 top = MeasureLevels(c.samples.data(), bytes, c.channels, left, right);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
    EXPECT_EQ(top, std::max(c.left, c.right));
}

// Builds a silent stereo buffer with one loud frame: index 12 fills elements 24 and 25. frameIndex
// must stay below frames, since the indexing is unchecked.
std::vector<qint16> frameAt(int frameIndex, qint16 l, qint16 r, int frames)
{
    std::vector<qint16> v(size_t(frames * 2), 0);
    v[size_t(frameIndex * 2)] = l;
    v[size_t(frameIndex * 2 + 1)] = r;
    return v;
}

// The third sample in the short rows raises the size from 4 to 6 bytes, enough for the first frame
// to count. In the last two rows frame 12 starts at byte 48, so 52 bytes leave it 4 and 53 leave
// it 5.
INSTANTIATE_TEST_SUITE_P(
    Examples, LevelTest,
    ::testing::Values(LevelCase{{32767, 0, 0}, 2, -1, 100, 0},
                      LevelCase{{16384, 164, 0}, 2, -1, 50, 1},
                      LevelCase{{163, -164, 0}, 2, -1, 0, 1},
                      // -32768 is full scale, not silence
                      LevelCase{{-32768, -32768, 0}, 2, -1, 100, 100},
                      LevelCase{{32767, 32767}, 2, 4, 0, 0},        // 4 bytes: not sampled
                      LevelCase{{32767, 32767, 0}, 2, 5, 100, 100},  // 5 bytes: the first frame
                      LevelCase{{16384, 0, 0}, 1, -1, 50, 50},       // mono: right follows left
                      // only every 12th stereo frame is sampled
                      LevelCase{frameAt(1, 32767, 32767, 24), 2, -1, 0, 0},
                      LevelCase{frameAt(12, 32767, 16384, 24), 2, -1, 100, 50},
                      LevelCase{frameAt(0, 0, 20000, 24), 2, -1, 0, 61},
                      // the last sampled frame starts at least 5 bytes before the end
                      LevelCase{frameAt(12, 32767, 32767, 14), 2, 52, 0, 0},
                      LevelCase{frameAt(12, 32767, 32767, 14), 2, 53, 100, 100}));

// Levels are rounded percentages of 32767: 163 gives 0.497 and so 0, 164 gives 0.501 and so 1.
// -32768 has no positive 16-bit counterpart, yet must still read 100.
TEST(LevelTest, SampleLevelRounding)
{
    struct {
        qint16 sample;
        qint16 level;
    } cases[] = {{0, 0}, {32767, 100}, {-32767, 100}, {-32768, 100}, {16384, 50}, {163, 0}, {164, 1}, {-164, 1},
                 {3277, 10}, {327, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(SampleLevel(c.sample), c.level) << c.sample;
}
