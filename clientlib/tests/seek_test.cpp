// Seeking: positions at hour, day and gap edges, range refusals, relative and day moves, and the
// daylight-saving days of Europe/London.
#include "clientlib/tests/clienttestsupport.h"

#include "platform/crash/crashhandler.h"
#include "shared/logtypes/iaudiofile.h"

#include <algorithm>
#include <cctype>
#include <span>

using namespace clienttest;
using avclient::CAVClient;

namespace {

const qint32 D0 = day(2026, 1, 14);

class SeekTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        log = std::make_unique<fixture::FixtureLog>(m_dir + QStringLiteral("/log"), fixture::Kind::WavPcm, 8000, 1, 60);
        log->setBaseDay(D0 - 1);
        for (auto [d, s] : std::vector<std::pair<qint32, int>>{{D0 - 1, 36360}, {D0 - 1, 86340}, {D0, 0}, {D0, 35940},
                                                               {D0, 36000}, {D0, 36300}, {D0, 86340}, {D0 + 1, 0},
                                                               {D0 + 1, 36300}})
            log->writeSegment(d, s / 3600, (s % 3600) / 60);
        log->setRange(D0 - 1, 36360, D0 + 1, 36300);
        client = std::make_unique<CAVClient>();
        client->setEventSink(&rec);
        client->setGlidewavePlay(std::make_shared<avclient::PlayControl>());
        client->setArvoPath(log->folder().toStdString());
        client->setSampleRate(log->rate());
        client->setNumberChannels(int16_t(log->channels()));
    }
    void TearDown() override
    {
        client.reset();
        ClientTest::TearDown();
    }
    // The frame the client hands out first at a position.
    qint64 firstFrameAt(qint32 d, float t)
    {
        std::vector<std::byte> b(64);
        const int64_t n = client->GetAudioBuffer(b, d, t, 0.001f);
        if (n < 2)
            return -1;
        return log->frameOf(reinterpret_cast<const char*>(b.data()));
    }
    std::unique_ptr<fixture::FixtureLog> log;
    std::unique_ptr<CAVClient> client;
    Recorder rec;
};

TEST_F(SeekTest, OpeningGoesToTheStartOfTheLastSegment)
{
    EXPECT_EQ(client->ArvoPath(), log->folder().toStdString());
    EXPECT_EQ(client->CurrentPositionDate(), D0 + 1);
    EXPECT_FLOAT_EQ(client->CurrentPositionTime(), 36300);
    EXPECT_TRUE(client->AudioAvailable());
    EXPECT_EQ(client->EarliestPositionDate(), D0 - 1);
    EXPECT_FLOAT_EQ(client->EarliestPositionTime(), 36360);
    EXPECT_EQ(client->LatestPositionDate(), D0 + 1);
    EXPECT_EQ(client->LatestPositionTime(), 36359);
}

