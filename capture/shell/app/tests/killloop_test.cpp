// The capture program killed (SIGKILL) while it records WAV and MP3 from the frame-counter input,
// and started again, as a power cut or a crash would do it: afterwards every segment has its final
// name in every format, no hidden temporary, empty file or "_2" file is left behind the idle log,
// the hours have their information files, and the counter runs on across every restart but for the
// time the program was down. A log recording in every output format loses no more in any of them
// than in its PCM output. CI runs two kills of each; scripts/kill-loop runs ARVO_KILL_LOOP kills at
// random moments and prints what each kill cost, format by format.
#include "capture/shell/app/tests/programrun.h"
#include "capture/engine/tests/formats.h"
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "demo/demolog.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/markfile.h"
#include "shared/logmodel/recordedruns.h"
#include "shared/logmodel/segmentfilename.h"
#include "testsupport/clockstep.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/polling.h"
#include "testsupport/rampfiles.h"
#include "testsupport/testsandbox.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr qint64 kSegmentMs = 30000;
const QString kCaptureKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");

qint64 wallMs()
{
    return platform::Clock::nowUtc().toMSecsSinceEpoch();
}

QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 2);
}

// One log on the first sound card: a WAV and an MP3 output, 30-s segments, started with the program.
QString seedLog(const QString& root)
{
    const QString logFolder = root + QStringLiteral("/Log1");
    QDir().mkpath(logFolder);
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.setName(QStringLiteral("Kill loop"));
    log.setlogNum(1);
    log.setNumLogSegmentsPerHour(120);
    DemoLog::setOutputs(log, {DemoLog::wavFormat(kRate, kChannels), DemoLog::mp3Format(kRate, kChannels, 128)});
    if (!DemoLog::saveAutostartLog(log, logFolder, kRate, kChannels))
        return {};
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), 1);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0);
    return logFolder;
}

struct Segment {
    QString base;        // "224230"
    QString suffix;      // "_2" for a second file of the segment
    QString hourFolder;
    qint64 startMs = 0;  // the segment's start in the log's (local) time
};

std::optional<Segment> segmentOf(const QString& path)
{
    static const QRegularExpression name(QStringLiteral("^(\\d{2})(\\d{2})(\\d{2})[a-z](_\\d+)?\\.[a-z0-9]+$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QFileInfo info(path);
    const QRegularExpressionMatch m = name.match(info.fileName());
    const QDate day = QDate::fromString(QFileInfo(info.path()).dir().dirName(), QStringLiteral("yyyyMMdd"));
    if (!m.hasMatch() || !day.isValid())
        return std::nullopt;
    Segment s;
    s.base = m.captured(1) + m.captured(2) + m.captured(3);
    s.suffix = m.captured(4);
    s.hourFolder = info.path();
    const QDateTime start(day, QTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                          platform::Clock::timeZone());
    s.startMs = start.toMSecsSinceEpoch();
    return s;
}

double lengthOf(const QString& path)
{
    auto file = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClassForFile(path));
    if (!file)
        return -1;
    file->setMemFormat(WaveFormatRecord::pcm(kRate, kChannels, 16));
    if (file->OpenAudioFile(path, fmRead) != 0 || !file->AudioOpen())
        return -1;
    file->InitialiseCompression();
    const double s = file->AudioLength();
    (void)file->CloseAudioFile();   // a reader's close loses nothing
    return s;
}

// Bytes of audio a WAV being written holds: its data chunk as far as the file reaches (a writer's
// header may not state the length yet); 0 for a file without one yet.
qint64 wavDataBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = f.read(4096);
    for (qsizetype at = 12; at + 8 <= head.size();) {
        quint32 size = 0;
        std::memcpy(&size, head.constData() + at + 4, 4);
        if (head.mid(at, 4) == "data")
            return f.size() - (at + 8);
        at += 8 + qsizetype(size) + (size & 1);
    }
    return 0;
}

// A stretch of the counter without a break, placed in the log's time by its file.
struct Piece {
    QString file;
    qint64 startMs = 0;
    qint64 endMs = 0;
    quint16 first = 0;
    quint16 last = 0;
};

std::vector<Piece> piecesOf(const QString& path, qint64 segmentStartMs, QString* error)
{
    std::vector<Piece> pieces;
    const testsupport::RampSamples s = testsupport::readRampSamples({path}, kRate, kChannels);
    if (!s.error.isEmpty()) {
        *error = s.error;
        return pieces;
    }
    const qint64 frames = qint64(s.values.size()) / kChannels;
    const auto at = [&](qint64 f) { return segmentStartMs + f * 1000 / kRate; };
    const auto isRamp = [&](qint64 f) {
        const quint16 v = quint16(s.values[size_t(f * kChannels)]);
        const quint16 w = quint16(s.values[size_t(f * kChannels + 1)]);
        return quint16(v + w) == 0 && !(v == 0 && f + 1 < frames && s.values[size_t((f + 1) * kChannels)] == 0);
    };
    for (qint64 f = 0; f < frames;) {
        if (!isRamp(f)) {
            ++f;   // padding or damage: no counter here
            continue;
        }
        Piece p;
        p.file = path;
        p.startMs = at(f);
        p.first = quint16(s.values[size_t(f * kChannels)]);
        qint64 g = f + 1;
        while (g < frames && isRamp(g) && quint16(s.values[size_t(g * kChannels)]) == quint16(s.values[size_t((g - 1) * kChannels)] + 1))
            ++g;
        p.last = quint16(s.values[size_t((g - 1) * kChannels)]);
        p.endMs = at(g);
        pieces.push_back(p);
        f = g;
    }
    return pieces;
}

struct ProgramRun {
    qint64 startMs = 0;
    qint64 killMs = 0;   // 0: ended in order
};

class KillLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program and this test see the same single sound card: the frame counter.
        qputenv("ARVO_VIRTUAL_DEVICES", "in:ramp:frames;out:sink");
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_root = testsupport::makeTempFolder(QStringLiteral("killloop"));
        m_log = seedLog(m_root);
        ASSERT_FALSE(m_log.isEmpty());
        // The last run's end converts its last segment: every segment is checked in both formats.
        ASSERT_TRUE(programrun::waitForEveryConversionAtTheEnd());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), m_root + QStringLiteral("/data"));
    }

    std::unique_ptr<QProcess> start()
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(m_env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        m_runs.push_back({wallMs(), 0});
        // ARVO_KILL_LOOP_PROGRAM: another build's program, for figures before and after a change.
        p->start(qEnvironmentVariable("ARVO_KILL_LOOP_PROGRAM", QStringLiteral(HARVESTOR_PROGRAM)), {QStringLiteral("/DEBUG")});
        return p;
    }

    // How often the action logs say a text: "Arvo Started" once per start of the log, "Recording
    // began" once per start whose first buffer arrived.
    int timesLogged(const char* text) const { return programrun::timesLogged(m_log, text); }
    int startsLogged() const { return timesLogged("Arvo Started"); }

    // Output a's WAV temporary that the latest run wrote to last (what a killed run left is older;
    // a next segment prepared ahead takes no audio yet).
    QFileInfo currentTemporary() const
    {
        QFileInfo latest;
        for (const QString& f : programrun::filesUnder(m_log)) {
            const QFileInfo info(f);
            if (info.fileName().startsWith(QLatin1Char('.')) && f.endsWith(QLatin1String("a.wav.part")) &&
                info.lastModified().toMSecsSinceEpoch() >= m_runs.back().startMs &&
                (!latest.exists() || info.lastModified() > latest.lastModified()))
                latest = info;
        }
        return latest;
    }

    // Waits until the latest run has recorded this much audio of its own. A start's file holds the
    // segment's earlier recording and the silence up to its first buffer ahead of that buffer, so
    // the file's growth counts from the moment the run reports that its recording began; a
    // roll-over to the next segment after that shows audio of its own too.
    bool waitForOwnAudio(int beganBefore, qint64 bytes)
    {
        // Another build's program (figures before a change) may neither say so nor keep a head.
        if (qEnvironmentVariableIsSet("ARVO_KILL_LOOP_PROGRAM"))
            return testsupport::pollUntil([&] { return currentTemporary().size() > bytes; }, 120000);
        if (!testsupport::pollUntil([&] { return timesLogged("Recording began") > beganBefore; }, 120000))
            return false;
        const QFileInfo began = currentTemporary();
        return testsupport::pollUntil(
            [&] {
                const QFileInfo now = currentTemporary();
                return now.exists() && (now.fileName() != began.fileName() || now.size() >= began.size() + bytes);
            },
            120000);
    }

    void kill(QProcess& p)
    {
        ::kill(pid_t(p.processId()), SIGKILL);
        m_runs.back().killMs = wallMs();
        ASSERT_TRUE(p.waitForFinished(30000));
    }

    void stopInOrder(QProcess& p) { programrun::stopInOrder(p); }

    // Every thread of the process is stopped (SIGSTOP has reached them all).
    static bool allStopped(pid_t pid)
    {
        const QStringList tasks = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& task : tasks) {
            QFile stat(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(task));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const qsizetype state = line.lastIndexOf(')') + 2;
            if (state < 2 || state >= line.size() || (line[state] != 'T' && line[state] != 't'))
                return false;
        }
        return !tasks.isEmpty();
    }

    // A log's writer of the stopped process was stopped at work of its own (encoding, as a rule),
    // not waiting in a system call: its thread was in user space.
    static bool writerAtWork(pid_t pid)
    {
        const QStringList tasks = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& task : tasks) {
            QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(task));
            QFile syscall(QStringLiteral("/proc/%1/task/%2/syscall").arg(pid).arg(task));
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "arvo-writer" ||
                !syscall.open(QIODevice::ReadOnly))
                continue;
            if (syscall.readAll().startsWith("-1 "))
                return true;
        }
        return false;
    }

    // Kills the program where its writer stands between two buffers: stopped (SIGSTOP), it is killed
    // once every segment's WAVs that outputs a, c and f are written through (PCM, then the MP3's and
    // the WMA's) hold the same audio; otherwise it goes on for a moment and is looked at again.
    bool killBetweenBuffers(QProcess& p)
    {
        const pid_t pid = pid_t(p.processId());
        const auto stopped = [pid] { return allStopped(pid); };
        const auto sameAudio = [this] {
            static const QRegularExpression pcmPart(QStringLiteral("^\\.(\\d{6})a\\.wav\\.part$"));
            for (const QString& f : programrun::filesUnder(m_log)) {
                const QFileInfo info(f);
                const QRegularExpressionMatch m = pcmPart.match(info.fileName());
                if (!m.hasMatch())
                    continue;
                const QString wavs = info.path() + QStringLiteral("/..") + m.captured(1);
                const qint64 pcm = wavDataBytes(f);
                if (wavDataBytes(wavs + QStringLiteral("c.mp3.wav.part")) != pcm || wavDataBytes(wavs + QStringLiteral("f.wma.wav.part")) != pcm)
                    return false;
            }
            return true;
        };
        const qint64 deadline = wallMs() + 60000;
        while (wallMs() < deadline) {
            ::kill(pid, SIGSTOP);
            if (!testsupport::pollUntil(stopped, 10000))
                return false;
            if (sameAudio()) {
                kill(p);
                return true;
            }
            const qint64 size = currentTemporary().size();
            ::kill(pid, SIGCONT);
            testsupport::pollUntil([&] { return currentTemporary().size() != size; }, 3000);
        }
        return false;
    }

    // The next run, started a second after the last kill (so its audio stands apart from the killed
    // run's); returned once its recording has begun, with the count of those begun before it.
    struct NextRun {
        std::unique_ptr<QProcess> program;
        int beganBefore = 0;
    };
    NextRun startAfterTheKill()
    {
        const qint64 restart = m_runs.back().killMs + 1000;
        testsupport::pollUntil([&] { return wallMs() >= restart; }, 2000);
        const int before = startsLogged();
        NextRun next{nullptr, timesLogged("Recording began")};
        next.program = start();
        EXPECT_TRUE(next.program->waitForStarted(30000));
        EXPECT_TRUE(waitForStart(before)) << debugLogTail();
        EXPECT_TRUE(testsupport::pollUntil([&] { return timesLogged("Recording began") > next.beganBefore; }, 120000))
            << debugLogTail();
        return next;
    }

    // Waits until the run has started its log: false when it never does.
    bool waitForStart(int startsBefore)
    {
        return testsupport::pollUntil([&] { return startsLogged() > startsBefore; }, 120000);
    }

    // breaks: the number of counter breaks the kills must leave (-1: any)
    void verify(int breaks);

    // The end of the capture program's debug logs, for a failure's message.
    // The log folder's files with their sizes and times, for a failure's message.
    std::string filesNow() const
    {
        QString all;
        for (const QString& f : programrun::filesUnder(m_log)) {
            const QFileInfo info(f);
            all += info.lastModified().toString(QStringLiteral("HH:mm:ss.zzz ")) + QString::number(info.size()) +
                   QLatin1Char(' ') + f.mid(m_log.size()) + QLatin1Char('\n');
        }
        return all.toStdString();
    }

    // The capture program's debug log lines that name one of these files, or the segment file it
    // stands for: what each run did with them, for a failure's message.
    static std::string debugLinesAbout(const QStringList& names)
    {
        QStringList keys;
        for (const QString& name : names) {
            QString key = name;
            while (key.startsWith(QLatin1Char('.')))
                key.remove(0, 1);
            keys << key.section(QLatin1Char('.'), 0, 1);   // "000430d.mp2" of ".000430d.mp2.part"
        }
        QString all;
        QDirIterator it(qEnvironmentVariable("XDG_STATE_HOME"), {QStringLiteral("harvestor.*.log")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
                if (std::any_of(keys.begin(), keys.end(), [&](const QString& k) { return line.contains(k); }))
                    all += line + QLatin1Char('\n');
        }
        return all.right(6000).toStdString();
    }

    static std::string debugLogTail()
    {
        QString all;
        QDirIterator it(qEnvironmentVariable("XDG_STATE_HOME"), {QStringLiteral("harvestor.*.log")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
        return all.right(3000).toStdString();
    }

    QString m_root;
    QString m_log;
    QProcessEnvironment m_env;
    std::vector<ProgramRun> m_runs;
};

void KillLoop::verify(int breaks)
{
    // ARVO_KILL_LOOP_KEEP: a folder the log is copied to for a look afterwards.
    if (const QString keep = qEnvironmentVariable("ARVO_KILL_LOOP_KEEP"); !keep.isEmpty()) {
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), m_log, keep});
    }
    const QStringList files = programrun::filesUnder(m_log);
    std::map<QString, Segment> segments;   // by hour folder and base
    QStringList hidden, doubled, emptyFiles, strayWavs;
    for (const QString& f : files) {
        const QString name = QFileInfo(f).fileName();
        if (name.startsWith(QLatin1Char('.'))) {
            hidden << name;
            continue;
        }
        const std::optional<Segment> s = segmentOf(f);
        if (!s)
            continue;
        if (!s->suffix.isEmpty())
            doubled << name;
        if (name.endsWith(QLatin1String("b.wav"), Qt::CaseInsensitive))
            strayWavs << name;
        segments[s->hourFolder + QLatin1Char('/') + s->base + s->suffix] = *s;
    }
    EXPECT_TRUE(hidden.isEmpty()) << "hidden files left: " << hidden.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(doubled.isEmpty()) << "second files of a segment: " << doubled.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(strayWavs.isEmpty()) << "MP3 segments kept as WAV: " << strayWavs.join(QLatin1Char(' ')).toStdString();

    // Every segment in both formats under its final name, of the same length unless a kill cut it
    // (each writer had its own share of audio on its way to the disk then).
    std::vector<Piece> pieces;
    QStringList missing, unequal, hoursWithoutInf;
    QString latest;
    double killedApart = 0;
    for (const auto& [key, s] : segments) {
        const QString wav = s.hourFolder + QLatin1Char('/') + s.base + QStringLiteral("a") + s.suffix + QStringLiteral(".wav");
        const QString mp3 = s.hourFolder + QLatin1Char('/') + s.base + QStringLiteral("b") + s.suffix + QStringLiteral(".mp3");
        const double wavSeconds = QFileInfo(wav).isFile() ? lengthOf(wav) : -1;
        const double mp3Seconds = QFileInfo(mp3).isFile() ? lengthOf(mp3) : -1;
        const bool killedInside = std::any_of(m_runs.begin(), m_runs.end(), [&](const ProgramRun& r) {
            return r.killMs >= s.startMs && r.killMs < s.startMs + kSegmentMs + 2000;
        });
        if (wavSeconds < 0 || mp3Seconds < 0)
            missing << QFileInfo(wavSeconds < 0 ? wav : mp3).fileName();
        else if (killedInside)
            killedApart = std::max(killedApart, std::abs(wavSeconds - mp3Seconds));
        else if (std::abs(wavSeconds - mp3Seconds) > 0.1)
            unequal << QStringLiteral("%1 (%2 s WAV, %3 s MP3)").arg(s.base).arg(wavSeconds).arg(mp3Seconds);
        if (wavSeconds == 0)
            emptyFiles << QFileInfo(wav).fileName();
        const QString inf = s.hourFolder + QLatin1Char('/') + s.base.left(2) + QStringLiteral("0000.INF");
        if (!QFileInfo(inf).isFile() && !hoursWithoutInf.contains(inf))
            hoursWithoutInf << inf;
        if (wavSeconds > 0) {
            QString error;
            const std::vector<Piece> own = piecesOf(wav, s.startMs, &error);
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            pieces.insert(pieces.end(), own.begin(), own.end());
        }
        if (wavSeconds > 0 || mp3Seconds > 0)
            latest = std::max(latest, QFileInfo(s.hourFolder).dir().dirName() + QFileInfo(s.hourFolder).fileName() + s.base);
    }
    EXPECT_TRUE(missing.isEmpty()) << "missing: " << missing.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(unequal.isEmpty()) << unequal.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(emptyFiles.isEmpty()) << "files without audio: " << emptyFiles.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(hoursWithoutInf.isEmpty()) << hoursWithoutInf.join(QLatin1Char(' ')).toStdString();

    // The log's last recorded segment is not before the last one on disk (a stop right at a
    // boundary closes the segment just begun, which holds nothing).
    CLog stored;
    stored.setNumLogSegmentsPerHour(120);   // positions are read in the log's segment length
    stored.LoadFirstLastLog(m_log);
    const QString lastLog = stored.GetHourFolderLI(stored.LastLog).remove(QLatin1Char('/')) +
                            stored.GetBaseFileNameLI(stored.LastLog);
    EXPECT_GE(lastLog, latest) << lastLog.toStdString() << " " << latest.toStdString();

    // No mark ends before it starts.
    for (const QString& f : files) {
        if (!f.endsWith(QLatin1String(".smk")))
            continue;
        for (const CMark& m : MarkFile::readAll(f).marks)
            EXPECT_GE(m.fEndTime, m.fStartTime) << QFileInfo(f).fileName().toStdString() << " " << m.sDescription.toStdString();
    }

    // The counter across the log: every break lies where the program was down. Audio lies in the
    // log's time by its place in its segment's file (a start places its first buffer where it
    // arrived, behind the earlier recording of the segment that the file keeps as its head), so a
    // break is explained by a run killed after the last audio before it, with the next run started
    // before the first audio after it; the tolerance covers the hand-over's lag.
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.startMs < b.startMs; });
    const qint64 tolerance = 3000;
    std::vector<qint64> lossPerKill, restartDelay;
    int unexplained = 0;
    for (size_t i = 1; i < pieces.size(); ++i) {
        const Piece& a = pieces[i - 1];
        const Piece& b = pieces[i];
        if (b.first == quint16(a.last + 1) && b.startMs - a.endMs <= tolerance)
            continue;   // one run's audio across a roll-over
        const ProgramRun* killed = nullptr;
        const ProgramRun* restarted = nullptr;
        for (const ProgramRun& r : m_runs) {
            if (!killed && r.killMs && r.killMs + tolerance >= a.endMs && r.killMs <= b.startMs + tolerance)
                killed = &r;
            if (killed && r.startMs > killed->killMs && r.startMs <= b.startMs + tolerance)
                restarted = &r;
        }
        if (!killed || !restarted) {
            ++unexplained;
            ADD_FAILURE() << "the counter breaks inside a run between " << QFileInfo(a.file).fileName().toStdString()
                          << " and " << QFileInfo(b.file).fileName().toStdString() << " at "
                          << QDateTime::fromMSecsSinceEpoch(a.endMs).toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
            continue;
        }
        lossPerKill.push_back(killed->killMs - a.endMs);
        restartDelay.push_back(b.startMs - restarted->startMs);
    }
    const auto summary = [](std::vector<qint64> v) {
        if (v.empty())
            return std::string("none");
        std::sort(v.begin(), v.end());
        return (seconds(v.front()) + QStringLiteral(" / ") + seconds(v[v.size() / 2]) + QStringLiteral(" / ") +
                seconds(v.back()) + QStringLiteral(" s (min / median / max of %1)").arg(v.size()))
            .toStdString();
    };
    int kills = 0;
    for (const ProgramRun& r : m_runs)
        kills += r.killMs != 0;
    if (breaks >= 0) {
        EXPECT_EQ(int(lossPerKill.size()), breaks) << "a kill after audio of the run's own leaves no break";
    }
    std::cout << "kills: " << kills << ", segments: " << segments.size() << ", counter breaks: " << lossPerKill.size() + unexplained
              << "\nloss per kill (last audio on disk to the kill): " << summary(lossPerKill)
              << "\nstart to first audio after a restart: " << summary(restartDelay)
              << "\nhidden files: " << hidden.size() << ", second files: " << doubled.size()
              << ", segment files missing in a format: " << missing.size() << ", MP3 segments kept as WAV: " << strayWavs.size()
              << ", files without audio: " << emptyFiles.size() << ", hours without information file: "
              << hoursWithoutInf.size() << "\nlargest difference between the formats of a killed segment: "
              << killedApart << " s" << std::endl;
}

TEST_F(KillLoop, EverySegmentIsWholeAndNamedAfterKills)
{
    const int kills = std::max(1, qEnvironmentVariableIntValue("ARVO_KILL_LOOP"));
    const bool random = qEnvironmentVariableIsSet("ARVO_KILL_LOOP");
    QRandomGenerator rng(quint32(qEnvironmentVariableIntValue("ARVO_KILL_SEED") + 1));
    const int runs = random ? kills : 2;
    for (int k = 0; k < runs; ++k) {
        const int before = startsLogged();
        const int beganBefore = timesLogged("Recording began");
        auto program = start();
        ASSERT_TRUE(program->waitForStarted(30000));
        ASSERT_TRUE(waitForStart(before)) << "run " << k << " never started its log\n" << debugLogTail();
        if (random) {
            // Anywhere in a segment and a half: in the first boundary's wait, mid-segment, at a
            // roll-over, while a conversion runs.
            const qint64 delay = qint64(rng.bounded(int(kSegmentMs * 3 / 2)));
            const qint64 until = wallMs() + delay;
            testsupport::pollUntil([&] { return wallMs() >= until; }, int(delay) + 1000);
        } else {
            // The first kill in the middle of a segment; the second once this run has closed a
            // segment and recorded into the next.
            const qint64 startedAt = m_runs.back().startMs;
            ASSERT_TRUE(waitForOwnAudio(beganBefore, 2 * kRate * kChannels * 2))
                << "run " << k << " records nothing\n" << filesNow() << debugLogTail();
            if (k == 1) {
                ASSERT_TRUE(testsupport::pollUntil(
                    [&] {
                        for (const QString& f : programrun::filesUnder(m_log)) {
                            const std::optional<Segment> s = segmentOf(f);
                            if (s && f.endsWith(QLatin1String("b.mp3")) && s->startMs >= startedAt)
                                return currentTemporary().size() > kRate * kChannels * 2;
                        }
                        return false;
                    },
                    180000));
            }
        }
        kill(*program);
    }
    // A last run ends in order, once it records.
    const int before = startsLogged();
    const int beganBefore = timesLogged("Recording began");
    auto program = start();
    ASSERT_TRUE(program->waitForStarted(30000));
    ASSERT_TRUE(waitForStart(before));
    ASSERT_TRUE(waitForOwnAudio(beganBefore, kRate * kChannels * 2))
        << "the last run records nothing\n" << filesNow() << debugLogTail();
    stopInOrder(*program);
    // Each fixed kill comes after audio of the killed run's own: each leaves one break in the counter.
    verify(random ? -1 : runs);
}


