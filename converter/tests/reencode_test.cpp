// End-to-end tests of the conversion tool: the built program run on real files.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "converter/reencodecommandline.h"
#include "converter/reencoder.h"
#include "converter/tests/reencodetestutil.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/partfile.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "testsupport/bytearguments.h"
#include "testsupport/imablocks.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/testsandbox.h"

using namespace reencodetest;

namespace {

constexpr double kSourceSeconds = 2.5;

// Progress texts as the tool sends them: START, rising percentages ending at 100, END.
void expectProgress(const QStringList& texts, const QList<int>& exactPercentages = {})
{
    ASSERT_GE(texts.size(), 3) << texts.join(' ').toStdString();
    EXPECT_EQ(texts.first(), QStringLiteral("REENCODE:START"));
    EXPECT_EQ(texts.last(), QStringLiteral("REENCODE:END"));
    QList<int> percentages;
    for (qsizetype i = 1; i + 1 < texts.size(); ++i) {
        ASSERT_TRUE(texts[i].startsWith(QStringLiteral("REENCODE:PRG:"))) << texts[i].toStdString();
        const QString digits = texts[i].mid(13);
        bool ok = false;
        const int p = digits.toInt(&ok);
        ASSERT_TRUE(ok && digits == QString::number(p)) << texts[i].toStdString();
        percentages.append(p);
    }
    ASSERT_FALSE(percentages.isEmpty());
    for (qsizetype i = 1; i < percentages.size(); ++i)
        EXPECT_LT(percentages[i - 1], percentages[i]) << texts.join(' ').toStdString();
    EXPECT_GT(percentages.first(), 0);
    EXPECT_EQ(percentages.last(), 100);
    if (!exactPercentages.isEmpty()) {
        EXPECT_EQ(percentages, exactPercentages);
    }
}

struct ConversionCase {
    const char* name;
    CommonFormat sourceFormat;   // FormatType 0: a PCM WAV tone file written by the test
    const char* sourceName;
    CommonFormat target;
    const char* targetName;
    double tolerance;            // seconds the output may differ from the source
    bool profileFile;            // the target needs the WMA profile file
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

QString writeProfileFile(const QString& folder)
{
    const QString path = folder + QStringLiteral("/Test Profiles.prx");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("# number, rate, channels, bit rate, name\n"
                   "1, 44100, 2, 64000, Stereo 64k\n"
                   "2, 22050, 1, 32000, Mono 32k\n");
    return path;
}

// A destination name close to the file name length limit.
const std::string kLongTargetName = std::string(245, 'L') + ".wav";

class Conversions : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversions, CopyWholeLengthWithProgress)
{
    const ConversionCase& c = GetParam();
    const QString folder = testsupport::makeTempFolder(QString::fromLatin1(c.name));
    const QString source = folder + QLatin1Char('/') + QString::fromLatin1(c.sourceName);
    if (c.sourceFormat.FormatType() == 0)
        writeToneWav(source, kSourceSeconds);
    else
        ASSERT_TRUE(writeToneFile(source, c.sourceFormat, kSourceSeconds));
    const Decoded input = decodeFile(source);
    ASSERT_TRUE(input.opened);

    CommonFormat target = c.target;
    QStringList arguments{QStringLiteral("/SRCFILE=\"%1\"").arg(source)};
    const QString destination = folder + QStringLiteral("/out/") + QString::fromLatin1(c.targetName);
    arguments << QStringLiteral("/DSTFILE=\"%1\"").arg(destination);
    if (c.profileFile) {
        const QString prx = writeProfileFile(folder);
        target.setProfileFile(prx);
        arguments << formatArgument(target) << QStringLiteral("/PRXFILE=\"%1\"").arg(prx);
    } else {
        arguments << formatArgument(target);
    }

    const RunResult run = runReencode(arguments, true);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
    ASSERT_TRUE(QFileInfo(destination).isFile());
    // Only the finished file remains: no temporary file of the tool or of the writer.
    EXPECT_EQ(filesIn(folder + QStringLiteral("/out")), QStringList{QString::fromLatin1(c.targetName)});

    const Decoded output = decodeFile(destination);
    ASSERT_TRUE(output.opened);
    EXPECT_NEAR(output.seconds, input.seconds, c.tolerance);
    EXPECT_EQ(output.sampleRate, target.SampleRate());
    EXPECT_EQ(output.channels, target.Channels());
    if (target.FormatType() == 2) {
        EXPECT_EQ(output.format.FormatTag(), target.FormatTag());
    }

