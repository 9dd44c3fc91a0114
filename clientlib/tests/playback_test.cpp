// Playback on the recording sink: the exact ramp across segments, an hour, a gap and midnight, with
// buffer lengths that divide a second and one that does not; compressed logs; the end of the log,
// the stop marker, refusals and seeks while playing.
#include "clientlib/tests/clienttestsupport.h"

using namespace clienttest;
using avclient::CAVClient;

namespace {

const qint32 D0 = day(2026, 1, 14);

class PlaybackTest : public ClientTest {
protected:
    void open(fixture::Kind kind = fixture::Kind::WavPcm)
    {
        log = std::make_unique<fixture::FixtureLog>(m_dir + QStringLiteral("/log"), kind, 8000, 2, 120);
        log->setBaseDay(D0);
        log->writeSpan(D0, 39570, 39630);   // 10:59:30 to 11:00:30
        log->writeSpan(D0, 86370, 86400);   // 23:59:30 to midnight
        log->writeSpan(D0 + 1, 0, 30);      // and on to 00:00:30
        log->setRange(D0, 39570, D0 + 1, 20);
        openClient();
    }
    // A client on the log, playing at its rate and channels.
    void openClient()
    {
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
    std::unique_ptr<fixture::FixtureLog> log;
    std::unique_ptr<CAVClient> client;
    Recorder rec;
};

class BufferLengths : public PlaybackTest, public testing::WithParamInterface<int> {};

TEST_P(BufferLengths, TheDeviceGetsTheExactRampAcrossJoinsHourGapAndMidnight)
{
    open();
    client->setPlaybackBufferLengthMS(GetParam());
    EXPECT_EQ(client->PlaybackBufferLengthMS(), GetParam());
    ASSERT_EQ(client->SeekAbsolute(D0, 39570), 0);
    ASSERT_EQ(client->StartPlayBack(), 0);
    ASSERT_TRUE(runUntil([&] { return !rec.stopped.empty(); }, 400000));
    EXPECT_EQ(rec.stopped.back(), avclient::avcNoLog);
    EXPECT_FALSE(client->AudioPlaying());
    const auto f = frames(*log, played());
    ASSERT_EQ(f.size(), size_t(120 * 8000));
    EXPECT_EQ(f.front(), log->frameAt(D0, 39570));
    // One jump only, over the gap from 11:00:30 to 23:59:30.
    const auto b = breaks(*log, f);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(f[b[0] - 1], log->frameAt(D0, 39630) - 1);
    EXPECT_EQ(f[b[0]], log->frameAt(D0, 86370));
    EXPECT_EQ(f.back(), log->frameAt(D0 + 1, 30) - 1);
    EXPECT_EQ(client->CurrentPositionDate(), D0 + 1);
}

INSTANTIATE_TEST_SUITE_P(Ms, BufferLengths, testing::Values(250, 300));

TEST_F(PlaybackTest, CompressedLogsPlayEveryFrame)
{
    for (auto kind : {fixture::Kind::WavIma, fixture::Kind::Mp3, fixture::Kind::Ogg}) {
        SCOPED_TRACE(int(kind));
        client.reset();
        QDir(m_dir + QStringLiteral("/log")).removeRecursively();
        QFile::remove(m_sink);
        rec = Recorder();
        open(kind);
        ASSERT_EQ(client->SeekAbsolute(D0, 86370), 0);
        ASSERT_EQ(client->StartPlayBack(), 0);
        ASSERT_TRUE(runUntil([&] { return !rec.stopped.empty(); }, 400000));
        const qint64 n = played().size() / 4;
        // 60 s written; IMA pads its last block, codecs their last frame.
        EXPECT_GE(n, 60 * 8000 - 8);
        EXPECT_LE(n, 60 * 8000 + 6 * 2048);
        const QByteArray p = played();
        qint64 energy = 0;
        for (qsizetype i = 0; i + 1 < p.size(); i += 2)
            energy += std::abs(int(qint16(quint16(quint8(p[i]) | quint8(p[i + 1]) << 8))));
        EXPECT_GT(energy, 0);
    }
}

// The hour being recorded has no information file until its first segment ends: a seek into that
// segment counts the hour's segments as the log's settings do, so playback goes on into the next
// segment once it is there.
TEST_F(PlaybackTest, PlaybackFromAnHourWithoutItsInformationFileGoesOnIntoItsNextSegment)
{
    log = std::make_unique<fixture::FixtureLog>(m_dir + QStringLiteral("/twelve"), fixture::Kind::WavPcm, 8000, 2, 12);
    log->setBaseDay(D0);
    log->writeSegment(D0, 10, 0, 130 * 8000);   // 10:00:00 to 10:02:10
    const QString inf = log->folder() + QLatin1Char('/') + log->log().GetHourFolder(D0, 10) + QLatin1Char('/')
                        + log->log().GetHourFileName(10) + QStringLiteral(".INF");
    ASSERT_TRUE(QFile::remove(inf));
    log->setRange(D0, 36000, D0, 36000);
    openClient();
    ASSERT_EQ(client->SeekAbsolute(D0, 36120), 0);   // 10:02:00
    EXPECT_EQ(client->engine().m_currentLog.SegmentNo, 0);
    // The first segment ends: its information file and the next segment appear.
    log->writeHourInfo(D0, 10, QStringLiteral("12"));
    log->writeSegment(D0, 10, 1, 10 * 8000);      // 10:05:00 to 10:05:10
    log->setRange(D0, 36000, D0, 36300);
    ASSERT_EQ(client->StartPlayBack(), 0);
    ASSERT_TRUE(runUntil([&] { return !rec.stopped.empty(); }, 100000));
    const auto f = frames(*log, played());
    ASSERT_EQ(f.size(), size_t(20 * 8000));
    EXPECT_EQ(f.front(), log->frameAt(D0, 36120));
    const auto b = breaks(*log, f);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(f[b[0]], log->frameAt(D0, 36300));
}

TEST_F(PlaybackTest, TheStopMarkerEndsPlaybackThereAndAStartMarkerBeginsIt)
{
    open();
    ASSERT_EQ(client->SetStart(D0, 39575), 0);
    ASSERT_EQ(client->SetEnd(D0, 39590), 0);
    ASSERT_EQ(client->StartPlayBack(), 0);
    ASSERT_TRUE(runUntil([&] { return !rec.stopped.empty(); }, 100000));
    EXPECT_EQ(rec.stopped.back(), avclient::avcOther);
    const auto s = rec.indexOf("Stopped");
    ASSERT_GT(s, 0);
    EXPECT_EQ(rec.events[size_t(s - 1)], "Paused");
    const auto f = frames(*log, played());
    ASSERT_EQ(f.size(), size_t(15 * 8000));
    EXPECT_EQ(f.front(), log->frameAt(D0, 39575));
    EXPECT_TRUE(breaks(*log, f).empty());
    EXPECT_EQ(client->StartPositionDate(), -1);
    EXPECT_EQ(client->EndPositionDate(), -1);
}

TEST_F(PlaybackTest, Refusals)
{
    CAVClient none;
    EXPECT_EQ(none.StartPlayBack(), -1);
    EXPECT_EQ(none.PausePlayback(), -1);
    open();
    EXPECT_EQ(client->PausePlayback(), -2);
    client->engine().m_writingFile = true;
    EXPECT_EQ(client->StartPlayBack(), -3);
    client->engine().m_writingFile = false;
    client->engine().m_fetching = true;
    EXPECT_EQ(client->StartPlayBack(), -4);
    client->engine().m_fetching = false;
    ASSERT_EQ(client->StartPlayBack(), 0);
    EXPECT_EQ(client->StartPlayBack(), -2);
    EXPECT_EQ(client->StopPlayback(), 0);
    CAVClient noControl;
    noControl.setArvoPath(log->folder().toStdString());
    noControl.setSampleRate(log->rate());
    noControl.setNumberChannels(int16_t(log->channels()));
    EXPECT_EQ(noControl.StartPlayBack(), -5);
    // Buffer lengths outside 5..500 ms and rates the device cannot play are refused.
    client->setPlaybackBufferLengthMS(250);
    EXPECT_EQ(client->GlidewavePlay()->NumberWaveBuffers(), 2);
    EXPECT_EQ(client->engine().m_transferSize, 8000);   // 250 ms of 8 kHz stereo
    client->setPlaybackBufferLengthMS(0);
    client->setPlaybackBufferLengthMS(501);
    EXPECT_EQ(client->PlaybackBufferLengthMS(), 250);
    for (int rate : {33075, 96000, 32000, 0})
        client->setSampleRate(rate);
    EXPECT_EQ(client->SampleRate(), 8000);
    client->setSampleRate(22050);
    EXPECT_EQ(client->SampleRate(), 22050);
    client->setPlaybackVolume(150);
    EXPECT_EQ(client->PlaybackVolume(), 100);
    EXPECT_EQ(client->WaveDeviceName(0), "Let Windows Decide");
    EXPECT_EQ(client->WaveDeviceName(int16_t(client->WaveNumDevices() + 1)), "");
}

TEST_F(PlaybackTest, ASeekWhilePlayingResumesThere)
{
    open();
    ASSERT_EQ(client->SeekAbsolute(D0, 39570), 0);
    ASSERT_EQ(client->StartPlayBack(), 0);
    run(2000);
    ASSERT_EQ(client->SeekAbsolute(D0, 86380), 0);
    EXPECT_TRUE(client->AudioPlaying());
    run(3000);
    const auto f = frames(*log, played());
    const auto at = std::find(f.begin(), f.end(), log->frameAt(D0, 86380));
    ASSERT_NE(at, f.end());
    EXPECT_GE(f.end() - at, 2 * 8000);
    client->StopPlayback();
    EXPECT_EQ(rec.stopped.back(), avclient::avcFunction);
}

TEST_F(PlaybackTest, ClosingTheLogWhilePlayingStopsIt)
{
    open();
    ASSERT_EQ(client->StartPlayBack(), 0);
    client->setArvoPath("");
    ASSERT_FALSE(rec.stopped.empty());
    EXPECT_EQ(rec.stopped.back(), avclient::avcArvoClosing);
    EXPECT_EQ(client->CurrentPositionDate(), -1);
}

}  // namespace
