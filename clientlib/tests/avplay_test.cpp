// The example player as a user runs it: the recorded range it reports, an export that writes
// nothing ends with a reason and a non-zero status, and an existing destination is replaced only
// with --replace.
#include "clientlib/tests/avplayrun.h"
#include "clientlib/tests/clienttestsupport.h"

#include <sys/stat.h>

using namespace clienttest;

namespace {

const qint32 D0 = day(2026, 1, 14);

class AvplayTest : public ClientTest {
protected:
    using Run = AvplayRun;
    static Run avplay(const QStringList& arguments) { return runAvplay(arguments); }
};

TEST_F(AvplayTest, ExportsSayWhatTheyDidAndReplaceOnlyWhenAsked)
{
    // Audio from 10:00 to 10:01 and from 11:00 to 11:01 (30-second segments).
    fixture::FixtureLog log(m_dir + QStringLiteral("/log"), fixture::Kind::WavPcm, 8000, 1, 120);
    log.setBaseDay(D0);
    log.writeSpan(D0, 36000, 36060);
    log.writeSpan(D0, 39600, 39660);
    log.setRange(D0, 36000, D0, 39630);
    const QString existing = QStringLiteral("an earlier export");
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        char before;   // at the destination: n nothing, f a file, p a FIFO
        bool replace;
        int exitCode;
        const char* says;
        char after;    // n nothing, f the earlier file, w a WAV file
    };
    const Case cases[] = {
        {"a gap", "10:20:00", "10:30:00", 'n', false, 1, "there is no audio in that range; no file was written", 'n'},
        {"audio", "10:00:10", "10:00:20", 'n', false, 0, "exported to", 'w'},
        {"over an existing file", "10:00:10", "10:00:20", 'f', false, 1, " exists (--replace replaces it)", 'f'},
        {"replacing it", "10:00:10", "10:00:20", 'f', true, 0, "exported to", 'w'},
        {"into a FIFO", "10:00:10", "10:00:20", 'p', true, 1, " is not a regular file", 'p'},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dest = m_dir + QStringLiteral("/export%1.wav").arg(++n);
        if (c.before == 'f') {
            QFile f(dest);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(existing.toUtf8());
        } else if (c.before == 'p') {
            ASSERT_EQ(::mkfifo(QFile::encodeName(dest).constData(), 0600), 0);
        }
        QStringList args = {log.folder(), QStringLiteral("--at"), QStringLiteral("2026-01-14T") + QLatin1String(c.from),
                            QStringLiteral("--export"), dest, QStringLiteral("--to"),
                            QStringLiteral("2026-01-14T") + QLatin1String(c.to)};
        if (c.replace)
            args << QStringLiteral("--replace");
        const Run r = avplay(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE((c.exitCode == 0 ? r.out : r.err).contains(QLatin1String(c.says)))
            << r.out.toStdString() << r.err.toStdString();
        struct stat st {};
        const bool present = ::lstat(QFile::encodeName(dest).constData(), &st) == 0;
        switch (c.after) {
        case 'n':
            EXPECT_FALSE(present);
            break;
        case 'p':
            EXPECT_TRUE(present && S_ISFIFO(st.st_mode));
            break;
        default: {
            ASSERT_TRUE(present && S_ISREG(st.st_mode));
            QFile f(dest);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            if (c.after == 'f')
                EXPECT_EQ(bytes, existing.toUtf8());
            else
                EXPECT_EQ(bytes.size() - bytes.indexOf("data") - 8, 10 * 8000 * 2);   // ten seconds, mono
        }
        }
    }
}

// The last segment holds 6.651 s of audio: the range ends there, and an export asked to run on
// keeps what there is and says so with a non-zero status.
TEST_F(AvplayTest, AnExportPastTheRecordedAudioSaysWhereItEnds)
{
    fixture::FixtureLog log(m_dir + QStringLiteral("/short"), fixture::Kind::WavPcm, 8000, 1, 120);
    log.setBaseDay(D0);
    log.writeSegment(D0, 10, 0);
    log.writeSegment(D0, 10, 1, 53208);
    log.setRange(D0, 36000, D0, 36030);
    const QString dest = m_dir + QStringLiteral("/past.wav");
    const Run r = avplay({log.folder(), QStringLiteral("--at"), QStringLiteral("2026-01-14T10:00:25"), QStringLiteral("--export"),
                          dest, QStringLiteral("--to"), QStringLiteral("2026-01-14T10:00:45")});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("recorded from 10:00:00 of day %1 to 10:00:36 of day %1").arg(D0)))
        << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("only up to 10:00:36 of day %1, where the recorded audio ends, not to "
                                              "10:00:45 of day %1").arg(D0)))
        << r.err.toStdString();
    QFile f(dest);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.size() - bytes.indexOf("data") - 8, (5 * 8000 + 53208) * 2);   // 10:00:25 to its last frame
}