// The outputs of the every-format log: 44.1 kHz mono from the frame counter, each in its own format
// (MP2 and Ogg Vorbis at 48 kHz, where their frames and look-ahead are short).
struct FormatOutput {
    const char* name;
    std::function<std::shared_ptr<IAudioFormat>()> format;
    const char* suffix;   // the output's letter and extension
};

constexpr int kEveryFormatRate = 44100;

const std::vector<FormatOutput>& everyFormat()
{
    using namespace enginetest;
    constexpr int rate = kEveryFormatRate;
    static const std::vector<FormatOutput> all = {
        {"PCM", [] { return wavFormat(rate, 1); }, "a.wav"},
        {"IMA ADPCM", [] { return wavFormat(rate, 1, 17); }, "b.wav"},
        {"MP3", [] { return codecFormat(4, rate, 1, 64); }, "c.mp3"},
        {"MP2", [] { return codecFormat(32, 48000, 1, 96); }, "d.mp2"},
        {"Ogg Vorbis", [] { return codecFormat(8, 48000, 1, 64); }, "e.ogg"},
        {"WMA", [] { return wmaFormat(14); }, "f.wma"},   // 44.1 kHz mono 48 kbit/s
    };
    return all;
}

// Every frame of a file, decoded to 16-bit mono at the log's rate.
std::vector<qint16> monoFrames(const QString& path)
{
    CodecFileObject file;
    file.SetArrayFormat(kEveryFormatRate, 1);
    file.OpenForReading(path);
    std::vector<qint16> out;
    for (QList<qint16> got; !(got = file.ReadSamples(kEveryFormatRate)).isEmpty();)
        out.insert(out.end(), got.begin(), got.end());
    return out;
}