    // 2.5 s read one second at a time; a rate change may shave a little off each read.
    if (c.sourceFormat.FormatType() == 0 && target.SampleRate() == 44100 && target.Channels() == 2)
        expectProgress(run.texts, {40, 80, 100});
    else
        expectProgress(run.texts);
}

INSTANTIATE_TEST_SUITE_P(
    Reencode, Conversions,
    ::testing::Values(
        ConversionCase{"WavToImaAdpcm", {}, "src.wav", makeFormat(2, 44100, 2, 0, 17), "ima.wav", 0.05, false},
        ConversionCase{"WavToPcmMono22k", {}, "src.wav", makeFormat(2, 22050, 1, 0, 1), "mono.wav", 0.02, false},
        ConversionCase{"WavToMp2", {}, "src.wav", makeFormat(32, 44100, 2, 192), "out.mp2", 0.1, false},
        ConversionCase{"WavToMp3", {}, "src.wav", makeFormat(4, 44100, 2, 128), "out.mp3", 0.1, false},
        ConversionCase{"WavToOgg", {}, "src.wav", makeFormat(8, 44100, 2, 128), "out.ogg", 0.1, false},
        ConversionCase{"WavToWma", {}, "src.wav", [] {
                           CommonFormat f = makeFormat(16, 44100, 2, 64);
                           f.setProfileNum(1);
                           return f;
                       }(),
                       "out.wma", 0.2, true},
        ConversionCase{"Mp3ToWav", makeFormat(4, 44100, 2, 128), "src.mp3", makeFormat(2, 44100, 2, 0, 1), "out.wav",
                       0.1, false},
        ConversionCase{"WavToPcmLongTargetName", {}, "src.wav", makeFormat(2, 44100, 2, 0, 1),
                       kLongTargetName.c_str(), 0.02, false}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

// The audio classes start the tool with an argument list; people and scripts use other forms.
TEST(ReencodeTool, PathsWithBlanksAndMixedCaseInEveryArgumentForm)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("paths"));
    const QString source = folder + QStringLiteral("/Source Folder/Hour 13 Mixed.WAV");
    writeToneWav(source, 2.0);
    const QString format = formatArgument(makeFormat(4, 44100, 2, 128));

    struct Form {
        const char* name;
        QStringList arguments;
        QString destination;
    };
    const QString quotedDst = folder + QStringLiteral("/New Folder/Sub Dir/Quoted Out.Mp3");
    const QString plainDst = folder + QStringLiteral("/New Folder/Plain OUT.mp3");
    const QString lineDst = folder + QStringLiteral("/Other Folder/One Line.MP3");
    const QList<Form> forms{
        {"quoted", {"/SRCFILE=\"" + source + "\"", "/DSTFILE=\"" + quotedDst + "\"", format}, quotedDst},
        {"unquoted, lower-case switches",
         {"/srcfile=" + source, "/dstfile=" + plainDst, format.mid(0, 11).toLower() + format.mid(11)},
         plainDst},
        {"one command line", {"/SRCFILE=\"" + source + "\" /DSTFILE=\"" + lineDst + "\" " + format}, lineDst},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const RunResult run = runReencode(form.arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
        ASSERT_TRUE(QFileInfo(form.destination).isFile());
        EXPECT_NEAR(decodeFile(form.destination).seconds, 2.0, 0.1);
    }
    EXPECT_TRUE(QFileInfo(source).isFile());
}

TEST(ReencodeTool, HelpAndUsage)
{
    const RunResult help = runReencode({QStringLiteral("/?")});
    ASSERT_TRUE(help.finished);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.startsWith(QStringLiteral("USAGE: reencode /SRCFILE="))) << help.output.toStdString();

    const RunResult topic = runReencode({QStringLiteral("/?:serialFormat")});
    EXPECT_EQ(topic.exitCode, 0);
    EXPECT_TRUE(topic.output.startsWith(QStringLiteral("No Serial Format Info yet!")));
}

struct FailureCase {
    const char* name;
    int expectedExitCode;
    // Builds the arguments in folder; returns them with the destination that must not appear.
    std::function<QStringList(const QString& folder, QString* destination)> setUp;
    // The failure comes during the copy; any earlier one sends no progress text at all.
    bool duringCopy = false;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, EndNonZeroAndLeaveNoOutput)
{
    const FailureCase& c = GetParam();
    const QString folder = testsupport::makeTempFolder(QString::fromLatin1(c.name));
    QString destination;
    const QStringList arguments = c.setUp(folder, &destination);
    ASSERT_FALSE(arguments.isEmpty());
    const QString outFolder = QFileInfo(destination).absolutePath();
    const QStringList before = filesIn(outFolder);
    QByteArray earlier;
    // (Only a regular file is read: opening a FIFO to read would wait for a writer.)
    QFile earlierFile(destination);
    const bool hadEarlier = QFileInfo(destination).isFile() && earlierFile.open(QIODevice::ReadOnly);
    if (hadEarlier)
        earlier = earlierFile.readAll();
    earlierFile.close();

    const RunResult run = runReencode(arguments, true);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, c.expectedExitCode) << run.errorOutput.toStdString();
    EXPECT_FALSE(run.errorOutput.isEmpty());
    EXPECT_FALSE(run.texts.contains(QStringLiteral("REENCODE:END")));
    if (!c.duringCopy) {
        EXPECT_EQ(run.texts, QStringList{});
    }
    // Nothing new under the final name or beside it; an earlier file of that name is kept.
    EXPECT_EQ(filesIn(outFolder), before);
    if (hadEarlier) {
        QFile kept(destination);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), earlier);
    } else if (QFileInfo(destination).isSymLink() || QFileInfo::exists(destination)) {
        // Something that is no file stays what it was.
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(destination).constData(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
}

const QString kMp3 = formatArgument(makeFormat(4, 44100, 2, 128));

INSTANTIATE_TEST_SUITE_P(
    Reencode, Failures,
    ::testing::Values(
        FailureCase{"MissingSourceSwitch", 2,
                    [](const QString& folder, QString* dst) {
                        *dst = folder + "/out.mp3";
                        return QStringList{"/DSTFILE=\"" + *dst + "\"", kMp3};
                    }},
        FailureCase{"UnknownFormatText", 2,
                    [](const QString& folder, QString* dst) {
                        writeToneWav(folder + "/src.wav", 1.0);
                        *dst = folder + "/out.mp3";
                        return QStringList{"/SRCFILE=\"" + folder + "/src.wav\"", "/DSTFILE=\"" + *dst + "\"",
                                           "/DSTFORMAT=\"not a format\""};
                    }},
        FailureCase{"MissingSourceFile", 255,
                    [](const QString& folder, QString* dst) {
                        *dst = folder + "/out.mp3";
                        return QStringList{"/SRCFILE=\"" + folder + "/no such.wav\"", "/DSTFILE=\"" + *dst + "\"",
                                           kMp3};
                    }},
        FailureCase{"UnwritableDestinationFolder", 255,
                    [](const QString& folder, QString* dst) {
                        writeToneWav(folder + "/src.wav", 1.0);
                        // A plain file where a folder must be: no one, not even root, can create below it.
                        QFile blocker(folder + "/blocker");
                        if (blocker.open(QIODevice::WriteOnly))
                            blocker.write("x");
                        *dst = folder + "/blocker/sub/out.mp3";
                        return QStringList{"/SRCFILE=\"" + folder + "/src.wav\"", "/DSTFILE=\"" + *dst + "\"", kMp3};
                    }},
        FailureCase{"SourceTypeWithoutAudioClass", 255,
                    [](const QString& folder, QString* dst) {
                        writeToneWav(folder + "/src.txt", 1.0);
                        *dst = folder + "/out.mp3";
                        return QStringList{"/SRCFILE=\"" + folder + "/src.txt\"", "/DSTFILE=\"" + *dst + "\"",
                                           kMp3};
                    }},
        FailureCase{"SourceThatDoesNotOpen", 255,
                    [](const QString& folder, QString* dst) {
                        QFile garbage(folder + "/src.mp3");
                        if (garbage.open(QIODevice::WriteOnly))
                            garbage.write(QByteArray(4096, 'x'));
                        *dst = folder + "/out.wav";
                        return QStringList{"/SRCFILE=\"" + folder + "/src.mp3\"", "/DSTFILE=\"" + *dst + "\"",
                                           formatArgument(makeFormat(2, 44100, 2, 0, 1))};
                    }},
        FailureCase{"FormatTypeWithoutWriter", 2,
                    [](const QString& folder, QString* dst) {
                        writeToneWav(folder + "/src.wav", 1.0);
                        *dst = folder + "/out.wav";
                        return QStringList{"/SRCFILE=\"" + folder + "/src.wav\"", "/DSTFILE=\"" + *dst + "\"",
                                           formatArgument(makeFormat(1, 44100, 2))};
                    }},
        FailureCase{"SourceIsDestination", 255,
                    [](const QString& folder, QString* dst) {
                        *dst = folder + "/same.wav";
                        writeToneWav(*dst, 1.0);
                        return QStringList{"/SRCFILE=\"" + *dst + "\"", "/DSTFILE=\"" + *dst + "\"",
                                           formatArgument(makeFormat(2, 44100, 2, 0, 17))};
                    }},
        FailureCase{"DestinationIsFifo", 255,
                    [](const QString& folder, QString* dst) {
                        writeToneWav(folder + "/src.wav", 1.0);
                        *dst = folder + "/pipe.wav";
                        if (::mkfifo(QFile::encodeName(*dst).constData(), 0600) != 0)
                            return QStringList{};
                        return QStringList{"/SRCFILE=\"" + folder + "/src.wav\"", "/DSTFILE=\"" + *dst + "\"",
                                           formatArgument(makeFormat(2, 44100, 2, 0, 1))};
                    }},
        FailureCase{"Mp3BitRateWithoutSetting", 2,
                    [](const QString& folder, QString* dst) {
                        writeToneWav(folder + "/src.wav", 1.0);
                        *dst = folder + "/out.mp3";
                        return QStringList{"/SRCFILE=" + folder + "/src.wav", "/DSTFILE=" + *dst,
                                           formatArgument(makeFormat(4, 44100, 2, 123))};
                    }},
        FailureCase{"Mp3BitRateTooHigh", 2,
                    [](const QString& folder, QString* dst) {
                        writeToneWav(folder + "/src.wav", 1.0);
                        *dst = folder + "/out.mp3";
                        return QStringList{"/SRCFILE=" + folder + "/src.wav", "/DSTFILE=" + *dst,
                                           formatArgument(makeFormat(4, 44100, 2, 1000))};
                    }},
        FailureCase{"Mp3LowRateBitRateOfHighRates", 2,
                    [](const QString& folder, QString* dst) {
                        writeToneWav(folder + "/src.wav", 1.0, 22050, 1);
                        *dst = folder + "/out.mp3";
                        return QStringList{"/SRCFILE=" + folder + "/src.wav", "/DSTFILE=" + *dst,
                                           formatArgument(makeFormat(4, 22050, 1, 320))};
                    }},
        FailureCase{"Mp2NegativeBitRate", 2,
                    [](const QString& folder, QString* dst) {
                        writeToneWav(folder + "/src.wav", 1.0);
                        *dst = folder + "/out.mp2";
                        return QStringList{"/SRCFILE=" + folder + "/src.wav", "/DSTFILE=" + *dst,
                                           formatArgument(makeFormat(32, 44100, 2, -192))};
                    }},
        FailureCase{"OggBitRateTooHigh", 2,
                    [](const QString& folder, QString* dst) {
                        writeToneWav(folder + "/src.wav", 1.0);
                        *dst = folder + "/out.ogg";
                        return QStringList{"/SRCFILE=" + folder + "/src.wav", "/DSTFILE=" + *dst,
                                           formatArgument(makeFormat(8, 44100, 2, 9999))};
                    }},
        FailureCase{"WmaProfileNotInTheFile", 2,
                    [](const QString& folder, QString* dst) {
                        writeToneWav(folder + "/src.wav", 1.0);
                        *dst = folder + "/out.wma";
                        CommonFormat wma = makeFormat(16, 44100, 2);
                        wma.setProfileNum(999);
                        return QStringList{"/SRCFILE=" + folder + "/src.wav", "/DSTFILE=" + *dst, formatArgument(wma),
                                           "/PRXFILE=" + CAudioWMA::InstalledProfileFile()};
                    }},
        FailureCase{"DestinationIsHardLinkOfSource", 255,
                    [](const QString& folder, QString* dst) {
                        writeToneWav(folder + "/src.wav", 1.0);
                        *dst = folder + "/link.wav";
                        if (::link(QFile::encodeName(folder + "/src.wav").constData(),
                                   QFile::encodeName(*dst).constData())
                            != 0)
                            return QStringList{};
                        return QStringList{"/SRCFILE=\"" + folder + "/src.wav\"", "/DSTFILE=\"" + *dst + "\"",
                                           formatArgument(makeFormat(2, 44100, 2, 0, 17))};
                    }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The source loses its end while the copy runs (the tool waits for each progress answer, so the cut
// comes at a known point): half a copy must not appear as the destination, nor stay beside it.
TEST(ReencodeTool, SourceCutShortDuringCopyFails)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("cutshort"));
    const QString source = folder + QStringLiteral("/src.wav");
    writeToneWav(source, kSourceSeconds);
    const QString outFolder = folder + QStringLiteral("/out");
    const QString destination = outFolder + QStringLiteral("/out.mp3");
    // An earlier file of the destination's name survives a failed copy unchanged.
    QDir().mkpath(outFolder);
    {
        QFile earlier(destination);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier file");
    }

    const RunResult run = runReencode(
        {"/SRCFILE=\"" + source + "\"", "/DSTFILE=\"" + destination + "\"",
         formatArgument(makeFormat(4, 44100, 2, 128))},
        true, [&](const QString& text) {
            if (text == QStringLiteral("REENCODE:PRG:40")) {
                QFile file(source);
                if (file.open(QIODevice::ReadWrite))
                    file.resize(44 + 44100 * 4 * 12 / 10);   // 1.2 s of the 2.5 s remain
            }
        });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 255) << run.errorOutput.toStdString();
    EXPECT_TRUE(run.texts.contains(QStringLiteral("REENCODE:START")));
    EXPECT_FALSE(run.texts.contains(QStringLiteral("REENCODE:END")));
    EXPECT_EQ(filesIn(outFolder), QStringList{QStringLiteral("out.mp3")});
    QFile kept(destination);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("earlier file"));
}

// Writes that fail part-way (here: the file size limit, as on a full disk) end the tool non-zero.
TEST(ReencodeTool, WriteFailureFails)
{
    struct Target {
        const char* name;
        CommonFormat format;
    };
    const QList<Target> targets{{"out.wav", makeFormat(2, 44100, 2, 0, 1)}, {"out.mp3", makeFormat(4, 44100, 2, 320)}};
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("writefail"));
        const QString source = folder + QStringLiteral("/src.wav");
        writeToneWav(source, kSourceSeconds);
        const QString outFolder = folder + QStringLiteral("/out");
        QDir().mkpath(outFolder);
        const QString destination = outFolder + QLatin1Char('/') + QString::fromLatin1(target.name);
        const RunResult run =
            runReencode({"/SRCFILE=" + source, "/DSTFILE=" + destination, formatArgument(target.format)},
                        true, {}, 40000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, 255) << run.errorOutput.toStdString();
        EXPECT_FALSE(run.texts.contains(QStringLiteral("REENCODE:END")));
        EXPECT_EQ(filesIn(outFolder), QStringList{});
    }
}

