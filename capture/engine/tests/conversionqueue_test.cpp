// The conversion queue with a stand-in tool that waits for a file "go" beside itself: a running
// conversion taken back is stopped and never tells that it has finished, while the next one starts
// from the event loop; the wait at the program's end turns the event loop, so a timer lets the
// tools finish. Were either to hold the loop, the tools would wait for "go" until their limit. A
// program's end that cannot wait leaves the rest for the next start, as a tool that a termination
// signal ended does.
#include "capture/engine/conversionqueue.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/codecfilesupport.h"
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

namespace {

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

    // The hidden WAV of target name, queued.
    std::shared_ptr<IndirectConversion> queue(ConversionQueue& q, const QString& name)
    {
        const QString source = m_folder + QStringLiteral("/.") + name + QStringLiteral(".wav");
        EXPECT_TRUE(writeFile(source, QByteArray(4000, 'w')));
        return q.Queue(source, m_folder + QLatin1Char('/') + name, {QStringLiteral("/SRCFILE=") + source,
                                                                   QStringLiteral("/DSTFILE=") + m_folder + QLatin1Char('/') + name},
                       1.0);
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

}  // namespace
