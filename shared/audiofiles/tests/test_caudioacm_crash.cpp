// A writer killed with SIGKILL in the middle of a segment leaves a WAV file that opens and holds
// the audio written up to its last header refresh, and every buffer written before the kill.
#include "shared/audiofiles/caudioacm.h"
#include "testsupport/testsandbox.h"
#include "wavtestutil.h"

#include <QDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wavtest;

namespace {

struct CrashCase {
    const char* name;
    qint32 rate;
    qint32 channels;
    qint32 tag;
    bool keepWriting;   // killed while writing flat out, or while idle between buffers
};

// The child: writes 0.1 s buffers of a tone that depends only on the frame number, tells the
// parent each time another second is written, and never closes the file.
[[noreturn]] void runWriter(const CrashCase& c, const QString& target, int reportFd)
{
    CAudioACM a;
    a.SetFileFormat(c.rate, c.channels, c.tag);
    a.setMemFormat(WaveFormatRecord::pcm(quint32(c.rate), quint16(c.channels)));
    if (a.OpenAudioFile(target, fmWrite) != 0)
        _exit(2);
    const int step = c.rate / 10;
    for (int frame = 0;; frame += step) {
        const QByteArray pcm = bytesOf(tone(step, c.channels, c.rate, frame));
        if (a.WriteAudioData(pcm.constData(), qint32(pcm.size())) != 0)
            _exit(3);
        const int written = frame + step;
        if (written % c.rate == 0) {
            const qint32 seconds = written / c.rate;
            if (::write(reportFd, &seconds, sizeof seconds) != sizeof seconds)
                _exit(4);
            if (!c.keepWriting && seconds == 5)
                for (;;)
                    ::pause();
        }
    }
}

}  // namespace

class CAudioACMCrash : public testing::TestWithParam<CrashCase> {};

TEST_P(CAudioACMCrash, KilledWriterLeavesAPlayableFile)
{
    const CrashCase c = GetParam();
    const QString folder = testsupport::makeTempFolder();
    const QString target = folder + "/120000a.wav";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        runWriter(c, target, fds[1]);
    }
    ::close(fds[1]);
    qint32 seconds = 0;
    while (seconds < 5) {
        const ssize_t n = ::read(fds[0], &seconds, sizeof seconds);
        if (n != sizeof seconds)
            break;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    ASSERT_EQ(seconds, 5) << "writer ended early, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status));

    // The segment never got its final name; its temporary file holds the audio.
    EXPECT_FALSE(QFileInfo::exists(target));
    // It is the hidden temporary that names it.
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(files, QStringList{".120000a.wav.part"});
    const QString temp = folder + "/" + files[0];

    // The header itself was kept up to date: consistent sizes covering all but the last refresh.
    const QByteArray raw = readAll(temp);
    ASSERT_GT(raw.size(), 60);
    ASSERT_EQ(raw.mid(52, 4), QByteArray("data"));
    const auto u32 = [&](int at) { return u32At(raw, at); };
    const quint32 dataSize = u32(56);
    EXPECT_LE(qint64(dataSize), raw.size() - 60);
    EXPECT_EQ(u32(4), 52 + dataSize);
    const double fileBytesPerSec = c.tag == 1 ? c.rate * c.channels * 2.0 : c.rate * c.channels / 2.0;
    EXPECT_GE(dataSize, (5.0 - CAudioACM::kSizeRefreshSecs - 1.0) * fileBytesPerSec * 0.98);
    // The audio itself went to the disk buffer by buffer: every second reported before the kill
    // is in the file, but for a partial block the IMA encoder holds.
    const double heldBack = c.tag == 1 ? 0 : 256.0 * c.channels * qMax(1, c.rate / 11025);
    EXPECT_GE(double(raw.size() - 60), 5.0 * fileBytesPerSec - heldBack);

    CAudioACM r;
    ASSERT_EQ(r.OpenAudioFile(temp, fmRead), 0);
    const WaveFormatRecord mem = WaveFormatRecord::pcm(quint32(c.rate), quint16(c.channels));
    r.setMemFormat(mem);
    r.InitialiseCompression();
    // Sizes are refreshed at least every kSizeRefreshSecs; one buffer of audio may still be in memory.
    EXPECT_GE(r.AudioLength(), 5.0 - CAudioACM::kSizeRefreshSecs - 1.0);
    QByteArray back;
    QByteArray buf(int(mem.nAvgBytesPerSec), '\0');
    for (qint32 n; (n = r.ReadAudioData(buf.data(), 1.0f)) > 0;)
        back.append(buf.constData(), n);
    ASSERT_GE(back.size(), int((5.0 - CAudioACM::kSizeRefreshSecs - 1.0) * mem.nAvgBytesPerSec));
    const QByteArray expected = bytesOf(tone(back.size() / (2 * c.channels), c.channels, c.rate));
    if (c.tag == 1)
        EXPECT_EQ(back, expected);
    else
        EXPECT_GT(snr(expected, back), 20.0);
}

INSTANTIATE_TEST_SUITE_P(Writers, CAudioACMCrash,
                         testing::Values(CrashCase{"PcmIdle", 22050, 1, 1, false},
                                         CrashCase{"PcmBusy", 44100, 2, 1, true},
                                         CrashCase{"ImaIdle", 22050, 1, 17, false},
                                         CrashCase{"ImaBusy", 44100, 2, 17, true}),
                         [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });
