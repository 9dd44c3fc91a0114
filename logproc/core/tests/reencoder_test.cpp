// Re-encoding one file: in-process slices, the conversion tool's failures and time limit, the length
// tolerance, and "No Audio".
#include "logprocfixture.h"
#include "processrunner.h"

#include "logproc/core/filereencoder.h"
#include "platform/registry/registrystore.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/logmodel/clog.h"
#include "testsupport/imablocks.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>

using namespace logprocfixture;
using namespace logproctest;

namespace {

// The common program files folder holds a stand-in tool for the scope.
class StandInTool {
public:
    explicit StandInTool(const QByteArray& script)
        : m_old(qgetenv("ARVO_COMMON_FILES")), m_root(testsupport::makeTempFolder("tool"))
    {
        const QString dir = m_root + "/Brindle Shared/Reencoder";
        QDir().mkpath(dir);
        QFile f(dir + "/reencode");
        f.open(QIODevice::WriteOnly);
        f.write(script);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("ARVO_COMMON_FILES", m_root.toLocal8Bit());
    }
    ~StandInTool()
    {
        if (m_old.isEmpty())
            qunsetenv("ARVO_COMMON_FILES");
        else
            qputenv("ARVO_COMMON_FILES", m_old);
    }
    QString root() const { return m_root; }

private:
    QByteArray m_old;
    QString m_root;
};

QByteArray copyTool(const QString& from)
{
    return "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in /DSTFILE=*) cp '" + from.toLocal8Bit()
        + "' \"${a#/DSTFILE=}\";; esac; done\nexit 0\n";
}

struct Hour {
    QString root = testsupport::makeTempFolder("hour");
    QString logPath;
    std::shared_ptr<CLog> log = std::make_shared<CLog>();
    QString folder;
    explicit Hour(const QList<OutputSpec>& outputs) { open(makeLog(root, "Reencode", outputs)); }
    explicit Hour(const QList<OutputFormats>& outputs) { open(makeLog(root, "Reencode", outputs)); }
    void open(const QString& path)
    {
        logPath = path;
        log->LoadLog(logPath, 15);
        folder = hourFolder(logPath, today() - 2, 13);
    }
    ReencodeJob job(const QString& file, qint32 action = 2) const
    {
        ReencodeJob j;
        j.log = log;
        j.action = action;
        j.hourPath = folder;
        j.file = file;
        return j;
    }
};

struct Outcome {
    bool finished = false;
    bool groupError = false;
    QStringList messages;
    QStringList actionLines;
    int progressSignals = 0;
};

// afterSetUp runs once the conversion is set up, before any of it runs on the event loop.
Outcome runOne(FileReencoder& r, const ReencodeJob& job, int timeoutMs = 30000,
               const std::function<void()>& afterSetUp = {})
{
    Outcome o;
    QObject::connect(&r, &FileReencoder::sendMessage, [&o](const QString& t) { o.messages << t; });
    QObject::connect(&r, &FileReencoder::actionLog, [&o](const QString& t) { o.actionLines << t; });
    QObject::connect(&r, &FileReencoder::fileProgress, [&o](int) { ++o.progressSignals; });
    QObject::connect(&r, &FileReencoder::fileFinished, [&o](bool e) {
        o.finished = true;
        o.groupError = e;
    });
    if (r.setUp(job) == FileReencoder::Setup::Finished) {
        o.finished = true;
        o.groupError = r.groupError();
    } else {
        if (afterSetUp)
            afterSetUp();
        pollUntil([&o] { return o.finished; }, timeoutMs);
    }
    QObject::disconnect(&r, nullptr, nullptr, nullptr);
    return o;
}

// Writes seconds of a tone at the file's own rate and channels (no conversion on the way in);
// the frames written.
qint64 writeAudioAt(const QString& path, qint32 type, int rate, int channels, qint32 bitRate, qint32 tagOrProfile,
                    double seconds)
{
    const auto format = AVAudio::ChooseAudioClass(type);
    auto file = std::dynamic_pointer_cast<IAudioFile>(format);
    if (!file)
        return -1;
    if (type == aftWMA) {
        static_cast<CAudioWMA&>(*format).setProfileNum(tagOrProfile);
    } else {
        ::CommonFormat common;
        common.setFormatType(type);
        common.setSampleRate(rate);
        common.setChannels(qint16(channels));
        common.setBitRate(bitRate);
        common.setBitsPerSample(16);
        common.setFormatTag(type == aftWAV ? tagOrProfile : 0);
        format->setCommonFormat(common);
    }
    file->setMemFormat(WaveFormatRecord::pcm(quint32(rate), quint16(channels), 16));
    file->setBufLenSecs(1.0);
    if (file->OpenAudioFile(path, fmWrite) != 0)
        return -1;
    const qint64 frames = std::llround(seconds * rate);
    QByteArray pcm(frames * channels * 2, '\0');
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    for (qint64 i = 0; i < frames * channels; ++i)
        samples[i] = qint16(8000 * std::sin(2 * M_PI * 440.0 * double(i / channels) / rate));
    const qsizetype second = qsizetype(rate) * channels * 2;
    for (qsizetype at = 0; at < pcm.size(); at += second) {
        if (file->WriteAudioData(pcm.constData() + at, qint32(std::min(second, pcm.size() - at))) < 0)
            return -1;
    }
    return file->CloseAudioFile() == 0 ? frames : -1;
}

// The frames FFmpeg makes of a file (of its first `frames` when given) converted to the processor's
// memory format, 44.1 kHz stereo, and from there to rate (an MP2 file's from its first frame written);
// -1 when it cannot.
qint64 outsideFramesThrough(const QString& path, int rate, qint64 frames = -1)
{
    QString filters = QStringLiteral("aresample=44100,aresample=%1").arg(rate);
    if (frames >= 0)
        filters.prepend(QStringLiteral("atrim=end_sample=%1,").arg(frames));
    // An MP2 file's audio begins after the filter banks' delay of 481 frames, which FFmpeg gives too.
    if (path.endsWith(QLatin1String(".mp2")))
        filters.prepend(QStringLiteral("atrim=start_sample=481,"));
    const testsupport::OutsideRun run = testsupport::runOutside(
        QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-xerror", "-i", path, "-af", filters, "-ac", "2", "-f", "s16le", "-"});
    return run.ran && run.exitCode == 0 ? run.out.size() / 4 : -1;
}

class IndirectWrite {
public:
    IndirectWrite() { AVAudio::SetWriteIndirect(true); }
    ~IndirectWrite() { AVAudio::SetWriteIndirect(false); }
};

}  // namespace

TEST(Reencode, ImaInProcessInSlices)
{
    Hour h({{"pcm", "ima", "mp3"}});
    const QString src = h.folder + "/130000A.wav";
    writeAudio(src, "pcm", 60);
    FileReencoder r;
    r.setSliceMs(5);   // many slices even on a fast machine
    const Outcome o = runOne(r, h.job("130000A.wav", 1));
    ASSERT_TRUE(o.finished);
    EXPECT_FALSE(o.groupError);
    EXPECT_GT(o.progressSignals, 3);
    EXPECT_TRUE(o.actionLines.contains("Archived audio file 130000A.wav")) << o.actionLines.join("|").toStdString();
    const AudioFacts f = inspect(src);
    EXPECT_EQ(f.codec, "adpcm_ima_wav");
    EXPECT_NEAR(f.seconds, 60, 0.05);
    EXPECT_FALSE(QFileInfo::exists(h.folder + "/std130000A.wav"));
}

// Sources of every format, at rates above and below the processor's 44.1 kHz stereo memory format,
// copied in process to PCM WAV at a lower and a higher rate: the copy holds what FFmpeg makes of the
// source converted the same two ways. Read by its position and length, the last read came short
// (a WAV source read at another rate by its converter's last frames, an IMA one by all it held in
// its last block, the others by the frame the float length rounded away).
TEST(Reencode, InProcessCopiesKeepTheLastFrame)
{
    const QString prx = CAudioWMA::ProgramProfileFile();
    CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
    struct Source {
        const char* ext;
        qint32 type;
        int rate, channels;
        qint32 bitRate, tagOrProfile;
    };
    const Source sources[] = {
        {"wav", aftWAV, 48000, 1, 0, 1},    {"wav", aftWAV, 22050, 1, 0, 1},
        {"wav", aftWAV, 48000, 2, 0, 17},   {"wav", aftWAV, 22050, 1, 0, 17},
        {"mp3", aftMP3, 48000, 2, 128, 0},  {"mp3", aftMP3, 22050, 1, 32, 0},
        {"ogg", aftOGG, 48000, 2, 128, 0},  {"ogg", aftOGG, 22050, 1, 64, 0},
        {"mp2", aftMP2, 48000, 2, 192, 0},  {"mp2", aftMP2, 22050, 1, 64, 0},
        {"wma", aftWMA, 48000, 2, 128, 24}, {"wma", aftWMA, 22050, 1, 32, 4},
    };
    for (const int targetRate : {22050, 48000}) {
        auto target = std::make_shared<CAudioACM>();
        target->SetFileFormat(targetRate, 2, 1);
        Hour h(QList<OutputFormats>{{target, target, target}});
        int minute = 0;
        for (const Source& s : sources) {
            const QString name = QStringLiteral("13%1").arg(minute++, 2, 10, QLatin1Char('0')) + "00A";
            SCOPED_TRACE((name + "." + s.ext + QStringLiteral(" %1 Hz, tag or profile %2, to %3 Hz")
                              .arg(s.rate).arg(s.tagOrProfile).arg(targetRate)).toStdString());
            const QString source = h.folder + "/" + name + "." + s.ext;
            // An odd length, so that neither conversion ends on a whole frame.
            const qint64 written = writeAudioAt(source, s.type, s.rate, s.channels, s.bitRate, s.tagOrProfile,
                                                1.0 + 333.0 / s.rate);
            ASSERT_GT(written, 0);
            // An IMA file's audio ends at its stated count inside its last block, a WMA file's at the
            // count its header states inside its codec's frames (the rate it was written at is its
            // own), which FFmpeg decodes whole.
            const bool stated = (s.type == aftWAV && s.tagOrProfile == 17) || s.type == aftWMA;
            const qint64 expected = outsideFramesThrough(source, targetRate, stated ? written : -1);
            FileReencoder r;
            const Outcome o = runOne(r, h.job(name + "." + s.ext, 1));
            ASSERT_TRUE(o.finished);
            EXPECT_FALSE(o.groupError) << o.messages.join("|").toStdString();
            if (s.type != aftWAV) {   // a WAV copy takes the source's own name
                EXPECT_FALSE(QFileInfo::exists(source));
            }
            const testsupport::OutsideRun copy = testsupport::ffmpegDecode(h.folder + "/" + name + ".wav");
            ASSERT_TRUE(copy.ran && copy.exitCode == 0) << copy.problem.toStdString();
            EXPECT_EQ(copy.out.size() / 4, expected);
        }
    }
    CAudioWMA::SetProgramProfileFile(prx);
}

// The program itself: an MP2 segment at 48 kHz, read at 44.1 kHz and standardised to PCM WAV at
// 48 kHz, keeps its last frame (the last read, by position and length, used to come a frame short).
TEST(Reencode, TheProgramsStandardCopyOfAnMp2SegmentKeepsItsLastFrame)
{
    platform::RegistryStore::instance().deleteKey(kListKey);
    auto mp2 = std::make_shared<CAudioNCT>();
    mp2->SetFileFormat(aftMP2, 48000, 192, 2, 0);
    auto pcm = std::make_shared<CAudioACM>();
    pcm->SetFileFormat(48000, 2, 1);
    const QString log = makeLog(testsupport::makeTempFolder("mp2log"), "Mp2", QList<OutputFormats>{{mp2, pcm, pcm}});
    registerLogger(1, log);
    setLogCount(1);
    const QString folder = hourFolder(log, today() - 2, 9);
    writeInf(log, today() - 2, 9, {"past", "future", "future"});
    const QString source = folder + "/090000A.mp2";
    ASSERT_GT(writeAudioAt(source, aftMP2, 48000, 2, 192, 0, 1.0 + 333.0 / 48000), 0);
    const qint64 expected = outsideFramesThrough(source, 48000);

    const RunResult run = runProcessor({"/SILENT", kListKey}, 120000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.constData();
    EXPECT_FALSE(QFileInfo::exists(source));
    const testsupport::OutsideRun copy = testsupport::ffmpegDecode(folder + "/090000A.wav");
    ASSERT_TRUE(copy.ran && copy.exitCode == 0) << copy.problem.toStdString();
    EXPECT_EQ(copy.out.size() / 4, expected);
    platform::RegistryStore::instance().deleteKey(kListKey);
}

TEST(Reencode, ACopyThatCannotBeCompletedNeverReplacesTheSource)
{
    // Another file of the right length takes the copy's name while it is written: the copy cannot
    // take that name at its close, and neither it nor the other file replaces the source.
    Hour h({{"pcm", "ima", "mp3"}});
    const QString src = h.folder + "/130000A.wav";
    writeAudio(src, "pcm", 5);
    const QByteArray before = readAll(src);
    FileReencoder r;
    const Outcome o = runOne(r, h.job("130000A.wav", 1), 30000,
                             [&h] { writeAudio(h.folder + "/std130000A.wav", "ima", 5); });
    ASSERT_TRUE(o.finished);
    EXPECT_TRUE(o.groupError);
    EXPECT_EQ(o.messages, QStringList{"FileArchiveError:" + src});
    EXPECT_FALSE(o.actionLines.contains("Archived audio file 130000A.wav")) << o.actionLines.join("|").toStdString();
    EXPECT_TRUE(readAll(src) == before) << "the source was replaced";
}

TEST(Reencode, ImaArchiveEndsWhereTheSourceAudioEnds)
{
    // A hand-built IMA segment whose last block holds 17 frames of audio and 1000 of padding: the
    // MP3 archive (made by the conversion tool) is as long as the audio, not as the blocks.
    Hour h({{"ima", "ima", "mp3"}});
    testsupport::ImaBlocks ima;
    ima.rate = 22050;
    ima.blockAlign = 512;
    ima.blocks = 45;
    ima.statedFrames = 44 * 1017 + 17;
    const QString src = h.folder + "/130000A.wav";
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ima.wav());
    }
    FileReencoder r;
    const Outcome o = runOne(r, h.job("130000A.wav", 2), 120000);
    ASSERT_TRUE(o.finished);
    EXPECT_FALSE(o.groupError) << o.messages.join("|").toStdString();
    const AudioFacts f = inspect(h.folder + "/130000A.mp3");
    ASSERT_TRUE(f.ok);
    EXPECT_NEAR(f.seconds, double(ima.statedFrames) / 22050, 0.002);
    EXPECT_FALSE(QFileInfo::exists(src));
}

