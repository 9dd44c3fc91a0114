// Apply on a log that records: the real recorder takes a ramp from a virtual device on the simulated clock
// while Apply changes formats, names, periods, lines, DLS, silence and serial tags; the log runs on over
// two hour changes without losing or repeating a frame.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "applytesthost.h"
#include "capture/engine/audiofilelength.h"
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/recorderhost.h"
#include "capture/logsettings/core/logsettingsapply.h"
#include "capture/logsettings/core/logsettingsloader.h"
#include "platform/profile/inifile.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logtypes/cserial.h"
#include "testsupport/testsandbox.h"

namespace {

using platform::Clock;

// Reads a whole audio file as 16-bit samples in the format mem. error is written only on failure,
// so the caller passes an empty string and tests it afterwards; after a failed read the samples
// got so far are still returned.
std::vector<qint16> decode(const QString& path, const WaveFormatRecord& mem, QString& error)
{
    std::vector<qint16> samples;
    auto file = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClassForFile(path));
    if (!file) {
        error = QStringLiteral("no audio class for ") + path;
        return samples;
    }
    file->setMemFormat(mem);
    if (file->OpenAudioFile(path, fmRead) != 0) {
        error = path + QStringLiteral(" does not open");
        return samples;
    }
    // Room for one second in the format mem, matching the 1.0f asked of each read: 22050 Hz mono
    // at 16 bits takes 44100 bytes.
    QByteArray buffer(qsizetype(mem.nAvgBytesPerSec), '\0');
    for (;;) {
        const qint32 got = file->ReadAudioData(buffer.data(), 1.0f);
        if (got <= 0) {
            if (got < 0)
                error = path + QStringLiteral(" does not read");
            break;
        }
        const auto* s = reinterpret_cast<const qint16*>(buffer.constData());
        // got counts bytes and a sample takes two, so only the part of the buffer filled by this
        // read is added.
        samples.insert(samples.end(), s, s + got / 2);
    }
    (void)file->CloseAudioFile();   // a reader's close loses nothing
    return samples;
}

// The first letter of suffix must end the base name and the rest must end the path: "a.wav" finds
// 100000a.wav but not 100000b.wav. A suffix of one letter takes files of any extension.
QStringList audioFiles(const QString& folder, const QString& suffix)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (QFileInfo(f).completeBaseName().endsWith(suffix.left(1)) &&
            (suffix.size() == 1 || f.endsWith(suffix.mid(1))))
            files << f;
    }
    // The iterator promises no order. Day folders, hour folders and file names are digits of fixed
    // width, so sorting the paths puts the segments in time order, which the ramp check relies on.
    files.sort();
    return files;
}

class ApplyRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        // Kept because the test starts the clock in UTC; TearDown puts this zone back.
        m_zone = Clock::timeZone();
        platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
    }
    // The clock, the wave device declarations and the hardware table are shared by the whole
    // process, so each is put back here, also after a failed assertion, for the tests that follow.
    void TearDown() override
    {
        Clock::setSystem();
        Clock::setTimeZone(m_zone);
        platform::WaveDevices::useDefaultDeclarations();
        HardwareAPI::ResetTable();
    }
    QTimeZone m_zone;
};

}  // namespace