// Where loud audio after from ends: just after its last sample above a level, once a quarter
// second of quiet follows it or the file ends. The counter passes through the level's band in 9 ms
// (an end that falls there reads up to that much early, in every output alike); a lossy codec's
// echo of the cut from the counter to silence may carry an end on by up to a block.
double loudUntil(const std::vector<qint16>& samples, double from)
{
    constexpr int kLevel = 200;
    const size_t quiet = size_t(0.25 * kEveryFormatRate);
    size_t lastLoud = size_t(std::max(0.0, from) * kEveryFormatRate);
    for (size_t i = lastLoud; i < samples.size() && i - lastLoud <= quiet; ++i)
        if (std::abs(int(samples[i])) > kLevel)
            lastLoud = i;
    return double(lastLoud + 1) / kEveryFormatRate;
}

// A log recording PCM, IMA ADPCM, MP3, MP2, Ogg Vorbis and WMA (MP3 and WMA through their WAVs and
// the conversion tool, as the program writes them) is killed after audio of its own and started
// again: in the segment where each killed run's audio ends, every output's audio ends within 0.1 s
// of where the PCM output's does, once the next start has recovered the files.
TEST_F(KillLoop, EveryOutputKeepsWhatThePcmOutputKeeps)
{
    constexpr int rate = kEveryFormatRate;
    std::vector<std::shared_ptr<IAudioFormat>> formats;
    for (const FormatOutput& o : everyFormat())
        formats.push_back(o.format());
    ASSERT_TRUE(programrun::seedOneLog(m_log, QStringLiteral("Every format"), 120, formats, rate, 1));

    const bool random = qEnvironmentVariableIsSet("ARVO_KILL_LOOP");
    const int kills = random ? std::max(1, qEnvironmentVariableIntValue("ARVO_KILL_LOOP")) : 2;
    QRandomGenerator rng(quint32(qEnvironmentVariableIntValue("ARVO_KILL_SEED") + 1));
    const qint64 bytesPerSecond = rate * 2;
    for (int k = 0; k <= kills; ++k) {
        const int before = startsLogged();
        const int beganBefore = timesLogged("Recording began");
        auto program = start();
        ASSERT_TRUE(program->waitForStarted(30000));
        ASSERT_TRUE(waitForStart(before)) << "run " << k << " never started its log\n" << debugLogTail();
        // Two seconds of the run's own audio in its PCM output, past the silence its start's
        // segment begins with (the note says how long that is).
        static const QRegularExpression began(QStringLiteral("Recording began at [^,]*, ([0-9.]+) s into its segment"));
        ASSERT_TRUE(testsupport::pollUntil([&] { return timesLogged("Recording began") > beganBefore; }, 120000))
            << "run " << k << " records nothing\n" << debugLogTail();
        const QRegularExpressionMatchIterator notes = began.globalMatch(programrun::actionLogs(m_log));
        double into = 0;
        for (QRegularExpressionMatchIterator it = notes; it.hasNext();)
            into = it.next().captured(1).toDouble();
        const QString startFile = currentTemporary().filePath();
        ASSERT_TRUE(testsupport::pollUntil(
            [&] {
                const QFileInfo now = currentTemporary();
                const double held = double(wavDataBytes(now.filePath())) / double(bytesPerSecond);
                return now.filePath() == startFile ? held >= into + 2 : held >= 2;
            },
            120000))
            << "run " << k << " records nothing of its own\n" << filesNow() << debugLogTail();
        if (k == kills) {
            stopInOrder(*program);
            break;
        }
        // A random moment within a segment and a half of audio. In CI, the first kill at once (the
        // next start goes on in the killed segment: the files are continued or copied in), the
        // second 1.5 s before a segment's end (the next start is in the next segment: the killed
        // one's files are recovered, its MP3 and WMA converted from their WAVs).
        const qint64 toEnd = kSegmentMs - wallMs() % kSegmentMs;   // zones are whole quarter hours apart
        const qint64 delay = random ? qint64(rng.bounded(int(kSegmentMs * 3 / 2)))
                                    : k == 0 ? 0 : (toEnd + kSegmentMs - 1500) % kSegmentMs;
        const qint64 until = wallMs() + delay;
        testsupport::pollUntil([&] { return wallMs() >= until; }, int(delay) + 1000);
        // The script's kills come at the random moment itself, wherever the writer is; CI's
        // between two buffers, where every output must end where the PCM output does.
        if (random)
            kill(*program);
        else
            ASSERT_TRUE(killBetweenBuffers(*program)) << "the outputs never hold the same buffers\n" << filesNow();
        // The next run starts a second after the kill, so its audio stands apart from the killed run's.
        const qint64 restart = m_runs.back().killMs + 1000;
        testsupport::pollUntil([&] { return wallMs() >= restart; }, 2000);
    }

    const QStringList files = programrun::filesUnder(m_log);
    QStringList hidden;
    for (const QString& f : files)
        if (QFileInfo(f).fileName().startsWith(QLatin1Char('.')))
            hidden << QFileInfo(f).fileName();
    EXPECT_TRUE(hidden.isEmpty()) << "hidden files left: " << hidden.join(QLatin1Char(' ')).toStdString() << "\n"
                                  << filesNow() << debugLinesAbout(hidden);

    // The counter's stretches in the PCM files, in the log's time.
    std::vector<Piece> pieces;
    for (const QString& f : files) {
        const std::optional<Segment> s = segmentOf(f);
        if (!s || !f.endsWith(QLatin1String("a.wav")))
            continue;
        const std::vector<qint16> samples = monoFrames(f);
        const auto at = [&](qint64 i) { return s->startMs + i * 1000 / rate; };
        for (qint64 i = 0; i + 1 < qint64(samples.size());) {
            if (quint16(samples[size_t(i + 1)]) != quint16(samples[size_t(i)] + 1)) {
                ++i;
                continue;
            }
            qint64 j = i + 1;
            while (j < qint64(samples.size()) && quint16(samples[size_t(j)]) == quint16(samples[size_t(j - 1)] + 1))
                ++j;
            pieces.push_back({f, at(i), at(j), quint16(samples[size_t(i)]), quint16(samples[size_t(j - 1)])});
            i = j;
        }
    }
    const qint64 tolerance = 3000;
    std::vector<std::vector<qint64>> lossMs(everyFormat().size());
    std::vector<std::vector<qint64>> shortOfPcmMs(everyFormat().size());
    for (const ProgramRun& run : m_runs) {
        if (!run.killMs)
            continue;
        SCOPED_TRACE(QDateTime::fromMSecsSinceEpoch(run.killMs).toString(QStringLiteral("'kill at 'HH:mm:ss.zzz")).toStdString());
        // The killed run's last stretch: the latest to end before the kill.
        const Piece* last = nullptr;
        for (const Piece& p : pieces)
            if (p.startMs + tolerance >= run.startMs && p.endMs <= run.killMs + tolerance && (!last || p.endMs > last->endMs))
                last = &p;
        ASSERT_NE(last, nullptr) << "no audio of the killed run\n" << filesNow();
        const std::optional<Segment> segment = segmentOf(last->file);
        ASSERT_TRUE(segment);
        const QString base = last->file.left(last->file.size() - int(qstrlen("a.wav")));
        const double from = double(last->startMs - segment->startMs) / 1000 + 0.02;
        double pcmEnd = -1;
        for (size_t n = 0; n < everyFormat().size(); ++n) {
            SCOPED_TRACE(everyFormat()[n].name);
            const QString path = base + QLatin1String(everyFormat()[n].suffix);
            ASSERT_TRUE(QFileInfo(path).isFile()) << QFileInfo(path).fileName().toStdString() << " missing\n" << filesNow();
            const double end = loudUntil(monoFrames(path), from);
            if (n == 0)
                pcmEnd = end;
            // Killed in the middle of a buffer's hand-over, the PCM output, handed it last, may
            // lack it; no output may lack what the PCM output holds.
            if (random)
                EXPECT_GE(end, pcmEnd - 0.1) << "the audio ends before the PCM output's in " << QFileInfo(path).fileName().toStdString();
            else
                EXPECT_NEAR(end, pcmEnd, 0.1) << "the audio ends apart from the PCM output's in " << QFileInfo(path).fileName().toStdString();
            shortOfPcmMs[n].push_back(std::llround((pcmEnd - end) * 1000));
            lossMs[n].push_back(run.killMs - (segment->startMs + qint64(std::llround(end * 1000))));
        }
    }
    const auto summary = [](std::vector<qint64> v, int digits) {
        std::sort(v.begin(), v.end());
        const auto s = [digits](qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', digits); };
        return v.empty() ? std::string("none")
                         : (s(v.front()) + QStringLiteral(" / ") + s(v[v.size() / 2]) + QStringLiteral(" / ") + s(v.back()) +
                            QStringLiteral(" s"))
                               .toStdString();
    };
    std::cout << "loss per kill (last audio on disk to the kill), and how much earlier than the PCM output's the audio"
                 " ends (min / median / max):\n";
    for (size_t n = 0; n < everyFormat().size(); ++n)
        std::cout << "  " << everyFormat()[n].name << ": " << summary(lossMs[n], 2) << "; " << summary(shortOfPcmMs[n], 3)
                  << "; more than 0.1 s earlier in "
                  << std::count_if(shortOfPcmMs[n].begin(), shortOfPcmMs[n].end(), [](qint64 ms) { return ms > 100; })
                  << " of " << shortOfPcmMs[n].size() << " kills\n";
    std::cout << std::flush;
}


// Every frame of a file as FFmpeg decodes it, 16-bit mono at rate (a reader we did not write).
std::vector<qint16> ffmpegMono(const QString& path, int rate)
{
    const testsupport::OutsideRun run = testsupport::runOutside(
        QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-f"),
                                   QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                                   QString::number(rate), QStringLiteral("-")});
    EXPECT_TRUE(run.ran && run.exitCode == 0) << path.toStdString() << ": " << run.problem.toStdString() << run.err.toStdString();
    const auto* s = reinterpret_cast<const qint16*>(run.out.constData());
    return std::vector<qint16>(s, s + run.out.size() / 2);
}

