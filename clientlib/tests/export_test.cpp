// Export: GetAudioBuffer into the caller's span (continuation, clamping, guard bytes) and
// CreateWavFile over joins, an hour and midnight, to WAV PCM, WAV IMA and MP3, with its refusals.
#include "clientlib/tests/clienttestsupport.h"

#include "shared/audiofiles/avaudio.h"
#include "shared/logtypes/iaudiofile.h"

#include <cstring>
#include <iomanip>
#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace clienttest;
using avclient::CAVClient;

namespace {

// Every span in these tests is placed from this day; times are seconds of a day, so 39600 is
// 11:00:00 and the midnight after it is second 0 of D0 + 1.
const qint32 D0 = day(2026, 1, 14);
// Bytes in one second of the fetched PCM: 44100 frames of 2 channels at 2 bytes, 44100 * 4 =
// 176400. A frame is therefore 4 bytes, and a byte count is divided by 4 to get frames.
constexpr qint64 kBps = 176400;

class ExportTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        // With 120 files to the hour a file spans 30 s. File 119 of hour 10 covers 39570 to 39600,
        // and file 0 of hour 11 begins at 39600; the tests rely on that join.
        log = std::make_unique<fixture::FixtureLog>(m_dir + QStringLiteral("/log"), fixture::Kind::WavPcm, 44100, 2, 120);
        log->setBaseDay(D0);
        // The spans come out as whole files, so there is audio from 39570 although the span starts
        // at 39590, and from 86370 for the one below. Expected positions and gap lengths further
        // down count from those file starts.
        log->writeSpan(D0, 39590, 39610);
        log->writeSpan(D0, 86390, 86400);
        log->writeSpan(D0 + 1, 0, 10);
        log->setRange(D0, 39590, D0 + 1, 0);
        client = std::make_unique<CAVClient>();
        client->setEventSink(&rec);
        client->setGlidewavePlay(std::make_shared<avclient::PlayControl>());
        client->setArvoPath(log->folder().toStdString());
        client->setSampleRate(log->rate());
        client->setNumberChannels(int16_t(log->channels()));
    }
    void TearDown() override
    {
        // The client was given a pointer to rec, and rec, being declared last, is the first member
        // destroyed. Ending the client here means it goes while its event sink still exists.
        client.reset();
        ClientTest::TearDown();
    }
    // The PCM frames of a WAV file the export wrote.
    static QByteArray wavData(const QString& path)
    {
        // A file that can't be opened, or one without a data tag, gives an empty array, so the
        // callers' frame counts fail rather than the helper.
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = f.readAll();
        // The tag is 4 bytes and the length after it another 4, so the samples begin 8 bytes on.
        // The stored length isn't read: everything up to the end of the file is returned, and a
        // size check on the result also covers what follows the samples.
        const qsizetype at = all.indexOf("data");
        return at < 0 ? QByteArray() : all.mid(at + 8);
    }
    // Frames an audio file decodes to.
    static qint64 decodedFrames(const QString& path)
    {
        // Returns -1 when no class takes the file or it can't be opened, which no real frame count
        // can equal.
        auto file = std::dynamic_pointer_cast<IAudioFile>(AVAudio::ChooseAudioClassForFile(path));
        if (!file)
            return -1;
        // Whatever the file's codec, the decoder is asked for 16-bit stereo at 44100. That fixes a
        // frame at 4 bytes and makes the division at the end right for IMA and MP3 alike.
        file->setMemFormat(WaveFormatRecord::pcm(44100, 2, 16));
        if (file->OpenAudioFile(path, fmRead) != 0)
            return -1;
        std::vector<char> b(size_t(kBps) * 2);
        qint64 bytes = 0;
        // Zero and negative results both end the loop, so a read that fails midway shows up as a
        // count that is too low, not as -1.
        for (qint32 n; (n = file->ReadAudioData(b.data(), 1.0f)) > 0;)
            bytes += n;
        (void)file->CloseAudioFile();   // a reader's close loses nothing
        return bytes / 4;
    }
    QString out(const char* name) const { return QDir(m_dir).filePath(QString::fromLatin1(name)); }
    std::unique_ptr<fixture::FixtureLog> log;
    std::unique_ptr<CAVClient> client;
    Recorder rec;
};

