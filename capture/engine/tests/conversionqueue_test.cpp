// The conversion queue with a stand-in tool that waits for a file "go" beside itself: a running
// conversion taken back is stopped and never tells that it has finished, while the next one starts
// from the event loop; the wait at the program's end turns the event loop, so a timer lets the
// tools finish. Were either to hold the loop, the tools would wait for "go" until their limit. A
// program's end that cannot wait leaves the rest for the next start, as a tool that a termination
// signal ended does. The logs' lanes: side by side up to the bound on the tools at once, each in
// its own order; a tool that runs longer than its audio lasts, or one held by a share that stops
// answering (testsupport/hungshare.h), costs only its own log.
#include "capture/engine/conversionqueue.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/codecfilesupport.h"
#include "testsupport/hungshare.h"
#include "testsupport/polling.h"
#include "testsupport/standintool.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

// This program's mounts are its own (made while it has one thread), for the share that stops answering.
const bool kOwnMounts = (testsupport::HungShare::enterOwnMountNamespace(), true);

using testsupport::ToolFolder;

// Begins its copy under a temporary of a temporary beside the target (the target itself at once
// with "early" as its first argument's value), tells it has started, waits for "go", then makes
// the target and ends.
const QByteArray kWaitingTool =
    "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
    "for a in \"$@\"; do case \"$a\" in /DSTFILE=*) t=\"${a#/DSTFILE=}\";; esac; done\n"
    "n=\"$(basename \"$t\")\"\n"
    "case \"$n\" in early*) printf converted > \"$t\";; *) echo partial > \"$(dirname \"$t\")/..$n.part.part\";; esac\n"
    "touch \"$d/started-$n\"\n"
    "while [ ! -e \"$d/go\" ]; do sleep 0.05; done\n"
    "printf converted > \"$t\"\nrm -f \"$(dirname \"$t\")/..$n.part.part\"\nexit 0\n";

// The answer of a withdrawal, waited for with the event loop turning.
std::optional<bool> withdraw(ConversionQueue& queue, const QString& source)
{
    std::optional<bool> answer;
    queue.Withdraw(source, [&](bool withdrawn) { answer = withdrawn; });
    testsupport::pollUntil([&] { return answer.has_value(); }, 60000);
    return answer;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class ConversionQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = testsupport::makeTempFolder(QStringLiteral("queue"));
        // A tool held up by a blocked loop would reach this and fail the conversion.
        CodecFileSupport::SetConversionTimeLimitForTests(120000);
    }
    void TearDown() override { CodecFileSupport::SetConversionTimeLimitForTests(0); }

    // The hidden WAV of target name, queued: in the test's folder, or in an hour folder of the log
    // folder `log` there (that log's lane); audioSeconds of audio.
    std::shared_ptr<IndirectConversion> queue(ConversionQueue& q, const QString& name, const QString& log = {},
                                              double audioSeconds = 1.0)
    {
        const QString folder = log.isEmpty() ? m_folder : hourFolder(log);
        QDir().mkpath(folder);
        const QString source = folder + QStringLiteral("/.") + name + QStringLiteral(".wav");
        EXPECT_TRUE(writeFile(source, QByteArray(4000, 'w')));
        return queueWritten(q, source, folder + QLatin1Char('/') + name, audioSeconds);
    }
    // The same for a WAV written already (one on a share that may not answer is not looked at).
    static std::shared_ptr<IndirectConversion> queueWritten(ConversionQueue& q, const QString& source, const QString& target,
                                                            double audioSeconds = 1.0)
    {
        return q.Queue(source, target, {QStringLiteral("/SRCFILE=") + source, QStringLiteral("/DSTFILE=") + target},
                       audioSeconds);
    }
    // A share of the test's own that may stop answering (testsupport/hungshare.h), holding log A's
    // hour folder with the files given (name, bytes), written behind it.
    std::unique_ptr<testsupport::HungShare> shareWithLogA(const std::vector<std::pair<QString, QByteArray>>& files)
    {
        auto share = std::make_unique<testsupport::HungShare>(m_folder + QStringLiteral("/backing"), m_folder + QStringLiteral("/mnt"),
                                                              m_folder + QStringLiteral("/control"),
                                                              testsupport::HungShare::networkShare());
        const QString backing = hourFolder(QStringLiteral("LogA"), share->backing());
        QDir().mkpath(backing);
        for (const auto& [name, bytes] : files)
            EXPECT_TRUE(writeFile(backing + QLatin1Char('/') + name, bytes));
        return share;
    }
    // An hour folder of a log in the test's folder (or under root).
    QString hourFolder(const QString& log, const QString& root = {}) const
    {
        return (root.isEmpty() ? m_folder : root) + QLatin1Char('/') + log + QStringLiteral("/20240115/0900");
    }

    QString m_folder;
};

