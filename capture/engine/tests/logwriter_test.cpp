// A log's writer driven as the event loop drives it: plans and commands made here, its answers
// collected. One path for every segment length; a stop that is done when it says so; the WAV of an
// output written through it continued once its conversion is taken back; a disk that stalls past
// the bound; what an audio class throws; a preparation tried again with another silence size.
#include "capture/engine/logwriter.h"
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/readback.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/codecfilesupport.h"
#include "shared/logmodel/chourlyinf.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/polling.h"
#include "testsupport/standintool.h"
#include "testsupport/testsandbox.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/programthreads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

namespace {

using namespace enginetest;

constexpr int kRate = 8000;   // mono 16-bit: 16000 bytes a second
constexpr qint64 kSecond = 2 * kRate;

// A frame counter from frame `from` on, `frames` long.
QByteArray ramp(qint64 from, qint64 frames)
{
    QByteArray bytes(frames * 2, '\0');
    auto* s = reinterpret_cast<qint16*>(bytes.data());
    for (qint64 i = 0; i < frames; ++i)
        s[i] = qint16(from + i);
    return bytes;
}

// Every sample of a WAV file as 16-bit mono PCM at rate.
std::vector<qint16> samplesOf(const QString& path, int rate = kRate)
{
    return readBack(path, rate);
}

// Whether samples hold `silent` frames of silence from `at`, then the counter from `first` on to
// their end (or for `frames` frames).
::testing::AssertionResult silenceThenCounter(const std::vector<qint16>& samples, size_t at, size_t silent, qint64 first,
                                              qint64 frames = -1)
{
    if (samples.size() < at + silent)
        return ::testing::AssertionFailure() << "only " << samples.size() << " frames";
    for (size_t i = at; i < at + silent; ++i)
        if (samples[i] != 0)
            return ::testing::AssertionFailure() << "frame " << i << " holds " << samples[i] << ", not silence";
    const size_t end = frames < 0 ? samples.size() : at + silent + size_t(frames);
    if (samples.size() < end)
        return ::testing::AssertionFailure() << "only " << samples.size() << " frames, not " << end;
    for (size_t i = at + silent; i < end; ++i)
        if (quint16(samples[i]) != quint16(first + qint64(i - at - silent)))
            return ::testing::AssertionFailure() << "frame " << i << " holds " << samples[i];
    return ::testing::AssertionSuccess();
}

// A PCM WAV writer whose writes or close throw where the test says (an audio class that fails
// in a way nobody foresaw).
class ThrowingWav : public CAudioACM {
public:
    std::function<void(int call)> onWrite;   // the n-th write (from 1)
    std::function<void()> onClose;
    qint32 WriteAudioData(const void* data, qint32 bytes) override
    {
        if (onWrite)
            onWrite(++m_writes);
        return CAudioACM::WriteAudioData(data, bytes);
    }
    qint32 CloseAudioFile() override
    {
        if (onClose && AudioOpen())
            onClose();
        return CAudioACM::CloseAudioFile();
    }

private:
    int m_writes = 0;
};

std::shared_ptr<IAudioFile> fileOf(const std::shared_ptr<IAudioFormat>& format)
{
    return std::dynamic_pointer_cast<IAudioFile>(format);
}

class LogWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_zone = platform::Clock::timeZone();
        platform::Clock::setTimeZone(QTimeZone::utc());
        CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
        m_folder = testsupport::makeTempFolder(QStringLiteral("writer"));
        m_hour = m_folder + QStringLiteral("/20250601/1000");
        ASSERT_TRUE(QDir().mkpath(m_hour));
        m_writer = std::make_unique<LogWriter>();
        LogWriter* w = m_writer.get();
        QObject::connect(w, &LogWriter::SegmentPrepared, [this](quint64, const PrepareOutcome& o) { prepared.push_back(o); });
        QObject::connect(w, &LogWriter::SegmentClosed,
                         [this](const LogWriter::CloseReport&, const CloseOutcome& o) { closed.push_back(o); });
        QObject::connect(w, &LogWriter::SegmentWarning, [this](quint64, const CBDErr& e) { warnings << e.description; });
        QObject::connect(w, &LogWriter::RecordingBegan, [this](quint64, const QString& note) { notes << note; });
        QObject::connect(w, &LogWriter::WriterFailed, [this](const QString& d) { failures << d; });
        QObject::connect(w, &LogWriter::Behind, [this] { ++behind; });
        QObject::connect(w, &LogWriter::CaughtUp, [this](double seconds) { caughtUp.push_back(seconds); });
        QObject::connect(w, &LogWriter::Stopped, [this] { ++stopped; });
    }
    void TearDown() override
    {
        m_writer.reset();
        platform::Clock::setTimeZone(m_zone);
    }
    QString file(const char* name) const { return m_hour + QLatin1Char('/') + QLatin1String(name); }

    // The plan of the 10:00 segment of 1 June 2025 with these outputs (output n named 100000<a+n>).
    std::shared_ptr<SegmentPlan> plan(quint64 segment, const std::vector<std::shared_ptr<IAudioFile>>& files,
                                      qint64 segmentSeconds = 3600, bool startsRecording = false, double bufLenSecs = 1,
                                      int rate = kRate)
    {
        auto p = std::make_shared<SegmentPlan>();
        p->segment = segment;
        p->hourFolder = m_hour;
        p->memFormat = WaveFormatRecord::pcm(quint32(rate), 1, 16);
        p->bufLenSecs = bufLenSecs;
        p->silenceBytes = qint32(bufLenSecs * 2 * rate);
        p->segmentSeconds = segmentSeconds;
        p->startsRecording = startsRecording;
        p->daySerial = DateTimeUtilities::DaySerial(QDate(2025, 6, 1));
        p->segmentStartSeconds = 10 * 3600;
        for (size_t n = 0; n < files.size(); ++n) {
            OutputPlan output;
            output.file = files[n];
            output.formatType = std::dynamic_pointer_cast<IAudioFormat>(files[n])->FormatType();
            output.ownName = m_hour + QStringLiteral("/100000") + QChar(QLatin1Char('a').unicode() + int(n)) +
                             QLatin1Char('.') + GetFormatExtension(output.formatType);
            output.tolerance = 2;
            p->outputs.push_back(std::move(output));
        }
        return p;
    }
    bool settle() { return testsupport::pollUntil([this] { return !m_writer->Busy(); }, 60000); }
    LogWriter& writer() { return *m_writer; }
    // Seconds of the counter, a buffer a second, from frame `from`.
    void writeSeconds(quint64 segment, qint64 from, int seconds, qint64 landing = -1)
    {
        for (int s = 0; s < seconds; ++s) {
            const QByteArray buffer = ramp(from + qint64(s) * kRate, kRate);
            writer().Write(segment, buffer.constData(), qint32(buffer.size()), landing);
        }
    }
    LogWriter::CloseReport report(quint64 segment)
    {
        LogWriter::CloseReport r;
        r.segment = segment;
        return r;
    }

    std::vector<PrepareOutcome> prepared;
    std::vector<CloseOutcome> closed;
    QStringList warnings;
    QStringList notes;
    QStringList failures;
    int behind = 0;
    std::vector<double> caughtUp;
    int stopped = 0;