// Records from 9:59:30 to 10:00:30, applies the new settings while the recorder runs, records on
// to 11:01:00, then stops and checks the audio, the stored settings and the action points. The
// recorder is real, so a frame dropped or doubled by Apply shows as a break in the ramp.
TEST_F(ApplyRecordingTest, ApplyOnARecordingLogLosesNoFrame)
{
    constexpr int kRate = 22050;
    // Thirty seconds before the hour, so that the first run of 60 seconds crosses 10:00.
    ASSERT_TRUE(enginetest::startClockStored("UTC", QDate(2025, 1, 15), QTime(9, 59, 30)));
    const QString folder = testsupport::makeTempFolder(QStringLiteral("recording"));
    HardwareAPI::ResetTable();
    HardwareAPI::Unit(1).CardType = 1;
    for (int line = 1; line <= 8; ++line)
        HardwareAPI::Unit(1).Lines[size_t(line)].Description = QStringLiteral("Line %1").arg(line);

    enginetest::Host rec(kRate, 1);
    // Output 0 writes the files ending in "a", here WAV, and output 1 those ending in "b", MP3
    // until Apply changes it.
    rec.setOutputs({enginetest::wavFormat(kRate, 1), enginetest::codecFormat(4, kRate, 1, 64)});
    auto log = rec.recorder.Log();
    auto stream = rec.recorder.Stream();
    stream->setLogNum(1);
    stream->setLogPath(folder);
    stream->DirLogPath = folder;
    // These are ends counted from the recorded hour, not lengths: audio is due for deletion after
    // 96 hours, not 24 + 48 + 96.
    log->setStandardHours(24);
    log->setArchiveHours(48);
    log->setDeleteHours(96);
    log->SaveLog(folder, -1);
    stream->SaveToDisk(-1);
    // An hour recorded the day before, dated by the old periods.
    const QString earlier = folder + QStringLiteral("/20250114/2300/230000.INF");
    QDir().mkpath(QFileInfo(earlier).path());
    {
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each date is the hour plus the old period end plus one: 14 January 23:00 plus 25 hours
        // is 16 January 00:00, plus 49 is the 17th, plus 97 is the 19th. All three are still open
        // points, so the retroactive step must move them.
        f.write("[ActionDates]\r\nStandardAudioAt=2025-01-16 00:00\r\nArchiveAudioAt=2025-01-17 00:00\r\n"
                "DeleteAudioAt=2025-01-19 00:00\r\n[Segments]\r\nNumSegs=60\r\n");
    }
    ASSERT_TRUE(rec.recorder.StartLogging());
    rec.run(60);   // over the first hour change
    ASSERT_TRUE(stream->Running);

    applytest::TestHost host;
    host.recorders[1] = &rec.recorder;
    host.directoryFile = folder + QStringLiteral("/../default.dir");
    std::vector<std::shared_ptr<ClogPeriods>> periods;
    // Starts from the running log's own values, so that the edits below are the changes Apply has
    // to carry out.
    LogSettingsValues v = LogSettingsLoader::FromLog(*log, *stream, LogSettingsLoader::OfferedLines(), 1,
                                                     {QStringLiteral("Desk")}, periods);
    // Output 1: Ogg from now on, a smaller archive format; output 0 renamed.
    periods[1]->setPeriod(0, enginetest::codecFormat(8, kRate, 1, 64));
    periods[1]->setPeriod(2, enginetest::wavFormat(kRate, 1, 17));
    periods[0]->setFormatName(QStringLiteral("Studio WAV"));
    v.logName = QStringLiteral("Studio 9");
    v.logNameChanged = true;
    // Lengths this time, which Apply adds up to the ends 24, 72 and 744 hours.
    v.periodLength = {24, 48, 672};
    v.periodsChanged = true;
    v.lines[0].ticked = true;
    v.lines[3].ticked = true;
    v.zirEnable = true;
    v.serviceName = QStringLiteral("STUDIO9");
    v.servicePass = QStringLiteral("pw");
    v.useSD = true;
    v.silencePeriod = QStringLiteral("4.5");
    // Rows count from 0 and the log's serial sources from 1, so this row is read back below as
    // Serial(1).
    v.serialRows[0].logged = true;
    v.serialRows[0].tags = QStringLiteral("NEWS,SPORT");
    host.answers = {6};   // retroactive: yes
    LogSettingsApply apply(host, host);
    ASSERT_TRUE(apply.Run(v, periods)) << host.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(stream->Running);
    // Taken from the simulated clock right after Apply, as hhmmss like the start of the file
    // names, to be compared with the first Ogg file.
    const QString appliedAt = Clock::now().toString(QStringLiteral("hhmmss"));

    rec.run(3600 + 30);   // on over the second hour change
    rec.stop();
    EXPECT_TRUE(rec.errors.isEmpty()) << rec.errors.join(QLatin1Char('\n')).toStdString();

    // Output a: one unbroken ramp over every file, in name order.
    const WaveFormatRecord mem = WaveFormatRecord::pcm(kRate, 1, 16);
    const QStringList wavs = audioFiles(folder, QStringLiteral("a.wav"));
    // The recording touches 62 clock minutes, 9:59 to 11:00, with one file for each; the bound
    // leaves a little slack.
    ASSERT_GE(wavs.size(), 60);
    // The sample expected next; -1 until the first one has been seen.
    qint64 next = -1;
    qint64 seen = 0;
    qint64 mismatches = 0;
    for (const QString& f : wavs) {
        QString error;
        auto samples = decode(f, mem, error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        if (next < 0) {
            // The first file begins with silence from its segment's boundary to the start; the
            // ramp's first sample is 0.
            const auto sound = std::find_if(samples.begin(), samples.end(), [](qint16 v) { return v != 0; });
            // Guards the step back below: sound - 1 is the ramp's own 0, and it would lie before
            // the vector if the first sample were not silent.
            ASSERT_NE(sound, samples.begin());
            samples.erase(samples.begin(), sound - 1);
        }
        for (qint16 s : samples) {
            // The ramp wraps at 16 bits: after 65535 next is 65536, which the mask turns into 0.
            // next is then set from the sample actually read, so one gap counts as one mismatch,
            // not one for every later sample.
            if (next >= 0 && quint16(s) != quint16(next & 0xFFFF))
                ++mismatches;
            next = qint64(quint16(s)) + 1;
            ++seen;
        }
    }
    EXPECT_EQ(mismatches, 0) << "frames lost or repeated";
    // 60 + 3600 + 30 = 3690 seconds at 22050 frames, 81364500 in all; up to one second, 22050
    // frames, may be missing at the start.
    EXPECT_GE(seen, qint64(3690 - 1) * kRate);   // recording begins with the first buffer
    EXPECT_LE(seen, qint64(3690) * kRate);

    // Output b: MP3 up to the Apply, Ogg for every segment prepared after it; each whole segment has its length.
    const QStringList mp3 = audioFiles(folder, QStringLiteral("b.mp3"));
    const QStringList ogg = audioFiles(folder, QStringLiteral("b.ogg"));
    EXPECT_FALSE(mp3.isEmpty());
    {
        // Gathered only for the failure text: the files of the last hour show how far the
        // recording came.
        QStringList all;
        QDirIterator it(folder + QStringLiteral("/20250115/1100"), QDir::Files);
        while (it.hasNext())
            all << QFileInfo(it.next()).fileName();
        ASSERT_GT(ogg.size(), 55) << all.join(QLatin1Char(' ')).toStdString();
    }
    // Each segment has one file of output b, in the old format or the new one, so none was lost or
    // written twice at the change.
    EXPECT_EQ(mp3.size() + ogg.size(), wavs.size());
    // The first six characters are hhmmss, so text order is time order within the day: the last
    // MP3 comes before the first Ogg, and the format changed once without going back.
    EXPECT_LT(QFileInfo(mp3.last()).fileName().left(6), QFileInfo(ogg.first()).fileName().left(6));
    // A difference of hhmmss numbers, where 200 is two minutes: 100200 - 100030 = 170 passes. This
    // works only within one hour, as 110000 - 105900 is 4100 for a single minute.
    EXPECT_LE(QFileInfo(ogg.first()).fileName().left(6).toInt() - appliedAt.toInt(), 200);   // at most two segments on
    // The first and last file of each list are left out, since recording starts and stops inside a
    // segment; the others must last 60 seconds, give or take half a second.
    for (const QStringList& list : {wavs, mp3, ogg})
        for (int i = 1; i + 1 < list.size(); ++i)
            EXPECT_TRUE(AVAudio::CheckAudioFileLength(list[i], 60.0f, 0.5f)) << list[i].toStdString();
    EXPECT_TRUE(QDir(folder + QStringLiteral("/20250115/0900")).exists());
    EXPECT_TRUE(QDir(folder + QStringLiteral("/20250115/1000")).exists());
    EXPECT_TRUE(QDir(folder + QStringLiteral("/20250115/1100")).exists());

    // The settings file and the registry hold the new values.
    const QString ini = folder + QStringLiteral("/Arvo.ini");
    CLog reread;
    // A fresh CLog loaded from the folder, so the checks below see what was written to disk and
    // not the running log's memory.
    ASSERT_TRUE(reread.LoadLog(folder, -1));
    EXPECT_EQ(reread.Name(), QStringLiteral("Studio 9"));
    EXPECT_EQ(reread.AudioFormat(0)->FormatName(), QStringLiteral("Studio WAV"));
    EXPECT_EQ(reread.AudioFormat(1)->Period(0)->FormatType(), 8);
    EXPECT_EQ(reread.AudioFormat(1)->Period(2)->FormatType(), 2);
    // 24 + 48 + 672, the end of the last period.
    EXPECT_EQ(reread.DeleteHours(), 744);
    EXPECT_EQ(reread.ZIRServiceName, QStringLiteral("STUDIO9"));
    // Kept in tenths of a second: "4.5" becomes 45.
    EXPECT_EQ(reread.SDPeriod(), 45);
    EXPECT_TRUE(reread.HardwareLines(3)->IsLogged());
    EXPECT_EQ(reread.Serial(1)->ServiceTags, QStringLiteral("NEWS,SPORT"));
    EXPECT_EQ(platform::IniFile::readString(ini, QStringLiteral("General"), QStringLiteral("Active"), {}),
              QStringLiteral("1"));
    EXPECT_EQ(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, CStream::CaptureKey() + QStringLiteral("\\Logger1"),
                                         QStringLiteral("LogPath"), QString()),
              folder);
    // The default of 0 makes a missing value fail the check as well.
    EXPECT_NE(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, CStream::CaptureKey() + QStringLiteral("\\Logger1"),
                                       QStringLiteral("AutoStart"), 0),
              0);
    // The hours recorded before the Apply fall due like the ones after it: the hour plus 744 plus one.
    const QString after = folder + QStringLiteral("/20250115/1000/100000.INF");
    auto del = [](const QString& f) {
        return platform::IniFile::readString(f, QStringLiteral("ActionDates"), QStringLiteral("DeleteAudioAt"), {});
    };
    // 745 hours are 31 days and one hour: 14 January 23:00 becomes 15 February 00:00, and the hour
    // of 15 January 10:00 below becomes 15 February 11:00.
    EXPECT_TRUE(del(earlier).startsWith(QStringLiteral("2025-02-15 00"))) << del(earlier).toStdString();
    EXPECT_TRUE(del(after).startsWith(QStringLiteral("2025-02-15 11"))) << del(after).toStdString();
}
