// A start inside a segment that already holds audio: one file under the segment's own name keeps
// the earlier recording as its head, then silence, then the new audio at its place in time; and a
// kill at any moment of that leaves nothing lost and nothing hidden after the next start.
#include "capture/engine/audiofilelength.h"
#include "capture/engine/heldrecording.h"
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/readback.h"
#include "capture/engine/tests/recorderhost.h"
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/partfile.h"
#include "shared/logmodel/recordedruns.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace enginetest;
using platform::Clock;

constexpr int kRate = 8000;

// Every sample of a WAV file as 16-bit mono PCM at kRate.
std::vector<qint16> samplesOf(const QString& path)
{
    return readBack(path, kRate);
}

// A WAV file of kRate mono PCM holding the frame counter from first for frames frames.
QByteArray rampWav(int first, int frames, bool finished = true)
{
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (8 * i));
        return b;
    };
    QByteArray audio(frames * 2, '\0');
    auto* s = reinterpret_cast<qint16*>(audio.data());
    for (int i = 0; i < frames; ++i)
        s[i] = qint16(first + i);
    const QByteArray fmt = QByteArray::fromHex("0100" "0100" "401f0000" "803e0000" "0200" "1000");
    return "RIFF" + le32(finished ? quint32(36 + audio.size()) : 0) + "WAVE" + "fmt " + le32(16) + fmt + "data" +
           le32(finished ? quint32(audio.size()) : 0) + audio;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList hiddenIn(const QString& folder)
{
    return QDir(folder).entryList(QStringList{QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
}

class RestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_zone = Clock::timeZone();
        platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames"));
        m_folder = testsupport::makeTempFolder(QStringLiteral("restart"));
        m_hour = m_folder + QStringLiteral("/20250601/1000");
        ASSERT_TRUE(QDir().mkpath(m_hour));
    }
    void TearDown() override
    {
        m_host.reset();
        Clock::setSystem();
        Clock::setTimeZone(m_zone);
        platform::WaveDevices::useDefaultDeclarations();
    }
    Host& host(const std::vector<std::shared_ptr<IAudioFormat>>& outputs = {wavFormat(kRate, 1)})
    {
        m_host = std::make_unique<Host>(kRate, 1);
        m_host->setOutputs(outputs);
        m_host->recorder.Stream()->setLogPath(m_folder);
        return *m_host;
    }
    QString file(const char* name) const { return m_hour + QLatin1Char('/') + QLatin1String(name); }
    QString inf() const { return file("100000.INF"); }
    // The note of where the file's recorded audio lies; "none" when it has none.
    QString runsOf(const char* name) const
    {
        const auto runs = RecordedRuns::read(inf(), QString::fromLatin1(name));
        return runs ? RecordedRuns::format(*runs) : QStringLiteral("none");
    }

    QTimeZone m_zone;
    QString m_folder;
    QString m_hour;
    std::unique_ptr<Host> m_host;
};

