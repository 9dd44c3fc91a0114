// The wall clock set while a log records (the monotonic clock not moving with it): the step is said,
// and from the chunk it reaches on, files, hour folders and action lines take the new time; no file
// grows past its span, nothing recorded is overwritten, and every frame of a frame-counter input
// lands once, at its time on the clock as it stood when it was captured.
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/recorderhost.h"
#include "platform/clock/wallclocksteps.h"
#include "shared/logmodel/logmodelsupport.h"
#include "shared/logmodel/recordedruns.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/polling.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using namespace enginetest;
using platform::Clock;

constexpr int kRate = 22050;
// The run starts at 10:29:00 (stored time, UTC): frame f was captured at kStart + f / kRate until the
// step, and at that plus the step after it.
const QDate kDate(2025, 1, 15);
const QTime kStart(10, 29, 0);

struct File {
    const char* name;   // below the log's folder
    double seconds;
    const char* runs = nullptr;   // the note of where its recorded audio lies; none: the whole file
};

struct StepCase {
    const char* name;
    qint64 atMs;   // of the run, when the clock is set
    qint64 stepMs;
    qint64 afterSeconds;   // the run goes on this many seconds after the end of the second it is set in
    std::vector<File> files;   // every WAV of the log, in name order
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}

const StepCase kCases[] = {
    // Set forward inside the segment: it goes on at the new time, silence standing for the 30 s the
    // clock skipped, and holds exactly its span.
    {"Forward30s", 80000, 30000, 110,
     {{"20250115/1000/102900a.wav", 60}, {"20250115/1000/103000a.wav", 60, "0.000000-20.000000 50.000000-"},
      {"20250115/1000/103100a.wav", 60}, {"20250115/1000/103200a.wav", 40}}},
    // Into another hour: the segment ends with what it holds, the new one begins at its place in the
    // new hour, as a start there would.
    {"Forward1h", 80000, 3600000, 110,
     {{"20250115/1000/102900a.wav", 60}, {"20250115/1000/103000a.wav", 20}, {"20250115/1100/113000a.wav", 60, "20.000000-"},
      {"20250115/1100/113100a.wav", 60}, {"20250115/1100/113200a.wav", 10}}},
    {"Back1h", 80000, -3600000, 110,
     {{"20250115/0900/093000a.wav", 60, "20.000000-"}, {"20250115/0900/093100a.wav", 60}, {"20250115/0900/093200a.wav", 10},
      {"20250115/1000/102900a.wav", 60}, {"20250115/1000/103000a.wav", 20}}},
    // Back into the segment recorded until the step: what it holds stays as it is, the new audio
    // goes beside it under the segment's next free name.
    {"Back30s", 100000, -30000, 120,
     {{"20250115/1000/102900a.wav", 60}, {"20250115/1000/103000a.wav", 40}, {"20250115/1000/103000a_2.wav", 60, "10.000000-"},
      {"20250115/1000/103100a.wav", 60}, {"20250115/1000/103200a.wav", 10}}},
    // Back into the segment before, recorded whole: the same, and the next segment's second file
    // runs from its start.
    {"Back70s", 80000, -70000, 120,
     {{"20250115/1000/102900a.wav", 60}, {"20250115/1000/102900a_2.wav", 60, "10.000000-"}, {"20250115/1000/103000a.wav", 20},
      {"20250115/1000/103000a_2.wav", 60, "0.000000-"}, {"20250115/1000/103100a.wav", 10}}},
    // Steps under a second, in the middle of a block: the audio from the set's frame on is at the
    // new time, 0.6 s recorded twice (the new beside the old), 0.7 s skipped as silence.
    {"Back600msInABlock", 80360, -600, 49,
     {{"20250115/1000/102900a.wav", 60}, {"20250115/1000/103000a.wav", 20.36}, {"20250115/1000/103000a_2.wav", 60, "19.760000-"},
      {"20250115/1000/103100a.wav", 9.4}}},
    {"Forward700msInABlock", 80360, 700, 49,
     {{"20250115/1000/102900a.wav", 60}, {"20250115/1000/103000a.wav", 60, "0.000000-20.360000 21.060000-"},
      {"20250115/1000/103100a.wav", 10.7}}},
};

// A frame-counter input on the simulated clock, in UTC.
class FrameCounterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_zone = Clock::timeZone();
        platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames"));
    }
    void TearDown() override
    {
        Clock::setSystem();
        Clock::setTimeZone(m_zone);
        platform::WaveDevices::useDefaultDeclarations();
    }
    QTimeZone m_zone;
};