private:
    QTimeZone m_zone;
    QString m_folder;
    QString m_hour;
    std::unique_ptr<LogWriter> m_writer;

protected:
    QString hour() const { return m_hour; }
    QString logFolder() const { return m_folder; }
};

// Holds the writer's thread at its command gate until released (a disk that stalls). The held
// thread keeps the gate's state for as long as it waits: it may still be waking when the gate is gone.
class HeldWriter {
public:
    explicit HeldWriter(LogWriter& writer) : m_writer(writer), m_state(std::make_shared<State>())
    {
        writer.setTestGate(LogWriter::Gate::Command, [state = m_state] {
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&] { return state->open; });
        });
    }
    ~HeldWriter() { release(); }
    void release()
    {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->changed.notify_all();
        m_writer.setTestGate(LogWriter::Gate::Command, {});
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
    };
    LogWriter& m_writer;
    std::shared_ptr<State> m_state;
};

// A start late in a one-minute and in a one-hour segment takes the one road: the silence up to
// where its first buffer lands, then every buffer, in each output; the files close whole and read
// back as such by an outside reader. Buffers before the first that found no room (a disk that
// stalled) lie inside that silence: they add none of their own.
TEST_F(LogWriterTest, ShortAndLongSegmentsTakeTheOneRoad)
{
    writer().setWhenFull(LogWriter::WhenFull::OweSilence);
    struct Case {
        qint64 segmentSeconds;
        int landingSeconds;
        int owedSeconds;   // buffers just before the first that found no room
        const char* note;
    } cases[] = {
        {60, 20, 0, "Recording began at 10:00:20.000, 20.0 s into its segment: the segment's files begin with 20.0 s "
                    "of silence"},
        {3600, 3500, 0, "Recording began at 10:58:20.000, 3500.0 s into its segment: the segment's files begin with 3500.0 s "
                        "of silence"},
        {60, 20, 8, "Recording began at 10:00:20.000, 20.0 s into its segment: the segment's files begin with 20.0 s "
                    "of silence"},
    };
    quint64 segment = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.segmentSeconds << " s, " << c.owedSeconds << " s owed");
        QDir(hour()).removeRecursively();
        notes.clear();
        const auto pcm = fileOf(wavFormat(kRate, 1));
        const auto mp3 = fileOf(codecFormat(4, kRate, 1, 32));
        writer().Prepare(plan(++segment, {pcm, mp3}, c.segmentSeconds, true));
        if (c.owedSeconds > 0) {
            ASSERT_TRUE(settle());
            {
                HeldWriter held(writer());
                // A segment nobody prepared fills the queue; the segment's own buffers then find no room.
                writeSeconds(1000 + segment, 0, int(LogWriter::kQueueSeconds));
                writeSeconds(segment, 0, c.owedSeconds);
            }
            ASSERT_TRUE(settle());
        }
        writeSeconds(segment, 0, 5, c.landingSeconds * kSecond);
        writer().Close(segment, CloseKind::Full, report(segment));
        ASSERT_TRUE(settle());
        ASSERT_FALSE(prepared.empty());
        EXPECT_TRUE(prepared.back().ready);
        ASSERT_FALSE(closed.empty());
        EXPECT_TRUE(closed.back().failures.empty());
        EXPECT_TRUE(silenceThenCounter(samplesOf(file("100000a.wav")), 0, size_t(c.landingSeconds) * kRate, 0, 5 * kRate));
        for (const char* name : {"100000a.wav", "100000b.mp3"}) {
            const auto seconds = testsupport::ffprobeDuration(file(name));
            ASSERT_TRUE(seconds.has_value()) << name;
            EXPECT_NEAR(*seconds, c.landingSeconds + 5.0, 0.2) << name;
        }
        EXPECT_EQ(notes, QStringList{QString::fromLatin1(c.note)});
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    }
}