TEST(Reencode, NoAudioTargetDeletes)
{
    Hour h({{"pcm", "pcm", "none"}});
    writeAudio(h.folder + "/130000A.wav", "pcm", 1);
    FileReencoder r;
    const Outcome o = runOne(r, h.job("130000A.wav", 2));
    EXPECT_TRUE(o.finished);
    EXPECT_FALSE(o.groupError);
    EXPECT_FALSE(QFileInfo::exists(h.folder + "/130000A.wav"));
    EXPECT_TRUE(QDir(h.folder).entryList(QDir::Files).filter("arc").isEmpty());
}

TEST(Reencode, UnreadableSourceKeepsThePoint)
{
    Hour h({{"pcm", "ima", "mp3"}});
    struct Case {
        const char* name;
        QByteArray bytes;
        bool groupError;
    };
    const Case cases[] = {
        {"130000A.wav", QByteArray(), true},                             // empty
        {"130100A.wav", QByteArray("RIFF\x10\x00\x00\x00WAVEjunkjunk", 20), true},   // corrupt
        {"130200A.xyz", QByteArray("whatever"), false},                 // a type no class reads
    };
    for (const auto& c : cases) {
        QFile f(h.folder + "/" + c.name);
        f.open(QIODevice::WriteOnly);
        f.write(c.bytes);
        f.close();
        FileReencoder r;
        const Outcome o = runOne(r, h.job(c.name, 1));
        EXPECT_TRUE(o.finished) << c.name;
        EXPECT_EQ(o.groupError, c.groupError) << c.name;
        EXPECT_EQ(readAll(h.folder + "/" + c.name), c.bytes) << c.name;
    }
}

