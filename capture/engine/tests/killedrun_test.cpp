// What a killed run leaves and how the next start finishes it, and the close of outputs written
// through the conversion tool: converted beside the recording, within the tool's limit, and kept
// as a visible WAV when the conversion cannot be made.
#include "capture/engine/systemmarkwriter.h"
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/readback.h"
#include "capture/engine/tests/recorderhost.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/audiofiles/codecfilesupport.h"
#include "shared/logmodel/chourlyinf.h"
#include "shared/logtypes/markfile.h"
#include "testsupport/polling.h"
#include "testsupport/qtprinters.h"
#include "testsupport/standintool.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using namespace enginetest;
using platform::Clock;

constexpr int kRate = 22050;

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// A 16-bit mono WAV at kRate as a killed writer leaves it: the sizes as given, the audio running on.
QByteArray killedWav(double seconds, quint32 sizeFields = 0)
{
    QByteArray audio(qsizetype(seconds * kRate) * 2, '\0');
    for (qsizetype i = 0; i < audio.size() / 2; ++i) {
        const qint16 v = qint16(8000.0 * ((i / 25) % 2 ? 1 : -1));
        audio[2 * i] = char(v & 0xFF);
        audio[2 * i + 1] = char((v >> 8) & 0xFF);
    }
    const QByteArray fmt = QByteArray::fromHex("0100" "0100") + le32(kRate) + le32(kRate * 2) + QByteArray::fromHex("0200" "1000");
    return "RIFF" + le32(sizeFields) + "WAVE" + "fmt " + le32(16) + fmt + "data" + le32(sizeFields) + audio;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

double lengthOf(const QString& path)
{
    auto file = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClassForFile(path));
    if (!file)
        return -1;
    file->setMemFormat(WaveFormatRecord::pcm(kRate, 1, 16));
    if (file->OpenAudioFile(path, fmRead) != 0 || !file->AudioOpen())
        return -1;
    file->InitialiseCompression();
    const double seconds = file->AudioLength();
    (void)file->CloseAudioFile();   // a reader's close loses nothing
    return seconds;
}

QStringList hiddenFilesUnder(const QString& folder)
{
    QStringList hidden;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (QFileInfo(f).fileName().startsWith(QLatin1Char('.')))
            hidden << QDir(folder).relativeFilePath(f);
    }
    return hidden;
}

using testsupport::FileSizeLimit;
using testsupport::ToolFolder;

class KilledRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_zone = Clock::timeZone();
        platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440@50"));
        m_folder = testsupport::makeTempFolder(QStringLiteral("killed"));
    }
    void TearDown() override
    {
        if (m_host)
            m_host->conversions.FinishAll();
        CodecFileSupport::SetConversionTimeLimitForTests(0);
        m_host.reset();
        Clock::setSystem();
        Clock::setTimeZone(m_zone);
        platform::WaveDevices::useDefaultDeclarations();
    }
    // One log of 60-s segments: a WAV and an MP3 output (the MP3 through the conversion tool), or
    // the MP3 alone.
    Host& host(bool withWav = true)
    {
        m_host = std::make_unique<Host>(kRate, 1);
        std::vector<std::shared_ptr<IAudioFormat>> outputs;
        if (withWav)
            outputs.push_back(wavFormat(kRate, 1));
        outputs.push_back(codecFormat(4, kRate, 1, 64, true));
        m_host->setOutputs(outputs);
        m_host->recorder.Stream()->setLogPath(m_folder);
        return *m_host;
    }
    QString hour(const char* dayHour) const { return m_folder + QLatin1Char('/') + QLatin1String(dayHour); }
    bool conversionsDone() { return testsupport::pollUntil([this] { return m_host->conversions.Pending() == 0; }, 120000); }

    QTimeZone m_zone;
    QString m_folder;
    std::unique_ptr<Host> m_host;
};

// The frames of a recording as 16-bit mono at kRate, read through its audio class.
std::vector<qint16> samplesOf(const QString& path)
{
    return readBack(path, kRate);
}