// The audio classes' indirect write: they record a temporary WAV file and, at close, start the
// installed tool with their argument list to make the file in its own format.
TEST(ReencodeTool, IndirectWriteThroughTheAudioClasses)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("indirect"));
    const QString prx = writeProfileFile(folder);
    const bool wasIndirect = AVAudio::WriteIndirect();
    const QString oldProfileFile = AVAudio::WMAProfileFile();
    AVAudio::SetWriteIndirect(true);
    AVAudio::SetWMAProfileFile(prx);
    const auto mp3 = std::dynamic_pointer_cast<CAudioNCT>(AVAudio::ChooseAudioClass(aftMP3));
    const auto wmaObject = std::dynamic_pointer_cast<CAudioWMA>(AVAudio::ChooseAudioClass(aftWMA));
    ASSERT_TRUE(mp3 && wmaObject);
    EXPECT_TRUE(mp3->WriteIndirect());
    EXPECT_TRUE(wmaObject->WriteIndirect());

    CommonFormat wma = makeFormat(16, 44100, 2, 64);
    wma.setProfileNum(1);
    wma.setProfileFile(prx);
    const QList<QPair<QString, CommonFormat>> targets{{"Hour 13/Indirect Out.mp3", makeFormat(4, 44100, 2, 128)},
                                                      {"Hour 13/Indirect Out.wma", wma}};
    for (const auto& [name, format] : targets) {
        SCOPED_TRACE(name.toStdString());
        const QString destination = folder + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(destination).absolutePath());
        ASSERT_TRUE(writeToneFile(destination, format, kSourceSeconds));
        ASSERT_TRUE(QFileInfo(destination).isFile());
        const Decoded output = decodeFile(destination);
        ASSERT_TRUE(output.opened);
        EXPECT_NEAR(output.seconds, kSourceSeconds, 0.2);
        EXPECT_EQ(output.sampleRate, 44100);
    }
    // The temporary WAV files are gone once the tool has made each file.
    EXPECT_EQ(filesIn(folder + QStringLiteral("/Hour 13")),
              (QStringList{QStringLiteral("Indirect Out.mp3"), QStringLiteral("Indirect Out.wma")}));

    AVAudio::SetWriteIndirect(wasIndirect);
    AVAudio::SetWMAProfileFile(oldProfileFile);
}