TEST_F(ExportTest, FiveSecondsIntoAFiveSecondSpanLeaveTheGuardBytes)
{
    // The 64 bytes beyond the span belong to the vector, so an overrun lands in memory the test
    // owns and changes the 0x5A pattern instead of corrupting the heap.
    std::vector<std::byte> b(size_t(5 * kBps) + 64, std::byte{0x5A});
    std::span<std::byte> span(b.data(), size_t(5 * kBps));
    // The second round asks for 10 s with room for 5: the span's size must win, and both rounds
    // return 5 * 176400 = 882000 bytes.
    for (float seconds : {5.0f, 10.0f}) {
        // Both rounds start at 39590. Closing the reader and setting its remembered end to -1, a
        // second no start can equal, keeps the second round from being taken for a continuation of
        // the first.
        client->CloseGetAudioBuffer();
        client->engine().m_readerEndSecs = -1;
        ASSERT_EQ(client->GetAudioBuffer(span, D0, 39590, seconds), 5 * kBps);
        const auto f = frames(*log, QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(5 * kBps)));
        EXPECT_EQ(f.front(), log->frameAt(D0, 39590));
        EXPECT_TRUE(breaks(*log, f).empty());
        for (size_t i = size_t(5 * kBps); i < b.size(); ++i)
            ASSERT_EQ(b[i], std::byte{0x5A});
    }
}

TEST_F(ExportTest, ContinuationReadsOnAndAnotherStartReopens)
{
    std::vector<std::byte> b(size_t(5 * kBps));
    ASSERT_EQ(client->GetAudioBuffer(b, D0, 39590, 5), 5 * kBps);
    // Kept only to be compared by address; it isn't dereferenced after the next fetch, which might
    // have replaced the reader.
    const auto* reader = client->engine().m_reader.get();
    ASSERT_EQ(client->GetAudioBuffer(b, D0, 39595, 5), 5 * kBps);
    EXPECT_EQ(client->engine().m_reader.get(), reader);   // read on, nothing reopened
    EXPECT_DOUBLE_EQ(client->engine().m_reader->position(), 30);   // from 20 s into the segment, 10 s read
    EXPECT_EQ(log->frameOf(reinterpret_cast<const char*>(b.data())), log->frameAt(D0, 39595));
    // The reader now stands at 39600, so a start of 39596 doesn't join on and has to be sought. A
    // new reader may be given the old one's address, so the frame in the buffer is the proof here,
    // not the pointer.
    ASSERT_EQ(client->GetAudioBuffer(b, D0, 39596, 5), 5 * kBps);
    EXPECT_EQ(log->frameOf(reinterpret_cast<const char*>(b.data())), log->frameAt(D0, 39596));
}

TEST_F(ExportTest, AChainOfContinuationsEqualsOneLongFetchAndKeepsWhatDidNotFit)
{
    // The reference: one fetch of 16 s, running over the join at 39600, against which the chained
    // pieces are compared byte by byte.
    std::vector<std::byte> whole(size_t(16 * kBps));
    ASSERT_EQ(client->GetAudioBuffer(whole, D0, 39590, 16), 16 * kBps);
    // Spans that are not whole reads: the excess of each read waits for the next call.
    std::vector<std::byte> chained;
    double at = 39590;
    // Sizes in bytes, each a multiple of the 4-byte frame: 750 frames, two seconds and two frames,
    // a single frame, 250000 frames, and 16 s. They leave reads cut at awkward places, so bytes
    // left over from one call must come out first in the next.
    const size_t pieces[] = {3000, 176400 * 2 + 8, 4, 1000000, 176400 * 16};
    for (size_t piece : pieces) {
        std::vector<std::byte> b(piece + 16, std::byte{0x77});
        // The start passed as a float is coarser than a frame. Near 39590 floats lie 1/256 s
        // apart, about 172 frames: after the first 3000 bytes the time is 39590.01701, which
        // becomes 39590.015625, some 61 frames early. The client has to treat that as reading on;
        // reopening at the rounded time would repeat frames and fail the comparison below.
        const int64_t n = client->GetAudioBuffer(std::span<std::byte>(b.data(), piece), D0, float(at), 1.5f);
        ASSERT_GT(n, 0);
        ASSERT_LE(size_t(n), piece);
        for (size_t i = piece; i < b.size(); ++i)
            ASSERT_EQ(b[i], std::byte{0x77});
        const size_t before = chained.size();
        chained.insert(chained.end(), b.begin(), b.begin() + n);
        for (size_t i = before; i < chained.size() && i < whole.size(); ++i)
            ASSERT_EQ(chained[i], whole[i]) << "byte " << i << " piece " << piece;
        // Advances by what was really returned, not by the 1.5 s asked for, since a small piece
        // gives less.
        at += double(n) / kBps;
        if (chained.size() >= whole.size())
            break;
    }
    // The pieces may add up to less or more than the reference, so the common length is what gets
    // compared.
    chained.resize(std::min(chained.size(), whole.size()));
    EXPECT_TRUE(std::equal(chained.begin(), chained.end(), whole.begin()));
}

