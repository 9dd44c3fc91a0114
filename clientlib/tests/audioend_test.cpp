// Where the recorded audio ends: IMA segments end at the frame count their fact chunk states, the
// recorded range ends with the last segment's audio, an export whose audio ends before its stop
// marker says so, and a day move that an export refuses is no move.
#include "clientlib/tests/clienttestsupport.h"

#include "platform/profile/inifile.h"
#include "testsupport/imablocks.h"

using namespace clienttest;
using avclient::CAVClient;

namespace {

const qint32 D0 = day(2026, 1, 14);

class AudioEndTest : public ClientTest {
protected:
    void open(const fixture::FixtureLog& log)
    {
        client = std::make_unique<CAVClient>();
        client->setEventSink(&rec);
        client->setGlidewavePlay(std::make_shared<avclient::PlayControl>());
        client->setArvoPath(log.folder().toStdString());
        client->setSampleRate(log.rate());
        client->setNumberChannels(int16_t(log.channels()));
    }
    void TearDown() override
    {
        client.reset();
        ClientTest::TearDown();
    }
    QString out(const char* name) const { return QDir(m_dir).filePath(QString::fromLatin1(name)); }
    std::optional<avclient::CommonFormat> pcm8000 = avclient::CommonFormat{2, 8000, 1, 0, 16, 1, 0, {}};
    Recorder rec;
    std::unique_ptr<CAVClient> client;
};

TEST_F(AudioEndTest, ImaSegmentsJoinWithoutTheSilenceOfTheirLastBlock)
{
    // Two 30-s IMA segments at 8000 Hz: 476 blocks of 505 frames each, the last holding 125 frames
    // of audio. Every block decodes to its own value; the padding would climb away from it.
    fixture::FixtureLog log(m_dir + QStringLiteral("/ima"), fixture::Kind::WavIma, 8000, 1, 120);
    std::vector<testsupport::ImaBlocks> segments(2);
    for (int s = 0; s < 2; ++s) {
        segments[size_t(s)].blocks = 476;
        segments[size_t(s)].statedFrames = 30 * 8000;
        segments[size_t(s)].firstValue = 100 + 10000 * s;
        segments[size_t(s)].step = 20;
        log.writeRaw(D0, 10, log.log().GetBaseFileName(10, qint16(s)) + QStringLiteral("a.wav"), segments[size_t(s)].wav());
    }
    log.setRange(D0, 36000, D0, 36030);
    open(log);
    EXPECT_EQ(client->LatestPositionTime(), 36059);
    ASSERT_EQ(client->SetStart(D0, 36000), 0);
    ASSERT_EQ(client->SetEnd(D0, 36059), 0);
    ASSERT_EQ(client->CreateWavFile(out("ima.wav").toStdString(), pcm8000), 0);
    const std::vector<qint16> got = wavSamples(out("ima.wav"));
    ASSERT_EQ(got.size(), size_t(59 * 8000));
    for (size_t i = 0; i < got.size(); ++i) {
        const size_t s = i / (30 * 8000);
        const int block = int((i - s * 30 * 8000) / 505);
        ASSERT_EQ(got[i], segments[s].valueOf(block)) << "frame " << i;
    }
}

TEST_F(AudioEndTest, TheRangeEndsWithTheAudioOfTheLastSegment)
{
    fixture::FixtureLog log(m_dir + QStringLiteral("/pcm"), fixture::Kind::WavPcm, 8000, 1, 120);
    log.setBaseDay(D0);
    log.writeSegment(D0, 10, 0);
    log.writeSegment(D0, 10, 1, 53208);   // 6.651 s of the 30-s segment from 10:00:30
    log.setRange(D0, 36000, D0, 36030);
    open(log);
    EXPECT_EQ(client->LatestPositionDate(), D0);
    EXPECT_EQ(client->LatestPositionTime(), 36036);   // the second from 10:00:36 holds its last audio
    // A stop marker after the audio stays at its end, after its last frame; the export is what
    // there is.
    ASSERT_EQ(client->SetStart(D0, 36020), 0);
    ASSERT_EQ(client->SetEnd(D0, 36045), 0);
    EXPECT_GE(client->EndPositionTime(), 36036.651);
    EXPECT_LT(client->EndPositionTime(), 36036.651 + 1.0 / 256);   // the next time a float holds
    ASSERT_EQ(client->CreateWavFile(out("end.wav").toStdString(), pcm8000), 0);
    const std::vector<qint16> got = wavSamples(out("end.wav"));
    ASSERT_EQ(got.size(), size_t(10 * 8000 + 53208));
    EXPECT_EQ(quint16(got.front()), quint16(log.frameAt(D0, 36020)));
    EXPECT_EQ(quint16(got.back()), quint16(log.frameAt(D0, 36030) + 53208 - 1));
    // A seek to the latest time finds audio.
    ASSERT_EQ(client->SeekAbsolute(D0, float(client->LatestPositionTime())), 0);
    EXPECT_TRUE(client->AudioAvailable());
}

TEST_F(AudioEndTest, AnExportWhoseAudioEndsBeforeItsStopMarkerSaysSo)
{
    // The range was taken while the last segment was whole; it holds less now.
    fixture::FixtureLog log(m_dir + QStringLiteral("/pcm"), fixture::Kind::WavPcm, 8000, 1, 120);
    log.setBaseDay(D0);
    log.writeSegment(D0, 10, 0);
    log.writeSegment(D0, 10, 1);
    log.setRange(D0, 36000, D0, 36030);
    open(log);
    ASSERT_EQ(client->LatestPositionTime(), 36059);
    ASSERT_EQ(client->SetStart(D0, 36020), 0);
    ASSERT_EQ(client->SetEnd(D0, 36050), 0);
    log.writeSegment(D0, 10, 1, 53208);
    const QString path = out("short.wav");
    EXPECT_EQ(client->CreateWavFile(path.toStdString(), pcm8000), avclient::avcErrEndMarker);
    // The file keeps every frame there is: 10 s and the 6.651 s after them.
    const std::vector<qint16> got = wavSamples(path);
    ASSERT_EQ(got.size(), size_t(10 * 8000 + 53208));
    EXPECT_EQ(quint16(got.front()), quint16(log.frameAt(D0, 36020)));
    EXPECT_EQ(quint16(got.back()), quint16(log.frameAt(D0, 36030) + 53208 - 1));
    EXPECT_FALSE(client->engine().m_writingFile);
    // The range, taken again, ends with the audio; then the marker lies after it and is refused.
    rec.events.clear();
    EXPECT_EQ(client->UpdateLogRange(false), 0);
    EXPECT_EQ(rec.count("LogRangeUpdated"), 1);
    EXPECT_EQ(client->LatestPositionTime(), 36036);
    QFile::remove(path);
    EXPECT_EQ(client->CreateWavFile(path.toStdString(), pcm8000), avclient::avcErrEndMarker);
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A run that ended inside a segment leaves a gap to the next run's audio. An export or a fetch that
// starts in that gap gives nothing recorded before its start, whatever a seek into the file before
// gives (its end, or the frames just before it): the gap's silence up to the next run's audio, then
// that audio at its place; or, for a range inside the gap, no file and the word that it holds no
// audio. In every output format.
TEST_F(AudioEndTest, AnExportFromAfterARunsEndGivesNothingFromBeforeItsStart)
{
    const struct {
        const char* what;
        fixture::Kind kind;
    } kinds[] = {
        {"PCM", fixture::Kind::WavPcm}, {"IMA ADPCM", fixture::Kind::WavIma}, {"MP3", fixture::Kind::Mp3},
        {"Ogg Vorbis", fixture::Kind::Ogg}, {"WMA", fixture::Kind::Wma},
    };
    const int rate = 22050;
    const qint64 ranFor = 52 * rate + 17683;   // the run ended 52.802 s into the segment of 10:00:00
    const std::optional<avclient::CommonFormat> pcm = avclient::CommonFormat{2, rate, 1, 0, 16, 1, 0, {}};
    const auto silent = [](const std::vector<qint16>& v, size_t from, size_t to) {
        return std::all_of(v.begin() + qsizetype(from), v.begin() + qsizetype(to), [](qint16 x) { return x == 0; });
    };
    int n = 0;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        fixture::FixtureLog log(m_dir + QStringLiteral("/log%1").arg(++n), k.kind, rate, 1, 60);
        log.setBaseDay(D0);
        log.writeSegment(D0, 10, 0, ranFor);
        log.writeSegment(D0, 10, 1);
        log.setRange(D0, 36000, D0, 36060);
        open(log);
        const bool exact = k.kind == fixture::Kind::WavPcm;   // the others blur the counter's values

        // From the gap into the next run's audio: a second of silence, then its first five seconds.
        ASSERT_EQ(client->SetStart(D0, 36059), 0);
        ASSERT_EQ(client->SetEnd(D0, 36065), 0);
        const QString path = out("fromgap.wav");
        QFile::remove(path);
        std::optional<avclient::CommonFormat> format = pcm;
        ASSERT_EQ(client->CreateWavFile(path.toStdString(), format), 0);
        const std::vector<qint16> got = wavSamples(path);
        ASSERT_EQ(got.size(), size_t(6 * rate));
        EXPECT_TRUE(silent(got, 0, size_t(rate)));
        EXPECT_FALSE(silent(got, size_t(rate), size_t(rate) + 100));
        if (exact) {
            EXPECT_EQ(quint16(got[size_t(rate)]), quint16(log.frameAt(D0, 36060)));
        }
        EXPECT_EQ(client->ExportGaps(), (std::vector<avclient::AudioGap>{{{D0, 36059}, {D0, 36060}}}));

        // A fetch from the gap does the same: 1.5 s of silence, then the audio.
        std::vector<qint16> fetched(size_t(5 * rate));
        const int64_t bytes = client->GetAudioBuffer(std::as_writable_bytes(std::span(fetched)), D0, 36058.5f, 6.5f);
        EXPECT_EQ(bytes, int64_t(5 * rate * 2));
        EXPECT_TRUE(silent(fetched, 0, size_t(1.5 * rate)));
        if (exact) {
            EXPECT_EQ(quint16(fetched[size_t(1.5 * rate)]), quint16(log.frameAt(D0, 36060)));
        }
        (void)client->CloseGetAudioBuffer();

        // Wholly inside the gap: no file, and the export says there is no audio.
        ASSERT_EQ(client->SetStart(D0, 36053), 0);
        ASSERT_EQ(client->SetEnd(D0, 36059), 0);
        const QString none = out("ingap.wav");
        QFile::remove(none);
        format = pcm;
        EXPECT_EQ(client->CreateWavFile(none.toStdString(), format), avclient::avcErrNoAudio);
        EXPECT_FALSE(QFileInfo::exists(none));
        EXPECT_TRUE(client->ExportGaps().empty());
    }
}

TEST_F(AudioEndTest, ASegmentCountNoDialogOffersIsRefused)
{
    // 96 an hour would name segments by 38 s and end them every 37.5 s: the log is read at 60.
    fixture::FixtureLog log(m_dir + QStringLiteral("/count"), fixture::Kind::WavPcm, 8000, 1, 60);
    log.setBaseDay(D0);
    log.writeSegment(D0, 10, 0);
    log.setRange(D0, 36000, D0, 36000);
    platform::IniFile::writeString(CLog::SettingsFilePath(log.folder()), QStringLiteral("LogSettings"),
                                   QStringLiteral("SegmentsPerHour"), QStringLiteral("96"));
    open(log);
    EXPECT_EQ(client->NumLogSegmentsPerHour(), 60);
    EXPECT_EQ(client->LogSegmentLength(), 60);
    EXPECT_EQ(client->LatestPositionTime(), 36059);
}

// A host that moves a day from inside an export's progress event.
struct DayMover : Recorder {
    CAVClient* client = nullptr;
    std::vector<bool> moved;
    void CreateWavFileProgress(int16_t p, bool& cancel) override
    {
        Recorder::CreateWavFileProgress(p, cancel);
        if (moved.empty())
            moved.push_back(client->SeekToPreviousDay());
    }
};

TEST_F(AudioEndTest, ADayMoveThatIsRefusedIsNoMove)
{
    fixture::FixtureLog log(m_dir + QStringLiteral("/days"), fixture::Kind::WavPcm, 8000, 1, 60);
    log.setBaseDay(D0 - 1);
    log.writeSegment(D0 - 1, 10, 5);
    log.writeSegment(D0, 10, 5);
    log.setRange(D0 - 1, 36300, D0, 36300);
    DayMover mover;
    CAVClient c;
    mover.client = &c;
    c.setEventSink(&mover);
    c.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
    c.setArvoPath(log.folder().toStdString());
    ASSERT_EQ(c.SeekAbsolute(D0, 36330), 0);
    // While an export runs, and while a fetch runs.
    ASSERT_EQ(c.SetStart(D0, 36300), 0);
    ASSERT_EQ(c.SetEnd(D0, 36310), 0);
    ASSERT_EQ(c.CreateWavFile(out("days.wav").toStdString(), pcm8000), 0);
    ASSERT_EQ(mover.moved.size(), 1u);
    EXPECT_FALSE(mover.moved[0]);
    EXPECT_EQ(c.CurrentPositionDate(), D0);
    c.engine().m_fetching = true;
    EXPECT_FALSE(c.SeekToPreviousDay());
    c.engine().m_fetching = false;
    EXPECT_EQ(c.CurrentPositionDate(), D0);
    // Once nothing runs, the move is made and says so.
    EXPECT_TRUE(c.SeekToPreviousDay());
    EXPECT_EQ(c.CurrentPositionDate(), D0 - 1);
    c.setEventSink(nullptr);
}

}  // namespace