// Killed while its writer encodes a buffer (two Ogg Vorbis outputs at another rate make that take
// a while): at every such moment no WAV that an MP3 or WMA output is written through holds less than
// the PCM output, and after the next start's recovery and conversions every output, as FFmpeg reads
// it, keeps the killed run's audio as far as the PCM output does.
TEST_F(KillLoop, AKillWhileTheEncodersWorkLeavesNoOutputBehindThePcmOutput)
{
    constexpr int rate = kEveryFormatRate;
    using namespace enginetest;
    const std::vector<std::pair<const char*, std::shared_ptr<IAudioFormat>>> outputs = {
        {"a.wav", wavFormat(rate, 1)},
        {"b.ogg", codecFormat(8, 48000, 2, 192)},
        {"c.ogg", codecFormat(8, 48000, 2, 192)},
        {"d.mp3", codecFormat(4, rate, 1, 64)},
        {"e.wma", wmaFormat(14)},
    };
    std::vector<std::shared_ptr<IAudioFormat>> formats;
    for (const auto& o : outputs)
        formats.push_back(o.second);
    ASSERT_TRUE(programrun::seedOneLog(m_log, QStringLiteral("Encoders at work"), 120, formats, rate, 1));

    auto program = start();
    ASSERT_TRUE(program->waitForStarted(30000));
    ASSERT_TRUE(waitForStart(0)) << debugLogTail();
    ASSERT_TRUE(waitForOwnAudio(0, 2 * rate * 2)) << filesNow() << debugLogTail();

    // Stopped again and again until its writer is caught at work three times; at each, what the
    // PCM output's file holds against the WAVs of the MP3 and WMA outputs.
    const pid_t pid = pid_t(program->processId());
    static const QRegularExpression pcmPart(QStringLiteral("^\\.(\\d{6})a\\.wav\\.part$"));
    QStringList behind;
    int atWork = 0;
    const qint64 deadline = wallMs() + 90000;
    while (atWork < 3 && behind.isEmpty() && wallMs() < deadline) {
        ::kill(pid, SIGSTOP);
        ASSERT_TRUE(testsupport::pollUntil([pid] { return allStopped(pid); }, 10000));
        if (writerAtWork(pid)) {
            ++atWork;
            for (const QString& f : programrun::filesUnder(m_log)) {
                const QRegularExpressionMatch m = pcmPart.match(QFileInfo(f).fileName());
                if (!m.hasMatch())
                    continue;
                const QString wavs = QFileInfo(f).path() + QStringLiteral("/..") + m.captured(1);
                const qint64 pcm = wavDataBytes(f);
                for (const char* wav : {"d.mp3.wav.part", "e.wma.wav.part"})
                    if (const qint64 held = wavDataBytes(wavs + QLatin1String(wav)); held < pcm)
                        behind << QStringLiteral("%1 holds %2 s less than the PCM output")
                                      .arg(m.captured(1) + QLatin1String(wav))
                                      .arg(double(pcm - held) / (rate * 2), 0, 'f', 2);
            }
        }
        if (atWork < 3 && behind.isEmpty())
            ::kill(pid, SIGCONT);
    }
    ASSERT_GT(atWork, 0) << "the writer was never caught at work";
    EXPECT_TRUE(behind.isEmpty()) << behind.join(QLatin1Char('\n')).toStdString();
    kill(*program);

    // The next start recovers the killed files.
    NextRun next = startAfterTheKill();
    ASSERT_TRUE(waitForOwnAudio(next.beganBefore, 2 * rate * 2)) << filesNow() << debugLogTail();
    stopInOrder(*next.program);

    // Where the killed run's audio ends: the counter's last stretch before the kill, in the PCM
    // output; every output's audio ends there too.
    const qint64 killMs = m_runs.front().killMs;
    QString base;
    double from = 0;
    qint64 lastEndMs = 0;
    for (const QString& f : programrun::filesUnder(m_log)) {
        const std::optional<Segment> segment = segmentOf(f);
        if (!segment || !f.endsWith(QLatin1String("a.wav")))
            continue;
        const std::vector<qint16> samples = ffmpegMono(f, rate);
        for (qint64 i = 0; i + 1 < qint64(samples.size());) {
            qint64 j = i + 1;
            while (j < qint64(samples.size()) && quint16(samples[size_t(j)]) == quint16(samples[size_t(j - 1)] + 1))
                ++j;
            const qint64 endMs = segment->startMs + j * 1000 / rate;
            if (j - i > rate / 10 && endMs <= killMs + 3000 && endMs > lastEndMs) {
                lastEndMs = endMs;
                base = f.left(f.size() - 5);
                from = double(i) / rate + 0.02;
            }
            i = j;
        }
    }
    ASSERT_FALSE(base.isEmpty()) << filesNow();
    const double pcmEnd = loudUntil(ffmpegMono(base + QStringLiteral("a.wav"), rate), from);
    for (const auto& [suffix, format] : outputs) {
        const QString path = base + QLatin1String(suffix);
        ASSERT_TRUE(QFileInfo(path).isFile()) << QFileInfo(path).fileName().toStdString() << " missing\n" << filesNow();
        EXPECT_NEAR(loudUntil(ffmpegMono(path, rate), from), pcmEnd, 0.1) << QFileInfo(path).fileName().toStdString();
    }
}