// An event sink that cancels a fetch once. The count lives in the object and isn't reset between
// fetches, so only the very first progress call cancels, and the next fetch with the same sink
// runs to its end.
struct CancelFirst : Recorder {
    int calls = 0;
    void GetAudioBufferProgress(int16_t, bool& cancel) override { cancel = ++calls == 1; }
};

TEST_F(ExportTest, AfterACancelledFetchTheNextSpanStartsWhereItSays)
{
    CancelFirst cancel;
    client->setEventSink(&cancel);
    std::vector<std::byte> b(size_t(5 * kBps));
    EXPECT_EQ(client->GetAudioBuffer(b, D0, 39590, 5), -99);   // stopped after its first second
    // The second read before the stop has already been written to the caller's span, even though
    // the return value is a code and not a byte count.
    EXPECT_EQ(log->frameOf(reinterpret_cast<const char*>(b.data())), log->frameAt(D0, 39590));
    // 39595 is where the cancelled fetch would have ended had it been completed. A client that
    // remembered that end would take this for a continuation and deliver audio from 39591, where
    // the reader really stopped.
    ASSERT_EQ(client->GetAudioBuffer(b, D0, 39595, 5), 5 * kBps);
    EXPECT_EQ(log->frameOf(reinterpret_cast<const char*>(b.data())), log->frameAt(D0, 39595));
    // The local sink is destroyed when the test returns, before TearDown ends the client, so the
    // fixture's recorder must be put back first.
    client->setEventSink(&rec);
}

TEST_F(ExportTest, AnExportWhilePausedFindsItsBuffers)
{
    ASSERT_EQ(client->StartPlayBack(), 0);
    run(300);
    ASSERT_EQ(client->PausePlayback(), 0);
    ASSERT_EQ(client->SetStart(D0, 39592), 0);
    ASSERT_EQ(client->SetEnd(D0, 39598), 0);
    // An empty format leaves the choice to the client, which fills it in with the log's production
    // format.
    std::optional<avclient::CommonFormat> fmt;
    ASSERT_EQ(client->CreateWavFile(out("paused.wav").toStdString(), fmt), 0);
    const auto f = frames(*log, wavData(out("paused.wav")));
    // 39592 to 39598 is 6 s, or 264600 frames. Playback was paused with audio of its own in hand,
    // and none of that may appear in the file.
    ASSERT_EQ(f.size(), size_t(6 * 44100));
    EXPECT_EQ(f.front(), log->frameAt(D0, 39592));
    EXPECT_TRUE(breaks(*log, f).empty());
    // Either flag left set would make the next export refuse: -4 while fetching, -3 while writing.
    EXPECT_FALSE(client->engine().m_fetching);
    EXPECT_FALSE(client->engine().m_writingFile);
}