// Stopped and started again within one segment, in every kind of output the capture program
// writes (MP3 also through a temporary WAV and the conversion tool): one file per output under the
// segment's name, the second run's audio at its place.
TEST_F(RestartTest, AStartInsideARecordedSegmentContinuesItsFile)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 6, 1), QTime(10, 0, 10)));
    const std::vector<std::shared_ptr<IAudioFormat>> outputs = {wavFormat(kRate, 1), wavFormat(kRate, 1, 17),
                                                                 codecFormat(4, kRate, 1, 32), codecFormat(32, 16000, 1, 64),
                                                                 codecFormat(4, kRate, 1, 32, true)};
    Host& h = host(outputs);
    ASSERT_TRUE(h.recorder.StartLogging());
    h.run(20);   // 10:00:30
    h.stop();
    const std::vector<qint16> first = samplesOf(file("100000a.wav"));
    ASSERT_GT(first.size(), size_t(25 * kRate));
    // The recording began inside the segment: each file says where its audio begins.
    for (const char* name : {"100000a.wav", "100000b.wav", "100000c.mp3", "100000d.mp2", "100000e.mp3"})
        EXPECT_EQ(runsOf(name).toStdString(), "10.000000-") << name;
    Clock::advance(10000);   // stopped for ten seconds
    ASSERT_TRUE(h.recorder.StartLogging());
    h.settle();   // the writer has answered
    EXPECT_EQ(h.recorder.CurrentEvent()->OutputFileName(0), file("100000a.wav"));
    h.run(25);   // 10:01:05: the segment closed by its roll-over
    h.stop();
    h.conversions.FinishAll();   // as the program does before it ends

    const std::vector<qint16> all = samplesOf(file("100000a.wav"));
    // The earlier recording, unchanged, is the head.
    ASSERT_GE(all.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin()));
    // The second run's first frame lies where the device captured it: at the start, 10:00:40.
    const size_t landed = size_t(40 * kRate);
    ASSERT_GT(all.size(), landed + kRate);
    EXPECT_TRUE(std::all_of(all.begin() + qsizetype(first.size()), all.begin() + qsizetype(landed),
                            [](qint16 v) { return v == 0; }));
    for (size_t i = landed; i < all.size(); ++i)
        ASSERT_EQ(quint16(all[i]), quint16(i - landed)) << "frame " << i;
    EXPECT_EQ(all.size(), size_t(60 * kRate));
    // Every output: one file under the segment's own name, of the segment's length, whose note
    // ends the first run where the first recording ended and begins the second where it began;
    // nothing beside it, hidden or numbered.
    // (A compressed file's earlier recording ends with its last whole block or frame.)
    for (const char* name : {"100000a.wav", "100000b.wav", "100000c.mp3", "100000d.mp2", "100000e.mp3"}) {
        EXPECT_TRUE(AVAudio::CheckAudioFileLength(file(name), 60, 1.2f)) << name;
        const auto runs = RecordedRuns::read(inf(), QString::fromLatin1(name));
        ASSERT_TRUE(runs && runs->size() == 2) << name << ": " << runsOf(name).toStdString();
        EXPECT_EQ(runs->at(0).start, 10.0) << name;
        EXPECT_GE(runs->at(0).end, 30.0) << name;
        EXPECT_LT(runs->at(0).end, 30.2) << name;
        EXPECT_EQ(runs->at(1), (RecordedRun{40, -1})) << name;
    }
    EXPECT_TRUE(hiddenIn(m_hour).isEmpty()) << hiddenIn(m_hour).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QDir(m_hour).entryList(QStringList{QStringLiteral("*_*")}, QDir::Files).isEmpty());
    EXPECT_EQ(h.history
                  .filter(QStringLiteral("Recording began at 10:00:40.000, 40.0 s into its segment: the segment's files "
                                         "keep the earlier recording of it ("))
                  .size(),
              1)
        << h.history.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(h.errors.isEmpty()) << h.errors.join(QLatin1Char('\n')).toStdString();
}