// A source without audio: the copy runs, and the writer leaves no file for nothing.
TEST(ReencodeTool, EmptySourceEndsAtOnce)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("empty"));
    const QString source = folder + QStringLiteral("/src.wav");
    writeToneWav(source, 0.0);
    const QString destination = folder + QStringLiteral("/out/out.wav");
    const RunResult run = runReencode({"/SRCFILE=" + source, "/DSTFILE=" + destination,
                                       formatArgument(makeFormat(2, 44100, 2, 0, 1))},
                                      true);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
    EXPECT_EQ(run.texts, (QStringList{QStringLiteral("REENCODE:START"), QStringLiteral("REENCODE:END")}));
    EXPECT_EQ(filesIn(folder + QStringLiteral("/out")), QStringList{});
}

// A source cut off after it was written (a WAV whose header promises more than it holds, an Ogg
// file cut in transfer) opens with the audio it holds: that much is copied and nothing is invented.
TEST(ReencodeTool, TruncatedSourceCopiesWhatItHolds)
{
    struct Case {
        const char* name;
        bool ogg;
    };
    for (const Case& c : {Case{"wav", false}, Case{"ogg", true}}) {
        SCOPED_TRACE(c.name);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("trunc"));
        QString source;
        if (c.ogg) {
            source = folder + QStringLiteral("/src.ogg");
            ASSERT_TRUE(writeToneFile(source, makeFormat(8, 44100, 2, 128), 3.0));
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.resize(file.size() / 2);
        } else {
            source = folder + QStringLiteral("/src.wav");
            writeToneWav(source, 1.0, 44100, 2, 3.0);
        }
        const QString destination = folder + QStringLiteral("/out.wav");
        const RunResult run = runReencode({"/SRCFILE=" + source, "/DSTFILE=" + destination,
                                           formatArgument(makeFormat(2, 44100, 2, 0, 17))});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
        const double held = decodeFile(source).seconds;
        EXPECT_GT(held, 0.1);
        EXPECT_NEAR(decodeFile(destination).seconds, held, 0.05);
    }
}

