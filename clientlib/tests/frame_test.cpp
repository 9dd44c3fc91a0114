// The client's frame: opening by folder or file, the outputs and their formats with and without a
// log, switching outputs, the 15-second range check and what closing empties.
#include "clientlib/tests/clienttestsupport.h"

#include "shared/logtypes/iaudiofile.h"

#include <functional>

using namespace clienttest;
using avclient::CAVClient;

namespace {

const qint32 D0 = day(2026, 1, 14);

class FrameTest : public ClientTest {
protected:
    // A log with audio from 10:00 to 10:03 (60-second segments), outputs as given.
    std::unique_ptr<fixture::FixtureLog> makeLog(std::initializer_list<fixture::Kind> more = {})
    {
        auto log = std::make_unique<fixture::FixtureLog>(m_dir + QStringLiteral("/log"), fixture::Kind::WavPcm, 8000, 2, 60);
        log->setBaseDay(D0);
        for (fixture::Kind kind : more)
            log->addOutput(kind);
        log->writeSpan(D0, 36000, 36180);
        log->setRange(D0, 36000, D0, 36120);
        return log;
    }
    void open(CAVClient& c, const fixture::FixtureLog& log)
    {
        c.setEventSink(&rec);
        c.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
        c.setArvoPath(log.folder().toStdString());
        ASSERT_EQ(c.ArvoPath(), log.folder().toStdString());
    }
    Recorder rec;   // outlives the clients of the tests, which raise events as they close
};

TEST_F(FrameTest, OpeningByFolderOrFileInside)
{
    const auto log = makeLog();
    // The last two: the day's marks loader run by the seek to the last segment, then the open's end.
    const std::vector<std::string> opened = {"Loading Log Settings", "SET_SILENCE_CAPTIONSilences",
                                             "Reading Log Settings", "Update Log Range", "", ""};
    struct Case {
        QString path;
        QString expectFolder;   // empty: no log opens
        std::vector<std::string> operations;
    };
    const Case cases[] = {
        {log->folder(), log->folder(), opened},
        {CLog::SettingsFilePath(log->folder()), log->folder(), opened},   // a file in the log folder
        // A segment file names its hour folder, which holds no settings: the open fails after loading.
        {log->segmentPath(D0, 10, 0), QString(), {"Loading Log Settings", "SET_SILENCE_CAPTIONSilences",
                                                 "Reading Log Settings", ""}},
        {m_dir, QString(), {""}},                                     // a folder without settings
        {m_dir + QStringLiteral("/missing"), QString(), {""}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path.toStdString());
        CAVClient c;
        c.setEventSink(&rec);
        c.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
        rec = Recorder();
        c.setArvoPath(k.path.toStdString());
        EXPECT_EQ(c.ArvoPath(), k.expectFolder.toStdString());
        EXPECT_EQ(rec.operations, k.operations);
        if (k.expectFolder.isEmpty()) {
            EXPECT_EQ(c.CurrentPositionDate(), -1);
            EXPECT_EQ(rec.count("LogsAvailable") + rec.count("LogsNotAvailable"), 0);
        } else {
            // At the start of the last recorded segment. The availability is told by the range
            // update (a change from the new client's "not available") and once more by the open.
            EXPECT_EQ(c.CurrentPositionDate(), D0);
            EXPECT_FLOAT_EQ(c.CurrentPositionTime(), 36120);
            EXPECT_TRUE(c.AudioAvailable());
            EXPECT_EQ(rec.count("LogsAvailable"), 2);
            EXPECT_EQ(rec.count("LogsNotAvailable"), 0);
        }
    }
}

TEST_F(FrameTest, OutputsWithoutALogAreNone)
{
    const auto log = makeLog();
    auto expectNone = [](const CAVClient& c) {
        EXPECT_EQ(c.OutputFormatCount(), 0);
        EXPECT_EQ(c.OutputFormatName(1), "");
        EXPECT_FALSE(c.OutputFormat(1, 0).has_value());
        EXPECT_EQ(c.CurrentAudioFormatDesc(true), "");
    };
    CAVClient c;
    {
        SCOPED_TRACE("new");
        expectNone(c);
    }
    c.setArvoPath(m_dir.toStdString());
    {
        SCOPED_TRACE("after a failed open");
        expectNone(c);
    }
    open(c, *log);
    EXPECT_EQ(c.OutputFormatCount(), 1);
    c.setArvoPath("");
    {
        SCOPED_TRACE("after a close");
        expectNone(c);
    }
}

TEST_F(FrameTest, OutputsCountTheirAudioAndSwitchingReopensAtThePosition)
{
    // Outputs: a WAV, b without audio, c MP3.
    const auto log = makeLog({fixture::Kind::NoAudio, fixture::Kind::Mp3});
    CAVClient c;
    open(c, *log);
    EXPECT_EQ(c.OutputFormatCount(), 2);   // b records no audio
    EXPECT_EQ(c.OutputFormatName(1), "Format A");
    EXPECT_EQ(c.OutputFormatName(2), "Format C");
    EXPECT_EQ(c.OutputFormatName(3), "");
    EXPECT_FALSE(c.OutputFormat(2, 0).has_value());   // by the plain output number
    ASSERT_TRUE(c.OutputFormat(3, 0).has_value());
    EXPECT_EQ(c.OutputFormat(3, 0)->FormatType, 4);
    EXPECT_FALSE(c.OutputFormat(4, 0).has_value());

    ASSERT_EQ(c.SeekAbsolute(D0, 36070), 0);
    struct Step {
        int32_t output;
        bool audio;
        const char* fileEnd;   // of the open segment file
        const char* shortDesc;
    };
    const Step steps[] = {
        {3, true, "/100100c.mp3", "MP3 - 32kbps "},
        {2, false, "", ""},
        {1, true, "/100100a.wav", "WAV (PCM) - 8KHz Stereo"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.output);
        rec.events.clear();
        c.setCurrentOutput(s.output);
        EXPECT_EQ(c.CurrentOutput(), s.output);
        EXPECT_EQ(rec.count("OutputFormatChange"), 1);
        EXPECT_EQ(c.AudioAvailable(), s.audio);
        EXPECT_EQ(c.CurrentAudioFormatDesc(true), s.shortDesc);
        EXPECT_EQ(c.CurrentPositionDate(), D0);
        EXPECT_FLOAT_EQ(c.CurrentPositionTime(), 36070);
        const auto& current = c.engine().m_current;
        EXPECT_EQ(current ? current->file()->AudioFileName().endsWith(QString::fromLatin1(s.fileEnd)) : *s.fileEnd == 0, true);
    }
    // Back from no file to a WAV file: a new quality for the host.
    EXPECT_EQ(rec.count("LogQualityChanged"), 1);
}

TEST_F(FrameTest, TheRangeIsCheckedEveryFifteenSecondsWhileALogIsOpen)
{
    const auto log = makeLog();
    CAVClient c;
    open(c, *log);
    EXPECT_EQ(c.LatestPositionTime(), 36179);
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> events;   // raised by the next check
    };
    const Step steps[] = {
        {"nothing changed", [] {}, {}},
        {"the recording grew", [&] {
             log->writeSegment(D0, 10, 3);
             log->setRange(D0, 36000, D0, 36180);
         },
         {"LogRangeUpdated"}},
        {"the range was lost", [&] {
             log->log().LastLog.setDaySerial(-1);
             log->save();
         },
         {"LogRangeUpdated", "LogsNotAvailable"}},
        {"still lost", [] {}, {}},
        {"back again", [&] { log->setRange(D0, 36000, D0, 36180); }, {"LogRangeUpdated", "LogsAvailable"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        rec.events.clear();
        run(14900);
        EXPECT_TRUE(rec.events.empty());   // not before fifteen seconds
        run(100);
        EXPECT_EQ(rec.events, s.events);
    }
    EXPECT_EQ(c.LatestPositionTime(), 36239);
    // Closed: the check stops.
    c.setArvoPath("");
    log->setRange(D0, 36000, D0, 36120);
    rec.events.clear();
    run(30000);
    EXPECT_TRUE(rec.events.empty());
}

// Records which mark list each clear of a close empties.
struct ClearOrder : Recorder {
    CAVClient* client = nullptr;
    std::vector<int> modes;
    void ClearMarks() override
    {
        Recorder::ClearMarks();
        modes.push_back(client->Marks().Mode());
    }
};

TEST_F(FrameTest, ClosingStopsThenEmptiesTheMarkListsInOrder)
{
    const auto log = makeLog();
    ClearOrder order;
    CAVClient c;
    order.client = &c;
    open(c, *log);
    c.setEventSink(&order);
    ASSERT_EQ(c.SeekAbsolute(D0, 36000), 0);
    ASSERT_EQ(c.StartPlayBack(), 0);
    run(300);
    order.events.clear();
    c.setArvoPath("");
    EXPECT_EQ(order.modes, (std::vector<int>{avclient::mltHardware, avclient::mltSilence, avclient::mltDLS,
                                             avclient::mltUser, avclient::mltSerial}));
    ASSERT_FALSE(order.events.empty());
    EXPECT_EQ(order.indexOf("Stopped"), 1);   // after Paused, before the first clear
    EXPECT_EQ(order.stopped, std::vector<int>{avclient::avcArvoClosing});
    EXPECT_LT(order.indexOf("Stopped"), order.indexOf("ClearMarks"));
    c.setEventSink(&rec);
}

}  // namespace