// The silence of a start late in a one-hour segment costs the disk nothing in any WAV: PCM and IMA
// ADPCM outputs and the WAVs of the MP3 and WMA outputs written through one hold it as a hole the
// file system need not store, while their audio is all there (the length each states).
TEST_F(LogWriterTest, ALateStartsSilenceIsAHoleInEveryWav)
{
    const quint64 segment = 3;
    writer().Prepare(plan(segment,
                          {fileOf(wavFormat(kRate, 1)), fileOf(wavFormat(kRate, 1, 17)), fileOf(codecFormat(4, kRate, 1, 32, true)),
                           fileOf(wmaFormat(1, true))},
                          3600, true));
    constexpr int kLanding = 3540;
    writeSeconds(segment, 0, 5, kLanding * kSecond);
    writer().Close(segment, CloseKind::Full, report(segment));
    ASSERT_TRUE(settle());
    ASSERT_FALSE(closed.empty());
    EXPECT_TRUE(closed.back().failures.empty());
    for (const char* name : {"100000a.wav", "100000b.wav", ".100000c.mp3.wav", ".100000d.wma.wav"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file(name)).constData(), &st), 0);
        EXPECT_LT(qint64(st.st_blocks) * 512, 4 * 1024 * 1024) << "of " << st.st_size << " bytes";
        const auto seconds = testsupport::ffprobeDuration(file(name));
        ASSERT_TRUE(seconds.has_value());
        EXPECT_NEAR(*seconds, kLanding + 5.0, 0.2);
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// Stopped says every file of the log is closed under its name: the folder may go at once, and
// nothing is told of it afterwards.
TEST_F(LogWriterTest, AStopIsDoneWhenItIsToldAndTheFolderCanGoAtOnce)
{
    const quint64 segment = 7;
    writer().Prepare(plan(segment, {fileOf(wavFormat(kRate, 1)), fileOf(codecFormat(4, kRate, 1, 32)),
                                    fileOf(codecFormat(4, kRate, 1, 32, true))}));
    writeSeconds(segment, 0, 3);
    writer().Close(segment, CloseKind::Full, report(segment));
    writer().Stop();
    QStringList atTheStop;
    bool removed = false;
    QObject::connect(&writer(), &LogWriter::Stopped, [&] {
        atTheStop = QDir(hour()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        removed = QDir(logFolder()).removeRecursively();
    });
    ASSERT_TRUE(testsupport::pollUntil([&] { return stopped == 1; }, 60000));
    EXPECT_EQ(atTheStop, (QStringList{QStringLiteral(".100000c.mp3.wav"), QStringLiteral("100000a.wav"),
                                      QStringLiteral("100000b.mp3")}))
        << "closed under their names; the WAV of the output written through it waits for its conversion";
    EXPECT_TRUE(removed);
    ASSERT_TRUE(settle());
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].conversions.size(), 1u);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