TEST_F(SeekTest, PositionsAtEdges)
{
    struct Case {
        qint32 d;
        float t;
        int rc;
        qint32 date;
        float time;
        bool available;
        int segNo;
    };
    const Case cases[] = {
        {D0, 36000, 0, D0, 36000, true, 1},          // the start of an hour
        {D0, 35999, 0, D0, 35999, true, 60},         // the last second of the hour before
        {D0, 36030.5f, 0, D0, 36030.5f, true, 1},    // inside a segment
        {D0, 39600, 0, D0, 39600, false, 1},         // a gap: the position follows, no audio
        {D0, 90000, 0, D0, 86399, true, 60},         // past the day's end: its last second
        {D0, -10, 0, D0, 0, true, 1},                // before midnight: the day's first
        {D0 + 1, 0, 0, D0 + 1, 0, true, 1},          // the next day's first second
        {D0 - 1, 36000, -5, D0 + 1, 36300, true, 6}, // before the recorded range: nothing moves
        {D0 + 1, 36400, -5, D0 + 1, 36300, true, 6}, // after it
        {D0 - 2, 0, -5, D0 + 1, 36300, true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seek " << c.d << " " << c.t);
        ASSERT_EQ(client->SeekAbsolute(D0 + 1, 36300), 0);
        rec.events.clear();
        EXPECT_EQ(client->SeekAbsolute(c.d, c.t), c.rc);
        EXPECT_EQ(client->CurrentPositionDate(), c.date);
        EXPECT_FLOAT_EQ(client->CurrentPositionTime(), c.time);
        EXPECT_EQ(client->AudioAvailable(), c.available);
        EXPECT_EQ(client->CurrentPositionSegNo(), c.segNo);
        if (c.rc == 0) {
            EXPECT_EQ(rec.count("CurrentPositionChange"), 1);
            EXPECT_EQ(client->engine().m_currentLog.DaySerial(), c.date);
            EXPECT_EQ(client->engine().m_currentLog.HourNumber, int(c.time) / 3600);
            if (c.available) {
                EXPECT_EQ(firstFrameAt(c.date, c.time), log->frameAt(c.date, std::floor(c.time * 8000) / 8000) & 0xFFFF);
            }
        } else {
            EXPECT_EQ(rec.count("CurrentPositionChange"), 0);
        }
    }
}

TEST_F(SeekTest, TheSameSegmentKeepsTheFileAndAnotherDayOpensTheDay)
{
    ASSERT_EQ(client->SeekAbsolute(D0, 36000), 0);
    const auto* file = client->engine().m_current.get();
    rec.events.clear();
    ASSERT_EQ(client->SeekAbsolute(D0, 36040), 0);
    EXPECT_EQ(client->engine().m_current.get(), file);
    EXPECT_TRUE(client->engine().m_current->file()->AudioOpen());
    EXPECT_EQ(rec.count("OpenDay"), 0);
    EXPECT_EQ(rec.count("LogQualityChanged"), 0);
    rec.events.clear();
    ASSERT_EQ(client->SeekAbsolute(D0 + 1, 0), 0);
    ASSERT_GE(rec.indexOf("OpenDay"), 0);
    EXPECT_LT(rec.indexOf("OpenDay"), rec.indexOf("CurrentPositionChange"));
}

TEST_F(SeekTest, RelativeAndDayMoves)
{
    ASSERT_EQ(client->SeekAbsolute(D0, 10), 0);
    ASSERT_EQ(client->SeekRelative(-30), 0);
    EXPECT_EQ(client->CurrentPositionDate(), D0 - 1);
    EXPECT_FLOAT_EQ(client->CurrentPositionTime(), 86380);   // 23:59:40

    ASSERT_EQ(client->SeekAbsolute(D0, 36330), 0);   // 10:05:30
    EXPECT_TRUE(client->SeekToPreviousDay());
    EXPECT_EQ(client->CurrentPositionDate(), D0 - 1);
    EXPECT_FLOAT_EQ(client->CurrentPositionTime(), 36360);   // 10:06:00

    ASSERT_EQ(client->SeekAbsolute(D0, 36330), 0);
    EXPECT_TRUE(client->SeekToNextDay());
    EXPECT_EQ(client->CurrentPositionDate(), D0 + 1);
    EXPECT_FLOAT_EQ(client->CurrentPositionTime(), 36330);

    EXPECT_FALSE(client->SeekToNextDay());   // nothing later
}

TEST_F(SeekTest, RefusalsLeaveEverythingAsItWas)
{
    ASSERT_EQ(client->SeekAbsolute(D0, 36000), 0);
    client->engine().m_writingFile = true;
    EXPECT_EQ(client->SeekAbsolute(D0, 0), -3);
    client->engine().m_writingFile = false;
    client->engine().m_fetching = true;
    EXPECT_EQ(client->SeekAbsolute(D0, 0), -4);
    client->engine().m_fetching = false;
    EXPECT_FLOAT_EQ(client->CurrentPositionTime(), 36000);
    EXPECT_EQ(client->SeekAbsolute(D0, std::numeric_limits<float>::quiet_NaN()), 0);   // NaN reads as 0
    EXPECT_FLOAT_EQ(client->CurrentPositionTime(), 0);
    CAVClient bare;
    EXPECT_EQ(bare.SeekAbsolute(D0, 0), -1);
    bare.setArvoPath(log->folder().toStdString());
    bare.setSampleRate(log->rate());
    bare.setNumberChannels(int16_t(log->channels()));
    EXPECT_EQ(bare.SeekAbsolute(D0, 0), -6);   // no play control
}

TEST_F(SeekTest, BadSegmentFilesAndHourFilesAreNoFault)
{
    // A corrupt file, an empty one, and an hour whose information file says 0 segments.
    log->writeRaw(D0, 13, QStringLiteral("130000a.wav"), QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24));
    log->writeRaw(D0, 13, QStringLiteral("130100a.wav"), QByteArray());
    log->writeHourInfo(D0, 14, QStringLiteral("0"));
    log->writeSegment(D0, 14, 2);
    for (float t : {46800.0f, 46860.0f}) {
        EXPECT_EQ(client->SeekAbsolute(D0, t), 0);
        EXPECT_FALSE(client->AudioAvailable());
        EXPECT_FLOAT_EQ(client->CurrentPositionTime(), t);
    }
    EXPECT_EQ(client->SeekAbsolute(D0, 50530), 0);   // 14:02:10, read as 60 segments an hour
    EXPECT_TRUE(client->AudioAvailable());
    EXPECT_EQ(firstFrameAt(D0, 50530), log->frameAt(D0, 50530) & 0xFFFF);
}

