// Tests of the WAV audio class: round trips, the file layout byte for byte, seeking, bad input,
// placeholder sizes and the faults of closing.
#include "shared/audiofiles/caudioacm.h"
#include "platform/profile/inifile.h"
#include "platform/errors/raisederror.h"
#include "testsupport/imablocks.h"
#include "testsupport/testsandbox.h"
#include "codectestsupport.h"
#include "wavtestutil.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace wavtest;

namespace {

// Pairs the input with the result of the close, so that a caller can compare the audio read back
// and decide for itself which close result it expects.
struct Written {
    QByteArray pcm;   // what was handed in
    qint32 closeResult = 0;
};

// Writes frames of a test tone in buffers of a tenth of a second.
Written writeWav(const QString& path, qint32 rate, qint32 channels, qint32 tag, int frames,
                 WaveFormatRecord mem = WaveFormatRecord())
{
    Written w;
    CAudioACM a;
    a.SetFileFormat(rate, channels, tag);
    // Format tag 0 means that the caller gave no memory format. The writer is then fed PCM of the
    // file's own rate and channels, which needs no conversion.
    if (mem.wFormatTag == 0)
        mem = WaveFormatRecord::pcm(quint32(rate), quint16(channels));
    a.setMemFormat(mem);
    EXPECT_EQ(a.OpenAudioFile(path, fmWrite), 0);
    w.pcm = bytesOf(tone(frames, mem.nChannels, int(mem.nSamplesPerSec)));
    // The step is not rounded to whole frames. For 11025 Hz stereo it is 44100 / 10 = 4410 bytes,
    // or 1102.5 frames of 4 bytes, so successive buffers split a frame between them.
    const int step = int(mem.nAvgBytesPerSec / 10);
    for (int off = 0; off < w.pcm.size(); off += step)
        EXPECT_EQ(a.WriteAudioData(w.pcm.constData() + off, qMin(step, int(w.pcm.size()) - off)), 0);
    w.closeResult = a.CloseAudioFile();
    return w;
}

// Reads from the current position to the end in portions of secs. The file must be open, and the
// memory format must be final before the call because the buffer is sized from it once.
QByteArray readWav(CAudioACM& a, float secs = 0.25f)
{
    QByteArray all;
    QByteArray buf(int(secs * a.MemFormat().nAvgBytesPerSec) + 16, '\0');
    // The guard ends the loop if a reader never reports the end of its data; the test then fails
    // on the comparison instead of hanging.
    for (int guard = 0; guard < 100000; ++guard) {
        const qint32 n = a.ReadAudioData(buf.data(), secs);
        EXPECT_GE(n, 0);
        if (n <= 0)
            break;
        all.append(buf.constData(), n);
    }
    return all;
}

// Reads a whole file through a fresh object. A memory format passed in is set before the open; the
// default one can be built only after it, when the file's rate and channels are known. A failed
// open gives an empty array as well as a failed check.
QByteArray readWavFile(const QString& path, WaveFormatRecord mem = WaveFormatRecord())
{
    CAudioACM a;
    if (mem.wFormatTag)
        a.setMemFormat(mem);
    EXPECT_EQ(a.OpenAudioFile(path, fmRead), 0);
    if (!a.AudioOpen())
        return QByteArray();
    if (mem.wFormatTag == 0)
        a.setMemFormat(WaveFormatRecord::pcm(quint32(a.SampleRate()), quint16(a.Channels())));
    // Comes after both the open and the memory format, because the conversion is set up between
    // the file's format and that one.
    a.InitialiseCompression();
    return readWav(a);
}

// A writer of the file format with warnings to sink, fed memory PCM of the same rate and channels.
WaveFormatRecord setUpWriter(CAudioACM& a, RecordingSink& sink, qint32 rate, qint32 channels, qint32 tag)
{
    // The writer keeps this pointer and does not own the sink. Callers declare the sink before the
    // writer, so that it is destroyed after it and can still take a late warning.
    a.setParent(&sink);
    a.SetFileFormat(rate, channels, tag);
    const WaveFormatRecord mem = WaveFormatRecord::pcm(quint32(rate), quint16(channels));
    a.setMemFormat(mem);
    return mem;
}

// Hidden files too: temporaries are hidden.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

// One format and length to write and read back; tag 1 is PCM and tag 17 is IMA ADPCM.
struct RoundTripCase {
    qint32 rate;
    qint32 channels;
    qint32 tag;
    int frames;
};

class CAudioACMRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(CAudioACMRoundTrip, ReadsBackWhatWasWritten)
{
    const RoundTripCase c = GetParam();
    const QString folder = testsupport::makeTempFolder();
    const QString path = folder + "/100000a.wav";
    const Written w = writeWav(path, c.rate, c.channels, c.tag, c.frames);
    ASSERT_EQ(w.closeResult, 0);
    EXPECT_EQ(filesIn(folder), QStringList{"100000a.wav"});   // the temporary name is gone

    const QByteArray back = readWavFile(path);
    // PCM must come back bit for bit. IMA ADPCM is lossy, so its size is checked exactly, at 2
    // bytes a sample, and its content by the ratio of signal to error.
    if (c.tag == 1) {
        EXPECT_EQ(back, w.pcm);
    } else {
        // IMA ADPCM: the frames written, not the silence that completes the last block.
        EXPECT_EQ(back.size(), qsizetype(c.frames) * c.channels * 2);
        EXPECT_GT(snr(w.pcm, back), 20.0);
    }
}

// The lengths include the edges: a single frame, 505 frames, which fill exactly one IMA block at
// 11025 Hz mono, and many counts that end inside a block.
INSTANTIATE_TEST_SUITE_P(Formats, CAudioACMRoundTrip,
                         testing::Values(RoundTripCase{44100, 2, 1, 100000}, RoundTripCase{22050, 1, 1, 33333},
                                         RoundTripCase{8000, 1, 1, 8001}, RoundTripCase{48000, 2, 1, 50000},
                                         RoundTripCase{11025, 2, 1, 1}, RoundTripCase{22050, 1, 17, 50000},
                                         RoundTripCase{22050, 2, 17, 30001}, RoundTripCase{44100, 2, 17, 90000},
                                         RoundTripCase{11025, 1, 17, 505}, RoundTripCase{32000, 1, 17, 12345}));

TEST(CAudioACM, PcmFileLayoutIsByteExact)
{
    const QString path = testsupport::makeTempFolder() + "/pcm.wav";
    const Written w = writeWav(path, 44100, 2, 1, 441000);   // ten seconds
    ASSERT_EQ(w.closeResult, 0);
    const QByteArray file = readAll(path);
    // The header takes 60 bytes: 12 for RIFF and WAVE, 28 for the fmt chunk, 12 for fact and 8 for
    // the data chunk's head. The fact chunk counts frames (441000), the data size bytes (441000 *
    // 4 = 1764000).
    const QByteArray expected = riffWave(chunk("fmt ", pcmFmt20(2, 44100)) + chunk("fact", le32(441000))
                                         + chunk("data", w.pcm));
    ASSERT_EQ(file.size(), expected.size());
    // Compared ahead of the whole file so that a header fault is reported by itself, apart from
    // the audio.
    EXPECT_EQ(file.left(60), expected.left(60));
    EXPECT_EQ(file, expected);
    EXPECT_EQ(file.mid(56, 4), le32(1764000));
}

TEST(CAudioACM, ImaFileLayoutIsByteExact)
{
    struct Case {
        qint32 rate;
        qint32 channels;
        quint16 blockAlign;
        quint16 samplesPerBlock;
        quint32 avg;
    };
    // The block is 256 bytes for each channel and each multiple of 11025 Hz: 22050 Hz mono gives
    // 512. Each channel spends 4 bytes on a block header that holds one sample, and the rest holds
    // two samples a byte: (512 - 4) * 2 + 1 = 1017. The byte rate is cut to a whole number: 22050
    // * 512 / 1017 = 11100.
    const Case cases[] = {{22050, 1, 512, 1017, 11100}, {22050, 2, 1024, 1017, 22201}, {44100, 2, 2048, 2041, 44251}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate * 10 + c.channels);
        const QString path = testsupport::makeTempFolder() + "/ima.wav";
        // Three full blocks, so no padding enters the sizes worked out below.
        const int frames = c.samplesPerBlock * 3;
        ASSERT_EQ(writeWav(path, c.rate, c.channels, 17, frames).closeResult, 0);
        const QByteArray file = readAll(path);
        const quint32 dataBytes = 3u * c.blockAlign;
        // The truncated byte rate puts this slightly off, and rounding brings it back to the true
        // count: 1536 / 11100 * 22050 = 3051.2, which becomes 3051 = 3 * 1017.
        const quint32 samples = quint32(std::nearbyint(double(dataBytes) / c.avg * c.rate));
        // The RIFF size counts what follows it: 4 bytes of WAVE, 28 of fmt, 12 of fact, 8 for the
        // data head and the data. The fmt body is 16 common bytes, the size of the extra data (2)
        // and the frames in a block.
        const QByteArray header = "RIFF" + le32(4 + 28 + 12 + 8 + dataBytes) + "WAVE" + "fmt " + le32(20)
            + fmtBody(17, quint16(c.channels), quint32(c.rate), c.avg, c.blockAlign, 4) + le16(2) + le16(c.samplesPerBlock)
            + "fact" + le32(4) + le32(samples) + "data" + le32(dataBytes);
        EXPECT_EQ(file.left(header.size()), header);
        EXPECT_EQ(quint32(file.size()), header.size() + dataBytes);
    }
}

