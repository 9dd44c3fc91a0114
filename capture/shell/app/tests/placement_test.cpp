// Every recorded second at its place, through the capture program as built and read back with
// readers we did not write: every buffer lands in the files by when its first frame was captured.
// On a real-time ALSA device (JACK's dummy driver behind alsa-lib's JACK plug-in) fed by a frame
// counter of the test's own, the program stopped (SIGSTOP) across a boundary moves nothing: every
// file holds exactly its span and every frame sits at the time it was captured; the JACK server
// itself paused for milliseconds at a time leaves every full file exactly its span and an export
// across a boundary exactly the asked length. On the simulated
// clock, a run's first file begins at its start's capture time and holds exactly its span, and the
// example player's exports across a run's first boundary and across three boundaries hold exactly
// the frames asked for, in PCM, IMA ADPCM, MP3 and Ogg, each at the PCM twin's frames.
#include "capture/engine/tests/formats.h"
#include "capture/shell/app/tests/jackcounter.h"
#include "capture/shell/app/tests/jackserver.h"
#include "capture/shell/app/tests/programrun.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "shared/general/settingskeys.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/polling.h"
#include "testsupport/rampfiles.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

namespace {

qint64 wallUs()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

// Waits (the event loop turning) until the wall clock reaches a moment.
void passUntil(qint64 us)
{
    testsupport::pollUntil([&] { return wallUs() >= us; }, int((us - wallUs()) / 1000) + 10000);
}

// The program under test: the one built beside this test, or another build's (for figures from
// before a change).
QString program()
{
    const QString other = qEnvironmentVariable("ARVO_PLACEMENT_PROGRAM");
    return other.isEmpty() ? QStringLiteral(HARVESTOR_PROGRAM) : other;
}

// When a segment file's audio begins, in microseconds of the epoch: its name's time in stored
// time, which is UTC for a program running in UTC.
std::optional<qint64> fileStartUs(const QString& path)
{
    static const QRegularExpression name(QStringLiteral("(\\d{8})/\\d{4}/(\\d{2})(\\d{2})(\\d{2})[a-z]\\.\\w+$"));
    const QRegularExpressionMatch m = name.match(path);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd"));
    const QDateTime at(day, QTime(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()), QTimeZone::utc());
    return at.toMSecsSinceEpoch() * 1000;
}

// 16-bit samples of what an outside program wrote on its standard output.
std::vector<qint16> samplesOf(const QByteArray& raw)
{
    std::vector<qint16> samples(size_t(raw.size()) / 2);
    std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
    return samples;
}

class PlacementProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_root = testsupport::makeTempFolder(QStringLiteral("placement"));
        platform::RegistryStore::instance().deleteKey(SettingsKeys::kCaptureKey);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), m_root + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("XDG_STATE_HOME"), m_root + QStringLiteral("/state"));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    }

    // The sound cards the program sees, and this test while it writes the logs' settings.
    void declareDevices(const QString& declarations)
    {
        qputenv("ARVO_VIRTUAL_DEVICES", declarations.toLocal8Bit());
        platform::WaveDevices::useDefaultDeclarations();
        m_env.insert(QStringLiteral("ARVO_VIRTUAL_DEVICES"), declarations);
    }

    QString logFolder(int n) const { return m_root + QStringLiteral("/Log%1").arg(n); }

    QString debugLog() const
    {
        QString all;
        for (const QString& path : programrun::filesUnder(m_root + QStringLiteral("/state"))) {
            QFile f(path);
            if (path.endsWith(QLatin1String(".log")) && f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
        return all;
    }

    QString m_root;
    QProcessEnvironment m_env;
};

// ---- a real-time card, the program stopped across a boundary -------------------------------------

constexpr int kCardRate = 44100;
constexpr qint64 kCyclePeriod = 1024;   // the JACK server's frames a cycle

// What a recorded file of the counter says: its frames, and for each frame that is not silence,
// where it is placed less when the counter's server captured it (the file's start plus the frame's
// place, less the capture time of the frame its counter names): the same in every file, and near
// nought, when every frame is at its time.
struct CounterFile {
    QString path;
    qint64 frames = 0;
    qint64 counted = 0;        // frames that are not silence
    qint64 breaks = 0;         // counter steps other than one between neighbouring frames
    double earliestUs = std::numeric_limits<double>::max();
    double latestUs = std::numeric_limits<double>::lowest();
    double firstUs = 0;        // that of the file's first counted frame
    qint64 unknown = 0;        // frames no cycle of the counter's run holds
    qint64 serverRepeats = 0;  // cycles the server handed the program early and again (see below)
    // The file's stretches (silence, or the counter going on by one), said where a file is not
    // simply whole: "at 28.500 s: 1000 frames of silence", "at 30.000 s: 44100 frames, placed +3.1 ms".
    QStringList stretches;
};

// A run of a file's frames: silence, or the counter going on by one from first.
struct Stretch {
    qint64 at = 0;
    qint64 length = 0;
    qint64 first = -1;   // -1: silence
    bool serverRepeat = false;
    bool audio() const { return first >= 0; }
};

std::vector<Stretch> stretchesOf(const std::vector<qint16>& s)
{
    std::vector<Stretch> runs;
    const qint64 frames = qint64(s.size()) / 2;
    for (qint64 p = 0; p < frames; ++p) {
        const qint16 low = s[size_t(2 * p)];
        const qint16 high = s[size_t(2 * p + 1)];
        const qint64 f = low == 0 && high == 0 ? -1 : jacktest::JackCounter::frameOf(low, high);
        Stretch* last = runs.empty() ? nullptr : &runs.back();
        const bool goesOn = last && (f < 0 ? !last->audio() : last->audio() && f == last->first + last->length);
        if (goesOn)
            ++last->length;
        else
            runs.push_back({p, 1, f});
    }
    return runs;
}

// A client the JACK server runs late (its asynchronous mode does not wait for clients) may read
// the counter's ports after the counter has played its next cycle: the program's plug-in is then
// handed that cycle in place of the one due, and the same cycle again after it. In the files: a
// stretch of at most a cycle whose frames the next stretch repeats (at a ring's wrap, from one
// frame on), standing in for as many frames as it holds, and recorded a cycle before the counter
// played them. No program holds audio before it was played: that stretch is the server's.
void markServerRepeats(std::vector<Stretch>& runs, qint64 cycleFrames,
                       const std::function<std::optional<double>(qint64 at, qint64 frame)>& placedUs)
{
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        Stretch& s = runs[i];
        const Stretch& next = runs[i + 1];
        if (!s.audio() || !next.audio() || s.length > cycleFrames)
            continue;
        const bool repeated = s.first >= next.first && s.first <= next.first + 1 && s.first + s.length <= next.first + next.length;
        const bool inPlace = i == 0 || !runs[i - 1].audio() || runs[i - 1].first + runs[i - 1].length + s.length == next.first;
        const std::optional<double> early = placedUs(s.at, s.first);
        const std::optional<double> due = placedUs(next.at, next.first);
        const double cycleUs = double(cycleFrames) * 1e6 / kCardRate;
        s.serverRepeat = repeated && inPlace && early && due && *early <= *due - 0.9 * cycleUs;
    }
}