// A run ended 52.802 s into the segment of 10:00:00 and the next began at 10:01:00. A seek into the
// gap stands at the moment asked for, and so does an export from there: nothing recorded before it,
// the gap's silence and the word where it lies, the next run's audio at its place; or no file and a
// reason when the range lies inside the gap.
TEST_F(AvplayTest, AnExportFromAfterARunsEndGivesNothingFromBeforeIt)
{
    fixture::FixtureLog log(m_dir + QStringLiteral("/gap"), fixture::Kind::WavPcm, 8000, 1, 60);
    log.setBaseDay(D0);
    log.writeSegment(D0, 10, 0, 422416);
    log.writeSegment(D0, 10, 1);
    log.setRange(D0, 36000, D0, 36060);
    const struct {
        const char* what;
        const char* from;
        const char* to;
        int exitCode;
        qint64 frames;   // of the file written; -1 none
        const char* says;
    } cases[] = {
        {"from the gap into the next run", "10:00:59", "10:01:05", 1, 6 * 8000,
         "no audio was recorded from 10:00:59.000 of day %1 to 10:01:00.000 of day %1: "},
        {"inside the gap", "10:00:55", "10:00:59", 1, -1, "there is no audio in that range; no file was written"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dest = m_dir + QStringLiteral("/fromgap%1.wav").arg(++n);
        const Run r = avplay({log.folder(), QStringLiteral("--at"), QStringLiteral("2026-01-14T") + QLatin1String(c.from),
                              QStringLiteral("--export"), dest, QStringLiteral("--to"),
                              QStringLiteral("2026-01-14T") + QLatin1String(c.to)});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("position ") + QLatin1String(c.from))) << r.out.toStdString();
        const QString says = QString::fromLatin1(c.says);
        EXPECT_TRUE(r.err.contains(says.contains(QLatin1String("%1")) ? says.arg(D0) : says)) << r.err.toStdString();
        if (c.frames < 0) {
            EXPECT_FALSE(QFileInfo::exists(dest));
            continue;
        }
        QFile f(dest);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QByteArray data = bytes.mid(bytes.indexOf("data") + 8);
        ASSERT_EQ(data.size(), c.frames * 2);
        EXPECT_EQ(data.left(8000 * 2), QByteArray(8000 * 2, '\0'));
        EXPECT_EQ(quint16(log.frameOf(data.constData() + 8000 * 2)), quint16(log.frameAt(D0, 36060)));
    }
}