// The largest sample between two moments of a recording.
int peakBetween(const std::vector<qint16>& samples, double fromSeconds, double toSeconds)
{
    int peak = 0;
    const size_t to = std::min(samples.size(), size_t(toSeconds * kRate));
    for (size_t i = size_t(fromSeconds * kRate); i < to; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return peak;
}

// A run killed at 09:15:20 in segment 091500, with 091600 prepared, a DLS text open since 09:15:00,
// and a WAV an earlier start left unconverted two days before. The next start finishes all of it
// as the closes would have: every segment under its final name in both formats, the prepared
// segment's empty temporaries gone (its recording takes its name), the hour's information file and
// the last position written, the open mark ended where the recording ends. A start inside the
// killed segment continues it under its own names in both formats: the killed audio, silence up to
// the start, the new audio.
TEST_F(KilledRunTest, StartFinishesWhatTheKilledRunLeft)
{
    if (!QFileInfo(CodecFileSupport::ConversionToolPath()).isExecutable())
        GTEST_SKIP() << "conversion tool not built";
    struct Case {
        const char* name;
        QTime start;
        double killedSegmentSeconds;   // the length of 091500 in both formats afterwards
        const char* historyLine;
    } cases[] = {
        {"started in the next segment", QTime(9, 16, 10), 20.0, "Recovered: 091500b.mp3"},
        {"started in the killed segment", QTime(9, 15, 40), 60.0,
         "Recording began at 09:15:40.000, 40.0 s into its segment: the segment's files keep the earlier recording "
         "of it (20.0 s), then 20.0 s of silence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_folder = testsupport::makeTempFolder(QStringLiteral("killed"));
        ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), c.start));
        const QString nine = hour("20250401/0900");
        ASSERT_TRUE(writeFile(nine + QStringLiteral("/.091500a.wav.part"), killedWav(20.0)));
        ASSERT_TRUE(writeFile(nine + QStringLiteral("/..091500b.mp3.wav.part"), killedWav(20.0, 0xFFFFFFFFu)));
        ASSERT_TRUE(writeFile(nine + QStringLiteral("/.091600a.wav.part"), killedWav(0.0)));
        ASSERT_TRUE(writeFile(nine + QStringLiteral("/..091600b.mp3.wav.part"), QByteArray()));
        const QString older = hour("20250330/1000");
        ASSERT_TRUE(writeFile(older + QStringLiteral("/.100000b.mp3.wav"), killedWav(3.0, 44 - 8 + 3 * kRate * 2)));
        // An earlier build named a prepared segment's empty WAV so: it holds nothing to convert.
        ASSERT_TRUE(writeFile(older + QStringLiteral("/.100030b.mp3.wav"), killedWav(0.0, 36)));
        MessageGuid id;
        ASSERT_EQ(WriteNewSystemMark(0, nine + QStringLiteral("/090000.smk"), 600.0f, 1, 0, 5, id, QStringLiteral("Mic")), 0);
        CMark read;
        ASSERT_EQ(UpdateSystemMark(0, nine + QStringLiteral("/090000.smk"), 700.0f, 1, read), 0);
        ASSERT_EQ(WriteNewSystemMark(3, nine + QStringLiteral("/090000.smk"), 900.0f, 2, 0, 2000, id, QStringLiteral("Now")), 0);

        Host& h = host();
        CLogInfo last;   // the last segment that closed before the kill
        last.setDaySerial(h.recorder.Log()->GetDayFromSerial(QStringLiteral("20250401")));
        last.HourNumber = 9;
        last.SegmentNo = 14;
        h.recorder.Log()->LastLog = last;
        ASSERT_TRUE(h.recorder.StartLogging());
        h.settle();   // the writer writes the positions
        // The killed segment is the log's last recorded one now, in memory and in the settings file.
        CLog stored;
        stored.LoadFirstLastLog(m_folder);
        for (const CLogInfo* li : {&h.recorder.Log()->LastLog, &stored.LastLog}) {
            EXPECT_EQ(li->DaySerial(), last.DaySerial());
            EXPECT_EQ(li->HourNumber, 9);
            EXPECT_EQ(li->SegmentNo, 15);
        }
        h.run(30);   // 091600 current
        ASSERT_TRUE(conversionsDone());
        h.stop();
        h.conversions.FinishAll();

        const QString history = h.history.join(QLatin1Char('|'));
        SCOPED_TRACE(history.toStdString());
        // The killed segment in both formats; the one WAV an earlier start left converted too.
        const std::vector<qint16> wav = samplesOf(nine + QStringLiteral("/091500a.wav"));
        const std::vector<qint16> mp3 = samplesOf(nine + QStringLiteral("/091500b.mp3"));
        EXPECT_NEAR(double(wav.size()) / kRate, c.killedSegmentSeconds, 0.01);
        EXPECT_NEAR(double(mp3.size()) / kRate, c.killedSegmentSeconds, 0.1);
        // Both begin with the killed run's 20 s of tone, its WAV frame for frame.
        ASSERT_GE(wav.size(), size_t(20 * kRate));
        for (size_t i = 0; i < size_t(20 * kRate); ++i)
            ASSERT_EQ(wav[i], qint16(8000 * ((i / 25) % 2 ? 1 : -1))) << "frame " << i;
        EXPECT_GT(peakBetween(mp3, 1.0, 19.0), 7000);
        if (c.killedSegmentSeconds > 20.0) {
            EXPECT_EQ(peakBetween(wav, 20.0, 40.0), 0);
            EXPECT_LT(peakBetween(mp3, 21.0, 39.0), 100);
            EXPECT_GT(peakBetween(mp3, 41.0, 59.0), 7000);
        }
        EXPECT_NEAR(lengthOf(older + QStringLiteral("/100000b.mp3")), 3.0, 0.1);
        EXPECT_EQ(QDir(older).entryList({QStringLiteral("100030*")}, QDir::Files | QDir::Hidden), QStringList());
        for (const char* line : {"Recovered: 091500a.wav", "Recovered: 100000b.mp3", c.historyLine})
            EXPECT_TRUE(h.history.contains(QLatin1String(line))) << line;
        // The prepared segment's empty temporaries are gone: its recording has its own names.
        EXPECT_GT(lengthOf(nine + QStringLiteral("/091600a.wav")), 5.0);
        EXPECT_GT(lengthOf(nine + QStringLiteral("/091600b.mp3")), 5.0);
        EXPECT_TRUE(QDir(nine).entryList({QStringLiteral("*_2.*")}, QDir::Files).isEmpty());
        EXPECT_EQ(hiddenFilesUnder(m_folder), QStringList());
        EXPECT_TRUE(QFileInfo(nine + QStringLiteral("/090000.INF")).isFile());
        EXPECT_TRUE(QFileInfo(older + QStringLiteral("/100000.INF")).isFile());
        // The open DLS mark ends where the killed run's recording ended (09:15:20), the closed one is kept.
        const MarkFile::ReadResult marks = MarkFile::readAll(nine + QStringLiteral("/090000.smk"));
        ASSERT_GE(marks.marks.size(), 2);
        EXPECT_FLOAT_EQ(marks.marks[0].fEndTime, 700.0f);
        EXPECT_NEAR(marks.marks[1].fEndTime, 920.0, 0.1);
        m_host.reset();
        Clock::setSystem();
    }
}