CounterFile readCounter(const QString& path, qint64 startUs, const jacktest::JackCounter& counter, qint64 cycleFrames)
{
    CounterFile file;
    file.path = path;
    const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(path);
    EXPECT_TRUE(decoded.ran && decoded.exitCode == 0) << path.toStdString() << ": " << decoded.err.toStdString();
    const std::vector<qint16> s = samplesOf(decoded.out);
    file.frames = qint64(s.size()) / 2;
    const auto placedUs = [&](qint64 p, qint64 frame) -> std::optional<double> {
        const std::optional<qint64> captured = counter.capturedUs(frame);
        if (!captured)
            return std::nullopt;
        return double(startUs) + double(p) * 1e6 / kCardRate - double(*captured);
    };
    std::vector<Stretch> runs = stretchesOf(s);
    markServerRepeats(runs, cycleFrames, placedUs);
    for (size_t i = 0; i < runs.size(); ++i) {
        const Stretch& run = runs[i];
        QString said = QStringLiteral(" of silence");
        if (run.audio()) {
            const std::optional<double> placed = placedUs(run.at, run.first);
            said = QStringLiteral(" from counter frame %1").arg(run.first) +
                   (placed ? QStringLiteral(", placed %1 ms").arg(*placed / 1000.0, 0, 'f', 1) : QString()) +
                   (run.serverRepeat ? QStringLiteral(", handed over early by the server and again after") : QString());
        }
        file.stretches << QStringLiteral("at %1 s: %2 frames%3").arg(double(run.at) / kCardRate, 0, 'f', 3).arg(run.length).arg(said);
        if (!run.audio())
            continue;
        if (run.serverRepeat) {
            ++file.serverRepeats;
            continue;
        }
        const bool afterAudio = i > 0 && runs[i - 1].audio();
        if (afterAudio && !runs[i - 1].serverRepeat)
            ++file.breaks;
        for (qint64 p = run.at; p < run.at + run.length; ++p) {
            const std::optional<double> origin = placedUs(p, run.first + (p - run.at));
            if (!origin) {
                ++file.unknown;
                continue;
            }
            if (file.counted++ == 0)
                file.firstUs = *origin;
            file.earliestUs = std::min(file.earliestUs, *origin);
            file.latestUs = std::max(file.latestUs, *origin);
        }
    }
    return file;
}

