// Every exported second reads back at its time, through the example player and an outside decoder:
// exports from the first segment of an hour whatever the hour before holds, IMA exports that start
// and end at the asked frame, and WMA logs.
#include "clientlib/tests/avplayrun.h"
#include "clientlib/tests/clienttestsupport.h"
#include "clientlib/tests/counterplace.h"

#include "shared/audiofiles/caudiowma.h"
#include "testsupport/outsidereaders.h"

#include <QtEndian>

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

// A RIFF chunk's body ("" when there is none).
QByteArray riffChunk(const QByteArray& file, const char* id)
{
    for (qsizetype at = 12; at + 8 <= file.size();) {
        const quint32 size = qFromLittleEndian<quint32>(file.constData() + at + 4);
        if (file.mid(at, 4) == id)
            return file.mid(at + 8, qsizetype(size));
        at += 8 + qsizetype(size) + (size & 1);
    }
    return {};
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
    // avplay's export of [from, to) of D0 from a mono log's second output (written in its first
    // output's PCM): it holds frames as ffmpeg reads it, with the counter where it was recorded.
    void expectSecondOutputExportInPlace(const fixture::FixtureLog& log, int from, int to, qint64 frames)
    {
        const QString dest = m_dir + QStringLiteral("/second%1.wav").arg(from);
        const AvplayRun r = runAvplay({log.folder(), QStringLiteral("--output"), QStringLiteral("2"), QStringLiteral("--at"),
                                       moment(from), QStringLiteral("--export"), dest, QStringLiteral("--to"), moment(to)});
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        const QByteArray pcm = outsideDecode(dest);
        ASSERT_EQ(pcm.size() / 2, frames);
        CounterPlace place(qint16(quint16(log.frameAt(D0, from))), log.rate());
        place.add(reinterpret_cast<const qint16*>(pcm.constData()), pcm.size() / 2);
        place.finish();
        EXPECT_TRUE(place.problem().isEmpty()) << place.problem().toStdString();
        EXPECT_LE(std::abs(place.largestLag()), 3) << "the counter lies " << place.largestLag() << " frames behind its place";
    }
};

// Whatever the hour before holds (nothing, no information file, or another segment count), an
// export from the first segment of an hour starts at its second and runs its whole length.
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

// The export starts at the asked frame inside its block and ends at the asked frame, also when a
// segment join lies between. Each block of the exported file opens with its first sample as it is,
// so those samples show where each block begins in the recording.
TEST_F(ReadBackTest, ImaExportsStartAndEndAtTheAskedFrame)
{
    const struct {
        int rate, channels;   // blocks of 2,041 and 505 frames
    } formats[] = {{44100, 2}, {8000, 1}};
    const struct {
        const char* what;
        int from, to;   // seconds of D0
    } cases[] = {
        {"inside a block", 36010, 36020},
        {"inside another block", 36007, 36012},
        {"over a segment join", 36025, 36036},
        {"at a segment's start", 36030, 36040},
        {"up to a segment's end", 36051, 36060},
        {"longer than an export's block of 5 s", 36001, 36019},
    };
    int n = 0;
    for (const auto& format : formats) {
        const int rate = format.rate;
        const int frameBytes = 2 * format.channels;
        fixture::FixtureLog log(m_dir + QStringLiteral("/ima%1").arg(rate), fixture::Kind::WavIma, rate,
                                format.channels, 120);
        log.setBaseDay(D0);
        log.writeSpan(D0, 36000, 36090);
        log.setRange(D0, 36000, D0, 36060);
        // The recording as FFmpeg decodes it, segment by segment without the padding of their last
        // blocks: frame i is i frames after 10:00:00.
        QByteArray recording;
        for (int segment = 0; segment < 3; ++segment)
            recording += outsideDecode(log.segmentPath(D0, 10, segment)).left(30 * rate * frameBytes);
        ASSERT_EQ(recording.size(), 90 * rate * frameBytes);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << c.what);
            const QString dest = m_dir + QStringLiteral("/ima%1.wav").arg(++n);
            exportRange(log, c.from, c.to, dest);
            const QByteArray file = fileBytes(dest);
            const QByteArray fmt = riffChunk(file, "fmt ");
            const QByteArray fact = riffChunk(file, "fact");
            ASSERT_GE(fmt.size(), 16);
            ASSERT_EQ(fact.size(), 4);
            EXPECT_EQ(qFromLittleEndian<quint16>(fmt.constData()), 17);
            const qint64 frames = qint64(c.to - c.from) * rate;
            EXPECT_EQ(qFromLittleEndian<quint32>(fact.constData()), quint32(frames));   // ends at the asked frame
            // A block: 4 header bytes a channel, then two samples a byte.
            const int blockAlign = qFromLittleEndian<quint16>(fmt.constData() + 12);
            const int framesPerBlock = (blockAlign - 4 * format.channels) * 2 / format.channels + 1;
            const QByteArray exported = outsideDecode(dest);
            ASSERT_GE(exported.size(), frames * frameBytes);
            const qint64 start = qint64(c.from - 36000) * rate;
            for (qint64 k = 0; k < frames; k += framesPerBlock)
                ASSERT_EQ(exported.mid(k * frameBytes, frameBytes).toHex(),
                          recording.mid((start + k) * frameBytes, frameBytes).toHex())
                    << "export frame " << k;
        }
    }
}

