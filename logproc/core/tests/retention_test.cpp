// The processor as its own program over a real log: what is kept, converted, deleted and reported.
#include "logprocfixture.h"
#include "processrunner.h"

#include "platform/registry/registrystore.h"
#include "shared/logmodel/clog.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace logprocfixture;
using namespace logproctest;

namespace {

QString hh(int hour)
{
    return QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
}

// Minutes are fixed at "00", so names differ only by hour, second and output: seg(10, 30, 'A',
// "wav") gives "100030A.wav" and seg(10, 0, 'B', "wav") gives "100000B.wav".
QString seg(int hour, int second, char output, const char* ext)
{
    return hh(hour) + QStringLiteral("00%1%2.%3").arg(second, 2, 10, QLatin1Char('0')).arg(QLatin1Char(output)).arg(QLatin1String(ext));
}

}  // namespace

// Six hours on three past days are laid out so that a single run must delete two, archive two,
// standardise one and leave one alone. The checks then read the same run from four sides: files on
// disk, the points written back to the information files, the action log and the texts the process
// sent.
TEST(Retention, ProcessesLogWithoutLoss)
{
    // Logger entries left under this key by another test would otherwise join the run.
    platform::RegistryStore::instance().deleteKey(kListKey);
    const QString root = testsupport::makeTempFolder(QStringLiteral("retention"));
    // Each triple gives one output's format as recorded, after standardising and after archiving.
    // Output A goes from PCM to IMA to MP3, while B stays PCM and then ends with no audio at all.
    const QString log = makeLog(root, QStringLiteral("Studio"),
                                {{"pcm", "ima", "mp3"}, {"pcm", "pcm", "none"}});
    registerLogger(1, log);
    setLogCount(1);

    const qint32 d3 = today() - 3, d2 = today() - 2, d1 = today() - 1;
    CLog naming;
    // Day 3: both hours leave (a past delete point, and an explicit "-1").
    for (int hour : {10, 11}) {
        // The three points stand in the order standard, archive, delete.
        writeInf(log, d3, hour, {"-1", "-1", hour == 10 ? "past" : "-1"});
        const QString f = hourFolder(log, d3, hour);
        writeAudio(f + "/" + seg(hour, 0, 'A', "wav"), "pcm", 2);
        writeAudio(f + "/" + seg(hour, 0, 'B', "wav"), "pcm", 2);
    }
    // Day 2, hour 10: archive due (standard not done): A to MP3, B to "No Audio".
    const QString d2h10 = hourFolder(log, d2, 10);
    // With both the standard and the archive point past, archiving wins, so A goes from PCM to MP3
    // without an IMA step between.
    const QString inf2_10 = writeInf(log, d2, 10, {"past", "past", "future"});
    for (int s : {0, 30}) {
        writeAudio(d2h10 + "/" + seg(10, s, 'A', "wav"), "pcm", 2.5);
        writeAudio(d2h10 + "/" + seg(10, s, 'B', "wav"), "pcm", 2.5);
    }
    // Day 2, hour 11: output A is MP3 already.
    const QString d2h11 = hourFolder(log, d2, 11);
    const QString inf2_11 = writeInf(log, d2, 11, {"-1", "past", "future"});
    writeAudio(d2h11 + "/" + seg(11, 0, 'A', "mp3"), "mp3", 2);
    writeAudio(d2h11 + "/" + seg(11, 0, 'B', "wav"), "pcm", 2);
    // The bytes are kept because a re-encoded MP3 could still pass a check of codec and length;
    // only a byte comparison shows that the file was left alone.
    const QByteArray mp3Before = readAll(d2h11 + "/" + seg(11, 0, 'A', "mp3"));
    // Day 1, hour 10: standardise: A to IMA in place, B stays PCM.
    const QString d1h10 = hourFolder(log, d1, 10);
    const QString inf1_10 = writeInf(log, d1, 10, {"past", "future", "future"});
    writeAudio(d1h10 + "/" + seg(10, 0, 'A', "wav"), "pcm", 60);
    writeAudio(d1h10 + "/" + seg(10, 0, 'B', "wav"), "pcm", 2);
    const QByteArray pcmBBefore = readAll(d1h10 + "/" + seg(10, 0, 'B', "wav"));
    // Day 1, hour 11: nothing due.
    const QString d1h11 = hourFolder(log, d1, 11);
    const QString inf1_11 = writeInf(log, d1, 11, {"future", "future", "future"});
    writeAudio(d1h11 + "/" + seg(11, 0, 'A', "wav"), "pcm", 1);
    const QByteArray untouched = readAll(d1h11 + "/" + seg(11, 0, 'A', "wav"));
    // Things that are not days.
    QDir().mkpath(log + "/notes");
    // Opening for writing is enough to create the empty file; the temporary QFile closes it at the
    // end of the statement.
    QFile(log + "/notes/keep.txt").open(QIODevice::WriteOnly);
    QFile(log + "/readme.txt").open(QIODevice::WriteOnly);

    // The endpoint has to exist before the process starts, or early texts such as ACTIVE1 would
    // find no receiver.
    CaptureEndpoint capture;
        const RunResult run = runProcessor({"/DEBUG", "/SILENT", kListKey}, 120000);
    ASSERT_TRUE(run.finished) << run.stderrText.constData();
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.constData();
    // The texts come from another process, so the last one may still be on its way when the run
    // has returned.
    ASSERT_TRUE(pollUntil([&] { return capture.texts.contains("IDLE"); }, 5000));

    // Day 3 is gone with its hours; the non-day folder and the stray file stay.
    EXPECT_FALSE(QFileInfo::exists(log + "/" + naming.GetDateFolder(d3)));
    EXPECT_TRUE(QFileInfo::exists(log + "/notes/keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(log + "/readme.txt"));
    EXPECT_TRUE(QFileInfo::exists(log + "/" + naming.GetDateFolder(today())));

    // Day 2 hour 10: archived.
    for (int s : {0, 30}) {
        const AudioFacts a = inspect(d2h10 + "/" + seg(10, s, 'A', "mp3"));
        EXPECT_TRUE(a.ok) << s;
        EXPECT_EQ(a.codec, "mp3");
        EXPECT_EQ(a.rate, 44100);
        EXPECT_EQ(a.channels, 2);
        // MP3 holds whole frames of 1152 samples, about 26 ms at 44100 Hz, so the length can't be
        // expected to match exactly.
        EXPECT_NEAR(a.seconds, 2.5, 0.1);
        EXPECT_FALSE(QFileInfo::exists(d2h10 + "/" + seg(10, s, 'A', "wav")));
        EXPECT_FALSE(QFileInfo::exists(d2h10 + "/" + seg(10, s, 'B', "wav")));
        // The "arc" prefix marks a temporary name, and none may be left behind once the hour is
        // archived.
        EXPECT_FALSE(QFileInfo::exists(d2h10 + "/arc" + seg(10, s, 'A', "mp3")));
    }
    EXPECT_EQ(readPoint(inf2_10, "ArchiveAudioAt"), "-1");
    // Day 2 hour 11: the MP3 is left as it was, B leaves.
    EXPECT_EQ(readAll(d2h11 + "/" + seg(11, 0, 'A', "mp3")), mp3Before);
    EXPECT_FALSE(QFileInfo::exists(d2h11 + "/" + seg(11, 0, 'B', "wav")));
    EXPECT_EQ(readPoint(inf2_11, "ArchiveAudioAt"), "-1");
    // Day 1 hour 10: standardised in place.
    const AudioFacts ima = inspect(d1h10 + "/" + seg(10, 0, 'A', "wav"));
    EXPECT_EQ(ima.codec, "adpcm_ima_wav");
    EXPECT_EQ(ima.rate, 44100);
    EXPECT_NEAR(ima.seconds, 60.0, 0.1);
    EXPECT_EQ(readAll(d1h10 + "/" + seg(10, 0, 'B', "wav")), pcmBBefore);
    EXPECT_EQ(readPoint(inf1_10, "StandardAudioAt"), "-1");
    // Only the finished step is marked "-1"; the archive point must survive, or this hour would
    // not be archived when its time comes.
    EXPECT_NE(readPoint(inf1_10, "ArchiveAudioAt"), "-1");
    // Day 1 hour 11: untouched.
    EXPECT_EQ(readAll(d1h11 + "/" + seg(11, 0, 'A', "wav")), untouched);
    EXPECT_NE(readPoint(inf1_11, "StandardAudioAt"), "-1");

    const QStringList lines = actionLogLines(log);
    // Counts lines, not occurrences: a line that holds the text twice still adds one.
    const auto count = [&lines](const QString& text) {
        int n = 0;
        for (const QString& l : lines)
            n += l.contains(text) ? 1 : 0;
        return n;
    };
    // Of the six hours, two are deleted and one has nothing due, which leaves three.
    EXPECT_EQ(count("Start Processing Hour "), 3) << lines.join("\n").toStdString();
    EXPECT_EQ(count("Archived audio file "), 3);
    EXPECT_EQ(count("Audio already in Archive Format " + seg(11, 0, 'A', "mp3")), 1);
    EXPECT_EQ(count("Audio already in Standard Format " + seg(10, 0, 'B', "wav")), 1);
    EXPECT_EQ(count("Finished Archiving Audio"), 1);
    EXPECT_EQ(count("Finished Preparing Delete/Archive lists"), 1);

    // indexOf gives -1 for a missing text, and the index of IDLE would then pass the order check
    // below, so presence is settled first.
    const qsizetype active = capture.texts.indexOf("ACTIVE1");
    ASSERT_GE(active, 0) << capture.texts.join("|").toStdString();
    EXPECT_GT(capture.texts.indexOf("IDLE"), active);
    for (const QString& t : capture.texts)
        EXPECT_FALSE(t.startsWith("FileArchiveError") || t.startsWith("PrepareListError")) << t.toStdString();
}
