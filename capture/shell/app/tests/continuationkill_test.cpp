// The capture program as built, killed (SIGKILL) while it continues a segment that already holds
// audio, in every format a segment is continued in: the next start finds the earlier audio and
// what the killed run wrote, byte for byte, and goes on after them in the same file.
#include "capture/shell/app/tests/programrun.h"
#include "capture/shell/app/tests/segmentaudio.h"
#include "platform/clock/clock.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <map>

namespace {

using namespace segmentaudio;

constexpr int kWaitMs = 120000;
constexpr qint64 kBytesPerSecond = kRate * 2;

// Half-hour segments in a zone where the one the test records in began at most a quarter of an
// hour ago: the program runs on the system clock, the test ends long before the segment does, and
// the silence ahead of the first run's audio stays short.
QByteArray zoneEarlyInASegment()
{
    const int minute = QDateTime::currentDateTimeUtc().time().minute();
    return minute % 30 < 15 ? QByteArrayLiteral("UTC") : QByteArrayLiteral("Asia/Kathmandu");   // +05:45
}

// The data chunk of a WAV file as far as it reaches, in whole blocks of its format (a killed
// writer's header may not tell its length yet).
QByteArray wavDataAsWritten(const QString& path)
{
    const QByteArray all = readAll(path);
    qsizetype at = 12;
    int blockAlign = 1;
    while (at + 8 <= all.size()) {
        quint32 size = 0;
        std::memcpy(&size, all.constData() + at + 4, 4);
        if (all.mid(at, 4) == "fmt " && at + 22 <= all.size())
            blockAlign = std::max(1, int(quint8(all[at + 20]) | quint8(all[at + 21]) << 8));
        if (all.mid(at, 4) == "data") {
            const QByteArray data = all.mid(at + 8);
            return data.left(data.size() - data.size() % blockAlign);
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
    return {};
}

// Stretches of the frame counter in PCM samples (each run of the program counts from 0): where
// each begins, in seconds of the file, and how many frames it holds.
std::vector<std::pair<double, qint64>> counterStretches(const QByteArray& data)
{
    std::vector<std::pair<double, qint64>> stretches;
    const qint64 n = data.size() / 2;
    const auto at = [&](qint64 i) {
        quint16 v = 0;
        std::memcpy(&v, data.constData() + i * 2, 2);
        return v;
    };
    for (qint64 i = 0; i + 1 < n;) {
        if (!(at(i) == 0 && at(i + 1) == 1)) {
            ++i;
            continue;
        }
        qint64 j = i + 1;
        while (j < n && at(j) == quint16(at(j - 1) + 1))
            ++j;
        stretches.push_back({double(i) / kRate, j - i});
        i = j;
    }
    return stretches;
}

enum class KillPoint {
    Opened,     // as soon as the program says it goes on writing the segment's last output
    OwnAudio,   // once it has written a second of audio of its own
};

class ContinuationKill : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_VIRTUAL_DEVICES", "in:ramp:frames;out:sink");
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_root = testsupport::makeTempFolder(QStringLiteral("continuationkill"));
        m_log = m_root + QStringLiteral("/Log1");
        ASSERT_TRUE(QDir().mkpath(m_log));
        std::vector<std::shared_ptr<IAudioFormat>> formats;
        for (const Output& output : outputs())
            formats.push_back(output.format());
        ASSERT_TRUE(programrun::seedOneLog(m_log, QStringLiteral("Continued"), 2, formats, kRate, 1));
        // Each end in order converts the MP3 output, whose file the next run continues.
        ASSERT_TRUE(programrun::waitForEveryConversionAtTheEnd());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), m_root + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("TZ"), QString::fromLatin1(zoneEarlyInASegment()));
    }

    std::unique_ptr<QProcess> start() { return programrun::start(QStringLiteral(HARVESTOR_PROGRAM), m_env); }

    int timesLogged(const char* text) const { return programrun::timesLogged(m_log, text); }

    // The hour folder the log records in (the one holding output a's file or its temporary).
    QString hourFolder() const
    {
        static const QRegularExpression name(QStringLiteral("^\\.?\\d{6}a\\.wav(\\.part)?$"));
        QDirIterator it(m_log, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            if (name.match(info.fileName()).hasMatch())
                return info.path();
        }
        return {};
    }

    // Output i's file of the segment, under its final name or, while a run writes it, its temporary.
    QString fileOf(const Output& output, bool temporary) const
    {
        const QString hour = hourFolder();
        const QString base = QFileInfo(QDir(hour).entryList({QStringLiteral("*a.wav"), QStringLiteral(".*a.wav.part")},
                                                            QDir::Files | QDir::Hidden)
                                           .value(0))
                                 .fileName()
                                 .remove(QLatin1Char('.'))
                                 .left(6);
        const QString name = base + QLatin1String(output.file).mid(6);
        return hour + QLatin1Char('/') + (temporary ? QLatin1Char('.') + name + QStringLiteral(".part") : name);
    }

    // Waits until the run has started its log and written a second of its own audio after the
    // note that tells how its recording began.
    bool waitForOwnAudio(const char* note, int notesBefore)
    {
        if (!testsupport::pollUntil([&] { return timesLogged(note) > notesBefore; }, kWaitMs))
            return false;
        const QString pcm = fileOf(outputs()[0], true);
        const qint64 began = QFileInfo(pcm).size();
        std::map<QString, qint64> oggBegan;
        for (const Output& output : outputs())
            if (output.kind == Kind::Ogg)
                oggBegan[fileOf(output, true)] = QFileInfo(fileOf(output, true)).size();
        if (!testsupport::pollUntil([&] { return QFileInfo(pcm).size() >= began + kBytesPerSecond; }, kWaitMs))
            return false;
        // A buffer's outputs are written one after another: the run's own audio is on the disk
        // once its Ogg output has pages past its stream's headers too.
        for (const auto& [ogg, size] : oggBegan) {
            const qint64 from = size;
            const QString path = ogg;
            if (!testsupport::pollUntil([&] { return QFileInfo(path).size() >= from + 6000; }, kWaitMs))
                return false;
        }
        return true;
    }

    // How often the program's debug logs say a text.
    static int debugLogSays(const QString& text)
    {
        int n = 0;
        QDirIterator it(qEnvironmentVariable("XDG_STATE_HOME"), {QStringLiteral("harvestor.*.log")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                n += int(QString::fromUtf8(f.readAll()).count(text));
        }
        return n;
    }

    // Records into a segment and stops; starts again in the same segment and is killed at the
    // moment given; starts once more and stops: checks that nothing the disk held is lost.
    void killWhileContinuing(KillPoint point);

    void kill(QProcess& p)
    {
        ::kill(pid_t(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(30000));
    }

    void stopInOrder(QProcess& p) { programrun::stopInOrder(p); }

    QString m_root;
    QString m_log;
    QProcessEnvironment m_env;
};

void ContinuationKill::killWhileContinuing(KillPoint point)
{
    const char* fresh = "the segment's files begin with";
    const char* continued = "keep the earlier recording of it";

    // The first run records into the hour's segment and ends in order.
    auto first = start();
    ASSERT_TRUE(first->waitForStarted(30000));
    ASSERT_TRUE(waitForOwnAudio(fresh, 0)) << "the first run records nothing";
    stopInOrder(*first);
    std::map<std::string, QByteArray> earlier;
    for (const Output& output : outputs()) {
        earlier[output.name] = audioBytes(fileOf(output, false), output.kind);
        ASSERT_GT(earlier[output.name].size(), 1000) << output.name;
    }

    // The second continues the segment and is killed.
    auto second = start();
    ASSERT_TRUE(second->waitForStarted(30000));
    if (point == KillPoint::Opened) {
        const QString last = QStringLiteral("Continuing ") + fileOf(outputs().back(), false);
        ASSERT_TRUE(testsupport::pollUntil([&] { return debugLogSays(last) > 0; }, kWaitMs))
            << "the program never says it continues " << last.toStdString();
    } else {
        ASSERT_TRUE(waitForOwnAudio(continued, 0)) << "the continuation records nothing";
    }
    kill(*second);
    // What the killed run left: the segment's files written on in place under their temporary
    // names (the MP3 output's earlier file held as it is beside its temporary WAV).
    std::map<std::string, QByteArray> killed;
    for (const Output& output : outputs()) {
        const QString part = fileOf(output, true);
        const QString held = QString(part).replace(QStringLiteral(".part"), QStringLiteral(".held"));
        const QString inPlace = QFileInfo(part).isFile() ? part : QFileInfo(held).isFile() ? held : fileOf(output, false);
        EXPECT_TRUE(audioBytes(inPlace, output.kind).startsWith(earlier[output.name]))
            << output.name << ": " << QDir(hourFolder()).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
        if (output.kind == Kind::Wav)
            killed[output.name] = wavDataAsWritten(part);
        else if (output.kind == Kind::Mpeg && inPlace == part)
            killed[output.name] = audioBytes(part, output.kind);
    }
    // The first run's audio, and the killed run's when it had written any.
    const std::vector<std::pair<double, qint64>> beforeKill = counterStretches(killed["PCM WAV"]);
    ASSERT_GE(beforeKill.size(), 1u);
    ASSERT_LE(beforeKill.size(), 2u);
    if (point == KillPoint::OwnAudio) {
        ASSERT_EQ(beforeKill.size(), 2u) << "the killed run's audio is not on the disk";
    }

    // The third finds what the killed run left, continues after it and ends in order.
    const int notes = timesLogged(continued);
    auto third = start();
    ASSERT_TRUE(third->waitForStarted(30000));
    ASSERT_TRUE(waitForOwnAudio(continued, notes)) << "the start after the kill records nothing";
    stopInOrder(*third);

    const QString hour = hourFolder();
    const QStringList hidden = QDir(hour).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join(QLatin1Char(' ')).toStdString();
    const QByteArray pcm = audioBytes(fileOf(outputs()[0], false), Kind::Wav);
    const std::vector<std::pair<double, qint64>> stretches = counterStretches(pcm);
    // Each run's audio in one stretch of the counter: what the disk held at the kill, then the
    // last run's.
    ASSERT_EQ(stretches.size(), beforeKill.size() + 1);
    for (size_t i = 0; i + 1 < beforeKill.size(); ++i)
        EXPECT_EQ(stretches[i], beforeKill[i]);
    EXPECT_EQ(stretches[beforeKill.size() - 1].first, beforeKill.back().first);
    EXPECT_GE(stretches[beforeKill.size() - 1].second, beforeKill.back().second);
    const std::pair<double, qint64> last = stretches.back();
    EXPECT_GE(last.second, kRate);

    for (const Output& output : outputs()) {
        SCOPED_TRACE(output.name);
        const QString path = fileOf(output, false);
        const QByteArray all = audioBytes(path, output.kind);
        EXPECT_TRUE(all.startsWith(earlier[output.name])) << "the earlier audio is not kept byte for byte";
        if (output.kind != Kind::Ogg) {
            EXPECT_TRUE(all.startsWith(killed[output.name])) << "what the killed run wrote is not kept byte for byte";
        }
        // Every run's audio where the PCM output has it. An Ogg stream a writer died in is known to
        // its last whole page's position: the audio after it may come up to a page early.
        const std::vector<qint16> samples = decoded(path);
        for (size_t i = 0; i < stretches.size(); ++i) {
            const double tolerance = output.kind == Kind::Ogg && i + 1 == stretches.size() ? 0.3 : output.tolerance;
            // The onset is looked for in the silence before the stretch, which is as long as the
            // time between one run's end and the next one's start: a lossy file's previous audio
            // rings on for a few milliseconds, so a stretch that follows too closely has no onset
            // of its own to find (the PCM counter above already places it).
            double from = stretches[i].first - 0.9;
            if (i > 0) {
                const double previousEnd = stretches[i - 1].first + double(stretches[i - 1].second) / kRate;
                if (stretches[i].first - previousEnd < 0.1 + tolerance)
                    continue;
                from = std::max(from, previousEnd + 0.05);
            }
            EXPECT_NEAR(onsetSeconds(samples, from, output), stretches[i].first, tolerance) << "run " << i + 1;
        }
        EXPECT_GE(double(samples.size()) / kRate,
                  last.first + double(last.second) / kRate - (output.kind == Kind::Ogg ? 0.3 : 0.2));
    }
}

TEST_F(ContinuationKill, AKillAsSoonAsASegmentIsContinuedLosesNothing)
{
    killWhileContinuing(KillPoint::Opened);
}

TEST_F(ContinuationKill, AKillAfterAContinuationWroteAudioLosesNothing)
{
    killWhileContinuing(KillPoint::OwnAudio);
}

}  // namespace