TEST(Reencode, FailingToolsKeepTheSource)
{
    IndirectWrite indirect;
    Hour h({{"pcm", "ima", "mp3"}});
    const QString src = h.folder + "/130000A.wav";
    writeAudio(src, "pcm", 0.4);
    const QByteArray before = readAll(src);
    const QString shortMp3 = h.root + "/short.mp3";
    writeAudio(shortMp3, "mp3", 0.1);
    // Tolerance 0.2 s, so the 0.1 s file fails.
    platform::RegistryStore::instance().setValue("SOFTWARE\\Brindle\\Arvo v4", "LogProcAccuracyMP3", "0.2");
    const QString pidFile = h.root + "/tool.pid";
    struct Case {
        const char* what;
        QByteArray script;
        bool saveArcs;
        bool tempLeft;
    };
    const Case cases[] = {
        {"short file", copyTool(shortMp3), false, false},
        {"short file kept", copyTool(shortMp3), true, true},
        {"writes nothing", "#!/bin/sh\nexit 0\n", false, false},
        {"fails", "#!/bin/sh\nexit 255\n", false, false},
        {"hangs", "#!/bin/sh\necho $$ > '" + pidFile.toLocal8Bit() + "'\nexec sleep 600\n", false, false},
    };
    for (const auto& c : cases) {
        StandInTool tool(c.script);
        FileReencoder r;
        r.setSaveArcs(c.saveArcs);
        QElapsedTimer t;
        t.start();
        const Outcome o = runOne(r, h.job("130000A.wav", 2), 60000);
        ASSERT_TRUE(o.finished) << c.what;
        EXPECT_TRUE(o.groupError) << c.what;
        EXPECT_EQ(readAll(src), before) << c.what;
        EXPECT_EQ(o.messages, QStringList{"FileArchiveError:" + src}) << c.what;
        EXPECT_EQ(QFileInfo::exists(h.folder + "/arc130000A.mp3"), c.tempLeft) << c.what;
        EXPECT_FALSE(QFileInfo::exists(h.folder + "/130000A.mp3")) << c.what;
        QFile::remove(h.folder + "/arc130000A.mp3");
        if (QByteArray(c.what) == "hangs") {
            const qint64 pid = readAll(pidFile).trimmed().toLongLong();
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(pollUntil([pid] { return ::kill(pid_t(pid), 0) != 0; }, 5000)) << "the tool still runs";
            EXPECT_GE(t.elapsed(), 4000);   // not before its limit
        }
    }
    platform::RegistryStore::instance().deleteValue("SOFTWARE\\Brindle\\Arvo v4", "LogProcAccuracyMP3");
}

