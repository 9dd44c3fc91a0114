// A disk that fills and empties again under a running log, on a real small file system: every
// output, direct or through a temporary WAV, takes audio again when the disk does, the refused
// time as silence in it, and a segment that began while the disk was full gets its file.
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/recorderhost.h"
#include "capture/engine/tests/smalldisk.h"
#include "shared/audiofiles/codeckit/audiofileinfo.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace enginetest;
using platform::Clock;

const char kVariable[] = "ARVO_ENGINE_DISK_RETURNS_CHILD";
constexpr int kRate = 22050;

struct Output {
    const char* name;
    std::shared_ptr<IAudioFormat> (*make)();
    const char* file;     // the segment that began on the full disk
    qint64 lengthSlack;   // frames a decoded file may run past the segment (a codec's last block or frame)
    qint64 delay;         // frames the codec delays the audio by
    bool exact;           // decodes to the very samples recorded
};

const Output kOutputs[] = {
    {"PCM WAV", [] { return wavFormat(kRate, 1); }, "070200a.wav", 0, 0, true},
    {"IMA WAV", [] { return wavFormat(kRate, 1, 17); }, "070200b.wav", 1016, 0, false},
    {"MP3", [] { return codecFormat(4, kRate, 1, 64); }, "070200c.mp3", 0, 0, false},
    {"MP3 through a temporary WAV", [] { return codecFormat(4, kRate, 1, 64, true); }, "070200d.mp3", 0, 0, false},
    {"MP2", [] { return codecFormat(32, kRate, 1, 64); }, "070200e.mp2", 1663, 481, false},
    {"Ogg", [] { return codecFormat(8, kRate, 1, 64); }, "070200f.ogg", 0, 0, false},
    {"WMA", [] { return wmaFormat(4); }, "070200g.wma", 2047, 0, false},
};

std::vector<qint16> decode(const QString& path)
{
    std::vector<qint16> samples;
    auto file = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClassForFile(path));
    if (!file)
        return samples;
    const WaveFormatRecord mem = WaveFormatRecord::pcm(kRate, 1, 16);
    file->setMemFormat(mem);
    if (file->OpenAudioFile(path, fmRead) != 0)
        return samples;
    QByteArray buffer(qsizetype(mem.nAvgBytesPerSec), '\0');
    for (qint32 got; (got = file->ReadAudioData(buffer.data(), 1.0f)) > 0;) {
        const auto* s = reinterpret_cast<const qint16*>(buffer.constData());
        samples.insert(samples.end(), s, s + got / 2);
    }
    (void)file->CloseAudioFile();   // a reader's close loses nothing
    return samples;
}

// Fills the file system the filler is on to its last byte; false when it never refused.
bool fillDisk(const QString& filler)
{
    const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(1 << 20, '\1');
    bool refused = false;
    for (qsizetype chunk = block.size(); chunk > 0 && !refused;) {
        const ssize_t n = ::write(fd, block.constData(), size_t(chunk));
        if (n < 0 && errno == ENOSPC) {
            // Smaller pieces fill what the larger ones left over.
            chunk = chunk > 4096 ? chunk / 16 : 0;
            refused = chunk == 0;
        } else if (n <= 0) {
            break;
        }
    }
    ::close(fd);
    return refused;
}