// The program stopped for 3.1 s from 1.5 s before a boundary of 30-s segments (the run's second),
// recording from a real-time card: the card's audio of the stall is lost (said, and silence stands in
// for it), and nothing moves: every file holds exactly its 30 s, the one the start began in too, and
// every frame of every file lies at the time it was captured, before the stall and after it.
TEST_F(PlacementProgram, AStallAcrossABoundaryMovesNothing)
{
    const QString tag = QString::number(QCoreApplication::applicationPid());
    const jacktest::JackServer jack(QStringLiteral("arvo-place-") + tag, kCardRate, int(kCyclePeriod));
    ASSERT_TRUE(jack.problem().isEmpty()) << jack.problem().toStdString();
    const jacktest::JackCounter counter(jack.name(), QStringLiteral("arvo-counter-") + tag, kCardRate);
    ASSERT_TRUE(counter.problem().isEmpty()) << counter.problem().toStdString();
    ASSERT_TRUE(jacktest::JackServer::declarePcm(counter.port(1), counter.port(2)));
    declareDevices(QStringLiteral("in:alsa:") + QLatin1String(jacktest::JackServer::kPcm) + QStringLiteral(";out:sink"));
    jack.addTo(m_env);
    const QString log = logFolder(1);
    ASSERT_TRUE(QDir().mkpath(log) && programrun::seedLog(1, log, QStringLiteral("Counter"), 120, {DemoLog::wavFormat(kCardRate, 2)}, kCardRate, 2));

    const std::unique_ptr<QProcess> p = programrun::start(program(), m_env);
    ASSERT_TRUE(p->waitForStarted(30000));
    const auto stopProgram = qScopeGuard([&] {
        if (p->state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(p->processId()), SIGCONT);
        p->kill();
        p->waitForFinished(30000);
    });
    ASSERT_TRUE(testsupport::pollUntil([&] { return programrun::actionLogs(log).contains(QStringLiteral("Recording began")); },
                                       120000))
        << debugLog().right(3000).toStdString();
    // The stall across the second boundary at least 5 s on: the run's first roll-over comes before it.
    constexpr qint64 kSegmentUs = 30000000;
    const qint64 boundary = (wallUs() + 5000000) / kSegmentUs * kSegmentUs + 2 * kSegmentUs;
    passUntil(boundary - 1500000);
    ::kill(pid_t(p->processId()), SIGSTOP);
    passUntil(boundary + 1600000);
    ::kill(pid_t(p->processId()), SIGCONT);
    // The segment after the stall ends and is closed.
    passUntil(boundary + kSegmentUs + 3000000);
    programrun::stopInOrder(*p);

    // The stall is said as the largest loss (a server that falls behind by a cycle at load is said too).
    const QString actions = programrun::actionLogs(log);
    static const QRegularExpression lossSaid(QStringLiteral("Soundcard 1 \\([^)]*\\) lost (\\d+\\.\\d+) s of audio"));
    double largestLoss = 0;
    for (QRegularExpressionMatchIterator it = lossSaid.globalMatch(actions); it.hasNext();)
        largestLoss = std::max(largestLoss, it.next().captured(1).toDouble());
    EXPECT_GE(largestLoss, 2.0) << actions.toStdString();

    const QStringList files = testsupport::wavFilesIn(log);
    ASSERT_GE(files.size(), 4) << files.join(QLatin1Char(' ')).toStdString();
    std::vector<CounterFile> read;
    for (const QString& path : files) {
        const std::optional<qint64> start = fileStartUs(path);
        ASSERT_TRUE(start.has_value()) << path.toStdString();
        read.push_back(readCounter(path, *start, counter, kCyclePeriod));
    }
    // Placed minus captured, by the counter's cycles: what each file says of its frames.
    std::printf("placement (placed minus captured, ms), first frame and range per file:\n");
    for (const CounterFile& f : read)
        std::printf("  %s: %lld frames, first %+.1f, %+.1f .. %+.1f%s\n", qPrintable(QFileInfo(f.path).fileName()),
                    static_cast<long long>(f.frames), f.firstUs / 1000.0, f.earliestUs / 1000.0, f.latestUs / 1000.0,
                    f.serverRepeats > 0 ? qPrintable(QStringLiteral("; %1 cycles the server handed over early").arg(f.serverRepeats)) : "");
    for (const CounterFile& f : read)
        if (f.stretches.size() > 1)
            std::printf("  %s in stretches:\n    %s\n", qPrintable(QFileInfo(f.path).fileName()),
                        qPrintable(f.stretches.join(QStringLiteral("\n    "))));
    // What the program said of the card meanwhile.
    for (const QString& line : debugLog().split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("audio missing")) || line.contains(QLatin1String("overrun")) ||
            line.contains(QLatin1String("queue full")))
            std::printf("  said: %s\n", qPrintable(line.trimmed()));
    std::fflush(stdout);
    double earliest = std::numeric_limits<double>::max();
    double latest = std::numeric_limits<double>::lowest();
    for (size_t i = 0; i < read.size(); ++i) {
        const CounterFile& f = read[i];
        SCOPED_TRACE(f.path.toStdString());
        // Every segment but the one the stop cut short holds exactly its 30 s.
        if (i + 1 < read.size()) {
            EXPECT_EQ(f.frames, 30 * kCardRate);
        }
        EXPECT_GT(f.counted, 0);
        EXPECT_EQ(f.breaks, 0) << "the counter goes on by one frame but where silence stands in for lost audio";
        EXPECT_EQ(f.unknown, 0) << "every frame recorded is one the counter played";
        earliest = std::min(earliest, f.earliestUs);
        latest = std::max(latest, f.latestUs);
    }
    // Every frame in every file at the time the card captured it: the same to within a cycle of the
    // server (a cycle it falls behind by is owed once it is sure to be lost) and 10 ms.
    constexpr double kCycleUs = double(kCyclePeriod) * 1e6 / kCardRate;
    EXPECT_LE(latest - earliest, kCycleUs + 10000.0);
    EXPECT_LE(std::abs(earliest), 50000.0);
    EXPECT_LE(std::abs(latest), 50000.0);
}

