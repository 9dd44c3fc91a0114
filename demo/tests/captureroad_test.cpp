// End to end through the capture road: a virtual ramp input, the record control, segment files of a
// log written by the audio classes, and every file read back through the audio classes again.
#include "Common/Components/Streaming/gwaverecord.h"
#include "Common/Components/Streaming/multimediaapi.h"
#include "demo/demolog.h"
#include "demo/segmentwriter.h"
#include "platform/clock/clock.h"
#include "platform/profile/inifile.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logmodelsupport.h"
#include "shared/logtypes/iaudiofile.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <map>

namespace {

using platform::Clock;

void drain()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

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

// Reads a file through the audio class of its extension and hands over its PCM in memFormat.
bool readThroughAudioClass(const QString& path, const WaveFormatRecord& memFormat,
                           const std::function<void(const qint16*, qint64 samples)>& sink, QString* error)
{
    auto file = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClassForFile(path));
    if (!file) {
        *error = QStringLiteral("no audio class for ") + path;
        return false;
    }
    file->setMemFormat(memFormat);
    const qint32 rc = file->OpenAudioFile(path, fmRead);
    if (rc != 0) {
        *error = QStringLiteral("%1 does not open (result %2)").arg(path).arg(rc);
        return false;
    }
    QByteArray buffer(qsizetype(memFormat.nAvgBytesPerSec), '\0');
    for (;;) {
        const qint32 got = file->ReadAudioData(buffer.data(), 1.0f);
        if (got < 0) {
            *error = QStringLiteral("reading %1 failed (result %2)").arg(path).arg(got);
            file->CloseAudioFile();
            return false;
        }
        if (got == 0)
            break;
        sink(reinterpret_cast<const qint16*>(buffer.constData()), got / 2);
    }
    file->CloseAudioFile();
    return true;
}

// One recording: where the simulated clock starts (in stored time), for how long, and the log's shape.
struct RoadCase {
    const char* name;
    const char* zone;          // the clock's time zone
    QDate storedDate;
    QTime storedTime;
    int segmentsPerHour;
    int sampleRate;
    int channels;
    qint64 seconds;
    enum Second { None, Mp3, Adpcm, Ogg, Mp2 } second;   // a second output beside the WAV one
    int expectSegments;        // segment files per output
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
        MultimediaAPI::SetMessageHandler([this](const QString& title, const QString& text, bool) {
            m_messages << title + QStringLiteral(": ") + text;
        });
    }
    void TearDown() override
    {
        MultimediaAPI::SetMessageHandler(nullptr);
        Clock::setSystem();
        Clock::setTimeZone(m_zone);
        platform::WaveDevices::useDefaultDeclarations();
    }

    // Starts the simulated clock at a stored time of the zone: its standard offset, all year.
    static bool startClock(const RoadCase& c)
    {
        const QTimeZone zone(QByteArray(c.zone));
        if (!zone.isValid())
            return false;
        Clock::setTimeZone(zone);
        const int offset = zone.standardTimeOffset(QDateTime(c.storedDate, c.storedTime, QTimeZone::utc()));
        Clock::setSimulated(QDateTime(c.storedDate, c.storedTime, QTimeZone(offset)));
        return true;
    }

    QTimeZone m_zone;
    QStringList m_messages;
};

