// The capture program as built, with a log whose disk stalls, a start inside a segment whose
// earlier WAV states less than it holds, and a start of four logs in every format, each timed from
// outside by a playout system's DLS client. A stalled disk is held by the test itself (a module
// loaded into the program holds every call on the log's folder while the test's control file
// exists), so it runs wherever the suite runs, without privileges; the program's DLS server listens
// on a port of the test's own.
#include "capture/shell/app/tests/countedminutes.h"
#include "capture/shell/app/tests/programrun.h"
#include "capture/shell/app/tests/segmentaudio.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/logtypes/cmark.h"
#include "shared/logtypes/markfile.h"
#include "testsupport/dlsprobe.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/polling.h"
#include "testsupport/reservedport.h"
#include "testsupport/testsandbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kRate = segmentaudio::kRate;   // 8 kHz mono: the frame counter is every sample
constexpr int kWaitMs = 180000;

const QString kService = QStringLiteral("STALLED");
const QString kPassword = QStringLiteral("Pw3xq");

using countedminutes::inPlace;
using countedminutes::kAcrossBoundary;
using countedminutes::recordedStream;
using countedminutes::samplesOf;
using countedminutes::segmentFiles;
using countedminutes::wholeMinutes;

class HarvestorStall : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_VIRTUAL_DEVICES", "in:ramp:frames;out:sink");
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_root = QFileInfo(testsupport::makeTempFolder(QStringLiteral("stall"))).canonicalFilePath();
        m_stalling = m_root + QStringLiteral("/stalling");
        m_control = m_root + QStringLiteral("/frozen");
        m_report = m_root + QStringLiteral("/loop-waited");
        ASSERT_TRUE(QDir().mkpath(m_stalling));
        ASSERT_NE(m_port.number(), 0);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), m_root + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        // The disk under m_stalling stalls while the control file exists; the DLS server's port 4000
        // is one of the test's own.
        m_env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(STALLINGDISK_MODULE " " OWNPORT_MODULE));
        m_env.insert(QStringLiteral("ARVO_STALL_PATH"), m_stalling);
        m_env.insert(QStringLiteral("ARVO_STALL_CONTROL"), m_control);
        m_env.insert(QStringLiteral("ARVO_STALL_REPORT"), m_report);
        m_env.insert(QStringLiteral("ARVO_OWN_PORT_FROM"), QStringLiteral("4000"));
        m_env.insert(QStringLiteral("ARVO_OWN_PORT_TO"), QString::number(m_port.number()));
    }
    void TearDown() override { thaw(); }

    std::unique_ptr<QProcess> start() { return programrun::start(QStringLiteral(HARVESTOR_PROGRAM), m_env); }
    std::unique_ptr<testsupport::DlsProbe> probe(int textEvery = 10)
    {
        return std::make_unique<testsupport::DlsProbe>(m_port.number(), kService.toLatin1(), kPassword.toLatin1(),
                                                       textEvery);
    }
    void freeze()
    {
        QFile control(m_control);
        ASSERT_TRUE(control.open(QIODevice::WriteOnly));
    }
    void thaw() { QFile::remove(m_control); }
    // What the program's event loop waited for on the stalled disk, one call a line.
    QStringList loopWaits() const
    {
        QFile f(m_report);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.filter(QRegularExpression(QStringLiteral("^harvestor ")));
    }
    bool logged(const QString& logFolder, const char* text) const { return programrun::timesLogged(logFolder, text) > 0; }

    testsupport::ReservedPort m_port;
    QString m_root;
    QString m_stalling;
    QString m_control;
    QString m_report;
    QProcessEnvironment m_env;
};