// ---- a run's first segment on the simulated clock, and exports across its boundaries ------------

constexpr int kRate = 22050;

// The 16-bit values of the frame counter (mono: every sample), frames [from, from + count) of a
// file, as sox reads them.
std::vector<qint16> soxFrames(const QString& path, qint64 from, qint64 count)
{
    const testsupport::OutsideRun run = testsupport::runOutside(
        QStringLiteral("sox"), {path, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"), QStringLiteral("signed-integer"),
                                QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-L"), QStringLiteral("-"),
                                QStringLiteral("trim"), QStringLiteral("%1s").arg(from), QStringLiteral("%1s").arg(count)});
    EXPECT_TRUE(run.ran && run.exitCode == 0) << path.toStdString() << ": " << run.problem.toStdString() << run.err.toStdString();
    return samplesOf(run.out);
}

// The frames in a file by sox's reading of its header.
qint64 soxLength(const QString& path)
{
    const testsupport::OutsideRun run = testsupport::runOutside(QStringLiteral("sox"), {QStringLiteral("--i"), QStringLiteral("-s"), path});
    return run.ran && run.exitCode == 0 ? QString::fromUtf8(run.out).trimmed().toLongLong() : -1;
}

// Frames of the counter that are not where the device's frame `first` onwards puts them.
qint64 misplaced(const std::vector<qint16>& frames, qint64 first)
{
    qint64 n = 0;
    for (size_t i = 0; i < frames.size(); ++i)
        n += quint16(frames[i]) != quint16(first + qint64(i));
    return n;
}

