// Ogg Vorbis files continued as chains of streams. Every page keeps a right checksum, the page that
// ends a stream a writer died in too; every link reads whole and at its frames, from the start and
// after a seek, as the Vorbis tools' own decoder reads the file; a page whose checksum an earlier
// version stored byte-swapped at a link's end reads whole as well; a stream a writer died in before
// its first audio page is left out of the chain.
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/codeckit/oggpages.h"
#include "testsupport/oggchain.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::largestDifference;
using testsupport::OggLink;

struct Case {
    const char* name;
    int rate;
    int channels;
    int kbps;   // 0: quality-driven
};

// The most audio a dead writer's Ogg stream may lack of what it was given: what the Vorbis encoder
// holds back to look ahead (0.05 to 0.08 s in these formats; 0.45 to 0.47 s were missing while the
// muxer kept its pages back).
constexpr double kLookAheadSeconds = 0.1;

const Case kCases[] = {
    {"Mono22k", 22050, 1, 48},
    {"Stereo44k", 44100, 2, 128},
    {"Stereo48kQuality", 48000, 2, 0},
};

// A writer that dies (no close, no destructors) after writing seconds of a tone a quarter second
// at a time: its stream has no end, its last page may be cut off.
void writeAndDie(const QString& path, const Case& c, bool continuing, double seconds)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CodecFileObject f;
        f.SetFormatOGG(c.rate, c.channels, c.kbps);
        f.SetArrayFormat(c.rate, c.channels);
        if (continuing)
            f.ContinueWriting(path, CodecFileObject::codecOGG);
        else
            f.CreateForWriting(path, CodecFileObject::codecOGG);
        const qsizetype step = c.rate / 4 * c.channels;
        const QList<qint16> samples(qsizetype(seconds * c.rate) * c.channels, qint16(3000));
        for (qsizetype at = 0; at < samples.size(); at += step)
            f.WriteSamples(samples.constData() + at, std::min(step, samples.size() - at));
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
}