class ClockSetTest : public FrameCounterTest, public ::testing::WithParamInterface<StepCase> {};

// When a file's segment begins, in ms of stored time from the run's start.
qint64 segmentStartMs(const QString& relative)
{
    const QStringList parts = relative.split(QLatin1Char('/'));
    const QString base = parts.at(2);
    const qint64 dayMs = qint64(QDate::fromString(parts.at(0), QStringLiteral("yyyyMMdd")).toJulianDay() - kDate.toJulianDay()) *
                         86400000;
    const qint64 ms = (base.left(2).toInt() * 3600 + base.mid(2, 2).toInt() * 60 + base.mid(4, 2).toInt()) * 1000;
    return dayMs + ms - qint64(kStart.msecsSinceStartOfDay());
}

TEST_P(ClockSetTest, EveryFrameOnceAtItsTimeOnTheClockItWasCapturedBy)
{
    const StepCase& c = GetParam();
    ASSERT_TRUE(startClockStored("UTC", kDate, kStart));
    const QString folder = testsupport::makeTempFolder(QStringLiteral("clockset"));
    {
        Host host(kRate, 1);
        host.setOutputs({wavFormat(kRate, 1), codecFormat(8, kRate, 1, 64)});
        host.recorder.Stream()->setLogPath(folder);
        ASSERT_TRUE(host.recorder.StartLogging());
        host.run(c.atMs / 1000);
        Clock::advance(c.atMs % 1000);
        platform::setSimulatedWallClock(c.stepMs);
        if (c.atMs % 1000 != 0) {
            Clock::advance(1000 - c.atMs % 1000);
            drain();
            ASSERT_TRUE(host.settle());
        }
        host.run(c.afterSeconds);
        host.stop();

        const QString said = QStringLiteral("The system clock was set %1 by %2 s")
                                 .arg(c.stepMs > 0 ? QStringLiteral("forward") : QStringLiteral("back"))
                                 .arg(double(std::llabs(c.stepMs)) / 1000.0, 0, 'f', 3);
        EXPECT_EQ(host.history.filter(said).size(), 1) << host.history.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
    }

    const qint64 stepFrame = c.atMs * kRate / 1000;
    const qint64 totalFrames = ((c.atMs + 999) / 1000 + c.afterSeconds) * kRate;
    const qint64 stepFrames = c.stepMs * kRate / 1000;
    // The frame captured at a moment (frames from the run's start on the clock) before the step
    // and after it; -1: none.
    const auto before = [&](qint64 at) { return at >= 0 && at < stepFrame ? at : -1; };
    const auto after = [&](qint64 at) {
        const qint64 f = at - stepFrames;
        return f >= stepFrame && f < totalFrames ? f : -1;
    };

    // Every file's name and length, as FFmpeg reads it.
    const auto lengthText = [](const QString& name, double seconds) {
        return name + QStringLiteral(" %1 s").arg(seconds, 0, 'f', 4);
    };
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(path);
        found << lengthText(QDir(folder).relativeFilePath(path), double(decoded.out.size() / 2) / kRate);
    }
    found.sort();
    QStringList expected;
    for (const File& f : c.files)
        expected << lengthText(QString::fromLatin1(f.name), f.seconds);
    EXPECT_EQ(found, expected);

    // Where each file's recorded audio lies, as its hour's information file notes it: every output
    // alike, and nothing for a file that runs whole from its segment's start.
    for (const File& f : c.files) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(f.name));
        const QString inf = QFileInfo(path).path() + QLatin1Char('/') + QFileInfo(path).fileName().left(2) + QStringLiteral("0000.INF");
        for (const QString& output : {path, QString(path).replace(QStringLiteral("a.wav"), QStringLiteral("b.ogg"))
                                                .replace(QStringLiteral("a_2.wav"), QStringLiteral("b_2.ogg"))}) {
            const auto runs = RecordedRuns::read(inf, output);
            EXPECT_EQ(runs ? RecordedRuns::format(*runs).toStdString() : std::string("none"), f.runs ? f.runs : "none")
                << output.toStdString();
        }
    }

    std::vector<int> seen(size_t(totalFrames), 0);
    for (const File& f : c.files) {
        const QString relative = QString::fromLatin1(f.name);
        const QString path = QDir(folder).filePath(relative);
        const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(path);
        ASSERT_TRUE(decoded.ran && decoded.exitCode == 0) << f.name << ": " << decoded.problem.toStdString() << decoded.err.toStdString();
        const auto* samples = reinterpret_cast<const qint16*>(decoded.out.constData());
        const qint64 count = decoded.out.size() / 2;
        // The file first made for a segment holds what was captured there before the step, else
        // what came after it; one made beside it holds what came after. Anything else is silence
        // (the time before the audio begins in it, or that the clock skipped).
        const bool beside = relative.contains(QLatin1Char('_'));
        const qint64 first = segmentStartMs(relative) * kRate / 1000;
        qint64 wrong = 0;
        qint64 firstWrong = -1;
        for (qint64 i = 0; i < count; ++i) {
            qint64 frame = beside ? -1 : before(first + i);
            if (frame < 0)
                frame = after(first + i);
            const qint16 want = frame < 0 ? 0 : qint16(quint16(quint64(frame) & 0xFFFF));
            if (samples[i] != want) {
                ++wrong;
                if (firstWrong < 0)
                    firstWrong = i;
            } else if (frame >= 0) {
                ++seen[size_t(frame)];
            }
        }
        EXPECT_EQ(wrong, 0) << f.name << ": the first at " << double(firstWrong) / kRate << " s";
        // The Ogg twin: read whole by FFmpeg, as long as its PCM file.
        QString ogg = path;
        ogg.replace(QStringLiteral("a.wav"), QStringLiteral("b.ogg")).replace(QStringLiteral("a_2.wav"), QStringLiteral("b_2.ogg"));
        const testsupport::OutsideRun twin = testsupport::ffmpegDecode(ogg);
        ASSERT_TRUE(twin.ran && twin.exitCode == 0) << ogg.toStdString() << ": " << twin.err.toStdString();
        EXPECT_EQ(twin.out.size() / 2, count) << ogg.toStdString();
    }
    qint64 missing = 0;
    qint64 doubled = 0;
    for (const int n : seen) {
        missing += n == 0 ? 1 : 0;
        doubled += n > 1 ? 1 : 0;
    }
    EXPECT_EQ(missing, 0) << "frames lost";
    EXPECT_EQ(doubled, 0) << "frames doubled";

    // Every action line of a segment's start is in the hour folder of its audio, and the step is
    // said in the hour the clock was set to.
    const QString newHour = QStringLiteral("%1").arg((kStart.hour() * 3600 + kStart.minute() * 60 + (c.atMs + c.stepMs) / 1000) / 3600, 2, 10, QLatin1Char('0'));
    bool saidInNewHour = false;
    QDirIterator logs(folder, {QStringLiteral("*") + QLatin1String(LogFileNames::kActionLogExtension)}, QDir::Files,
                      QDirIterator::Subdirectories);
    static const QRegularExpression started(QStringLiteral("Started: (\\d\\d):"));
    while (logs.hasNext()) {
        const QString log = logs.next();
        const QString hour = QFileInfo(log).dir().dirName().left(2);
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QString text = QString::fromLatin1(line);
            if (const auto m = started.match(text); m.hasMatch()) {
                EXPECT_EQ(m.captured(1), hour) << log.toStdString() << ": " << text.toStdString();
            }
            if (text.contains(QStringLiteral("The system clock was set")))
                saidInNewHour = saidInNewHour || hour == newHour;
        }
    }
    EXPECT_TRUE(saidInNewHour) << "hour " << newHour.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Recorder, ClockSetTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });


