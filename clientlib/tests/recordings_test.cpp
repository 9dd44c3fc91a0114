// Segments recorded more than once and time no recording holds: every recorded second is found by
// its wall time whichever file holds it (the latest recording where two hold it, and never hidden by
// another's lead-in or padding), and an export keeps every second at its place with a gap as silence
// and said. The files are built by hand: the counter of the recording made at the corrected clock
// (its frame index at its wall time) tells which recording the client gave for each moment.
#include "clientlib/tests/clienttestsupport.h"
#include "clientlib/tests/counterplace.h"

#include "shared/audiofiles/avaudio.h"
#include "shared/logtypes/iaudiofile.h"

using namespace clienttest;
using avclient::CAVClient;
using Piece = fixture::FixtureLog::Run;

namespace {

const qint32 D0 = day(2026, 1, 14);
constexpr int kRate = 8000;

// Which recording a moment of an export holds.
enum Source {
    Gap = -1,      // silence: no recording holds it
    Corrected,     // the recording made at the corrected clock: its frame index at its wall time
    EarlierA,      // recordings made before the clock was set back: their counter stands elsewhere
    EarlierB,
    LeadIn,        // silence a file holds before its recording began, given as its audio
};

constexpr qint64 shiftOf(Source s)
{
    return s == EarlierA ? 30 * kRate : s == EarlierB ? 17 * kRate : 0;
}

class RecordingsTest : public ClientTest {
protected:
    void open(const fixture::FixtureLog& log, int32_t output = 1)
    {
        client = std::make_unique<CAVClient>();
        client->setEventSink(&rec);
        client->setGlidewavePlay(std::make_shared<avclient::PlayControl>());
        client->setArvoPath(log.folder().toStdString());
        client->setSampleRate(log.rate());
        client->setNumberChannels(int16_t(log.channels()));
        if (output != 1)
            client->setCurrentOutput(output);
    }
    void TearDown() override
    {
        client.reset();
        ClientTest::TearDown();
    }
    // The samples of the range [from, to) of D0 exported to PCM at the log's rate; the export's code
    // in rc.
    std::vector<qint16> exportRange(const fixture::FixtureLog& log, double from, double to, int32_t& rc)
    {
        const QString path = QDir(m_dir).filePath(QStringLiteral("export%1.wav").arg(++m_exports));
        EXPECT_EQ(client->SetStart(D0, float(from)), 0);
        EXPECT_EQ(client->SetEnd(D0, float(to)), 0);
        std::optional<avclient::CommonFormat> pcm = avclient::CommonFormat{2, log.rate(), 1, 0, 16, 1, 0, {}};
        rc = client->CreateWavFile(path.toStdString(), pcm);
        return wavSamples(path);
    }
    // Moments of D0 (seconds) and the recording expected there, each up to the next; the samples of
    // an export from the first moment checked against them: the first sample out of place said.
    struct Stretch {
        double from;
        Source source;
    };
    static std::string misplaced(const fixture::FixtureLog& log, const std::vector<qint16>& got,
                                 const std::vector<Stretch>& expected, double to)
    {
        const double from = expected.front().from;
        const auto frameOf = [](double second) { return qint64(std::floor(second * kRate + 1e-6)); };
        if (qint64(got.size()) != frameOf(to) - frameOf(from))
            return "the export holds " + std::to_string(got.size()) + " frames, not "
                   + std::to_string(frameOf(to) - frameOf(from));
        for (size_t k = 0; k < expected.size(); ++k) {
            const double end = k + 1 < expected.size() ? expected[k + 1].from : to;
            for (qint64 f = frameOf(expected[k].from); f < frameOf(end); ++f) {
                const Source s = expected[k].source;
                const qint16 want = s == Gap || s == LeadIn ? qint16(0)
                                                            : fixture::FixtureLog::sampleOf(log.frameAt(D0, 0) + f + shiftOf(s), 0);
                const qint16 was = got[size_t(f - frameOf(from))];
                if (was != want)
                    return "at " + std::to_string(double(f) / kRate) + " s: " + std::to_string(was) + ", not "
                           + std::to_string(want) + " (recording " + std::to_string(int(s)) + ")";
            }
        }
        return {};
    }
    // The frames a recording of the segment from `second` of D0 carries for its run [from, to).
    static Piece run(const fixture::FixtureLog& log, int segmentStart, double from, double to, Source s)
    {
        return Piece{from, to, log.frameAt(D0, segmentStart + from) + shiftOf(s)};
    }
    Recorder rec;
    std::unique_ptr<CAVClient> client;
    int m_exports = 0;
};

// One file of the segment of 10:00:00 (a minute): its copy, the runs it recorded and its length;
// its note in the hour information file, if any.
struct FileSpec {
    int copy;
    std::vector<std::tuple<double, double, Source>> runs;
    double seconds;
    const char* note;
};

struct LayoutCase {
    const char* what;
    std::vector<FileSpec> files;
    std::vector<std::pair<double, Source>> expected;   // from 10:00:15 (seconds of the segment) to 10:01:05
    std::vector<std::pair<double, double>> gaps;       // said, seconds of the segment
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.what;
}

class SegmentLayouts : public RecordingsTest, public testing::WithParamInterface<LayoutCase> {};

// Each case records the segment of 10:00:00 in its own way; the segment of 10:01:00 is recorded
// whole at the corrected clock. The export from 10:00:15 to 10:01:05 holds 50 s with every moment
// from the recording expected, the fetch of a second from 10:00:27 and playback from there too.
TEST_P(SegmentLayouts, EveryMomentComesFromTheRecordingThatHoldsIt)
{
    const LayoutCase& c = GetParam();
    fixture::FixtureLog log(m_dir + QStringLiteral("/log"), fixture::Kind::WavPcm, kRate, 1, 60);
    log.setBaseDay(D0);
    for (const FileSpec& f : c.files) {
        std::vector<Piece> runs;
        for (const auto& [from, to, source] : f.runs)
            runs.push_back(run(log, 36000, from, to, source));
        log.writeRecording(D0, 10, 0, f.copy, runs, f.seconds);
        if (f.note)
            log.noteRuns(D0, 10, 0, f.copy, QString::fromLatin1(f.note));
    }
    log.writeSegment(D0, 10, 1);
    log.setRange(D0, 36000, D0, 36060);
    open(log);

    std::vector<Stretch> expected;
    for (const auto& [from, source] : c.expected)
        expected.push_back({36000 + from, source});
    int32_t rc = -1;
    const std::vector<qint16> got = exportRange(log, 36015, 36065, rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(misplaced(log, got, expected, 36065), "");
    std::vector<avclient::AudioGap> gaps;
    for (const auto& [from, to] : c.gaps)
        gaps.push_back({{D0, float(36000 + from)}, {D0, float(36000 + to)}});
    EXPECT_EQ(client->ExportGaps(), gaps);

    // A fetch from 10:00:27 for a second gives what the export holds there.
    std::vector<qint16> second(kRate);
    ASSERT_EQ(client->GetAudioBuffer(std::as_writable_bytes(std::span(second)), D0, 36027, 1), 2 * kRate);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), got.begin() + 12 * kRate));

    // Playback from 10:00:27 plays it too (a gap passed over).
    ASSERT_EQ(client->SetStart(-1, -1), 0);
    ASSERT_EQ(client->SetEnd(-1, -1), 0);
    ASSERT_EQ(client->SeekAbsolute(D0, 36027), 0);
    EXPECT_TRUE(client->AudioAvailable());
    ASSERT_EQ(client->StartPlayBack(), 0);
    ASSERT_TRUE(runUntil([&] { return played().size() >= 2 * kRate; }, 10000));
    client->StopPlayback();
    const QByteArray p = played();
    const auto* samples = reinterpret_cast<const qint16*>(p.constData());
    const bool gapAtStart = std::any_of(c.gaps.begin(), c.gaps.end(), [](const auto& g) { return g.first <= 27 && g.second > 27; });
    if (!gapAtStart) {
        EXPECT_TRUE(std::equal(samples, samples + kRate / 2, got.begin() + 12 * kRate));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, SegmentLayouts,
    testing::Values(
        // The clock set back by 30 s at 10:00:55: the file recorded beside the segment's own one
        // holds it from 10:00:25 on, as its note says; the earlier recording stays in its file.
        LayoutCase{"a _2 file with its note",
                   {{1, {{0, 55, EarlierA}}, 55, nullptr}, {2, {{25, 60, Corrected}}, 60, "25.000000-"}},
                   {{15, EarlierA}, {25, Corrected}},
                   {}},
        // Without a note, where the later recording began is not known: it counts from where the
        // own file's audio ends, so its lead-in silence never hides the earlier recording.
        LayoutCase{"a _2 file without a note",
                   {{1, {{0, 55, EarlierA}}, 55, nullptr}, {2, {{25, 60, Corrected}}, 60, nullptr}},
                   {{15, EarlierA}, {55, Corrected}},
                   {}},
        // Set back twice: each later recording wins where it holds the time.
        LayoutCase{"_2 and _3 files with their notes",
                   {{1, {{0, 50, EarlierA}}, 50, nullptr},
                    {2, {{20, 45, EarlierB}}, 45, "20.000000-"},
                    {3, {{30, 60, Corrected}}, 60, "30.000000-"}},
                   {{15, EarlierA}, {20, EarlierB}, {30, Corrected}},
                   {}},
        LayoutCase{"_2 and _3 files without notes",
                   {{1, {{0, 50, EarlierA}}, 50, nullptr},
                    {2, {{20, 55, EarlierB}}, 55, nullptr},
                    {3, {{40, 60, Corrected}}, 60, nullptr}},
                   {{15, EarlierA}, {50, EarlierB}, {55, Corrected}},
                   {}},
        // A later recording inside the earlier one wins only where it ran.
        LayoutCase{"a later recording inside the earlier one",
                   {{1, {{0, 60, EarlierA}}, 60, nullptr}, {2, {{10, 30, Corrected}}, 30, "10.000000-30.000000"}},
                   {{15, Corrected}, {30, EarlierA}, {60, Corrected}},
                   {}},
        // A stop at 10:00:40 and a start at 10:00:50 beside the file: without a note the new file's
        // lead-in stands from where the first one ends; with it, that time is a gap.
        LayoutCase{"a lead-in after a stop, without a note",
                   {{1, {{0, 40, EarlierA}}, 40, nullptr}, {2, {{50, 60, Corrected}}, 60, nullptr}},
                   {{15, EarlierA}, {40, LeadIn}, {50, Corrected}},
                   {}},
        LayoutCase{"a lead-in after a stop, with its note",
                   {{1, {{0, 40, EarlierA}}, 40, nullptr}, {2, {{50, 60, Corrected}}, 60, "50.000000-"}},
                   {{15, EarlierA}, {40, Gap}, {50, Corrected}},
                   {{40, 50}}},
        // A recording that stopped at 10:00:42.5: the rest of the segment is a gap.
        LayoutCase{"a file cut short", {{1, {{0, 42.5, Corrected}}, 42.5, nullptr}},
                   {{15, Corrected}, {42.5, Gap}, {60, Corrected}},
                   {{42.5, 60}}},
        // A restart that went on in the file after a gap: the silence it holds there is no
        // recording, as its note says.
        LayoutCase{"a file continued after a gap",
                   {{1, {{0, 20, Corrected}, {35, 60, Corrected}}, 60, "0.000000-20.000000 35.000000-"}},
                   {{15, Corrected}, {20, Gap}, {35, Corrected}},
                   {{20, 35}}},
        // A recording that began at 10:00:20 in a segment nothing else recorded.
        LayoutCase{"a start inside the segment", {{1, {{20, 60, Corrected}}, 60, "20.000000-"}},
                   {{15, Gap}, {20, Corrected}},
                   {{15, 20}}}),
    [](const testing::TestParamInfo<LayoutCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// A run from 10:00:00 for 70 s and another from 10:03:30 for 60 s: the segment of 10:02 was never
// recorded, 10:01 holds 10 s and 10:03 begins 30 s in. The export from 10:00:50 to 10:03:50 holds its
// three minutes with each run's audio at its place and the time between as silence, said once; where
// the start inside 10:03 is not noted (an older recorder), its file's lead-in stands for the time.
TEST_F(RecordingsTest, AStopAndAStartLeaveTheTimeBetweenAtItsPlace)
{
    for (const bool noted : {true, false}) {
        SCOPED_TRACE(noted ? "the start noted" : "no note");
        fixture::FixtureLog log(m_dir + (noted ? QStringLiteral("/noted") : QStringLiteral("/plain")), fixture::Kind::WavPcm,
                                kRate, 1, 60);
        log.setBaseDay(D0);
        log.writeSegment(D0, 10, 0);
        log.writeSegment(D0, 10, 1, 10 * kRate);
        log.writeRecording(D0, 10, 3, 1, {run(log, 36180, 30, 60, Corrected)}, 60);
        log.writeSegment(D0, 10, 4, 30 * kRate);
        if (noted)
            log.noteRuns(D0, 10, 3, 1, QStringLiteral("30.000000-"));
        log.setRange(D0, 36000, D0, 36240);
        open(log);
        int32_t rc = -1;
        const std::vector<qint16> got = exportRange(log, 36050, 36230, rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(misplaced(log, got, {{36050, Corrected}, {36070, Gap}, {36210, Corrected}}, 36230), "");
        const float gapEnd = noted ? 36210 : 36180;
        EXPECT_EQ(client->ExportGaps(), (std::vector<avclient::AudioGap>{{{D0, 36070}, {D0, gapEnd}}}));
    }
}

// A segment whose file cannot be read (cut by a failing disk) between two that can: an export across
// it holds its time as a gap and the audio after it at its place, and playback goes on after it.
TEST_F(RecordingsTest, AnUnreadableSegmentIsAGapAndWhatFollowsKeepsItsTime)
{
    fixture::FixtureLog log(m_dir + QStringLiteral("/corrupt"), fixture::Kind::WavPcm, kRate, 1, 60);
    log.setBaseDay(D0);
    log.writeSegment(D0, 10, 0);
    log.writeRaw(D0, 10, QStringLiteral("100100a.wav"), QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24));
    log.writeSegment(D0, 10, 2);
    log.setRange(D0, 36000, D0, 36120);
    open(log);
    int32_t rc = -1;
    const std::vector<qint16> got = exportRange(log, 36050, 36130, rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(misplaced(log, got, {{36050, Corrected}, {36060, Gap}, {36120, Corrected}}, 36130), "");
    EXPECT_EQ(client->ExportGaps(), (std::vector<avclient::AudioGap>{{{D0, 36060}, {D0, 36120}}}));

    ASSERT_EQ(client->SetStart(-1, -1), 0);
    ASSERT_EQ(client->SetEnd(-1, -1), 0);
    ASSERT_EQ(client->SeekAbsolute(D0, 36059), 0);
    ASSERT_EQ(client->StartPlayBack(), 0);
    ASSERT_TRUE(runUntil([&] { return played().size() >= 2 * 2 * kRate; }, 10000));
    client->StopPlayback();
    const QByteArray p = played();
    const auto* samples = reinterpret_cast<const qint16*>(p.constData());
    EXPECT_EQ(samples[kRate - 1], fixture::FixtureLog::sampleOf(log.frameAt(D0, 36060) - 1, 0));
    EXPECT_EQ(samples[kRate], fixture::FixtureLog::sampleOf(log.frameAt(D0, 36120), 0));
}

// An MP2 file decodes past its audio to the end of its last frame and the writer's silence after it.
// A file cut short by a stop at 10:00:20 is read that way to its end, but the segment after it keeps
// its time: the export from 10:00:10 to 10:01:10 holds a minute, the first run where it was recorded,
// the gap after it silent, and the next segment's counter at its place to a few frames.
TEST_F(RecordingsTest, AnMp2FileCutShortKeepsTheNextSegmentAtItsTime)
{
    const int rate = 22050;
    fixture::FixtureLog log(m_dir + QStringLiteral("/mp2"), fixture::Kind::Mp2, rate, 1, 60);
    log.setBaseDay(D0);
    log.writeSegment(D0, 10, 0, 20 * rate);
    log.writeSegment(D0, 10, 1);
    log.setRange(D0, 36000, D0, 36060);
    open(log);
    int32_t rc = -1;
    const std::vector<qint16> got = exportRange(log, 36010, 36070, rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(got.size(), size_t(60 * rate));
    for (const auto& [from, to] : {std::pair{36010, 36020}, std::pair{36060, 36070}}) {
        SCOPED_TRACE(from);
        CounterPlace place(qint16(quint16(log.frameAt(D0, from))), rate);
        place.add(got.data() + (from - 36010) * rate, (to - from) * rate);
        place.finish();
        EXPECT_EQ(place.problem(), QString());
        EXPECT_LE(std::abs(place.largestLag()), 3) << "the counter lies " << place.largestLag() << " frames behind its place";
    }
    // After the codec's tail (at most 1,182 frames), silence up to 10:01:00.
    EXPECT_TRUE(std::all_of(got.begin() + 10 * rate + 1182, got.begin() + 50 * rate, [](qint16 s) { return s == 0; }));
    const std::vector<avclient::AudioGap> gaps = client->ExportGaps();
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_GE(gaps[0].From.Seconds, 36020);
    EXPECT_LT(gaps[0].From.Seconds, 36020 + 1183.0 / rate);
    EXPECT_EQ(gaps[0].To, (avclient::SDate{D0, 36060}));
}

// Hour-long segments: the clock set back by 1.5 s at 10:30:00 puts the rest of the hour in
// 100000a_2.wav, noted from 10:29:58.5. The log goes on to 10:31:40 for every player: its range, a
// seek there and an export across the step, each moment from the recording at the corrected clock.
TEST_F(RecordingsTest, AnHourLongSegmentGoesOnInItsSecondFile)
{
    fixture::FixtureLog log(m_dir + QStringLiteral("/hour"), fixture::Kind::WavPcm, kRate, 1, 1);
    log.setBaseDay(D0);
    // The counter runs on through the step: after it each moment holds what came 1.5 s later.
    log.writeRecording(D0, 10, 0, 1, {run(log, 36000, 0, 1800, Corrected)}, 1800);
    log.writeRecording(D0, 10, 0, 2, {{1798.5, 1900, log.frameAt(D0, 37800)}}, 1900);
    log.noteRuns(D0, 10, 0, 2, QStringLiteral("1798.500000-"));
    log.setRange(D0, 36000, D0, 36000);
    open(log);
    EXPECT_EQ(client->LatestPositionTime(), 36000 + 1899);
    ASSERT_EQ(client->SeekAbsolute(D0, 36000 + 1850), 0);
    EXPECT_TRUE(client->AudioAvailable());
    int32_t rc = -1;
    const std::vector<qint16> got = exportRange(log, 37790, 37810, rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(got.size(), size_t(20 * kRate));
    const qint64 stepAt = qint64(8.5 * kRate);
    for (qint64 i = 0; i < qint64(got.size()); ++i) {
        const qint64 frame = log.frameAt(D0, 37790) + i + (i < stepAt ? 0 : qint64(1.5 * kRate));
        ASSERT_EQ(got[size_t(i)], fixture::FixtureLog::sampleOf(frame, 0)) << "frame " << i;
    }
    EXPECT_TRUE(client->ExportGaps().empty());
}

// The clock set back by an hour at 12:00:30, after a run from 11:59:00: the settings name 11:59 as
// the first segment and 11:02 as the one closed last. The log holds 11:00:30 to 12:00:30 for every
// player, and a seek anywhere in it is taken, before the step's time and after it.
TEST_F(RecordingsTest, AnHourSetBackKeepsBothSidesInTheRange)
{
    fixture::FixtureLog log(m_dir + QStringLiteral("/hourback"), fixture::Kind::WavPcm, kRate, 1, 60);
    log.setBaseDay(D0);
    log.writeSegment(D0, 11, 59);
    log.writeSegment(D0, 12, 0, 30 * kRate);
    log.writeRecording(D0, 11, 0, 1, {run(log, 39600, 30, 60, Corrected)}, 60);
    log.noteRuns(D0, 11, 0, 1, QStringLiteral("30.000000-"));
    log.writeSegment(D0, 11, 1);
    log.writeSegment(D0, 11, 2, 10 * kRate);
    log.setRange(D0, 43140, D0, 39720);
    open(log);
    EXPECT_EQ(client->EarliestPositionDate(), D0);
    EXPECT_EQ(client->EarliestPositionTime(), 39600);
    EXPECT_EQ(client->LatestPositionDate(), D0);
    EXPECT_EQ(client->LatestPositionTime(), 43229);
    const struct {
        float at;
        int32_t rc;
        bool audio;
    } seeks[] = {
        {39630, 0, true},  {39690, 0, true},  {41400, 0, false}, {43170, 0, true},
        {43210, 0, true},  {43240, avclient::avcErrOutOfRange, false}, {39599, avclient::avcErrOutOfRange, false},
    };
    for (const auto& s : seeks) {
        SCOPED_TRACE(s.at);
        ASSERT_EQ(client->SeekAbsolute(D0, s.at), s.rc);
        if (s.rc == 0) {
            EXPECT_EQ(client->CurrentPositionTime(), s.at);
            EXPECT_EQ(client->AudioAvailable(), s.audio);
        }
    }
    // Across the time of the step, as recorded before it.
    int32_t rc = -1;
    const std::vector<qint16> got = exportRange(log, 43190, 43230, rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(misplaced(log, got, {{43190, Corrected}}, 43230), "");
}

// An output that lacks the last segment the first one has (its file not made yet): its range ends
// with its own audio, so an export of it to after that end says where the output's audio ends.
TEST_F(RecordingsTest, EachOutputHasTheRangeItsFilesHold)
{
    fixture::FixtureLog log(m_dir + QStringLiteral("/outputs"), fixture::Kind::WavPcm, kRate, 1, 60);
    log.addOutput(fixture::Kind::WavPcm);
    log.setBaseDay(D0);
    log.writeSegment(D0, 23, 44);
    log.writeSegment(D0, 23, 45, 5 * kRate);
    ASSERT_TRUE(QFile::remove(log.segmentPath(D0, 23, 45, 1)));
    log.setRange(D0, 85440, D0, 85500);
    open(log);
    EXPECT_EQ(client->LatestPositionTime(), 85504);
    client->setCurrentOutput(2);
    EXPECT_EQ(client->LatestPositionTime(), 85499);
    ASSERT_EQ(client->SetStart(D0, 85490), 0);
    ASSERT_EQ(client->SetEnd(D0, 85530), 0);
    EXPECT_EQ(client->EndPositionTime(), 85500);
}

}  // namespace
