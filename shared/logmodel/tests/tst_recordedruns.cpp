// The runs of recorded audio noted for a segment's file in its hour information file.
#include "shared/logmodel/recordedruns.h"

#include "platform/profile/inifile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Tests the list of recorded runs kept for an audio file, as text and as an entry in the hour's
// INF file. A run is a start and an end, and an end of -1 marks a run still open, written with
// nothing after its dash. The entry is found by the audio file's name without folder and
// extension.
TEST(RecordedRuns, TextAndRunsAgree)
{
    // These values are exact in binary and within six decimals, so comparing the parsed doubles
    // for equality works.
    const QList<RecordedRun> runs{{12.5, 40.0}, {45.25, -1}};
    EXPECT_EQ(RecordedRuns::format(runs), QStringLiteral("12.500000-40.000000 45.250000-"));
    EXPECT_EQ(RecordedRuns::parse(RecordedRuns::format(runs)), runs);
    EXPECT_EQ(RecordedRuns::parse(QStringLiteral("0.000000-60.000000")), (QList<RecordedRun>{{0, 60}}));
    EXPECT_EQ(RecordedRuns::keyOf(QStringLiteral("/logs/20261218/1000/103000a_2.wav")), QStringLiteral("103000a_2"));
    EXPECT_EQ(RecordedRuns::keyOf(QStringLiteral("103000b")), QStringLiteral("103000b"));
}

TEST(RecordedRuns, ATextThatIsNoListOfRunsInOrderIsNone)
{
    // Runs must go forward without overlapping, and an open run can stand just at the end, so "5-
    // 10-" is refused. The last three are not finite numbers.
    for (const char* text : {"", " ", "abc", "10", "10-5", "-5-10", "1-2-3", "5- 10-", "10-20 15-30", "10-20 5-8",
                             "nan-", "inf-", "1e400-"})
        EXPECT_FALSE(RecordedRuns::parse(QString::fromLatin1(text)).has_value()) << text;
}

TEST(RecordedRuns, ANoteLeavesTheRestOfTheHourInformationAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString inf = dir.filePath(QStringLiteral("100000.inf"));
    {
        // The inner scope closes the file, so its bytes are on disk before the first read.
        QFile f(inf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\r\nVersion=4.0\r\n[Segments]\r\nNumSegs=60\r\n[Actiondates]\r\nDeleteAudioAt=-1\r\n");
    }
    EXPECT_FALSE(RecordedRuns::read(inf, QStringLiteral("103000a_2.wav")).has_value());
    ASSERT_TRUE(RecordedRuns::write(inf, QStringLiteral("103000a_2.wav"), {{20.0, -1}}));
    // Case and extension do not matter for the key, but the _2 does, as the next check shows.
    EXPECT_EQ(RecordedRuns::read(inf, QStringLiteral("103000A_2.mp3")), (QList<RecordedRun>{{20.0, -1}}));
    EXPECT_FALSE(RecordedRuns::read(inf, QStringLiteral("103000a.wav")).has_value());
    EXPECT_EQ(platform::IniFile::readString(inf, QStringLiteral("Segments"), QStringLiteral("NumSegs"), {}), QStringLiteral("60"));
    EXPECT_EQ(platform::IniFile::readString(inf, QStringLiteral("ActionDates"), QStringLiteral("DeleteAudioAt"), {}),
              QStringLiteral("-1"));
}

}  // namespace