// An IMA ADPCM source ends where its fact chunk says, inside its last block: the silence that
// completes the block is no audio and reaches no output.
TEST(ReencodeTool, ImaSourceEndsAtItsStatedFrameCount)
{
    testsupport::ImaBlocks ima;
    ima.rate = 22050;
    ima.blockAlign = 512;   // 1017 frames a block
    ima.blocks = 45;
    ima.statedFrames = 44 * 1017 + 17;   // 1000 frames (45 ms) of padding after it
    const QString folder = testsupport::makeTempFolder(QStringLiteral("imaend"));
    const QString source = folder + QStringLiteral("/src.wav");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ima.wav());
    }
    const double seconds = double(ima.statedFrames) / 22050;
    const struct {
        const char* name;
        CommonFormat target;
        double tolerance;
    } cases[] = {
        {"pcm.wav", makeFormat(2, 22050, 1, 0, 1), 1e-9},
        {"out.mp3", makeFormat(4, 22050, 1, 64), 0.002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString destination = folder + QLatin1Char('/') + QLatin1String(c.name);
        const RunResult run = runReencode({"/SRCFILE=" + source, "/DSTFILE=" + destination, formatArgument(c.target)});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
        EXPECT_NEAR(decodeFile(destination).seconds, seconds, c.tolerance);
    }
    // The PCM copy holds the very samples: each block's value, and none of the padding's climb.
    QFile copy(folder + QStringLiteral("/pcm.wav"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QByteArray all = copy.readAll();
    const QByteArray data = all.mid(all.indexOf("data") + 8);
    ASSERT_EQ(data.size(), ima.statedFrames * 2);
    const auto* v = reinterpret_cast<const qint16*>(data.constData());
    for (qint64 i = 0; i < ima.statedFrames; ++i)
        ASSERT_EQ(v[i], ima.valueOf(int(i / 1017))) << "frame " << i;
}

// Sources of every format at 32 kHz copied to PCM WAV at a lower and a higher rate (the tool reads
// them at the destination's rate): the copy holds what FFmpeg makes of the source converted to that
// rate, the frames the converter gives at the end included.
TEST(ReencodeTool, CopiesAtAnotherRateKeepTheLastFrame)
{
    const QString prx = CAudioWMA::ProgramProfileFile();
    CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
    const QString folder = testsupport::makeTempFolder(QStringLiteral("lastframe"));
    CommonFormat wma = makeFormat(16, 32000, 2, 48);
    wma.setProfileNum(10);
    const struct {
        const char* name;
        CommonFormat format;
    } sources[] = {
        {"pcm.wav", makeFormat(2, 32000, 1, 0, 1)}, {"ima.wav", makeFormat(2, 32000, 2, 0, 17)},
        {"src.mp3", makeFormat(4, 32000, 2, 96)},   {"src.ogg", makeFormat(8, 32000, 1, 64)},
        {"src.mp2", makeFormat(32, 32000, 2, 128)}, {"src.wma", wma},
    };
    // An odd length, so that no conversion ends on a whole frame.
    const double seconds = 1.0 + 333.0 / 32000;
    for (const auto& s : sources) {
        const QString source = folder + QLatin1Char('/') + QLatin1String(s.name);
        ASSERT_TRUE(writeToneFile(source, s.format, seconds)) << s.name;
        for (const int rate : {22050, 48000}) {
            SCOPED_TRACE(QStringLiteral("%1 to %2 Hz").arg(QLatin1String(s.name)).arg(rate).toStdString());
            // An IMA file's audio ends at its stated count inside its last block, which FFmpeg decodes whole.
            QStringList filter{"-af", QStringLiteral("aresample=%1").arg(rate)};
            if (s.format.FormatTag() == 17)
                filter[1].prepend(QStringLiteral("atrim=end_sample=%1,").arg(std::llround(seconds * 32000)));
            // An MP2 file's audio begins after the filter banks' delay of 481 frames, which FFmpeg gives too.
            if (s.format.FormatType() == 32)
                filter[1].prepend(QStringLiteral("atrim=start_sample=481,"));
            // A WMA file's audio ends at the count its header states (as ffprobe reads it), inside
            // the codec frames FFmpeg decodes whole.
            if (s.format.FormatType() == 16) {
                const testsupport::OutsideRun stated = testsupport::runOutside(
                    "ffprobe", {"-v", "error", "-show_entries", "format_tags=AudioFrames", "-of", "csv=p=0", source});
                filter[1].prepend(QStringLiteral("atrim=end_sample=%1,").arg(QString::fromLatin1(stated.out).trimmed().toLongLong()));
            }
            const testsupport::OutsideRun expected = testsupport::runOutside(
                "ffmpeg", QStringList{"-nostdin", "-v", "error", "-xerror", "-i", source} + filter
                              + QStringList{"-ac", "2", "-f", "s16le", "-"});
            ASSERT_TRUE(expected.ran && expected.exitCode == 0) << expected.problem.toStdString();
            const QString destination = folder + QStringLiteral("/%1.%2.wav").arg(QLatin1String(s.name)).arg(rate);
            const RunResult run = runReencode({"/SRCFILE=" + source, "/DSTFILE=" + destination,
                                               formatArgument(makeFormat(2, rate, 2, 0, 1))});
            ASSERT_TRUE(run.finished);
            ASSERT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
            const testsupport::OutsideRun copy = testsupport::ffmpegDecode(destination);
            ASSERT_TRUE(copy.ran && copy.exitCode == 0) << copy.problem.toStdString();
            EXPECT_EQ(copy.out.size() / 4, expected.out.size() / 4);
        }
    }
    CAudioWMA::SetProgramProfileFile(prx);
}

// Help requests and refused command lines show their text and touch no file.
TEST(ReencodeTool, HelpAndUsageConvertNothing)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("helpnothing"));
    const QString source = folder + QStringLiteral("/src.wav");
    writeToneWav(source, 1.0);
    const QString destination = folder + QStringLiteral("/out.mp3");
    const QStringList files = QStringList{"/SRCFILE=\"" + source + "\"", "/DSTFILE=\"" + destination + "\"",
                                          formatArgument(makeFormat(4, 44100, 2, 128))};
    const QString usage = ReencodeCommandLine::usageText();

    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString output;        // the whole of the standard output
        QString errorPart;     // must appear on the error output
    };
    const QList<Case> cases{
        {"help alone", {"/?"}, 0, usage + '\n', {}},
        {"help with files", files + QStringList{"/?"}, 0, usage + '\n', {}},
        {"serial format, mixed case", files + QStringList{"/?:SerialFormat"}, 0,
         QStringLiteral("No Serial Format Info yet!\n"), {}},
        {"serial format, upper case", {"/?:SERIALFORMAT"}, 0, QStringLiteral("No Serial Format Info yet!\n"), {}},
        {"progress", files + QStringList{"/?:Progress"}, 0, QStringLiteral("No Progress Message Info yet!\n"), {}},
        {"progress, lower case", {"/?:progress"}, 0, QStringLiteral("No Progress Message Info yet!\n"), {}},
        {"other topic", {"/?:Formats"}, 0, usage + '\n', {}},
        {"no destination", {files[0], files[2]}, 2, QString(), usage},
        {"no source", {files[1], files[2]}, 2, QString(), usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = runReencode(c.arguments, true);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errorOutput.toStdString();
        EXPECT_EQ(run.output, c.output);
        if (c.errorPart.isEmpty()) {
            EXPECT_EQ(run.errorOutput, QString());
        } else {
            EXPECT_TRUE(run.errorOutput.contains(c.errorPart)) << run.errorOutput.toStdString();
        }
        EXPECT_EQ(run.texts, QStringList{});
        EXPECT_EQ(filesIn(folder), QStringList{QStringLiteral("src.wav")});
    }
}

