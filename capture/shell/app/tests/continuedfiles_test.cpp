// The capture program as built records an hour-long segment it starts late in, is stopped, starts
// again, is killed (SIGKILL) in the middle of the segment and starts once more. The files it
// leaves pass the outside checkers: the Ogg output's every page has a right checksum and it reads
// whole and each run's audio at its time, in our reader as in oggdec; the MP2 output, which began
// with minutes of silent frames, states the length it decodes to (ffprobe, mediainfo); the MP3
// output's LAME tag holds the checksum of its frames after the continuation was appended.
#include "capture/shell/app/tests/programrun.h"
#include "capture/shell/app/tests/segmentaudio.h"
#include "shared/audiofiles/codeckit/mpegaudioframes.h"
#include "shared/audiofiles/codeckit/oggpages.h"
#include "testsupport/oggchain.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/polling.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

extern "C" {
#include <libavutil/crc.h>
}

namespace {

using namespace segmentaudio;

constexpr int kWaitMs = 120000;
constexpr int kOggRate = 22050;
constexpr int kMp2Rate = 22050;   // MPEG-2 layer II at 64 kbit/s: 417.96 bytes a frame, mostly padded

const Output kPcm{"PCM WAV", [] { return enginetest::wavFormat(kRate, 1); }, "000000a.wav", Kind::Wav, 0, 0};
const Output kOgg{"Ogg Vorbis", [] { return enginetest::codecFormat(8, kOggRate, 1, 48); }, "000000b.ogg", Kind::Ogg,
                  2000, 0.02};
const Output kMp2{"MP2", [] { return enginetest::codecFormat(32, kMp2Rate, 1, 64); }, "000000c.mp2", Kind::Mpeg, 0, 0};
const Output kMp3{"MP3", [] { return enginetest::codecFormat(4, kRate, 1, 32); }, "000000d.mp3", Kind::Mpeg, 0, 0};

// A zone where the hour's one segment began 5 to 50 minutes ago: the first run's files begin with
// minutes of silence and the test ends long before the segment does.
QByteArray zoneLateInTheHour()
{
    const int minute = QDateTime::currentDateTimeUtc().time().minute();
    return minute >= 5 && minute < 50 ? QByteArrayLiteral("UTC") : QByteArrayLiteral("Asia/Kolkata");   // +05:30
}

struct RunSpan {
    double start;   // seconds of the segment
    double end;
};

// Each run's audio in the PCM output: the frame counter starts from 0 in every run and goes on by
// one (from 65535 to 0 too) while the run records.
std::vector<RunSpan> runsIn(const std::vector<qint16>& pcm)
{
    std::vector<RunSpan> runs;
    for (size_t i = 0; i + 1 < pcm.size(); ++i) {
        if (!(pcm[i] == 0 && pcm[i + 1] == 1 && (i == 0 || quint16(pcm[i - 1]) != 0xFFFF)))
            continue;
        size_t j = i + 1;
        while (j < pcm.size() && quint16(pcm[j]) == quint16(pcm[j - 1] + 1))
            ++j;
        runs.push_back({double(i) / kRate, double(j) / kRate});
        i = j - 1;
    }
    return runs;
}

// Whether the LAME tag of an MP3's Info frame holds the checksum of the frames after it.
bool musicChecksumHolds(const QString& path)
{
    codeckit::MpegStream s;
    if (!codeckit::scanMpegStream(path, &s) || s.infoOffset < 0)
        return false;
    const QByteArray all = readAll(path);
    const auto* p = reinterpret_cast<const uchar*>(all.constData() + s.infoOffset);
    const int tag = s.infoTagOffset;
    const quint32 flags = quint32(p[tag + 4]) << 24 | quint32(p[tag + 5]) << 16 | quint32(p[tag + 6]) << 8 | p[tag + 7];
    const int lame = tag + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    const QByteArray frames = all.mid(s.framesOffset, s.end - s.framesOffset);
    return quint16(p[lame + 32] << 8 | p[lame + 33])
        == av_crc(av_crc_get_table(AV_CRC_16_ANSI_LE), 0, reinterpret_cast<const uint8_t*>(frames.constData()),
                  size_t(frames.size()));
}

class HarvestorContinuedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_VIRTUAL_DEVICES", "in:ramp:frames;out:sink");
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_root = testsupport::makeTempFolder(QStringLiteral("continuedfiles"));
        m_log = m_root + QStringLiteral("/Log1");
        ASSERT_TRUE(QDir().mkpath(m_log));
        ASSERT_TRUE(programrun::seedOneLog(m_log, QStringLiteral("Continued"), 1,
                                           {kPcm.format(), kOgg.format(), kMp2.format(), kMp3.format()}, kRate, 1));
        // The MP3 output is read after the last end in order: that end converts it.
        ASSERT_TRUE(programrun::waitForEveryConversionAtTheEnd());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), m_root + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("TZ"), QString::fromLatin1(zoneLateInTheHour()));
    }

    // Starts the program and waits until it has recorded a second of its own audio, after it has
    // said how the segment's files begin (a fresh segment or a continued one).
    std::unique_ptr<QProcess> startAndRecord(const char* note)
    {
        const int before = timesLogged(note);
        auto p = programrun::start(QStringLiteral(HARVESTOR_PROGRAM), m_env);
        EXPECT_TRUE(p->waitForStarted(30000));
        EXPECT_TRUE(testsupport::pollUntil([&] { return timesLogged(note) > before; }, kWaitMs)) << note;
        const QString pcm = pathOf(kPcm, true);
        const QString ogg = pathOf(kOgg, true);
        const qint64 began = QFileInfo(pcm).size();
        const qint64 oggBegan = QFileInfo(ogg).size();
        EXPECT_TRUE(testsupport::pollUntil([&] { return QFileInfo(pcm).size() >= began + 2 * kRate; }, kWaitMs))
            << "the run records nothing";
        // The outputs of a buffer are written one after another: a kill before the Ogg output has
        // audio pages of the run would find the run missing there, as a kill loses what has not
        // reached the disk. Past the stream's header pages, the run's first audio is there.
        EXPECT_TRUE(testsupport::pollUntil([&] { return QFileInfo(ogg).size() >= oggBegan + 6000; }, kWaitMs))
            << "the run writes no Ogg audio";
        return p;
    }

    int timesLogged(const char* text) const { return programrun::timesLogged(m_log, text); }

    // An output's file of the segment, under its final name or, while a run writes it, its temporary.
    QString pathOf(const Output& output, bool temporary) const
    {
        QDirIterator it(m_log, {QStringLiteral("*a.wav"), QStringLiteral(".*a.wav.part")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        if (!it.hasNext())
            return {};
        const QFileInfo pcm(it.next());
        const QString name = pcm.fileName().remove(QLatin1Char('.')).left(6) + QLatin1String(output.file).mid(6);
        return pcm.path() + QLatin1Char('/') + (temporary ? QLatin1Char('.') + name + QStringLiteral(".part") : name);
    }

    void stopInOrder(QProcess& p) { programrun::stopInOrder(p); }

    QString m_root;
    QString m_log;
    QProcessEnvironment m_env;
};

TEST_F(HarvestorContinuedFiles, AStopAndAKillInTheSegmentLeaveFilesTheOutsideReadersReadWhole)
{
    const char* fresh = "the segment's files begin with";
    const char* continued = "keep the earlier recording of it";
    auto first = startAndRecord(fresh);
    stopInOrder(*first);
    auto second = startAndRecord(continued);
    ::kill(pid_t(second->processId()), SIGKILL);
    ASSERT_TRUE(second->waitForFinished(30000));
    auto third = startAndRecord(continued);
    stopInOrder(*third);

    const QString hour = QFileInfo(pathOf(kPcm, false)).path();
    const QStringList hidden = QDir(hour).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join(QLatin1Char(' ')).toStdString();
    const std::vector<qint16> pcm = decoded(pathOf(kPcm, false));
    const std::vector<RunSpan> runs = runsIn(pcm);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_GT(runs[0].start, 5 * 60 - 5) << "the first run began minutes into the segment";

    {
        SCOPED_TRACE(kOgg.name);
        const QString ogg = pathOf(kOgg, false);
        EXPECT_EQ(testsupport::oggPageProblems(readAll(ogg)), QStringList());
        EXPECT_EQ(testsupport::ogginfoProblems(ogg), QStringList());
        codeckit::OggChain chain;
        ASSERT_TRUE(codeckit::scanOggChain(ogg, &chain));
        EXPECT_EQ(chain.serials.size(), 3) << "each run wrote a stream of its own";
        // Whole in our reader, sample for sample as the Vorbis tools read it.
        QString problem;
        const std::vector<qint16> outside = testsupport::oggdecSamples(ogg, &problem);
        ASSERT_EQ(qint64(outside.size()), chain.frames) << problem.toStdString();
        CodecFileObject reader;
        reader.SetArrayFormat(kOggRate, 1);
        reader.OpenForReading(ogg);
        EXPECT_EQ(reader.TotalSamples(), chain.frames);
        std::vector<qint16> ours;
        for (QList<qint16> got; !(got = reader.ReadSamples(kOggRate)).isEmpty();)
            ours.insert(ours.end(), got.begin(), got.end());
        ASSERT_EQ(ours.size(), outside.size());
        EXPECT_LE(testsupport::largestDifference(ours, outside), 1);
        // As long as the PCM output, and each run's audio where the PCM output has it (looked for
        // in the silence before it, where the run before ended long enough before it to be silent).
        const std::vector<qint16> samples = decoded(ogg);
        EXPECT_NEAR(double(samples.size()) / kRate, double(pcm.size()) / kRate, kOgg.tolerance);
        for (size_t run = 0; run < runs.size(); ++run) {
            const double from = run == 0 ? runs[0].start - 1 : runs[run - 1].end + 0.1;
            if (runs[run].start - from > 0.2) {
                EXPECT_NEAR(onsetSeconds(samples, from, kOgg), runs[run].start, kOgg.tolerance) << "run " << run + 1;
            }
        }
    }
    {
        SCOPED_TRACE(kMp2.name);
        const QString mp2 = pathOf(kMp2, false);
        codeckit::MpegStream stream;
        ASSERT_TRUE(codeckit::scanMpegStream(mp2, &stream));
        const double seconds = double(stream.frames) * stream.first.samplesPerFrame / kMp2Rate;
        const std::optional<double> probed = testsupport::ffprobeDuration(mp2);
        ASSERT_TRUE(probed.has_value());
        EXPECT_NEAR(*probed, seconds, 0.05);
        const testsupport::OutsideRun info =
            testsupport::runOutside(QStringLiteral("mediainfo"), {QStringLiteral("--Inform=Audio;%Duration%"), mp2});
        ASSERT_TRUE(info.ran) << info.problem.toStdString();
        EXPECT_NEAR(QString::fromUtf8(info.out).trimmed().toDouble() / 1000, seconds, 0.05) << info.out.constData();
    }
    {
        SCOPED_TRACE(kMp3.name);
        const QString mp3 = pathOf(kMp3, false);
        // The program writes no ID3 tag, which mp3val remarks on.
        QStringList problems = testsupport::mp3valProblems(mp3);
        problems.removeIf([](const QString& line) { return line.contains(QStringLiteral("No supported tags")); });
        EXPECT_EQ(problems, QStringList());
        EXPECT_TRUE(musicChecksumHolds(mp3));
    }
}

}  // namespace