// A WMA log's production format needs the profile file: the library uses the installed one, as
// the capture program does. Its mono samples are the frame index's low 16 bits, a sawtooth whose
// falls show where the exported audio was recorded.
TEST_F(ReadBackTest, WmaLogsExportTheirSeconds)
{
    const int rate = 22050;
    fixture::FixtureLog log(m_dir + QStringLiteral("/wma"), fixture::Kind::Wma, rate, 1, 120);
    log.setBaseDay(D0);
    log.writeSpan(D0, 36000, 36060);
    log.setRange(D0, 36000, D0, 36030);
    const QString dest = m_dir + QStringLiteral("/export.wma");
    const AvplayRun r = exportRange(log, 36020, 36040, dest);   // over a segment join
    EXPECT_TRUE(r.out.contains(QStringLiteral("SampleRate=22050;Channels=1;BitRate=32"))) << r.out.toStdString();
    const std::optional<double> duration = testsupport::ffprobeDuration(dest);
    ASSERT_TRUE(duration);
    // WMA holds whole frames of 2048 samples at this rate, and one of silence after the audio
    // completes the last one.
    const double wmaTail = 2.0 * 2048 / rate;
    EXPECT_GE(*duration, 19.99);   // as the container states it
    EXPECT_LE(*duration, 20.0 + wmaTail + 0.01);
    const QByteArray pcm = outsideDecode(dest);
    const auto* s = reinterpret_cast<const qint16*>(pcm.constData());
    const qint64 frames = pcm.size() / 2;
    EXPECT_GE(frames, 20 * rate);
    EXPECT_LE(frames, 20 * rate + 2 * 2048);
    // The falls from 32767 to -32768, smoothed by the codec over a few samples.
    std::vector<qint64> falls;
    for (qint64 i = 8; i < frames; ++i)
        if (s[i - 8] > 8000 && s[i] < -8000 && s[i - 1] >= -8000)
            falls.push_back(i);
    std::vector<qint64> expected;
    for (qint64 at = (32768 - log.frameAt(D0, 36020) % 65536 + 65536) % 65536; at < 20 * rate; at += 65536)
        expected.push_back(at);
    ASSERT_EQ(falls.size(), expected.size());
    for (size_t k = 0; k < falls.size(); ++k)
        EXPECT_NEAR(double(falls[k]), double(expected[k]), 32) << "fall " << k;
}

// A WMA file of a writer that ran on past its segment's span holds recorded audio there, which is
// read whole as the other formats' is; what its codec adds after that audio (the rest of its last
// frame and a frame of silence, 2,048 frames and more at 44.1 kHz) is none, and the next file's
// audio follows the file's own at once. The export's counter runs on without a break in place.
TEST_F(ReadBackTest, AWmaFileThatRanOnPastItsSpanGivesItsAudioWithoutItsPadding)
{
    const int rate = 44100;
    fixture::FixtureLog log(m_dir + QStringLiteral("/ranon"), fixture::Kind::WavPcm, rate, 1, 120);
    log.addOutput(fixture::Kind::Wma);
    log.setBaseDay(D0);
    const qint64 longer = 31 * rate + 1234;   // the file of 10:00:00 holds 1.028 s past its span
    log.writeSegment(D0, 10, 0, longer);
    log.writeSegment(D0, 10, 1, -1, log.frameAt(D0, 36000) + longer);
    log.setRange(D0, 36000, D0, 36030);
    // From 10:00:20 to the first file's end, then the next file's first ten seconds.
    expectSecondOutputExportInPlace(log, 36020, 36040, longer - 20 * rate + 10 * rate);
}

// MP2 states nothing of its length: a file decodes to its audio, the rest of the frame the audio
// and the writer's 512 frames of silence end in, less the decoder's lead of 481 frames; up to 1,182
// frames more. A full segment of 15 minutes at 22.05 kHz decodes to 1,175 more, which is no audio of
// an older recording that ran on past its span: the export across its end holds the seconds asked
// for with the counter in place.
TEST_F(ReadBackTest, AFullMp2SegmentGivesItsSpanWhateverItsLastFramePads)
{
    const int rate = 22050;
    fixture::FixtureLog log(m_dir + QStringLiteral("/mp2"), fixture::Kind::WavPcm, rate, 1, 4);
    log.addOutput(fixture::Kind::Mp2);
    log.setBaseDay(D0);
    log.writeSegment(D0, 10, 0);
    log.writeSegment(D0, 10, 1, 20 * rate);
    log.setRange(D0, 36000, D0, 36900);
    expectSecondOutputExportInPlace(log, 36890, 36910, 20 * rate);
}

TEST_F(ReadBackTest, TheWmaProfileFileIsTheInstalledOneUntilAHostSetsAnother)
{
    using avclient::CAVClient;
    EXPECT_EQ(QString::fromStdString(CAVClient::WMAPrxFile()), CAudioWMA::InstalledProfileFile());
    const std::string own = (m_dir + QStringLiteral("/own.prx")).toStdString();
    CAVClient::setWMAPrxFile(own);
    {
        const CAVClient another;
        EXPECT_EQ(CAVClient::WMAPrxFile(), own);
    }
    CAVClient::setWMAPrxFile(CAudioWMA::InstalledProfileFile().toStdString());
}

}  // namespace