// The wall clock set back 30 s inside a recorded segment (the clock-step module), the program
// killed while it records the segment's second file, and started again inside the segment: it goes
// on in that second file after silence for the time it was down; the segment's own file keeps what
// it held (no silence over the time the second file holds); the hour's notes say where each file's
// recorded audio lies; and FFmpeg finds the counter there and silence elsewhere.
TEST_F(KillLoop, ARestartAfterTheClockWasSetBackGoesOnInTheSegmentsSecondFile)
{
    constexpr int rate = 44100;
    constexpr qint64 kMinuteMs = 60000;
    using namespace enginetest;
    ASSERT_TRUE(programrun::seedOneLog(m_log, QStringLiteral("Set back"), 60, {wavFormat(rate, 1), codecFormat(4, rate, 1, 64)},
                                       rate, 1));
    testsupport::ClockStepFile clock(m_root + QStringLiteral("/clockstep"));
    m_env.insert(QStringLiteral("LD_PRELOAD"), testsupport::ClockStepFile::module());
    m_env.insert(QStringLiteral("ARVO_CLOCKSTEP_FILE"), clock.path());
    // The program's clock begins 30 s into a minute, so that the step back stays in its segment.
    clock.setOffsetNs((((30000 - wallMs() % kMinuteMs) + kMinuteMs) % kMinuteMs) * 1000000);
    const auto programMs = [&] { return wallMs() + clock.offsetNs() / 1000000; };

    auto program = start();
    ASSERT_TRUE(program->waitForStarted(30000));
    ASSERT_TRUE(waitForStart(0)) << debugLogTail();
    ASSERT_TRUE(waitForOwnAudio(0, 2 * rate * 2)) << filesNow() << debugLogTail();
    // Set back once the segment holds at least 35 s, so that its own file holds audio where the step lands.
    ASSERT_TRUE(testsupport::pollUntil([&] { return programMs() % kMinuteMs >= 35000; }, 2 * int(kMinuteMs)));
    const QDateTime segmentStart =
        QDateTime::fromMSecsSinceEpoch(programMs() / kMinuteMs * kMinuteMs, platform::Clock::timeZone());
    clock.step(-30000);
    const double stepSeconds = double(programMs() % kMinuteMs) / 1000.0;   // where the step landed
    ASSERT_LT(stepSeconds, 30.0) << "the step left the segment";
    const QString hour = m_log + QLatin1Char('/') + segmentStart.toString(QStringLiteral("yyyyMMdd/HH00"));
    const QString stem = segmentStart.toString(QStringLiteral("HHmmss"));
    const QString base = hour + QLatin1Char('/') + stem;
    // The second file takes its own audio for a while: then the kill.
    const QString secondPart = hour + QStringLiteral("/.") + segmentStart.toString(QStringLiteral("HHmmss")) + QStringLiteral("a_2.wav.part");
    ASSERT_TRUE(testsupport::pollUntil([&] { return wavDataBytes(secondPart) >= qint64((stepSeconds + 2) * rate * 2); }, 60000))
        << filesNow() << debugLogTail();
    kill(*program);

    NextRun next = startAfterTheKill();
    // Two seconds of the restart's own audio in whichever PCM file of the segment it records into.
    static const QRegularExpression began(QStringLiteral("Recording began at [^,]*, ([0-9.]+) s into its segment"));
    double landed = 0;
    for (QRegularExpressionMatchIterator it = began.globalMatch(programrun::actionLogs(m_log)); it.hasNext();)
        landed = it.next().captured(1).toDouble();
    ASSERT_TRUE(testsupport::pollUntil(
        [&] {
            for (const QString& f : programrun::filesUnder(hour))
                if (QFileInfo(f).fileName().startsWith(QLatin1Char('.') + stem + QLatin1Char('a')) &&
                    f.endsWith(QLatin1String(".wav.part")) && wavDataBytes(f) >= qint64((landed + 2) * rate * 2))
                    return true;
            return false;
        },
        60000))
        << filesNow();
    const double stoppedAt = double(programMs() % kMinuteMs) / 1000.0;
    ASSERT_GT(stoppedAt, stepSeconds) << "the restart left the segment";
    stopInOrder(*next.program);

    const QString inf = hour + QLatin1Char('/') + segmentStart.toString(QStringLiteral("HH")) + QStringLiteral("0000.INF");
    QStringList segmentFiles;
    // The segment's audio files (the hour's own files share the stem of a segment at the hour).
    for (const QString& f : programrun::filesUnder(hour))
        if (const QString name = QFileInfo(f).fileName();
            name.startsWith(segmentStart.toString(QStringLiteral("HHmmss"))) && SegmentFileName::parse(name))
            segmentFiles << name;
    EXPECT_EQ(segmentFiles.join(QLatin1Char(' ')).toStdString(),
              QStringList({stem + QStringLiteral("a.wav"), stem + QStringLiteral("a_2.wav"), stem + QStringLiteral("b.mp3"),
                           stem + QStringLiteral("b_2.mp3")})
                  .join(QLatin1Char(' '))
                  .toStdString())
        << filesNow();

    // The segment's own file ends where the clock was set back (the recorder follows the step from
    // the next buffer it hands over, a buffer at most after it): nothing pads it over the second
    // file's time. Its note, if any, is one run open to its end.
    const std::optional<double> own = testsupport::ffprobeDuration(base + QStringLiteral("a.wav"));
    ASSERT_TRUE(own);
    EXPECT_GT(*own, stepSeconds + 30.0 - 0.1);
    EXPECT_LT(*own, stepSeconds + 30.0 + 2.5);
    if (const auto runs = RecordedRuns::read(inf, base + QStringLiteral("a.wav"))) {
        EXPECT_EQ(runs->size(), 1);
        EXPECT_TRUE(runs->last().open());
    }

    // The second file: the run from the step to the kill, then the run of the restart.
    for (const char* output : {"a_2.wav", "b_2.mp3"}) {
        SCOPED_TRACE(output);
        const QString path = base + QLatin1String(output);
        const auto runs = RecordedRuns::read(inf, path);
        ASSERT_TRUE(runs && runs->size() == 2) << (runs ? RecordedRuns::format(*runs).toStdString() : "no note");
        const RecordedRun first = runs->at(0);
        const RecordedRun second = runs->at(1);
        EXPECT_NEAR(first.start, *own - 30.0, 0.05) << "the second recording begins where the first one was set back to";
        EXPECT_GT(first.end, first.start + 1.5);
        EXPECT_GT(second.start, first.end + 0.5) << "the time the program was down";
        EXPECT_LT(second.start, stoppedAt);
        EXPECT_TRUE(second.open());
        const std::vector<qint16> samples = ffmpegMono(path, rate);
        const auto quiet = [&](double from, double to) {
            const size_t a = size_t(std::max(0.0, from) * rate), b = std::min(samples.size(), size_t(to * rate));
            return std::all_of(samples.begin() + qsizetype(std::min(a, b)), samples.begin() + qsizetype(b),
                               [](qint16 v) { return std::abs(int(v)) < 200; });
        };
        EXPECT_TRUE(quiet(0, first.start - 0.2)) << "audio before the second recording began";
        EXPECT_NEAR(loudUntil(samples, first.start + 0.2), first.end, 0.15) << "the first run's audio";
        EXPECT_TRUE(quiet(first.end + 0.2, second.start - 0.2)) << "audio while the program was down";
        EXPECT_GT(loudUntil(samples, second.start + 0.2), second.start + 1.0) << "the restart's audio";
    }
}

}  // namespace
