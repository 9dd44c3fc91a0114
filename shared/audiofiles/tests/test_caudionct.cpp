// The codec audio class over real files: round trips, seeking, bad input, indirect writing and close faults.
#include "platform/profile/inifile.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/audiofiles/tests/codectestsupport.h"
#include "shared/audiofiles/tests/wavtestutil.h"
#include "shared/general/cbderr.h"
#include "shared/logtypes/iaudiofileeventsink.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

using codectest::ToolFolder;
using codectest::Warnings;

// Test audio shared by the tests below. They rely on its size: interleaved 16-bit samples, so one
// second at the defaults is 44100 * 2 * 2 = 176400 bytes.
QByteArray sweep(double seconds, int rate = 44100, int channels = 2)
{
    return codectest::tone(seconds, rate, channels, 220, 150, 200);
}

// Reads in one-second calls from the current position until a call gives nothing, and appends the
// bytes to out if it is given. The result counts frames of the memory format, not of the file: a
// 44100 Hz file read as 22050 Hz gives about half as many.
qint64 readAllFrames(CAudioNCT& a, QByteArray* out = nullptr)
{
    const WaveFormatRecord mem = a.MemFormat();
    // One second of audio plus 64 spare bytes, so a read that returns slightly too much is
    // reported by the size check below before it runs past the buffer.
    QByteArray buffer(qsizetype(mem.nAvgBytesPerSec) + 64, '\0');
    qint64 bytes = 0;
    // The bound ends the test if a faulty reader keeps returning data and never reports the end.
    for (int guard = 0; guard < 10000; ++guard) {
        const qint32 got = a.ReadAudioData(buffer.data(), 1.0f);
        EXPECT_GE(got, 0);
        EXPECT_LE(got, qint32(mem.nAvgBytesPerSec));
        // A negative result has already failed the check above; it must not be added to the byte
        // count.
        if (got <= 0)
            break;
        if (out)
            out->append(buffer.constData(), got);
        bytes += got;
    }
    return bytes / mem.nBlockAlign;
}

// One output format and how closely its frame count must match what was written. The name becomes
// the test's suffix, so it may hold letters and digits but no spaces.
struct NctCase {
    const char* name;
    qint32 formatType;
    qint32 bitRate;
    // 1 is PCM and 17 is IMA ADPCM; the formats that are not WAV pass 0.
    qint32 formatTag;
    const char* ext;
    qint64 tolerance;   // frames: 0 exact; ADPCM pads its last block, MP2 keeps its delay and a short tail
};

// The WAV rows have no bit rate and the others no tag, so a new row fills in one of the two. Each
// row runs every TEST_P of NctFiles.
const NctCase kNctCases[] = {
    {"MP3", aftMP3, 128, 0, "mp3", 0},
    {"OGG", aftOGG, 128, 0, "ogg", 0},
    {"MP2", aftMP2, 192, 0, "mp2", 1152 + 512},
    {"WavPCM", aftWAV, 0, 1, "wav", 0},
    {"WavADPCM", aftWAV, 0, 17, "wav", 1017},
};

// Gives each test its own temporary folder, and helpers that write a finished file in the case's
// format and open it again.
class NctFiles : public ::testing::TestWithParam<NctCase> {
protected:
    void SetUp() override { m_dir = testsupport::makeTempFolder(); }

    // Returns an object that is set up but not open, so a test can choose its own path and watch
    // the open fail. Its warnings go to m_warnings, which as a fixture member outlives the object.
    std::shared_ptr<CAudioNCT> writer(const NctCase& c)
    {
        auto a = std::make_shared<CAudioNCT>();
        a->SetFileFormat(c.formatType, 44100, c.bitRate, 2, c.formatTag);
        a->setParent(&m_warnings);
        a->setMemFormat(WaveFormatRecord::pcm(44100, 2));
        return a;
    }
    // Writes a complete file and returns its final path, checking on the way that the target
    // appears at the close and not before. It uses EXPECT because the ASSERT macros need a
    // function that returns void; after a failure it carries on.
    QString write(const NctCase& c, double seconds)
    {
        const QString target = QDir(m_dir).filePath(QStringLiteral("120000a.") + QLatin1String(c.ext));
        auto a = writer(c);
        EXPECT_EQ(a->OpenAudioFile(target, fmWrite), 0);
        EXPECT_TRUE(a->AudioOpen());
        EXPECT_NE(a->RecordedFileName(), target);
        // The temporary file must be in the target's own folder: a plain rename works only within
        // one file system.
        EXPECT_EQ(QFileInfo(a->RecordedFileName()).absolutePath(), QFileInfo(target).absolutePath());
        EXPECT_FALSE(QFileInfo::exists(target));
        const QByteArray audio = sweep(seconds);
        // The step is in bytes, not frames: 44100 bytes are 11025 stereo frames. Three seconds are
        // 529200 bytes and go out in 12 calls.
        for (qsizetype at = 0; at < audio.size(); at += 44100) {   // quarter seconds
            const qint32 n = qint32(std::min<qsizetype>(44100, audio.size() - at));
            EXPECT_EQ(a->WriteAudioData(audio.constData() + at, n), n);
        }
        EXPECT_EQ(a->CloseAudioFile(), 0);
        EXPECT_FALSE(a->AudioOpen());
        EXPECT_TRUE(QFileInfo::exists(target));
        // RecordedFileName still gives the temporary name after the close, which is what lets this
        // line check that the temporary is gone.
        EXPECT_FALSE(QFileInfo::exists(a->RecordedFileName()));
        return target;
    }
    // Opens a finished file for reading in the given memory format. The object is returned even if
    // the open failed, so a test that depends on it checks AudioOpen. It has no parent, so
    // m_warnings holds nothing from readers made here.
    std::shared_ptr<CAudioNCT> reader(const QString& path, int rate = 44100, int channels = 2)
    {
        auto a = std::make_shared<CAudioNCT>();
        a->setMemFormat(WaveFormatRecord::pcm(rate, quint16(channels)));
        EXPECT_EQ(a->OpenAudioFile(path, fmRead), 0);
        a->InitialiseCompression();
        return a;
    }

