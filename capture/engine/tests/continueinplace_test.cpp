// A start inside a segment that already holds audio goes on writing the segment's own file, in
// every format that allows it: the earlier audio stays byte for byte (PCM and IMA ADPCM data, MP3
// and MP2 frames, Ogg pages; an MP3 written through a WAV gets the new frames appended by the
// conversion at close), silence follows up to the start's first buffer, then the new audio; no
// hidden copy is made, and a kill at any moment of the continuation loses nothing.
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/recorderhost.h"
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/codeckit/mpegaudioframes.h"
#include "shared/audiofiles/codeckit/oggpages.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace enginetest;
using platform::Clock;

constexpr int kRate = 8000;

enum class Kind { Wav, Mpeg, Ogg };

struct Output {
    const char* name;
    std::function<std::shared_ptr<IAudioFormat>()> format;
    const char* file;
    Kind kind;
    int loud;           // the ramp is past this level a level's worth of frames after it begins
    double tolerance;   // seconds the decoded onset may stray
    const char* writing = nullptr;   // the hidden file written while it records, when not ".<file>.part"
};

const Output kOutputs[] = {
    {"PCM WAV", [] { return wavFormat(kRate, 1); }, "100000a.wav", Kind::Wav, 0, 0.5 / kRate},
    {"IMA ADPCM WAV", [] { return wavFormat(kRate, 1, 17); }, "100000a.wav", Kind::Wav, 2000, 0.02},
    {"MP3", [] { return codecFormat(4, kRate, 1, 32); }, "100000a.mp3", Kind::Mpeg, 2000, 0.1},
    {"MP2", [] { return codecFormat(32, 16000, 1, 64); }, "100000a.mp2", Kind::Mpeg, 2000, 0.1},
    {"Ogg Vorbis", [] { return codecFormat(8, 22050, 1, 48); }, "100000a.ogg", Kind::Ogg, 2000, 0.1},
    {"MP3 through a WAV", [] { return codecFormat(4, kRate, 1, 32, true); }, "100000a.mp3", Kind::Mpeg, 2000, 0.1,
     "..100000a.mp3.wav.part"},
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The audio bytes of a file as they lie in it: a WAV's data chunk, an MPEG stream's frames, the
// Ogg pages (an earlier stream's last page is marked as its end when a writer died in it).
QByteArray audioBytes(const QString& path, Kind kind)
{
    const QByteArray all = readAll(path);
    if (kind == Kind::Ogg)
        return all;
    if (kind == Kind::Mpeg) {
        codeckit::MpegStream s;
        if (!codeckit::scanMpegStream(path, &s))
            return {};
        return all.mid(s.framesOffset, s.end - s.framesOffset);
    }
    const qsizetype data = all.indexOf("data");
    if (data < 0)
        return {};
    quint32 size = 0;
    std::memcpy(&size, all.constData() + data + 4, 4);
    return all.mid(data + 8, size);
}

// Every sample of a file, decoded to 16-bit mono at kRate.
std::vector<qint16> decoded(const QString& path)
{
    CodecFileObject file;
    file.SetArrayFormat(kRate, 1);
    file.OpenForReading(path);
    std::vector<qint16> out;
    for (;;) {
        const QList<qint16> got = file.ReadSamples(kRate);
        if (got.isEmpty())
            break;
        out.insert(out.end(), got.begin(), got.end());
    }
    return out;
}

// Where the ramp (the input's frame counter from 0) begins after silence at or after from: the
// first frame past the output's level, less the frames the ramp takes to get there.
double onsetSeconds(const std::vector<qint16>& samples, double from, const Output& output)
{
    for (size_t i = size_t(from * kRate); i < samples.size(); ++i)
        if (std::abs(int(samples[i])) > output.loud)
            return double(i - output.loud - 1) / kRate;
    return -1;
}

QStringList hiddenIn(const QString& folder)
{
    return QDir(folder).entryList(QStringList{QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
}

// Copies the regular files of from into to: what the disk holds if the program died right now.
void snapshot(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files | QDir::Hidden))
        ASSERT_TRUE(QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name)) << name.toStdString();
}

class ContinueInPlaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_zone = Clock::timeZone();
        platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames"));
        m_folder = testsupport::makeTempFolder(QStringLiteral("inplace"));
        m_hour = m_folder + QStringLiteral("/20250601/1000");
    }
    void TearDown() override
    {
        if (m_host)
            m_host->conversions.FinishAll();
        m_host.reset();
        Clock::setSystem();
        Clock::setTimeZone(m_zone);
        platform::WaveDevices::useDefaultDeclarations();
    }
    Host& host(const Output& output)
    {
        m_host = std::make_unique<Host>(kRate, 1);
        m_host->setOutputs({output.format()});
        m_host->recorder.Stream()->setLogPath(m_folder);
        return *m_host;
    }
    // The program records 10:00:10 to 10:00:30 and stops: the earlier recording of 100000.
    QByteArray recordEarlier(const Output& output)
    {
        QDir(m_folder).removeRecursively();
        EXPECT_TRUE(QDir().mkpath(m_hour));
        EXPECT_TRUE(startClockStored("UTC", QDate(2025, 6, 1), QTime(10, 0, 10)));
        Host& h = host(output);
        EXPECT_TRUE(h.recorder.StartLogging());
        h.run(20);
        h.stop();
        h.conversions.FinishAll();
        return readAll(file(output.file));
    }
    QString file(const char* name) const { return m_hour + QLatin1Char('/') + QLatin1String(name); }

    QTimeZone m_zone;
    QString m_folder;
    QString m_hour;
    std::unique_ptr<Host> m_host;
};