TEST_F(ExportTest, ChannelModesShapeTheFetchedStereo)
{
    const qint64 first = log->frameAt(D0, 39590);
    const qint16 left = fixture::FixtureLog::sampleOf(first, 0), right = fixture::FixtureLog::sampleOf(first, 1);
    // Were the two channels equal in this frame, a swapped or duplicated channel would look the
    // same as the right one and the cases below would prove nothing.
    ASSERT_NE(left, right);
    struct Case {
        int16_t mode;
        qint16 left, right;
    };
    // The "only" modes silence the other channel with 0; the "dup" modes put the chosen channel on
    // both sides. RightDup stands last, and the checks after the loop depend on it being the mode
    // left set.
    const Case cases[] = {
        {avclient::avcChMdStereo, left, right},   {avclient::avcChMdLeftOnly, left, 0},
        {avclient::avcChMdRightOnly, 0, right},   {avclient::avcChMdLeftDup, left, left},
        {avclient::avcChMdRightDup, right, right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        client->setChannelMode(c.mode);
        EXPECT_EQ(client->ChannelMode(), c.mode);
        // Without the close, the next fetch might be served from bytes read under the previous
        // mode.
        client->CloseGetAudioBuffer();
        // Room for a single frame. 0.001 s would be about 44 frames, so the span limits the result
        // to 4 bytes.
        std::vector<std::byte> b(4);
        ASSERT_EQ(client->GetAudioBuffer(b, D0, 39590, 0.001f), 4);
        qint16 s[2];
        std::memcpy(s, b.data(), 4);
        EXPECT_EQ(s[0], c.left);
        EXPECT_EQ(s[1], c.right);
    }
    // Values outside the five are refused; without a log there is no mode to set or read.
    for (int16_t bad : {int16_t(5), int16_t(-1)}) {
        client->setChannelMode(bad);
        EXPECT_EQ(client->ChannelMode(), avclient::avcChMdRightDup);
    }
    client->setArvoPath("");
    EXPECT_EQ(client->ChannelMode(), -1);
    // Set while there is no log, so it must have no effect: the mode read back below is still
    // RightDup, not LeftOnly.
    client->setChannelMode(avclient::avcChMdLeftOnly);
    client->setArvoPath(log->folder().toStdString());
    EXPECT_EQ(client->ChannelMode(), avclient::avcChMdRightDup);   // kept from before the close
}

TEST_F(ExportTest, BadSpansGiveCodes)
{
    std::vector<std::byte> b(1024);
    EXPECT_EQ(client->GetAudioBuffer({}, D0, 39590, 5), -2);
    // A length of zero or less isn't an error: it fetches nothing and returns 0 bytes, whereas an
    // empty span, with nowhere to write, gives -2.
    EXPECT_EQ(client->GetAudioBuffer(b, D0, 39590, 0), 0);
    EXPECT_EQ(client->GetAudioBuffer(b, D0, 39590, -3), 0);
    // NaN compares false with everything, so a plain check for a time below or above the range
    // would let it through; it has to end in the same -12 as a day outside the log.
    EXPECT_EQ(client->GetAudioBuffer(b, D0, std::numeric_limits<float>::quiet_NaN(), 1), -12);
    EXPECT_EQ(client->GetAudioBuffer(b, 99999999, 0, 1), -12);
    EXPECT_EQ(client->GetAudioBuffer(b, D0 + 3, 0, 1), -12);   // nothing recorded there
    // This client never had a log folder set, which is answered with -1 before the day or time
    // matters.
    CAVClient none;
    EXPECT_EQ(none.GetAudioBuffer(b, D0, 0, 1), -1);
}

TEST_F(ExportTest, CreateWavFileMatchesTheRampOverJoinsHourAndMidnight)
{
    struct Case {
        qint32 d1;
        float t1;
        qint32 d2;
        float t2;
        qint64 frames;
        qint32 firstDay;
        double firstSecond;
    };
    // Both ranges put their join in the middle, 5 s on either side, so a frame lost or doubled
    // there shifts the second half and shows up as a break in the counter.
    const Case cases[] = {
        {D0, 39595, D0, 39605, 10 * 44100, D0, 39595},            // a segment join and an hour
        {D0, 86395, D0 + 1, 5, 10 * 44100, D0, 86395},            // midnight
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t1);
        ASSERT_EQ(client->SetStart(c.d1, c.t1), 0);
        ASSERT_EQ(client->SetEnd(c.d2, c.t2), 0);
        // 16 bits under WAVE format tag 1, plain PCM, so the file's samples can be compared with
        // the log's exactly.
        std::optional<avclient::CommonFormat> fmt = avclient::CommonFormat{2, 44100, 2, 0, 16, 1, 0, {}};
        const QString path = out("range.wav");
        ASSERT_EQ(client->CreateWavFile(path.toStdString(), fmt, 0, true), 0);   // one name for every case
        const auto f = frames(*log, wavData(path));
        ASSERT_EQ(qint64(f.size()), c.frames);
        EXPECT_EQ(f.front(), log->frameAt(c.firstDay, c.firstSecond));
        EXPECT_TRUE(breaks(*log, f).empty());
        // An empty list means no silence was put in: neither the file join nor midnight counts as
        // a gap.
        EXPECT_TRUE(client->ExportGaps().empty());
    }
}

// Markers between frames: the export runs from the frame holding the start to the one holding the
// stop marker, whatever the fractions.
TEST_F(ExportTest, AnExportBetweenFramesRunsFromTheStartsFrameToTheStopsFrame)
{
    // The last two are 3/256 and 255/256, which a float holds exactly at this size. 0.3 and 0.7
    // are not: they become 77/256 and 179/256, because floats near 39592 are 1/256 s apart.
    const double fractions[] = {0.3, 0.7, 0.01171875, 0.99609375};
    for (const double a : fractions) {
        for (const double b : fractions) {
            const float start = float(39592 + a), end = float(39597 + b);
            SCOPED_TRACE(testing::Message() << std::setprecision(12) << start << " to " << end);
            ASSERT_EQ(client->SetStart(D0, start), 0);
            ASSERT_EQ(client->SetEnd(D0, end), 0);
            std::optional<avclient::CommonFormat> fmt;
            const QString path = out("between.wav");
            ASSERT_EQ(client->CreateWavFile(path.toStdString(), fmt, 0, true), 0);
            const auto f = frames(*log, wavData(path));
            // Worked out from the rounded floats, as those are all the client receives. For 0.3 to
            // 0.7: the start falls in frame 13264 of its second (77/256 * 44100 = 13264.45), the
            // end in frame 30835, so the file holds 5 * 44100 + 30835 - 13264 = 238071 frames. The
            // stop's own frame is not included.
            const qint64 first = qint64(std::floor(double(start) * 44100)), last = qint64(std::floor(double(end) * 44100));
            ASSERT_EQ(qint64(f.size()), last - first);
            // Counted from the day's first frame by whole frames, which avoids a second rounding
            // of the fractional time in the expected value.
            EXPECT_EQ(f.front(), log->frameAt(D0, 0) + first);
            EXPECT_TRUE(breaks(*log, f).empty());
        }
    }
}