// ---- sets too small for a second ----

struct SmallSetsCase {
    const char* name;
    std::vector<std::pair<qint64, qint64>> sets;   // (ms of the run, ms set by)
};

void PrintTo(const SmallSetsCase& c, std::ostream* os)
{
    *os << c.name;
}

const SmallSetsCase kSmallSets[] = {
    {"TenthBack", {{80350, -100}}},
    {"ThreeTenthsForward", {{80350, 300}}},
    {"HalfToNineTenthsBothWaysInARow",
     {{65350, 700}, {72150, -500}, {79900, 900}, {86050, -800}, {93500, 600}, {100750, -900}, {107250, 500},
      {114050, 800}, {121600, -600}, {128350, 700}}},
    // Too small to follow alone: absorbed until they add up.
    {"TenMillisecondsBackThrice", {{70350, -10}, {80350, -10}, {90350, -10}}},
    {"FiveMillisecondsForwardSixTimes", {{62350, 5}, {71350, 5}, {80350, 5}, {89350, 5}, {98350, 5}, {107350, 5}}},
};

class SmallSetsTest : public FrameCounterTest, public ::testing::WithParamInterface<SmallSetsCase> {};

// Every set, however small, is said, and followed or absorbed: at every segment boundary after the
// last one the files stand within 20 ms of the clock, no file is longer than its segment, and every
// frame is in a file.
TEST_P(SmallSetsTest, FilesKeepToTheClockAndHoldEveryFrame)
{
    const SmallSetsCase& c = GetParam();
    constexpr int kSmallRate = 8000;
    constexpr qint64 kRunSeconds = 200;
    ASSERT_TRUE(startClockStored("UTC", kDate, kStart));
    const QString folder = testsupport::makeTempFolder(QStringLiteral("smallsets"));
    const QString debug = testsupport::makeTempFolder(QStringLiteral("smallsetsdebug"));
    GeneralUtilities::SetDebugPath(debug);
    GeneralUtilities::SetDebugLevel(5);
    qint64 net = 0;
    {
        Host host(kSmallRate, 1);
        host.setOutputs({wavFormat(kSmallRate, 1)});
        host.recorder.Stream()->setLogPath(folder);
        ASSERT_TRUE(host.recorder.StartLogging());
        qint64 doneMs = 0;
        for (const auto& [atMs, setMs] : c.sets) {
            host.run((atMs - doneMs) / 1000);
            Clock::advance((atMs - doneMs) % 1000);
            platform::setSimulatedWallClock(setMs);
            net += setMs;
            doneMs = atMs;
        }
        Clock::advance(1000 - doneMs % 1000);
        drain();
        ASSERT_TRUE(host.settle());
        host.run(kRunSeconds - (doneMs + 999) / 1000);
        host.stop();
        EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
    }
    GeneralUtilities::SetDebugLevel(0);
    DebugLog::flush();   // the lines are written by the debug log's thread
    QString said;
    QDirIterator logs(debug, QDir::Files, QDirIterator::Subdirectories);
    while (logs.hasNext())
        if (QFile f(logs.next()); f.open(QIODevice::ReadOnly))
            said += QString::fromUtf8(f.readAll());
    EXPECT_EQ(said.count(QStringLiteral("The system clock was set")), qsizetype(c.sets.size())) << said.toStdString();

    const qint64 totalFrames = kRunSeconds * kSmallRate;
    const qint64 lastSetMs = c.sets.back().first + net;   // on the clock, from the run's start
    std::vector<bool> seen(size_t(totalFrames), false);
    int boundaries = 0;
    QDirIterator it(folder, {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(path);
        ASSERT_TRUE(decoded.ran && decoded.exitCode == 0) << relative.toStdString() << decoded.err.toStdString();
        const auto* samples = reinterpret_cast<const qint16*>(decoded.out.constData());
        const qint64 count = decoded.out.size() / 2;
        EXPECT_LE(count, 60 * kSmallRate) << relative.toStdString() << ": longer than its segment";
        const qint64 segmentMs = segmentStartMs(relative);
        // The frame captured when the clock read a position of the file, once every set was made;
        // the frame counter wraps every 8 s, and the sets are far smaller.
        const auto capturedAt = [&](qint64 i) { return (segmentMs - net) * kSmallRate / 1000 + i; };
        const auto unwrap = [&](qint64 near, qint16 sample) {
            return near + qint64(qint16(quint16(quint16(sample) - quint16(quint64(near) & 0xFFFF))));
        };
        if (!relative.contains(QLatin1Char('_')) && segmentMs >= lastSetMs + 1000 && count > 0) {
            ++boundaries;
            const qint64 apart = unwrap(capturedAt(0), samples[0]) - capturedAt(0);
            EXPECT_LE(std::llabs(apart), 20 * kSmallRate / 1000)
                << relative.toStdString() << ": " << apart * 1000 / kSmallRate << " ms from the clock";
        }
        for (qint64 i = 0; i < count; ++i) {
            if (samples[i] == 0)
                continue;   // silence (or a frame the counter gives 0)
            const qint64 frame = unwrap(capturedAt(i), samples[i]);
            if (frame >= 0 && frame < totalFrames)
                seen[size_t(frame)] = true;
        }
    }
    EXPECT_GE(boundaries, 1);
    qint64 missing = 0;
    for (qint64 f = 0; f < totalFrames; ++f)
        missing += !seen[size_t(f)] && (f & 0xFFFF) != 0 ? 1 : 0;
    EXPECT_EQ(missing, 0) << "frames in no file";
}

INSTANTIATE_TEST_SUITE_P(Recorder, SmallSetsTest, ::testing::ValuesIn(kSmallSets),
                         [](const ::testing::TestParamInfo<SmallSetsCase>& info) { return std::string(info.param.name); });

}  // namespace