TEST(Reencode, Mp3Tolerance)
{
    IndirectWrite indirect;
    Hour h({{"pcm", "ima", "mp3"}});
    const QString half = h.root + "/half.mp3", oneHalf = h.root + "/onehalf.mp3";
    writeAudio(half, "mp3", 2.5);
    writeAudio(oneHalf, "mp3", 1.5);
    struct Case {
        QString setting;   // empty: no value
        QString copy;
        bool passes;
    };
    const Case cases[] = {{QString(), half, true}, {QString(), oneHalf, false}, {"1", oneHalf, false},
                          {"2", half, true}, {"2", oneHalf, true}, {"2 seconds", oneHalf, true}, {"x", half, false}};
    int n = 0;
    for (const auto& c : cases) {
        auto& store = platform::RegistryStore::instance();
        if (c.setting.isNull())
            store.deleteValue("SOFTWARE\\Brindle\\Arvo v4", "LogProcAccuracyMP3");
        else
            store.setValue("SOFTWARE\\Brindle\\Arvo v4", "LogProcAccuracyMP3", c.setting);
        const QString name = QString("13%1").arg(n++, 2, 10, QLatin1Char('0')) + "00A.wav";
        writeAudio(h.folder + "/" + name, "pcm", 3);
        StandInTool tool(copyTool(c.copy));
        FileReencoder r;
        const Outcome o = runOne(r, h.job(name, 2));
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(!o.groupError, c.passes) << c.setting.toStdString() << " " << c.copy.toStdString();
        EXPECT_EQ(QFileInfo::exists(h.folder + "/" + name.left(7) + ".mp3"), c.passes);
        EXPECT_EQ(QFileInfo::exists(h.folder + "/" + name), !c.passes);
    }
    platform::RegistryStore::instance().deleteValue("SOFTWARE\\Brindle\\Arvo v4", "LogProcAccuracyMP3");
}