// Log 1's disk stalls for longer than its writer's queue holds while log 2 records on another disk:
// the event loop never waits for log 1's disk (the DLS client's texts for log 1 are answered
// throughout, their marks waiting with log 1's files), log 2 loses nothing, and log 1 loses only what
// its queue could not hold, as silence in the segments where it belongs, each file its own minute.
TEST_F(HarvestorStall, ALogWhoseDiskStallsCostsOnlyItsOwnSeconds)
{
    const QString stalled = m_stalling + QStringLiteral("/Log1");
    const QString healthy = m_root + QStringLiteral("/healthy/Log2");
    ASSERT_TRUE(QDir().mkpath(stalled));
    ASSERT_TRUE(QDir().mkpath(healthy));
    ASSERT_TRUE(programrun::seedLogs({{stalled, QStringLiteral("Stalled"), 60, {DemoLog::wavFormat(kRate, 1)}, kService, kPassword},
                                      {healthy, QStringLiteral("Healthy"), 60, {DemoLog::wavFormat(kRate, 1)}, {}, {}}},
                                     kRate, 1));
    auto program = start();
    const auto client = probe();
    ASSERT_TRUE(testsupport::pollUntil([&] { return client->loggedOn(); }, kWaitMs)) << client->problem().toStdString();
    ASSERT_TRUE(testsupport::pollUntil([&] { return logged(stalled, "Recording began") && logged(healthy, "Recording began"); },
                                       kWaitMs));

    freeze();
    const qint64 frozenAt = client->nowMs();
    // Past the queue's bound, then a little longer: what cannot wait any more is owed. Held until log
    // 2 has also closed a whole minute meanwhile (its first file, the start's, is not one).
    const qint64 bound = 60000;
    const qint64 held = bound + 15000;
    EXPECT_TRUE(testsupport::pollUntil(
        [&] { return client->nowMs() - frozenAt >= held && segmentFiles(healthy).size() >= 2; }, held + 90000));
    // Answered all along, also once the bound was passed (the report of it waits with log 1's files).
    EXPECT_GT(client->repliesBetween(frozenAt + bound + 5000, client->nowMs()), 0)
        << "no DLS reply once the stalled log passed its bound";
    const qint64 longestWhileFrozen = client->longestWait(frozenAt, client->nowMs());
    EXPECT_TRUE(loopWaits().isEmpty()) << loopWaits().join(QLatin1Char('\n')).toStdString();
    // Log 2 has closed at least one whole minute meanwhile.
    const QStringList healthyMeanwhile = segmentFiles(healthy);
    ASSERT_GE(healthyMeanwhile.size(), 2);
    const auto closedMinute = testsupport::ffprobeDuration(healthyMeanwhile.at(healthyMeanwhile.size() - 2));
    ASSERT_TRUE(closedMinute.has_value());
    EXPECT_NEAR(*closedMinute, 60.0, kAcrossBoundary);
    thaw();
    const qint64 thawedAt = client->nowMs();
    EXPECT_TRUE(testsupport::pollUntil([&] { return logged(stalled, "The log's files have caught up"); }, kWaitMs))
        << programrun::actionLogs(stalled).toStdString();
    const qint64 longestAfter = client->longestWait(thawedAt, client->nowMs());
    programrun::stopInOrder(*program);
    std::printf("longest DLS reply: %lld ms while log 1's disk stalled (%.1f s), %lld ms while it caught up\n",
                static_cast<long long>(longestWhileFrozen), double(thawedAt - frozenAt) / 1000.0,
                static_cast<long long>(longestAfter));

    EXPECT_TRUE(loopWaits().isEmpty()) << loopWaits().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(programrun::timesLogged(stalled, "The disk does not keep up"), 1) << programrun::actionLogs(stalled).toStdString();
    EXPECT_EQ(programrun::timesLogged(healthy, "The disk does not keep up"), 0);
    // Log 2: every frame, each minute in its file.
    size_t owed = 0;
    EXPECT_TRUE(wholeMinutes(segmentFiles(healthy)));
    EXPECT_TRUE(inPlace(recordedStream(segmentFiles(healthy)), &owed));
    EXPECT_EQ(owed, 0u);
    // Log 1: what its queue could not hold is silence at its place, each minute in its own file.
    EXPECT_TRUE(wholeMinutes(segmentFiles(stalled)));
    EXPECT_TRUE(inPlace(recordedStream(segmentFiles(stalled)), &owed));
    EXPECT_GE(owed, size_t(5 * kRate));
    EXPECT_LE(owed, size_t((thawedAt - frozenAt - bound + 5000) / 1000 * kRate));
}