TEST_P(CaptureRoadTest, RampArrivesWholeAcrossEverySegmentFile)
{
    const RoadCase& c = GetParam();
    if (!startClock(c))
        GTEST_SKIP() << "time zone " << c.zone << " is not available here";
    platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp"));

    const QString logFolder = testsupport::makeTempFolder(QStringLiteral("road"));
    CLog log;
    log.LoadDefaults(0x7FFFFFFF);
    ASSERT_EQ(log.setNumLogSegmentsPerHour(c.segmentsPerHour), c.segmentsPerHour);
    std::vector<std::shared_ptr<IAudioFormat>> outputs{DemoLog::wavFormat(c.sampleRate, c.channels)};
    switch (c.second) {
    case RoadCase::None:
        break;
    case RoadCase::Mp3:
        outputs.push_back(DemoLog::mp3Format(c.sampleRate, c.channels, 128));
        break;
    case RoadCase::Adpcm: {
        // The log's own standard-period format: IMA ADPCM at half the rate.
        auto adpcm = ChooseAudioClass(2);
        CommonFormat f = adpcm->CommonFormat();
        f.setSampleRate(c.sampleRate / 2);
        f.setChannels(qint16(c.channels));
        f.setFormatTag(17);
        adpcm->setCommonFormat(f);
        outputs.push_back(adpcm);
        break;
    }
    case RoadCase::Ogg:
    case RoadCase::Mp2: {
        auto codec = ChooseAudioClass(c.second == RoadCase::Ogg ? 8 : 32);
        CommonFormat f = codec->CommonFormat();
        f.setSampleRate(c.sampleRate);
        f.setChannels(qint16(c.channels));
        f.setBitRate(c.second == RoadCase::Ogg ? 128 : 192);
        codec->setCommonFormat(f);
        outputs.push_back(codec);
        break;
    }
    }
    DemoLog::setOutputs(log, outputs);

    GWaveRecord recorder;
    recorder.setWaveDeviceNumber(1);
    recorder.setSampleRate(c.sampleRate);
    recorder.setNumberChannels(c.channels);
    // Blocks of a tenth of a second: the run is whole blocks, so the control hands over every frame.
    recorder.setWaveBufferLength(c.sampleRate * c.channels * 2 / 10);
    recorder.setNumberWaveBuffers(10);

    const WaveFormatRecord memFormat = WaveFormatRecord::pcm(quint32(c.sampleRate), quint16(c.channels), 16);
    SegmentWriter writer(log, logFolder);
    QObject::connect(&recorder, &GWaveRecord::BufferReceived, [&](void* data, qint32 bytes) { writer.write(data, bytes); });
    qint32 playerErrors = 0;
    QObject::connect(&recorder, &GWaveRecord::PlayerError, [&](qint32) { ++playerErrors; });

    const QDateTime storedStart = DateTimeUtilities::ConvertDate(Clock::nowUtc());
    ASSERT_EQ(storedStart.date(), c.storedDate);
    ASSERT_EQ(storedStart.time(), c.storedTime);
    ASSERT_TRUE(writer.start(memFormat, storedStart)) << writer.errorText().toStdString();
    ASSERT_EQ(recorder.StartGlidewave(), 0) << m_messages.join(QLatin1Char('\n')).toStdString();
    for (qint64 s = 0; s < c.seconds && !writer.failed(); ++s) {
        Clock::advance(1000);
        drain();
    }
    drain();
    recorder.ReturnAudio();
    recorder.StopGlidewave();
    ASSERT_TRUE(writer.finish()) << writer.errorText().toStdString();
    EXPECT_EQ(playerErrors, 0);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('\n')).toStdString();

    const qint64 framesGenerated = c.seconds * c.sampleRate;
    EXPECT_EQ(writer.framesWritten(), framesGenerated);

    // Name order is time order: the files on disk, sorted, are the files in the order they were written.
    const QDir base(logFolder);
    QStringList written;
    for (const QString& path : writer.files())
        written << base.relativeFilePath(path);
    const QStringList onDisk = audioFilesInNameOrder(logFolder);
    ASSERT_EQ(onDisk, written);
    QStringList wavFiles;
    QStringList twinFiles;   // the second output's files
    for (const QString& name : onDisk)
        (name.endsWith(QLatin1String("a.wav")) ? wavFiles : twinFiles) << name;
    EXPECT_EQ(wavFiles.size(), c.expectSegments);
    ASSERT_FALSE(wavFiles.isEmpty());
    EXPECT_EQ(twinFiles.size(), c.second != RoadCase::None ? wavFiles.size() : 0);

    // Where each file must start: the first frame at or after its segment's start (the first file
    // starts with the recording).
    const qint64 startMs = qint64(DateTimeUtilities::DaySerial(c.storedDate)) * 86400000 + c.storedTime.msecsSinceStartOfDay();
    auto expectedFirstFrame = [&](const QString& name) -> qint64 {
        const QStringList parts = name.split(QLatin1Char('/'));
        SegmentWriter::Segment segment;
        segment.day = log.GetDayFromSerial(parts.at(0));
        segment.hour = qint16(parts.at(1).left(2).toInt());
        segment.number = log.GetSegmentFromBaseName(parts.at(2).mid(2, 4));
        const qint64 ms = SegmentWriter::segmentStartMs(log, segment) - startMs;
        return ms <= 0 ? 0 : (ms * c.sampleRate + 999) / 1000;
    };

    // The ramp goes on from file to file: no sample lost, none repeated, every file where it belongs.
    qint64 sample = 0;
    qint64 mismatches = 0;
    QString firstMismatch;
    std::map<QString, qint64> framesPerFile;
    for (const QString& name : std::as_const(wavFiles)) {
        EXPECT_EQ(sample / c.channels, expectedFirstFrame(name)) << name.toStdString();
        const qint64 before = sample;
        QString error;
        const bool read = readThroughAudioClass(base.filePath(name), memFormat, [&](const qint16* data, qint64 count) {
            for (qint64 i = 0; i < count; ++i, ++sample) {
                if (quint16(data[i]) != quint16(sample & 0xFFFF) && mismatches++ == 0)
                    firstMismatch = QStringLiteral("%1 sample %2: %3 instead of %4")
                                        .arg(name).arg(sample - before).arg(quint16(data[i])).arg(quint16(sample & 0xFFFF));
            }
        }, &error);
        ASSERT_TRUE(read) << error.toStdString();
        framesPerFile[name] = (sample - before) / c.channels;
    }
    EXPECT_EQ(mismatches, 0) << firstMismatch.toStdString();
    EXPECT_EQ(sample, framesGenerated * c.channels);

    // The compressed twin of each WAV file decodes to the same length, within the codec's padding:
    // an MP3 or Ogg file reads back exactly (checked to a frame of MP3); IMA ADPCM pads its last block
    // and is resampled back to the recording rate; MP2 has no gapless header and reads back longer
    // by its last frame's padding and one frame of decoder delay.
    const std::map<RoadCase::Second, double> tolerances{
        {RoadCase::Mp3, 1152.0}, {RoadCase::Ogg, 0.0}, {RoadCase::Adpcm, 2048.0}, {RoadCase::Mp2, 2304.0}};
    const double tolerance = c.second == RoadCase::None ? 0.0 : tolerances.at(c.second);
    qint64 twinFrames = 0;
    for (const QString& name : std::as_const(twinFiles)) {
        qint64 samples = 0;
        QString error;
        ASSERT_TRUE(readThroughAudioClass(base.filePath(name), memFormat,
                                          [&](const qint16*, qint64 count) { samples += count; }, &error))
            << error.toStdString();
        const QString twin = name.left(name.size() - 5) + QStringLiteral("a.wav");
        EXPECT_NEAR(double(samples / c.channels), double(framesPerFile[twin]), tolerance) << name.toStdString();
        twinFrames += samples / c.channels;
    }
    if (c.second != RoadCase::None) {
        EXPECT_NEAR(double(twinFrames), double(framesGenerated), tolerance * twinFiles.size());
    }

    // Each hour folder has its information file and an action log line for every segment opened there.
    std::map<QString, int> segmentsPerFolder;
    for (const QString& name : std::as_const(wavFiles))
        ++segmentsPerFolder[name.section(QLatin1Char('/'), 0, 1)];
    for (const auto& [folder, segments] : segmentsPerFolder) {
        const QString hourName = folder.right(4).left(2) + QStringLiteral("0000");
        const QString inf = base.filePath(folder + QLatin1Char('/') + hourName + QLatin1String(LogFileNames::kHourInfoExtension));
        EXPECT_EQ(platform::IniFile::readString(inf, QStringLiteral("Segments"), QStringLiteral("NumSegs"), QString()),
                  QString::number(c.segmentsPerHour))
            << inf.toStdString();
        QFile actions(base.filePath(folder + QLatin1Char('/') + hourName + QLatin1String(LogFileNames::kActionLogExtension)));
        ASSERT_TRUE(actions.open(QIODevice::ReadOnly)) << actions.fileName().toStdString();
        EXPECT_EQ(QString::fromLatin1(actions.readAll()).count(QLatin1String(" opened: ")), segments) << folder.toStdString();
    }
}