TEST(Reencode, ToolGetsItsArgumentListAndQuotesAreRefused)
{
    IndirectWrite indirect;
    Hour h({{"pcm", "ima", "mp3"}});
    writeAudio(h.folder + "/130000A.wav", "pcm", 0.5);
    StandInTool tool("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\nexit 3\n");
    FileReencoder r;
    runOne(r, h.job("130000A.wav", 2));
    const QStringList args = QString::fromUtf8(readAll(tool.root() + "/Brindle Shared/Reencoder/args")).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(args.size(), 3);
    EXPECT_EQ(args[0], "/SRCFILE=" + h.folder + "/130000A.wav");
    EXPECT_EQ(args[1], "/DSTFILE=" + h.folder + "/arc130000A.mp3");
    EXPECT_TRUE(args[2].startsWith("/DSTFORMAT=FormatType=4;")) << args[2].toStdString();
    EXPECT_FALSE(args.join("").contains('"'));

    // A folder holding a double quote never reaches the tool.
    const QString quoted = h.root + "/we\"ird";
    QDir().mkpath(quoted);
    writeAudio(quoted + "/130000A.wav", "pcm", 0.5);
    QFile::remove(tool.root() + "/Brindle Shared/Reencoder/args");
    ReencodeJob job = h.job("130000A.wav", 2);
    job.hourPath = quoted;
    FileReencoder r2;
    const Outcome o = runOne(r2, job);
    EXPECT_TRUE(o.groupError);
    EXPECT_FALSE(QFileInfo::exists(tool.root() + "/Brindle Shared/Reencoder/args"));
    EXPECT_TRUE(QFileInfo::exists(quoted + "/130000A.wav"));
}