    QString m_dir;
    Warnings m_warnings;
};

TEST_P(NctFiles, RoundTripReturnsEveryFrame)
{
    const NctCase c = GetParam();
    const QString path = write(c, 3);
    auto a = reader(path);
    ASSERT_TRUE(a->AudioOpen());
    EXPECT_EQ(a->SampleRate(), 44100);
    EXPECT_EQ(a->Channels(), 2);
    if (c.formatType == aftWAV) {
        EXPECT_EQ(a->FormatTag(), c.formatTag);
    }
    const qint64 frames = readAllFrames(*a);
    // ADPCM can only add frames, by filling its last block, so the check is one-sided: for 3 s the
    // count must be at least 132300 and below 133317. The other formats may differ either way, by
    // 0 frames except for MP2.
    if (c.formatTag == 17) {
        EXPECT_GE(frames, 3 * 44100);
        EXPECT_LT(frames, 3 * 44100 + c.tolerance);
    } else {
        EXPECT_LE(std::abs(frames - 3 * 44100), c.tolerance) << frames;
    }
    // The length must agree with the frames actually read, not with the 3 s written. For MP2 the
    // margin is 0.002 + 1664 / 44100, about 0.04 s.
    EXPECT_NEAR(a->AudioLength(), frames / 44100.0, 0.002 + c.tolerance / 44100.0);
    // A further read at the end must give 0 again, not an error and not old data.
    EXPECT_EQ(a->ReadAudioData(QByteArray(176400, 0).data(), 1.0f), 0);
    EXPECT_EQ(a->CloseAudioFile(), 0);
    EXPECT_TRUE(QFileInfo::exists(path));   // closing a reader leaves the file alone
    EXPECT_TRUE(m_warnings.list.isEmpty());
}

// Decodes the whole file once as the reference, then seeks and checks that the audio read there is
// the same audio found at the reported position in the reference.
TEST_P(NctFiles, SeekFractionThenReadMatchesReadingFromTheStart)
{
    const NctCase c = GetParam();
    const QString path = write(c, 3);
    auto a = reader(path);
    QByteArray all;
    readAllFrames(*a, &all);
    const auto* whole = reinterpret_cast<const qint16*>(all.constData());
    // WAV formats must give the same samples after a seek as when read through; the lossy codecs
    // may decode slightly differently after a jump.
    const bool exact = c.formatType == aftWAV;
    for (const float fraction : {0.25f, 0.5f, 0.8f}) {
        a->SeekFraction(fraction);
        const double pos = a->CurrentPosition();
        EXPECT_NEAR(pos, fraction * a->AudioLength(), exact ? 0.03 : 0.05);
        // Room for 0.2 s: 8820 frames of 4 bytes, matching the length asked for in the read below.
        QByteArray part(8820 * 4, '\0');
        ASSERT_GT(a->ReadAudioData(part.data(), 0.2f), 0);
        const auto* p = reinterpret_cast<const qint16*>(part.constData());
        // The reported position as a frame index into the reference: a quarter of 3 s is 0.75 s,
        // frame 33075.
        const qint64 at = std::llround(pos * 44100);
        // Best alignment within one codec frame of the reported position.
        // (CurrentPosition is in seconds from a length in whole milliseconds: allow that rounding.)
        const int range = exact ? 64 : 1152 + 64;
        double best = 1e9;
        // Tries each shift and keeps the smallest error. The fractions keep the search inside the
        // reference: for 0.8 the last frame touched is near 105840 + 1216 + 4000 = 111056, out of
        // about 132300.
        for (int d = -range; d <= range; ++d) {
            double err = 0;
            for (int i = 0; i < 4000; i += 4)
                err += std::abs(int(p[2 * i]) - int(whole[2 * (at + d + i)]));
            // The inner loop compares the left channel of every fourth frame, 1000 samples in all,
            // so this is the mean difference per sample.
            best = std::min(best, err / 1000);
        }
        // A mean below 0.5 means nearly all samples are equal. The limit of 30 leaves room for
        // coding differences but not for audio from another place.
        EXPECT_LT(best, exact ? 0.5 : 30) << fraction;
    }
    // Seeking to the very end is allowed: the position is the length to within one frame, and a
    // read there gives nothing.
    a->SeekFraction(1.0f);
    EXPECT_NEAR(a->CurrentPosition(), a->AudioLength(), 1.0 / 44100 + 1e-6);
    EXPECT_EQ(a->ReadAudioData(QByteArray(176400, 0).data(), 1.0f), 0);
}