TEST(CAudioACM, EmptyWriteLeavesNothingBehind)
{
    const QString folder = testsupport::makeTempFolder();
    CAudioACM a;
    ASSERT_EQ(a.OpenAudioFile(folder + "/empty.wav", fmWrite), 0);
    // An open writer already has a file on the disk, under the temporary name, before any audio
    // arrives.
    EXPECT_TRUE(QFileInfo::exists(a.RecordedFileName()));
    // Temporary and final name share a folder, so the rename at the close stays within one file
    // system.
    EXPECT_EQ(QFileInfo(a.RecordedFileName()).absolutePath(), folder);
    // With no audio written, the close deletes the temporary file and counts that as success, so
    // neither name remains.
    EXPECT_EQ(a.CloseAudioFile(), 0);
    EXPECT_TRUE(filesIn(folder).isEmpty());
}

// The old target goes at the open, and the new file takes the name at the close. In between
// nothing stands under the final name; the audio grows under the temporary one.
TEST(CAudioACM, WriteOverExistingTargetReplacesItOnlyAtClose)
{
    const QString folder = testsupport::makeTempFolder();
    const QString path = folder + "/t.wav";
    ASSERT_TRUE(writeAll(path, "old"));
    CAudioACM a;
    a.SetFileFormat(22050, 1, 1);
    a.setMemFormat(WaveFormatRecord::pcm(22050, 1));
    ASSERT_EQ(a.OpenAudioFile(path, fmWrite), 0);
    EXPECT_FALSE(QFileInfo::exists(path));   // removed at open
    const QByteArray pcm = bytesOf(tone(2205, 1, 22050));
    ASSERT_EQ(a.WriteAudioData(pcm.constData(), pcm.size()), 0);
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_EQ(a.CloseAudioFile(), 0);
    EXPECT_EQ(readWavFile(path), pcm);
}

TEST(CAudioACM, FormatSettingsAndNumbers)
{
    // Description groups digits by the default locale, so the texts below need a fixed one. It is
    // process-wide and is restored at the end of the test.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString ini = testsupport::makeTempFolder() + "/Arvo.ini";
    CAudioACM a;
    a.SetFileFormat(22050, 1, 17);
    // Loading a section that does not exist is not a no-op: it replaces the IMA settings made just
    // before with the initial 44100 Hz, stereo, PCM.
    a.LoadFormat(ini, "Empty");
    EXPECT_EQ(a.SampleRate(), 44100);
    EXPECT_EQ(a.Channels(), 2);
    EXPECT_EQ(a.FormatTag(), 1);
    EXPECT_EQ(a.Description(), " PCM 44,100Hz; Stereo");
    // An hour of audio at 44100 * 2 channels * 2 bytes = 176400 bytes a second.
    EXPECT_EQ(a.DataSize(3600), 635040000.0);
    EXPECT_EQ(a.GetBlockAlign(), 4);

    a.SetFileFormat(22050, 1, 17);
    a.SaveFormat(ini, "Output1");
    CAudioACM b;
    b.LoadFormat(ini, "Output1");
    EXPECT_TRUE(a.IsSameFormat(&b));
    EXPECT_EQ(b.Description(), " IMA ADPCM 22,050Hz; Mono");
    // IMA is reckoned at half a byte a sample, leaving out the block headers: 22050 / 2 * 3600 =
    // 39690000. The byte rate in a file's header, 11100, is slightly higher than the 11025 used
    // here.
    EXPECT_EQ(b.DataSize(3600), 39690000.0);
    EXPECT_EQ(b.GetBlockAlign(), 512);
    b.SetFileFormat(22050, 2, 17);
    EXPECT_EQ(b.GetBlockAlign(), 1024);
    b.SetFileFormat(44100, 2, 17);
    EXPECT_EQ(b.GetBlockAlign(), 2048);
    b.SetFileFormat(22050, 2, 1);
    EXPECT_EQ(b.GetBlockAlign(), 4);
    EXPECT_FALSE(a.IsSameFormat(&b));
    EXPECT_FALSE(a.IsSameFormat(static_cast<const IAudioFormat*>(nullptr)));
    EXPECT_TRUE(a.IsSameFormat(static_cast<IAudioFormat&>(a).Copy()));

    const CommonFormat cf = a.CommonFormat();
    EXPECT_EQ(cf.FormatType(), 2);
    EXPECT_EQ(cf.SampleRate(), 22050);
    EXPECT_EQ(cf.Channels(), 1);
    EXPECT_EQ(cf.FormatTag(), 17);
    // The common format gives 16 bits for IMA too, although the fmt chunk of such a file states 4.
    EXPECT_EQ(cf.BitsPerSample(), 16);
    CAudioACM c;
    c.setCommonFormat(cf);
    EXPECT_TRUE(c.IsSameFormat(&a));
    // A null common format changes nothing, so the settings copied just before must still match.
    c.setCommonFormat(static_cast<const CommonFormat*>(nullptr));
    EXPECT_TRUE(c.IsSameFormat(&a));
    EXPECT_FALSE(a.HandleOutOfProcess());
    EXPECT_EQ(a.FormatType(), 2);
    QLocale::setDefault(QLocale::system());
}

TEST(CAudioACM, CopyKeepsSettingsNameSinkAndMemFormat)
{
    RecordingSink sink;
    CAudioACM a;
    a.SetFileFormat(22050, 1, 17);
    a.setParent(&sink);
    a.setAudioFileName("/x/y.wav");
    a.setMemFormat(WaveFormatRecord::pcm(8000, 1));
    a.setBufLenSecs(3.0);
    // The cast selects the audio file's Copy, which carries more than the format: the name, the
    // sink and the memory format go with it.
    const auto copy = std::dynamic_pointer_cast<CAudioACM>(static_cast<IAudioFile&>(a).Copy());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->IsSameFormat(&a));
    EXPECT_EQ(copy->Parent(), &sink);
    EXPECT_EQ(copy->AudioFileName(), "/x/y.wav");
    EXPECT_EQ(copy->MemFormat(), WaveFormatRecord::pcm(8000, 1));
    // The buffer length is not carried over: the source has 3.0 and the copy starts at the initial
    // 1.0. Whoever copies an object with its own length must set it again.
    EXPECT_EQ(copy->BufLenSecs(), 1.0);
    EXPECT_FALSE(copy->AudioOpen());
}

// A refused memory format raises an error and leaves the earlier one in force, so a caller that
// catches the error can carry on with the object.
TEST(CAudioACM, MemFormatMustBePcm)
{
    CAudioACM a;
    const WaveFormatRecord before = WaveFormatRecord::pcm(22050, 1);
    a.setMemFormat(before);
    WaveFormatRecord adpcm = before;
    adpcm.wFormatTag = 2;
    try {
        a.setMemFormat(adpcm);
        FAIL() << "no error raised";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number, qint32(0x80042710));
        EXPECT_EQ(e.Description, "The memory format must be PCM");
    }
    EXPECT_EQ(a.MemFormat(), before);
}

// Calls on an object that is not open must return without harm: -1 from close, read, write and
// position, and 0 for the length. Seeking, leftover data and a repeated TerminateCompression do
// nothing visible.
TEST(CAudioACM, ClosedObjectAnswersQuietly)
{
    CAudioACM a;
    EXPECT_EQ(a.CloseAudioFile(), -1);
    EXPECT_FALSE(a.AudioOpen());
    char buf[16] = {};
    EXPECT_EQ(a.WriteAudioData(buf, 16), -1);
    EXPECT_EQ(a.ReadAudioData(buf, 0.001f), -1);
    EXPECT_EQ(a.AudioLength(), 0);
    EXPECT_EQ(a.CurrentPosition(), -1);
    a.SeekFraction(0.5f);
    EXPECT_TRUE(a.GetLeftOverBuffer().isEmpty());
    a.SetLeftOverBuffer(buf, 16);
    a.TerminateCompression();
    a.TerminateCompression();

    const QString folder = testsupport::makeTempFolder();
    // A mode that is neither read nor write reports success and stores the name, yet opens nothing
    // and creates no file. A result of 0 therefore does not prove that audio is open; AudioOpen
    // does.
    EXPECT_EQ(a.OpenAudioFile(folder + "/m2.wav", enFileMode(2)), 0);
    EXPECT_EQ(a.AudioFileName(), folder + "/m2.wav");
    EXPECT_FALSE(a.AudioOpen());
    EXPECT_TRUE(filesIn(folder).isEmpty());
}

TEST(CAudioACM, WriteRefusesLongBuffersAndKeepsGoing)
{
    const QString path = testsupport::makeTempFolder() + "/long.wav";
    CAudioACM a;
    a.SetFileFormat(8000, 1, 1);
    a.setMemFormat(WaveFormatRecord::pcm(8000, 1));
    ASSERT_EQ(a.OpenAudioFile(path, fmWrite), 0);
    // The capacity is twice the byte rate for a buffer length of one second: 2 * 16000 = 32000
    // bytes. This buffer is one 16-bit frame longer.
    const QByteArray tooLong(2 * 16000 + 2, '\1');
    EXPECT_EQ(a.WriteAudioData(tooLong.constData(), tooLong.size()), -2);
    // A null pointer and a negative length get the same -2 as a buffer that is too long.
    EXPECT_EQ(a.WriteAudioData(nullptr, 10), -2);
    EXPECT_EQ(a.WriteAudioData(tooLong.constData(), -4), -2);
    const QByteArray ok = bytesOf(tone(800, 1, 8000));
    EXPECT_EQ(a.WriteAudioData(ok.constData(), ok.size()), 0);
    ASSERT_EQ(a.CloseAudioFile(), 0);
    // The refused calls left no trace: the file holds the one accepted buffer and nothing else.
    EXPECT_EQ(readWavFile(path), ok);
}