// A seek reaches a file's frame through a fraction held in a float, exact to one part in 2^24: an
// hour-long segment has 28.8 million frames at 8 kHz, so a fraction aimed at a frame near the end
// could land on the one before or after. Every moment of the hour's last second lands on its frame.
TEST_F(ClientTest, SeeksInAnHourLongSegmentLandOnTheirFrame)
{
    fixture::FixtureLog log(m_dir + QStringLiteral("/hour"), fixture::Kind::WavPcm, 8000, 1, 1);
    log.setBaseDay(D0);
    log.writeSegment(D0, 10, 0);
    log.setRange(D0, 36000, D0, 36000);
    CAVClient client;
    client.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
    client.setArvoPath(log.folder().toStdString());
    client.setSampleRate(log.rate());
    client.setNumberChannels(int16_t(log.channels()));
    std::vector<std::byte> b(2);
    for (int k = 0; k < 256; ++k) {
        const float t = 39599.0f + float(k) / 256;   // every float of that second
        SCOPED_TRACE(k);
        client.CloseGetAudioBuffer();
        ASSERT_EQ(client.GetAudioBuffer(b, D0, t, 0.001f), 2);
        EXPECT_EQ(log.frameOf(reinterpret_cast<const char*>(b.data())),
                  log.frameAt(D0, std::floor(double(t) * 8000) / 8000) & 0xFFFF);
    }
}

TEST_F(SeekTest, TheCrashFilterIsTheHostsChoice)
{
    EXPECT_FALSE(platform::CrashHandler::isInstalled());   // the fixture's client installed none
    {
        CAVClient withFilter(true);
        EXPECT_TRUE(platform::CrashHandler::isInstalled());
    }
    EXPECT_FALSE(platform::CrashHandler::isInstalled());
}

TEST_F(SeekTest, FolderWithoutSettingsOpensNothing)
{
    CAVClient other;
    other.setArvoPath(m_dir.toStdString());
    EXPECT_EQ(other.ArvoPath(), "");
    other.setArvoPath((m_dir + QStringLiteral("/missing")).toStdString());
    EXPECT_EQ(other.ArvoPath(), "");
    EXPECT_EQ(other.CurrentPositionDate(), -1);
    // A file inside the log folder opens the folder.
    other.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
    other.setArvoPath(CLog::SettingsFilePath(log->folder()).toStdString());
    EXPECT_EQ(other.ArvoPath(), log->folder().toStdString());
}