// A restart inside a segment recorded twice (a clock set back into it, then a kill) goes on in its
// latest recording, the "_2" file, where it can; beside it, as "_3", where it cannot. Either way
// the earlier files stay byte for byte, and the notes say where each file's audio lies, so that
// the silence before the new audio hides nothing the others hold.
TEST_F(RestartTest, AStartInsideASegmentRecordedTwiceGoesOnInItsLatestRecording)
{
    // The segment's own file holds 0-40 s; its second recording began at 10 s after a clock set
    // back and ran to 50 s. The next segment has a note left by a recording whose file is gone.
    const QByteArray own = rampWav(0, 40 * kRate);
    QByteArray second = rampWav(1000, 50 * kRate);
    std::fill(second.begin() + 44, second.begin() + 44 + 10 * kRate * 2, '\0');   // its lead-in
    struct Case {
        const char* name;
        QByteArray secondFile;
        bool secondNoted;           // its note is there (an earlier build wrote none)
        const char* recordedIn;
        const char* runs;           // of the file recorded in
        const char* secondRuns;     // of 100000a_2 afterwards
    };
    const Case cases[] = {
        {"continued", second, true, "100000a_2.wav", "10.000000-50.000000 55.000000-", "10.000000-50.000000 55.000000-"},
        // Where its audio begins is not known: a note from the segment's start would hide the own
        // file's audio under its lead-in, so it stays without one.
        {"continued, noted nowhere", second, false, "100000a_2.wav", "none", "none"},
        {"not continuable", QByteArray("not a wave file at all"), true, "100000a_3.wav", "55.000000-", "10.000000-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startClockStored("UTC", QDate(2025, 6, 1), QTime(10, 0, 55)));
        QDir(m_hour).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_hour));
        ASSERT_TRUE(writeFile(file("100000a.wav"), own));
        ASSERT_TRUE(writeFile(file("100000a_2.wav"), c.secondFile));
        if (c.secondNoted) {
            ASSERT_TRUE(RecordedRuns::write(inf(), QStringLiteral("100000a_2.wav"), {RecordedRun{10, -1}}));
        }
        ASSERT_TRUE(RecordedRuns::write(inf(), QStringLiteral("100100a.wav"), {RecordedRun{40, -1}}));
        Host& h = host();
        ASSERT_TRUE(h.recorder.StartLogging());
        h.settle();   // the writer has answered
        EXPECT_EQ(h.recorder.CurrentEvent()->OutputFileName(0), file(c.recordedIn));
        h.run(10);   // 10:01:05: the next segment recorded from its start
        h.stop();

        QFile kept(file("100000a.wav"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_TRUE(kept.readAll() == own) << "the segment's own file changed";
        EXPECT_EQ(runsOf("100000a.wav").toStdString(), "none");
        EXPECT_EQ(runsOf(c.recordedIn).toStdString(), c.runs);
        EXPECT_EQ(runsOf("100000a_2.wav").toStdString(), c.secondRuns);
        const std::vector<qint16> all = samplesOf(file(c.recordedIn));
        ASSERT_EQ(all.size(), size_t(60 * kRate));
        if (c.secondFile == second) {
            // The second recording as it was, silence up to the restart's audio, then that audio.
            for (size_t i = 10 * kRate; i < size_t(50 * kRate); ++i)
                ASSERT_EQ(quint16(all[i]), quint16(1000 + i)) << "frame " << i;
        } else {
            QFile aside(file("100000a_2.wav"));
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
            EXPECT_TRUE(aside.readAll() == c.secondFile) << "the second recording changed";
        }
        const size_t landed = size_t(55 * kRate);
        EXPECT_TRUE(std::all_of(all.begin() + qsizetype(50 * kRate), all.begin() + qsizetype(landed),
                                [](qint16 v) { return v == 0; }));
        for (size_t i = landed; i < all.size(); ++i)
            ASSERT_EQ(quint16(all[i]), quint16(i - landed)) << "frame " << i;
        // The next segment runs whole from its start: no note, not even the one a gone file left.
        EXPECT_NEAR(double(samplesOf(file("100100a.wav")).size()) / kRate, 5.0, 0.01);
        EXPECT_EQ(runsOf("100100a.wav").toStdString(), "none");
        EXPECT_TRUE(hiddenIn(m_hour).isEmpty()) << hiddenIn(m_hour).join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(h.errors.isEmpty()) << h.errors.join(QLatin1Char('\n')).toStdString();
        Clock::setSystem();
    }
}

// What the start finds under the segment's name decides how its output begins.
TEST_F(RestartTest, WhatAStartFindsUnderTheSegmentsName)
{
    struct Case {
        const char* name;
        QByteArray earlier;      // the file under 100000a.wav before the start
        bool stopAtOnce;         // stopped before any buffer came
        const char* recordedIn;  // the file the new audio goes to
        bool earlierKept;        // 100000a.wav still holds exactly the earlier bytes afterwards
    };
    const QByteArray header = rampWav(0, 0);
    const Case cases[] = {
        {"a file without audio is replaced", header, false, "100000a.wav", false},
        {"an empty file is replaced", QByteArray(), false, "100000a.wav", false},
        {"a file that is no audio is kept beside", QByteArray("not a wave file at all"), false, "100000a_2.wav", true},
        {"a stop before any audio leaves the earlier recording as it was", rampWav(100, 8000), true, "100000a.wav", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startClockStored("UTC", QDate(2025, 6, 1), QTime(10, 0, 40)));
        QDir(m_hour).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_hour));
        ASSERT_TRUE(writeFile(file("100000a.wav"), c.earlier));
        Host& h = host();
        ASSERT_TRUE(h.recorder.StartLogging());
        h.settle();   // the writer has answered
        EXPECT_EQ(h.recorder.CurrentEvent()->OutputFileName(0), file(c.recordedIn));
        if (!c.stopAtOnce)
            h.run(5);
        h.stop();
        QFile earlier(file("100000a.wav"));
        if (c.earlierKept) {
            ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
            EXPECT_EQ(earlier.readAll(), c.earlier);
        }
        if (!c.stopAtOnce) {
            const std::vector<qint16> recorded = samplesOf(file(c.recordedIn));
            EXPECT_NEAR(double(recorded.size()) / kRate, 45.0, 0.01);
        }
        EXPECT_TRUE(hiddenIn(m_hour).isEmpty()) << hiddenIn(m_hour).join(QLatin1Char(' ')).toStdString();
        Clock::setSystem();
    }
}

