// The demonstration program run as the main job runs it: a few seconds from a virtual input through
// the record control into WAV and MP3 segment files, and the listing of where they are.
#include "shared/audiofiles/avaudio.h"
#include "shared/logtypes/iaudiofile.h"
#include "testsupport/bytearguments.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>

namespace {

struct DemoRun {
    bool finished = false;
    int exitCode = -1;
    QString output;
    QString errors;
};

DemoRun runDemo(const QStringList& arguments, const QString& virtualDevices = QString(),
               const QString& program = QStringLiteral(ARVO_DEMO_PATH))
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (virtualDevices.isEmpty())
        env.remove(QStringLiteral("ARVO_VIRTUAL_DEVICES"));
    else
        env.insert(QStringLiteral("ARVO_VIRTUAL_DEVICES"), virtualDevices);
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    DemoRun run;
    run.finished = p.waitForFinished(120000);
    if (!run.finished) {
        p.kill();
        p.waitForFinished();
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.output = QString::fromUtf8(p.readAllStandardOutput());
    run.errors = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// Seconds of audio in a file, read back through the audio class for its name.
double secondsIn(const QString& path)
{
    auto file = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClassForFile(path));
    if (!file)
        return -1;
    file->setMemFormat(WaveFormatRecord::pcm(44100, 2, 16));
    if (file->OpenAudioFile(path, fmRead) != 0)
        return -1;
    const double seconds = file->AudioLength();
    (void)file->CloseAudioFile();   // a reader's close loses nothing
    return seconds;
}

}  // namespace