// Recorded audio ends with its last frame: an export to where a whole last segment ends (an hour's
// end, midnight) is the export asked for, every frame up to there, and says nothing more.
TEST_F(AvplayTest, AnExportToTheEndOfTheRecordedAudioHoldsItAll)
{
    const struct {
        const char* what;
        int lastSecond;     // the last segment's start (stored seconds of the day)
        const char* from;
        const char* to;
    } cases[] = {
        {"an hour's end", 3570, "2026-01-14T00:59:00", "2026-01-14T01:00:00"},
        {"midnight", 86370, "2026-01-14T23:59:00", "2026-01-15T00:00:00"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::FixtureLog log(m_dir + QStringLiteral("/end%1").arg(++n), fixture::Kind::WavPcm, 8000, 1, 120);
        log.setBaseDay(D0);
        log.writeSpan(D0, c.lastSecond - 30, c.lastSecond + 30);
        log.setRange(D0, c.lastSecond - 30, D0, c.lastSecond);
        const QString dest = m_dir + QStringLiteral("/whole%1.wav").arg(n);
        const Run r = avplay({log.folder(), QStringLiteral("--at"), QLatin1String(c.from), QStringLiteral("--export"), dest,
                              QStringLiteral("--to"), QLatin1String(c.to)});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        QFile f(dest);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QByteArray data = bytes.mid(bytes.indexOf("data") + 8);
        ASSERT_EQ(data.size(), 60 * 8000 * 2);
        // (Mono frames carry the low 16 bits of their index.)
        EXPECT_EQ(quint16(log.frameOf(data.constData())), quint16(log.frameAt(D0, c.lastSecond - 30)));
        EXPECT_EQ(quint16(log.frameOf(data.constData() + data.size() - 2)), quint16(log.frameAt(D0, c.lastSecond + 30) - 1));
    }
}

// The range line: from the first to the last second recorded; a log that has recorded nothing (or
// not yet named its first segment) says so instead of showing day -1.
TEST_F(AvplayTest, TheRecordedRangeIsSaidAsItIs)
{
    const struct {
        const char* what;
        bool first, last;   // the range's ends stored
        const char* says;
    } cases[] = {
        {"both ends", true, true, "recorded from 10:00:00 of day %1 to 10:00:59 of day %1"},
        {"no first segment", false, true, "recorded from (none yet) to 10:00:59 of day %1"},
        {"nothing recorded", false, false, "nothing recorded yet"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::FixtureLog log(m_dir + QStringLiteral("/range%1").arg(++n), fixture::Kind::WavPcm, 8000, 1, 120);
        log.setBaseDay(D0);
        if (c.last)
            log.writeSpan(D0, 36000, 36060);
        log.setRange(c.first ? D0 : -1, 36000, c.last ? D0 : -1, 36030);
        const Run r = avplay({log.folder()});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QString line = QStringLiteral("log \"Fixture\": ") + QString::fromLatin1(c.says).arg(D0) + QLatin1Char('\n');
        EXPECT_TRUE(r.out.startsWith(line)) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral(":-1"))) << r.out.toStdString();
    }
}

}  // namespace

namespace {

// Whether samples hold the counter of a mono log from frame `first` on, count frames long.
bool holdsCounter(const std::vector<qint16>& samples, size_t at, qint64 first, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (at + i >= samples.size() || samples[at + i] != fixture::FixtureLog::sampleOf(first + qint64(i), 0))
            return false;
    return true;
}

}  // namespace