// A segment's file gives the export its frames up to its last one, and nothing past its span: a
// frame more than the span (a file a writer made too long, a codec's padding) would read one moment
// twice and move every later frame; a frame short of it leaves that moment unrecorded, silence at its
// place, and the next segment's first frame at its own.
TEST_F(ExportTest, ASegmentGivesItsFramesUpToItsLastAndNothingPastItsSpan)
{
    // The counter value the next file's first frame must have, whatever the length of the file
    // before it.
    const qint64 join = log->frameAt(D0, 39600);   // where 11:00:00 begins
    const struct {
        const char* what;
        qint64 frames;        // in the file of 10:59:30-11:00:00
    } cases[] = {
        {"a frame past its span", 30 * 44100 + 1},
        {"its span", 30 * 44100},
        {"a frame short of its span", 30 * 44100 - 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is replaced by one of the case's length. The neighbour starting at 39600 stays
        // as SetUp wrote it, so only the end of this file varies.
        ASSERT_TRUE(QFile::remove(log->segmentPath(D0, 10, 119)));
        log->writeSegment(D0, 10, 119, c.frames);
        ASSERT_EQ(client->SetStart(D0, 39595), 0);
        ASSERT_EQ(client->SetEnd(D0, 39605), 0);
        std::optional<avclient::CommonFormat> fmt;
        const QString path = out(("lastframe" + std::to_string(++n) + ".wav").c_str());
        ASSERT_EQ(client->CreateWavFile(path.toStdString(), fmt, 0, true), 0);
        const auto f = frames(*log, wavData(path));
        // The length is the same in all three cases: the extra frame is dropped and the missing
        // one is filled in, so the file is always 441000 frames.
        ASSERT_EQ(qint64(f.size()), 10 * 44100);
        EXPECT_EQ(f.front(), log->frameAt(D0, 39595));
        // The export starts 5 s before the join, so index 220499 is the last frame ahead of it and
        // 220500 the first one after.
        const size_t last = 5 * 44100 - 1;   // the frame before 11:00:00
        EXPECT_EQ(f[last - 1], join - 2);
        // With 1322999 frames in the file this moment has no audio and holds silence, which reads
        // as 0; otherwise it is the frame directly before the join.
        EXPECT_EQ(f[last], c.frames < 30 * 44100 ? 0 : join - 1);
        EXPECT_EQ(f[last + 1], join);
        EXPECT_EQ(f.back(), log->frameAt(D0, 39605) - 1);
        // A single missing frame is enough to be reported as a gap, while a surplus one that was
        // dropped isn't reported.
        EXPECT_EQ(client->ExportGaps().size(), c.frames < 30 * 44100 ? 1u : 0u);
    }
}

// A file that holds more than its span and a codec frame was made by a writer that ran on past it
// (a recording run's first file held its first hand-over beyond it, and so did a file a stall or a
// device's restart made longer), and the next file goes on from where it ends: all of it is the
// log's audio, in the order the files hold it, and no frame of the counter is lost.
TEST_F(ExportTest, AFileThatRanOnPastItsSpanGivesAllItHolds)
{
    const struct {
        const char* what;
        qint64 frames;   // in the file of 10:59:30-11:00:00; the file of 11:00:00 goes on from there
    } cases[] = {
        {"a run's first file, a hand-over of a second past its span", 31 * 44100},
        {"a file a stall made 2.5 s longer", 32 * 44100 + 22050},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter at the start of the first file, 39570. The second file's values are derived
        // from it, not from the clock.
        const qint64 first = log->frameAt(D0, 39570);
        ASSERT_TRUE(QFile::remove(log->segmentPath(D0, 10, 119)));
        ASSERT_TRUE(QFile::remove(log->segmentPath(D0, 11, 0)));
        log->writeSegment(D0, 10, 119, c.frames);
        // The second file's counter is started where the first file's ended. With 31 s in the
        // first, the file named for 11:00:00 begins one second later in the counter than the clock
        // would put it.
        log->writeSegment(D0, 11, 0, -1, first + c.frames);
        ASSERT_EQ(client->UpdateLogRange(false), 0);
        ASSERT_EQ(client->SetStart(D0, 39595), 0);
        ASSERT_EQ(client->SetEnd(D0, 39605), 0);
        std::optional<avclient::CommonFormat> fmt;
        const QString path = out(("ranon" + std::to_string(++n) + ".wav").c_str());
        ASSERT_EQ(client->CreateWavFile(path.toStdString(), fmt, 0, true), 0);
        // From 10:59:55 to the first file's end, then the next file's first five seconds.
        const auto f = frames(*log, wavData(path));
        // The start marker lies 25 s into the first file. With 31 s in it, 6 s are left and 5 s of
        // the next follow: 11 s, 485100 frames. With 32.5 s it is 7.5 + 5 = 12.5 s, 551250 frames.
        // Both are longer than the 10 s between the markers.
        ASSERT_EQ(qint64(f.size()), c.frames - 25 * 44100 + 5 * 44100);
        // Checks that the counter runs on by one through the join, so the surplus is neither cut
        // nor repeated.
        for (size_t i = 0; i < f.size(); ++i)
            ASSERT_EQ(f[i], log->frameAt(D0, 39595) + qint64(i)) << "frame " << i;
    }
}

TEST_F(ExportTest, ARangeWithoutAudioMakesNoFileAndSaysSo)
{
    struct Case {
        const char* what;
        float start, end;   // seconds of D0; end -1: the stop marker unset
        int32_t rc;
        qint64 frames;      // of the file written
        double firstSecond;
    };
    // The first two ranges touch no recorded file. The third starts in the gap and reaches audio
    // at 86370, where the file holding 86390 begins: 70 s of silence, then 10 s of audio. A frames
    // value of -1 stands for no file expected.
    const Case cases[] = {
        {"inside a gap", 40000, 40100, avclient::avcErrNoAudio, -1, 0},
        {"no stop marker", 40000, -1, avclient::avcErrNoAudio, -1, 0},
        {"from a gap into audio", 86300, 86380, avclient::avcOK, 80 * 44100, 86370},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(client->SetStart(D0, c.start), 0);
        ASSERT_EQ(client->SetEnd(c.end < 0 ? -1 : D0, c.end), 0);
        const QString path = out("gap.wav");
        // The cases share one name and don't ask for replacement, so a file left behind would
        // cause a refusal and also spoil the check on whether this case made one.
        QFile::remove(path);
        std::optional<avclient::CommonFormat> fmt;
        EXPECT_EQ(client->CreateWavFile(path.toStdString(), fmt), c.rc);
        EXPECT_EQ(QFileInfo::exists(path), c.frames >= 0);
        if (c.frames >= 0) {
            // The audio at its place, after the gap's silence.
            const auto f = frames(*log, wavData(path));
            ASSERT_EQ(qint64(f.size()), c.frames);
            // 86370 - 86300 = 70 s, so the first recorded frame stands at index 70 * 44100 =
            // 3087000 and everything before it must be 0.
            const size_t first = size_t((c.firstSecond - c.start) * 44100);
            EXPECT_EQ(f[first], log->frameAt(D0, c.firstSecond));
            EXPECT_TRUE(std::all_of(f.begin(), f.begin() + qsizetype(first), [](qint64 v) { return v == 0; }));
            const std::vector<avclient::AudioGap> gaps = client->ExportGaps();
            ASSERT_EQ(gaps.size(), 1u);
            // The gap is reported as far as it lies in the export: it begins at the start marker,
            // although the log has been without audio since long before that.
            EXPECT_EQ(gaps[0], (avclient::AudioGap{{D0, c.start}, {D0, float(c.firstSecond)}}));
        }
        // Must hold after a refusal too, or the next case would be turned away with -3.
        EXPECT_FALSE(client->engine().m_writingFile);
    }
}

TEST_F(ExportTest, OnlyAFileOrLinkIsReplacedAndOnlyWhenAsked)
{
    ASSERT_EQ(client->SetStart(D0, 39592), 0);
    ASSERT_EQ(client->SetEnd(D0, 39594), 0);
    const QByteArray old("an earlier export");
    auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    // Gives one letter for what stands at a path, 'n' for nothing. It uses lstat, which doesn't
    // follow links, so a link is seen as 'l' and not as the file it points to.
    auto kind = [](const QString& path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return 'n';
        return S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l' : S_ISFIFO(st.st_mode) ? 'p'
             : S_ISSOCK(st.st_mode) ? 's' : S_ISCHR(st.st_mode) ? 'c' : S_ISDIR(st.st_mode) ? 'd' : '?';
    };
    const QString target = out("target.txt");
    ASSERT_TRUE(writeFile(target, old));
    // Declared outside the lambda so that the socket stays open through the export and is closed
    // after the loop.
    int socketFd = -1;
    auto bindSocket = [&](const QString& p) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(p);
        // sun_path is a short fixed array. The name must leave room for its terminating zero,
        // which the zeroed struct supplies; a longer path makes the set-up fail, and so the test.
        if (size_t(name.size()) >= sizeof a.sun_path)
            return false;
        std::memcpy(a.sun_path, name.constData(), size_t(name.size()));
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        return socketFd >= 0 && ::bind(socketFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    };
    struct Case {
        const char* what;
        std::function<bool(const QString&)> make;   // what stands at the name before the export
        bool replace;
        int32_t rc;
        char kindAfter;
    };
    // Without replacement anything at the name is refused. With it only a file or a link gives
    // way, and a FIFO, socket or device keeps its kind. Replacing a link turns the name itself
    // into a regular file; it doesn't write through to the target.
    const Case cases[] = {
        {"nothing", [](const QString&) { return true; }, false, avclient::avcOK, 'f'},
        {"a file", [&](const QString& p) { return writeFile(p, old); }, false, avclient::avcErrDestination, 'f'},
        {"a file, replaced", [&](const QString& p) { return writeFile(p, old); }, true, avclient::avcOK, 'f'},
        {"a link", [&](const QString& p) { return QFile::link(target, p); }, false, avclient::avcErrDestination, 'l'},
        {"a link, replaced", [&](const QString& p) { return QFile::link(target, p); }, true, avclient::avcOK, 'f'},
        {"a FIFO", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, true,
         avclient::avcErrDestination, 'p'},
        {"a socket", bindSocket, true, avclient::avcErrDestination, 's'},
        {"a device node",
         [](const QString& p) { return ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         true, avclient::avcErrDestination, 'c'},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new name for each case, since the refused objects are left standing.
        const QString path = out("dest") + QString::number(++n) + QStringLiteral(".wav");
        if (!c.make(path)) {
            // Failing to set a case up ends the test, except for the device node, which is
            // skipped.
            ASSERT_EQ(std::string(c.what), "a device node") << std::strerror(errno);
            continue;   // making device nodes needs the privilege to
        }
        std::optional<avclient::CommonFormat> fmt;
        EXPECT_EQ(client->CreateWavFile(path.toStdString(), fmt, 0, c.replace), c.rc);
        EXPECT_EQ(kind(path), c.kindAfter);
        if (c.rc == avclient::avcOK) {
            EXPECT_EQ(frames(*log, wavData(path)).size(), size_t(2 * 44100));
        } else if (c.kindAfter == 'f') {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), old);
        }
    }
    if (socketFd >= 0)
        ::close(socketFd);
    // What a replaced link pointed to is left as it was.
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), old);
}