// Lets the tools go from a timer once the named one has started; counts its rounds.
struct GoWhenStarted {
    GoWhenStarted(const ToolFolder& tool, const QString& name)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this, &tool, name] {
            if (QFileInfo::exists(tool.file(QStringLiteral("started-") + name))) {
                writeFile(tool.file(QStringLiteral("go")), "go");
                released = true;
                timer.stop();
            }
        });
        timer.start();
    }
    QTimer timer;
    bool released = false;
};

// A running conversion taken back: stopped before it made its target, it is withdrawn (its WAV
// stays for the recording that continues it, its unfinished copy goes) and never tells it has
// finished; the next one starts from the event loop and ends as usual. One that had made its
// target already is not taken back: it ends as converted, its WAV deleted.
TEST_F(ConversionQueueTest, WithdrawingARunningConversion)
{
    struct Case {
        const char* name;
        const char* first;   // its target; "early..." is made at the tool's start
        bool withdrawn;
    } cases[] = {
        {"copy unfinished", "091600a.mp3", true},
        {"target made", "early091600a.mp3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_folder = testsupport::makeTempFolder(QStringLiteral("queue"));
        ToolFolder tool(kWaitingTool);
        ConversionQueue q;
        const QString first = QString::fromLatin1(c.first);
        const auto a = queue(q, first);
        const auto b = queue(q, QStringLiteral("091700a.mp3"));
        int aFinished = 0;
        int bFinished = 0;
        QObject::connect(a.get(), &IndirectConversion::Finished, [&] { ++aFinished; });
        QObject::connect(b.get(), &IndirectConversion::Finished, [&] { ++bFinished; });
        ASSERT_TRUE(testsupport::pollUntil([&] { return QFileInfo::exists(tool.file(QStringLiteral("started-") + first)); }, 60000));
        EXPECT_EQ(a->outcome(), IndirectConversion::Running);

        EXPECT_EQ(withdraw(q, a->Source()), c.withdrawn);
        EXPECT_FALSE(q.IsQueued(a->Source()));
        EXPECT_EQ(q.Pending(), 1);
        GoWhenStarted go(tool, QStringLiteral("091700a.mp3"));
        ASSERT_TRUE(testsupport::pollUntil([&] { return bFinished > 0; }, 60000));
        EXPECT_TRUE(go.released);
        EXPECT_EQ(b->outcome(), IndirectConversion::Converted) << b->Why().toStdString();
        EXPECT_TRUE(QFileInfo(b->Target()).size() > 0);
        EXPECT_FALSE(QFileInfo::exists(b->Source()));
        if (c.withdrawn) {
            EXPECT_EQ(a->outcome(), IndirectConversion::Withdrawn);
            EXPECT_EQ(aFinished, 0);
            EXPECT_TRUE(QFileInfo::exists(a->Source()));
            EXPECT_FALSE(QFileInfo::exists(a->Target()));
            EXPECT_TRUE(testsupport::pollUntil(
                [&] { return !QFileInfo::exists(m_folder + QStringLiteral("/..") + first + QStringLiteral(".part.part")); }, 60000));
        } else {
            EXPECT_EQ(a->outcome(), IndirectConversion::Converted) << a->Why().toStdString();
            EXPECT_EQ(aFinished, 1);
            EXPECT_FALSE(QFileInfo::exists(a->Source()));
            EXPECT_TRUE(QFileInfo(a->Target()).size() > 0);
        }
        q.FinishAll();   // the stopped tool has ended too
        EXPECT_EQ(QDir(m_folder).entryList({QStringLiteral(".*part*")}, QDir::Files | QDir::Hidden), QStringList());
    }
}

// The wait at the program's end: every queued conversion runs to its end while the event loop
// turns, so the timer that lets the tools go is handled; their Finished signals come from inside
// the wait.
TEST_F(ConversionQueueTest, TheWaitAtTheEndTurnsTheEventLoop)
{
    ToolFolder tool(kWaitingTool);
    ConversionQueue q;
    const auto a = queue(q, QStringLiteral("091600a.mp3"));
    const auto b = queue(q, QStringLiteral("091700a.mp3"));
    int finished = 0;
    for (const auto& job : {a, b})
        QObject::connect(job.get(), &IndirectConversion::Finished, [&] { ++finished; });
    GoWhenStarted go(tool, QStringLiteral("091600a.mp3"));
    q.FinishAll();
    EXPECT_TRUE(go.released);
    EXPECT_EQ(q.Pending(), 0);
    EXPECT_EQ(finished, 2);
    for (const auto& job : {a, b}) {
        EXPECT_EQ(job->outcome(), IndirectConversion::Converted) << job->Why().toStdString();
        EXPECT_FALSE(QFileInfo::exists(job->Source()));
    }
}

// The end of a program that cannot wait for every conversion: those waiting are left at once (their
// WAVs stay hidden where the next start's recovery finds them; each tells Left, never Finished),
// and so is one queued afterwards; the running one ends as usual within its time, or is stopped
// when that is up and left too. The wait at the end returns either way.
TEST_F(ConversionQueueTest, TheProgramsEndLeavesWhatItCannotWaitFor)
{
    const struct {
        const char* name;
        int boundMs;
        bool runningEnds;   // the running tool is let go within its time
    } cases[] = {{"the running one ends in its time", 60000, true}, {"the running one's time is up", 300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_folder = testsupport::makeTempFolder(QStringLiteral("queue"));
        ToolFolder tool(kWaitingTool);
        ConversionQueue q;
        const auto a = queue(q, QStringLiteral("091600a.mp3"));
        const auto b = queue(q, QStringLiteral("091700a.mp3"));
        int finished = 0;
        int left = 0;
        for (const auto& job : {a, b}) {
            QObject::connect(job.get(), &IndirectConversion::Finished, [&] { ++finished; });
            QObject::connect(job.get(), &IndirectConversion::Left, [&] { ++left; });
        }
        ASSERT_TRUE(testsupport::pollUntil([&] { return QFileInfo::exists(tool.file(QStringLiteral("started-091600a.mp3"))); }, 60000));
        EXPECT_EQ(q.RunningTarget(), a->Target());
        q.LeaveRestForNextStart(c.boundMs);
        EXPECT_TRUE(q.LeavingRest());
        EXPECT_EQ(b->outcome(), IndirectConversion::LeftForNextStart);
        EXPECT_EQ(left, 1);
        EXPECT_EQ(q.Pending(), 1);
        const auto later = queue(q, QStringLiteral("091800a.mp3"));
        QObject::connect(later.get(), &IndirectConversion::Left, [&] { ++left; });
        std::optional<GoWhenStarted> go;
        if (c.runningEnds)
            go.emplace(tool, QStringLiteral("091600a.mp3"));
        q.FinishAll();
        EXPECT_EQ(q.Pending(), 0);
        EXPECT_EQ(later->outcome(), IndirectConversion::LeftForNextStart);
        if (c.runningEnds) {
            EXPECT_EQ(a->outcome(), IndirectConversion::Converted) << a->Why().toStdString();
            EXPECT_EQ(finished, 1);
            EXPECT_EQ(left, 2);
            EXPECT_FALSE(QFileInfo::exists(a->Source()));
        } else {
            EXPECT_EQ(a->outcome(), IndirectConversion::LeftForNextStart);
            EXPECT_EQ(finished, 0);
            EXPECT_EQ(left, 3);
            EXPECT_TRUE(QFileInfo::exists(a->Source()));
            EXPECT_FALSE(QFileInfo::exists(a->Target()));
        }
        for (const auto& job : {b, later}) {
            EXPECT_TRUE(QFileInfo(job->Source()).isFile()) << "the recording waits as its hidden WAV";
            EXPECT_FALSE(QFileInfo::exists(job->Target()));
        }
        EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/091700a.wav"))) << "kept as a failed conversion";
        EXPECT_FALSE(QFileInfo::exists(tool.file(QStringLiteral("started-091700a.mp3")))) << "a left conversion ran";
    }
}

// A tool that a termination signal ends (a service manager or a terminal ends it with the program)
// was cut short, not refused: its WAV stays hidden for the next start's recovery, and the next
// conversion goes on. One that ends otherwise without its target (here killed outright) failed, as
// before: the recording is kept under the target's name with the WAV extension.
TEST_F(ConversionQueueTest, AToolEndedByATerminationSignalLeavesItsConversionForTheNextStart)
{
    const struct {
        const char* name;
        const char* signal;
        IndirectConversion::Outcome outcome;
    } cases[] = {{"SIGTERM", "TERM", IndirectConversion::LeftForNextStart},
                 {"SIGINT", "INT", IndirectConversion::LeftForNextStart},
                 {"SIGHUP", "HUP", IndirectConversion::LeftForNextStart},
                 {"SIGKILL", "KILL", IndirectConversion::Failed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_folder = testsupport::makeTempFolder(QStringLiteral("queue"));
        ToolFolder tool(QByteArray("#!/bin/sh\nkill -") + c.signal + " $$\n");
        ConversionQueue q;
        const auto a = queue(q, QStringLiteral("091600a.mp3"));
        const auto b = queue(q, QStringLiteral("091700a.mp3"));
        q.FinishAll();
        for (const auto& job : {a, b}) {
            EXPECT_EQ(job->outcome(), c.outcome) << job->Why().toStdString();
            EXPECT_FALSE(QFileInfo::exists(job->Target()));
            const QString visible = CodecFileSupport::VisibleWavNameFor(job->Target());
            if (c.outcome == IndirectConversion::LeftForNextStart) {
                EXPECT_TRUE(QFileInfo(job->Source()).isFile());
                EXPECT_FALSE(QFileInfo::exists(visible));
            } else {
                EXPECT_EQ(job->KeptAs(), visible);
                EXPECT_TRUE(QFileInfo(visible).isFile());
            }
        }
    }
}

// A second of a 440 Hz tone, 44.1 kHz stereo.
QByteArray toneSeconds(int seconds)
{
    QByteArray bytes(qsizetype(seconds) * 44100 * 4, '\0');
    auto* samples = reinterpret_cast<qint16*>(bytes.data());
    for (qint64 i = 0; i < qint64(seconds) * 44100; ++i)
        samples[2 * i] = samples[2 * i + 1] = qint16(8000 * std::sin(2 * M_PI * 440.0 * double(i) / 44100.0));
    return bytes;
}

// An MP3 written through a WAV is continued by a new WAV whose conversion appends to the MP3. An
// append that never finishes (stopped at its limit, or taken back while it runs) leaves the MP3 as
// it was and the WAV with the new audio.
TEST_F(ConversionQueueTest, AnAppendThatDoesNotFinishKeepsTheEarlierMp3AndTheNewAudio)
{
    const QString target = QDir(m_folder).filePath(QStringLiteral("120000a.mp3"));
    const auto mp3Writer = [](bool indirect) {
        auto a = std::make_shared<CAudioNCT>();
        a->SetFileFormat(aftMP3, 44100, 128, 2, 0);
        a->setWriteIndirect(indirect);
        a->setMemFormat(WaveFormatRecord::pcm(44100, 2));
        return a;
    };
    {
        auto earlier = mp3Writer(false);
        ASSERT_EQ(earlier->OpenAudioFile(target, fmWrite), 0);
        const QByteArray audio = toneSeconds(2);
        EXPECT_EQ(earlier->WriteAudioData(audio.constData(), qint32(audio.size())), audio.size());
        ASSERT_EQ(earlier->CloseAudioFile(), 0);
    }
    QFile mp3(target);
    ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
    const QByteArray before = mp3.readAll();
    mp3.close();
    // The tool begins its copy and never ends.
    ToolFolder tool("#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\nexec sleep 60\n");
    for (const bool withdrawn : {false, true}) {
        SCOPED_TRACE(withdrawn ? "taken back" : "stopped at its limit");
        CodecFileSupport::SetConversionTimeLimitForTests(withdrawn ? 60000 : 300);
        QFile::remove(tool.file(QStringLiteral("started")));
        ConversionQueue q;
        auto a = mp3Writer(true);
        qint64 held = 0;
        ASSERT_EQ(a->ContinueAudioFile(target, &held), 0);
        EXPECT_GT(held, 2 * 44100 * 4 - 1);   // the MP3's frames, in memory bytes
        const QByteArray audio = toneSeconds(1);
        EXPECT_EQ(a->WriteAudioData(audio.constData(), qint32(audio.size())), audio.size());
        qint32 closed = 0;
        const auto conversion = q.Queue(a->CloseAudioFileLater(&closed));
        ASSERT_TRUE(conversion);
        const QString wav = conversion->Source();
        EXPECT_TRUE(a->ConversionArgumentsFor(wav, target).contains(QStringLiteral("/APPEND")));
        if (withdrawn) {
            ASSERT_TRUE(testsupport::pollUntil([&] { return QFileInfo::exists(tool.file(QStringLiteral("started"))); }, 60000));
            EXPECT_EQ(withdraw(q, wav), true);
            EXPECT_TRUE(QFileInfo(wav).isFile());
            QFile::remove(wav);
        } else {
            ASSERT_TRUE(testsupport::pollUntil([&] { return conversion->isFinished(); }, 60000));
            EXPECT_EQ(conversion->outcome(), IndirectConversion::Failed);
            // The segment from its start: the MP3's span as silence, then the new audio.
            ASSERT_TRUE(QFileInfo(conversion->KeptAs()).isFile());
            EXPECT_GE(QFileInfo(conversion->KeptAs()).size(), held + audio.size());
            QFile::remove(conversion->KeptAs());
        }
        q.FinishAll();
        ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
        EXPECT_EQ(mp3.readAll(), before);
        mp3.close();
    }
}

// Notes "start <name>" and "end <name>" of its target in "runs" beside itself, and between them
// waits for "go" there, then makes the target.
const QByteArray kNotingTool =
    "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
    "for a in \"$@\"; do case \"$a\" in /DSTFILE=*) t=\"${a#/DSTFILE=}\";; esac; done\n"
    "n=\"$(basename \"$t\")\"\n"
    "echo \"start $n\" >> \"$d/runs\"\n"
    "while [ ! -e \"$d/go\" ]; do sleep 0.05; done\n"
    "printf converted > \"$t\"\n"
    "echo \"end $n\" >> \"$d/runs\"\n";

QStringList linesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       : QStringList();
}

// Three logs with two conversions each: as many tools run at once as the bound lets (the first
// ones wait together), never more, and each log's conversions run one after another in the order
// queued.
TEST_F(ConversionQueueTest, LogsConvertSideBySideUpToTheBoundEachInItsOwnOrder)
{
    for (const int bound : {1, 2}) {
        SCOPED_TRACE(bound);
        m_folder = testsupport::makeTempFolder(QStringLiteral("queue"));
        ToolFolder tool(kNotingTool);
        ConversionQueue q;
        q.SetToolsAtOnce(bound);
        std::vector<std::shared_ptr<IndirectConversion>> jobs;
        for (const QString& log : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            for (const int n : {1, 2})
                jobs.push_back(queue(q, log + QString::number(n) + QStringLiteral(".mp3"), QStringLiteral("Log") + log, 3600));
        const QString runs = tool.file(QStringLiteral("runs"));
        ASSERT_TRUE(testsupport::pollUntil([&] { return linesOf(runs).size() == bound; }, 60000));
        EXPECT_EQ(q.RunningTargets().size(), bound);
        ASSERT_TRUE(writeFile(tool.file(QStringLiteral("go")), "go"));
        q.FinishAll();

        for (const auto& job : jobs)
            EXPECT_EQ(job->outcome(), IndirectConversion::Converted) << job->Why().toStdString();
        const QStringList lines = linesOf(runs);
        ASSERT_EQ(lines.size(), 2 * int(jobs.size())) << lines.join(QLatin1Char('\n')).toStdString();
        int atOnce = 0;
        int most = 0;
        for (const QString& line : lines) {
            atOnce += line.startsWith(QLatin1String("start ")) ? 1 : -1;
            most = std::max(most, atOnce);
        }
        EXPECT_EQ(most, bound) << lines.join(QLatin1Char('\n')).toStdString();
        for (const char* log : {"a", "b", "c"}) {
            const qsizetype firstEnds = lines.indexOf(QStringLiteral("end ") + QLatin1String(log) + QStringLiteral("1.mp3"));
            const qsizetype secondStarts = lines.indexOf(QStringLiteral("start ") + QLatin1String(log) + QStringLiteral("2.mp3"));
            EXPECT_TRUE(firstEnds >= 0 && firstEnds < secondStarts) << log << ":\n" << lines.join(QLatin1Char('\n')).toStdString();
        }
    }
}

// One tool at once: a tool that has run longer than its audio lasts (it waits for its disk rather
// than works) no longer holds the place, so another log's conversion starts beside it.
TEST_F(ConversionQueueTest, AToolRunningLongerThanItsAudioHoldsNoOtherLogBack)
{
    ToolFolder tool(kNotingTool);
    ConversionQueue q;
    q.SetToolsAtOnce(1);
    const auto slow = queue(q, QStringLiteral("a1.mp3"), QStringLiteral("LogA"), 0.3);
    const auto other = queue(q, QStringLiteral("b1.mp3"), QStringLiteral("LogB"), 3600);
    ASSERT_TRUE(testsupport::pollUntil([&] { return linesOf(tool.file(QStringLiteral("runs"))).contains(QStringLiteral("start b1.mp3")); },
                                       60000));
    EXPECT_EQ(slow->outcome(), IndirectConversion::Running);
    ASSERT_TRUE(writeFile(tool.file(QStringLiteral("go")), "go"));
    q.FinishAll();
    for (const auto& job : {slow, other})
        EXPECT_EQ(job->outcome(), IndirectConversion::Converted) << job->Why().toStdString();
}

// Reads its source first (the shell itself opens it), then makes its target.
const QByteArray kReadingTool =
    "#!/bin/sh\n"
    "for a in \"$@\"; do case \"$a\" in /SRCFILE=*) s=\"${a#/SRCFILE=}\";; /DSTFILE=*) t=\"${a#/DSTFILE=}\";; esac; done\n"
    "read -r line < \"$s\"\n"
    "printf converted > \"$t\"\n";

// A conversion whose tool a share that stops answering holds (stopped, it does not end until the
// share answers): the tool is left behind, and the log's next conversion waits for it while another
// log's conversions go on. Stopped at its limit, the conversion fails with its WAV kept under its
// hidden name for the next start (no target, no visible WAV), and the program's end does not wait
// for the tool: it leaves the log's waiting conversion for the next start. Taken back while held,
// the withdrawal is answered once the tool is left behind, with no end told; once the share
// answers, the tool ends and its log's conversions go on.
TEST_F(ConversionQueueTest, AToolHeldByItsShareIsLeftBehindAndCostsOnlyItsLog)
{
    ASSERT_TRUE(kOwnMounts);
    if (const QString why = testsupport::HungShare::unavailable(); !why.isEmpty())
        GTEST_SKIP() << "no share that stops answering can be made here: " << why.toStdString();
    const struct {
        const char* name;
        bool withdrawn;   // else stopped at its limit, then the program's end
    } cases[] = {{"stopped at its limit", false}, {"taken back", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_folder = testsupport::makeTempFolder(QStringLiteral("queue"));
        // Log A's WAVs, written before the share stops answering.
        const auto owned = shareWithLogA({{QStringLiteral(".a1.mp3.wav"), "wav\n"}, {QStringLiteral(".a2.mp3.wav"), "wav\n"}});
        testsupport::HungShare& share = *owned;
        ASSERT_TRUE(share.mounted()) << share.problem().toStdString();
        ToolFolder tool(kReadingTool);
        const QString backing = hourFolder(QStringLiteral("LogA"), share.backing());
        const QString onShare = hourFolder(QStringLiteral("LogA"), share.mountPoint());
        ConversionQueue q;
        share.hang();
        // Long enough for the tool to reach the share (every other conversion has the fixture's).
        CodecFileSupport::SetConversionTimeLimitForTests(c.withdrawn ? 120000 : 5000);
        const auto held = queueWritten(q, onShare + QStringLiteral("/.a1.mp3.wav"), onShare + QStringLiteral("/a1.mp3"));
        int heldEnds = 0;
        QObject::connect(held.get(), &IndirectConversion::Finished, [&] { ++heldEnds; });
        ASSERT_TRUE(testsupport::pollUntil([&] { return held->outcome() == IndirectConversion::Running; }, 60000));
        CodecFileSupport::SetConversionTimeLimitForTests(120000);
        ASSERT_TRUE(testsupport::pollUntil([&] { return !share.calls().isEmpty(); }, 60000)) << "the tool never reached the share";
        std::optional<bool> withdrawn;
        if (c.withdrawn)
            q.Withdraw(held->Source(), [&](bool taken) { withdrawn = taken; });
        ASSERT_TRUE(testsupport::pollUntil([&] { return !q.ToolsLeftBehind().isEmpty(); }, 60000));
        if (c.withdrawn) {
            ASSERT_TRUE(testsupport::pollUntil([&] { return withdrawn.has_value(); }, 60000));
            EXPECT_TRUE(*withdrawn);
            EXPECT_EQ(held->outcome(), IndirectConversion::Withdrawn);
        } else {
            EXPECT_EQ(held->outcome(), IndirectConversion::Failed);
            EXPECT_EQ(held->KeptAs(), held->Source());
            EXPECT_TRUE(held->Why().contains(QStringLiteral("left behind"))) << held->Why().toStdString();
        }
        EXPECT_EQ(heldEnds, c.withdrawn ? 0 : 1);
        EXPECT_FALSE(q.IsQueued(held->Source()));

        // Log A's next conversion waits for the tool left behind; log B's, queued after it, is made.
        const auto next = queueWritten(q, onShare + QStringLiteral("/.a2.mp3.wav"), onShare + QStringLiteral("/a2.mp3"));
        const auto other = queue(q, QStringLiteral("b1.mp3"), QStringLiteral("LogB"));
        ASSERT_TRUE(testsupport::pollUntil([&] { return other->isFinished(); }, 60000));
        EXPECT_EQ(other->outcome(), IndirectConversion::Converted) << other->Why().toStdString();
        EXPECT_EQ(next->outcome(), IndirectConversion::Waiting);
        EXPECT_TRUE(share.hung());

        if (!c.withdrawn) {
            // Should the end wait for the tool, the share answers a minute on and that is seen.
            QTimer answerLater;
            answerLater.setSingleShot(true);
            QObject::connect(&answerLater, &QTimer::timeout, [&] { share.answer(); });
            answerLater.start(60000);
            q.FinishAll();
            EXPECT_TRUE(share.hung()) << "the end waited for the tool held by the share";
            EXPECT_EQ(next->outcome(), IndirectConversion::LeftForNextStart);
            EXPECT_EQ(q.ToolsLeftBehind().size(), 1);
        }
        share.answer();
        ASSERT_TRUE(testsupport::pollUntil([&] { return q.ToolsLeftBehind().isEmpty(); }, 60000));
        if (c.withdrawn) {
            ASSERT_TRUE(testsupport::pollUntil([&] { return next->isFinished(); }, 60000));
            EXPECT_EQ(next->outcome(), IndirectConversion::Converted) << next->Why().toStdString();
        }
        // The recording held waits under its hidden name, nothing of the tool taken as made.
        EXPECT_TRUE(QFileInfo(backing + QStringLiteral("/.a1.mp3.wav")).isFile());
        EXPECT_FALSE(QFileInfo::exists(backing + QStringLiteral("/a1.mp3")));
        EXPECT_FALSE(QFileInfo::exists(backing + QStringLiteral("/a1.wav")));
    }
}

// An append replaces its target once made, which is told by the target's file before the tool
// runs: that look at the log's disk is made off the event loop, so a share that stops answering
// holds only the conversion (the share would answer a call of the loop's thread at once, noted).
TEST_F(ConversionQueueTest, AnAppendLooksAtItsTargetOffTheLoop)
{
    ASSERT_TRUE(kOwnMounts);
    if (const QString why = testsupport::HungShare::unavailable(); !why.isEmpty())
        GTEST_SKIP() << "no share that stops answering can be made here: " << why.toStdString();
    const auto owned = shareWithLogA({{QStringLiteral(".a1.mp3.wav"), "wav\n"}, {QStringLiteral("a1.mp3"), "earlier"}});
    testsupport::HungShare& share = *owned;
    ASSERT_TRUE(share.mounted()) << share.problem().toStdString();
    ToolFolder tool(kReadingTool);
    const QString onShare = hourFolder(QStringLiteral("LogA"), share.mountPoint());
    ConversionQueue q;
    share.hang(::getpid());
    const QString source = onShare + QStringLiteral("/.a1.mp3.wav");
    const QString target = onShare + QStringLiteral("/a1.mp3");
    const auto append = q.Queue(source, target,
                                {QStringLiteral("/SRCFILE=") + source, QStringLiteral("/DSTFILE=") + target, QStringLiteral("/APPEND")},
                                1.0);
    ASSERT_TRUE(testsupport::pollUntil([&] { return !share.calls().isEmpty(); }, 60000));
    EXPECT_TRUE(share.mainThreadCallsOf(::getpid()).isEmpty()) << share.mainThreadCallsOf(::getpid()).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(append->outcome(), IndirectConversion::Running);
    share.answer();
    q.FinishAll();
    EXPECT_TRUE(append->isFinished());
}

}  // namespace