qint64 continueWith(const QString& path, const Case& c, double silenceSeconds, double toneSeconds, double hz)
{
    return testsupport::writeOggChain(path, c.rate, c.channels, c.kbps, {OggLink{silenceSeconds, toneSeconds, hz}}, true);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// This kit's reader: the whole file, or `frames` from a position.
std::vector<qint16> ours(const QString& path, const Case& c, qint64 from = 0, qint64 frames = -1)
{
    CodecFileObject f;
    f.SetArrayFormat(c.rate, c.channels);
    f.OpenForReading(path);
    if (from > 0) {
        EXPECT_EQ(f.Seek(from, CodecFileObject::seekFromStart), from);
    }
    std::vector<qint16> all;
    while (frames < 0 || qint64(all.size()) < frames * c.channels) {
        const QList<qint16> got = f.ReadSamples(c.rate);
        if (got.isEmpty())
            break;
        all.insert(all.end(), got.begin(), got.end());
    }
    if (frames >= 0 && qint64(all.size()) > frames * c.channels)
        all.resize(size_t(frames * c.channels));
    return all;
}

qint64 statedFrames(const QString& path, const Case& c)
{
    CodecFileObject f;
    f.SetArrayFormat(c.rate, c.channels);
    f.OpenForReading(path);
    return f.TotalSamples();
}

std::vector<qint16> oggdec(const QString& path)
{
    QString problem;
    const std::vector<qint16> samples = testsupport::oggdecSamples(path, &problem);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    return samples;
}

// The offsets of the pages that end a stream before the file's end.
QList<qsizetype> linkEndPages(const QByteArray& bytes)
{
    QList<qsizetype> ends;
    for (qsizetype at = 0; at + 27 <= bytes.size();) {
        const int segments = quint8(bytes[at + 26]);
        qsizetype length = 27 + segments;
        for (int s = 0; s < segments; ++s)
            length += quint8(bytes[at + 27 + s]);
        if ((quint8(bytes[at + 5]) & 0x04) && at + length < bytes.size())
            ends << at;
        at += length;
    }
    return ends;
}

class OggChains : public ::testing::TestWithParam<Case> {};

TEST_P(OggChains, AStreamAWriterDiedInIsEndedWithARightChecksumAndReadsWhole)
{
    const Case& c = GetParam();
    const QString path = QDir(testsupport::makeTempFolder(QStringLiteral("died"))).filePath(QStringLiteral("seg.ogg"));
    writeAndDie(path, c, false, 2.0);
    codeckit::OggChain died;
    ASSERT_TRUE(codeckit::scanOggChain(path, &died));
    ASSERT_GE(died.unendedPage, 0) << "the writer's stream has an end";
    // Continued after the dead writer's stream, then after one more that a writer died in.
    continueWith(path, c, 0, 1.0, 550);
    writeAndDie(path, c, true, 1.5);
    continueWith(path, c, 0.5, 1.0, 770);
    const QByteArray bytes = readAll(path);
    EXPECT_EQ(testsupport::oggPageProblems(bytes), QStringList());
    EXPECT_EQ(testsupport::ogginfoProblems(path), QStringList());
    EXPECT_EQ(linkEndPages(bytes).size(), 3);
    // FFmpeg finds no damaged page (its reading of the links' junctions is its own affair).
    const testsupport::OutsideRun ffmpeg = testsupport::ffmpegDecode(path);
    EXPECT_TRUE(ffmpeg.ran) << ffmpeg.problem.toStdString();
    EXPECT_FALSE(ffmpeg.err.contains("CRC") || ffmpeg.err.contains("checksum")) << ffmpeg.err.toStdString();
    codeckit::OggChain chain;
    ASSERT_TRUE(codeckit::scanOggChain(path, &chain));
    ASSERT_EQ(chain.serials.size(), 4);
    const std::vector<qint16> reference = oggdec(path);
    EXPECT_EQ(qint64(reference.size()), chain.frames * c.channels) << "the outside decoder reads every link's frames";
    const std::vector<qint16> read = ours(path, c);
    ASSERT_EQ(read.size(), reference.size());
    EXPECT_LE(largestDifference(read, reference), 1);
    EXPECT_EQ(statedFrames(path, c), chain.frames);
}

TEST_P(OggChains, EveryLinkReadsWholeAtItsFramesFromTheStartAndAfterASeek)
{
    const Case& c = GetParam();
    const QString path = QDir(testsupport::makeTempFolder(QStringLiteral("links"))).filePath(QStringLiteral("seg.ogg"));
    const qint64 total = testsupport::writeOggChain(path, c.rate, c.channels, c.kbps,
                                                    {OggLink{0, 1.5, 440}, OggLink{0.7, 1.0, 660}, OggLink{0, 0.5, 880}});
    const qint64 first = qint64(1.5 * c.rate);
    const qint64 second = first + qint64(0.7 * c.rate) + c.rate;
    codeckit::OggChain chain;
    ASSERT_TRUE(codeckit::scanOggChain(path, &chain));
    ASSERT_EQ(chain.serials.size(), 3);
    ASSERT_EQ(chain.frames, total) << "the links' granule positions";
    EXPECT_EQ(statedFrames(path, c), total);
    const std::vector<qint16> reference = oggdec(path);
    ASSERT_EQ(qint64(reference.size()), total * c.channels);
    const std::vector<qint16> read = ours(path, c);
    ASSERT_EQ(read.size(), reference.size());
    EXPECT_LE(largestDifference(read, reference), 1);
    // From anywhere, the frames that lie there: inside a link, at a link's first and last frame
    // (from the second link's first frame on past its silence into its tone).
    for (const qint64 at : {qint64(1000), first - c.rate / 2, first - 1, first, second - 1, second, total - c.rate / 2}) {
        SCOPED_TRACE(at);
        const qint64 frames = std::min<qint64>(c.rate, total - at);
        const std::vector<qint16> got = ours(path, c, at, frames);
        ASSERT_EQ(qint64(got.size()), frames * c.channels);
        const std::vector<qint16> there(reference.begin() + at * c.channels, reference.begin() + (at + frames) * c.channels);
        EXPECT_LE(largestDifference(got, there), 1);
    }
}

// A page at a link's end whose checksum is exactly the byte-swap of the right one (as an earlier
// version stored it) reads as if it were right; a checksum damaged any other way loses the page.
TEST_P(OggChains, APageWhoseChecksumWasStoredByteSwappedReadsWhole)
{
    const Case& c = GetParam();
    const QString folder = testsupport::makeTempFolder(QStringLiteral("swapped"));
    const QString path = QDir(folder).filePath(QStringLiteral("seg.ogg"));
    writeAndDie(path, c, false, 2.0);
    continueWith(path, c, 0, 1.0, 550);
    const QByteArray good = readAll(path);
    const QList<qsizetype> ends = linkEndPages(good);
    ASSERT_EQ(ends.size(), 1);
    const std::vector<qint16> whole = ours(path, c);
    ASSERT_EQ(qint64(whole.size()), statedFrames(path, c) * c.channels);

    QByteArray swapped = good;
    std::reverse(swapped.begin() + ends[0] + 22, swapped.begin() + ends[0] + 26);
    QByteArray damaged = good;
    damaged[ends[0] + 22] = char(quint8(damaged[ends[0] + 22]) ^ 0x5a);
    for (const auto& [name, bytes, readsWhole] : {std::tuple{"swapped", swapped, true}, std::tuple{"damaged", damaged, false}}) {
        SCOPED_TRACE(name);
        const QString copy = QDir(folder).filePath(QLatin1String(name) + QStringLiteral(".ogg"));
        QFile f(copy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ASSERT_EQ(testsupport::oggPageProblems(bytes).size(), 1);
        const std::vector<qint16> read = ours(copy, c);
        if (readsWhole) {
            EXPECT_EQ(read, whole);
            EXPECT_EQ(statedFrames(copy, c) * c.channels, qint64(whole.size()));
        } else {
            EXPECT_LT(read.size(), whole.size());
        }
        EXPECT_EQ(readAll(copy), bytes) << "a reader never writes";
    }
}

// Where the last stream begins, and where its header pages (granule position 0) end.
std::pair<qsizetype, qsizetype> lastStreamHeaders(const QByteArray& bytes)
{
    qsizetype begins = -1;
    qsizetype headersEnd = -1;
    for (qsizetype at = 0; at + 27 <= bytes.size();) {
        const int segments = quint8(bytes[at + 26]);
        qsizetype length = 27 + segments;
        for (int s = 0; s < segments; ++s)
            length += quint8(bytes[at + 27 + s]);
        qint64 granule = 0;
        std::memcpy(&granule, bytes.constData() + at + 6, 8);
        if (quint8(bytes[at + 5]) & 0x02)
            begins = at;
        if (at >= begins && granule == 0)
            headersEnd = at + length;
        at += length;
    }
    return {begins, headersEnd};
}

// A writer that dies after its stream's first page or its headers, before any audio page (the
// kill falls between the headers and the first audio reaching the disk): the next writer's stream
// takes that stream's place. A stream of headers alone inside a chain keeps the Vorbis tools'
// decoder from opening the file at all.
TEST_P(OggChains, AStreamAWriterDiedInBeforeItsFirstAudioPageIsLeftOutAndTheFileReadsWhole)
{
    const Case& c = GetParam();
    for (const bool headersWhole : {false, true}) {
        SCOPED_TRACE(headersWhole ? "headers whole" : "first page only");
        const QString path = QDir(testsupport::makeTempFolder(QStringLiteral("audioless"))).filePath(QStringLiteral("seg.ogg"));
        writeAndDie(path, c, false, 2.0);
        continueWith(path, c, 0, 1.0, 550);
        const qsizetype before = readAll(path).size();
        writeAndDie(path, c, true, 1.0);
        const auto [begins, headersEnd] = lastStreamHeaders(readAll(path));
        ASSERT_EQ(begins, before);
        ASSERT_GT(headersEnd, begins);
        ASSERT_TRUE(QFile::resize(path, headersWhole ? headersEnd : headersEnd - 1));
        codeckit::OggChain died;
        ASSERT_TRUE(codeckit::scanOggChain(path, &died));
        EXPECT_EQ(died.serials.size(), 2);
        EXPECT_EQ(died.end, before);
        EXPECT_LT(died.unendedPage, 0);

        continueWith(path, c, 0.5, 1.0, 770);
        const QByteArray bytes = readAll(path);
        EXPECT_EQ(testsupport::oggPageProblems(bytes), QStringList());
        EXPECT_EQ(testsupport::ogginfoProblems(path), QStringList());
        codeckit::OggChain chain;
        ASSERT_TRUE(codeckit::scanOggChain(path, &chain));
        EXPECT_EQ(chain.serials.size(), 3);
        EXPECT_EQ(linkEndPages(bytes).size(), 2);
        const std::vector<qint16> reference = oggdec(path);
        EXPECT_EQ(qint64(reference.size()), chain.frames * c.channels);
        const std::vector<qint16> read = ours(path, c);
        ASSERT_EQ(read.size(), reference.size());
        EXPECT_LE(largestDifference(read, reference), 1);
    }
}

// A writer that dies keeps every page of what it was given but the audio its encoder holds back
// (its look-ahead): the muxer's open page is ended and every page it holds is written with each
// buffer, not a quarter or half a second later. The pages keep rising granule positions and right
// checksums, and the stream, ended as a continuation or recovery ends it, reads whole outside.
TEST_P(OggChains, AWriterThatDiesLosesNoPageOfWhatItWasGiven)
{
    const Case& c = GetParam();
    const QString path = QDir(testsupport::makeTempFolder(QStringLiteral("pages"))).filePath(QStringLiteral("seg.ogg"));
    writeAndDie(path, c, false, 2.0);
    codeckit::OggChain died;
    ASSERT_TRUE(codeckit::scanOggChain(path, &died));
    ASSERT_GE(died.unendedPage, 0);
    const qint64 given = qint64(2.0 * c.rate);
    EXPECT_LE(died.frames, given);
    EXPECT_GE(died.frames, given - qint64(kLookAheadSeconds * c.rate)) << "frames on the disk of " << given;

    const QByteArray bytes = readAll(path);
    qint64 granule = 0;
    int pages = 0;
    for (qsizetype at = 0; at + 27 <= bytes.size(); ++pages) {
        qint64 position = 0;
        std::memcpy(&position, bytes.constData() + at + 6, 8);
        if (position != -1) {
            EXPECT_GE(position, granule) << "page " << pages;
            granule = position;
        }
        const int segments = quint8(bytes[at + 26]);
        qsizetype length = 27 + segments;
        for (int s = 0; s < segments; ++s)
            length += quint8(bytes[at + 27 + s]);
        at += length;
    }
    EXPECT_EQ(granule, died.frames);
    EXPECT_LE(pages, 3 + 2 * 8 + 2) << "headers, then a page or two for each of the eight buffers";

    ASSERT_TRUE(codeckit::endOggStream(path, died.unendedPage));
    EXPECT_EQ(testsupport::oggPageProblems(readAll(path)), QStringList());
    EXPECT_EQ(testsupport::ogginfoProblems(path), QStringList());
    EXPECT_EQ(qint64(oggdec(path).size()), died.frames * c.channels);
    const testsupport::OutsideRun ffmpeg = testsupport::ffmpegDecode(path);
    EXPECT_EQ(ffmpeg.exitCode, 0) << ffmpeg.problem.toStdString() << ffmpeg.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, OggChains, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
