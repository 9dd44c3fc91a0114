// Bad input the recorder meets in service: a disk that refuses one output's file, and an hour whose
// mark file already holds more marks than a 16-bit count.
#include "capture/engine/systemmarkwriter.h"
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/recorderhost.h"
#include "capture/engine/tests/smalldisk.h"
#include "capture/engine/audiofilelength.h"
#include "shared/audiofiles/codeckit/audiofileinfo.h"
#include "shared/logtypes/markfile.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

using namespace enginetest;
using platform::Clock;

const char kChildVariable[] = "ARVO_ENGINE_FSIZE_CHILD";

// Checks that a WAV file's RIFF and data sizes are those of what it holds; its length.
qint64 sizesOfWhatItHolds(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray raw = f.readAll();
    const auto u32 = [&](qsizetype at) {
        return quint32(quint8(raw[at])) | quint32(quint8(raw[at + 1])) << 8 | quint32(quint8(raw[at + 2])) << 16 |
               quint32(quint8(raw[at + 3])) << 24;
    };
    const qsizetype data = raw.indexOf("data");
    EXPECT_GT(data, 0) << path.toStdString();
    if (data > 0) {
        EXPECT_EQ(u32(4), quint32(raw.size() - 8)) << path.toStdString();
        EXPECT_EQ(u32(data + 4), quint32(raw.size() - data - 8)) << path.toStdString();
    }
    return raw.size();
}