TEST(CAudioACM, MemoryFormatIsConvertedToTheFileFormat)
{
    const QString path = testsupport::makeTempFolder() + "/conv.wav";
    const WaveFormatRecord mem = WaveFormatRecord::pcm(44100, 2);
    // 44100 frames at the memory rate are one second, written here as 22050 Hz mono IMA. Both rate
    // and channels change on the way in, and again on the way back out.
    const Written w = writeWav(path, 22050, 1, 17, 44100, mem);   // one second
    ASSERT_EQ(w.closeResult, 0);
    CAudioACM r;
    ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0);
    EXPECT_EQ(r.SampleRate(), 22050);
    EXPECT_EQ(r.Channels(), 1);
    EXPECT_EQ(r.FormatTag(), 17);
    EXPECT_NEAR(r.AudioLength(), 1.0, 0.1);
    r.setMemFormat(mem);
    r.InitialiseCompression();
    const QByteArray back = readWav(r);
    EXPECT_NEAR(double(back.size()) / mem.nAvgBytesPerSec, 1.0, 0.1);
}

TEST(CAudioACM, ConvertedReadKeepsTheLastFrames)
{
    // A file read at another rate or channel count gives every frame it holds, scaled by the
    // rate: the converter's held-back tail is taken at the end of the data.
    struct Case {
        qint32 rate;
        qint32 channels;
        WaveFormatRecord mem;
    };
    const Case cases[] = {
        {22050, 2, WaveFormatRecord::pcm(44100, 2)},
        {22050, 1, WaveFormatRecord::pcm(44100, 2)},
        {44100, 2, WaveFormatRecord::pcm(22050, 2)},
        {48000, 1, WaveFormatRecord::pcm(44100, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate * 10 + c.channels);
        const QString path = testsupport::makeTempFolder() + "/tail.wav";
        // Three seconds in each case, so the expected frames differ with the memory rate and not
        // with the file's.
        const int frames = c.rate * 3;
        ASSERT_EQ(writeWav(path, c.rate, c.channels, 1, frames).closeResult, 0);
        const QByteArray back = readWavFile(path, c.mem);
        // The product needs 64 bits: 66150 * 44100 is over 2.9 thousand million, past the range of
        // a 32-bit int. Divided by 22050 it gives 132300 frames.
        const qint64 expected = qint64(frames) * c.mem.nSamplesPerSec / c.rate;
        // Whole frames are compared, with one frame of slack for the rounding of the converter. A
        // lost tail would show as a larger gap.
        EXPECT_NEAR(double(back.size() / c.mem.nBlockAlign), double(expected), 1.0);
    }
}

TEST(CAudioACM, ReadSizeDoesNotChangeTheAudio)
{
    // Short reads (below one IMA block) and rate conversion lose nothing between calls.
    struct Case {
        qint32 rate;
        qint32 channels;
        qint32 tag;
        WaveFormatRecord mem;
    };
    // The first case has short reads without a rate change: 0.01 s is 441 frames against a block
    // of 2041. The second has conversion without blocks, and the third has both.
    const Case cases[] = {
        {44100, 2, 17, WaveFormatRecord::pcm(44100, 2)},
        {22050, 1, 1, WaveFormatRecord::pcm(44100, 2)},
        {22050, 1, 17, WaveFormatRecord::pcm(8000, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate * 100 + c.channels * 10 + c.tag);
        const QString path = testsupport::makeTempFolder() + "/sizes.wav";
        ASSERT_EQ(writeWav(path, c.rate, c.channels, c.tag, c.rate).closeResult, 0);
        QByteArray reads[2];
        const float secs[2] = {0.5f, 0.01f};
        for (int i = 0; i < 2; ++i) {
            CAudioACM r;
            ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0);
            r.setMemFormat(c.mem);
            r.InitialiseCompression();
            reads[i] = readWav(r, secs[i]);
        }
        // Two empty results would also be equal, so the first read must hold most of the second
        // that was written.
        EXPECT_GT(reads[0].size(), int(c.mem.nAvgBytesPerSec * 0.9));
        EXPECT_EQ(reads[0], reads[1]);
    }
}

TEST(CAudioACM, ReadReturnsAtMostTheSecondsAskedFor)
{
    const QString path = testsupport::makeTempFolder() + "/r.wav";
    ASSERT_EQ(writeWav(path, 22050, 1, 1, 22050 * 3).closeResult, 0);
    CAudioACM r;
    ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0);
    const WaveFormatRecord mem = WaveFormatRecord::pcm(44100, 2);
    r.setMemFormat(mem);
    r.InitialiseCompression();
    // Twice the room asked for, so that a reader giving somewhat too much shows up in the count
    // instead of writing past the buffer.
    QByteArray buf(int(mem.nAvgBytesPerSec) * 2, '\0');
    const qint32 n = r.ReadAudioData(buf.data(), 1.0f);
    EXPECT_GT(n, 0);
    EXPECT_LE(n, qint32(mem.nAvgBytesPerSec));
    // 4 bytes are one 16-bit stereo frame; a read must not end inside one.
    EXPECT_EQ(n % 4, 0);
    // At the very end a read gives 0, not an error, and the position equals the length.
    r.SeekFraction(1.0f);
    EXPECT_EQ(r.ReadAudioData(buf.data(), 1.0f), 0);
    EXPECT_NEAR(r.CurrentPosition(), r.AudioLength(), 1e-9);
    EXPECT_EQ(r.CloseAudioFile(), 0);
    EXPECT_EQ(filesIn(QFileInfo(path).absolutePath()), QStringList{"r.wav"});
}

// One format and the place to seek to, as a fraction of the audio from 0 to 1.
struct SeekCase {
    qint32 rate;
    qint32 channels;
    qint32 tag;
    float fraction;
};

class CAudioACMSeek : public testing::TestWithParam<SeekCase> {};

// A seek is checked by content: what is read after it must be the tail of a full read, byte for
// byte. This also shows that the IMA decoder starts afresh at a block and needs nothing from
// earlier ones.
TEST_P(CAudioACMSeek, SeekThenReadEqualsReadFromStart)
{
    const SeekCase c = GetParam();
    const QString path = testsupport::makeTempFolder() + "/s.wav";
    // The 77 extra frames keep the length off a round figure, so that the last IMA block is partly
    // padding.
    ASSERT_EQ(writeWav(path, c.rate, c.channels, c.tag, c.rate * 2 + 77).closeResult, 0);
    const QByteArray all = readWavFile(path);
    CAudioACM r;
    ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0);
    r.setMemFormat(WaveFormatRecord::pcm(quint32(c.rate), quint16(c.channels)));
    r.InitialiseCompression();
    r.SeekFraction(c.fraction);
    const double pos = r.CurrentPosition();
    const QByteArray rest = readWav(r, 0.3f);
    // An empty rest would equal an empty tail and let the comparison below pass without testing
    // anything.
    ASSERT_FALSE(rest.isEmpty());
    ASSERT_LE(rest.size(), all.size());
    EXPECT_EQ(rest, all.right(rest.size()));
    // The position is on a block boundary at or before the fraction.
    EXPECT_LE(pos, c.fraction * r.AudioLength() + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Formats, CAudioACMSeek,
                         testing::Values(SeekCase{22050, 1, 1, 0.5f}, SeekCase{44100, 2, 1, 0.37f},
                                         SeekCase{22050, 1, 17, 0.5f}, SeekCase{44100, 2, 17, 0.81f},
                                         SeekCase{22050, 2, 17, 0.0f}));

TEST(CAudioACM, SeekFractionRoundsHalfToEvenAndDownToTheBlock)
{
    // 1001 data bytes of 16-bit mono: 0.5 gives 500.5, to 500.
    const QString path = testsupport::makeTempFolder() + "/odd.wav";
    const QByteArray data(1001, '\x11');
    ASSERT_TRUE(writeAll(path, riffWave(chunk("fmt ", pcmFmt20(1, 8000)) + chunk("data", data))));
    CAudioACM r;
    ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0);
    r.SeekFraction(0.5f);
    // The position is the byte offset as a share of the data size, times the length, which is why
    // all 1001 bytes count although the last is half a sample.
    EXPECT_DOUBLE_EQ(r.CurrentPosition(), 500.0 / 1001.0 * r.AudioLength());
    r.SeekFraction(0.0015f);   // 1.5015 -> 2
    // Cutting 1.5015 to 1 instead of rounding it would lead to block 0, so this case tells the two
    // apart.
    EXPECT_DOUBLE_EQ(r.CurrentPosition(), 2.0 / 1001.0 * r.AudioLength());
}