// Stored times are the zone's standard time: in summer the files of Berlin are named an hour behind
// the wall clock, and the day folders change at the stored midnight. A run that ends on a boundary
// leaves no empty file behind.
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

// Segment arithmetic of the writer: where segments start and which one follows.
struct NextCase {
    int segmentsPerHour;
    int hour, minute, second;   // stored time on day 45000
    int expectSegment;
    int expectNextDayOffset, expectNextHour, expectNextSegment;
};

void PrintTo(const NextCase& c, std::ostream* os)
{
    *os << c.segmentsPerHour << " an hour at " << c.hour << ":" << c.minute << ":" << c.second;
}

class SegmentArithmeticTest : public ::testing::TestWithParam<NextCase> {};

TEST_P(SegmentArithmeticTest, SegmentAtAndNext)
{
    const NextCase& c = GetParam();
    CLog log;
    log.LoadDefaults(0x7FFFFFFF);
    log.setNumLogSegmentsPerHour(c.segmentsPerHour);
    const qint64 ms = (qint64(c.hour) * 3600 + c.minute * 60 + c.second) * 1000;
    const auto at = SegmentWriter::segmentAt(log, 45000, ms);
    EXPECT_EQ(at.day, 45000);
    EXPECT_EQ(at.hour, c.hour);
    EXPECT_EQ(at.number, c.expectSegment);
    EXPECT_LE(SegmentWriter::segmentStartMs(log, at), 45000LL * 86400000 + ms);
    const auto next = SegmentWriter::nextSegment(log, at);
    EXPECT_EQ(next.day, 45000 + c.expectNextDayOffset);
    EXPECT_EQ(next.hour, c.expectNextHour);
    EXPECT_EQ(next.number, c.expectNextSegment);
    EXPECT_GT(SegmentWriter::segmentStartMs(log, next), 45000LL * 86400000 + ms);
}