TEST(DemoProgram, RecordsAVirtualInputAndSaysWhereTheFilesAre)
{
    struct Case {
        const char* name;
        QString devices;   // empty: the program's own tone
        int seconds;
    };
    const Case cases[] = {
        {"own tone", QString(), 4},
        {"declared ramp", QStringLiteral("in:ramp"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = testsupport::makeTempFolder(QStringLiteral("demo out"));
        const DemoRun run = runDemo({QStringLiteral("--output"), out, QStringLiteral("--fast"), QStringLiteral("--seconds"),
                                     QString::number(c.seconds)},
                                    c.devices);
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        const QString logFolder = QDir(out).absoluteFilePath(QStringLiteral("Log1"));
        EXPECT_TRUE(run.output.contains(QStringLiteral("Log folder:  ") + logFolder + QLatin1Char('\n')))
            << run.output.toStdString();

        // Every audio file listed is there, reads back, and the WAV files together hold the run.
        static const QRegularExpression line(QStringLiteral("^  (\\S+\\.(?:wav|mp3))\\s+([0-9.]+) s  ([0-9]+) bytes$"),
                                             QRegularExpression::MultilineOption);
        double wavSeconds = 0;
        int wavFiles = 0;
        int mp3Files = 0;
        QString firstWav;
        for (auto it = line.globalMatch(run.output); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (firstWav.isEmpty() && m.captured(1).endsWith(QStringLiteral(".wav")))
                firstWav = m.captured(1);
            const QString path = QDir(logFolder).filePath(m.captured(1));
            SCOPED_TRACE(path.toStdString());
            ASSERT_TRUE(QFileInfo(path).isFile());
            EXPECT_EQ(QFileInfo(path).size(), m.captured(3).toLongLong());
            const double seconds = secondsIn(path);
            EXPECT_NEAR(seconds, m.captured(2).toDouble(), 0.002);
            if (path.endsWith(QStringLiteral(".wav"))) {
                ++wavFiles;
                wavSeconds += seconds;
            } else {
                ++mp3Files;
            }
        }
        EXPECT_GE(wavFiles, 1) << run.output.toStdString();
        EXPECT_EQ(mp3Files, wavFiles);
        // Recording starts with the run, 1.5 s before a segment boundary: the first file begins with
        // silence from the boundary of the segment that holds the start to where the first buffer
        // lands (the record control hands its audio over a second at a time, a second late), then
        // the run.
        static const QRegularExpression segments(QStringLiteral("Segments:    ([0-9]+) s"));
        const QRegularExpressionMatch length = segments.match(run.output);
        ASSERT_TRUE(length.hasMatch()) << run.output.toStdString();
        const double silence = length.captured(1).toDouble() - 1.5 + 1.0;
        EXPECT_GE(wavSeconds - silence, c.seconds - 1.5);
        EXPECT_LE(wavSeconds - silence, c.seconds - 0.5);
        static const QRegularExpression recorded(QStringLiteral("Recorded:    ([0-9.]+) s in"));
        const QRegularExpressionMatch r = recorded.match(run.output);
        ASSERT_TRUE(r.hasMatch()) << run.output.toStdString();
        EXPECT_NEAR(r.captured(1).toDouble(), wavSeconds, 0.01);

        // The settings file names the first segment as the first recorded position ("yyyymmdd
        // hhmmss": the day folder and the segment's base name), so a player offers the range.
        static const QRegularExpression segmentFile(QStringLiteral("^(\\d{8})/\\d{4}/(\\d{6})a\\.wav$"));
        const QRegularExpressionMatch first = segmentFile.match(firstWav);
        ASSERT_TRUE(first.hasMatch()) << firstWav.toStdString();
        QFile settings(logFolder + QStringLiteral("/Arvo.ini"));
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(settings.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("FirstLog=") + first.captured(1) + QLatin1Char(' ') + first.captured(2)))
            << text.toStdString();
    }
}

TEST(DemoProgram, RefusedCommandLineEndsNonZero)
{
    struct Case {
        QStringList arguments;
        int exitCode;
    };
    const Case cases[] = {
        {{}, 2},
        {{QStringLiteral("--output")}, 2},
        {{QStringLiteral("--output"), QStringLiteral("x"), QStringLiteral("--seconds"), QStringLiteral("0")}, 2},
        {{QStringLiteral("--bogus")}, 2},
        {{QStringLiteral("--help")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const DemoRun run = runDemo(c.arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.errors.contains(QStringLiteral("Usage: arvo-demo --output"))) << run.errors.toStdString();
        EXPECT_TRUE(run.output.isEmpty());
    }
}

// Segment counts: the ones the settings dialog offers are taken, any other is refused and says why,
// by the recording demo and by the capture program's seed alike.
TEST(DemoProgram, SegmentCountsTheDialogDoesNotOfferAreRefused)
{
    const QString offered = QStringLiteral("a log records 1, 2, 4, 6, 12, 30, 60 or 120 segments an hour");
    for (const char* count : {"96", "7", "40"}) {
        SCOPED_TRACE(count);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("seed"));
        const DemoRun seed = runDemo({QStringLiteral("seed"), folder, QStringLiteral("--segments-per-hour"), QLatin1String(count)},
                                     QString(), QStringLiteral(ARVO_CAPTURE_DEMO_PATH));
        ASSERT_TRUE(seed.finished);
        EXPECT_EQ(seed.exitCode, 1);
        EXPECT_TRUE(seed.errors.contains(QStringLiteral("--segments-per-hour %1 refused: ").arg(QLatin1String(count)) + offered))
            << seed.errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Log1")));
        const DemoRun demo = runDemo({QStringLiteral("--output"), folder, QStringLiteral("--segments-per-hour"), QLatin1String(count)});
        ASSERT_TRUE(demo.finished);
        EXPECT_EQ(demo.exitCode, 2);
        EXPECT_TRUE(demo.errors.contains(QStringLiteral("--segments-per-hour %1 refused: ").arg(QLatin1String(count)) + offered))
            << demo.errors.toStdString();
    }
    const QString folder = testsupport::makeTempFolder(QStringLiteral("seed"));
    const DemoRun seed = runDemo({QStringLiteral("seed"), folder, QStringLiteral("--segments-per-hour"), QStringLiteral("12")},
                                 QString(), QStringLiteral(ARVO_CAPTURE_DEMO_PATH));
    ASSERT_TRUE(seed.finished);
    EXPECT_EQ(seed.exitCode, 0) << seed.errors.toStdString();
    QFile ini(folder + QStringLiteral("/Log1/Arvo.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("SegmentsPerHour=12"));
}

// The benchmarks' seed: several logs, each in its folder with the outputs asked for; an output
// format it does not know is refused and nothing is seeded.
TEST(DemoProgram, TheSeedMakesTheLogsAndOutputsAskedFor)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("seed"));
    const DemoRun seed = runDemo({QStringLiteral("seed"), folder, QStringLiteral("--logs"), QStringLiteral("3"),
                                  QStringLiteral("--outputs"), QStringLiteral("wav,ima,mp3,mp2,ogg,wma")},
                                 QString(), QStringLiteral(ARVO_CAPTURE_DEMO_PATH));
    ASSERT_TRUE(seed.finished);
    EXPECT_EQ(seed.exitCode, 0) << seed.errors.toStdString();
    for (int n = 1; n <= 3; ++n) {
        QFile ini(folder + QStringLiteral("/Log%1/Arvo.ini").arg(n));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << n;
        EXPECT_TRUE(ini.readAll().contains("OutputCount=6")) << n;
    }
    const QString other = testsupport::makeTempFolder(QStringLiteral("seed"));
    const DemoRun refused = runDemo({QStringLiteral("seed"), other, QStringLiteral("--outputs"), QStringLiteral("wav,flac")},
                                    QString(), QStringLiteral(ARVO_CAPTURE_DEMO_PATH));
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.errors.contains(QStringLiteral("no output format \"flac\""))) << refused.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral("/Log1")));
}