// The clock set back by 30 s at 10:00:55 (the segment's later recording in its "_2" file, noted from
// 10:00:25), and a stop at 10:11:10 with a start at 10:13:30. The export across the step holds the
// recording made at the corrected clock and says nothing more; the one across the stop holds its
// range with the time between as silence, says where that lies and ends with status 1.
TEST_F(AvplayTest, ExportsAcrossAStepAndAStopSayWhatTheFileHolds)
{
    const int rate = 8000;
    fixture::FixtureLog log(m_dir + QStringLiteral("/steps"), fixture::Kind::WavPcm, rate, 1, 60);
    log.setBaseDay(D0);
    const qint64 earlier = 30 * rate;   // where the counter stood before the step
    log.writeRecording(D0, 10, 0, 1, {{0, 55, log.frameAt(D0, 36000) + earlier}}, 55);
    log.writeRecording(D0, 10, 0, 2, {{25, 60, log.frameAt(D0, 36025)}}, 60);
    log.noteRuns(D0, 10, 0, 2, QStringLiteral("25.000000-"));
    log.writeSegment(D0, 10, 1);
    log.writeSegment(D0, 10, 10);
    log.writeSegment(D0, 10, 11, 10 * rate);
    log.writeRecording(D0, 10, 13, 1, {{30, 60, log.frameAt(D0, 36810)}}, 60);
    log.noteRuns(D0, 10, 13, 1, QStringLiteral("30.000000-"));
    log.writeSegment(D0, 10, 14);
    log.setRange(D0, 36000, D0, 36840);
    const auto at = [](const char* time) { return QStringLiteral("2026-01-14T") + QLatin1String(time); };

    const QString step = m_dir + QStringLiteral("/step.wav");
    Run r = avplay({log.folder(), QStringLiteral("--at"), at("10:00:20"), QStringLiteral("--export"), step,
                    QStringLiteral("--to"), at("10:01:05")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    std::vector<qint16> got = wavSamples(step);
    ASSERT_EQ(got.size(), size_t(45 * rate));
    EXPECT_TRUE(holdsCounter(got, 0, log.frameAt(D0, 36020) + earlier, 5 * rate));
    EXPECT_TRUE(holdsCounter(got, 5 * rate, log.frameAt(D0, 36025), 40 * rate));

    const QString stop = m_dir + QStringLiteral("/stop.wav");
    r = avplay({log.folder(), QStringLiteral("--at"), at("10:10:50"), QStringLiteral("--export"), stop,
                QStringLiteral("--to"), at("10:13:50")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("exported to ") + stop)) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("avplay: no audio was recorded from 10:11:10.000 of day %1 to 10:13:30.000 of day %1: %2 holds silence there\n")
                                   .arg(D0)
                                   .arg(stop)))
        << r.err.toStdString();
    got = wavSamples(stop);
    ASSERT_EQ(got.size(), size_t(180 * rate));
    EXPECT_TRUE(holdsCounter(got, 0, log.frameAt(D0, 36650), 20 * rate));
    EXPECT_TRUE(std::all_of(got.begin() + 20 * rate, got.begin() + 160 * rate, [](qint16 s) { return s == 0; }));
    EXPECT_TRUE(holdsCounter(got, 160 * rate, log.frameAt(D0, 36810), 20 * rate));
}

// The clock set back by an hour at 12:00:30 after a run from 11:59:00: the range said runs from the
// earliest recorded segment to the last second recorded before the step, and a seek before the
// step's time is taken; an output that lacks its last segment quotes its own end.
TEST_F(AvplayTest, TheRangeAfterAnHourSetBackAndOfAnOutputIsItsOwn)
{
    const int rate = 8000;
    fixture::FixtureLog log(m_dir + QStringLiteral("/hourback"), fixture::Kind::WavPcm, rate, 1, 60);
    log.addOutput(fixture::Kind::WavPcm);
    log.setBaseDay(D0);
    log.writeSegment(D0, 11, 59);
    log.writeSegment(D0, 12, 0, 30 * rate);
    ASSERT_TRUE(QFile::remove(log.segmentPath(D0, 12, 0, 1)));   // output 2 has not made it yet
    log.writeRecording(D0, 11, 0, 1, {{30, 60, log.frameAt(D0, 39630)}}, 60);
    log.noteRuns(D0, 11, 0, 1, QStringLiteral("30.000000-"));
    log.writeSegment(D0, 11, 1);
    log.writeSegment(D0, 11, 2, 10 * rate);
    log.setRange(D0, 43140, D0, 39720);
    const auto at = [](const char* time) { return QStringLiteral("2026-01-14T") + QLatin1String(time); };

    Run r = avplay({log.folder(), QStringLiteral("--at"), at("11:59:30")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("log \"Fixture\": recorded from 11:00:00 of day %1 to 12:00:29 of day %1\n").arg(D0)))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("position 11:59:30\n"))) << r.out.toStdString();

    const QString second = m_dir + QStringLiteral("/second.wav");
    r = avplay({log.folder(), QStringLiteral("--output"), QStringLiteral("2"), QStringLiteral("--at"), at("11:59:50"),
                QStringLiteral("--export"), second, QStringLiteral("--to"), at("12:00:20")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("only up to 12:00:00 of day %1, where the recorded audio ends").arg(D0)))
        << r.err.toStdString();
    EXPECT_EQ(wavSamples(second).size(), size_t(10 * rate));
}