TEST_F(ExportTest, CompressedDestinationsHoldTheFrames)
{
    ASSERT_EQ(client->SetStart(D0, 39592), 0);
    ASSERT_EQ(client->SetEnd(D0, 39604), 0);
    // 4 bits a sample under WAVE format tag 17, IMA ADPCM.
    std::optional<avclient::CommonFormat> ima = avclient::CommonFormat{2, 44100, 2, 0, 4, 17, 0, {}};
    ASSERT_EQ(client->CreateWavFile(out("ima.wav").toStdString(), ima), 0);
    const qint64 imaFrames = decodedFrames(out("ima.wav"));
    // IMA ADPCM is stored in blocks, and the last may be filled up beyond the audio. At least the
    // 529200 frames of the 12 s must be there, and at most 2048 more.
    EXPECT_GE(imaFrames, 12 * 44100);
    EXPECT_LE(imaFrames, 12 * 44100 + 2048);
    std::optional<avclient::CommonFormat> mp3 = avclient::CommonFormat{4, 44100, 2, 128, 16, 0, 0, {}};
    ASSERT_EQ(client->CreateWavFile(out("range.mp3").toStdString(), mp3), 0);
    // MP3 codes 1152 samples at a time, and 529200 / 1152 = 459.375 is not whole. An exact count
    // therefore needs the encoder's delay and padding left out when the file is read back.
    EXPECT_EQ(decodedFrames(out("range.mp3")), 12 * 44100);
}