// Without a progress window (no switch, or handle 0) the copy is the same and says nothing.
TEST(ReencodeTool, NoProgressWindowCopiesSilently)
{
    struct Case {
        const char* name;
        QStringList extra;
    };
    const QList<Case> cases{{"no switch", {}}, {"handle 0", {QStringLiteral("/PRGHWND=0")}},
                            {"handle 0, lower case", {QStringLiteral("/prghwnd=0")}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("silent"));
        const QString source = folder + QStringLiteral("/src.wav");
        writeToneWav(source, kSourceSeconds);
        const QString destination = folder + QStringLiteral("/out/out.wav");
        const RunResult run = runReencode(QStringList{"/SRCFILE=" + source, "/DSTFILE=" + destination,
                                                      formatArgument(makeFormat(2, 44100, 2, 0, 17))}
                                          + c.extra);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
        EXPECT_EQ(run.output, QString());
        EXPECT_EQ(run.errorOutput, QString());
        EXPECT_EQ(filesIn(folder + QStringLiteral("/out")), QStringList{QStringLiteral("out.wav")});
        EXPECT_NEAR(decodeFile(destination).seconds, kSourceSeconds, 0.05);
    }
}

// A percentage of 0 is never sent: with a long source the first text carries the first whole
// percentage above 0, and each later one a different, higher one.
TEST(ReencodeTool, FirstProgressTextIsAboveZero)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("longsource"));
    const QString source = folder + QStringLiteral("/src.wav");
    writeToneWav(source, 150.0, 8000, 1);
    const QString destination = folder + QStringLiteral("/out.wav");
    const RunResult run = runReencode({"/SRCFILE=" + source, "/DSTFILE=" + destination,
                                       formatArgument(makeFormat(2, 8000, 1, 0, 1))},
                                      true);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
    EXPECT_FALSE(run.texts.contains(QStringLiteral("REENCODE:PRG:0")));
    ASSERT_GE(run.texts.size(), 2);
    // One second of 150 is below 1 %; two seconds are 1.33 %.
    EXPECT_EQ(run.texts[1], QStringLiteral("REENCODE:PRG:1"));
    expectProgress(run.texts);
    // The length the copy's header gives: decodeFile stops reading after 100 s.
    EXPECT_NEAR(decodeFile(destination).reportedLength, 150.0, 0.01);
}

// With /DEBUG or /DEBUGFULL the debug log names the format, the files and the progress window;
// without either nothing is written there.
TEST(ReencodeTool, DebugLogLines)
{
    const CommonFormat format = makeFormat(2, 44100, 2, 0, 1);

    struct Case {
        const char* name;
        QString debugSwitch;
        bool logged;
    };
    const QList<Case> cases{{"debug", QStringLiteral("/DEBUG"), true},
                            {"debugfull, lower case", QStringLiteral("/debugfull"), true},
                            {"none", QString(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("debuglog"));
        const QString source = folder + QStringLiteral("/src.wav");
        writeToneWav(source, 1.0);
        const QString destination = folder + QStringLiteral("/out.wav");
        QStringList arguments{"/SRCFILE=" + source, "/DSTFILE=" + destination, formatArgument(format)};
        if (!c.debugSwitch.isEmpty())
            arguments << c.debugSwitch;
        const RunResult run = runReencode(arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();

        const QString text = debugLogText();
        // Each case has files of its own; the format and window lines are the same for all.
        const QStringList lines{QStringLiteral(" Src File: ") + source + QStringLiteral("\r\n"),
                                QStringLiteral(" Dst File: ") + destination + QStringLiteral("\r\n")};
        for (const QString& line : lines)
            EXPECT_EQ(text.contains(line), c.logged) << line.toStdString();
        if (c.logged) {
            EXPECT_TRUE(text.contains(QStringLiteral(" Dst Format Spec: ") + format.FormatText()
                                      + QStringLiteral("\r\n")));
            EXPECT_TRUE(text.contains(QStringLiteral(" PrgWnd: 0\r\n")));
        }
    }
}

// A switch given twice counts once, as first given (a caller that appends its own /DSTFILE or
// /DEBUG to a stored command line still gets a copy): the copy goes to the first destination and
// the debug log names what was left aside.
TEST(ReencodeTool, ARepeatedSwitchTakesItsFirstOccurrence)
{
    const QString logFolder = qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/arvo/debug");
    const QString folder = testsupport::makeTempFolder(QStringLiteral("repeated"));
    const QString source = folder + QStringLiteral("/src.wav");
    writeToneWav(source, 1.0);
    const QString first = folder + QStringLiteral("/first.wav");
    const QString second = folder + QStringLiteral("/second.wav");
    const RunResult run = runReencode({"/SRCFILE=" + source, "/DSTFILE=" + first, "/dstfile=" + second,
                                       formatArgument(makeFormat(2, 22050, 1, 0, 1)), "/DEBUG", "/DEBUG"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
    EXPECT_TRUE(QFileInfo(first).isFile());
    EXPECT_FALSE(QFileInfo::exists(second));
    QString text;
    for (const QString& name : QDir(logFolder).entryList({QStringLiteral("reencode.*.log")}, QDir::Files)) {
        QFile file(logFolder + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(file.readAll());
    }
    EXPECT_TRUE(text.contains(QStringLiteral("Ignoring a repeated switch (the first one counts): /dstfile=") + second))
        << text.toStdString();
}

}  // namespace

namespace {

// A device node under the destination's name is refused and stays what it is.
TEST(ReencodeTool, DeviceNodeDestinationIsRefused)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("dev"));
    writeToneWav(folder + "/src.wav", 1.0);
    const QString node = folder + "/null.wav";
    if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        GTEST_SKIP() << "making a device node needs root";
    const RunResult run = runReencode({"/SRCFILE=" + folder + "/src.wav", "/DSTFILE=" + node,
                                       formatArgument(makeFormat(2, 44100, 2, 0, 1))});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_TRUE(run.errorOutput.contains(QLatin1String("not a regular file"))) << run.errorOutput.toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(node).constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(filesIn(folder), (QStringList{"null.wav", "src.wav"}));
}

// A source that cannot be opened is reported with the reason, not a code that says nothing.
TEST(ReencodeTool, SourceThatDoesNotOpenSaysWhy)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("why"));
    struct Case {
        const char* name;
        QByteArray content;
        const char* reason;
    };
    const Case cases[] = {
        {"garbage.mp3", QByteArray(4096, 'x'), "invalid"},
        {"empty.mp3", QByteArray(), "empty"},
    };
    for (const Case& c : cases) {
        const QString source = folder + QLatin1Char('/') + QLatin1String(c.name);
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        const RunResult run = runReencode({"/SRCFILE=" + source, "/DSTFILE=" + folder + "/out.wav",
                                           formatArgument(makeFormat(2, 44100, 2, 0, 1))});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 255) << c.name;
        EXPECT_TRUE(run.errorOutput.contains(QLatin1String(c.reason), Qt::CaseInsensitive))
            << c.name << ": " << run.errorOutput.toStdString();
        EXPECT_FALSE(run.errorOutput.contains(QLatin1String("code 0"))) << run.errorOutput.toStdString();
    }
}