TEST(CAudioACM, BadInputIsRefusedCleanly)
{
    const QByteArray pcmData(400, '\x01');
    const QByteArray goodFmt = chunk("fmt ", pcmFmt20(1, 8000));
    struct Case {
        const char* name;
        QByteArray bytes;
        qint32 result;
    };
    // The result tells how far the open got: -4 for the RIFF and WAVE header, -5 when no fmt chunk
    // is found, -6 and -7 for a fmt chunk with a false size or too little content, -9 for no data
    // chunk, and resNoPcmFormat for a format that cannot be decoded. A RIFF size of 4 covers just
    // the WAVE mark, so the fmt chunk behind it does not count and the result is -5.
    const Case cases[] = {
        {"empty file", QByteArray(), -4},
        {"cut in the RIFF header", "RIFF" + le32(100), -4},
        {"text named .wav", "This is not audio at all, just text.\n", -4},
        {"MP3 named .wav", QByteArray("ID3\x03\x00\x00\x00\x00\x00\x0A", 10) + QByteArray(64, '\xFF'), -4},
        {"RIFF size too small", "RIFF" + le32(4) + "WAVE" + goodFmt + chunk("data", pcmData), -5},
        {"RIFF of another form", "RIFF" + le32(12) + "AVI " + chunk("data", "abcd"), -4},
        {"no fmt chunk", riffWave(chunk("data", pcmData)), -5},
        {"fmt size lies", riffWave("fmt " + le32(0xFFFFFF00u) + pcmFmt20(1, 8000)), -6},
        {"fmt too short", riffWave(chunk("fmt ", QByteArray(10, '\1')) + chunk("data", pcmData)), -7},
        {"fmt cut short", riffWave("fmt " + le32(20) + QByteArray(10, '\1')), -7},
        {"no data chunk", riffWave(goodFmt + chunk("LIST", "INFOxxxx")), -9},
        {"block alignment 0", riffWave(chunk("fmt ", fmtBody(1, 1, 8000, 16000, 0, 16)) + chunk("data", pcmData)), CAudioACM::resNoPcmFormat},
        {"IMA block alignment 0",
         riffWave(chunk("fmt ", fmtBody(17, 1, 22050, 11100, 0, 4) + le16(2) + le16(1017)) + chunk("data", pcmData)), CAudioACM::resNoPcmFormat},
        {"IMA block alignment odd",
         riffWave(chunk("fmt ", fmtBody(17, 1, 22050, 11100, 3, 4) + le16(2) + le16(1017)) + chunk("data", pcmData)), CAudioACM::resNoPcmFormat},
        {"nine channels", riffWave(chunk("fmt ", fmtBody(1, 9, 8000, 144000, 18, 16)) + chunk("data", pcmData)), CAudioACM::resNoPcmFormat},
        {"no channels", riffWave(chunk("fmt ", fmtBody(1, 0, 8000, 16000, 2, 16)) + chunk("data", pcmData)), CAudioACM::resNoPcmFormat},
        {"rate 1 Hz", riffWave(chunk("fmt ", fmtBody(1, 1, 1, 2, 2, 16)) + chunk("data", pcmData)), CAudioACM::resNoPcmFormat},
        {"rate 0", riffWave(chunk("fmt ", fmtBody(1, 1, 0, 0, 2, 16)) + chunk("data", pcmData)), CAudioACM::resNoPcmFormat},
        {"placeholder sizes and block alignment 0",
         "RIFF" + le32(0) + "WAVE" + chunk("fmt ", fmtBody(1, 1, 8000, 16000, 0, 16)) + "data" + le32(0) + pcmData, CAudioACM::resNoPcmFormat},
        {"MP3 inside WAV", riffWave(chunk("fmt ", fmtBody(0x55, 2, 44100, 16000, 1, 0) + le16(0)) + chunk("data", pcmData)),
         CAudioACM::resNoPcmFormat},
        {"huge codec data size",
         riffWave(chunk("fmt ", fmtBody(17, 1, 22050, 11100, 512, 4) + le16(0xFFFF) + le16(1017)) + chunk("data", pcmData)),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::makeTempFolder() + "/bad.wav";
        ASSERT_TRUE(writeAll(path, c.bytes));
        CAudioACM r;
        EXPECT_EQ(r.OpenAudioFile(path, fmRead), c.result);
        EXPECT_EQ(r.AudioOpen(), c.result == 0);
        // The huge codec data size is the one accepted case. Such a file must also survive
        // decoding, not merely the open; the audio itself is not judged.
        if (c.result == 0) {
            r.InitialiseCompression();
            readWav(r);
        }
        EXPECT_EQ(readAll(path), c.bytes);   // a refused file is never changed
    }
    CAudioACM r;
    // A file that does not exist and a folder in place of a file give the same -1.
    EXPECT_EQ(r.OpenAudioFile(testsupport::makeTempFolder() + "/missing.wav", fmRead), -1);
    EXPECT_EQ(r.OpenAudioFile(testsupport::makeTempFolder(), fmRead), -1);
}

TEST(CAudioACM, PlaceholderSizesAreRepairedInMemoryFromTheFileLength)
{
    const QByteArray pcm = bytesOf(tone(4000, 1, 8000));
    // The fact chunk holds a placeholder throughout, so the length of the audio has to come from
    // the data and the file's size.
    const QByteArray head = "fmt " + le32(20) + pcmFmt20(1, 8000) + "fact" + le32(4) + le32(0xFFFFFFFFu);
    struct Case {
        const char* name;
        quint32 riffSize;
        quint32 dataSize;
        int cut;   // bytes of audio cut off the end
    };
    // The audio is 8000 bytes. In the last case the header agrees with itself, 4 + 40 + 8 + 8000 =
    // 8052, but 1000 bytes are gone from the end. The audio that is there must be read in each
    // case.
    const Case cases[] = {
        {"both sizes 0", 0, 0, 0},
        {"both sizes FFFFFFFF", 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
        {"data larger than the file", 0xFFFFFFFFu, 100000, 0},
        {"file cut in the data", quint32(4 + head.size() + 8 + pcm.size()), quint32(pcm.size()), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::makeTempFolder() + "/crashed.wav";
        const QByteArray audio = pcm.left(pcm.size() - c.cut);
        ASSERT_TRUE(writeAll(path, "RIFF" + le32(c.riffSize) + "WAVE" + head + "data" + le32(c.dataSize) + audio));
        const QByteArray original = "RIFF" + le32(c.riffSize) + "WAVE" + head + "data" + le32(c.dataSize) + audio;
        EXPECT_EQ(readWavFile(path), audio);
        // Repaired for the read only: a file still being copied in is left as it is.
        EXPECT_EQ(readAll(path), original);
        // Nothing was stored by the first read, so a second one has to work out the sizes again
        // and must find the same audio.
        EXPECT_EQ(readWavFile(path), audio);
    }
}

TEST(CAudioACM, StatedByteRateIsNotBelieved)
{
    // A byte rate far from what rate and block alignment give must not size the buffers.
    const QByteArray pcm = bytesOf(tone(8000, 1, 8000));
    // The true byte rate is 8000 * 2 = 16000; the stated one is over 536 million.
    const QByteArray bytes = riffWave(chunk("fmt ", fmtBody(1, 1, 8000, 0x1FFFC184u, 2, 16) + le16(0) + le16(0))
                                      + chunk("data", pcm));
    const QString path = testsupport::makeTempFolder() + "/rate.wav";
    ASSERT_TRUE(writeAll(path, bytes));
    CAudioACM r;
    ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0);
    // 16000 bytes at the computed 16000 bytes a second are one second. With the stated rate the
    // length would come out near zero.
    EXPECT_DOUBLE_EQ(r.AudioLength(), 1.0);
    (void)r.CloseAudioFile();   // a reader's close loses nothing
    EXPECT_EQ(readWavFile(path), pcm);
    EXPECT_EQ(readAll(path), bytes);
}

TEST(CAudioACM, ConsistentFileIsNeverTouched)
{
    // Sizes that agree with each other but leave trailing bytes are the file's own business.
    const QByteArray pcm = bytesOf(tone(1000, 1, 8000));
    // The 77 bytes lie behind the end that the RIFF size gives. They must be neither read as audio
    // nor taken as a reason to repair the sizes.
    const QByteArray bytes = riffWave(chunk("fmt ", pcmFmt20(1, 8000)) + chunk("data", pcm)) + QByteArray(77, '\x5A');
    const QString path = testsupport::makeTempFolder() + "/fine.wav";
    ASSERT_TRUE(writeAll(path, bytes));
    const QDateTime mtime = QFileInfo(path).lastModified();
    EXPECT_EQ(readWavFile(path), pcm);
    EXPECT_EQ(readAll(path), bytes);
    // The time of change would reveal a rewrite that happened to store the same bytes.
    EXPECT_EQ(QFileInfo(path).lastModified(), mtime);
}

TEST(CAudioACM, ChunksAroundTheAudioAreSkipped)
{
    const QByteArray pcm = bytesOf(tone(999, 2, 11025));
    const QString path = testsupport::makeTempFolder() + "/chunks.wav";
    // The LIST body has 7 bytes and the junk body 1, odd sizes after which RIFF wants a pad byte
    // before the next chunk. The fmt body is the plain 16 bytes, without a size for extra data.
    ASSERT_TRUE(writeAll(path, riffWave(chunk("LIST", "INFOabc") + chunk("fmt ", fmtBody(1, 2, 11025, 44100, 4, 16))
                                        + chunk("junk", "x") + chunk("data", pcm) + chunk("cue ", "1234"))));
    EXPECT_EQ(readWavFile(path), pcm);
}

TEST(CAudioACM, RenameFailureKeepsTheTemporaryFileAndWarns)
{
    const QString folder = testsupport::makeTempFolder();
    const QString path = folder + "/taken.wav";
    RecordingSink sink;
    CAudioACM a;
    a.setParent(&sink);
    a.SetFileFormat(8000, 1, 1);
    a.setMemFormat(WaveFormatRecord::pcm(8000, 1));
    ASSERT_EQ(a.OpenAudioFile(path, fmWrite), 0);
    const QString temp = a.RecordedFileName();
    const QByteArray pcm = bytesOf(tone(8000, 1, 8000));
    ASSERT_EQ(a.WriteAudioData(pcm.constData(), pcm.size()), 0);
    // The open removed nothing here, as the name was free. The file appears while the writer
    // works, so the collision comes at the rename in the close.
    ASSERT_TRUE(writeAll(path, "someone else's file"));
    EXPECT_LT(a.CloseAudioFile(), 0);
    // The object is closed even though the close reported a failure, so there is no second try
    // through it.
    EXPECT_FALSE(a.AudioOpen());
    EXPECT_EQ(readAll(path), QByteArray("someone else's file"));
    EXPECT_EQ(readWavFile(temp), pcm);   // the audio is kept, complete, under the temporary name
    ASSERT_EQ(sink.warnings.size(), 1);
    EXPECT_EQ(sink.warnings[0].Number, lawCloseFile);
    // The warning names the temporary file, since that is where the user has to look for the
    // recording.
    EXPECT_TRUE(sink.warnings[0].description.contains(temp));
}

TEST(CAudioACM, DeleteFailureOfAnEmptyFileIsReported)
{
    const QString folder = testsupport::makeTempFolder();
    RecordingSink sink;
    CAudioACM a;
    a.setParent(&sink);
    ASSERT_EQ(a.OpenAudioFile(folder + "/e.wav", fmWrite), 0);
    // Something else now stands at the temporary name and cannot be removed as a file.
    const QString temp = a.RecordedFileName();
    ASSERT_TRUE(QFile::rename(temp, folder + "/moved"));
    // The temporary name becomes a folder with something in it. As no audio was written, the close
    // tries to delete that name, not to rename it, and fails there.
    ASSERT_TRUE(QDir().mkpath(temp + "/inside"));
    EXPECT_LT(a.CloseAudioFile(), 0);
    ASSERT_EQ(sink.warnings.size(), 1);
    EXPECT_EQ(sink.warnings[0].Number, lawDeleteFile);
    EXPECT_TRUE(sink.warnings[0].description.startsWith("Cannot delete temporary file:\n"));
}

TEST(CAudioACM, WriteWithoutCompressionStreamIsRefusedAndWritesNothing)
{
    const QString folder = testsupport::makeTempFolder();
    const QString path = folder + "/ts.wav";
    CAudioACM a;
    a.SetFileFormat(22050, 1, 17);
    a.setMemFormat(WaveFormatRecord::pcm(22050, 1));
    ASSERT_EQ(a.OpenAudioFile(path, fmWrite), 0);
    const QByteArray pcm = bytesOf(tone(22050, 1, 22050));
    ASSERT_EQ(a.WriteAudioData(pcm.constData(), pcm.size()), 0);
    // Taken after an accepted write, so it includes the finished blocks of that buffer: 22050
    // frames hold 21 full blocks of 1017.
    const qint64 before = QFileInfo(a.RecordedFileName()).size();
    a.TerminateCompression();
    // Without the encoder the buffer has no valid form in an IMA file, so it is refused and not
    // stored as it stands.
    EXPECT_LT(a.WriteAudioData(pcm.constData(), pcm.size()), 0);
    EXPECT_EQ(QFileInfo(a.RecordedFileName()).size(), before);   // no raw PCM slipped into the data
    // The refusal did not spoil the file: the close succeeds and the audio accepted earlier can be
    // read.
    EXPECT_EQ(a.CloseAudioFile(), 0);
    EXPECT_GT(readWavFile(path).size(), 0);
}

// Each refused open must leave no file in the folder and no open state behind. One object serves
// all the attempts, so a failure must also leave it fit for the next open.
TEST(CAudioACM, UnknownFileFormatRefusesTheWriteOpen)
{
    const QString folder = testsupport::makeTempFolder();
    CAudioACM a;
    a.SetFileFormat(44100, 2, 0x55);
    EXPECT_LT(a.OpenAudioFile(folder + "/x.wav", fmWrite), 0);
    EXPECT_FALSE(a.AudioOpen());
    EXPECT_TRUE(filesIn(folder).isEmpty());
    a.SetFileFormat(0, 2, 1);
    EXPECT_LT(a.OpenAudioFile(folder + "/y.wav", fmWrite), 0);
    EXPECT_TRUE(filesIn(folder).isEmpty());
    EXPECT_LT(a.OpenAudioFile(folder + "/no/such/z.wav", fmWrite), 0);
    // A memory format the converter cannot take refuses the open rather than every write.
    a.SetFileFormat(22050, 1, 1);
    // PCM with no channels passes setMemFormat, which checks the tag, and is refused at the open.
    a.setMemFormat(WaveFormatRecord::pcm(8000, 0));
    EXPECT_LT(a.OpenAudioFile(folder + "/w.wav", fmWrite), 0);
    EXPECT_FALSE(a.AudioOpen());
    EXPECT_TRUE(filesIn(folder).isEmpty());
}

TEST(CAudioACM, DescriptionGroupsThousandsInTheUsersLocale)
{
    struct Case {
        QLocale locale;
        qint32 rate;
        qint32 channels;
        qint32 tag;
        const char* text;
    };
    // The C locale groups with a comma although it is not a user's choice, and German groups with
    // a dot. Tag 2 has no codec name, and the text then starts without the space the named formats
    // have.
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 44100, 2, 1, " PCM 44,100Hz; Stereo"},
        {QLocale::c(), 44100, 2, 1, " PCM 44,100Hz; Stereo"},
        {QLocale::c(), 22050, 1, 17, " IMA ADPCM 22,050Hz; Mono"},
        {QLocale(QLocale::German, QLocale::Germany), 48000, 2, 1, " PCM 48.000Hz; Stereo"},
        {QLocale::c(), 8000, 1, 2, "8,000Hz; Mono"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QLocale::setDefault(c.locale);
        CAudioACM a;
        a.SetFileFormat(c.rate, c.channels, c.tag);
        EXPECT_EQ(a.Description(), QString::fromLatin1(c.text));
    }
    QLocale::setDefault(QLocale::system());
}

TEST(CAudioACM, UnknownModeLeavesAnOpenWriteAsItWas)
{
    const QString folder = testsupport::makeTempFolder();
    CAudioACM a;
    a.SetFileFormat(8000, 1, 1);
    a.setMemFormat(WaveFormatRecord::pcm(8000, 1));
    ASSERT_EQ(a.OpenAudioFile(folder + "/w.wav", fmWrite), 0);
    const QByteArray first = bytesOf(tone(800, 1, 8000));
    ASSERT_EQ(a.WriteAudioData(first.constData(), first.size()), 0);
    // Returns 0 as on a closed object, but must not close or restart the write in progress.
    EXPECT_EQ(a.OpenAudioFile(folder + "/w.wav", enFileMode(2)), 0);
    EXPECT_TRUE(a.AudioOpen());
    // The tone continues from frame 800, so a lost, repeated or swapped buffer would break the
    // comparison at the end.
    const QByteArray second = bytesOf(tone(800, 1, 8000, 800));
    EXPECT_EQ(a.WriteAudioData(second.constData(), second.size()), 0);
    ASSERT_EQ(a.CloseAudioFile(), 0);
    EXPECT_EQ(filesIn(folder), QStringList{"w.wav"});
    EXPECT_EQ(readWavFile(folder + "/w.wav"), first + second);
}

TEST(CAudioACM, WriteCapacityFollowsBufLenSecsAndTheFasterFormat)
{
    // Capacity: twice the larger byte rate of file PCM and memory format times BufLenSecs.
    struct Case {
        double bufLenSecs;
        qint32 rate;
        qint32 channels;
        qint32 tag;
        WaveFormatRecord mem;
        qint32 capacity;
    };
    // The IMA file counts as PCM, not by its packed size. Third case: the file gives 22050 * 2 =
    // 44100 bytes a second, memory 176400, so 2 * 176400 * 0.25 = 88200. In the last case the file
    // is the faster one: 2 * 176400 * 2.0 = 705600.
    const Case cases[] = {
        {1.0, 8000, 1, 1, WaveFormatRecord::pcm(8000, 1), 32000},
        {0.5, 8000, 1, 1, WaveFormatRecord::pcm(8000, 1), 16000},
        {0.25, 22050, 1, 17, WaveFormatRecord::pcm(44100, 2), 88200},
        {2.0, 44100, 2, 1, WaveFormatRecord::pcm(11025, 1), 705600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        const QString folder = testsupport::makeTempFolder();
        CAudioACM a;
        a.SetFileFormat(c.rate, c.channels, c.tag);
        a.setMemFormat(c.mem);
        a.setBufLenSecs(c.bufLenSecs);
        ASSERT_EQ(a.OpenAudioFile(folder + "/cap.wav", fmWrite), 0);
        const int frames = c.capacity / c.mem.nBlockAlign;
        const QByteArray full = bytesOf(tone(frames + 1, c.mem.nChannels, int(c.mem.nSamplesPerSec)));
        // One frame beyond the capacity is refused and the exact capacity is taken, which fixes
        // the limit from both sides.
        EXPECT_EQ(a.WriteAudioData(full.constData(), c.capacity + c.mem.nBlockAlign), -2);
        EXPECT_EQ(a.WriteAudioData(full.constData(), c.capacity), 0);
        ASSERT_EQ(a.CloseAudioFile(), 0);
        // Only the accepted buffer reached the file.
        CAudioACM r;
        ASSERT_EQ(r.OpenAudioFile(folder + "/cap.wav", fmRead), 0);
        // Had the refused buffer gone in as well, the length would be about double.
        EXPECT_NEAR(r.AudioLength(), double(c.capacity) / c.mem.nAvgBytesPerSec, 0.05);
    }
}

TEST(CAudioACM, CurrentPositionFollowsTheAudioHandedOut)
{
    // Decoded audio kept for the next read is not yet behind the caller's position.
    struct Case {
        qint32 rate;
        qint32 channels;
        qint32 tag;
        WaveFormatRecord mem;
        float secs;
    };
    // In the first case a read takes about 220 frames, while the decoder has to unpack a block of
    // 1017. The position must follow the 220.
    const Case cases[] = {
        {22050, 1, 17, WaveFormatRecord::pcm(22050, 1), 0.01f},
        {44100, 2, 17, WaveFormatRecord::pcm(44100, 2), 0.02f},
        {22050, 1, 1, WaveFormatRecord::pcm(44100, 2), 0.03f},
        {8000, 1, 1, WaveFormatRecord::pcm(8000, 1), 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate * 100 + c.channels * 10 + c.tag);
        const QString path = testsupport::makeTempFolder() + "/pos.wav";
        ASSERT_EQ(writeWav(path, c.rate, c.channels, c.tag, c.rate).closeResult, 0);
        CAudioACM r;
        ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0);
        r.setMemFormat(c.mem);
        r.InitialiseCompression();
        EXPECT_EQ(r.CurrentPosition(), 0.0);
        EXPECT_TRUE(r.GetLeftOverBuffer().isEmpty());   // nothing read yet, nothing left over
        QByteArray buf(int(c.mem.nAvgBytesPerSec), '\0');
        qint64 delivered = 0;
        for (int i = 0; i < 5; ++i) {
            const qint32 n = r.ReadAudioData(buf.data(), c.secs);
            ASSERT_GT(n, 0);
            delivered += n;
            // The expected position is built from the bytes handed out so far, at the memory
            // format's byte rate.
            const double seconds = double(delivered) / c.mem.nAvgBytesPerSec;
            // The tolerance of 2 ms is far below one IMA block of 1017 frames, about 46 ms at
            // 22050 Hz, so a position that ran ahead by a block would fail.
            EXPECT_NEAR(r.CurrentPosition(), seconds, 0.002) << "read " << i;
        }
        r.SeekFraction(1.0f);
        EXPECT_EQ(r.ReadAudioData(buf.data(), c.secs), 0);
        EXPECT_NEAR(r.CurrentPosition(), r.AudioLength(), 1e-9);
    }
}

TEST(CAudioACM, SettingsFileKeysAreExact)
{
    const QString ini = testsupport::makeTempFolder() + "/Arvo.ini";
    // A foreign key in the section; saving must set its own keys and leave this one alone.
    platform::IniFile::writeString(ini, "Output1", "Extra", "kept");
    CAudioACM a;
    a.SetFileFormat(22050, 1, 17);
    a.SaveFormat(ini, "Output1");
    // The default "-" cannot be a saved value, so a key that was not written shows up as such.
    EXPECT_EQ(platform::IniFile::readString(ini, "Output1", "SampleRate", "-"), "22050");
    EXPECT_EQ(platform::IniFile::readString(ini, "Output1", "Channels", "-"), "1");
    EXPECT_EQ(platform::IniFile::readString(ini, "Output1", "FormatTag", "-"), "17");
    EXPECT_EQ(platform::IniFile::readString(ini, "Output1", "Extra", "-"), "kept");

    // Sections written by hand: each missing key takes its initial value.
    struct Case {
        const char* sampleRate;
        const char* channels;
        const char* formatTag;
        qint32 rate;
        qint32 chans;
        qint32 tag;
    };
    const Case cases[] = {
        {"8000", "1", "17", 8000, 1, 17},
        {nullptr, "1", "17", 44100, 1, 17},
        {"11025", nullptr, nullptr, 11025, 2, 1},
        {nullptr, nullptr, "17", 44100, 2, 17},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own section, so that no key from an earlier case fills a gap meant to
        // be there.
        const QString section = QStringLiteral("Hand %1").arg(++n);
        SCOPED_TRACE(section.toStdString());
        if (c.sampleRate)
            platform::IniFile::writeString(ini, section, "SampleRate", c.sampleRate);
        if (c.channels)
            platform::IniFile::writeString(ini, section, "Channels", c.channels);
        if (c.formatTag)
            platform::IniFile::writeString(ini, section, "FormatTag", c.formatTag);
        CAudioACM b;
        // These settings differ from the initial 44100, 2 and 1, so a missing key that kept the
        // old value would be noticed.
        b.SetFileFormat(32000, 1, 17);
        b.LoadFormat(ini, section);
        EXPECT_EQ(b.SampleRate(), c.rate);
        EXPECT_EQ(b.Channels(), c.chans);
        EXPECT_EQ(b.FormatTag(), c.tag);
    }
}

TEST(CAudioACM, TargetThatCannotBeDeletedRefusesTheWriteOpenWithAWarning)
{
    const QString folder = testsupport::makeTempFolder();
    const QString path = folder + "/busy.wav";
    ASSERT_TRUE(QDir().mkpath(path + "/inside"));   // not a file: it cannot be removed as one
    RecordingSink sink;
    CAudioACM a;
    a.setParent(&sink);
    // The target is dealt with before the temporary file is made, so this refusal has nothing to
    // clean up.
    EXPECT_EQ(a.OpenAudioFile(path, fmWrite), -2);
    EXPECT_FALSE(a.AudioOpen());
    // The name is not kept after this refusal.
    EXPECT_TRUE(a.AudioFileName().isEmpty());
    // The listing covers files alone, so the folder standing at the target name does not appear in
    // it.
    EXPECT_EQ(filesIn(folder), QStringList());   // no temporary file was made
    ASSERT_EQ(sink.warnings.size(), 1);
    EXPECT_EQ(sink.warnings[0].Number, lawDeleteFile);
    EXPECT_EQ(sink.warnings[0].Source, "CAudioACM.OpenWriteFile");
    EXPECT_EQ(sink.warnings[0].description, "Cannot delete audio file:\n" + path);
}

TEST(CAudioACM, DataSizeAndBlockAlignOfFormats)
{
    struct Case {
        qint32 rate;
        qint32 channels;
        qint32 tag;
        float period;
        double dataSize;
        qint32 blockAlign;
    };
    // The packed formats count half a byte a sample: 22050 * 2 / 2 * 60 = 1323000. The IMA block
    // scales with the rate and is rounded: 256 * 8000 / 11025 = 185.8 gives 186, and 512 * 48000 /
    // 11025 gives 2229. Tag 2 has the halved size but the plain 4-byte frame as its alignment.
    const Case cases[] = {
        {22050, 1, 17, 3600, 39690000.0, 512}, {44100, 2, 1, 3600, 635040000.0, 4},
        {22050, 2, 17, 60, 1323000.0, 1024},   {22050, 2, 1, 60, 5292000.0, 4},
        {44100, 2, 2, 1, 44100.0, 4},          {8000, 1, 1, 0.5f, 8000.0, 2},
        {11025, 1, 17, 10, 55125.0, 256},      {8000, 1, 17, 1, 4000.0, 186},
        {48000, 2, 17, 1, 48000.0, 2229},      {44100, 2, 1, 0, 0.0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.channels << "/" << c.tag << " " << c.period);
        CAudioACM a;
        a.SetFileFormat(c.rate, c.channels, c.tag);
        EXPECT_DOUBLE_EQ(a.DataSize(c.period), c.dataSize);
        EXPECT_EQ(a.GetBlockAlign(), c.blockAlign);
    }
}

TEST(CAudioACM, ShortBuffersStillFillWholeImaBlocks)
{
    // A buffer length shorter than one IMA block of audio: the encoder keeps the partial block
    // between writes and must always have room for the next buffer beside it.
    struct Case {
        double bufLenSecs;
        qint32 rate;
        qint32 channels;
        qint32 tag;
    };
    const Case cases[] = {
        {0.01, 44100, 2, 17},   // 441 frames a buffer, 2041 in a block
        {0.02, 22050, 1, 17},
        {0.01, 22050, 2, 17},
        {0.01, 44100, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bufLenSecs << " s " << c.rate << "/" << c.channels << "/" << c.tag);
        const QString folder = testsupport::makeTempFolder();
        const QString path = folder + "/short.wav";
        RecordingSink sink;
        CAudioACM a;
        const WaveFormatRecord mem = setUpWriter(a, sink, c.rate, c.channels, c.tag);
        a.setBufLenSecs(c.bufLenSecs);
        ASSERT_EQ(a.OpenAudioFile(path, fmWrite), 0);
        const int frames = c.rate * 2;
        const QByteArray pcm = bytesOf(tone(frames, c.channels, c.rate));
        // Cut down to whole frames: 0.01 s of 22050 Hz stereo is 882 bytes, which becomes 880 for
        // frames of 4 bytes.
        const int step = int(std::lround(c.bufLenSecs * mem.nAvgBytesPerSec)) / mem.nBlockAlign * mem.nBlockAlign;
        for (int off = 0; off < pcm.size(); off += step)
            ASSERT_EQ(a.WriteAudioData(pcm.constData() + off, qMin(step, int(pcm.size()) - off)), 0) << "at " << off;
        ASSERT_EQ(a.CloseAudioFile(), 0);
        // The close result alone would not show a fault that was reported as a warning and then
        // passed over.
        EXPECT_TRUE(sink.warnings.isEmpty());
        const QByteArray back = readWavFile(path);
        if (c.tag == 1) {
            EXPECT_EQ(back, pcm);
        } else {
            EXPECT_EQ(back.size(), pcm.size());   // the audio, not the silence completing its last block
            EXPECT_GT(snr(pcm, back), 20.0);
        }
    }
}

TEST(CAudioACM, DiskRefusingTheDataRefusesTheBufferAndKeepsTheRest)
{
    // A file size limit makes the disk refuse further data, as a full disk would. The buffer
    // that could not be written is refused as a whole; what was accepted before it, and what
    // is accepted once the disk takes data again, ends up in the file in order.
    const QString folder = testsupport::makeTempFolder();
    const QString path = folder + "/full.wav";
    CAudioACM a;
    a.SetFileFormat(44100, 2, 1);
    a.setMemFormat(WaveFormatRecord::pcm(44100, 2));
    ASSERT_EQ(a.OpenAudioFile(path, fmWrite), 0);
    // Half a second is 22050 frames of 4 bytes, so 88200 bytes a buffer. Two of them and the
    // header fit under the limit of 200000; a third does not.
    const int half = 22050;
    QByteArray accepted;
    QList<qint32> results;
    {
        // The limit holds for this block; after it the disk takes data again.
        codectest::FileSizeLimit limit(200000);
        for (int i = 0; i < 5; ++i) {
            // Each buffer carries a different stretch of the tone, so that the comparison at the
            // end catches a wrong order as well as a lost buffer.
            const QByteArray pcm = bytesOf(tone(half, 2, 44100, i * half));
            const qint32 rc = a.WriteAudioData(pcm.constData(), qint32(pcm.size()));
            results << rc;
            if (rc == 0)
                accepted += pcm;
        }
    }
    // Two buffers reach the disk, the third waits in memory, the fourth and fifth are refused.
    EXPECT_EQ(results.mid(0, 3), QList<qint32>({0, 0, 0}));
    EXPECT_LT(results[3], 0);
    EXPECT_LT(results[4], 0);
    const QByteArray later = bytesOf(tone(half, 2, 44100, 9 * half));
    // This write must first bring out the buffer still waiting in memory and then its own data, or
    // the order in the file would be wrong.
    EXPECT_EQ(a.WriteAudioData(later.constData(), qint32(later.size())), 0);
    accepted += later;
    ASSERT_EQ(a.CloseAudioFile(), 0);
    EXPECT_EQ(filesIn(folder), QStringList{"full.wav"});
    EXPECT_EQ(readWavFile(path), accepted);
}

namespace {

// A file format and the memory format it is fed from. The two differ where the write has to change
// the rate or the number of channels.
struct SplitCase {
    const char* name;
    qint32 fileRate;
    qint32 fileChannels;
    qint32 tag;
    quint32 memRate;
    quint16 memChannels;
};

// The names become part of the test names further down, so each must be unique and made of letters
// and digits.
const SplitCase kSplitCases[] = {
    {"PcmPlain", 22050, 2, 1, 22050, 2},
    {"ImaPlain", 22050, 2, 17, 22050, 2},
    {"PcmToMono", 22050, 1, 1, 44100, 2},
    {"PcmToStereo", 44100, 2, 1, 22050, 1},
    {"PcmStereoRate", 44100, 2, 1, 48000, 2},
    {"ImaStereoRate", 22050, 2, 17, 32000, 2},
};

// Writes pcm in the pieces sizes gives (cycled), then closes; the file's audio as read back.
QByteArray writeInPieces(const SplitCase& c, const QString& path, const QByteArray& pcm, const QList<int>& sizes)
{
    CAudioACM a;
    a.SetFileFormat(c.fileRate, c.fileChannels, c.tag);
    a.setMemFormat(WaveFormatRecord::pcm(c.memRate, c.memChannels));
    EXPECT_EQ(a.OpenAudioFile(path, fmWrite), 0);
    int at = 0;
    // The pieces repeat from the start of the list until the audio is used up. The list must not
    // be empty and each size must be above 0, or the loop would not advance.
    for (int i = 0; at < pcm.size(); ++i) {
        const int n = qMin(sizes[i % sizes.size()], int(pcm.size()) - at);
        EXPECT_EQ(a.WriteAudioData(pcm.constData() + at, n), 0);
        at += n;
    }
    EXPECT_EQ(a.CloseAudioFile(), 0);
    return readWavFile(path);
}

}  // namespace

class CAudioACMSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(CAudioACMSplit, BuffersEndingInPartOfAFrameGiveTheSameAudioAsOneWrite)
{
    const SplitCase c = GetParam();
    const QString folder = testsupport::makeTempFolder();
    // Stereo channels of different pitch: a swap after an odd buffer would show at once.
    const QByteArray pcm = bytesOf(tone(int(c.memRate * 3 / 4), c.memChannels, int(c.memRate)));
    // One single write is the yardstick. Three quarters of a second fit, since the capacity at the
    // initial buffer length of one second is two seconds of the faster format.
    const QByteArray whole = writeInPieces(c, folder + "/whole.wav", pcm, {int(pcm.size())});
    ASSERT_FALSE(whole.isEmpty());
    // The sizes end buffers after 1, 2 or 3 bytes of a frame, within a sample as well as between
    // the channels. The pair 3 and 5 also gives buffers shorter than one stereo frame.
    const QList<QList<int>> splits = {{1, 4095, 3}, {7, 333, 4096, 2}, {1001}, {3, 5}};
    for (const QList<int>& sizes : splits) {
        SCOPED_TRACE(testing::Message() << "first piece " << sizes[0] << " bytes");
        // The same path is used again for each split, which works because opening for writing
        // removes the earlier file.
        EXPECT_EQ(writeInPieces(c, folder + "/split.wav", pcm, sizes), whole);
    }
}

// The instantiation covers every TEST_P of CAudioACMSplit, including the one that follows it.
INSTANTIATE_TEST_SUITE_P(Formats, CAudioACMSplit, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST_P(CAudioACMSplit, RetryAfterARefusedWriteRepeatsNoAudio)
{
    // A full disk refuses a buffer; offered again once the disk takes data, it must go in once,
    // as if the refusal had never been: the file equals one written without any trouble.
    const SplitCase c = GetParam();
    const QString folder = testsupport::makeTempFolder();
    // For 22050 Hz stereo this is 2205 * 4 + 1 = 8821 bytes.
    const int step = int(c.memRate / 10) * c.memChannels * 2 + 1;   // odd: frames cut in two as well
    // Three seconds outgrow the limit of 40000 bytes in each case, also as IMA: about 22201 bytes
    // a second for 22050 Hz stereo.
    const QByteArray pcm = bytesOf(tone(int(c.memRate * 3), c.memChannels, int(c.memRate)));
    // Written with the same step, so that the refusal is the one difference between the two files.
    const QByteArray clean = writeInPieces(c, folder + "/clean.wav", pcm, {step});

    RecordingSink sink;
    CAudioACM a;
    a.setParent(&sink);
    a.SetFileFormat(c.fileRate, c.fileChannels, c.tag);
    a.setMemFormat(WaveFormatRecord::pcm(c.memRate, c.memChannels));
    ASSERT_EQ(a.OpenAudioFile(folder + "/retry.wav", fmWrite), 0);
    int refusals = 0;
    {
        codectest::FileSizeLimit limit(40000);
        // The offset moves on acceptance alone; after a refusal the same bytes are offered again.
        for (int at = 0; at < pcm.size();) {
            const int n = qMin(step, int(pcm.size()) - at);
            const qint32 rc = a.WriteAudioData(pcm.constData() + at, n);
            if (rc == 0) {
                at += n;
                continue;
            }
            // Any other error ends the test here, which also keeps the loop from offering the same
            // buffer for ever.
            ASSERT_EQ(rc, -4);
            ++refusals;
            limit.lift();   // the disk has room again: the same buffer is offered once more
        }
    }
    // Exactly one: none would mean that the limit was never met, and more would mean that the
    // writer did not recover once it was lifted.
    EXPECT_EQ(refusals, 1);
    ASSERT_EQ(a.CloseAudioFile(), 0);
    EXPECT_EQ(readWavFile(folder + "/retry.wav"), clean);
    // The refusal said why, in the system's own words.
    ASSERT_FALSE(sink.warnings.isEmpty());
    EXPECT_EQ(sink.warnings[0].Number, lawFailedWrite);
    // EFBIG is what the system reports for a write past the file size limit, so the warning must
    // hold its text.
    EXPECT_TRUE(sink.warnings[0].description.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << sink.warnings[0].description.toStdString();
}

TEST(CAudioACM, ImaSampleCountIsTheFramesWritten)
{
    struct Case {
        qint32 rate;
        qint32 channels;
        int frames;
    } cases[] = {{44100, 2, 100000}, {22050, 1, 1017 * 3}, {11025, 1, 1}, {8000, 2, 505 * 7 + 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.channels << " " << c.frames);
        const QString path = testsupport::makeTempFolder() + "/ima.wav";
        writeWav(path, c.rate, c.channels, 17, c.frames);
        const QByteArray raw = readAll(path);
        const qsizetype fact = raw.indexOf("fact");
        ASSERT_GT(fact, 0);
        // The count stands 8 bytes into the chunk, after its name and its size.
        EXPECT_EQ(raw.mid(fact + 8, 4), le32(quint32(c.frames)));
    }
}

TEST(CAudioACM, ImaReadingEndsAtTheStatedFrameCount)
{
    // Four blocks of 505 frames; where the fact chunk puts the end of the audio.
    const qint64 all = 4 * 505;
    struct Case {
        const char* what;
        qint64 stated;     // -1: no fact chunk
        qint64 frames;     // handed out
    } cases[] = {
        {"inside the last block", 3 * 505 + 17, 3 * 505 + 17},
        {"at its first frame", 3 * 505 + 1, 3 * 505 + 1},
        {"at the end of the blocks", all, all},
        {"no fact chunk", -1, all},
        {"a writer's placeholder", 0xFFFFFFFFLL, all},
        {"more than the blocks hold (cut short)", all + 1, all},
        {"ending before the last block", 3 * 505, all},
        {"nothing", 0, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ImaBlocks fixture;
        fixture.statedFrames = c.stated;
        const QString path = testsupport::makeTempFolder() + "/ima.wav";
        ASSERT_TRUE(writeAll(path, fixture.wav()));
        CAudioACM r;
        ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0);
        r.setMemFormat(WaveFormatRecord::pcm(8000, 1));
        r.InitialiseCompression();
        EXPECT_DOUBLE_EQ(r.AudioLength(), double(c.frames) / 8000);
        // Small reads, so the end is met inside a read as well as at its edge.
        const QByteArray back = readWav(r, 0.03f);
        ASSERT_EQ(back.size(), c.frames * 2);
        if (c.frames < all) {
            const auto* v = reinterpret_cast<const qint16*>(back.constData());
            // Each block of the fixture decodes to a single value, so a frame tells which block it
            // came from and padding handed out as audio would stand out.
            for (qint64 i = 0; i < c.frames; ++i)
                ASSERT_EQ(v[i], fixture.valueOf(int(i / 505))) << "frame " << i;
        }
        EXPECT_NEAR(r.CurrentPosition(), r.AudioLength(), 1e-9);
        // Seeking is within the audio too: its end has nothing more, its middle the same frames.
        r.SeekFraction(1.0f);
        EXPECT_EQ(readWav(r).size(), 0);
        r.SeekFraction(0.5f);
        const double at = r.CurrentPosition();
        EXPECT_LE(at, r.AudioLength() / 2 + 1e-9);
        // The seek may go back to the start of its block but no further, which is less than 505
        // frames. For 1532 frames the middle is 766 and the block starts at 505.
        EXPECT_GT(at, r.AudioLength() / 2 - 505.0 / 8000);
        // The position is turned back into whole frames, rounded because it is a double, and then
        // into 2 bytes a frame to find the matching tail.
        EXPECT_EQ(readWav(r), back.right(back.size() - qsizetype(std::llround(at * 8000)) * 2));
    }
}

TEST(CAudioACM, ImaStatedEndHoldsThroughRateConversion)
{
    // 8000 Hz mono read as 44100 Hz stereo: the converter sees only the audio and drains at its end.
    testsupport::ImaBlocks fixture;
    fixture.statedFrames = 3 * 505 + 200;
    const QString path = testsupport::makeTempFolder() + "/ima.wav";
    ASSERT_TRUE(writeAll(path, fixture.wav()));
    CAudioACM r;
    ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0);
    r.setMemFormat(WaveFormatRecord::pcm(44100, 2));
    r.InitialiseCompression();
    const QByteArray back = readWav(r, 0.1f);
    // 1715 frames at 8000 Hz become about 9454 at 44100 Hz. Playing the padding as well would give
    // over 11000.
    const double expected = double(fixture.statedFrames) * 44100 / 8000;
    EXPECT_NEAR(double(back.size() / 4), expected, 2.0);
    // The last frames still hold the last block's value, not the climb of its padding.
    const auto* v = reinterpret_cast<const qint16*>(back.constData());
    const qint64 frames = back.size() / 4;
    // Takes the left sample 20 frames before the end, close enough to be spoilt if the converter
    // had been fed the padding.
    EXPECT_NEAR(v[(frames - 20) * 2], fixture.valueOf(3), 2);
}

TEST(CAudioACM, EachBufferIsOnTheDiskWhenItsWriteReturns)
{
    // A writer killed right after a write must leave that buffer in its file: nothing waits in
    // memory but a partial block of the encoder (IMA) and the few frames a rate converter holds.
    struct Case {
        const char* name;
        qint32 rate;
        qint32 channels;
        qint32 tag;
        WaveFormatRecord mem;
        qint64 slackFrames;   // file frames that may still be held back
    };
    // PCM without conversion may hold back nothing, IMA up to one block of 1017 frames, and the
    // converter from 48 kHz a few frames.
    const Case cases[] = {
        {"pcm", 44100, 2, 1, WaveFormatRecord::pcm(44100, 2), 0},
        {"ima", 22050, 1, 17, WaveFormatRecord::pcm(22050, 1), 1017},
        {"pcm from 48 kHz", 44100, 2, 1, WaveFormatRecord::pcm(48000, 2), 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = testsupport::makeTempFolder();
        CAudioACM a;
        a.SetFileFormat(c.rate, c.channels, c.tag);
        a.setMemFormat(c.mem);
        a.setBufLenSecs(1.0);
        ASSERT_EQ(a.OpenAudioFile(folder + "/100000a.wav", fmWrite), 0);
        // The header is on the disk as soon as the open returns, so the start of the audio can be
        // found before the first write.
        const QByteArray header = readAll(a.RecordedFileName());
        const qsizetype dataOffset = header.indexOf("data") + 8;
        // If "data" were not found, indexOf would give -1 and the offset would be 7, which this
        // check rejects.
        ASSERT_GT(dataOffset, 8);
        // IMA counts 4 bits a sample and leaves out the block headers, so the figure is a lower
        // bound for what must be on the disk.
        const double fileBytesPerFrame = c.tag == 1 ? 2.0 * c.channels : 0.5 * c.channels;
        qint64 framesIn = 0;
        for (int i = 0; i < 25; ++i) {
            // Buffers of 0.3 s, longer than a block and not a whole number of them.
            const int frames = int(c.mem.nSamplesPerSec * 3 / 10);
            const QByteArray pcm = bytesOf(tone(frames, c.mem.nChannels, int(c.mem.nSamplesPerSec), int(framesIn)));
            ASSERT_EQ(a.WriteAudioData(pcm.constData(), qint32(pcm.size())), 0);
            framesIn += frames;
            // Input frames in terms of the file's rate: 14400 frames at 48000 Hz are 13230 at
            // 44100 Hz.
            const qint64 fileFrames = qint64(framesIn) * c.rate / qint64(c.mem.nSamplesPerSec);
            const qint64 onDisk = QFileInfo(a.RecordedFileName()).size() - dataOffset;
            // For IMA, the first buffer of 6615 frames requires (6615 - 1017) / 2 = 2799 bytes;
            // its six full blocks are 3072. The check follows each write, before any close could
            // bring out what was held back.
            EXPECT_GE(double(onDisk), double(fileFrames - c.slackFrames) * fileBytesPerFrame) << "after buffer " << i;
        }
        EXPECT_EQ(a.CloseAudioFile(), 0);
    }
}

TEST(CAudioACM, ADiskThatStillRefusesAtTheCloseLeavesTheFileUnderItsNameWithTrueSizes)
{
    // Full to the end (a file size limit refuses writes as a full disk does): the close gives the
    // file its final name with a header that says what it holds, and nothing else is left.
    struct Case {
        const char* name;
        qint32 rate;
        qint32 channels;
        qint32 tag;
        rlim_t limit;   // bytes the file may grow to: the cut falls inside a buffer
    };
    // Three seconds need more than the limit in each case: 264600 bytes of PCM in the first and
    // about 33300 of IMA in the second. The limit of 100 leaves room for the header but for hardly
    // any audio.
    const Case cases[] = {
        {"pcm", 22050, 2, 1, 150001},
        {"ima", 22050, 1, 17, 30001},
        {"nothing fits", 22050, 1, 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = testsupport::makeTempFolder();
        const QString path = folder + "/101500a.wav";
        RecordingSink sink;
        CAudioACM a;
        const WaveFormatRecord mem = setUpWriter(a, sink, c.rate, c.channels, c.tag);
        ASSERT_EQ(a.OpenAudioFile(path, fmWrite), 0);
        const QByteArray pcm = bytesOf(tone(c.rate * 3, c.channels, c.rate));
        const int step = int(mem.nAvgBytesPerSec / 10);
        QByteArray accepted;
        qint32 closed = 0;
        {
            codectest::FileSizeLimit limit(c.limit);
            for (int off = 0; off < pcm.size(); off += step)
                if (a.WriteAudioData(pcm.constData() + off, qMin(step, int(pcm.size()) - off)) == 0)
                    accepted += pcm.mid(off, step);
            // Closed while the limit still holds, so the close cannot bring out what is waiting in
            // memory and has to make do with the data already on the disk.
            closed = a.CloseAudioFile();
        }
        // The result tells a caller that audio was lost, although the file is in place and can be
        // played.
        EXPECT_EQ(closed, CAudioACM::resIncomplete);
        ASSERT_FALSE(sink.warnings.isEmpty());
        EXPECT_EQ(sink.warnings.last().Source, QStringLiteral("CAudioACM.CloseAudioFile"));
        if (c.limit < 1000) {
            EXPECT_TRUE(filesIn(folder).isEmpty());   // no audio: no file
            continue;
        }
        EXPECT_EQ(filesIn(folder), QStringList{"101500a.wav"});
        const QByteArray raw = readAll(path);
        const qsizetype data = raw.indexOf("data");
        ASSERT_GT(data, 0);
        const auto u32 = [&](qsizetype at) { return u32At(raw, at); };
        // The RIFF size leaves out its own 8 bytes. The data chunk is the last one, so its size
        // must reach exactly to the end of the file.
        EXPECT_EQ(u32(4), quint32(raw.size() - 8));
        EXPECT_EQ(u32(data + 4), quint32(raw.size() - data - 8));
        const QByteArray back = readWavFile(path);
        ASSERT_GT(back.size(), 0);
        if (c.tag == 1) {
            // The file may hold less than was accepted, but what it holds must be the beginning of
            // it without a gap.
            EXPECT_EQ(back, accepted.left(back.size()));
        } else {
            // The sample count is the frames of the blocks in the file.
            const qsizetype fact = raw.indexOf("fact");
            ASSERT_GT(fact, 0);
            // For 22050 Hz mono this gives 256 * 2 = 512 bytes, and the next line (512 - 4) * 2 +
            // 1 = 1017 frames.
            const int blockAlign = 256 * c.channels * qMax(1, c.rate / 11025);
            const int perBlock = (blockAlign - 4 * c.channels) * 2 / c.channels + 1;
            // The integer division counts full blocks; a part of a block at the end of the data
            // would add no frames.
            EXPECT_EQ(u32(fact + 8), quint32((raw.size() - data - 8) / blockAlign * perBlock));
            EXPECT_GT(snr(accepted.left(back.size()), back), 20.0);
        }
    }
}