// Killed while the earlier recording is held: the next start gives the folder back one file with
// all of it, whichever moment the kill came.
TEST_F(RestartTest, AKillWhileTheEarlierRecordingIsHeldLosesNothing)
{
    const QByteArray earlier = rampWav(0, 20 * kRate);
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, QByteArray>> left;   // what the kill left in the hour
        int keptFrames;   // frames of the earlier recording (its counter from 0) the file must begin with
    };
    const Case cases[] = {
        {"moved aside, nothing copied yet", {{".100000a.wav.head", earlier}}, 20 * kRate},
        {"copy cut short", {{".100000a.wav.head", earlier}, {".100000a.wav.part", rampWav(0, 5 * kRate, false)}}, 20 * kRate},
        {"copy done, new audio cut short",
         {{".100000a.wav.held", earlier}, {".100000a.wav.part", rampWav(0, 25 * kRate, false)}}, 25 * kRate},
        {"copy done, the new file named, the held one not yet removed",
         {{".100000a.wav.held", earlier}, {"100000a.wav", rampWav(0, 25 * kRate)}}, 25 * kRate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startClockStored("UTC", QDate(2025, 6, 1), QTime(10, 0, 40)));
        QDir(m_hour).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_hour));
        for (const auto& [name, bytes] : c.left)
            ASSERT_TRUE(writeFile(file(name), bytes));
        Host& h = host();
        ASSERT_TRUE(h.recorder.StartLogging());
        h.run(5);
        h.stop();
        const std::vector<qint16> all = samplesOf(file("100000a.wav"));
        ASSERT_GE(all.size(), size_t(c.keptFrames));
        for (int i = 0; i < c.keptFrames; ++i)
            ASSERT_EQ(all[size_t(i)], qint16(i)) << "frame " << i;
        EXPECT_NEAR(double(all.size()) / kRate, 45.0, 0.01);
        EXPECT_TRUE(hiddenIn(m_hour).isEmpty()) << hiddenIn(m_hour).join(QLatin1Char(' ')).toStdString();
        Clock::setSystem();
    }
}

// An earlier recording at another rate (copied in, not continued) whose header states half of the
// audio it holds (its writer stopped before it completed the header): the copy would hold only what
// the header states, so the earlier file stays as it is, byte for byte, and the new audio goes beside it.
TEST_F(RestartTest, AnEarlierRecordingItsCopyWouldCutShortStaysAsItIs)
{
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 6, 1), QTime(10, 0, 40)));
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (8 * i));
        return b;
    };
    QByteArray audio(20 * 16000 * 2, '\0');   // 20 s at 16 kHz
    auto* s16 = reinterpret_cast<qint16*>(audio.data());
    for (qsizetype i = 0; i < audio.size() / 2; ++i)
        s16[i] = qint16(1000 + (i % 5000));
    const QByteArray fmt = QByteArray::fromHex("0100" "0100" "803e0000" "007d0000" "0200" "1000");
    const QByteArray earlier = "RIFF" + le32(quint32(36 + audio.size() / 2)) + "WAVE" + "fmt " + le32(16) + fmt + "data" +
                               le32(quint32(audio.size() / 2)) + audio;
    ASSERT_TRUE(writeFile(file("100000a.wav"), earlier));
    Host& h = host();
    ASSERT_TRUE(h.recorder.StartLogging());
    h.run(5);
    h.stop();
    QFile kept(file("100000a.wav"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll() == earlier) << "the earlier recording is not kept as it was";
    EXPECT_NEAR(double(samplesOf(file("100000a_2.wav")).size()) / kRate, 45.0, 0.01);
    EXPECT_TRUE(hiddenIn(m_hour).isEmpty()) << hiddenIn(m_hour).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(h.history.filter(QStringLiteral("keep the earlier recording")).isEmpty())
        << h.history.join(QLatin1Char('|')).toStdString();
}

TEST(HeldRecording, AWriterAtWorkBesideAHeldRecordingIsLeftAlone)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("held"));
    const QString name = folder + QStringLiteral("/100000a.wav");
    ASSERT_TRUE(writeFile(HeldRecording::CopyingName(name), rampWav(0, 100)));
    PartFile::Lock claim;
    const QString part = PartFile::CreateFor(name, &claim);
    ASSERT_TRUE(claim.held());
    EXPECT_TRUE(HeldRecording::RestoreInterruptedCopies(folder).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(part));
    EXPECT_TRUE(QFileInfo::exists(HeldRecording::CopyingName(name)));
    EXPECT_FALSE(QFileInfo::exists(name));
    claim.release();
    EXPECT_EQ(HeldRecording::RestoreInterruptedCopies(folder), QStringList{QStringLiteral("Restored: 100000a.wav")});
    EXPECT_FALSE(QFileInfo::exists(part));
    EXPECT_TRUE(QFileInfo::exists(name));
}

}  // namespace