// A run killed in the last seconds of an hour had already prepared the next hour's first segment.
// A start before that hour begins finishes it with the rest, and a stop before the hour leaves
// nothing hidden: the prepared segment held no audio.
TEST_F(KilledRunTest, ThePreparedFirstSegmentOfTheNextHourIsFinishedByAStartBeforeIt)
{
    if (!QFileInfo(CodecFileSupport::ConversionToolPath()).isExecutable())
        GTEST_SKIP() << "conversion tool not built";
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 59, 50)));
    const QString nine = hour("20250401/0900");
    const QString ten = hour("20250401/1000");
    ASSERT_TRUE(writeFile(nine + QStringLiteral("/.095900a.wav.part"), killedWav(40.0)));
    ASSERT_TRUE(writeFile(nine + QStringLiteral("/..095900b.mp3.wav.part"), killedWav(40.0, 0xFFFFFFFFu)));
    ASSERT_TRUE(writeFile(ten + QStringLiteral("/.100000a.wav.part"), killedWav(0.0)));
    ASSERT_TRUE(writeFile(ten + QStringLiteral("/..100000b.mp3.wav.part"), QByteArray()));

    Host& h = host();
    ASSERT_TRUE(h.recorder.StartLogging());
    h.run(5);   // 09:59:55
    h.stop();
    ASSERT_TRUE(conversionsDone());
    h.conversions.FinishAll();
    EXPECT_EQ(hiddenFilesUnder(m_folder), QStringList());
    // The killed 40 s, then silence up to the start and the new audio.
    EXPECT_GT(lengthOf(nine + QStringLiteral("/095900a.wav")), 54.5);
    EXPECT_EQ(QDir(ten).entryList(QDir::Files), QStringList()) << "the prepared segment held no audio";
}