// Started again ten seconds after a stop: the earlier audio is the head of the one file, untouched.
TEST_F(ContinueInPlaceTest, AStartInsideARecordedSegmentWritesOnAfterTheEarlierAudio)
{
    for (const Output& output : kOutputs) {
        SCOPED_TRACE(output.name);
        recordEarlier(output);
        const QByteArray earlier = audioBytes(file(output.file), output.kind);
        ASSERT_GT(earlier.size(), 1000);
        Clock::advance(10000);   // 10:00:40
        Host& h = host(output);
        ASSERT_TRUE(h.recorder.StartLogging());
        h.settle();   // the writer has answered
        EXPECT_EQ(h.recorder.CurrentEvent()->OutputFileName(0), file(output.file));
        // The earlier recording itself is written on, under its temporary name: no copy of it (an
        // MP3 made through a WAV: a new WAV, holding nothing of the earlier audio).
        EXPECT_EQ(hiddenIn(m_hour), QStringList{output.writing ? QLatin1String(output.writing)
                                                               : QLatin1Char('.') + QLatin1String(output.file) + QStringLiteral(".part")});
        h.run(25);   // 10:01:05: the segment closed by its roll-over
        h.stop();
        h.conversions.FinishAll();

        const QByteArray all = audioBytes(file(output.file), output.kind);
        ASSERT_GT(all.size(), earlier.size());
        EXPECT_TRUE(all.startsWith(earlier)) << "the earlier audio is not kept byte for byte";
        const std::vector<qint16> samples = decoded(file(output.file));
        EXPECT_NEAR(double(samples.size()) / kRate, 60.0, 1.2);
        // Silence from the earlier recording's end up to the start at 10:00:40, where the device
        // captured its first frame, then the ramp.
        EXPECT_NEAR(onsetSeconds(samples, 32.0, output), 40.0, output.tolerance);
        if (output.loud == 0) {
            for (size_t i = 40 * kRate; i < 60 * kRate; ++i) {
                ASSERT_EQ(quint16(samples[i]), quint16(i - 40 * kRate)) << "frame " << i;
            }
        }
        EXPECT_TRUE(hiddenIn(m_hour).isEmpty()) << hiddenIn(m_hour).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(h.history.filter(QStringLiteral("keep the earlier recording of it")).size(), 1)
            << h.history.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(h.errors.isEmpty()) << h.errors.join(QLatin1Char('\n')).toStdString();
        Clock::setSystem();
    }
}

// Killed while a start continues the segment, right after the start or with new audio written:
// the next start finds the earlier audio and what the killed run wrote, and goes on after them.
TEST_F(ContinueInPlaceTest, AKillDuringAContinuationLosesNothing)
{
    for (const Output& output : kOutputs) {
        for (const int secondsBeforeKill : {0, 5}) {
            SCOPED_TRACE(std::string(output.name) + ", killed after " + std::to_string(secondsBeforeKill) + " s");
            recordEarlier(output);
            const QByteArray earlier = audioBytes(file(output.file), output.kind);
            Clock::advance(10000);   // 10:00:40
            Host& h = host(output);
            ASSERT_TRUE(h.recorder.StartLogging());
            h.settle();   // the writer has prepared the segment
            h.run(secondsBeforeKill);
            const QString killed = m_folder + QStringLiteral("-killed");
            QDir(killed).removeRecursively();
            snapshot(m_hour, killed);
            // A killed run converts nothing.
            h.conversions.Withdraw(m_hour + QStringLiteral("/.") + QLatin1String(output.file) + QStringLiteral(".wav"),
                                   [](bool) {});
            m_host.reset();
            // What the disk held at the kill is all the next start finds.
            QDir(m_hour).removeRecursively();
            ASSERT_TRUE(QDir().rename(killed, m_hour));
            Clock::advance(5000);
            Host& again = host(output);
            ASSERT_TRUE(again.recorder.StartLogging());
            again.run(10);
            again.stop();
            again.conversions.FinishAll();

            const QByteArray all = audioBytes(file(output.file), output.kind);
            EXPECT_TRUE(all.startsWith(earlier)) << "the earlier audio is not kept byte for byte";
            const std::vector<qint16> samples = decoded(file(output.file));
            // The killed run's audio is there when it wrote any; the new start's after it.
            if (secondsBeforeKill > 0) {
                EXPECT_NEAR(onsetSeconds(samples, 32.0, output), 40.0, output.tolerance);
            }
            const double restart = 40.0 + secondsBeforeKill + 5.0;
            // An Ogg stream a writer died in is known to its last whole page's position: the audio
            // after it may come up to a page (a quarter second) early.
            const double tolerance = output.kind == Kind::Ogg && secondsBeforeKill > 0 ? 0.3 : output.tolerance;
            EXPECT_NEAR(onsetSeconds(samples, restart - 0.9, output), restart, tolerance);
            EXPECT_NEAR(double(samples.size()) / kRate, restart + 10.0, 1.2);
            EXPECT_TRUE(hiddenIn(m_hour).isEmpty()) << hiddenIn(m_hour).join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(QDir(m_hour).entryList(QStringList{QStringLiteral("*_*")}, QDir::Files).isEmpty())
                << again.history.join(QLatin1Char('|')).toStdString();
            Clock::setSystem();
        }
    }
}

}  // namespace