INSTANTIATE_TEST_SUITE_P(Writer, SegmentArithmeticTest, ::testing::Values(
    NextCase{60, 10, 0, 0, 0, 0, 10, 1},
    NextCase{60, 23, 59, 30, 59, 1, 0, 0},       // the last minute of the day
    NextCase{120, 7, 14, 59, 29, 0, 7, 30},
    NextCase{1, 5, 59, 59, 0, 0, 6, 0},          // one segment an hour
    NextCase{110, 8, 59, 58, 109, 0, 9, 0},      // 33 s segments: the last one ends with the hour
    NextCase{40, 9, 4, 30, 3, 0, 9, 4}));

TEST(SegmentWriterTest, RefusesWhatItCannotWriteWithAClearText)
{
    CLog log;
    log.LoadDefaults(0x7FFFFFFF);
    DemoLog::setOutputs(log, {DemoLog::wavFormat(8000, 1)});
    const WaveFormatRecord mem = WaveFormatRecord::pcm(8000, 1, 16);
    const QDateTime start(QDate(2025, 1, 1), QTime(10, 0), QTimeZone::utc());
    const std::vector<char> audio(1600, 0);

    {   // A file where the log folder should be.
        const QString folder = testsupport::makeTempFolder() + QStringLiteral("/blocked");
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SegmentWriter writer(log, folder);
        ASSERT_TRUE(writer.start(mem, start));
        EXPECT_FALSE(writer.write(audio.data(), qint32(audio.size())));
        EXPECT_TRUE(writer.errorText().contains(QLatin1String("cannot create the folder"))) << writer.errorText().toStdString();
        EXPECT_FALSE(writer.write(audio.data(), qint32(audio.size())));   // stays failed
        EXPECT_FALSE(writer.finish());
        EXPECT_TRUE(writer.files().isEmpty());
    }
    {   // Half a frame: refused, nothing written.
        SegmentWriter writer(log, testsupport::makeTempFolder());
        ASSERT_TRUE(writer.start(WaveFormatRecord::pcm(8000, 2, 16), start));
        EXPECT_FALSE(writer.write(audio.data(), 1602));
        EXPECT_TRUE(writer.errorText().contains(QLatin1String("not whole frames")));
        EXPECT_EQ(writer.framesWritten(), 0);
    }
    {   // A memory format that is not PCM.
        SegmentWriter writer(log, testsupport::makeTempFolder());
        WaveFormatRecord adpcm = mem;
        adpcm.wFormatTag = 17;
        EXPECT_FALSE(writer.start(adpcm, start));
        EXPECT_FALSE(writer.errorText().isEmpty());
    }
    {   // A log whose only output records nothing.
        CLog silent;
        silent.LoadDefaults(0x7FFFFFFF);
        DemoLog::setOutputs(silent, {ChooseAudioClass(-1)});
        SegmentWriter writer(silent, testsupport::makeTempFolder());
        ASSERT_TRUE(writer.start(mem, start));
        EXPECT_FALSE(writer.write(audio.data(), qint32(audio.size())));
        EXPECT_TRUE(writer.errorText().contains(QLatin1String("no output"))) << writer.errorText().toStdString();
    }
    {   // A disk that refuses more data: the text gives the system's reason, not a result number.
        SegmentWriter writer(log, testsupport::makeTempFolder());
        ASSERT_TRUE(writer.start(mem, start));
        const std::vector<char> second(16000, 0);
        rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 20000;
        setrlimit(RLIMIT_FSIZE, &small);
        bool ok = true;
        for (int i = 0; i < 10 && ok; ++i)
            ok = writer.write(second.data(), qint32(second.size()));
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(writer.errorText().contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
            << writer.errorText().toStdString();
    }
}

}  // namespace