// A start inside a segment whose WMA output is written through a WAV still waiting for its
// conversion: the writer waits for the conversion to be taken back (the event loop does not), then
// the earlier WAV is the head of the new one and its held copy goes once the new WAV is closed.
TEST_F(LogWriterTest, AWmaThroughAWavContinuesItsWavOnceItsConversionIsTakenBack)
{
    constexpr int kWmaRate = 22050;   // the profile's, the WAV's: mono 22.05 kHz
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "its conversion queued" : "no conversion queued");
        QDir(hour()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(hour()));
        const QString wav = file(".100000a.wma.wav");
        {
            CAudioACM earlier;
            earlier.setCommonFormat(std::dynamic_pointer_cast<IAudioFormat>(fileOf(wavFormat(kWmaRate, 1)))->CommonFormat());
            earlier.setMemFormat(WaveFormatRecord::pcm(kWmaRate, 1, 16));
            ASSERT_EQ(earlier.OpenAudioFile(wav, fmWrite), 0);
            for (int second = 0; second < 10; ++second) {
                const QByteArray one = ramp(qint64(second) * kWmaRate, kWmaRate);
                ASSERT_EQ(earlier.WriteAudioData(one.constData(), qint32(one.size())), 0);
            }
            ASSERT_EQ(earlier.CloseAudioFile(), 0);
        }
        closed.clear();
        const quint64 segment = queued ? 12 : 11;
        auto p = plan(segment, {fileOf(wmaFormat(4, true))}, 3600, true, 1, kWmaRate);
        std::promise<bool> withdrawn;
        if (queued) {
            p->outputs[0].withdrawal = withdrawn.get_future().share();
            p->outputs[0].withdrawnWav = wav;
        }
        writer().Prepare(p);
        const QByteArray three = ramp(1000, 3 * kWmaRate);
        writer().Write(segment, three.constData(), qint32(three.size()), qint64(20) * 2 * kWmaRate);
        if (queued) {
            // The writer waits for the answer; the loop turns meanwhile and the WAV is untouched.
            bool turned = false;
            QTimer::singleShot(0, [&] { turned = true; });
            EXPECT_TRUE(testsupport::pollUntil([&] { return turned; }));
            EXPECT_TRUE(writer().Busy());
            EXPECT_TRUE(QFileInfo::exists(wav));
            EXPECT_TRUE(prepared.empty() || prepared.back().ready);
            withdrawn.set_value(true);
        }
        writer().Close(segment, CloseKind::Full, report(segment));
        ASSERT_TRUE(settle());
        ASSERT_EQ(closed.size(), 1u);
        ASSERT_EQ(closed[0].conversions.size(), 1u) << "the WAV goes to its conversion";
        EXPECT_EQ(closed[0].conversions[0].order.source, wav);
        EXPECT_EQ(closed[0].conversions[0].order.target, file("100000a.wma"));
        // The earlier ten seconds, silence to 10:00:20, the new audio.
        const std::vector<qint16> all = samplesOf(wav, kWmaRate);
        EXPECT_TRUE(silenceThenCounter(all, 0, 0, 0, 10 * kWmaRate));
        EXPECT_TRUE(silenceThenCounter(all, 10 * kWmaRate, 10 * kWmaRate, 1000, 3 * kWmaRate));
        EXPECT_EQ(QDir(hour()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral(".100000a.wma.wav")})
            << "the held copy is gone";
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    }
}

// The disk stalls (the writer held) while more than the bound of audio comes: what finds no room is
// owed as silence at its place, which is told, and so is the catching up; the later audio lands
// where it belongs.
TEST_F(LogWriterTest, ADiskThatStallsPastTheBoundOwesSilenceAndSaysSo)
{
    writer().setWhenFull(LogWriter::WhenFull::OweSilence);
    const quint64 segment = 21;
    writer().Prepare(plan(segment, {fileOf(wavFormat(kRate, 1))}));
    ASSERT_TRUE(settle());
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::atomic<int> held{0};
    writer().setTestGate(LogWriter::Gate::Command, [&] {
        ++held;
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return open; });
    });
    const int bound = int(LogWriter::kQueueSeconds);
    writeSeconds(segment, 0, bound + 30);   // the writer holds the first; the bound waits behind it
    EXPECT_EQ(behind, 1);
    EXPECT_TRUE(caughtUp.empty());
    {
        const std::lock_guard lock(mutex);
        open = true;
    }
    changed.notify_all();
    writer().setTestGate(LogWriter::Gate::Command, {});
    ASSERT_TRUE(settle());
    EXPECT_TRUE(caughtUp.empty()) << "said when audio is taken again";
    writeSeconds(segment, qint64(bound + 30) * kRate, 10);
    ASSERT_EQ(caughtUp.size(), 1u);
    EXPECT_NEAR(caughtUp[0], 30.0, 0.01);
    writer().Close(segment, CloseKind::Full, report(segment));
    ASSERT_TRUE(settle());
    const std::vector<qint16> all = samplesOf(file("100000a.wav"));
    EXPECT_TRUE(silenceThenCounter(all, 0, 0, 0, qint64(bound) * kRate));
    EXPECT_TRUE(silenceThenCounter(all, size_t(bound) * kRate, 30 * kRate, qint64(bound + 30) * kRate, 10 * kRate));
    EXPECT_EQ(all.size(), size_t(bound + 40) * kRate);
}