TEST_F(ExportTest, BlocksProgressProductionFormatAndCancel)
{
    ASSERT_EQ(client->SetStart(D0, 39592), 0);
    ASSERT_EQ(client->SetEnd(D0, 39604), 0);   // 12 s: blocks of 5, 5 and 2
    std::optional<avclient::CommonFormat> fmt;
    ASSERT_EQ(client->CreateWavFile(out("prod.wav").toStdString(), fmt), 0);
    // The format passed in empty comes back holding what was used, so the caller learns the file's
    // real format.
    ASSERT_TRUE(fmt.has_value());
    EXPECT_EQ(fmt->FormatType, 2);
    EXPECT_EQ(fmt->SampleRate, 44100);
    // 7 of the 12 seconds is 58.3 percent, inside the second block. Reports made only at the end
    // of a block would give about 42, 83 and 100, so this asks for progress within blocks.
    EXPECT_NE(std::find(rec.createProgress.begin(), rec.createProgress.end(), 58), rec.createProgress.end());
    EXPECT_EQ(rec.createProgress.back(), 100);
    EXPECT_EQ(wavData(out("prod.wav")).size(), 12 * kBps);

    rec.cancelCreate = true;
    // A cancelled export also returns 0, the same as a finished one; the sign of the cancel is
    // that no file remains.
    ASSERT_EQ(client->CreateWavFile(out("cancel.wav").toStdString(), fmt), 0);
    EXPECT_FALSE(QFile::exists(out("cancel.wav")));
}