// Runs in a child whose log folder is a small tmpfs. The log starts at 07:00:50; the disk fills
// at 07:01:20, before the segment of 07:02 is prepared, and empties at 07:02:40 (after the buffer
// that arrives then); the stop comes at 07:03:20. The segment of 07:02 is checked in each output.
// The close of the segment of 07:01 frees a little (a cut-off block, a conversion that failed):
// that is taken back once the conversion has ended, at 07:02:02.
TEST(DiskReturns, ChildRecordsThroughAFullDisk)
{
    const QString folder = qEnvironmentVariable(kVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the child of EveryOutputTakesAudioAgain";
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames"));
    CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 6, 1), QTime(7, 0, 50)));
    Host host(kRate, 1);
    std::vector<std::shared_ptr<IAudioFormat>> formats;
    for (const Output& o : kOutputs)
        formats.push_back(o.make());
    host.setOutputs(formats);
    host.recorder.Stream()->setLogPath(folder);
    const QString filler = folder + QStringLiteral("/.filler");
    ASSERT_TRUE(host.recorder.StartLogging());
    int second = 0;
    bool filled = false;
    host.run(150, [&] {
        ++second;
        if (second == 30)
            filled = fillDisk(filler);
        if (second == 72) {
            // The closed segment's conversion meets the full disk too, whenever the tool runs.
            EXPECT_TRUE(testsupport::pollUntil([&] { return host.conversions.Pending() == 0; }, 120000));
            filled = filled && fillDisk(filler);
        }
        if (second == 110)
            QFile::remove(filler);
    });
    host.stop();
    host.conversions.FinishAll();
    Clock::setSystem();
    ASSERT_TRUE(filled) << "the small file system never refused the filler";
    const QString errors = host.errors.join(QLatin1Char('\n'));

    const QString hour = folder + QStringLiteral("/20250601/0700/");
    // Frame f of the input was captured at 07:00:50 + f / rate, and lands there; the segment of
    // 07:02 begins 70 s on. The buffers that arrived from 07:02:01 to 07:02:40 (a chunk comes a
    // second after its last frame: those captured from 07:01:59 to 07:02:39) met the full disk:
    // the first few may have found room the close freed (until the disk is filled again), the next
    // may wait in memory and reach the file with the disk (a writer with nothing waiting yet takes
    // it), the others are silence.
    const qint64 segmentFrames = 60 * kRate;
    const qint64 fullUntil = 39 * kRate;
    const qint64 margin = kRate / 4;   // a lossy codec smears the edge between silence and audio
    for (const Output& o : kOutputs) {
        SCOPED_TRACE(o.name);
        const QRegularExpression again(QStringLiteral("^CurrentEvent: %1 takes audio again: the (\\d+\\.\\d) s the disk "
                                                      "refused are silence in it\\.$")
                                           .arg(QRegularExpression::escape(QLatin1String(o.file))));
        const QStringList said = host.errors.filter(again);
        ASSERT_EQ(said.size(), 1) << errors.toStdString();
        const double refused = again.match(said[0]).captured(1).toDouble();
        EXPECT_TRUE(refused >= 34.0 && refused <= 39.0 && refused == std::floor(refused)) << said[0].toStdString();
        const qint64 keptFrames = fullUntil - qint64(refused) * kRate;

        const QString file = hour + QLatin1String(o.file);
        ASSERT_TRUE(QFileInfo(file).isFile()) << QDir(hour).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
        const std::vector<qint16> samples = decode(file);
        const qint64 extra = qint64(samples.size()) - segmentFrames;
        EXPECT_GE(extra, 0) << samples.size();
        EXPECT_LE(extra, o.lengthSlack) << samples.size();
        if (qint64(samples.size()) < segmentFrames)
            continue;
        qint64 loud = 0;
        for (qint64 i = keptFrames + margin; i < fullUntil - margin; ++i)
            if (std::abs(samples[size_t(i)]) > 64)
                ++loud;
        EXPECT_EQ(loud, 0) << "the refused time is not silence";
        // Audio: what waited for the disk, and everything after the disk took data again.
        qint64 close = 0;
        qint64 compared = 0;
        const auto compare = [&](qint64 from, qint64 to) {
            for (qint64 i = from; i < to; ++i, ++compared) {
                const quint16 expected = quint16((70 * kRate + i - o.delay) & 0xFFFF);
                const int d = std::abs(int(quint16(samples[size_t(i)])) - int(expected));
                if (std::min(d, 65536 - d) < (o.exact ? 1 : 3000))
                    ++close;
            }
        };
        if (keptFrames > 0)
            compare(margin, keptFrames - margin);
        compare(fullUntil + margin, segmentFrames - margin);
        if (o.exact)
            EXPECT_EQ(close, compared) << "the audio around the full disk is not at its place in time";
        else
            EXPECT_GT(double(close), 0.8 * double(compared)) << "the audio around the full disk is not at its place in time";
    }
    // Every file of the hour opens, those the full disk cut short too; nothing is left under a
    // temporary name.
    for (const QString& name : QDir(hour).entryList(QDir::Files)) {
        if (GetAudioTypeFromFile(hour + name) == -1)
            continue;
        AudioFileInfo info;
        EXPECT_NO_THROW(info.Open(hour + name)) << name.toStdString();
        EXPECT_GT(info.LengthMs(), 1000) << name.toStdString();
    }

    EXPECT_TRUE(QDir(hour).entryList(QStringList{QStringLiteral(".*")}, QDir::Files | QDir::Hidden).isEmpty())
        << QDir(hour).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
}

TEST(DiskReturns, EveryOutputTakesAudioAgain)
{
    if (!qEnvironmentVariableIsEmpty(kVariable))
        GTEST_SKIP();
    const QString folder = testsupport::makeTempFolder(QStringLiteral("returns"));
    const SmallDiskRun child =
        runOnSmallDisk(kVariable, folder, "64m", QStringLiteral("DiskReturns.ChildRecordsThroughAFullDisk"));
    if (child.exitCode == kNoSmallDisk)
        GTEST_SKIP() << "no user and mount namespace for a small file system here";
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << child.output.toStdString();
}

}  // namespace
