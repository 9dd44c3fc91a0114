// A continued Ogg segment (a chain of streams, as the recorder continues one) reads whole and at
// its times in the client: an export across its junctions or inside a later link, and playback
// from inside a later link, hold what the Vorbis tools decode at those moments; the example player
// exports such ranges in the log's own format.
#include "clientlib/tests/clienttestsupport.h"

#include "shared/audiofiles/avaudio.h"
#include "shared/logtypes/iaudiofile.h"
#include "testsupport/oggchain.h"
#include "testsupport/outsidereaders.h"

#include <cmath>
#include <cstring>

using namespace clienttest;
using avclient::CAVClient;

namespace {

const qint32 D0 = day(2026, 1, 14);
constexpr int kRate = 22050;

class OggChainTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        // One 30-second segment at 10:00:00: 8 s of a tone, 3 s of silence and 9 s of another
        // (written after a start inside the segment), then 10 s of a third.
        log = std::make_unique<fixture::FixtureLog>(m_dir + QStringLiteral("/log"), fixture::Kind::Ogg, kRate, 1, 120);
        log->setBaseDay(D0);
        log->writeHourInfo(D0, 10, QStringLiteral("120"));
        segment = log->segmentPath(D0, 10, 0);
        ASSERT_EQ(testsupport::writeOggChain(segment, kRate, 1, 32, {{0, 8, 440}, {3, 9, 660}, {0, 10, 880}}),
                  30 * kRate);
        log->setRange(D0, 36000, D0, 36000);
        QString problem;
        decoded = testsupport::oggdecSamples(segment, &problem);
        ASSERT_EQ(decoded.size(), size_t(30 * kRate)) << problem.toStdString();
    }
    std::unique_ptr<CAVClient> openClient()
    {
        auto client = std::make_unique<CAVClient>();
        client->setEventSink(&rec);
        client->setGlidewavePlay(std::make_shared<avclient::PlayControl>());
        client->setArvoPath(log->folder().toStdString());
        client->setSampleRate(kRate);
        client->setNumberChannels(1);
        return client;
    }
    // The samples of the segment from one second of it to another, as the Vorbis tools decode them.
    std::vector<qint16> outside(int from, int to) const
    {
        return {decoded.begin() + from * kRate, decoded.begin() + to * kRate};
    }
    // The samples an audio file decodes to through the system's own classes (mono at kRate).
    static std::vector<qint16> samplesOf(const QString& path)
    {
        std::vector<qint16> samples;
        auto file = std::dynamic_pointer_cast<IAudioFile>(AVAudio::ChooseAudioClassForFile(path));
        if (!file)
            return samples;
        file->setMemFormat(WaveFormatRecord::pcm(kRate, 1, 16));
        if (file->OpenAudioFile(path, fmRead) != 0)
            return samples;
        std::vector<qint16> buffer(kRate);
        for (qint32 n; (n = file->ReadAudioData(buffer.data(), 1.0f)) > 0;)
            samples.insert(samples.end(), buffer.begin(), buffer.begin() + n / 2);
        (void)file->CloseAudioFile();   // a reader's close loses nothing
        return samples;
    }
    static double rms(const std::vector<qint16>& s, double fromSeconds, double toSeconds)
    {
        double sum = 0;
        const size_t from = size_t(fromSeconds * kRate), to = std::min(s.size(), size_t(toSeconds * kRate));
        for (size_t i = from; i < to; ++i)
            sum += double(s[i]) * s[i];
        return to > from ? std::sqrt(sum / double(to - from)) : 0;
    }

    std::unique_ptr<fixture::FixtureLog> log;
    QString segment;
    std::vector<qint16> decoded;
    Recorder rec;
};

TEST_F(OggChainTest, AnExportHoldsEveryLinkAtItsTimes)
{
    auto client = openClient();
    const struct {
        const char* what;
        int from, to;   // seconds of the segment
    } cases[] = {
        {"across both junctions", 5, 25},
        {"inside the second link", 12, 18},
        {"from the second link's start", 8, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(client->SetStart(D0, 36000 + c.from), 0);
        ASSERT_EQ(client->SetEnd(D0, 36000 + c.to), 0);
        std::optional<avclient::CommonFormat> pcm = avclient::CommonFormat{2, kRate, 1, 0, 16, 1, 0, {}};
        const QString path = QDir(m_dir).filePath(QStringLiteral("range.wav"));
        ASSERT_EQ(client->CreateWavFile(path.toStdString(), pcm, 0, true), 0);
        const std::vector<qint16> exported = samplesOf(path);
        ASSERT_EQ(exported.size(), size_t((c.to - c.from) * kRate));
        EXPECT_LE(testsupport::largestDifference(exported, outside(c.from, c.to)), 1);
    }
}

TEST_F(OggChainTest, PlaybackFromInsideTheSecondLinkPlaysTheRestOfTheSegment)
{
    auto client = openClient();
    ASSERT_EQ(client->SeekAbsolute(D0, 36012), 0);
    ASSERT_EQ(client->StartPlayBack(), 0);
    ASSERT_TRUE(runUntil([&] { return !rec.stopped.empty(); }, 100000));
    EXPECT_EQ(rec.stopped.back(), avclient::avcNoLog);
    const QByteArray bytes = played();
    std::vector<qint16> samples(size_t(bytes.size() / 2));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    ASSERT_EQ(samples.size(), size_t(18 * kRate));
    EXPECT_LE(testsupport::largestDifference(samples, outside(12, 30)), 1);
}

TEST_F(OggChainTest, TheExamplePlayerExportsAcrossTheLinksInTheLogsFormat)
{
    qputenv("TZ", "Europe/London");
    const struct {
        const char* what;
        const char* from;
        const char* to;
        double seconds;
        double silentFrom, silentTo;   // of the export: the second link's silence
    } cases[] = {
        {"across both junctions", "10:00:05", "10:00:25", 20, 3, 6},
        {"inside the second link", "10:00:09", "10:00:18", 9, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dest = QDir(m_dir).filePath(QStringLiteral("export.ogg"));
        const testsupport::OutsideRun run = testsupport::runOutside(
            QStringLiteral(AVPLAY_PATH), {log->folder(), QStringLiteral("--at"), QStringLiteral("2026-01-14T") + QLatin1String(c.from),
                                          QStringLiteral("--export"), dest, QStringLiteral("--to"),
                                          QStringLiteral("2026-01-14T") + QLatin1String(c.to), QStringLiteral("--replace")});
        ASSERT_TRUE(run.ran) << run.problem.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const std::vector<qint16> exported = samplesOf(dest);
        EXPECT_NEAR(double(exported.size()) / kRate, c.seconds, 0.05);
        // The second link's silence where it lies, the tones around it.
        EXPECT_LT(rms(exported, c.silentFrom + 0.1, c.silentTo - 0.1), 30);
        if (c.silentFrom > 0.5) {
            EXPECT_GT(rms(exported, c.silentFrom - 0.5, c.silentFrom - 0.05), 3000);
        }
        EXPECT_GT(rms(exported, c.silentTo + 0.05, c.silentTo + 0.5), 3000);
    }
}

}  // namespace