// The program started while log 1's disk stalls: nothing of its start waits for that disk (the
// DLS client, whose service is log 2's, is answered; log 2 records), and log 1 is loaded and
// records once its disk goes on.
TEST_F(HarvestorStall, AProgramStartedWhileALogsDiskStallsRecordsTheOthers)
{
    const QString stalled = m_stalling + QStringLiteral("/Log1");
    const QString healthy = m_root + QStringLiteral("/healthy/Log2");
    ASSERT_TRUE(QDir().mkpath(stalled));
    ASSERT_TRUE(QDir().mkpath(healthy));
    ASSERT_TRUE(programrun::seedLogs({{stalled, QStringLiteral("Stalled"), 60, {DemoLog::wavFormat(kRate, 1)}, {}, {}},
                                      {healthy, QStringLiteral("Healthy"), 60, {DemoLog::wavFormat(kRate, 1)}, kService, kPassword}},
                                     kRate, 1));
    freeze();
    const auto client = probe();
    const qint64 frozenAt = client->nowMs();
    auto program = start();
    ASSERT_TRUE(testsupport::pollUntil([&] { return client->loggedOn() && logged(healthy, "Recording began"); }, kWaitMs))
        << client->problem().toStdString() << "\n" << loopWaits().join(QLatin1Char('\n')).toStdString();
    // Log 2 records on for a while, its texts answered.
    const qint64 began = client->nowMs();
    ASSERT_TRUE(testsupport::pollUntil([&] { return client->nowMs() - began >= 8000; }, kWaitMs));
    EXPECT_GT(client->repliesBetween(began, client->nowMs()), 0);
    EXPECT_FALSE(logged(stalled, "Recording began"));
    EXPECT_TRUE(loopWaits().isEmpty()) << loopWaits().join(QLatin1Char('\n')).toStdString();
    const qint64 longestWhileFrozen = client->longestWait(frozenAt, client->nowMs());

    thaw();
    EXPECT_TRUE(testsupport::pollUntil([&] { return logged(stalled, "Recording began"); }, kWaitMs))
        << programrun::actionLogs(stalled).toStdString();
    programrun::stopInOrder(*program);
    std::printf("longest DLS reply while the program started with log 1's disk stalled: %lld ms\n",
                static_cast<long long>(longestWhileFrozen));
    EXPECT_TRUE(loopWaits().isEmpty()) << loopWaits().join(QLatin1Char('\n')).toStdString();
    size_t owed = 0;
    EXPECT_TRUE(inPlace(recordedStream(segmentFiles(healthy)), &owed));
    EXPECT_EQ(owed, 0u);
    EXPECT_FALSE(segmentFiles(stalled).isEmpty());
}

// The start's hour is far enough along for a long earlier recording and ends after the test: a
// zone (the stored time is its standard time) where now lies 20 to 55 minutes into an hour.
QByteArray zoneInsideAnHour()
{
    const int minute = QDateTime::currentDateTimeUtc().time().minute();
    for (const char* zone : {"UTC", "Asia/Kolkata", "Asia/Kathmandu"}) {
        const QTimeZone tz{QByteArray(zone)};
        const int at = (minute + tz.standardTimeOffset(QDateTime::currentDateTimeUtc()) / 60) % 60;
        if (at >= 20 && at < 55)
            return zone;
    }
    return "UTC";
}

