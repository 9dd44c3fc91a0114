// The recorder's central promise: every frame of a frame-counter input reaches the segment files
// once, in name order, from the first buffer after the start (at its place in the segment that
// holds the start) across segment, hour, midnight and daylight-saving boundaries, in every output
// format.
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/recorderhost.h"
#include "platform/profile/inifile.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/logmodel/logmodelsupport.h"
#include "testsupport/polling.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace enginetest;
using platform::Clock;

struct Decoded {
    bool ok = false;
    QString error;
    std::vector<qint16> samples;
};

Decoded decode(const QString& path, const WaveFormatRecord& mem)
{
    Decoded d;
    auto file = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClassForFile(path));
    if (!file) {
        d.error = QStringLiteral("no audio class for ") + path;
        return d;
    }
    file->setMemFormat(mem);
    const qint32 rc = file->OpenAudioFile(path, fmRead);
    if (rc != 0) {
        d.error = QStringLiteral("%1 does not open (%2)").arg(path).arg(rc);
        return d;
    }
    QByteArray buffer(qsizetype(mem.nAvgBytesPerSec), '\0');
    for (;;) {
        const qint32 got = file->ReadAudioData(buffer.data(), 1.0f);
        if (got < 0) {
            d.error = QStringLiteral("reading %1 failed (%2)").arg(path).arg(got);
            (void)file->CloseAudioFile();   // a reader's close loses nothing
            return d;
        }
        if (got == 0)
            break;
        const auto* s = reinterpret_cast<const qint16*>(buffer.constData());
        d.samples.insert(d.samples.end(), s, s + got / 2);
    }
    (void)file->CloseAudioFile();   // a reader's close loses nothing
    d.ok = true;
    return d;
}

int circularDistance(quint16 a, quint16 b)
{
    const int d = std::abs(int(a) - int(b));
    return std::min(d, 65536 - d);
}

enum Fmt { Pcm, Ima, Mp3, Mp3Tool, Ogg, Mp2, Wma, WmaTool };

struct RunCase {
    const char* name;
    const char* zone;
    QDate date;
    QTime time;        // stored time of the start
    qint64 seconds;
    int rate;
    std::vector<Fmt> formats;
    const char* firstFile;          // relative path of the first WAV file
    std::vector<const char*> hourFolders;   // folders that must hold audio (empty: not checked)
    int channels = 1;
    bool soak = false;   // runs only with ARVO_SOAK=1 (scripts/soak-engine)
    int jitterMs = 0;    // each chunk's capture time read this far off, early and late by turns
};

void PrintTo(const RunCase& r, std::ostream* os)
{
    *os << r.name;
}

std::shared_ptr<IAudioFormat> make(Fmt f, int rate, int channels)
{
    const int kbps = channels == 2 ? 128 : 64;
    switch (f) {
    case Pcm:
        return wavFormat(rate, channels);
    case Ima:
        return wavFormat(rate, channels, 17);
    case Mp3:
    case Mp3Tool:
        return codecFormat(4, rate, channels, kbps, f == Mp3Tool);
    case Ogg:
        return codecFormat(8, rate, channels, kbps);
    case Mp2:
        return codecFormat(32, rate, channels, channels == 2 ? 192 : 64);
    case Wma:
    case WmaTool:
        return wmaFormat(rate == 44100 && channels == 2 ? 23 : 4, f == WmaTool);   // 44.1 kHz stereo or 22.05 kHz mono
    }
    return nullptr;
}

// Frames a decoded twin may differ from its PCM file: IMA pads its last block, MP2 its end (a tail
// of silence and its last frame, less the filter delay reading leaves out), WMA its last frame; MP3
// and Ogg read back exactly.
qint64 lengthTolerance(Fmt f, int rate, int channels)
{
    switch (f) {
    case Ima: {
        // One block: 256 bytes a channel per 11025 Hz of rate, 4 header bytes a channel.
        const int blockAlign = 256 * channels * std::max(1, rate / 11025);
        return (blockAlign - 4 * channels) * 2 / channels;
    }
    case Mp2:
        return 1152 + 512 - 481;
    case Wma:
    case WmaTool:
        return 2047;
    default:
        return 0;
    }
}

class ContinuityTest : public ::testing::TestWithParam<RunCase> {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_zone = Clock::timeZone();
        platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames"));
        CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
    }
    void TearDown() override
    {
        Clock::setSystem();
        Clock::setTimeZone(m_zone);
        platform::WaveDevices::useDefaultDeclarations();
    }
    QTimeZone m_zone;
};