// The moves to the previous and next day with audio, over segment lengths of an hour, 30 s, 5 min,
// 10 min and a minute, in winter and in summer time.
struct DayMoveCase {
    const char* what;
    int segmentsPerHour;
    QDate day;                                    // the position's day
    std::vector<std::pair<int, int>> segments;    // (day offset, stored second of the segment's start)
    std::vector<std::pair<int, int>> infoOnly;    // (day offset, hour): an hour folder without audio
    std::pair<int, int> first, last;              // the recorded range: (day offset, stored second)
    int direction;                                // -1 previous day, +1 next day
    float from;                                   // local time of day of the position
    bool found;
    int dayOffset;                                // where the position is afterwards
    float time;
    bool audio;
};

void PrintTo(const DayMoveCase& c, std::ostream* os)
{
    *os << c.what;
}

class DayMoveTest : public ClientTest, public testing::WithParamInterface<DayMoveCase> {};

TEST_P(DayMoveTest, FindsTheNearestDayWithAudioInTheHour)
{
    const DayMoveCase& c = GetParam();
    const qint32 d = day(c.day.year(), c.day.month(), c.day.day());
    fixture::FixtureLog log(m_dir + QStringLiteral("/log"), fixture::Kind::WavPcm, 8000, 1, c.segmentsPerHour);
    log.setBaseDay(d - 2);
    const int L = log.segmentLength();
    // Files long enough for the seconds a position may lie in (400 s at most here), no longer.
    for (auto [offset, second] : c.segments)
        log.writeSegment(d + offset, second / 3600, (second % 3600) / L, qint64(std::min(L, 400)) * 8000);
    for (auto [offset, hour] : c.infoOnly)
        log.writeHourInfo(d + offset, hour, QString::number(c.segmentsPerHour));
    log.setRange(d + c.first.first, c.first.second, d + c.last.first, c.last.second);
    Recorder rec;   // outlives the client, which raises events as it closes
    CAVClient client;
    client.setEventSink(&rec);
    client.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
    client.setArvoPath(log.folder().toStdString());
    ASSERT_EQ(client.SeekAbsolute(d, c.from), 0);
    rec.opProgress.clear();

    EXPECT_EQ(c.direction < 0 ? client.SeekToPreviousDay() : client.SeekToNextDay(), c.found);
    EXPECT_EQ(client.CurrentPositionDate(), d + c.dayOffset);
    EXPECT_FLOAT_EQ(client.CurrentPositionTime(), c.time);
    EXPECT_EQ(client.AudioAvailable(), c.audio);
    // Progress rises to 20 while the days are searched; 95 only when a day was found.
    ASSERT_GE(rec.opProgress.size(), 1u);
    EXPECT_TRUE(std::is_sorted(rec.opProgress.begin(), rec.opProgress.end()));
    EXPECT_EQ(rec.opProgress.back(), c.found ? 95 : 20);
    EXPECT_LE(*std::max_element(rec.opProgress.begin(), rec.opProgress.end() - (c.found ? 1 : 0)), 20);
}

const QDate kWinter(2026, 1, 14);
const QDate kSummer(2026, 7, 1);   // local time is stored time + 1 h