// A log started in a segment whose earlier WAV holds minutes of audio but states half of it, with a
// mark a killed run left open: the start takes the audio at once (its recovery measures the WAV by
// its chunks, never by reading it through as an audio stream), the open mark ends where the audio
// really ends, and the new audio follows every earlier frame at its place.
TEST_F(HarvestorStall, AStartInASegmentWhoseWavStatesLessThanItHoldsTakesItsAudioAtOnce)
{
    const QByteArray zone = zoneInsideAnHour();
    m_env.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
    const QDateTime stored = QDateTime::currentDateTimeUtc().toTimeZone(
        QTimeZone(QTimeZone(zone).standardTimeOffset(QDateTime::currentDateTimeUtc())));
    const int minute = stored.time().minute();
    ASSERT_GE(minute, 20);
    const QString log = m_root + QStringLiteral("/Log1");
    const QString hourName = stored.toString(QStringLiteral("HH"));
    const QString hour = log + QLatin1Char('/') + stored.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('/') + hourName +
                         QStringLiteral("00");
    ASSERT_TRUE(QDir().mkpath(hour));
    ASSERT_TRUE(programrun::seedOneLog(log, QStringLiteral("Understated"), 1, {DemoLog::wavFormat(kRate, 1)}, kRate, 1));

    // Minutes of an earlier run's audio (a pattern the frame counter never makes) as the program
    // writes them, then its header's sizes halved in place.
    const qint64 earlierFrames = qint64(minute - 3) * 60 * kRate;
    const QString wav = hour + QLatin1Char('/') + hourName + QStringLiteral("0000a.wav");
    QByteArray earlier(earlierFrames * 2, '\0');
    auto* s = reinterpret_cast<qint16*>(earlier.data());
    for (qint64 i = 0; i < earlierFrames; ++i)
        s[i] = qint16(-1 - (i % 1000));
    {
        auto file = std::dynamic_pointer_cast<IAudioFile>(DemoLog::wavFormat(kRate, 1));
        ASSERT_TRUE(file);
        file->setMemFormat(WaveFormatRecord::pcm(kRate, 1, 16));
        file->setBufLenSecs(60);
        ASSERT_EQ(file->OpenAudioFile(wav, fmWrite), 0);
        for (qint64 at = 0; at < earlier.size(); at += 60 * 2 * kRate)
            ASSERT_EQ(file->WriteAudioData(earlier.constData() + at, qint32(std::min<qint64>(60 * 2 * kRate, earlier.size() - at))), 0);
        ASSERT_EQ(file->CloseAudioFile(), 0);
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray head = f.read(4096);
        const qsizetype data = head.indexOf("data");
        ASSERT_GT(data, 0);
        for (const qint64 at : {qint64(4), qint64(data + 4)}) {
            quint32 size = 0;
            std::memcpy(&size, head.constData() + at, 4);
            size /= 2;
            f.seek(at);
            f.write(reinterpret_cast<const char*>(&size), 4);
        }
    }
    // The mark a killed run left open 5 s into the hour.
    CMark open;
    open.setMarkType(mltDLS);
    open.setHardwareLine(2000);
    open.sDescription = QStringLiteral("left open");
    open.fStartTime = 5;
    ASSERT_EQ(MarkFile::append(hour + QLatin1Char('/') + hourName + QStringLiteral("0000.smk"), open), 1);

    const qint64 before = QFileInfo(wav).size();
    auto program = start();
    ASSERT_TRUE(testsupport::pollUntil([&] { return logged(log, "Recording began"); }, kWaitMs))
        << programrun::actionLogs(log).toStdString();
    // A few seconds of its own, then the stop.
    const QString part = hour + QStringLiteral("/.") + hourName + QStringLiteral("0000a.wav.part");
    ASSERT_TRUE(testsupport::pollUntil([&] { return QFileInfo(part).size() > before + 4 * 2 * kRate; }, kWaitMs))
        << programrun::filesUnder(hour).join(QLatin1Char(' ')).toStdString() << "\n"
        << programrun::actionLogs(log).toStdString();
    programrun::stopInOrder(*program);

    const auto marks = MarkFile::readAll(hour + QLatin1Char('/') + hourName + QStringLiteral("0000.smk"));
    ASSERT_GE(marks.marks.size(), 1);
    EXPECT_NEAR(marks.marks[0].fEndTime, double(earlierFrames) / kRate, 0.5) << "ended where the audio really ends";
    const std::vector<qint16> all = samplesOf(wav);
    ASSERT_GT(all.size(), size_t(earlierFrames));
    EXPECT_EQ(std::memcmp(all.data(), earlier.constData(), size_t(earlier.size())), 0) << "every earlier frame kept";
    EXPECT_TRUE(programrun::filesUnder(hour).filter(QStringLiteral("_2")).isEmpty()) << "continued in the segment's own file";
    const std::vector<qint16> after(all.begin() + earlierFrames, all.end());
    size_t owed = 0;
    EXPECT_TRUE(inPlace(after, &owed));
    EXPECT_EQ(owed, 0u);
    const auto seconds = testsupport::ffprobeDuration(wav);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, double(all.size()) / kRate, 0.1);
    EXPECT_EQ(programrun::timesLogged(log, "The disk does not keep up"), 0);
}