// A reader that reads a quarter of a second at a time and then what is left of the file in one call
// gets every frame: the length is the frames' own (not whole milliseconds), read at another rate the
// position is not past the end before the last frame, and a length in float seconds that float
// rounds a hair below its last whole frame still reads that frame (MP2 lengths hit it often).
TEST(CAudioNCTReading, WhatIsLeftInFloatSecondsGetsEveryFrame)
{
    // The file's own rate and channels, then the memory format it is read in; where these differ
    // the reader converts.
    struct Case {
        qint32 type;
        int rate, channels, kbps;
        double seconds;
        int memRate, memChannels;
    };
    const Case cases[] = {
        {aftOGG, 22050, 1, 32, 15.0, 44100, 2},   // read at another rate, as the log processor reads
        {aftOGG, 44100, 2, 128, 2.0 + 333.0 / 44100, 44100, 2},
        {aftMP3, 22050, 1, 32, 15.0, 44100, 2},
        {aftMP3, 44100, 2, 128, 2.0 + 333.0 / 44100, 44100, 2},
        {aftWAV, 44100, 2, 0, 2.0 + 333.0 / 44100, 44100, 2},
        {aftMP2, 44100, 2, 128, 2.0 + 1500.0 / 44100, 44100, 2},  // the last 2327 frames: 2326.99995 as a float
        {aftMP2, 22050, 1, 64, 15.0, 44100, 2},                   // read at another rate
        {aftMP2, 48000, 2, 128, 2.0 + 2000.0 / 48000, 48000, 2},  // the last 2591 frames: 2590.99995 as a float
    };
    const QString dir = testsupport::makeTempFolder();
    int n = 0;
    for (const Case& c : cases) {
        // The trace shows n before it is raised below, so trace 0 belongs to the file whose name
        // starts with 1.
        SCOPED_TRACE(n);
        const QString path = QDir(dir).filePath(QStringLiteral("%1.%2").arg(++n).arg(GetFormatExtension(c.type)));
        {
            // The writer has a scope of its own, so it is closed and destroyed before the reader
            // opens the file.
            CAudioNCT w;
            w.SetFileFormat(c.type, c.rate, c.kbps, c.channels, c.type == aftWAV ? 1 : 0);
            w.setMemFormat(WaveFormatRecord::pcm(c.rate, quint16(c.channels)));
            ASSERT_EQ(w.OpenAudioFile(path, fmWrite), 0);
            const QByteArray audio = sweep(c.seconds, c.rate, c.channels);
            ASSERT_EQ(w.WriteAudioData(audio.constData(), qint32(audio.size())), audio.size());
            ASSERT_EQ(w.CloseAudioFile(), 0);
        }
        CAudioNCT a;
        a.setMemFormat(WaveFormatRecord::pcm(c.memRate, quint16(c.memChannels)));
        ASSERT_EQ(a.OpenAudioFile(path, fmRead), 0);
        const qint64 all = readAllFrames(a);
        // A length rounded to milliseconds would fail here: 2 s and 333 frames are 88533 frames,
        // while 2.008 s would make 88552.8.
        EXPECT_NEAR(a.AudioLength() * c.memRate, double(all), 1e-6);
        // FFmpeg's output is counted with the file's own channels and rate, so the two counts
        // compare only when the reader does not convert.
        if (c.memRate == c.rate && c.memChannels == c.channels) {
            const testsupport::OutsideRun outside = testsupport::ffmpegDecode(path);
            ASSERT_TRUE(outside.ran) << outside.problem.toStdString();
            // FFmpeg gives MP2's first 481 frames too, the filter banks' delay ahead of the audio.
            const qint64 lead = c.type == aftMP2 ? 481 : 0;
            EXPECT_EQ(all, outside.out.size() / (2 * c.channels) - lead) << "what FFmpeg decodes";
        }
        // readAllFrames left the position at the end; the second pass has to start from the
        // beginning.
        a.SeekFraction(0);
        // This many bytes hold half a second of 16-bit audio, twice the longest read below.
        QByteArray buffer(c.memRate * c.memChannels, '\0');
        qint64 frames = 0;
        // What is left, once it is less than a quarter of a second, is read in one last call.
        for (bool last = false; !last;) {
            const double left = a.AudioLength() - a.CurrentPosition();
            last = left < 0.25;
            // The cast to float is the point of the test. A reader that cut 2326.99995 down to
            // 2326 would lose the last frame and fail the comparison below. With nothing left, got
            // is 0 and the loop ends.
            const qint32 got = left > 0 ? a.ReadAudioData(buffer.data(), float(std::min(0.25, left))) : 0;
            if (got <= 0)
                break;
            frames += got / (2 * c.memChannels);
        }
        EXPECT_EQ(frames, all);
    }
}

TEST_P(NctFiles, ReadsIntoAnotherMemoryFormat)
{
    const NctCase c = GetParam();
    const QString path = write(c, 2);
    auto a = reader(path, 22050, 1);
    EXPECT_EQ(a->MemFormat().nSamplesPerSec, 22050u);
    EXPECT_EQ(a->MemFormat().nChannels, 1);
    const qint64 frames = readAllFrames(*a);
    // The tolerance is halved because frames are counted at half the rate; the extra 64 leave room
    // for the rate conversion. For MP2 that is 1664 / 2 + 64 = 896 frames.
    EXPECT_NEAR(double(frames), 22050.0 * 2, c.tolerance / 2.0 + 64);
}