// A segment that closes while its disk stalls past the bound: the audio that found no room is
// silence at its place in that segment's own files, which come out as long as the segment (the
// next segment's files are not where it goes).
TEST_F(LogWriterTest, ASegmentThatClosesDuringAStallHoldsItsWholeSpan)
{
    writer().setWhenFull(LogWriter::WhenFull::OweSilence);
    const quint64 segment = 51;
    const quint64 next = 52;
    constexpr int kSegmentSeconds = 90;
    writer().Prepare(plan(segment, {fileOf(wavFormat(kRate, 1)), fileOf(codecFormat(4, kRate, 1, 32))}, kSegmentSeconds));
    ASSERT_TRUE(settle());
    {
        HeldWriter held(writer());
        writeSeconds(segment, 0, kSegmentSeconds);   // the writer holds the first; the bound waits behind it
        EXPECT_EQ(behind, 1);
        writer().Close(segment, CloseKind::Full, report(segment));
        writer().Prepare(plan(next, {fileOf(wavFormat(kRate, 1))}, kSegmentSeconds));
        writeSeconds(next, qint64(kSegmentSeconds) * kRate, 5);
    }
    writer().Close(next, CloseKind::Full, report(next));
    ASSERT_TRUE(settle());
    ASSERT_EQ(closed.size(), 2u);
    const int bound = int(LogWriter::kQueueSeconds);
    const std::vector<qint16> all = samplesOf(file("100000a.wav"));
    EXPECT_EQ(all.size(), size_t(kSegmentSeconds) * kRate) << "every second of the segment's span";
    EXPECT_TRUE(silenceThenCounter(all, 0, 0, 0, qint64(bound) * kRate));
    EXPECT_TRUE(silenceThenCounter(all, size_t(bound) * kRate, size_t(kSegmentSeconds - bound) * kRate, 0, 0))
        << "what found no room is silence at its place";
    for (const char* name : {"100000a.wav", "100000b.mp3"}) {
        const auto seconds = testsupport::ffprobeDuration(file(name));
        ASSERT_TRUE(seconds.has_value()) << name;
        EXPECT_NEAR(*seconds, double(kSegmentSeconds), 0.2) << name;
    }
    EXPECT_TRUE(closed[0].shortFiles.isEmpty()) << closed[0].shortFiles.toStdString();
}

// A writer destroyed while its disk stalls lets its thread go at once: the thread closes the files
// once the disk takes data again, and its work at the end follows them.
TEST(LogWriterEnd, ItsObjectGoesWithoutWaitingForTheDisk)
{
    const QString hour = testsupport::makeTempFolder(QStringLiteral("writerend"));
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool openedByTheWatch = false;
    std::atomic<bool> endedAfterTheFiles{false};
    const QString wav = hour + QStringLiteral("/100000a.wav");
    // Were the object's end to wait for its thread, only this watch would let it go.
    std::thread watch([&] {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return open; })) {
            openedByTheWatch = true;
            open = true;
            changed.notify_all();
        }
    });
    {
        LogWriter writer;
        writer.setTestGate(LogWriter::Gate::Command, [&] {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return open; });
        });
        auto p = std::make_shared<SegmentPlan>();
        p->segment = 1;
        p->hourFolder = hour;
        p->memFormat = WaveFormatRecord::pcm(kRate, 1, 16);
        p->silenceBytes = 2 * kRate;
        p->segmentSeconds = 60;
        OutputPlan output;
        output.file = fileOf(wavFormat(kRate, 1));
        output.formatType = aftWAV;
        output.ownName = wav;
        p->outputs.push_back(output);
        writer.Prepare(p);
        const QByteArray second = ramp(0, kRate);
        writer.Write(1, second.constData(), qint32(second.size()), -1);
        writer.AtEnd([&] { endedAfterTheFiles = QFileInfo(wav).isFile() && samplesOf(wav).size() == size_t(kRate); });
    }
    {
        const std::lock_guard lock(mutex);
        EXPECT_FALSE(openedByTheWatch) << "the object's end waited for the stalled disk";
        open = true;
    }
    changed.notify_all();
    watch.join();
    ASSERT_TRUE(ProgramThreads::Drain(60000));
    EXPECT_TRUE(endedAfterTheFiles);
    EXPECT_EQ(samplesOf(wav).size(), size_t(kRate));
}