// Runs in a child whose files may not grow beyond 500 kB (SIGXFSZ ignored): the PCM output of a
// minute at 8 kHz mono (960 kB) is cut short, its IMA twin (240 kB) is not. Each cut-short file is
// closed under its own name with the sizes of what it holds, by its roll-over or by the stop, and
// the recorder says what happened.
TEST(RefusingDisk, ChildRecordsThreeSegments)
{
    const QString folder = qEnvironmentVariable(kChildVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the child of OneOutputsDiskRefuses";
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 6, 1), QTime(7, 0, 50)));
    Host host(8000, 1);
    host.setOutputs({wavFormat(8000, 1), wavFormat(8000, 1, 17)});
    host.recorder.Stream()->setLogPath(folder);
    ASSERT_TRUE(host.recorder.StartLogging());
    host.run(60 * 3 + 55);   // segments 0700 (the start's), 0701, 0702, 0703 closed; 0704 current and refused
    host.stop();
    Clock::setSystem();
    const QString hour = folder + QStringLiteral("/20250601/0700/");
    // One length report per closed segment, naming only the PCM file; one report of the refusal
    // per segment, as it happened.
    int reports = 0;
    for (const QString& e : host.errors) {
        if (!e.contains(QLatin1String("were not of the correct length")))
            continue;
        ++reports;
        EXPECT_TRUE(e.contains(QLatin1String("a.wav"))) << e.toStdString();
        EXPECT_FALSE(e.contains(QLatin1String("b.wav"))) << e.toStdString();
    }
    EXPECT_EQ(reports, 4) << host.errors.join(QLatin1Char('\n')).toStdString();
    for (const char* name : {"070000a.wav", "070100a.wav", "070200a.wav", "070300a.wav", "070400a.wav"}) {
        const QStringList said = host.errors.filter(QStringLiteral("CurrentEvent: Cannot write ") + QLatin1String(name));
        ASSERT_EQ(said.size(), 1) << name << "\n" << host.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(said[0].contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << said[0].toStdString();
        EXPECT_TRUE(said[0].endsWith(QLatin1String(": the audio is missing from it until the disk takes data again.")))
            << said[0].toStdString();
    }
    for (const char* name : {"070000b.wav", "070100b.wav", "070200b.wav", "070300b.wav"})
        EXPECT_TRUE(AVAudio::CheckAudioFileLength(hour + QLatin1String(name), 60, 0.2f)) << name;
    // Each segment's PCM file opened afresh, holds what fitted and has its own name (the one the
    // stop closed too): no temporary is left, and its header states what it holds.
    EXPECT_TRUE(QDir(hour).entryList(QStringList{QStringLiteral(".*")}, QDir::Files | QDir::Hidden).isEmpty())
        << QDir(hour).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    for (const char* name : {"070000a.wav", "070100a.wav", "070200a.wav", "070300a.wav", "070400a.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_GT(sizesOfWhatItHolds(hour + QLatin1String(name)), 490000);
    }
}

TEST(RefusingDisk, OneOutputsDiskRefuses)
{
    if (!qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP();
    const QString folder = testsupport::makeTempFolder(QStringLiteral("fsize"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), folder);
    child.setProcessEnvironment(env);
    child.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {500000, 500000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RefusingDisk.ChildRecordsThreeSegments")});
    ASSERT_TRUE(child.waitForFinished(300000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}

const char kFullDiskVariable[] = "ARVO_ENGINE_FULL_DISK_CHILD";

// Runs in a child whose log folder is a file system of 1 MiB (a tmpfs of its own mount namespace):
// the disk fills during the second minute, for every output at once, and stays full. The files
// of the segments it cut short are closed under their own names with the sizes of what they hold,
// the stop included; no temporary is left; the recorder says why the audio is missing.
TEST(FullDisk, ChildRecordsUntilTheDiskIsFull)
{
    const QString folder = qEnvironmentVariable(kFullDiskVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the child of EveryFileOfAFullDiskHasItsName";
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 6, 1), QTime(7, 0, 50)));
    Host host(8000, 1);
    host.setOutputs({wavFormat(8000, 1), wavFormat(8000, 1, 17), codecFormat(32, 16000, 1, 64)});
    host.recorder.Stream()->setLogPath(folder);
    ASSERT_TRUE(host.recorder.StartLogging());
    host.run(60 * 2 + 30);
    host.stop();
    Clock::setSystem();
    const QString hour = folder + QStringLiteral("/20250601/0700/");
    EXPECT_TRUE(QDir(hour).entryList(QStringList{QStringLiteral(".*")}, QDir::Files | QDir::Hidden).isEmpty())
        << QDir(hour).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    EXPECT_FALSE(host.errors.filter(QStringLiteral("CurrentEvent: Cannot write ")).filter(full).isEmpty())
        << host.errors.join(QLatin1Char('\n')).toStdString();
    int wavs = 0;
    for (const QString& name : QDir(hour).entryList(QStringList{QStringLiteral("*.wav")}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        ++wavs;
        sizesOfWhatItHolds(hour + name);
    }
    EXPECT_GE(wavs, 2);
    for (const QString& name : QDir(hour).entryList(QStringList{QStringLiteral("*.mp2")}, QDir::Files)) {
        AudioFileInfo info;
        EXPECT_NO_THROW(info.Open(hour + name)) << name.toStdString();
        EXPECT_GT(info.LengthMs(), 1000) << name.toStdString();
    }
}

TEST(FullDisk, EveryFileOfAFullDiskHasItsName)
{
    if (!qEnvironmentVariableIsEmpty(kFullDiskVariable))
        GTEST_SKIP();
    const QString folder = testsupport::makeTempFolder(QStringLiteral("full"));
    const SmallDiskRun child = runOnSmallDisk(kFullDiskVariable, folder, "1m",
                                              QStringLiteral("FullDisk.ChildRecordsUntilTheDiskIsFull"));
    if (child.exitCode == kNoSmallDisk)
        GTEST_SKIP() << "no user and mount namespace for a small file system here";
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << child.output.toStdString();
}

TEST(ManyMarks, NumberingGoesOnPast32767)
{
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    platform::WaveDevices::setDeclarations(QStringLiteral("in:silence"));
    const QTimeZone zone = Clock::timeZone();
    ASSERT_TRUE(startClockStored("UTC", QDate(2025, 6, 1), QTime(9, 0, 50)));
    const QString folder = testsupport::makeTempFolder(QStringLiteral("marks"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/20250601/0900")));
    const QString smk = folder + QStringLiteral("/20250601/0900/090000.smk");
    {
        QFile f(smk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(32767) * 128));
    }
    Host host(8000, 1);
    host.setOutputs({wavFormat(8000, 1)});
    host.recorder.Stream()->setLogPath(folder);
    ASSERT_TRUE(host.recorder.StartLogging());
    host.run(15);
    host.recorder.SetDLSText(QStringLiteral("a"));
    host.recorder.SetDLSText(QStringLiteral("b"));
    EXPECT_EQ(host.recorder.DLSMark(), 32769);
    host.stop();
    const auto marks = MarkFile::readAll(smk);
    ASSERT_EQ(marks.marks.size(), 32769);
    EXPECT_EQ(marks.marks.last().sDescription, QStringLiteral("b"));
    Clock::setSystem();
    Clock::setTimeZone(zone);
    platform::WaveDevices::useDefaultDeclarations();
}

}  // namespace
