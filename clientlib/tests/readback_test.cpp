// Every exported second reads back at its time, through the example player and an outside decoder:
// exports from the first segment of an hour whatever the hour before holds.
#include "clientlib/tests/avplayrun.h"
#include "clientlib/tests/clienttestsupport.h"

#include "testsupport/outsidereaders.h"

#include <cmath>
#include <vector>

using namespace clienttest;

namespace {

const qint32 D0 = day(2026, 1, 14);

QString moment(int second)
{
    return QStringLiteral("2026-01-14T%1:%2:%3")
        .arg(second / 3600, 2, 10, QLatin1Char('0'))
        .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(second % 60, 2, 10, QLatin1Char('0'));
}

// What FFmpeg decodes a file to (16-bit PCM); a test fails when it complains.
QByteArray outsideDecode(const QString& path)
{
    const testsupport::OutsideRun run = testsupport::ffmpegDecode(path);
    EXPECT_TRUE(run.problem.isEmpty()) << run.problem.toStdString();
    EXPECT_EQ(run.exitCode, 0) << path.toStdString() << ": " << run.err.toStdString();
    EXPECT_TRUE(run.err.trimmed().isEmpty()) << path.toStdString() << ": " << run.err.toStdString();
    return run.out;
}

class ReadBackTest : public ClientTest {
protected:
    // avplay's export of [from, to) of D0; the exit code and what it said go to the failure text.
    AvplayRun exportRange(const fixture::FixtureLog& log, int from, int to, const QString& dest)
    {
        const AvplayRun r = runAvplay({log.folder(), QStringLiteral("--at"), moment(from), QStringLiteral("--export"), dest,
                                       QStringLiteral("--to"), moment(to)});
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("exported to ") + dest)) << r.out.toStdString() << r.err.toStdString();
        return r;
    }
};

// The search for the first segment of an hour once began a segment early and counted the hour
// before as 60 segments when it had no information file: in logs of fewer segments an hour the
// export began at the segment's start and stopped after one block.
TEST_F(ReadBackTest, AnExportFromTheFirstSegmentOfAnHourStartsAtItsSecond)
{
    enum Before { Nothing, AGap, ARecordedHour, SixtySegments };
    const struct {
        const char* what;
        Before before;
    } situations[] = {
        {"the log's first hour", Nothing},
        {"the first hour after a gap", AGap},
        {"an hour after a recorded one", ARecordedHour},
        {"an hour after one the log recorded in 60 segments", SixtySegments},
    };
    const int rate = 8000;
    int n = 0;
    for (const int segmentsPerHour : {1, 12, 60}) {
        for (const auto& s : situations) {
            SCOPED_TRACE(testing::Message() << segmentsPerHour << " segments an hour, " << s.what);
            fixture::FixtureLog log(m_dir + QStringLiteral("/log%1").arg(++n), fixture::Kind::WavPcm, rate, 2,
                                    segmentsPerHour);
            log.setBaseDay(D0);
            const qint64 halfMinute = 30 * rate;   // segments hold their first 30 s only: quick to write
            int first = 36000;
            if (s.before == AGap) {
                log.writeSegment(D0, 7, 0, halfMinute);
                first = 7 * 3600;
            } else if (s.before == ARecordedHour) {
                log.writeSegment(D0, 9, segmentsPerHour - 1, halfMinute);
                first = 36000 - log.segmentLength();
            } else if (s.before == SixtySegments) {
                log.writeHourInfo(D0, 9, QStringLiteral("60"));
            }
            log.writeSegment(D0, 10, 0, halfMinute);
            log.setRange(D0, first, D0, 36000);
            const QString dest = m_dir + QStringLiteral("/export%1.wav").arg(n);
            exportRange(log, 36010, 36020, dest);
            const auto f = frames(log, outsideDecode(dest));
            ASSERT_EQ(qint64(f.size()), 10 * rate);
            EXPECT_EQ(f.front(), log.frameAt(D0, 36010));
            EXPECT_TRUE(breaks(log, f).empty());
        }
    }
}

}  // namespace