// The program's end drains the writers let go of: one whose disk holds it past the drain's bound is
// named in the debug log and the drain returns then; once its disk goes on, the drain waits until
// it has closed its files, whole when the drain returns.
TEST(LogWriterEnd, TheDrainNamesAWriterThatDidNotFinishAndWaitsForOneThatDoes)
{
    const QString hour = testsupport::makeTempFolder(QStringLiteral("writerdrain"));
    const QString debug = testsupport::makeTempFolder(QStringLiteral("writerdrainlog"));
    GeneralUtilities::SetDebugLevel(5);
    GeneralUtilities::SetDebugPath(debug + QLatin1Char('/'));
    DebugLog::setProgramName(QStringLiteral("Drain"));
    auto disk = std::make_shared<QPromise<void>>();   // the disk answers once it is finished
    disk->start();
    const QString wav = hour + QStringLiteral("/100000a.wav");
    {
        LogWriter writer;
        writer.setName(QStringLiteral("the writer of log 7 (%1)").arg(hour));
        writer.setTestGate(LogWriter::Gate::Command, [answers = disk->future()]() mutable { answers.waitForFinished(); });
        auto p = std::make_shared<SegmentPlan>();
        p->segment = 1;
        p->hourFolder = hour;
        p->memFormat = WaveFormatRecord::pcm(kRate, 1, 16);
        p->silenceBytes = 2 * kRate;
        p->segmentSeconds = 60;
        OutputPlan output;
        output.file = fileOf(wavFormat(kRate, 1));
        output.formatType = aftWAV;
        output.ownName = wav;
        p->outputs.push_back(output);
        writer.Prepare(p);
        const QByteArray second = ramp(0, kRate);
        writer.Write(1, second.constData(), qint32(second.size()), -1);
        writer.Close(1, CloseKind::Full, {});
    }
    EXPECT_FALSE(ProgramThreads::Drain(300));
    DebugLog::flush();   // the lines are written by the debug log's thread
    QByteArray said;
    for (const QString& name : QDir(debug).entryList({QStringLiteral("Drain.*.log")}, QDir::Files)) {
        QFile f(debug + QLatin1Char('/') + name);
        if (f.open(QIODevice::ReadOnly))
            said += f.readAll();
    }
    EXPECT_TRUE(said.contains(QStringLiteral("the writer of log 7 (%1)").arg(hour).toUtf8())) << said.constData();
    disk->finish();
    ASSERT_TRUE(ProgramThreads::Drain(60000));
    EXPECT_EQ(samplesOf(wav).size(), size_t(kRate));
    const auto seconds = testsupport::ffprobeDuration(wav);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 1.0, 0.01);
    GeneralUtilities::SetDebugLevel(0);
    GeneralUtilities::SetDebugPath(QString());
    DebugLog::setProgramName(QString());
}

// Lines of the log's own records that find the writer too far behind are counted, not queued
// without end, and said once there is room again; the others are written in their order.
TEST_F(LogWriterTest, RecordsBeyondTheBoundAreCountedAndSaid)
{
    std::vector<int> dropped;
    QObject::connect(&writer(), &LogWriter::RecordsDropped, [&](int lines) { dropped.push_back(lines); });
    std::vector<int> written;
    {
        HeldWriter held(writer());
        writer().Prepare(plan(81, {fileOf(wavFormat(kRate, 1))}, 60));   // the writer holds at it
        for (int n = 0; n < LogWriter::kRecordsWaiting + 25; ++n)
            writer().Record([&written, n] { written.push_back(n); });
        EXPECT_TRUE(dropped.empty()) << "said once there is room";
    }
    ASSERT_TRUE(settle());
    writer().Record([&written] { written.push_back(-1); });
    ASSERT_TRUE(settle());
    EXPECT_EQ(dropped, std::vector<int>{25});
    ASSERT_EQ(written.size(), size_t(LogWriter::kRecordsWaiting) + 1);
    for (int n = 0; n < LogWriter::kRecordsWaiting; ++n)
        ASSERT_EQ(written[size_t(n)], n);
    EXPECT_EQ(written.back(), -1);
    writer().Close(81, CloseKind::FilesOnly, report(81));
    ASSERT_TRUE(settle());
}

