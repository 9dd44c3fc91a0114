// The tool's own road for the capture program's case (its temporary PCM WAV into MP3 of the same
// rate and channels): what it makes, that it starts without the codec libraries, and that every
// other command line still reaches the full conversion.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cmath>

#include "converter/tests/reencodetestutil.h"
#include "shared/audiofiles/codeckit/statedlength.h"
#include "testsupport/testsandbox.h"

using namespace reencodetest;

namespace {

// The direct road's file starts with the encoder's own Info frame; the full conversion's muxer puts
// a tag of its own first.
bool madeByTheEncoderDirectly(const QString& destination)
{
    QFile file(destination);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(512);
    return !head.startsWith("ID3") && head.contains("Info") && head.contains("LAME");
}

}  // namespace

TEST(WavToMp3, CaptureCaseIsMadeDirectlyAndReadsBackExactly)
{
    struct Case {
        const char* name;
        int rate;
        int channels;
        int kbps;
        double seconds;
        bool destinationExists;   // an earlier file under the destination's name is replaced
    };
    const Case cases[] = {
        {"44.1 kHz stereo 128k", 44100, 2, 128, 3.0, false},
        {"48 kHz stereo 192k, replacing", 48000, 2, 192, 2.2, true},
        {"22.05 kHz mono 64k", 22050, 1, 64, 1.7, false},
        {"a part second", 44100, 2, 128, 0.3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("direct mp3"));
        const QString source = folder + QStringLiteral("/.010030b.mp3.wav");
        writeToneWav(source, c.seconds, c.rate, c.channels);
        const QString destination = folder + QStringLiteral("/010030b.mp3");
        if (c.destinationExists) {
            QFile old(destination);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("an earlier file");
        }
        const RunResult run = runReencode({"/SRCFILE=" + source, "/DSTFILE=" + destination,
                                           formatArgument(makeFormat(4, c.rate, qint16(c.channels), c.kbps))});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
        EXPECT_TRUE(madeByTheEncoderDirectly(destination));
        // The source stays (its caller removes it); beside it only the finished file, readable by players.
        EXPECT_EQ(filesIn(folder), (QStringList{QStringLiteral(".010030b.mp3.wav"), QStringLiteral("010030b.mp3")}));
        EXPECT_EQ(QFileInfo(destination).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                  QFile::ReadGroup | QFile::ReadOther);

        // Its Info frame states exactly the frames written, so readers know the length without decoding.
        const qint64 frames = qint64(std::llround(c.seconds * c.rate));
        EXPECT_EQ(codeckit::StatedLength::mpegLayer3(destination).value_or(-1), frames);
        const Decoded output = decodeFile(destination);
        ASSERT_TRUE(output.opened);
        EXPECT_NEAR(output.seconds, double(frames) / c.rate, 1e-3);
        EXPECT_EQ(output.sampleRate, c.rate);
        EXPECT_EQ(output.channels, c.channels);
        EXPECT_EQ(output.format.BitRate(), c.kbps);
    }
}

// The start-up the direct road exists for: the tool as callers start it loads no codec library, nor
// the network library the message window needs (progress texts are the full conversion's).
TEST(WavToMp3, ToolStartsWithoutTheCodecLibraries)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));   // the loader lists, then ends
    p.setProcessEnvironment(env);
    p.start(toolPath(), {});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString loaded = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_TRUE(loaded.contains(QStringLiteral("libmp3lame"))) << loaded.toStdString();
    for (const char* library : {"libavcodec", "libavformat", "libavutil", "libswresample", "libQt6Network"})
        EXPECT_FALSE(loaded.contains(QLatin1String(library))) << library;
}

// Everything but the capture program's exact case is the full conversion's, and comes out as before.
TEST(WavToMp3, OtherCommandLinesReachTheFullConversion)
{
    struct Case {
        const char* name;
        int sourceRate;
        int sourceChannels;
        CommonFormat target;
        const char* targetName;
        bool withProgressWindow;
        bool leftover;           // an unclaimed temporary of an earlier, killed copy in the folder
        double claimedSeconds;   // above the source's length: a header promising more than the file holds
        bool debugLog = false;   // the debug log's lines are the full conversion's
    };
    const Case cases[] = {
        {"other rate", 44100, 2, makeFormat(4, 22050, 2, 64), "rate.mp3", false, false, -1},
        {"other channels", 44100, 2, makeFormat(4, 44100, 1, 64), "mono.mp3", false, false, -1},
        {"progress window", 44100, 2, makeFormat(4, 44100, 2, 128), "progress.mp3", true, false, -1},
        {"leftover to recover first", 44100, 2, makeFormat(4, 44100, 2, 128), "leftover.mp3", false, true, -1},
        {"header promises more", 44100, 2, makeFormat(4, 44100, 2, 128), "cut.mp3", false, false, 4.0},
        {"not MP3", 44100, 2, makeFormat(8, 44100, 2, 128), "out.ogg", false, false, -1},
        {"debug log", 44100, 2, makeFormat(4, 44100, 2, 128), "logged.mp3", false, false, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("full road"));
        const QString source = folder + QStringLiteral("/src.wav");
        writeToneWav(source, 2.0, c.sourceRate, c.sourceChannels, c.claimedSeconds);
        const QString out = folder + QStringLiteral("/out");
        ASSERT_TRUE(QDir().mkpath(out));
        if (c.leftover) {
            QFile part(out + QStringLiteral("/.000000b.mp3.part"));
            ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        }
        const QString destination = out + QLatin1Char('/') + QString::fromLatin1(c.targetName);
        QStringList arguments{"/SRCFILE=" + source, "/DSTFILE=" + destination, formatArgument(c.target)};
        if (c.debugLog)
            arguments << QStringLiteral("/DEBUG");
        const RunResult run = runReencode(arguments, c.withProgressWindow);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
        const Decoded output = decodeFile(destination);
        ASSERT_TRUE(output.opened);
        EXPECT_NEAR(output.seconds, 2.0, 0.1);
        EXPECT_EQ(output.sampleRate, c.target.SampleRate());
        EXPECT_EQ(output.channels, c.target.Channels());
        if (c.target.FormatType() == 4) {
            EXPECT_FALSE(madeByTheEncoderDirectly(destination));
        }
        if (c.debugLog) {
            EXPECT_TRUE(debugLogText().contains(QStringLiteral(" Dst File: ") + destination + QStringLiteral("\r\n")));
        }
        if (c.withProgressWindow) {
            ASSERT_FALSE(run.texts.isEmpty());
            EXPECT_EQ(run.texts.last(), QStringLiteral("REENCODE:END"));
        }
        // The full conversion recovered the empty leftover (removed it) before converting.
        EXPECT_FALSE(filesIn(out).contains(QStringLiteral(".000000b.mp3.part")));
    }
}

// A write that fails half way (the file size limit, as on a full disk) leaves nothing behind and says so.
TEST(WavToMp3, FailedWriteLeavesNothing)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("direct full disk"));
    const QString source = folder + QStringLiteral("/.000030b.mp3.wav");
    writeToneWav(source, 3.0);
    const QString destination = folder + QStringLiteral("/000030b.mp3");
    const RunResult run = runReencode({"/SRCFILE=" + source, "/DSTFILE=" + destination,
                                       formatArgument(makeFormat(4, 44100, 2, 128))},
                                      false, {}, 8192);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("Writing the destination failed"))) << run.errorOutput.toStdString();
    EXPECT_EQ(filesIn(folder), QStringList{QStringLiteral(".000030b.mp3.wav")});
}