// An output whose temporary WAV could not be written to the end (the file size limit stands for a
// full disk) is closed under its final name with what was written; where the conversion itself
// fails, the WAV stays under a visible name and the history says so. Nothing hidden is left.
TEST_F(KilledRunTest, FailedWriteClosesUnderTheFinalName)
{
    if (!QFileInfo(CodecFileSupport::ConversionToolPath()).isExecutable())
        GTEST_SKIP() << "conversion tool not built";
    struct Case {
        const char* name;
        QByteArray tool;      // empty: the real one
        const char* file;     // what holds the segment afterwards
        bool converted;
    } cases[] = {
        {"converted", QByteArray(), "091600a.mp3", true},
        {"disk still full", "#!/bin/sh\necho 'No space left on device' >&2\nexit 255\n", "091600a.wav", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_folder = testsupport::makeTempFolder(QStringLiteral("failed"));
        std::unique_ptr<ToolFolder> tool;
        if (!c.tool.isEmpty())
            tool = std::make_unique<ToolFolder>(c.tool);
        ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 15, 30)));
        Host& h = host(false);
        ASSERT_TRUE(h.recorder.StartLogging());
        {
            // About 4.5 s of the segment fit.
            const FileSizeLimit limit(200000);
            h.run(95);   // 09:17:05: 091600 closed
            ASSERT_TRUE(conversionsDone());
        }
        h.stop();
        h.conversions.FinishAll();
        const QString nine = hour("20250401/0900");
        const double seconds = lengthOf(nine + QLatin1Char('/') + QLatin1String(c.file));
        EXPECT_GT(seconds, 4.0);
        EXPECT_LT(seconds, 5.0);
        EXPECT_EQ(hiddenFilesUnder(m_folder), QStringList());
        const QStringList said = h.history.filter(QStringLiteral("091600a.mp3"));
        if (c.converted) {
            EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('|')).toStdString();
        } else {
            ASSERT_EQ(said.size(), 1) << h.history.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(said[0].startsWith(QStringLiteral("Not converted: 091600a.mp3 (The conversion tool ended with exit code 255)")))
                << said[0].toStdString();
            EXPECT_TRUE(said[0].endsWith(QStringLiteral("the recording is kept as 091600a.wav"))) << said[0].toStdString();
            EXPECT_FALSE(h.errors.filter(QStringLiteral("091600a.wav")).isEmpty()) << h.errors.join(QLatin1Char('|')).toStdString();
        }
    }
}