// What points into a segment's files (the hour information file, the log's positions) is written
// once they are closed under their names and whole, never before.
TEST_F(LogWriterTest, TheHourInformationFollowsTheClosedFiles)
{
    const quint64 segment = 61;
    writer().Prepare(plan(segment, {fileOf(wavFormat(kRate, 1)), fileOf(codecFormat(4, kRate, 1, 32))}, 60));
    writeSeconds(segment, 0, 4);
    QStringList atThePersist;
    std::map<QString, std::optional<double>> lengths;
    const QString inf = file("100000.INF");
    bool written = false;
    writer().Close(segment, CloseKind::Full, report(segment), [&] {
        // On the writer's thread, where the close puts it.
        atThePersist = QDir(hour()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const char* name : {"100000a.wav", "100000b.mp3"})
            lengths[QLatin1String(name)] = testsupport::ffprobeDuration(file(name));
        CHourlyInf hourInf;
        hourInf.setFilename(inf);
        hourInf.setSegmentsInHour(60);
        written = hourInf.SaveLater()();
    });
    ASSERT_TRUE(settle());
    EXPECT_TRUE(written);
    EXPECT_EQ(atThePersist, (QStringList{QStringLiteral("100000a.wav"), QStringLiteral("100000b.mp3")}))
        << "under their names, no temporary left";
    for (const auto& [name, seconds] : lengths) {
        ASSERT_TRUE(seconds.has_value()) << name.toStdString() << " cannot be read yet";
        EXPECT_NEAR(*seconds, 4.0, 0.2) << name.toStdString();
    }
}

// A start whose copy of an earlier recording is undone (the earlier WAV of an output written through
// one holds more than its header states, at another rate: it is copied, and the copy comes out
// short) removes the copy's WAV as it is: no conversion tool runs on the writer for it.
TEST_F(LogWriterTest, ACopyThatIsUndoneRunsNoConversionOnTheWriter)
{
    constexpr int kWmaRate = 22050;   // the profile's
    testsupport::ToolFolder tool("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n");
    const QString wav = file(".100000a.wma.wav");
    {
        // Ten seconds at 44.1 kHz, its header stating five.
        CAudioACM earlier;
        earlier.setCommonFormat(std::dynamic_pointer_cast<IAudioFormat>(fileOf(wavFormat(44100, 1)))->CommonFormat());
        earlier.setMemFormat(WaveFormatRecord::pcm(44100, 1, 16));
        ASSERT_EQ(earlier.OpenAudioFile(wav, fmWrite), 0);
        const QByteArray second = ramp(0, 44100);
        for (int s = 0; s < 10; ++s)
            ASSERT_EQ(earlier.WriteAudioData(second.constData(), qint32(second.size())), 0);
        ASSERT_EQ(earlier.CloseAudioFile(), 0);
    }
    QByteArray bytes;
    {
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        bytes = f.readAll();
        const qsizetype data = bytes.indexOf("data");
        ASSERT_GT(data, 0);
        quint32 stated = 0;
        std::memcpy(&stated, bytes.constData() + data + 4, 4);
        stated /= 2;
        f.seek(data + 4);
        f.write(reinterpret_cast<const char*>(&stated), 4);
        f.close();
        QFile again(wav);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        bytes = again.readAll();
    }
    const quint64 segment = 71;
    writer().Prepare(plan(segment, {fileOf(wmaFormat(4, true))}, 3600, true, 1, kWmaRate));
    const QByteArray three = ramp(0, 3 * kWmaRate);
    writer().Write(segment, three.constData(), qint32(three.size()), qint64(20) * 2 * kWmaRate);
    writer().Close(segment, CloseKind::Full, report(segment));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(QFileInfo::exists(tool.file(QStringLiteral("args")))) << tool.arguments().join(QLatin1Char(' ')).toStdString();
    QFile kept(wav);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes) << "the earlier recording stays as it was";
    ASSERT_EQ(closed.size(), 1u);
    ASSERT_EQ(closed[0].conversions.size(), 1u);
    EXPECT_EQ(closed[0].conversions[0].order.target, file("100000a_2.wma")) << "the new audio beside it";
}

