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
#include <cstring>

#include <functional>
#include <string>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "converter/reencodecommandline.h"
#include "converter/tests/reencodetestutil.h"
#include "converter/wavtomp3.h"
#include "shared/audiofiles/audiorecovery.h"
#include "shared/audiofiles/codecfilesupport.h"
#include "shared/audiofiles/codeckit/statedlength.h"
#include "testsupport/polling.h"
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

// At a low bit rate of MPEG-2 and 2.5 (24 kbit/s and less at 22.05 kHz and below) the encoder's
// frames are too small for its Info frame and it writes none: the full conversion makes the file,
// with an Info frame of its own, instead of the conversion failing and the segment staying a WAV.
TEST(WavToMp3, ARateTooLowForTheEncodersInfoFrameIsMadeByTheFullConversion)
{
    const struct {
        const char* name;
        int rate;
        int kbps;
    } cases[] = {{"11.025 kHz 24k", 11025, 24}, {"22.05 kHz 24k", 22050, 24}, {"8 kHz 8k", 8000, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("low mp3"));
        const QString source = folder + QStringLiteral("/.010030b.mp3.wav");
        writeToneWav(source, 2.0, c.rate, 1);
        const QString destination = folder + QStringLiteral("/010030b.mp3");
        const RunResult run = runReencode({"/SRCFILE=" + source, "/DSTFILE=" + destination,
                                           formatArgument(makeFormat(4, c.rate, 1, c.kbps))});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
        EXPECT_FALSE(madeByTheEncoderDirectly(destination));
        EXPECT_EQ(filesIn(folder), (QStringList{QStringLiteral(".010030b.mp3.wav"), QStringLiteral("010030b.mp3")}));
        const Decoded output = decodeFile(destination);
        ASSERT_TRUE(output.opened);
        EXPECT_NEAR(output.seconds, 2.0, 0.15);
        EXPECT_EQ(output.sampleRate, c.rate);
        EXPECT_EQ(output.format.BitRate(), c.kbps);
    }
}

// The start-up the direct road exists for: the tool as callers start it loads no shared library at
// all, so neither the codec libraries nor the network library the message window needs (progress
// texts are the full conversion's). A static program has no interpreter (the dynamic loader) to
// load one; a sanitizer build links it dynamically, and then the loader's list must still hold
// none of them.
TEST(WavToMp3, ToolStartsWithoutTheCodecLibraries)
{
    QFile tool(toolPath());
    ASSERT_TRUE(tool.open(QIODevice::ReadOnly));
    const QByteArray image = tool.readAll();
    ASSERT_GE(size_t(image.size()), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header;
    std::memcpy(&header, image.constData(), sizeof(header));
    ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
    bool hasInterpreter = false;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        const qint64 at = qint64(header.e_phoff) + qint64(i) * header.e_phentsize;
        ASSERT_LE(at + qint64(sizeof(segment)), image.size());
        std::memcpy(&segment, image.constData() + at, sizeof(segment));
        hasInterpreter = hasInterpreter || segment.p_type == PT_INTERP;
    }
    if (hasInterpreter) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));   // the loader lists, then ends
        p.setProcessEnvironment(env);
        p.start(toolPath(), {});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString loaded = QString::fromLocal8Bit(p.readAllStandardOutput());
        for (const char* library : {"libavcodec", "libavformat", "libavutil", "libswresample", "libQt6"})
            EXPECT_FALSE(loaded.contains(QLatin1String(library))) << library;
    }
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_FALSE(hasInterpreter) << "the tool is linked against shared libraries";
#endif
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

// A copy stopped at its caller's time limit leaves nothing that recovery would give the recording's
// name: the half-made MP3 is removed, and the next conversion of the WAV, which stays, makes it whole.
TEST(WavToMp3, CopyKilledHalfWayIsNeverTakenForTheRecording)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("direct killed"));
    const QString source = folder + QStringLiteral("/.000030b.mp3.wav");
    writeToneWav(source, 600.0);   // seconds of encoding: the copy is still under way when stopped
    const QString destination = folder + QStringLiteral("/000030b.mp3");
    const QStringList arguments{"/SRCFILE=" + source, "/DSTFILE=" + destination,
                                formatArgument(makeFormat(4, 44100, 2, 128))};
    QProcess tool;
    tool.start(toolPath(), arguments);
    ASSERT_TRUE(tool.waitForStarted(30000));
    const auto writing = [&] {
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
            if (f.fileName() != QFileInfo(source).fileName() && f.size() > 0)
                return true;
        return false;
    };
    ASSERT_TRUE(testsupport::pollUntil(writing, 60000));
    tool.kill();
    ASSERT_TRUE(tool.waitForFinished(30000));
    if (tool.exitStatus() == QProcess::NormalExit)
        GTEST_SKIP() << "the copy ended before it could be stopped";

    for (const RecoveryResult& r : RecoverInterruptedFiles(folder))
        EXPECT_FALSE(r.renamed) << r.temporary.toStdString() << ": " << r.message.toStdString();
    EXPECT_EQ(filesIn(folder), QStringList{QFileInfo(source).fileName()});

    const RunResult again = runReencode(arguments);
    ASSERT_TRUE(again.finished);
    EXPECT_EQ(again.exitCode, 0) << again.errorOutput.toStdString();
    // The Info frame states the whole length (the reader decodes only its first 100 s).
    const Decoded output = decodeFile(destination);
    ASSERT_TRUE(output.opened);
    EXPECT_NEAR(output.reportedLength, 600.0, 0.01);
}