// The conversion after a close runs beside the recording: while the tool works, the recorder's
// timer ticks, audio goes on into the next segment and nothing waits in a nested event loop. A tool
// that never ends is stopped at its limit, the orderly end included, and its unfinished copy goes.
TEST_F(KilledRunTest, ConversionsRunBesideTheRecordingWithinTheirLimit)
{
    struct Case {
        const char* name;
        qint64 limitMs;          // 0: the usual limit
        bool release;            // the tool is let go (it waits for a file "go" beside itself)
        bool converted;
    } cases[] = {
        {"released", 0, true, true},
        {"stopped at the limit", 1500, false, false},
    };
    // As the real tool does, it writes its copy under a temporary of a temporary beside the target
    // first, and gives it the target's name when it is let go.
    const QByteArray waitingTool =
        "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
        "for a in \"$@\"; do case \"$a\" in /DSTFILE=*) t=\"${a#/DSTFILE=}\";; esac; done\n"
        "p=\"$(dirname \"$t\")/..$(basename \"$t\").part.part\"\nhead -c 5000 \"$d/made\" > \"$p\"\n"
        "while [ ! -e \"$d/go\" ]; do sleep 0.05; done\ncp \"$d/made\" \"$t\"\nrm -f \"$p\"\nexit 0\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_folder = testsupport::makeTempFolder(QStringLiteral("beside"));
        ToolFolder tool(waitingTool);
        ASSERT_TRUE(writeFile(tool.file(QStringLiteral("made")), killedWav(1.0, 44 - 8 + kRate * 2)));
        CodecFileSupport::SetConversionTimeLimitForTests(c.limitMs);
        ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 16, 0)));
        Host& h = host();
        ASSERT_TRUE(h.recorder.StartLogging());
        h.run(65);   // 09:17:05: 091600 closed, its conversion waits
        const QString nine = hour("20250401/0900");
        if (c.release) {
            EXPECT_EQ(h.conversions.Pending(), 1);
            EXPECT_EQ(GeneralUtilities::LoopTurningWaits(), 0);
            h.run(60);   // the next segment closes while the first conversion still waits
            EXPECT_EQ(h.conversions.Pending(), 2);
            EXPECT_GT(lengthOf(nine + QStringLiteral("/091700a.wav")), 59.0);
            EXPECT_FALSE(h.history.filter(QStringLiteral("Closed: 09:17:00")).isEmpty());
            ASSERT_TRUE(writeFile(tool.file(QStringLiteral("go")), "go"));
        }
        h.stop();
        h.conversions.FinishAll();   // the program's end: every conversion has ended
        EXPECT_EQ(h.conversions.Pending(), 0);
        EXPECT_EQ(QFileInfo(nine + QStringLiteral("/091600b.mp3")).isFile(), c.converted);
        EXPECT_EQ(QFileInfo(nine + QStringLiteral("/091600b.wav")).isFile(), !c.converted);
        if (!c.converted) {
            EXPECT_FALSE(h.history.filter(QStringLiteral("Not converted: 091600b.mp3 (The conversion tool did not end within 1.5 seconds")).isEmpty())
                << h.history.join(QLatin1Char('|')).toStdString();
        }
        EXPECT_EQ(hiddenFilesUnder(m_folder), QStringList());
        CodecFileSupport::SetConversionTimeLimitForTests(0);
    }
}