// Whatever an audio class throws is that output's failure, told as a refusal or a failed close
// (never a clean one), and the recording goes on: the next buffer lands at its place, the next
// segment opens.
TEST_F(LogWriterTest, WhatTheFilesThrowIsReportedAndTheRecordingGoesOn)
{
    struct Case {
        const char* name;
        std::function<void()> toThrow;
        const char* reason;
    } cases[] = {
        {"a standard exception", [] { throw std::runtime_error("the class broke"); }, "the class broke"},
        {"anything else", [] { throw 42; }, "an unknown error"},
    };
    quint64 segment = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(hour()).removeRecursively();
        warnings.clear();
        closed.clear();
        auto throwing = std::make_shared<ThrowingWav>();
        throwing->setCommonFormat(std::dynamic_pointer_cast<IAudioFormat>(fileOf(wavFormat(kRate, 1)))->CommonFormat());
        throwing->onWrite = [&](int call) {
            if (call == 2)
                c.toThrow();
        };
        throwing->onClose = c.toThrow;
        const auto plain = fileOf(wavFormat(kRate, 1));
        writer().Prepare(plan(++segment, {throwing, plain}));
        writeSeconds(segment, 0, 3);
        writer().Close(segment, CloseKind::Full, report(segment));
        ASSERT_TRUE(settle());
        const QString reason = QString::fromLatin1(c.reason);
        EXPECT_EQ(warnings, (QStringList{
                                QStringLiteral("Cannot write 100000a.wav (%1): the audio is missing from it until the disk "
                                               "takes data again.")
                                    .arg(reason),
                                QStringLiteral("100000a.wav takes audio again: the 1.0 s the disk refused are silence in it."),
                            }));
        ASSERT_EQ(closed.size(), 1u);
        ASSERT_EQ(closed[0].failures.size(), 1u) << "the close that threw is no clean close";
        EXPECT_TRUE(closed[0].failures[0].historyLine.startsWith(QStringLiteral("Close failed: 100000a.wav: ") + reason))
            << closed[0].failures[0].historyLine.toStdString();
        EXPECT_TRUE(silenceThenCounter(samplesOf(file("100000b.wav")), 0, 0, 0, 3 * kRate)) << "the other output";
        // The writer goes on: the next segment opens and records.
        writer().Prepare(plan(++segment, {fileOf(wavFormat(kRate, 1))}, 60));
        ASSERT_TRUE(settle());
        EXPECT_TRUE(prepared.back().ready);
        writer().Close(segment, CloseKind::FilesOnly, report(segment));
        ASSERT_TRUE(settle());
    }
    // Work of its own that throws is told as well, and its answer still comes.
    bool answered = false;
    writer().Run([] { throw std::runtime_error("no room for the positions"); }, [&] { answered = true; });
    ASSERT_TRUE(settle());
    EXPECT_TRUE(answered);
    EXPECT_EQ(failures, QStringList{QStringLiteral("Writing the log's files failed (no room for the positions); the "
                                                   "recording goes on.")});
}

// A start's preparation that failed is tried again with a larger silence size (the buffers grew
// meanwhile): the silence up to the first buffer is whole silence of the new size, however large.
TEST_F(LogWriterTest, ARetryWithALargerSilenceSizePadsWithSilence)
{
    constexpr int kWmaRate = 22050;   // the profile's: mono 22.05 kHz
    const quint64 segment = 41;
    const QString day = logFolder() + QStringLiteral("/20250601");
    QDir(day).removeRecursively();
    {
        QFile blocker(day);   // a file where the day folder should be: the hour cannot be made
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // Each plan brings fresh objects, as the event loop's copies of the output's format.
    writer().Prepare(plan(segment, {fileOf(wmaFormat(4))}, 3600, true, 0.25, kWmaRate));
    ASSERT_TRUE(settle());
    ASSERT_FALSE(prepared.back().ready);
    EXPECT_TRUE(warnings.filter(QStringLiteral("Error opening file: ")).size() == 1) << warnings.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(QFile::remove(day));
    writer().Prepare(plan(segment, {fileOf(wmaFormat(4))}, 3600, true, 4.0, kWmaRate));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(prepared.back().ready) << warnings.join(QLatin1Char('\n')).toStdString();
    const QByteArray second(2 * kWmaRate, '\x20');
    writer().Write(segment, second.constData(), qint32(second.size()), qint64(30) * 2 * kWmaRate);
    writer().Close(segment, CloseKind::Full, report(segment));
    ASSERT_TRUE(settle());
    const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(file("100000a.wma"));
    ASSERT_TRUE(decoded.ran) << decoded.problem.toStdString();
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();
    const auto* s = reinterpret_cast<const qint16*>(decoded.out.constData());
    const qsizetype frames = decoded.out.size() / 2;
    EXPECT_NEAR(double(frames) / kWmaRate, 31.0, 0.2);
    // The first 29 s (the codec's ramp into the audio aside): nothing but silence.
    int loudest = 0;
    for (qsizetype i = 0; i < std::min<qsizetype>(frames, 29 * kWmaRate); ++i)
        loudest = std::max(loudest, std::abs(int(s[i])));
    EXPECT_LE(loudest, 2) << "the padding holds other bytes than silence";
}

}  // namespace