namespace {

// The arguments as the tool receives them: UTF-8 bytes after the program's name.
class Argv {
public:
    explicit Argv(const QStringList& arguments)
    {
        m_storage.emplace_back("reencode");
        for (const QString& argument : arguments)
            m_storage.push_back(argument.toStdString());
        for (const std::string& s : m_storage)
            m_pointers.push_back(s.c_str());
    }
    int argc() const { return int(m_pointers.size()); }
    const char* const* argv() const { return m_pointers.data(); }

private:
    std::vector<std::string> m_storage;
    std::vector<const char*> m_pointers;
};

}  // namespace

// The direct road takes a command line only when the full tool would read it the same way: same
// files, same format, nothing else asked for. A line it takes wrongly would be converted other than
// asked; the capture program's own line must be taken, or every close pays for the full tool.
TEST(WavToMp3, TakesOnlyLinesTheFullToolReadsAlike)
{
    const QString src = QStringLiteral("/logs/Studio 1/.010030b.mp3.wav");
    const QString dst = QStringLiteral("/logs/Studio 1/010030b.mp3");
    const CommonFormat mp3 = makeFormat(4, 44100, 2, 128);
    const QString text = mp3.FormatText();
    const QString fmt = QStringLiteral("/DSTFORMAT=");
    const QString basic = QStringLiteral("FormatType=4;SampleRate=44100;Channels=2;BitRate=128");
    const QStringList files{"/SRCFILE=" + src, "/DSTFILE=" + dst};
    // The WMA profile file the log processor names on its lines; the full reader wants it there.
    const QString profiles = testsupport::makeTempFolder(QStringLiteral("profiles"));
    const QString prx = profiles + QStringLiteral("/bdav4.prx");
    {
        QFile f(prx);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("23, 44100, 2, 128000, 44 kHz stereo\n");
    }
    const QString prxSwitch = QStringLiteral("/PRXFILE=");
    struct Case {
        const char* name;
        QStringList arguments;
        bool taken;
    };
    const Case cases[] = {
        {"the capture program's own line", CodecFileSupport::ConversionArguments(src, dst, mp3), true},
        {"values in double quotes", {"/SRCFILE=\"" + src + "\"", "/DSTFILE=\"" + dst + "\"", formatArgument(mp3)}, true},
        {"switch names in any case, in any order", {"/dstformat=" + text, "/SrcFile=" + src, "/dstFILE=" + dst}, true},
        {"a blank before a slash inside a path", {"/SRCFILE=/a b /c.wav", "/DSTFILE=" + dst, fmt + basic}, true},
        {"empty parts between semicolons", files + QStringList{fmt + ";FormatType=4;;SampleRate=44100;Channels=2;BitRate=128;"}, true},
        {"a switch behind a blank: a whole command line", {"/SRCFILE=/a.wav /DEBUG", "/DSTFILE=" + dst, fmt + basic}, false},
        {"a switch behind a quoted value", {"/SRCFILE=\"/a b.wav\" /DEBUG", "/DSTFILE=" + dst, fmt + basic}, false},
        {"a quoted value with more after it", {"/SRCFILE=\"/a b.wav\" x", "/DSTFILE=" + dst, fmt + basic}, false},
        {"no closing quote", {"/SRCFILE=\"/a.wav", "/DSTFILE=" + dst, fmt + basic}, false},
        {"a quote inside a value", {"/SRCFILE=/a\"b.wav", "/DSTFILE=" + dst, fmt + basic}, false},
        {"an empty value", {"/SRCFILE=", "/DSTFILE=" + dst, fmt + basic}, false},
        {"a repeated switch", files + QStringList{fmt + basic, "/SRCFILE=/other.wav"}, false},
        {"the debug log", files + QStringList{fmt + basic, "/DEBUG"}, false},
        {"a progress window", files + QStringList{fmt + basic, "/PRGHWND=12"}, false},
        {"a word that is no switch", files + QStringList{fmt + basic, "extra"}, false},
        {"a blank in the format text", files + QStringList{fmt + "FormatType=4; SampleRate=44100;Channels=2;BitRate=128"}, false},
        {"a key the format text does not have", files + QStringList{fmt + basic + ";Quality=2"}, false},
        {"a key twice", files + QStringList{fmt + basic + ";SampleRate=48000"}, false},
        {"a broken escape in the profile file", files + QStringList{fmt + basic + ";ProfileFile=%4"}, false},
        {"a sign the format text does not write", files + QStringList{fmt + "FormatType=+4;SampleRate=44100;Channels=2;BitRate=128"}, false},
        {"a channel count out of range", files + QStringList{fmt + "FormatType=4;SampleRate=44100;Channels=70000;BitRate=128"}, false},
        {"no format type", files + QStringList{fmt + "SampleRate=44100;Channels=2;BitRate=128"}, false},
        {"a key that only folds to a known one", files + QStringList{fmt + QStringLiteral("FormatType=4;SampleRate=44100;Channel\u017F=2;BitRate=128")}, false},
        {"a profile file, as the log processor adds it", files + QStringList{fmt + basic, prxSwitch + prx}, true},
        {"a profile file first, in double quotes", {"/prxfile=\"" + prx + "\"", "/DSTFORMAT=" + text, "/SRCFILE=" + src, "/DSTFILE=" + dst}, true},
        {"a profile file that is not there", files + QStringList{fmt + basic, prxSwitch + profiles + "/none.prx"}, false},
        {"a profile file that is a folder", files + QStringList{fmt + basic, prxSwitch + profiles}, false},
        {"an empty profile file", files + QStringList{fmt + basic, prxSwitch}, false},
        {"a profile file twice", files + QStringList{fmt + basic, prxSwitch + prx, prxSwitch + prx}, false},
        {"a profile file instead of the format", files + QStringList{prxSwitch + prx}, false},
        {"a profile file and a progress window", files + QStringList{fmt + basic, prxSwitch + prx, "/PRGHWND=12"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Argv argv(c.arguments);
        const std::optional<WavToMp3::Request> request = WavToMp3::ReadRequest(argv.argc(), argv.argv());
        EXPECT_EQ(request.has_value(), c.taken);
        if (!request)
            continue;
        const ReencodeCommandLine full = ReencodeCommandLine::ReadCommandLine(c.arguments);
        ASSERT_EQ(full.status(), ReencodeCommandLine::Status::Ok) << full.error().toStdString();
        EXPECT_EQ(QString::fromStdString(request->source), full.sourceFile());
        EXPECT_EQ(QString::fromStdString(request->destination), full.destinationFile());
        EXPECT_TRUE(full.ignoredArguments().isEmpty());
        EXPECT_TRUE(full.repeatedArguments().isEmpty());
        EXPECT_EQ(full.debugLevel(), 0);
        EXPECT_TRUE(full.progressWindow().isEmpty());
        EXPECT_EQ(QString::fromStdString(request->profileFile), full.prxFile());
        const std::optional<CommonFormat> format = CommonFormat::fromFormatText(full.destinationFormatText());
        ASSERT_TRUE(format.has_value());
        EXPECT_EQ(request->formatType, format->FormatType());
        EXPECT_EQ(request->sampleRate, format->SampleRate());
        EXPECT_EQ(request->channels, format->Channels());
        EXPECT_EQ(request->kbps, format->BitRate());
    }
}

namespace {

struct ToolRun {
    int exitCode = -1;
    QString errorOutput;
};

ToolRun runTool(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    QProcess p;
    p.setWorkingDirectory(workingFolder);
    p.start(program, arguments);
    ToolRun run;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = p.exitCode();
    run.errorOutput = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

QString fullToolPath()
{
    return QFileInfo(toolPath()).absolutePath() + QStringLiteral("/reencode-full");
}

QByteArray contentsOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

}  // namespace

// What the direct road leaves to the full tool ends exactly as the full tool alone ends it: the same
// exit code, the same files in the folder, a file that is no plain destination left as it was.
// Each case is set up twice, once for the tool as callers start it and once for the full tool.
TEST(WavToMp3, HandedOverCasesEndAsTheFullToolEndsThem)
{
    const QString mp3 = formatArgument(makeFormat(4, 44100, 2, 128));
    // Sets a case up in folder; the arguments, with the destination in *destination.
    using SetUp = std::function<QStringList(const QString& folder, QString* destination)>;
    const auto plain = [&](const QString& folder, QString* destination) {
        writeToneWav(folder + "/.out.mp3.wav", 1.0);
        *destination = folder + "/out.mp3";
        return QStringList{"/SRCFILE=" + folder + "/.out.mp3.wav", "/DSTFILE=" + *destination, mp3};
    };
    struct Case {
        const char* name;
        SetUp setUp;
        bool relative = false;   // the arguments are relative to the folder, the tool runs in it
    };
    const Case cases[] = {
        {"the source is a link to a WAV",
         [&](const QString& folder, QString* destination) {
             writeToneWav(folder + "/real.wav", 1.0);
             const QStringList arguments = plain(folder, destination);
             QFile::remove(folder + "/.out.mp3.wav");
             QFile::link(folder + "/real.wav", folder + "/.out.mp3.wav");
             return arguments;
         }},
        {"the destination is a link to a file elsewhere",
         [&](const QString& folder, QString* destination) {
             const QStringList arguments = plain(folder, destination);
             QDir().mkpath(folder + "/elsewhere");
             QFile target(folder + "/elsewhere/kept.mp3");
             if (target.open(QIODevice::WriteOnly))
                 target.write("kept as it was");
             target.close();
             QFile::link(folder + "/elsewhere/kept.mp3", *destination);
             return arguments;
         }},
        {"the destination is a folder",
         [&](const QString& folder, QString* destination) {
             const QStringList arguments = plain(folder, destination);
             QDir().mkpath(*destination);
             return arguments;
         }},
        {"the destination is the source under another name",
         [&](const QString& folder, QString* destination) {
             const QStringList arguments = plain(folder, destination);
             ::link(QFile::encodeName(folder + "/.out.mp3.wav").constData(), QFile::encodeName(*destination).constData());
             return arguments;
         }},
        {"a bit rate MP3 does not have",
         [&](const QString& folder, QString* destination) {
             QStringList arguments = plain(folder, destination);
             arguments[2] = formatArgument(makeFormat(4, 44100, 2, 123));
             return arguments;
         }},
        {"a rate MP3 does not have",
         [&](const QString& folder, QString* destination) {
             writeToneWav(folder + "/.out.mp3.wav", 1.0, 96000, 2);
             *destination = folder + "/out.mp3";
             return QStringList{"/SRCFILE=" + folder + "/.out.mp3.wav", "/DSTFILE=" + *destination,
                                formatArgument(makeFormat(4, 96000, 2, 128))};
         }},
        {"names relative to the working folder",
         [&](const QString& folder, QString* destination) {
             plain(folder, destination);
             return QStringList{QStringLiteral("/SRCFILE=.out.mp3.wav"), QStringLiteral("/DSTFILE=out.mp3"), mp3};
         },
         true},
        {"the temporary's name held by a living writer", plain},
        {"a profile file that is not there",
         [&](const QString& folder, QString* destination) {
             return plain(folder, destination) << "/PRXFILE=" + folder + "/none.prx";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun runs[2];
        QStringList made[2];
        QByteArray linked[2];
        bool direct[2] = {false, false};
        const QString programs[2] = {toolPath(), fullToolPath()};
        for (int i = 0; i < 2; ++i) {
            const QString folder = testsupport::makeTempFolder(QStringLiteral("handed over"));
            QString destination;
            const QStringList arguments = c.setUp(folder, &destination);
            // A writer that holds its claim on the first temporary name: the direct road leaves
            // that to the full tool, which takes the next name.
            int held = -1;
            if (QString::fromLatin1(c.name).contains(QStringLiteral("living writer"))) {
                held = ::open(QFile::encodeName(folder + "/.out.mp3.part").constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                ASSERT_GE(held, 0);
                ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
            }
            runs[i] = runTool(programs[i], arguments, folder);
            if (held >= 0)
                ::close(held);
            made[i] = filesIn(folder);
            linked[i] = contentsOf(folder + "/elsewhere/kept.mp3");
            direct[i] = QFileInfo(destination).isFile() && madeByTheEncoderDirectly(destination);
        }
        EXPECT_EQ(runs[0].exitCode, runs[1].exitCode) << runs[0].errorOutput.toStdString() << " | "
                                                      << runs[1].errorOutput.toStdString();
        EXPECT_EQ(made[0], made[1]);
        EXPECT_EQ(linked[0], linked[1]);
        EXPECT_FALSE(direct[0]);
    }
}