TEST_P(ContinuityTest, EveryFrameOnceInNameOrder)
{
    RunCase run = GetParam();
    // The soak's length can be shortened for a quick acceptance pass (ARVO_SOAK_SECONDS); a short
    // pass may end before the hours the whole day must reach.
    if (run.soak && qEnvironmentVariableIntValue("ARVO_SOAK_SECONDS") > 0) {
        run.seconds = qEnvironmentVariableIntValue("ARVO_SOAK_SECONDS");
        run.hourFolders.clear();
    }
    if (run.soak && qEnvironmentVariable("ARVO_SOAK") != QLatin1String("1"))
        GTEST_SKIP() << "the soak runs from scripts/soak-engine";
    if (!startClockStored(run.zone, run.date, run.time))
        GTEST_SKIP() << "zone " << run.zone << " not available";
    const QString folder = testsupport::makeTempFolder(QStringLiteral("continuity"));
    Host host(run.rate, run.channels);
    std::vector<std::shared_ptr<IAudioFormat>> formats;
    for (Fmt f : run.formats)
        formats.push_back(make(f, run.rate, run.channels));
    host.setOutputs(formats);
    host.recorder.Stream()->setLogPath(folder);
    if (run.jitterMs > 0) {
        // Every chunk but the first (the start's place): the frames place the boundaries, not the clock.
        const qint64 jitterUs = qint64(run.jitterMs) * 1000;
        host.restamp = [jitterUs, chunk = qint64(0)](const platform::CaptureStamp& at) mutable {
            platform::CaptureStamp read = at;
            if (chunk > 0)
                read.capturedUs += chunk % 2 ? jitterUs : -jitterUs;
            ++chunk;
            return read;
        };
    }
    const WaveFormatRecord mem = WaveFormatRecord::pcm(quint32(run.rate), quint16(run.channels), 16);
    const qint64 startMs = qint64(DateTimeUtilities::DaySerial(run.date)) * 86400000 + run.time.msecsSinceStartOfDay();

    qint64 nextFrame = -1;   // the frame the next WAV file must start with (-1: first file)
    qint64 samplesSeen = 0;
    qint64 firstFrame = -1;
    qint64 padFrames = 0;   // silence at the head of the first file
    QString lastName;
    int segments = 0;
    std::vector<QStringList> closed;   // files of each closed segment, in closing order
    QObject::connect(&host.recorder, &CLogRecorder::SegmentClosed, [&](const QStringList& files) { closed.push_back(files); });
    const QDir base(folder);
    // full: a segment that ended at its boundary, which holds exactly its span.
    auto verify = [&](const QStringList& files, bool full) {
        ++segments;
        const QString wavName = base.relativeFilePath(files.at(0));
        EXPECT_GT(wavName, lastName) << "name order is not time order";
        if (segments == 1) {
            EXPECT_EQ(wavName, QString::fromLatin1(run.firstFile));
        }
        lastName = wavName;
        const Decoded wav = decode(files.at(0), mem);
        ASSERT_TRUE(wav.ok) << wav.error.toStdString();
        ASSERT_FALSE(wav.samples.empty()) << wavName.toStdString();
        if (full) {
            EXPECT_EQ(wav.samples.size(), size_t(60 * run.rate * run.channels)) << wavName.toStdString();
        }
        size_t from = 0;
        if (nextFrame < 0) {
            // Recording begins with the first buffer, in the segment that holds the start: the
            // file begins with silence from the segment's boundary to the start, where the device
            // captured its first frame, then the input from that frame on.
            const QStringList parts = wavName.split(QLatin1Char('/'));
            const CLog& log = *host.recorder.Log();
            const qint64 segMs = qint64(log.GetDayFromSerial(parts.at(0))) * 86400000 +
                                 (qint64(parts.at(2).left(2).toInt()) * 3600 + parts.at(2).mid(2, 2).toInt() * 60 +
                                  parts.at(2).mid(4, 2).toInt()) *
                                     1000;
            padFrames = (startMs - segMs) * run.rate / 1000;
            ASSERT_GE(wav.samples.size(), size_t(padFrames * run.channels)) << wavName.toStdString();
            const auto nonZero = std::find_if(wav.samples.begin(), wav.samples.begin() + padFrames * run.channels,
                                              [](qint16 v) { return v != 0; });
            EXPECT_EQ(nonZero - wav.samples.begin(), padFrames * run.channels) << "silence before the start";
            from = size_t(padFrames * run.channels);
            firstFrame = 0;
            nextFrame = firstFrame;
        }
        // Each frame: the first channel counts frames, the others hold its negation.
        ASSERT_EQ(wav.samples.size() % size_t(run.channels), 0u) << wavName.toStdString();
        qint64 mismatches = 0;
        for (size_t i = from; i < wav.samples.size(); i += size_t(run.channels)) {
            const quint16 counted = quint16(nextFrame & 0xFFFF);
            if (quint16(wav.samples[i]) != counted)
                ++mismatches;
            for (int c = 1; c < run.channels; ++c)
                if (quint16(wav.samples[i + size_t(c)]) != quint16(0x10000 - counted))
                    ++mismatches;
            ++nextFrame;
        }
        EXPECT_EQ(mismatches, 0) << wavName.toStdString();
        samplesSeen += qint64(wav.samples.size());
        for (int n = 1; n < files.size(); ++n) {
            const Decoded twin = decode(files.at(n), mem);
            ASSERT_TRUE(twin.ok) << twin.error.toStdString();
            const qint64 tolerance = lengthTolerance(run.formats[size_t(n)], run.rate, run.channels);
            const qint64 diff = (qint64(twin.samples.size()) - qint64(wav.samples.size())) / run.channels;
            EXPECT_GE(diff, 0) << files.at(n).toStdString();
            EXPECT_LE(diff, tolerance) << files.at(n).toStdString();
            // Content: the twin holds this segment's audio at its place, not a neighbour's.
            const size_t count = std::min(twin.samples.size(), wav.samples.size());
            size_t close = 0;
            for (size_t i = 0; i < count; ++i)
                if (circularDistance(quint16(twin.samples[i]), quint16(wav.samples[i])) < 3000)
                    ++close;
            EXPECT_GT(double(close), 0.8 * double(count)) << files.at(n).toStdString();
        }
        // Hour information file of the segment's hour.
        const QString hourFolder = QFileInfo(files.at(0)).path();
        const QString inf = hourFolder + QLatin1Char('/') + QFileInfo(files.at(0)).fileName().left(2) +
                            QStringLiteral("0000") + QLatin1String(LogFileNames::kHourInfoExtension);
        EXPECT_EQ(platform::IniFile::readString(inf, QStringLiteral("Segments"), QStringLiteral("NumSegs"), QString()),
                  QStringLiteral("60"));
        if (run.seconds > 3600 || run.soak)
            for (const QString& f : files)
                QFile::remove(f);
    };

    ASSERT_TRUE(host.recorder.StartLogging());
    host.run(run.seconds, [&] {
        // Outputs written through the conversion tool are converted while the recording goes on.
        if (!closed.empty()) {
            EXPECT_TRUE(testsupport::pollUntil([&] { return host.conversions.Pending() == 0; }, 120000));
        }
        for (const QStringList& files : closed)
            verify(files, true);
        closed.clear();
    });
    host.stop();
    host.conversions.FinishAll();   // as the program does before it ends
    for (const QStringList& files : closed)
        verify(files, true);
    closed.clear();
    // The segment current at the stop, closed by the stop.
    QStringList last;
    for (qint32 n = 0; n < host.recorder.CurrentEvent()->OutputFormatCount(); ++n)
        last << host.recorder.CurrentEvent()->OutputFileName(n);
    verify(last, false);

    EXPECT_EQ(samplesSeen, (run.seconds * run.rate + padFrames) * run.channels) << "frames lost or repeated";
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(host.history.contains(QStringLiteral("Arvo Started")));
    EXPECT_TRUE(host.history.contains(QStringLiteral("Arvo Stopped")));
    for (const char* hour : run.hourFolders)
        EXPECT_TRUE(QDir(base.filePath(QString::fromLatin1(hour))).exists()) << hour;
    if (run.seconds <= 3600 && !run.soak) {
        // Nothing overwritten, nothing left behind: exactly one file per output and segment.
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        int audio = 0;
        while (it.hasNext())
            if (GetAudioTypeFromFile(it.next()) != -1)
                ++audio;
        EXPECT_EQ(audio, segments * int(run.formats.size()));
    }
}