// A stop and a start inside one segment (settings applied while recording) while the stop's
// conversion of the MP3 output still waits or already runs: the start takes the conversion back (a
// running tool is stopped and its unfinished copy goes) and continues the segment's WAV itself, so
// the segment ends as one file per output under its own name holding both runs, encoded once.
TEST_F(KilledRunTest, AStartInsideTheSegmentAStopIsConvertingContinuesIt)
{
    const QString realTool = CodecFileSupport::ConversionToolPath();
    if (!QFileInfo(realTool).isExecutable())
        GTEST_SKIP() << "conversion tool not built";
    struct Case {
        const char* name;
        bool running;   // the stop's conversion has started when the start comes
    } cases[] = {{"waiting", false}, {"running", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_folder = testsupport::makeTempFolder(QStringLiteral("again"));
        // The real tool, once it is let go; until then it has begun its copy and waits.
        ToolFolder tool("#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
                        "for a in \"$@\"; do case \"$a\" in /DSTFILE=*) t=\"${a#/DSTFILE=}\";; esac; done\n"
                        "echo partial > \"$(dirname \"$t\")/..$(basename \"$t\").part.part\"\ntouch \"$d/started\"\n"
                        "while [ ! -e \"$d/go\" ]; do sleep 0.05; done\nexec \"" + realTool.toUtf8() + "\" \"$@\"\n");
        ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 16, 0)));
        Host& h = host();
        ASSERT_TRUE(h.recorder.StartLogging());
        h.run(20);
        h.stop();   // 09:16:20
        const QString nine = hour("20250401/0900");
        if (c.running) {
            ASSERT_TRUE(testsupport::pollUntil([&] { return QFileInfo::exists(tool.file(QStringLiteral("started"))); }, 60000));
        }
        EXPECT_EQ(h.conversions.Pending(), 1);
        Clock::advance(5000);
        ASSERT_TRUE(h.recorder.StartLogging());   // 09:16:25
        // Its withdrawal is answered once a running tool has ended.
        EXPECT_TRUE(testsupport::pollUntil([&] { return h.conversions.Pending() == 0; }, 60000));
        // The stopped tool's end comes as an event; its unfinished copy goes then.
        EXPECT_TRUE(testsupport::pollUntil(
            [&] { return !QFileInfo::exists(nine + QStringLiteral("/..091600b.mp3.part.part")); }, 60000));
        ASSERT_TRUE(writeFile(tool.file(QStringLiteral("go")), "go"));
        h.run(40);   // 09:17:05: 091600 closed by its roll-over
        ASSERT_TRUE(conversionsDone());
        h.stop();
        h.conversions.FinishAll();

        SCOPED_TRACE(h.history.join(QLatin1Char('|')).toStdString());
        for (const char* name : {"/091600a.wav", "/091600b.mp3"}) {
            SCOPED_TRACE(name);
            const std::vector<qint16> all = samplesOf(nine + QLatin1String(name));
            EXPECT_NEAR(double(all.size()) / kRate, 60.0, 0.1);
            // The first run's 20 s from the start, the 5 s the log was stopped, the second run from
            // its start on.
            EXPECT_GT(peakBetween(all, 0.5, 19.5), 10000);
            EXPECT_LT(peakBetween(all, 20.5, 24.5), 100);
            EXPECT_GT(peakBetween(all, 25.5, 59.5), 10000);
        }
        EXPECT_TRUE(h.history.filter(QStringLiteral("Not converted")).isEmpty());
        EXPECT_TRUE(QDir(nine).entryList({QStringLiteral("*_2.*")}, QDir::Files).isEmpty());
        EXPECT_EQ(hiddenFilesUnder(m_folder), QStringList());
        m_host.reset();
        Clock::setSystem();
    }
}