QString joinFiles(const QString& target, const QStringList& parts)
{
    QFile out(target);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    for (const QString& part : parts) {
        QFile in(part);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        out.write(in.readAll());
    }
    return target;
}

// Sources made of files joined end to end convert whole: every link of a chained Ogg file, and MP3
// whose channel count changes half way (which once crashed the reader).
TEST(ReencodeTool, JoinedAndChainedSourcesConvertWhole)
{
    struct Case {
        const char* name;
        CommonFormat first;
        CommonFormat second;
        const char* ext;
    };
    const Case cases[] = {
        {"ChainedOgg", makeFormat(8, 44100, 2, 128), makeFormat(8, 44100, 2, 96), "ogg"},
        {"Mp3StereoThenMono", makeFormat(4, 44100, 2, 128), makeFormat(4, 44100, 1, 64), "mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("joined"));
        const QString a = folder + "/a." + c.ext;
        const QString b = folder + "/b." + c.ext;
        ASSERT_TRUE(writeToneFile(a, c.first, 2.0));
        ASSERT_TRUE(writeToneFile(b, c.second, 1.0));
        const QString source = joinFiles(folder + "/joined." + c.ext, {a, b});
        const QString destination = folder + "/out.wav";
        const RunResult run = runReencode({"/SRCFILE=" + source, "/DSTFILE=" + destination,
                                           formatArgument(makeFormat(2, 44100, 2, 0, 1))});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
        // Both parts (a joined MP3 also keeps the second file's header frame and encoder delay).
        EXPECT_NEAR(decodeFile(destination).seconds, 3.0, 0.1);
    }
}

}  // namespace

namespace {

// The copy's temporary tells which file it becomes, so one left by a killed run can be given its name.
TEST(ReencodeTool, TemporaryNamesTellTheFinalName)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("names"));
    const QString destination = folder + QStringLiteral("/130000A.mp3");
    EXPECT_EQ(Reencoder::temporaryNameFor(destination), folder + QStringLiteral("/.130000A.mp3.part"));
    QFile(folder + QStringLiteral("/.130000A.mp3.part")).open(QIODevice::WriteOnly);
    EXPECT_EQ(Reencoder::temporaryNameFor(destination), folder + QStringLiteral("/.130000A.mp3.2.part"));
    // A dangling link holds a name too.
    ASSERT_EQ(::symlink("/nowhere", QFile::encodeName(folder + QStringLiteral("/.130000A.mp3.2.part")).constData()), 0);
    EXPECT_EQ(Reencoder::temporaryNameFor(destination), folder + QStringLiteral("/.130000A.mp3.3.part"));
    // Past the file name limit: a shortened hidden name, still beside the destination.
    const QString longName = folder + QLatin1Char('/') + QString(250, QLatin1Char('n')) + QStringLiteral(".mp3");
    const QString temporary = Reencoder::temporaryNameFor(longName);
    EXPECT_EQ(QFileInfo(temporary).absolutePath(), folder);
    EXPECT_TRUE(QFileInfo(temporary).fileName().startsWith(QLatin1Char('.')));
    EXPECT_LE(QFile::encodeName(QFileInfo(temporary).fileName()).size(), 255);

    // After a complete copy nothing of it is left beside the destination.
    writeToneWav(folder + QStringLiteral("/src.wav"), 1.0);
    const RunResult run = runReencode({"/SRCFILE=" + folder + "/src.wav", "/DSTFILE=" + folder + "/out.wav",
                                       formatArgument(makeFormat(2, 44100, 2, 0, 17))});
    EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();
    for (const QString& name : filesIn(folder))
        EXPECT_FALSE(name.startsWith(QLatin1String(".out.wav"))) << name.toStdString();
}


// A copy killed before its rename leaves its writer's temporary of the copy's own temporary: the
// next run in that folder removes it (its source is still there to convert again), but never
// touches a temporary a living writer claims.
TEST(ReencodeTool, NextRunRemovesLeftoversButNotClaimedTemporaries)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("leftovers"));
    writeToneWav(folder + QStringLiteral("/src.wav"), 1.0);
    writeToneWav(folder + QStringLiteral("/..earlier.wav.part.part"), 1.0);
    // A recording in progress in the same folder.
    PartFile::Lock claim;
    const QString live = PartFile::CreateFor(folder + QStringLiteral("/live.wav"), &claim);
    ASSERT_TRUE(claim.held());
    writeToneWav(live, 0.5);
    const QByteArray liveBytes = [&] { QFile f(live); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    const RunResult run = runReencode({"/SRCFILE=" + folder + "/src.wav", "/DSTFILE=" + folder + "/out.wav",
                                       formatArgument(makeFormat(2, 44100, 2, 0, 17))});
    EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();

    const QStringList names = filesIn(folder);
    EXPECT_FALSE(names.contains(QStringLiteral("earlier.wav"))) << names.join(' ').toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("..earlier.wav.part.part")));
    EXPECT_FALSE(names.contains(QStringLiteral(".earlier.wav.part")));
    EXPECT_TRUE(names.contains(QStringLiteral(".live.wav.part")));
    EXPECT_FALSE(names.contains(QStringLiteral("live.wav")));
    QFile f(live);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), liveBytes);
}