INSTANTIATE_TEST_SUITE_P(
    Moves, DayMoveTest,
    testing::Values(
        // 10:05:30 back to a day with audio later in that hour: the start of the next segment.
        DayMoveCase{"minute back", 60, kWinter, {{-1, 3600}, {-1, 37800}, {0, 36300}}, {}, {-1, 3600}, {0, 36300},
                    -1, 36330, true, -1, 36360, false},
        // The day before begins recording at 10:30: the earliest second is where the move lands.
        DayMoveCase{"minute back to the earliest", 60, kWinter, {{-1, 37800}, {0, 36300}}, {}, {-1, 37800}, {0, 36300},
                    -1, 36330, true, -1, 37800, true},
        // An hour folder with only its information file holds no audio: the next hour is taken.
        DayMoveCase{"minute back past an empty hour", 60, kWinter, {{-1, 3600}, {-1, 41400}, {0, 36300}}, {{-1, 10}},
                    {-1, 3600}, {0, 36300}, -1, 36330, true, -1, 39960, false},
        // The next day's recording ends with its 10:00 segment: segment 0 of the hour is found.
        DayMoveCase{"minute on to an hour's first segment", 60, kWinter, {{0, 36300}, {1, 36000}}, {}, {0, 36300},
                    {1, 36000}, 1, 36330, true, 1, 36000, true},
        DayMoveCase{"hour on", 1, kWinter, {{0, 36000}, {1, 36000}}, {}, {0, 36000}, {1, 36000}, 1, 36330, true, 1,
                    36330, true},
        DayMoveCase{"hour back", 1, kWinter, {{-1, 36000}, {0, 36000}}, {}, {-1, 36000}, {0, 36000}, -1, 36330, true,
                    -1, 36330, true},
        DayMoveCase{"30 s back", 120, kWinter, {{-1, 3600}, {-1, 37200}, {0, 36330}}, {}, {-1, 3600}, {0, 36330}, -1,
                    36330, true, -1, 36360, false},
        DayMoveCase{"5 min back", 12, kWinter, {{-1, 3600}, {-1, 36600}, {0, 36300}}, {}, {-1, 3600}, {0, 36300}, -1,
                    36330, true, -1, 36600, true},
        DayMoveCase{"10 min on", 6, kWinter, {{0, 36000}, {1, 36000}}, {}, {0, 36000}, {1, 36000}, 1, 36330, true, 1,
                    36330, true},
        // In summer local 10:05:30 is stored 09:05:30: the move looks in the 0900 hour folder.
        DayMoveCase{"summer on", 60, kSummer, {{0, 32700}, {1, 32700}}, {}, {0, 32700}, {1, 32700}, 1, 36330, true, 1,
                    36330, true},
        // Audio in that hour before the first segment the settings name (the clock was set back
        // before it): it is recorded audio of the range, and the move finds its day.
        DayMoveCase{"before the first segment named", 60, kWinter, {{-1, 36000}, {0, 36300}}, {}, {-1, 43200},
                    {0, 36300}, -1, 36330, true, -1, 36360, false}),
    [](const testing::TestParamInfo<DayMoveCase>& info) {
        std::string name = info.param.what;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

TEST_F(ClientTest, DayMovesWithoutARecordedRangeLookOnlyWhereDayFoldersAre)
{
    const qint32 d = day(2026, 1, 10);
    fixture::FixtureLog log(m_dir + QStringLiteral("/log"), fixture::Kind::WavPcm, 8000, 1, 60);
    log.setBaseDay(d);
    log.writeSegment(d, 10, 0, 800);
    // No range stored, and a delete period of millions of hours: the search must still end.
    ASSERT_EQ(log.log().setDeleteHours(2000000000), 2000000000);
    ASSERT_TRUE(log.save());
    Recorder rec;   // outlives the client, which raises events as it closes
    CAVClient c;
    c.setEventSink(&rec);
    c.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
    c.setArvoPath(log.folder().toStdString());
    ASSERT_EQ(c.LatestPositionDate(), -1);
    ASSERT_EQ(c.CurrentPositionDate(), -1);   // the open's seek to a log without a range
    EXPECT_FALSE(c.SeekToPreviousDay());
    EXPECT_EQ(c.CurrentPositionDate(), -1);
    // Later days go up to today (15 January on the test clock): the day with audio is found.
    EXPECT_TRUE(c.SeekToNextDay());
    EXPECT_EQ(c.CurrentPositionDate(), d);
    EXPECT_FALSE(c.SeekToNextDay());
    EXPECT_FALSE(c.SeekToPreviousDay());   // nothing before it
    EXPECT_EQ(c.CurrentPositionDate(), d);
}

// Daylight saving in Europe/London: 29 March 2026 skips local 01:00-02:00; 25 October 2026
// repeats it. Stored time is GMT all year.
class DstTest : public ClientTest {};

TEST_F(DstTest, SpringSkipsTheMissingHourAndPlaybackPassesOverIt)
{
    const qint32 d = day(2026, 3, 29);
    fixture::FixtureLog log(m_dir + QStringLiteral("/spring"), fixture::Kind::WavPcm, 8000, 1, 60);
    log.setBaseDay(d);
    log.writeSegment(d, 0, 59);   // local 00:59 GMT
    log.writeSegment(d, 1, 0);    // stored 01:00 = local 02:00 BST
    log.setRange(d, 3540, d, 3600);
    Recorder rec;   // outlives the client, which raises events as it closes
    CAVClient c;
    c.setEventSink(&rec);
    c.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
    c.setArvoPath(log.folder().toStdString());
    c.setSampleRate(log.rate());
    c.setNumberChannels(int16_t(log.channels()));
    EXPECT_EQ(c.LatestPositionTime(), 7259);   // local 02:00:59
    ASSERT_EQ(c.SeekAbsolute(d, 5400), 0);     // local 01:30 does not exist
    EXPECT_FALSE(c.AudioAvailable());
    EXPECT_FLOAT_EQ(c.CurrentPositionTime(), 5400);
    ASSERT_EQ(c.SeekAbsolute(d, 7200), 0);     // local 02:00 is stored 01:00
    EXPECT_TRUE(c.AudioAvailable());

    ASSERT_EQ(c.SeekAbsolute(d, 3540), 0);
    ASSERT_EQ(c.StartPlayBack(), 0);
    ASSERT_TRUE(runUntil([&] { return !rec.stopped.empty(); }, 200000));
    const auto f = frames(log, played());
    ASSERT_EQ(f.size(), size_t(120 * 8000));
    EXPECT_EQ(f.front(), log.frameAt(d, 3540) & 0xFFFF);
    EXPECT_TRUE(breaks(log, f).empty());
    EXPECT_EQ(rec.stopped.back(), avclient::avcNoLog);
}

TEST_F(DstTest, AutumnRepeatedHourIsReachedInBothCopies)
{
    const qint32 d = day(2026, 10, 25);
    fixture::FixtureLog log(m_dir + QStringLiteral("/autumn"), fixture::Kind::WavPcm, 8000, 1, 60);
    log.setBaseDay(d);
    log.writeSegment(d, 0, 30);   // local 01:30 BST, the first copy
    log.writeSegment(d, 1, 30);   // local 01:30 GMT, the second copy
    log.setRange(d, 1800, d, 5400);
    Recorder rec;   // outlives the client, which raises events as it closes
    CAVClient c;
    c.setEventSink(&rec);
    c.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
    c.setArvoPath(log.folder().toStdString());
    c.setSampleRate(log.rate());
    c.setNumberChannels(int16_t(log.channels()));
    struct Case {
        avclient::enDSTFallback fallback;
        bool standard;
        double storedSecond;
    };
    for (const Case& k : {Case{avclient::dstDaylight, false, 1800}, Case{avclient::dstStandard, true, 5400}}) {
        rec.hourIsStandard.clear();
        c.setDSTFallback(k.fallback);
        ASSERT_EQ(rec.hourIsStandard.size(), 1u);
        EXPECT_EQ(rec.hourIsStandard[0], k.standard);
        ASSERT_EQ(c.SeekAbsolute(d, 5410), 0);
        std::vector<std::byte> b(2);
        ASSERT_EQ(c.GetAudioBuffer(b, d, 5410, 1), 2);
        EXPECT_EQ(log.frameOf(reinterpret_cast<const char*>(b.data())), log.frameAt(d, k.storedSecond + 10) & 0xFFFF);
    }
}

}  // namespace