const RunCase kRuns[] = {
    {"DayAt8kHzPcmAndIma", "UTC", QDate(2025, 1, 15), QTime(9, 15, 30), 86400, 8000, {Pcm, Ima},
     "20250115/0900/091500a.wav", {}},
    {"OverMidnightEveryFormat", "UTC", QDate(2025, 1, 14), QTime(23, 58, 50), 150, 22050,
     {Pcm, Ima, Mp3, Ogg, Mp2, Wma}, "20250114/2300/235800a.wav", {"20250114/2300", "20250115/0000"}},
    {"LondonSpringChangeThroughTheTool", "Europe/London", QDate(2025, 3, 30), QTime(0, 58, 50), 150, 22050,
     {Pcm, Mp3Tool, WmaTool}, "20250330/0000/005800a.wav", {"20250330/0000", "20250330/0100"}},
    {"LondonAutumnRepeatedHourStereo", "Europe/London", QDate(2025, 10, 26), QTime(0, 58, 50), 150, 22050, {Pcm, Mp3, Ogg},
     "20251026/0000/005800a.wav", {"20251026/0000", "20251026/0100"}, 2},
    {"JitteredStampsKeepExactSpans", "UTC", QDate(2025, 1, 15), QTime(10, 58, 50, 250), 150, 8000, {Pcm},
     "20250115/1000/105800a.wav", {}, 1, false, 7},
    {"SoakDayEveryFormat44kStereo", "Europe/London", QDate(2025, 10, 26), QTime(0, 40, 30), 86400, 44100,
     {Pcm, Ima, Mp3, Ogg, Mp2, Wma}, "20251026/0000/004000a.wav", {"20251026/0000", "20251026/0100"}, 2, true},
};

INSTANTIATE_TEST_SUITE_P(Recorder, ContinuityTest, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
