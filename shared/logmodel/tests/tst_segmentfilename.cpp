// Segment file names, the "_n" files of a segment recorded twice among them.
#include "shared/logmodel/segmentfilename.h"

#include <gtest/gtest.h>

namespace {

// Tests that SegmentFileName splits a name into time, output letter, copy number and extension,
// and refuses names of another shape. A name without a suffix is copy 1, and _2 and upwards mark
// further recordings of the segment.
TEST(SegmentFileName, ReadsTheSegmentItsOutputAndWhichRecordingOfItAFileHolds)
{
    struct Case {
        const char* name;
        int hour, minute, second;
        char output;
        int copy;
        const char* extension;
    };
    const Case cases[] = {
        {"103000a.wav", 10, 30, 0, 'a', 1, "wav"},
        {"235959B.MP3", 23, 59, 59, 'B', 1, "MP3"},
        {"103000a_2.wav", 10, 30, 0, 'a', 2, "wav"},
        {"100000c_17.ogg", 10, 0, 0, 'c', 17, "ogg"},
    };
    for (const Case& c : cases) {
        const auto n = SegmentFileName::parse(QString::fromLatin1(c.name));
        ASSERT_TRUE(n.has_value()) << c.name;
        EXPECT_EQ(n->hour, c.hour) << c.name;
        EXPECT_EQ(n->minute, c.minute) << c.name;
        EXPECT_EQ(n->second, c.second) << c.name;
        EXPECT_EQ(n->output, QLatin1Char(c.output)) << c.name;
        EXPECT_EQ(n->copy, c.copy) << c.name;
        EXPECT_EQ(n->extension, QString::fromLatin1(c.extension)) << c.name;
        // Putting the parts together must give the same text, with the case of letter and
        // extension kept.
        EXPECT_EQ(n->fileName(), QString::fromLatin1(c.name)) << c.name;
    }
    EXPECT_EQ(SegmentFileName::parse(QStringLiteral("103000b_2.mp3"))->segmentBase(), QStringLiteral("103000b"));
    // Outputs count from 1 here, so B is 2, while CLog::GetAudioFileOutputNum gives 1 for b.
    EXPECT_EQ(SegmentFileName::parse(QStringLiteral("103000B.mp3"))->outputNumber(), 2);
    EXPECT_EQ(SegmentFileName::parse(QStringLiteral("104530a.wav"))->secondOfHour(), 45 * 60 + 30);
}

TEST(SegmentFileName, RefusesEveryOtherName)
{
    // _1, _0 and _02 are refused, which leaves one spelling for each copy. Hour 24, minute 60 and
    // second 60 are just out of range.
    for (const char* name : {"103000.wav", "103000a", "103000a_1.wav", "103000a_0.wav", "103000a_02.wav", "103000a_.wav",
                             "246000a.wav", "106000a.wav", "100060a.wav", "1030000a.wav", "std103000a.wav",
                             "103000a.wav.part", "103000a_2_3.wav", "103000ab.wav", "1000.inf", "100000.LOG"})
        EXPECT_FALSE(SegmentFileName::parse(QString::fromLatin1(name)).has_value()) << name;
}

}  // namespace