TEST_F(ExportTest, AnExportWhilePlayingStopsAndRestarts)
{
    ASSERT_EQ(client->SetStart(D0, 39592), 0);
    ASSERT_EQ(client->SetEnd(D0, 39597), 0);
    ASSERT_EQ(client->StartPlayBack(), 0);
    run(500);
    // Drops the events of the start of playback, so the first and last entries checked below are
    // those the export caused.
    rec.events.clear();
    std::optional<avclient::CommonFormat> fmt;
    ASSERT_EQ(client->CreateWavFile(out("p.wav").toStdString(), fmt), 0);
    ASSERT_GE(rec.stopped.size(), 1u);
    // The stop carries its own code, which lets a listener tell a stop made for an export from one
    // the user asked for.
    EXPECT_EQ(rec.stopped.back(), avclient::avcBufferGeneration);
    EXPECT_EQ(rec.events.front(), "Paused");
    EXPECT_EQ(rec.events.back(), "Playing");
    EXPECT_TRUE(client->AudioPlaying());
    EXPECT_EQ(client->SampleRate(), 44100);
    client->StopPlayback();
}

TEST_F(ExportTest, Refusals)
{
    std::optional<avclient::CommonFormat> fmt;
    const std::string path = out("r.wav").toStdString();
    EXPECT_EQ(client->CreateWavFile(path, fmt), -10);   // no start marker
    auto& e = client->engine();
    // The markers are written straight into the engine, so what is tested is the check
    // CreateWavFile makes itself, not one in SetStart or SetEnd.
    e.m_startDate = D0 - 1;
    e.m_startTime = 0;
    EXPECT_EQ(client->CreateWavFile(path, fmt), -10);   // before the range
    // Each fault is put right before the next is made, so a code can have only one cause.
    ASSERT_EQ(client->SetStart(D0, 39592), 0);
    e.m_endDate = D0 + 2;
    e.m_endTime = 0;
    EXPECT_EQ(client->CreateWavFile(path, fmt), -11);
    ASSERT_EQ(client->SetEnd(D0, 39600), 0);
    e.m_writingFile = true;
    EXPECT_EQ(client->CreateWavFile(path, fmt), -3);
    e.m_writingFile = false;
    e.m_fetching = true;
    EXPECT_EQ(client->CreateWavFile(path, fmt), -4);
    e.m_fetching = false;
    // A directory at the destination name has its own code, -8.
    QDir().mkpath(out("adir.wav"));
    EXPECT_EQ(client->CreateWavFile(out("adir.wav").toStdString(), fmt), -8);
    std::optional<avclient::CommonFormat> odd = avclient::CommonFormat{2, 33075, 2, 0, 16, 1, 0, {}};
    EXPECT_EQ(client->CreateWavFile(path, odd), -2);
    const QString ini = CLog::SettingsFilePath(log->folder());
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    f.close();
    // Opening with Truncate and closing at once leaves the log's settings file in place but empty.
    // Both the export and the fetch then answer 99, a positive number that is not a byte count
    // here.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.close();
    EXPECT_EQ(client->CreateWavFile(path, fmt), 99);
    std::vector<std::byte> b(100);
    EXPECT_EQ(client->GetAudioBuffer(b, D0, 39592, 1), 99);
    // Puts the saved settings back, so the log is whole again before the fixture ends the client.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(saved);
    f.close();
    CAVClient none;
    EXPECT_EQ(none.CreateWavFile(path, fmt), -1);
}

}  // namespace