// An output folder whose name is not UTF-8 (windows-1252 bytes) is the folder recorded into, under
// its own bytes, and the listing names it by them.
TEST(DemoProgram, OutputFolderNamedInAnotherEncoding)
{
    const QByteArray base = QFile::encodeName(testsupport::makeTempFolder(QStringLiteral("demo bytes")));
    const QByteArray output = base + "/caf\xe9";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ARVO_VIRTUAL_DEVICES"));
    auto demo = testsupport::startWithByteArguments(QByteArrayLiteral(ARVO_DEMO_PATH),
                                                    {"--output", output, "--fast", "--seconds", "3"}, env);
    ASSERT_TRUE(demo->waitForFinished(120000));
    const QByteArray out = demo->readAllStandardOutput();
    ASSERT_EQ(demo->exitCode(), 0) << demo->readAllStandardError().constData();
    EXPECT_TRUE(out.contains("Log folder:  " + output + "/Log1\n")) << out.constData();
    // The folder of that name holds the log; no folder of another spelling was made.
    struct stat st {};
    ASSERT_EQ(::stat((output + "/Log1/Arvo.ini").constData(), &st), 0);
    static int wavFiles;
    wavFiles = 0;
    ::nftw((output + "/Log1").constData(),
           [](const char* path, const struct stat*, int type, FTW*) {
               wavFiles += type == FTW_F && QByteArray(path).endsWith(".wav") ? 1 : 0;
               return 0;
           },
           16, FTW_PHYS);
    EXPECT_GE(wavFiles, 1);
    QStringList names;
    if (DIR* d = ::opendir(base.constData())) {
        while (const dirent* e = ::readdir(d))
            names << QString::fromLatin1(QByteArray(e->d_name).toHex());
        ::closedir(d);
    }
    names.removeAll(QStringLiteral("2e"));
    names.removeAll(QStringLiteral("2e2e"));
    EXPECT_EQ(names, QStringList{QStringLiteral("636166e9")});   // "caf" and the single byte E9
    ::nftw(base.constData(), [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
           FTW_DEPTH | FTW_PHYS);
}