// Four logs start with the program, each in every format (MP3 and WMA through a WAV and the
// conversion tool, as the program writes them), while a playout system's texts for log 1 are
// answered throughout; every file reads whole.
TEST_F(HarvestorStall, FourLogsInEveryFormatStartWhileTheirTextsAreAnswered)
{
    constexpr int kLogs = 4;
    constexpr int kStartRate = 44100;
    std::vector<programrun::SeedLog> logs;
    for (int n = 1; n <= kLogs; ++n) {
        auto wma = std::make_shared<CAudioWMA>();
        wma->setProfileNum(23);   // 44.1 kHz stereo
        logs.push_back({m_root + QStringLiteral("/Log%1").arg(n), QStringLiteral("Log %1").arg(n), 60,
                        {DemoLog::wavFormat(kStartRate, 2), enginetest::wavFormat(kStartRate, 2, 17),
                         enginetest::codecFormat(4, kStartRate, 2, 128, true), enginetest::codecFormat(32, kStartRate, 2, 192),
                         enginetest::codecFormat(8, kStartRate, 2, 128), wma},
                        n == 1 ? kService : QString(), n == 1 ? kPassword : QString()});
        ASSERT_TRUE(QDir().mkpath(logs.back().folder));
    }
    ASSERT_TRUE(programrun::seedLogs(logs, kStartRate, 2));
    ASSERT_TRUE(programrun::waitForEveryConversionAtTheEnd());   // the files read below are made at the end
    m_env.insert(QStringLiteral("ARVO_VIRTUAL_DEVICES"), QStringLiteral("in:tone:440;out:sink"));
    const auto client = probe(5);
    auto program = start();
    const qint64 startedAt = client->nowMs();
    ASSERT_TRUE(testsupport::pollUntil(
        [&] {
            return std::all_of(logs.begin(), logs.end(), [&](const programrun::SeedLog& l) { return logged(l.folder, "Recording began"); });
        },
        kWaitMs));
    // Ten seconds of recording after the last log began.
    const qint64 began = client->nowMs();
    ASSERT_TRUE(testsupport::pollUntil([&] { return client->nowMs() - began >= 10000; }, kWaitMs));
    const qint64 longest = client->longestWait(startedAt, client->nowMs());
    const auto replies = client->replies();
    programrun::stopInOrder(*program);
    std::printf("longest DLS reply during the start of %d logs in every format: %lld ms (%zu replies)\n", kLogs,
                static_cast<long long>(longest), replies.size());
    EXPECT_TRUE(std::all_of(replies.begin(), replies.end(), [](const testsupport::DlsProbe::Reply& r) { return r.ok; }));
    EXPECT_GT(replies.size(), 10u);
    for (const programrun::SeedLog& l : logs) {
        QStringList files;
        for (const QString& file : programrun::filesUnder(l.folder))
            if (QFileInfo(file).fileName().contains(QRegularExpression(QStringLiteral("^\\d{6}[a-f]\\.(wav|mp3|mp2|ogg|wma)$"))))
                files << QFileInfo(file).fileName().mid(6);
        files.removeDuplicates();
        files.sort();
        EXPECT_EQ(files, (QStringList{QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.mp3"),
                                      QStringLiteral("d.mp2"), QStringLiteral("e.ogg"), QStringLiteral("f.wma")}))
            << l.folder.toStdString();
        for (const QString& file : programrun::filesUnder(l.folder)) {
            if (!QFileInfo(file).fileName().contains(QRegularExpression(QStringLiteral("^\\d{6}[a-f]\\."))))
                continue;
            const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(file);
            EXPECT_TRUE(decoded.ran && decoded.exitCode == 0) << file.toStdString() << ": " << decoded.err.toStdString();
        }
    }
}

}  // namespace
