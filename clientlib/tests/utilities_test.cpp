// Support file lists and the action dates of the hour at the position.
#include "clientlib/tests/clienttestsupport.h"

#include "avclient/cutilities.h"
#include "shared/logmodel/chourlyinf.h"

using namespace clienttest;

namespace {

// Checks the NUL-separated file patterns built for a span of time, and the action dates read from
// an hour's information file. Spans go in as local day and second, while folders are named by
// stored GMT, so winter cases match directly and summer ones shift by an hour. The same spans are
// put to CUtilities and to an open client, whose lists and progress must agree.
const qint32 D0 = day(2026, 1, 14);

// Progress is reported through setValue of the CUtilities object passed in, so this override
// records the values in order; callers may pass nullptr instead.
struct Progress : avclient::CUtilities {
    std::vector<int> values;
    void setValue(int32_t v) override { values.push_back(v); }
};

std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> out;
    size_t at = 0;
    // The text holds embedded NULs, so it is cut by find rather than read as a C string: "a", NUL,
    // "b", NUL gives two entries and leaves at on 4, the full size. An unterminated tail would
    // leave at short of it.
    for (size_t nul; (nul = list.find('\0', at)) != std::string::npos; at = nul + 1)
        out.push_back(list.substr(at, nul - at));
    EXPECT_EQ(at, list.size());   // every pattern ends in a NUL
    return out;
}

class UtilitiesTest : public ClientTest {};

TEST_F(UtilitiesTest, SupportFileListPatterns)
{
    fixture::FixtureLog log(m_dir + QStringLiteral("/log"), fixture::Kind::WavPcm, 8000, 1, 60);
    const std::string p = log.folder().toStdString();
    avclient::CUtilities u;
    Progress prg;
    // 36100 is 10:01:40, so the span touches the 10:00 and 10:01 segments. The fourth argument,
    // true, adds a pattern with ? for each of them after the hour's own pattern.
    const auto list = split(u.GetSupportFileList(p, {D0, 36000}, {D0, 36100}, true, &prg));
    EXPECT_EQ(list, (std::vector<std::string>{p + "/*.*", p + "/20260114/1000/100000.*", p + "/20260114/1000/100000?.*",
                                              p + "/20260114/1000/100100?.*"}));
    EXPECT_EQ(prg.values, (std::vector<int>{0, 50, 100}));
    // Without audio the two segment patterns drop out, leaving the root pattern and the hour's.
    EXPECT_EQ(split(u.GetSupportFileList(p, {D0, 36000}, {D0, 36100}, false, nullptr)).size(), 2u);
    // Midnight: the next day's hour under the next day's folder.
    const auto night = split(u.GetSupportFileList(p, {D0, 86340}, {D0 + 1, 60}, false, nullptr));
    EXPECT_EQ(night, (std::vector<std::string>{p + "/*.*", p + "/20260114/2300/230000.*", p + "/20260115/0000/000000.*"}));
    // A span of nothing still lists the segment that holds its start.
    EXPECT_EQ(split(u.GetSupportFileList(p, {D0, 36000}, {D0, 36000}, true, nullptr)).size(), 3u);
}

TEST_F(UtilitiesTest, TheClientsFileListTakesLocalTimeAsTheUtilitiesDo)
{
    const qint32 summer = day(2026, 7, 1);
    const qint32 spring = day(2026, 3, 29);   // local 01:00-02:00 does not exist
    fixture::FixtureLog log(m_dir + QStringLiteral("/log"), fixture::Kind::WavPcm, 8000, 1, 60);
    log.writeSegment(summer, 9, 0);
    log.setRange(summer, 32400, summer, 32400);
    const std::string p = log.folder().toStdString();
    avclient::CAVClient c;
    c.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
    c.setArvoPath(p);
    ASSERT_EQ(c.ArvoPath(), p);

    // Local 10:00 to 10:01:40 in summer is stored 09:00 to 09:01:40.
    EXPECT_EQ(split(c.GetFileList({summer, 36000}, {summer, 36100}, false, nullptr)),
              (std::vector<std::string>{p + "/*.*", p + "/20260701/0900/090000.*", p + "/20260701/0900/090000?.*",
                                        p + "/20260701/0900/090100?.*"}));
    struct Span {
        avclient::SDate start, end;
        bool noAudio;
    };
    // The flag here is the client's, which means no audio; CUtilities takes the opposite sense,
    // hence the negation in its call below. The summer span crosses local midnight but is stored
    // as 22:59 to 23:01 of one day.
    const Span spans[] = {
        {{D0, 36000}, {D0, 39700}, false},             // winter, over an hour
        {{summer, 86340}, {summer + 1, 60}, true},     // summer, over midnight, no audio
        {{spring, 5400}, {spring, 7300}, false},       // from inside the skipped hour
    };
    avclient::CUtilities u;
    for (const Span& s : spans) {
        SCOPED_TRACE(s.start.Day);
        Progress viaClient, viaUtilities;
        EXPECT_EQ(c.GetFileList(s.start, s.end, s.noAudio, &viaClient),
                  u.GetSupportFileList(p, s.start, s.end, !s.noAudio, &viaUtilities));
        EXPECT_EQ(viaClient.values, viaUtilities.values);
    }
    // No log open: the patterns of an empty folder text.
    c.setArvoPath("");
    EXPECT_EQ(split(c.GetFileList({D0, 36000}, {D0, 36010}, true, nullptr)),
              (std::vector<std::string>{"/*.*", "/20260114/1000/100000.*"}));
}

TEST_F(UtilitiesTest, ActionDatesAreLocalAndUnsetStaysMinusOne)
{
    const qint32 d = day(2026, 7, 1);
    fixture::FixtureLog log(m_dir + QStringLiteral("/log"), fixture::Kind::WavPcm, 8000, 1, 60);
    log.writeSegment(d, 9, 0);   // stored 09:00 GMT is local 10:00 BST
    log.setRange(d, 32400, d, 32400);
    CHourlyInf info;
    // The file goes in the stored 09:00 hour's folder, the hour that local 36000 falls in when the
    // client seeks there below.
    info.setFilename(log.folder() + QLatin1Char('/') + log.log().GetHourFolder(d, 9) + QStringLiteral("/090000.INF"));
    auto point = std::make_shared<CLogInfo>();
    point->setDaySerial(d + 1);
    point->HourNumber = 9;
    info.setStandardPoint(point);
    // The same point serves as standard and delete date, which is why del must equal s at the end.
    info.setDeletePoint(point);
    auto none = std::make_shared<CLogInfo>();
    // Day -1 marks a date as unset; it must come back as -1 and not be shifted to local time.
    none->setDaySerial(-1);
    info.setArchivePoint(none);
    ASSERT_TRUE(info.Save());
    avclient::CAVClient c;
    c.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
    c.setArvoPath(log.folder().toStdString());
    c.setSampleRate(log.rate());
    c.setNumberChannels(int16_t(log.channels()));
    ASSERT_EQ(c.SeekAbsolute(d, 36000), 0);
    avclient::SDate a, s, del;
    c.GetActionDates(a, s, del);
    EXPECT_EQ(a.Day, -1);
    EXPECT_EQ(s.Day, d + 1);
    EXPECT_FLOAT_EQ(s.Seconds, 36000);   // local 10:00 BST
    EXPECT_EQ(del, s);
}

}  // namespace
