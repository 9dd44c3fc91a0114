// End to end through the capture road: a virtual sample-counter input, the record control, the
// log's recorder writing segment files through the audio classes, and every file read back
// through the audio classes again.
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/recorderhost.h"
#include "platform/profile/inifile.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/logmodel/logmodelsupport.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using namespace enginetest;
using platform::Clock;

// Every audio file below the log folder, by path relative to it, in name order.
QStringList audioFilesInNameOrder(const QString& logFolder)
{
    QStringList names;
    QDirIterator it(logFolder, QDir::Files, QDirIterator::Subdirectories);
    const QDir base(logFolder);
    while (it.hasNext()) {
        const QString path = it.next();
        if (GetAudioTypeFromFile(path) != -1)
            names << base.relativeFilePath(path);
    }
    names.sort();
    return names;
}

// Samples of a file read through the audio class of its extension, in memFormat.
qint64 readSamples(const QString& path, const WaveFormatRecord& memFormat, const std::function<void(const qint16*, qint64)>& sink)
{
    auto file = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClassForFile(path));
    if (!file)
        return -1;
    file->setMemFormat(memFormat);
    if (file->OpenAudioFile(path, fmRead) != 0)
        return -1;
    QByteArray buffer(qsizetype(memFormat.nAvgBytesPerSec), '\0');
    qint64 total = 0;
    for (;;) {
        const qint32 got = file->ReadAudioData(buffer.data(), 1.0f);
        if (got <= 0)
            break;
        sink(reinterpret_cast<const qint16*>(buffer.constData()), got / 2);
        total += got / 2;
    }
    (void)file->CloseAudioFile();   // a reader's close loses nothing
    return total;
}

struct RoadCase {
    const char* name;
    const char* zone;
    QDate storedDate;
    QTime storedTime;
    int segmentsPerHour;
    int sampleRate;
    int channels;
    qint64 seconds;
    enum Second { None, Mp3, Adpcm, Ogg, Mp2 } second;
    int expectSegments;   // files per output
};

void PrintTo(const RoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class CaptureRoadTest : public ::testing::TestWithParam<RoadCase> {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_zone = Clock::timeZone();
        platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
    }
    void TearDown() override
    {
        Clock::setSystem();
        Clock::setTimeZone(m_zone);
        platform::WaveDevices::useDefaultDeclarations();
    }
    QTimeZone m_zone;
};

TEST_P(CaptureRoadTest, RampArrivesWholeAcrossEverySegmentFile)
{
    const RoadCase& c = GetParam();
    if (!startClockStored(c.zone, c.storedDate, c.storedTime))
        GTEST_SKIP() << "time zone " << c.zone << " is not available here";
    const QString logFolder = testsupport::makeTempFolder(QStringLiteral("road"));
    Host host(c.sampleRate, c.channels);
    std::vector<std::shared_ptr<IAudioFormat>> outputs{wavFormat(c.sampleRate, c.channels)};
    switch (c.second) {
    case RoadCase::None:
        break;
    case RoadCase::Mp3:
        outputs.push_back(codecFormat(4, c.sampleRate, c.channels, 128));
        break;
    case RoadCase::Adpcm:
        outputs.push_back(wavFormat(c.sampleRate / 2, c.channels, 17));   // IMA ADPCM at half the rate
        break;
    case RoadCase::Ogg:
        outputs.push_back(codecFormat(8, c.sampleRate, c.channels, 128));
        break;
    case RoadCase::Mp2:
        outputs.push_back(codecFormat(32, c.sampleRate, c.channels, 192));
        break;
    }
    host.setOutputs(outputs);
    host.recorder.Log()->setNumLogSegmentsPerHour(c.segmentsPerHour);
    host.recorder.Stream()->setLogPath(logFolder);
    ASSERT_TRUE(host.recorder.StartLogging());
    host.run(c.seconds);
    host.stop();
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();

    const QStringList onDisk = audioFilesInNameOrder(logFolder);
    QStringList wavFiles;
    QStringList twinFiles;
    for (const QString& name : onDisk)
        (name.endsWith(QLatin1String("a.wav")) ? wavFiles : twinFiles) << name;
    EXPECT_EQ(wavFiles.size(), c.expectSegments);
    ASSERT_FALSE(wavFiles.isEmpty());
    EXPECT_EQ(twinFiles.size(), c.second != RoadCase::None ? wavFiles.size() : 0);

    // Recording begins with the first buffer, in the segment that holds the start: its file begins
    // with silence up to the start, where the device captured that buffer's first frame, then the
    // ramp from its first sample.
    const double startSec = c.storedTime.msecsSinceStartOfDay() / 1000.0;
    const double length = 3600.0 / c.segmentsPerHour;
    const double segmentStart = std::floor(startSec / length) * length;
    const qint64 padFrames = std::llround((startSec - segmentStart) * c.sampleRate);
    // The ramp goes on from file to file: no sample lost, none repeated.
    const WaveFormatRecord memFormat = WaveFormatRecord::pcm(quint32(c.sampleRate), quint16(c.channels), 16);
    const QDir base(logFolder);
    qint64 silence = padFrames * c.channels;
    qint64 noise = 0;
    qint64 sample = 0;
    qint64 mismatches = 0;
    qint64 total = 0;
    std::map<QString, qint64> framesPerFile;
    for (const QString& name : std::as_const(wavFiles)) {
        const qint64 got = readSamples(base.filePath(name), memFormat, [&](const qint16* data, qint64 count) {
            for (qint64 i = 0; i < count; ++i) {
                if (silence > 0) {
                    --silence;
                    if (data[i] != 0)
                        ++noise;
                    continue;
                }
                if (quint16(data[i]) != quint16(sample & 0xFFFF))
                    ++mismatches;
                ++sample;
            }
        });
        ASSERT_GT(got, 0) << name.toStdString();
        framesPerFile[name] = got / c.channels;
        total += got;
    }
    EXPECT_EQ(noise, 0);
    EXPECT_EQ(mismatches, 0);
    // From the start to the stop.
    EXPECT_EQ(total / c.channels, c.seconds * c.sampleRate + padFrames);

    const std::map<RoadCase::Second, double> tolerances{
        {RoadCase::Mp3, 0.0}, {RoadCase::Ogg, 0.0}, {RoadCase::Adpcm, 2048.0}, {RoadCase::Mp2, 2304.0}};
    for (const QString& name : std::as_const(twinFiles)) {
        const qint64 samples = readSamples(base.filePath(name), memFormat, [](const qint16*, qint64) {});
        const QString twin = name.left(name.size() - 5) + QStringLiteral("a.wav");
        EXPECT_NEAR(double(samples / c.channels), double(framesPerFile[twin]), tolerances.at(c.second))
            << name.toStdString();
    }

    // Each hour folder has its information file and the closing of each of its segments in its
    // action log.
    std::map<QString, int> segmentsPerFolder;
    for (const QString& name : std::as_const(wavFiles))
        ++segmentsPerFolder[name.section(QLatin1Char('/'), 0, 1)];
    for (const auto& [folder, segments] : segmentsPerFolder) {
        const QString hourName = folder.right(4).left(2) + QStringLiteral("0000");
        const QString inf = base.filePath(folder + QLatin1Char('/') + hourName + QLatin1String(LogFileNames::kHourInfoExtension));
        EXPECT_EQ(platform::IniFile::readString(inf, QStringLiteral("Segments"), QStringLiteral("NumSegs"), QString()),
                  QString::number(c.segmentsPerHour))
            << inf.toStdString();
        EXPECT_TRUE(QFile::exists(base.filePath(folder + QLatin1Char('/') + hourName +
                                                QLatin1String(LogFileNames::kActionLogExtension))));
    }
}

// Stored times are the zone's standard time: in summer the files of Berlin are named an hour behind
// the wall clock, and the day folders change at the stored midnight.
const RoadCase kRoadCases[] = {
    {"HourAcrossMidnightOneMinuteSegments", "UTC", QDate(2025, 1, 14), QTime(23, 30, 10, 250), 60, 8000, 1, 3600, RoadCase::None, 61},
    {"HalfMinuteSegmentsStereoSummerTime", "Europe/Berlin", QDate(2025, 6, 2), QTime(10, 0), 120, 44100, 2, 300, RoadCase::None, 10},
    {"NinetySecondSegmentsOverAnHour", "UTC", QDate(2025, 3, 5), QTime(9, 50, 0, 13), 40, 22050, 1, 1200, RoadCase::None, 14},
    {"WavAndAdpcmHalfRateOutputs", "UTC", QDate(2025, 2, 3), QTime(14, 59, 40), 60, 44100, 2, 150, RoadCase::Adpcm, 4},
    {"WavAndOggOutputs", "UTC", QDate(2025, 2, 3), QTime(16, 0, 50), 60, 44100, 2, 100, RoadCase::Ogg, 3},
    {"WavAndMp2Outputs", "UTC", QDate(2025, 2, 3), QTime(17, 0, 50), 60, 48000, 1, 100, RoadCase::Mp2, 3},
    {"WavAndMp3Outputs", "UTC", QDate(2025, 2, 3), QTime(12, 0, 30), 60, 44100, 2, 150, RoadCase::Mp3, 3},
};

INSTANTIATE_TEST_SUITE_P(Road, CaptureRoadTest, ::testing::ValuesIn(kRoadCases),
                         [](const ::testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

}  // namespace