// The tool killed in the middle of a copy: the next conversion in that folder does not give the
// unfinished copy the destination's name, and converting the source again makes the whole file.
TEST(ReencodeTool, CopyKilledMidwayIsNeverNamedFinal)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("killed"));
    const QString source = folder + QStringLiteral("/src.wav");
    writeToneWav(source, 20.0);
    const QStringList toOut{"/SRCFILE=" + source, "/DSTFILE=" + folder + "/out.mp3",
                            formatArgument(makeFormat(4, 44100, 2, 128))};
    bool killed = false;
    const RunResult cut = runReencode(toOut, true, [&](const QString& text) {
        // The tool waits for this answer: it is killed with part of its copy on disk.
        if (!killed && text == QLatin1String("REENCODE:PRG:30")) {
            killed = ::kill(pid_t(runningToolPid()), SIGKILL) == 0;
        }
    });
    ASSERT_TRUE(killed);
    EXPECT_NE(cut.exitStatus, QProcess::NormalExit);
    ASSERT_TRUE(filesIn(folder).contains(QStringLiteral("..out.mp3.part.part"))) << filesIn(folder).join(' ').toStdString();

    const RunResult other = runReencode({"/SRCFILE=" + source, "/DSTFILE=" + folder + "/other.wav",
                                         formatArgument(makeFormat(2, 44100, 2, 0, 1))});
    EXPECT_EQ(other.exitCode, 0) << other.errorOutput.toStdString();
    EXPECT_EQ(filesIn(folder), (QStringList{"other.wav", "src.wav"}));

    const RunResult again = runReencode(toOut);
    EXPECT_EQ(again.exitCode, 0) << again.errorOutput.toStdString();
    EXPECT_EQ(filesIn(folder), (QStringList{"other.wav", "out.mp3", "src.wav"}));
    EXPECT_NEAR(decodeFile(folder + QStringLiteral("/out.mp3")).seconds, 20.0, 0.1);
}

}  // namespace

namespace {

// The names in a folder given by its bytes, as bytes.
QList<QByteArray> byteNamesIn(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* d = ::opendir(folder.constData())) {
        while (const dirent* e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Removes a tree whose names Qt's own removal could not carry.
void removeByteTree(const QByteArray& root)
{
    ::nftw(root.constData(), [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
           FTW_DEPTH | FTW_PHYS);
}

// Names that are not UTF-8 (windows-1252 bytes) reach the tool as bytes and name the files they
// name: the source is found, the copy gets exactly the destination's bytes, a folder of such a name
// is made and written in, and a special file under such a name is still refused.
TEST(ReencodeTool, NamesThatAreNotUtf8KeepTheirBytes)
{
    const QByteArray base = QFile::encodeName(testsupport::makeTempFolder(QStringLiteral("bytes")));
    const QByteArray format = formatArgument(makeFormat(2, 44100, 2, 0, 1)).toUtf8();
    struct Case {
        const char* what;
        QByteArray source;        // under base
        QByteArray destination;   // under base
        bool fifoDestination;
    };
    const Case cases[] = {
        {"source", "/caf\xe9.wav", "/out.wav", false},
        {"destination", "/plain.wav", "/caf\xe9 copy.wav", false},
        {"folders", "/d\xe9j\xe0/\xe9t\xe9.wav", "/new \xe9/sub/\xe0 la.wav", false},
        {"a pipe under the destination's name", "/plain.wav", "/tub\xe9.wav", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray folder = base + "/" + QByteArray::number(++n);
        ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
        const QByteArray source = folder + c.source;
        const QByteArray destination = folder + c.destination;
        const QByteArray sourceFolder = source.left(source.lastIndexOf('/'));
        ASSERT_TRUE(sourceFolder == folder || ::mkdir(sourceFolder.constData(), 0700) == 0);
        writeToneWav(QFile::decodeName(folder) + QStringLiteral("/tone.wav"), 1.0);
        ASSERT_EQ(::rename((folder + "/tone.wav").constData(), source.constData()), 0);
        if (c.fifoDestination) {
            ASSERT_EQ(::mkfifo(destination.constData(), 0600), 0);
        }

        auto tool = testsupport::startWithByteArguments(QFile::encodeName(toolPath()),
                                                        {"/SRCFILE=" + source, "/DSTFILE=" + destination, format});
        ASSERT_TRUE(tool->waitForFinished(60000));
        const QByteArray errors = tool->readAllStandardError();
        struct stat st {};
        ASSERT_EQ(::stat(destination.constData(), &st), 0) << errors.constData();
        if (c.fifoDestination) {
            EXPECT_EQ(tool->exitCode(), 255);
            EXPECT_TRUE(errors.contains("not a regular file: " + destination)) << errors.constData();
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            continue;
        }
        ASSERT_EQ(tool->exitCode(), 0) << errors.constData();
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // Nothing else beside the copy: no stand-in name, no temporary.
        const QByteArray destinationFolder = destination.left(destination.lastIndexOf('/'));
        const QList<QByteArray> beside = byteNamesIn(destinationFolder);
        EXPECT_TRUE(beside.contains(destination.mid(destination.lastIndexOf('/') + 1)));
        for (const QByteArray& name : beside)
            EXPECT_FALSE(name.startsWith('.')) << name.constData();
        // What it holds: the second of tone.
        const QString plainCopy = QFile::decodeName(folder) + QStringLiteral("/check.wav");
        ASSERT_EQ(::link(destination.constData(), QFile::encodeName(plainCopy).constData()), 0);
        EXPECT_NEAR(decodeFile(plainCopy).seconds, 1.0, 0.05);
        EXPECT_EQ(::access(source.constData(), F_OK), 0);
    }
    removeByteTree(base);
}

}  // namespace