// The shift (frames) of `twin` against `pcm` within ±range at which the two correlate best, their
// means taken off: a codec's offset of the values (which on a ramp looks like a shift) counts for
// nothing, the counter's falls from its highest to its lowest value for all.
int lagAgainst(const std::vector<qint16>& pcm, const std::vector<qint16>& twin, int range)
{
    const qint64 n = qint64(std::min(pcm.size(), twin.size()));
    double meanPcm = 0, meanTwin = 0;
    for (qint64 i = 0; i < n; ++i) {
        meanPcm += pcm[size_t(i)];
        meanTwin += twin[size_t(i)];
    }
    meanPcm /= double(n);
    meanTwin /= double(n);
    int best = 0;
    double bestSum = std::numeric_limits<double>::lowest();
    for (int lag = -range; lag <= range; ++lag) {
        double sum = 0;
        for (qint64 i = range; i + range < n; ++i)
            sum += (double(twin[size_t(i)]) - meanTwin) * (double(pcm[size_t(i - lag)]) - meanPcm);
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

// For a twin that follows the counter closely (IMA ADPCM, which then slews down in steps): for each
// fall of the PCM twin's counter from its highest to its lowest value, how many frames later the
// twin begins to fall (a drop of more than its few units of error): all 0 when it is at its frames.
std::vector<qint64> fallLags(const std::vector<qint16>& pcm, const std::vector<qint16>& twin)
{
    std::vector<qint64> lags;
    const qint64 n = qint64(std::min(pcm.size(), twin.size()));
    for (qint64 j = 50; j + 50 < n; ++j) {
        if (!(pcm[size_t(j - 1)] > 8192 && pcm[size_t(j)] < -8192))
            continue;
        qint64 k = j - 40;
        while (k < j + 40 && !(int(twin[size_t(k)]) < int(twin[size_t(k - 1)]) - 8))
            ++k;
        lags.push_back(k - j);
    }
    return lags;
}

// The frames a WAV file's fact chunk states (-1: none).
qint64 factFrames(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = f.readAll();
    for (qsizetype at = 12; at + 8 <= all.size();) {
        quint32 size = 0;
        std::memcpy(&size, all.constData() + at + 4, 4);
        if (all.mid(at, 4) == "fact" && size >= 4) {
            quint32 frames = 0;
            std::memcpy(&frames, all.constData() + at + 8, 4);
            return frames;
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
    return -1;
}

// A run begun at 23:58:40 on the simulated clock, with the frame counter as its card: logs of 60,
// 12 and 1 segments an hour in PCM, and three more of 60 in IMA ADPCM, MP3 and Ogg.
class PlacementRun : public PlacementProgram {
protected:
    struct Log {
        const char* name;
        int segmentsPerHour;
        std::function<std::shared_ptr<IAudioFormat>()> format;
        const char* extension;
    };
    static const std::vector<Log>& logs()
    {
        using enginetest::codecFormat;
        using enginetest::wavFormat;
        static const std::vector<Log> all = {
            {"PCM 60", 60, [] { return wavFormat(kRate, 1); }, "wav"},
            {"PCM 12", 12, [] { return wavFormat(kRate, 1); }, "wav"},
            {"PCM 1", 1, [] { return wavFormat(kRate, 1); }, "wav"},
            {"IMA 60", 60, [] { return wavFormat(kRate, 1, 17); }, "wav"},
            {"MP3 60", 60, [] { return codecFormat(4, kRate, 1, 64); }, "mp3"},
            {"Ogg 60", 60, [] { return codecFormat(8, kRate, 1, 64); }, "ogg"},
        };
        return all;
    }

    // Records from 23:58:40 for the given seconds (two days back), every log started with the program.
    void record(qint64 seconds)
    {
        declareDevices(QStringLiteral("in:ramp:frames;out:sink"));
        for (size_t i = 0; i < logs().size(); ++i)
            ASSERT_TRUE(QDir().mkpath(logFolder(int(i) + 1)) && programrun::seedLog(int(i) + 1, logFolder(int(i) + 1), QString::fromLatin1(logs()[i].name),
                                            logs()[i].segmentsPerHour, {logs()[i].format()}, kRate, 1));
        m_day = QDate::currentDate().addDays(-2);
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("ARVO_BENCH_SIMULATED_RUN"),
                   m_day.toString(Qt::ISODate) + QStringLiteral("T23:58:40/") + QString::number(seconds));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(program(), {QStringLiteral("/DEBUG"), QStringLiteral("/DISABLETIMERS")});
        ASSERT_TRUE(p.waitForFinished(300000)) << debugLog().right(3000).toStdString();
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // A moment of the run: "23:58:50" on its first day, "00:01:10" on the next.
    QString at(const char* time) const
    {
        const QDate day = QByteArray(time).startsWith("23") ? m_day : m_day.addDays(1);
        return day.toString(Qt::ISODate) + QLatin1Char('T') + QLatin1String(time);
    }

    // The example player's export of log n from one moment to another, in the log's own format,
    // decoded by FFmpeg (mono, the record rate).
    std::vector<qint16> exported(int n, const char* from, const char* to)
    {
        const QString file = m_root + QStringLiteral("/export-%1-%2.%3")
                                          .arg(n)
                                          .arg(QString::fromLatin1(from).remove(QLatin1Char(':')))
                                          .arg(QLatin1String(logs()[size_t(n - 1)].extension));
        QProcess p;
        QProcessEnvironment env = m_env;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(AVPLAY_PATH), {logFolder(n), QStringLiteral("--at"), at(from), QStringLiteral("--export"), file,
                                              QStringLiteral("--to"), at(to), QStringLiteral("--replace")});
        EXPECT_TRUE(p.waitForFinished(300000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString() << p.readAllStandardOutput().toStdString();
        const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(file);
        EXPECT_TRUE(decoded.ran && decoded.exitCode == 0) << file.toStdString() << ": " << decoded.err.toStdString();
        return samplesOf(decoded.out);
    }

    QDate m_day;
};

// A run begun inside a segment at 23:58:40.000: its first frame lies in each log's first file at
// 23:58:40.000, after silence from the boundary, and the file holds exactly its span: 60 s, 300 s
// and 3600 s at 60, 12 and 1 segments an hour.
TEST_F(PlacementRun, ARunsFirstFileBeginsAtItsCaptureTimeAndHoldsExactlyItsSpan)
{
    ASSERT_NO_FATAL_FAILURE(record(100));
    struct First {
        int log;
        const char* file;
        qint64 span;
        qint64 silence;   // from the file's boundary to the start
    } firsts[] = {{1, "2300/235800a.wav", 60, 40}, {2, "2300/235500a.wav", 300, 220}, {3, "2300/230000a.wav", 3600, 3520}};
    for (const First& first : firsts) {
        SCOPED_TRACE(first.file);
        const QString path = logFolder(first.log) + QLatin1Char('/') + m_day.toString(QStringLiteral("yyyyMMdd")) +
                             QLatin1Char('/') + QLatin1String(first.file);
        const std::optional<double> duration = testsupport::ffprobeDuration(path);
        ASSERT_TRUE(duration.has_value()) << path.toStdString();
        EXPECT_NEAR(*duration, double(first.span), 0.5 / kRate);
        EXPECT_EQ(soxLength(path), first.span * kRate);
        // Silence up to the start, then the counter from the device's first frame.
        const qint64 startFrame = first.silence * kRate;
        const std::vector<qint16> around = soxFrames(path, startFrame - 100, 200);
        ASSERT_EQ(around.size(), 200u);
        EXPECT_EQ(std::count(around.begin(), around.begin() + 100, qint16(0)), 100) << "silence before the start";
        EXPECT_EQ(misplaced({around.begin() + 100, around.end()}, 0), 0) << "the device's first frames at the start";
        EXPECT_EQ(programrun::timesLogged(logFolder(first.log),
                                          QStringLiteral("Recording began at 23:58:40.000, %1.0 s into its segment")
                                              .arg(first.silence)
                                              .toLatin1()
                                              .constData()),
                  1)
            << programrun::actionLogs(logFolder(first.log)).toStdString();
    }
}

// The example player's exports hold exactly the frames asked for, each at its time: across the end
// of a run's first segment (one moment read from either side of the boundary is one frame), and
// across three boundaries in PCM, IMA ADPCM, MP3 and Ogg, each at the PCM twin's frames.
TEST_F(PlacementRun, ExportsAcrossTheFirstBoundariesHoldExactlyTheAskedFrames)
{
    ASSERT_NO_FATAL_FAILURE(record(160));
    const qint64 opened = 0;   // the device's first frame: 23:58:40
    const auto frameAt = [&](qint64 secondsAfter2358_40) { return opened + secondsAfter2358_40 * kRate; };
    for (const int log : {2, 3}) {
        SCOPED_TRACE(logs()[size_t(log - 1)].name);
        const std::vector<qint16> across = exported(log, "23:59:45", "00:00:15");
        ASSERT_EQ(qint64(across.size()), 30 * kRate);
        EXPECT_EQ(misplaced(across, frameAt(65)), 0);
        const std::vector<qint16> after = exported(log, "00:00:05", "00:00:15");
        ASSERT_EQ(qint64(after.size()), 10 * kRate);
        EXPECT_TRUE(std::equal(after.begin(), after.end(), across.end() - 10 * kRate)) << "00:00:05 read from either side";
    }
    const std::vector<qint16> pcm = exported(1, "23:58:50", "00:01:10");
    ASSERT_EQ(qint64(pcm.size()), 140 * kRate);
    EXPECT_EQ(misplaced(pcm, frameAt(10)), 0);
    for (const int log : {4, 5, 6}) {
        SCOPED_TRACE(logs()[size_t(log - 1)].name);
        const std::vector<qint16> twin = exported(log, "23:58:50", "00:01:10");
        if (log == 4) {
            // IMA ADPCM states its frames; its last block is decoded whole.
            EXPECT_EQ(factFrames(m_root + QStringLiteral("/export-4-235850.wav")), 140 * kRate);
            EXPECT_GE(qint64(twin.size()), 140 * kRate);
            EXPECT_LT(qint64(twin.size()), 140 * kRate + 1017);
        } else {
            EXPECT_EQ(qint64(twin.size()), 140 * kRate);
        }
        if (log == 4) {
            EXPECT_EQ(fallLags(pcm, twin), std::vector<qint64>(fallLags(pcm, pcm).size(), 0));
        } else {
            EXPECT_EQ(lagAgainst(pcm, twin, 50), 0);
        }
    }
}

// ---- a real-time card whose server is paused for milliseconds ------------------------------------

// The JACK server itself paused for 26 to 60 ms every second or two (SIGSTOP), as a loaded machine
// does, while a log of 30-s segments records from it: the card's frames come late or not at all,
// some losses too short for the capture's watch to owe them at once. Every full segment holds
// exactly its 30 s by sox's and ffprobe's reading, every frame in it one the counter played, and
// the example player's export of ten seconds across a boundary holds exactly ten
// seconds, the two files' frames about it. ARVO_PAUSED_SERVER_SEGMENTS sets how many full segments
// the pauses run through (3; more for figures).
TEST_F(PlacementProgram, AServerPausedForMillisecondsLeavesEveryFullSegmentItsSpan)
{
    const int wanted =
        qEnvironmentVariableIsSet("ARVO_PAUSED_SERVER_SEGMENTS") ? std::max(2, qEnvironmentVariableIntValue("ARVO_PAUSED_SERVER_SEGMENTS")) : 3;
    const QString tag = QString::number(QCoreApplication::applicationPid());
    const jacktest::JackServer jack(QStringLiteral("arvo-pause-") + tag, kCardRate, int(kCyclePeriod));
    ASSERT_TRUE(jack.problem().isEmpty()) << jack.problem().toStdString();
    const jacktest::JackCounter counter(jack.name(), QStringLiteral("arvo-counter-") + tag, kCardRate);
    ASSERT_TRUE(counter.problem().isEmpty()) << counter.problem().toStdString();
    ASSERT_TRUE(jacktest::JackServer::declarePcm(counter.port(1), counter.port(2)));
    declareDevices(QStringLiteral("in:alsa:") + QLatin1String(jacktest::JackServer::kPcm) + QStringLiteral(";out:sink"));
    jack.addTo(m_env);
    const QString log = logFolder(1);
    ASSERT_TRUE(QDir().mkpath(log) && programrun::seedLog(1, log, QStringLiteral("Counter"), 120, {DemoLog::wavFormat(kCardRate, 2)}, kCardRate, 2));

    const std::unique_ptr<QProcess> p = programrun::start(program(), m_env);
    ASSERT_TRUE(p->waitForStarted(30000));
    const pid_t server = pid_t(jack.processId());
    const auto stopProgram = qScopeGuard([&] {
        ::kill(server, SIGCONT);
        if (p->state() == QProcess::NotRunning)
            return;
        p->kill();
        p->waitForFinished(30000);
    });
    ASSERT_TRUE(testsupport::pollUntil([&] { return programrun::actionLogs(log).contains(QStringLiteral("Recording began")); },
                                       120000))
        << debugLog().right(3000).toStdString();
    // Pauses from the run's first boundary through the full segments wanted.
    constexpr qint64 kSegmentUs = 30000000;
    const qint64 first = (wallUs() + kSegmentUs) / kSegmentUs * kSegmentUs;
    const qint64 end = first + wanted * kSegmentUs;
    passUntil(first);
    for (int k = 0; wallUs() < end - 2000000; ++k) {
        const qint64 pauseUs = (26 + (k * 17) % 35) * 1000;
        ::kill(server, SIGSTOP);
        passUntil(wallUs() + pauseUs);
        ::kill(server, SIGCONT);
        passUntil(wallUs() + (700 + (k * 389) % 1300) * 1000);
    }
    // The segment after the last full one has begun and taken its first seconds.
    passUntil(end + 3000000);
    programrun::stopInOrder(*p);

    const QStringList files = testsupport::wavFilesIn(log);
    ASSERT_GE(files.size(), qsizetype(wanted) + 2) << files.join(QLatin1Char(' ')).toStdString();
    std::vector<CounterFile> read;
    for (const QString& path : files) {
        const std::optional<qint64> start = fileStartUs(path);
        ASSERT_TRUE(start.has_value()) << path.toStdString();
        read.push_back(readCounter(path, *start, counter, kCyclePeriod));
    }
    std::printf("full segments (frames; placed minus captured, ms) with the server paused 26-60 ms at a time:\n");
    for (const CounterFile& f : read)
        std::printf("  %s: %lld frames (%.4f s), %+.1f .. %+.1f\n", qPrintable(QFileInfo(f.path).fileName()),
                    static_cast<long long>(f.frames), double(f.frames) / kCardRate, f.earliestUs / 1000.0, f.latestUs / 1000.0);
    // Where the counter skips (not checked: a server paused at load also hands a frame of its next
    // cycle early now and then), frames the card lost were too few to be owed at their place: the
    // boundary after them owes them.
    for (const CounterFile& f : read)
        if (f.breaks > 0)
            std::printf("  %s in stretches:\n    %s\n", qPrintable(QFileInfo(f.path).fileName()),
                        qPrintable(f.stretches.join(QStringLiteral("\n    "))));
    std::fflush(stdout);
    // The first file began with the start, the last one with the stop; every other is full.
    for (size_t i = 1; i + 1 < read.size(); ++i) {
        const CounterFile& f = read[i];
        SCOPED_TRACE(f.path.toStdString());
        EXPECT_EQ(f.frames, 30 * kCardRate) << f.stretches.join(QStringLiteral("\n")).toStdString();
        EXPECT_EQ(soxLength(f.path), 30 * kCardRate);
        const std::optional<double> seconds = testsupport::ffprobeDuration(f.path);
        ASSERT_TRUE(seconds.has_value());
        EXPECT_NEAR(*seconds, 30.0, 0.5 / kCardRate);
        EXPECT_EQ(f.unknown, 0) << "every frame recorded is one the counter played";
    }

    // Ten seconds about the boundary between the first two full segments, by the example player.
    const std::optional<qint64> boundaryUs = fileStartUs(files[2]);
    ASSERT_TRUE(boundaryUs.has_value());
    const auto moment = [&](qint64 us) {
        return QDateTime::fromMSecsSinceEpoch(us / 1000, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    };
    const QString exportFile = m_root + QStringLiteral("/export.wav");
    QProcess player;
    player.setProcessEnvironment(m_env);
    player.start(QStringLiteral(AVPLAY_PATH), {log, QStringLiteral("--at"), moment(*boundaryUs - 5000000), QStringLiteral("--export"),
                                               exportFile, QStringLiteral("--to"), moment(*boundaryUs + 5000000),
                                               QStringLiteral("--replace")});
    ASSERT_TRUE(player.waitForFinished(300000));
    EXPECT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString() << player.readAllStandardOutput().toStdString();
    const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(exportFile);
    ASSERT_TRUE(decoded.ran && decoded.exitCode == 0) << decoded.err.toStdString();
    const std::vector<qint16> exported = samplesOf(decoded.out);
    ASSERT_EQ(qint64(exported.size()), 10 * kCardRate * 2);
    const testsupport::OutsideRun before = testsupport::ffmpegDecode(files[1]);
    const testsupport::OutsideRun after = testsupport::ffmpegDecode(files[2]);
    ASSERT_TRUE(before.exitCode == 0 && after.exitCode == 0);
    std::vector<qint16> about = samplesOf(before.out);
    about.erase(about.begin(), about.end() - std::min<qint64>(qint64(about.size()), 5 * kCardRate * 2));
    const std::vector<qint16> head = samplesOf(after.out);
    about.insert(about.end(), head.begin(), head.begin() + std::min<qint64>(qint64(head.size()), 5 * kCardRate * 2));
    EXPECT_TRUE(exported == about) << "the export holds the two files' frames about the boundary";
}

}  // namespace