// Opening and closing without a write must remove the temporary and not create the target. The
// listing includes hidden files, so a hidden temporary would be found too.
TEST_P(NctFiles, EmptyWriteLeavesNoFile)
{
    const NctCase c = GetParam();
    const QString target = QDir(m_dir).filePath(QStringLiteral("empty.") + QLatin1String(c.ext));
    auto a = writer(c);
    ASSERT_EQ(a->OpenAudioFile(target, fmWrite), 0);
    EXPECT_EQ(a->CloseAudioFile(), 0);
    EXPECT_TRUE(QDir(m_dir).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(m_warnings.list.isEmpty());
}

TEST_P(NctFiles, BadFilesFailCleanly)
{
    const NctCase c = GetParam();
    const QString dir = m_dir;
    // Makes a file with the case's extension, so each codec's reader gets the bad content. The
    // QFile closes when the lambda returns, which puts the content on disk before the open.
    auto file = [&](const char* name, const QByteArray& content) {
        const QString p = QDir(dir).filePath(QLatin1String(name) + QLatin1String(".") + QLatin1String(c.ext));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return p;
    };
    // Missing or empty: 0 and not open, as readers expect.
    for (const QString& p : {QDir(dir).filePath(QStringLiteral("missing.") + QLatin1String(c.ext)), file("empty", {})}) {
        // A result of 0 from OpenAudioFile does not prove that a file is open; callers have to ask
        // AudioOpen. Reading and asking for the position must still work on such an object and
        // give 0.
        CAudioNCT a;
        EXPECT_EQ(a.OpenAudioFile(p, fmRead), 0);
        EXPECT_FALSE(a.AudioOpen());
        EXPECT_EQ(a.ReadAudioData(QByteArray(176400, 0).data(), 1.0f), 0);
        EXPECT_EQ(a.CurrentPosition(), 0);
    }
    // Not audio: a negative result.
    for (const QString& p : {file("text", QByteArray("no audio here\n").repeated(100)), file("zeros", QByteArray(8000, '\0'))}) {
        CAudioNCT a;
        // Content that is present but not audio must be told apart from a missing or empty file,
        // hence a negative result here and 0 above.
        EXPECT_LT(a.OpenAudioFile(p, fmRead), 0) << p.toStdString();
        EXPECT_FALSE(a.AudioOpen());
    }
    // Truncated (the headers stay, as when a recording machine stops): what is there is read.
    const QString good = write(c, 2);
    // Keeps the first 70 percent of a 2 s file. The reader must give more than half a second, and
    // no more than the whole file could hold.
    QFile::resize(good, QFileInfo(good).size() * 7 / 10);
    auto a = reader(good);
    const qint64 frames = readAllFrames(*a);
    EXPECT_GT(frames, 44100 / 2);
    EXPECT_LT(frames, 2 * 44100 + c.tolerance);
}

// Writes past a size limit, closes while the limit still holds, then opens the result and checks
// it against what was accepted.
TEST_P(NctFiles, ADiskThatRefusesLeavesTheRecordingUnderItsName)
{
    // A file size limit refuses writes as a full disk does. The file takes nothing after the first
    // refusal (bytes missing in the middle would break its stream), and the close names it as any
    // finished recording: it opens and holds the audio written before, a WAV file with the sizes
    // of what it holds, and no temporary is left.
    const NctCase& c = GetParam();
    const QString target = QDir(m_dir).filePath(QStringLiteral("140000a.") + QLatin1String(c.ext));
    auto a = writer(c);
    ASSERT_EQ(a->OpenAudioFile(target, fmWrite), 0);
    const QByteArray audio = sweep(1);
    qint64 accepted = 0;
    QList<qint32> results;
    // Declared outside the block because the close has to run under the limit, while its result is
    // checked after it.
    qint32 closed = 0;
    {
        // About two seconds of each format fit.
        codectest::FileSizeLimit limit(c.formatType != aftWAV ? 8000 : c.formatTag == 1 ? 400000 : 100000);
        // Six seconds are offered, more than any of the limits holds. For PCM two buffers of
        // 176400 bytes fit in 400000 and the third crosses the limit.
        for (int i = 0; i < 6; ++i) {
            results << a->WriteAudioData(audio.constData(), qint32(audio.size()));
            if (results.last() > 0)
                accepted += audio.size() / 4;
        }
        closed = a->CloseAudioFile();
    }
    ASSERT_LT(results.last(), 0);
    // Finds the first refusal; from there on each write must give the same error, which shows that
    // the object does not resume after a gap.
    const qsizetype firstRefused = results.indexOf(CAudioNCT::resWriteFailed);
    ASSERT_GE(firstRefused, 0);
    for (qsizetype i = firstRefused; i < results.size(); ++i)
        EXPECT_EQ(results[i], CAudioNCT::resWriteFailed) << "write " << i;
    // A negative close does not mean the recording is lost: the folder must then hold exactly one
    // file, under the target's name.
    EXPECT_LT(closed, 0);
    EXPECT_TRUE(m_warnings.has(lawFailedWrite));
    EXPECT_EQ(QDir(m_dir).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(target).fileName()});
    auto r = writer(c);
    ASSERT_EQ(r->OpenAudioFile(target, fmRead), 0);
    const qint64 frames = readAllFrames(*r);
    EXPECT_GT(frames, 0);
    // The refused buffer may have reached the file in part, so up to one second more than the
    // accepted frames is allowed. With two PCM buffers accepted the bound is 88200 + 44100 =
    // 132300.
    EXPECT_LE(frames, accepted + 44100 + c.tolerance);
    EXPECT_NEAR(r->AudioLength(), double(frames) / 44100, 0.2);
    if (c.formatType == aftWAV) {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray raw = file.readAll();
        // The size field follows the four letters and the audio starts 8 bytes after them. The
        // size may fall short of the bytes present, but it must not claim more than there are.
        const qsizetype data = raw.indexOf("data");
        ASSERT_GT(data, 0);
        // Bytes 4 to 7 hold the RIFF size; all ones cannot be the size of a file this small.
        EXPECT_NE(wavtest::u32At(raw, 4), 0xFFFFFFFFu);
        EXPECT_LE(qint64(wavtest::u32At(raw, data + 4)), raw.size() - data - 8);
        EXPECT_GT(wavtest::u32At(raw, data + 4), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, NctFiles, ::testing::ValuesIn(kNctCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- format settings ---------------------------------------------------------------------------

TEST(CAudioNCTFormat, SettingsAndDescriptions)
{
    CAudioNCT a;
    EXPECT_EQ(a.FormatType(), 2);
    EXPECT_EQ(a.FormatTag(), 17);
    // WAV descriptions start with a space and the codec's name and show no bit rate; the others
    // give the bit rate and no name. The text is compared exactly, space included.
    EXPECT_EQ(a.Description(), QStringLiteral(" IMA ADPCM 44,100Hz; Stereo"));
    a.SetFileFormat(aftMP2, 22050, 64, 1, 0);
    EXPECT_EQ(a.Description(), QStringLiteral("22,050Hz; Mono; 64 kbps"));
    a.SetFileFormat(aftWAV, 48000, 0, 2, 1);
    EXPECT_EQ(a.Description(), QStringLiteral(" PCM 48,000Hz; Stereo"));
    a.SetFileFormat(aftMP3, 44100, 128, 2, 0);
    // 128 kbps is 16000 bytes a second, times 3600 seconds.
    EXPECT_DOUBLE_EQ(a.DataSize(3600), 57600000.0);
    a.SetFileFormat(aftWAV, 44100, 0, 2, 17);
    // ADPCM is reckoned as a quarter of 16-bit PCM, with nothing added for headers: 441000 bytes
    // for 10 s.
    EXPECT_DOUBLE_EQ(a.DataSize(10), 10 * 44100 * 2 * 2 / 4.0);
    // This is the size of a 16-bit stereo frame even though the tag is ADPCM.
    EXPECT_EQ(a.GetBlockAlign(), 4);
    EXPECT_TRUE(a.HandleOutOfProcess());
    EXPECT_EQ(a.BufLenSecs(), 0);
    EXPECT_EQ(a.GetLeftOverBuffer().size(), 0);
}

TEST(CAudioNCTFormat, IniKeysAndDefaults)
{
    const QString ini = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("Arvo.ini"));
    CAudioNCT a;
    a.SetFileFormat(aftMP3, 44100, 0, 2, 17);
    a.LoadFormat(ini, QStringLiteral("Output1"));   // nothing there: the defaults
    EXPECT_EQ(a.SampleRate(), 44100);
    EXPECT_EQ(a.Channels(), 2);
    EXPECT_EQ(a.BitRate(), 128);
    EXPECT_EQ(a.FormatTag(), 17);
    // The type is not among the keys that SaveFormat writes, as the list below shows, so the
    // caller has to set it before loading.
    EXPECT_EQ(a.FormatType(), 4);
    a.SetFileFormat(aftMP3, 22050, 64, 1, 0);
    a.SaveFormat(ini, QStringLiteral("Output1"));
    EXPECT_EQ(platform::IniFile::readSection(ini, QStringLiteral("Output1")),
              (QStringList{"SampleRate=22050", "Bitrate=64", "Channels=1", "FormatTag=0"}));
    CAudioNCT b;
    // Rate, bit rate, channels and tag all differ from the saved ones, so the comparison passes
    // only if the load replaces all four. The section name in lower case also shows that its case
    // does not matter.
    b.SetFileFormat(aftMP3, 44100, 0, 2, 17);
    b.LoadFormat(ini, QStringLiteral("output1"));
    EXPECT_TRUE(b.IsSameFormat(&a));
    EXPECT_EQ(b.BitRate(), 64);
    platform::IniFile::writeString(ini, QStringLiteral("Output1"), QStringLiteral("Bitrate"), QStringLiteral("96.5kbps"));
    b.LoadFormat(ini, QStringLiteral("Output1"));
    EXPECT_EQ(b.BitRate(), 96);   // leading number, half to even
}

TEST(CAudioNCTFormat, SameFormatAndCommonFormat)
{
    CAudioNCT mp3;
    mp3.SetFileFormat(aftMP3, 44100, 128, 2, 0);
    auto copy = mp3.CopyFormat();
    EXPECT_TRUE(mp3.IsSameFormat(copy.get()));
    // The cast gives the null a type so that the call can pick an overload. A null format counts
    // as different.
    EXPECT_FALSE(mp3.IsSameFormat(static_cast<const IAudioFormat*>(nullptr)));
    CAudioNCT other;
    other.SetFileFormat(aftMP3, 44100, 96, 2, 0);
    EXPECT_FALSE(mp3.IsSameFormat(&other));
    other.SetFileFormat(aftOGG, 44100, 128, 2, 0);
    EXPECT_FALSE(mp3.IsSameFormat(&other));

    const CommonFormat cf = mp3.CommonFormat();
    EXPECT_EQ(cf.FormatType(), 4);
    EXPECT_EQ(cf.BitRate(), 128);
    EXPECT_EQ(cf.BitsPerSample(), 16);
    CAudioNCT rebuilt;
    // Rebuilds the format from its text form alone, so the text must carry every field that
    // IsSameFormat compares.
    rebuilt.setCommonFormat(*CommonFormat::fromFormatText(cf.FormatText()));
    EXPECT_TRUE(rebuilt.IsSameFormat(&mp3));
    // Setting a null format must leave the earlier one in place, as the next check shows.
    rebuilt.setCommonFormat(static_cast<const CommonFormat*>(nullptr));
    EXPECT_TRUE(rebuilt.IsSameFormat(&mp3));
}

TEST(CAudioNCTFormat, MemFormatRefusesNonPcm)
{
    CAudioNCT a;
    // A valid format that differs from the refused one, so the last checks can tell that the
    // refusal changed nothing.
    a.setMemFormat(WaveFormatRecord::pcm(22050, 1));
    WaveFormatRecord bad = WaveFormatRecord::pcm(44100, 2);
    bad.wFormatTag = 2;
    try {
        a.setMemFormat(bad);
        ADD_FAILURE();
    } catch (const RaisedError& e) {
        // The constant is above the largest qint32, so it needs the cast to compare with the
        // signed Number.
        EXPECT_EQ(e.Number, qint32(0x80042710));
        EXPECT_EQ(e.Description, QStringLiteral("The memory format must be PCM"));
    }
    EXPECT_EQ(a.MemFormat().nSamplesPerSec, 22050u);
    EXPECT_EQ(a.MemFormat().nChannels, 1);
    EXPECT_EQ(a.MemFormat().cbSize, 20);
}

TEST(CAudioNCTFormat, CreationLeavesNoSampleFileBehind)
{
    // Names before and after are compared, so a file made and removed in between goes unnoticed
    // here; the next test watches for that.
    const QStringList before = QDir(QDir::tempPath()).entryList(QDir::Files);
    for (int i = 0; i < 3; ++i) {
        CAudioNCT a;
        a.SetFileFormat(aftWAV, 22050, 0, 1, 17);
        a.InitialiseCompression();
    }
    EXPECT_EQ(QDir(QDir::tempPath()).entryList(QDir::Files), before);
}

TEST(CAudioNCTFormat, AnObjectTouchesNoFileUntilItOpensOne)
{
    // Made on the recorder's event loop: it must not create (and unlink) a sample file.
    const QString temp = testsupport::makeTempFolder(QStringLiteral("ncttemp"));
    const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // Qt takes its temporary folder from TMPDIR on Unix, so the objects below would put a sample
    // file into the watched folder.
    qputenv("TMPDIR", QFile::encodeName(temp));
    // Without the non-blocking flag the read below would wait forever in the good case, where no
    // event arrives.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(temp).constData(), IN_CREATE), 0);
    {
        // The objects are destroyed before the events are read, so a file made by a destructor
        // would be seen too.
        CAudioNCT a;
        CAudioNCT b;
        b.SetFileFormat(aftWAV, 22050, 0, 1, 17);
    }
    char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    // Kept at once, because the close and the calls after it may change errno.
    const int error = errno;
    ::close(watch);
    // Restored before the checks. A variable that was not set is removed again, since an empty one
    // is not the same.
    if (hadTemp)
        qputenv("TMPDIR", savedTemp);
    else
        qunsetenv("TMPDIR");
    EXPECT_EQ(got, -1) << "a file was made in the temporary folder";
    EXPECT_EQ(error, EAGAIN);
}

TEST(CAudioNCTFormat, CloseWithoutOpenChangesNothing)
{
    const QString dir = testsupport::makeTempFolder();
    CAudioNCT a;
    EXPECT_EQ(a.CloseAudioFile(), 0);
    EXPECT_FALSE(a.AudioOpen());
    // Writing without an open file is an error, although closing without one is not.
    EXPECT_EQ(a.WriteAudioData(QByteArray(400, 0).constData(), 400), -1);
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// ---- faults of the close and write paths ------------------------------------------------------

class NctFaults : public ::testing::Test {
protected:
    void SetUp() override { m_dir = testsupport::makeTempFolder(); }
    std::shared_ptr<CAudioNCT> openMp3(const QString& target, bool indirect = false)
    {
        auto a = std::make_shared<CAudioNCT>();
        a->SetFileFormat(aftMP3, 44100, 128, 2, 0);
        // Has to come before the open: with it the recording goes to a temporary WAV, whatever the
        // target's format.
        a->setWriteIndirect(indirect);
        a->setParent(&m_warnings);
        a->setMemFormat(WaveFormatRecord::pcm(44100, 2));
        EXPECT_EQ(a->OpenAudioFile(target, fmWrite), 0);
        return a;
    }
    QString m_dir;
    Warnings m_warnings;
};

TEST_F(NctFaults, FailedRenameKeepsTheRecordingAndSaysSo)
{
    const QString target = QDir(m_dir).filePath(QStringLiteral("130000a.mp3"));
    auto a = openMp3(target);
    const QByteArray audio = sweep(1);
    EXPECT_EQ(a->WriteAudioData(audio.constData(), qint32(audio.size())), audio.size());
    // Makes a folder of the target's name with another folder in it, so the rename at the close
    // cannot replace it.
    QDir().mkpath(target + QStringLiteral("/blocker"));   // something now sits under the target's name
    EXPECT_EQ(a->CloseAudioFile(), CAudioNCT::resRenameFailed);
    EXPECT_TRUE(m_warnings.has(lawCloseFile));
    ASSERT_TRUE(QFileInfo(a->RecordedFileName()).isFile());
    // The recording stays under its temporary name and must be a finished MP3 there, with all
    // 44100 frames.
    CAudioNCT r;
    r.setMemFormat(WaveFormatRecord::pcm(44100, 2));
    ASSERT_EQ(r.OpenAudioFile(a->RecordedFileName(), fmRead), 0);
    EXPECT_EQ(readAllFrames(r), 44100);
}

TEST_F(NctFaults, FailedDeletionOfAnEmptyFileIsReported)
{
    const QString target = QDir(m_dir).filePath(QStringLiteral("130000a.mp3"));
    auto a = openMp3(target);
    // The temporary name turns into a folder that cannot simply be removed.
    QFile::remove(a->RecordedFileName());
    // A folder that is not empty resists both a file removal and a folder removal. No audio was
    // written, so the close takes the deletion path and meets it.
    QDir().mkpath(a->RecordedFileName() + QStringLiteral("/x"));
    EXPECT_EQ(a->CloseAudioFile(), CAudioNCT::resDeleteFailed);
    EXPECT_TRUE(m_warnings.has(lawDeleteFile));
}

TEST_F(NctFaults, UndeletableTargetRefusesTheOpen)
{
    const QString target = QDir(m_dir).filePath(QStringLiteral("130000a.mp3"));
    QDir().mkpath(target + QStringLiteral("/x"));
    CAudioNCT a;
    a.SetFileFormat(aftMP3, 44100, 128, 2, 0);
    a.setParent(&m_warnings);
    // This error is positive, unlike the write errors, so a caller that tests only for negative
    // results would miss it.
    EXPECT_EQ(a.OpenAudioFile(target, fmWrite), 75);   // the deletion's own error
    EXPECT_FALSE(a.AudioOpen());
    ASSERT_TRUE(m_warnings.has(lawDeleteFile));
    EXPECT_EQ(m_warnings.list.first().description, QStringLiteral("Cannot delete audio file:\n") + target);
    EXPECT_EQ(m_warnings.list.first().Source, QStringLiteral("CAudioNCT.OpenWriteFile"));
}

TEST_F(NctFaults, WriteErrorIsNegativeAndWarned)
{
    // A file size limit makes the disk refuse further data, as a full disk would.
    const QString target = QDir(m_dir).filePath(QStringLiteral("130000a.wav"));
    auto a = std::make_shared<CAudioNCT>();
    a->SetFileFormat(aftWAV, 44100, 0, 2, 1);
    a->setParent(&m_warnings);
    a->setMemFormat(WaveFormatRecord::pcm(44100, 2));
    ASSERT_EQ(a->OpenAudioFile(target, fmWrite), 0);
    // Set after the open, so the open itself succeeds. One buffer of 176400 bytes fits in 200000
    // and the second does not.
    codectest::FileSizeLimit limit(200000);
    const QByteArray audio = sweep(1);
    // Keeps the lowest result of the four writes; successful ones are positive and leave it at 0.
    qint32 worst = 0;
    for (int i = 0; i < 4; ++i)
        worst = std::min(worst, a->WriteAudioData(audio.constData(), qint32(audio.size())));
    const qint32 closed = a->CloseAudioFile();
    limit.lift();
    EXPECT_EQ(worst, CAudioNCT::resWriteFailed);
    EXPECT_TRUE(m_warnings.has(lawFailedWrite));
    EXPECT_LT(closed, 0);
    EXPECT_TRUE(QFileInfo::exists(a->RecordedFileName()) || QFileInfo::exists(target));
}

// ---- indirect writing through the conversion tool ----------------------------------------------

TEST_F(NctFaults, IndirectCloseRunsTheToolWithSeparateArguments)
{
    // The stand-in tool records its arguments one per line and makes the target.
    ToolFolder tool(codectest::recordingTool());
    // A folder name with spaces and a command substitution. If the command line went through a
    // shell, the spaces would split the arguments and the substitution would make a file named
    // injected.
    const QString sub = QDir(m_dir).filePath(QStringLiteral("a b $(touch injected)"));
    QDir().mkpath(sub);
    const QString target = QDir(sub).filePath(QStringLiteral("130000a.mp3"));
    auto a = openMp3(target, true);
    EXPECT_TRUE(a->RecordedFileName().endsWith(QStringLiteral(".wav")));
    const QByteArray audio = sweep(1);
    EXPECT_EQ(a->WriteAudioData(audio.constData(), qint32(audio.size())), audio.size());
    // The name and the expected arguments are taken before the close, to compare with what the
    // tool really received.
    const QString recorded = a->RecordedFileName();
    const QStringList expected = a->ConversionArguments();
    EXPECT_EQ(a->CloseAudioFile(), 0);
    const QStringList got = tool.arguments();
    EXPECT_EQ(got, expected);
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0], QStringLiteral("/SRCFILE=") + recorded);
    EXPECT_EQ(got[1], QStringLiteral("/DSTFILE=") + target);
    EXPECT_TRUE(got[2].startsWith(QStringLiteral("/DSTFORMAT=")));
    // Each argument is passed on its own, so quotes would reach the tool as part of the value.
    EXPECT_FALSE(got[2].contains(QLatin1Char('"')));
    EXPECT_FALSE(QFileInfo::exists(recorded));   // converted: the temporary WAV is gone
    // A relative touch would land in the working directory of whichever process ran it, so both
    // likely folders are checked.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("injected"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(sub).filePath(QStringLiteral("injected"))));
    EXPECT_TRUE(m_warnings.list.isEmpty());
}

TEST_F(NctFaults, FailedConversionKeepsTheTemporaryWav)
{
    struct Case { const char* name; QByteArray script; };
    // Four failures that must end alike: the same error, a warning, one more counted failure and a
    // complete WAV. An exit code of 0 is not enough if the target does not exist.
    const Case cases[] = {
        {"exit code", "#!/bin/sh\nexit 255\n"},
        {"no target", "#!/bin/sh\nexit 0\n"},
        {"missing tool", QByteArray()},
        {"hangs", "#!/bin/sh\nexec sleep 600\n"},   // stopped at the limit, a short one here
    };
    // Half a second instead of the computed limit, which is a minute or more and would hold up the
    // case that hangs. The setting is shared by all objects, so it is reset after the loop.
    CodecFileSupport::SetConversionTimeLimitForTests(500);
    for (const Case& c : cases) {
        // The counter is shared and keeps its value between passes, so the test looks at the
        // difference.
        const qint64 failuresBefore = CodecFileSupport::ConversionFailures();
        ToolFolder tool(c.script);
        // Otherwise the warning of an earlier case would satisfy the check for this one.
        m_warnings.list.clear();
        const QString target = QDir(m_dir).filePath(QStringLiteral("140000a.mp3"));
        auto a = openMp3(target, true);
        const QByteArray audio = sweep(1);
        EXPECT_EQ(a->WriteAudioData(audio.constData(), qint32(audio.size())), audio.size());
        EXPECT_EQ(a->CloseAudioFile(), CAudioNCT::resConversionFailed) << c.name;
        EXPECT_TRUE(m_warnings.has(lawCloseFile)) << c.name;
        EXPECT_EQ(CodecFileSupport::ConversionFailures(), failuresBefore + 1) << c.name;
        // Nothing recorded is lost: the WAV is still there and complete.
        CAudioNCT r;
        r.setMemFormat(WaveFormatRecord::pcm(44100, 2));
        ASSERT_EQ(r.OpenAudioFile(a->RecordedFileName(), fmRead), 0) << c.name;
        EXPECT_EQ(readAllFrames(r), 44100) << c.name;
    }
    CodecFileSupport::SetConversionTimeLimitForTests(0);
    // Ten times the audio plus a minute, without the test's limit.
    EXPECT_EQ(CodecFileSupport::ConversionTimeLimitMs(1800.0), 18060000);
    // With no audio the limit is still the full minute, so a short recording gets time for the
    // tool to start.
    EXPECT_EQ(CodecFileSupport::ConversionTimeLimitMs(0.0), 60000);
}

TEST_F(NctFaults, EmptyIndirectWriteSkipsTheTool)
{
    // The script would leave a file named ran beside itself, so the absence of that file shows
    // that the tool was not started.
    ToolFolder tool("#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\nexit 0\n");
    const QString target = QDir(m_dir).filePath(QStringLiteral("150000a.mp3"));
    auto a = openMp3(target, true);
    EXPECT_EQ(a->CloseAudioFile(), 0);
    EXPECT_FALSE(QFileInfo::exists(tool.root() + QStringLiteral("/Brindle Shared/Reencoder/ran")));
    EXPECT_TRUE(QDir(m_dir).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(NctFaults, IndirectWriteThroughTheRealTool)
{
    const QString tool = CAudioNCT::ConversionToolPath();
    // Skipped, not failed, where the tool has not been built.
    if (!QFileInfo(tool).isExecutable())
        GTEST_SKIP() << "conversion tool not built: " << tool.toStdString();
    const QString target = QDir(m_dir).filePath(QStringLiteral("160000a.mp3"));
    auto a = openMp3(target, true);
    const QByteArray audio = sweep(2);
    EXPECT_EQ(a->WriteAudioData(audio.constData(), qint32(audio.size())), audio.size());
    EXPECT_EQ(a->CloseAudioFile(), 0);
    CAudioNCT r;
    r.setMemFormat(WaveFormatRecord::pcm(44100, 2));
    ASSERT_EQ(r.OpenAudioFile(target, fmRead), 0);
    // The count must be exact through both steps, from the temporary WAV to the MP3 and back to
    // PCM.
    EXPECT_EQ(readAllFrames(r), 2 * 44100);
}

}  // namespace

#include "shared/audiofiles/caudioacm.h"

namespace {

// The conversion tool reads the temporary WAV of an indirect write with the WAV class.
TEST(CAudioNCTInterop, WavFilesReadBackThroughTheWavClass)
{
    for (const qint32 tag : {1, 17}) {
        const QString path = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("t.wav"));
        {
            CAudioNCT w;
            w.SetFileFormat(aftWAV, 44100, 0, 2, tag);
            w.setMemFormat(WaveFormatRecord::pcm(44100, 2));
            ASSERT_EQ(w.OpenAudioFile(path, fmWrite), 0);
            const QByteArray audio = sweep(2);
            ASSERT_EQ(w.WriteAudioData(audio.constData(), qint32(audio.size())), audio.size());
            ASSERT_EQ(w.CloseAudioFile(), 0);
        }
        CAudioACM r;
        r.setMemFormat(WaveFormatRecord::pcm(44100, 2));
        ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0) << tag;
        r.InitialiseCompression();
        // ADPCM may be up to one filled block longer: 1017 / 44100 is about 0.023 s, inside the
        // 0.03 allowed.
        EXPECT_NEAR(r.AudioLength(), 2.0, tag == 17 ? 0.03 : 0.001) << tag;
        QByteArray buffer(176400, '\0');
        qint64 bytes = 0;
        for (qint32 got; (got = r.ReadAudioData(buffer.data(), 1.0f)) > 0;)
            bytes += got;
        // A tolerance of 0 makes the PCM case exact: 88200 frames.
        EXPECT_NEAR(double(bytes / 4), 2.0 * 44100, tag == 17 ? 1017 : 0) << tag;
    }
}

}  // namespace

namespace {

// A writer killed right after a write must leave that buffer in the WAV it writes: a direct PCM
// WAV, and the temporary WAV of an indirect write that the conversion tool reads at the close.
TEST(NctWav, EachBufferIsOnTheDiskWhenItsWriteReturns)
{
    struct Case {
        const char* name;
        qint32 formatType;
        bool indirect;
        const char* ext;
    };
    const Case cases[] = {{"direct PCM WAV", aftWAV, false, "wav"}, {"the temporary WAV of an MP3", aftMP3, true, "mp3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = testsupport::makeTempFolder();
        CAudioNCT a;
        a.SetFileFormat(c.formatType, 44100, c.formatType == aftWAV ? 0 : 128, 2, c.formatType == aftWAV ? 1 : 0);
        a.setWriteIndirect(c.indirect);
        a.setMemFormat(WaveFormatRecord::pcm(44100, 2));
        ASSERT_EQ(a.OpenAudioFile(QDir(dir).filePath(QStringLiteral("150000a.") + QLatin1String(c.ext)), fmWrite), 0);
        // The file being written: the only hidden one with data.
        const auto written = [&]() -> qint64 {
            for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden)) {
                QFile file(f.filePath());
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                // Looks for the data chunk in the first 256 bytes, which passes over files that
                // are empty or have no such header yet.
                const qsizetype data = file.read(256).indexOf("data");
                if (data > 0)
                    return f.size() - data - 8;
            }
            // Cannot equal the expected byte count, so a missing file fails the check.
            return -1;
        };
        qint64 frames = 0;
        for (int i = 0; i < 10; ++i) {
            const QByteArray audio = sweep(1).left(13230 * 4);   // 0.3 s
            ASSERT_EQ(a.WriteAudioData(audio.constData(), qint32(audio.size())), audio.size());
            frames += 13230;
            // Checked after every buffer, not once at the end: 52920 bytes after the first and
            // 529200 after the tenth. It also shows that the temporary WAV of an MP3 is 16-bit
            // stereo PCM.
            EXPECT_EQ(written(), frames * 4) << "after buffer " << i;
        }
        EXPECT_EQ(a.CloseAudioFile(), 0);
    }
}

}  // namespace