// Killed while a start held the earlier recording of an MP3 output to copy it in (the WAV a
// conversion was waiting for, or the converted file): the next start gives back one file under
// the segment's name with all of it, whichever moment the kill came.
TEST_F(KilledRunTest, AKillWhileAnIndirectOutputsEarlierRecordingIsHeldLosesNothing)
{
    if (!QFileInfo(CodecFileSupport::ConversionToolPath()).isExecutable())
        GTEST_SKIP() << "conversion tool not built";
    const QByteArray earlier = killedWav(20.0, 44 - 8 + 20 * kRate * 2);
    const QByteArray longer = killedWav(25.0, 44 - 8 + 25 * kRate * 2);
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, QByteArray>> left;   // what the kill left in the hour
        bool convertedHead;   // the held one is the converted file (made from `earlier`)
        double keptSeconds;   // tone the file must begin with
    };
    const Case cases[] = {
        {"its WAV moved aside, nothing copied yet", {{"..091500a.mp3.wav.head", earlier}}, false, 20.0},
        {"copy cut short", {{"..091500a.mp3.wav.head", earlier}, {"..091500a.mp3.wav.part", killedWav(5.0)}}, false, 20.0},
        {"copy done, new audio cut short",
         {{"..091500a.mp3.wav.held", earlier}, {"..091500a.mp3.wav.part", killedWav(25.0)}}, false, 25.0},
        {"copy done, its WAV complete and not yet converted",
         {{"..091500a.mp3.wav.held", earlier}, {".091500a.mp3.wav", longer}}, false, 25.0},
        {"the converted file held, copy done, new audio cut short", {{"..091500a.mp3.wav.part", killedWav(25.0)}}, true, 25.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_folder = testsupport::makeTempFolder(QStringLiteral("held"));
        const QString nine = hour("20250401/0900");
        for (const auto& [name, bytes] : c.left)
            ASSERT_TRUE(writeFile(nine + QLatin1Char('/') + QLatin1String(name), bytes));
        if (c.convertedHead) {
            const QString wav = nine + QStringLiteral("/source.wav");
            ASSERT_TRUE(writeFile(wav, earlier));
            auto mp3 = std::dynamic_pointer_cast<CAudioNCT>(codecFormat(4, kRate, 1, 64, false));
            const QString made = nine + QStringLiteral("/made.mp3");
            QString why;
            ASSERT_EQ(CodecFileSupport::RunConversionTool(mp3->ConversionArgumentsFor(wav, made), made, &why), 0)
                << why.toStdString();
            ASSERT_TRUE(QFile::rename(made, nine + QStringLiteral("/.091500a.mp3.held")));
            QFile::remove(wav);
        }
        ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 15, 40)));
        Host& h = host(false);
        ASSERT_TRUE(h.recorder.StartLogging());
        h.run(5);
        h.stop();
        h.conversions.FinishAll();
        SCOPED_TRACE(h.history.join(QLatin1Char('|')).toStdString());
        const std::vector<qint16> all = samplesOf(nine + QStringLiteral("/091500a.mp3"));
        EXPECT_NEAR(double(all.size()) / kRate, 45.0, 0.1);
        EXPECT_GT(peakBetween(all, 0.5, c.keptSeconds - 0.5), 7000);
        EXPECT_LT(peakBetween(all, c.keptSeconds + 0.5, 39.5), 100);
        EXPECT_GT(peakBetween(all, 40.5, 44.5), 10000);
        EXPECT_TRUE(QDir(nine).entryList({QStringLiteral("*_2.*")}, QDir::Files).isEmpty());
        EXPECT_EQ(hiddenFilesUnder(m_folder), QStringList());
        m_host.reset();
        Clock::setSystem();
    }
}

// A start inside a segment stopped before any audio came: an MP3 output's earlier recording stays
// as it was, the converted file byte for byte, a WAV waiting for its conversion converted.
TEST_F(KilledRunTest, AStartStoppedBeforeAnyAudioLeavesAnMp3OutputsEarlierRecordingAsItWas)
{
    if (!QFileInfo(CodecFileSupport::ConversionToolPath()).isExecutable())
        GTEST_SKIP() << "conversion tool not built";
    for (const bool converted : {false, true}) {
        SCOPED_TRACE(converted ? "converted" : "waiting for its conversion");
        m_folder = testsupport::makeTempFolder(QStringLiteral("none"));
        const QString nine = hour("20250401/0900");
        const QString target = nine + QStringLiteral("/091500a.mp3");
        const QString wav = nine + QStringLiteral("/.091500a.mp3.wav");
        ASSERT_TRUE(writeFile(wav, killedWav(20.0, 44 - 8 + 20 * kRate * 2)));
        QByteArray before;
        if (converted) {
            auto mp3 = std::dynamic_pointer_cast<CAudioNCT>(codecFormat(4, kRate, 1, 64, false));
            QString why;
            ASSERT_EQ(CodecFileSupport::RunConversionTool(mp3->ConversionArgumentsFor(wav, target), target, &why), 0)
                << why.toStdString();
            QFile::remove(wav);
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            before = f.readAll();
        }
        ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 15, 40)));
        Host& h = host(false);
        ASSERT_TRUE(h.recorder.StartLogging());
        h.stop();
        h.conversions.FinishAll();
        EXPECT_NEAR(lengthOf(target), 20.0, 0.1);
        if (converted) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll() == before);
        }
        EXPECT_EQ(hiddenFilesUnder(m_folder), QStringList());
        m_host.reset();
        Clock::setSystem();
    }
}

}  // namespace
