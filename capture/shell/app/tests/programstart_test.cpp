// The capture program's load as harvestor builds it: a log refused at the automatic start is
// mailed to the administrators through a real SMTP server; the notice that a silence alarm has no
// hardware line has one subject, with the program's title, and the labelling sends it once; every
// audio buffer the load, a log's start and stop and the unload allocate and free is counted; the
// unload's wait for a running conversion leaves the event loop turning; the operator's exit shows
// that wait, and the operator or a termination signal may cut it short.
#include "capture/engine/clogrecorder.h"
#include "capture/engine/conversionqueue.h"
#include "capture/engine/cemailsettings.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/shell/app/captureprogram.h"
#include "shared/general/settingskeys.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/logwindow/core/logcontrol.h"
#include "capture/shell/windows/closingconversions.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/app/tests/actionlogs.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "capture/shell/windows/tests/seedcapturelog.h"
#include "platform/profile/inifile.h"
#include "shared/logmodel/cstream.h"
#include "platform/clock/clock.h"
#include "platform/errors/raisederror.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/offloop.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/bufferaccounting.h"
#include "shared/general/capturefolders.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/codecfilesupport.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/general/cbderr.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "testsupport/polling.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/qtprinters.h"
#include "testsupport/screenshots.h"
#include "testsupport/stallhere.h"
#include "testsupport/standintool.h"
#include "testsupport/testsandbox.h"

#if __has_include("capture/shell/postrunner/tests/smtptestserver.h")
#include "capture/shell/postrunner/tests/smtptestserver.h"
#endif

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace SettingsKeys;

class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetCaptureProgram();
        HardwareAPI::ResetTable();
        root = QFileInfo(testsupport::makeTempFolder(QStringLiteral("programstart"))).canonicalFilePath();
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0, 1);   // the build machine's free space decides nothing
        MessageBoxes::SetMsgBoxHandler([](const QString&, int style, const QString&) {
            return (style & 7) == vbYesNo ? int(vbNo) : int(vbOK);
        });
        GeneralUtilities::SetMessageBoxHandler([](const QString&, const QStringList&, const QString&, int) {
            return QStringLiteral("Stop All Loggers and Quit");
        });
    }
    void TearDown() override
    {
        MessageBoxes::SetMsgBoxHandler({});
        GeneralUtilities::SetMessageBoxHandler({});
        platform::WaveDevices::useDefaultDeclarations();
        qunsetenv("ARVO_COMMON_FILES");
    }

    QString root;
};

#if defined(POSTRUNNER_PATH) && __has_include("capture/shell/postrunner/tests/smtptestserver.h")

// The e-mail account of the program: the test's server, one administrator; the sending program
// where the capture program looks for it.
void configureMail(const QString& root, const testsupport::SmtpTestServer& server)
{
    const QString common = root + QStringLiteral("/common");
    const QString stub = common + QStringLiteral("/Brindle Shared/Email Stub");
    ASSERT_TRUE(QDir().mkpath(stub));
    ASSERT_TRUE(QFile::copy(QStringLiteral(POSTRUNNER_PATH), stub + QStringLiteral("/postrunner")));
    qputenv("ARVO_COMMON_FILES", QFile::encodeName(common));
    CEmailSettings settings;
    settings.setRegKey(kCaptureKey + QStringLiteral("\\EmailAlertSettings"));
    settings.Server = server.serverText();
    settings.FromAddress = QStringLiteral("logger@example.org");
    settings.ClearAdminAddressList();
    settings.AddAdminAddress(QStringLiteral("Ann Engineer"), QStringLiteral("ann@example.org"));
    settings.SaveSettings();
}

// Every notification's message file has been written (by a worker) and handed to the sending
// program, which has delivered it (it deletes each file it sent), so the server holds all there
// will be.
QList<QByteArray> deliveredMail(const testsupport::SmtpTestServer& server)
{
    const QDir messages(CaptureFolders::MessageFolder());
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            return OffLoop::Running().filter(QStringLiteral("Writing the e-mail message")).isEmpty() &&
                   messages.entryList({QStringLiteral("*.eml")}, QDir::Files).isEmpty();
        },
        30000));
    return server.messages();
}

TEST_F(ProgramStart, ALogRefusedAtTheStartIsListedAndMailedAndTheOthersStart)
{
    testsupport::SmtpTestServer server(root + QStringLiteral("/mail"));
    ASSERT_TRUE(server.isReady()) << server.output().toStdString();
    configureMail(root, server);
    testsupport::seedCaptureLog(root, 1, {.autoStart = true});
    testsupport::seedCaptureLog(root, 2, {.autoStart = true});
    // Log 1 records from a fifth sound card, which this machine does not have.
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey + QStringLiteral("\\Logger1"), QStringLiteral("Soundcard"), 5, 0);

    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    const QString refusal = QStringLiteral("There is no wavein device set for this logger");
    EXPECT_TRUE(w.Errors().text().contains(refusal)) << w.Errors().text().toStdString();
    ASSERT_NE(w.LogControlOf(1), nullptr);
    EXPECT_EQ(w.LogControlOf(1)->display().statusTip, refusal);
    EXPECT_TRUE(w.Logs().GetLogRecorder(2)->Stream()->Running);

    const QList<QByteArray> mail = deliveredMail(server);
    ASSERT_EQ(mail.size(), 1);
    EXPECT_EQ(testsupport::mailHeader(mail[0], "Subject"), QStringLiteral("Arvo Capture Error"));
    EXPECT_EQ(testsupport::mailHeader(mail[0], "To"), QStringLiteral("Ann Engineer <ann@example.org>"));
    EXPECT_TRUE(testsupport::mailPartText(mail[0], "text/plain").contains(QStringLiteral("The following error occurred: ") + refusal))
        << testsupport::mailPartText(mail[0], "text/plain").toStdString();
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

TEST_F(ProgramStart, TheNoHardwareNoticeHasOneSubjectAndTheLabellingSendsItOnce)
{
    testsupport::SmtpTestServer server(root + QStringLiteral("/mail"));
    ASSERT_TRUE(server.isReady()) << server.output().toStdString();
    configureMail(root, server);
    // Two logs raise silence alarm lines; this machine has no hardware unit.
    testsupport::seedCaptureLog(root, 1, {.alarmLine = true});
    testsupport::seedCaptureLog(root, 2, {.alarmLine = true});

    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    const QString subject = QStringLiteral("Arvo Capture v4 Configuration Error");
    QList<QByteArray> mail = deliveredMail(server);
    ASSERT_EQ(mail.size(), 1) << "the labelling of both logs' lines";
    EXPECT_EQ(testsupport::mailHeader(mail[0], "Subject"), subject);

    // A silence alarm of log 1 that finds no line: the log window's notice says the same.
    CBDErr refusal;
    refusal.LoadInfo(LogControl::kNoHardwareForAlarm, QStringLiteral("SetSilenceAlarm"),
                     QStringLiteral("Silence Alarm Failed because there are no hardware cards installed"), QString(), 0);
    emit w.Logs().GetLogRecorder(1)->NonFatalError(refusal);
    mail = deliveredMail(server);
    ASSERT_EQ(mail.size(), 2);
    EXPECT_EQ(testsupport::mailHeader(mail[1], "Subject"), subject);
    EXPECT_EQ(testsupport::mailPartText(mail[0], "text/plain"), testsupport::mailPartText(mail[1], "text/plain"));
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// A log whose folder holds no settings file at the start (the disk it is on not mounted: an empty
// mount point) is not made anew with default settings there: the error list, its window and the
// administrators hear that it waits, nothing is written into the folder, and the other log
// records. Once the file is there again (the disk mounted), the log loads its own settings and
// starts, as it starts with the program.
TEST_F(ProgramStart, ALogWhoseFolderHoldsNoSettingsWaitsForItAndTheOthersRecord)
{
    testsupport::SmtpTestServer server(root + QStringLiteral("/mail"));
    ASSERT_TRUE(server.isReady()) << server.output().toStdString();
    configureMail(root, server);
    const QTimeZone zone = platform::Clock::timeZone();
    platform::Clock::setTimeZone(QTimeZone::utc());
    platform::Clock::setSimulated(QDateTime(QDate(2025, 6, 1), QTime(10, 0, 10), QTimeZone::utc()));
    const auto run = [](qint64 ms) {
        for (qint64 t = 0; t < ms; t += 500) {
            platform::Clock::advance(500);
            QCoreApplication::processEvents();
        }
    };
    testsupport::seedCaptureLog(root, 1, {.autoStart = true});
    testsupport::seedCaptureLog(root, 2, {.autoStart = true});
    const QString mounted = root + QStringLiteral("/Log2");
    const QString settings = CLog::SettingsFilePath(mounted);
    const QString away = root + QStringLiteral("/on the unmounted disk.ini");
    ASSERT_TRUE(QFile::rename(settings, away));

    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* waiting = w.Logs().GetLogRecorder(2);
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->WaitingForFolder());
    EXPECT_FALSE(waiting->Stream()->Running);
    EXPECT_TRUE(w.Logs().GetLogRecorder(1)->Stream()->Running);
    const QString said = QStringLiteral("Log 2 waits for its folder: %1 holds no settings file (Arvo.ini)").arg(mounted);
    EXPECT_TRUE(w.Errors().text().contains(said)) << w.Errors().text().toStdString();
    EXPECT_TRUE(w.LogControlOf(2)->display().statusTip.startsWith(said)) << w.LogControlOf(2)->display().statusTip.toStdString();
    const QList<QByteArray> mail = deliveredMail(server);
    ASSERT_EQ(mail.size(), 1);
    EXPECT_EQ(testsupport::mailHeader(mail[0], "Subject"), QStringLiteral("Arvo Capture Error"));
    EXPECT_TRUE(testsupport::mailPartText(mail[0], "text/plain").contains(said)) << mail[0].constData();
    // The operator's record button is refused the same way, and its settings cannot be opened:
    // what they would show and save is the defaults.
    EXPECT_THROW(waiting->StartLogging(), RaisedError);
    EXPECT_FALSE(w.LogControlOf(2)->display().settingsEnabled);
    w.LogControlOf(2)->SettingsClicked();

    run(20000);
    EXPECT_TRUE(QDir(mounted).isEmpty()) << QDir(mounted).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
    EXPECT_FALSE(waiting->Stream()->Running);

    // The disk is mounted: the log is loaded from its own settings and starts.
    ASSERT_TRUE(QFile::rename(away, settings));
    ASSERT_TRUE(testsupport::pollUntil([&] {
        run(500);
        return waiting->Stream()->Running;
    }, 60000));
    EXPECT_FALSE(waiting->WaitingForFolder());
    EXPECT_TRUE(w.LogControlOf(2)->display().settingsEnabled);
    EXPECT_EQ(waiting->Log()->Name(), QStringLiteral("Studio 2"));
    EXPECT_TRUE(w.Errors().text().contains(QStringLiteral("Log 2: its folder %1 holds its settings again").arg(mounted)));
    run(3000);
    for (int n : {1, 2}) {
        CLogRecorder* r = w.Logs().GetLogRecorder(qint16(n));
        r->StopLogging();
        r->WaitUntilStopped();
    }
    QStringList recorded;
    QDirIterator files(mounted, {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        recorded << files.next();
    EXPECT_FALSE(recorded.isEmpty()) << recorded.join(' ').toStdString();
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    platform::Clock::setSystem();
    platform::Clock::setTimeZone(zone);
}

#endif

// A log's settings file that is damaged is no settings of the log. Log 2 waits for its folder (its
// file gone, as on a disk not mounted) and the file comes back damaged, in one form after another:
// each is said in the error list and the log's window, the log waits on, its folder holds nothing
// but the file, byte for byte as it came. Log 3's file is damaged at the program's start: said and
// waited for the same way. Once its own file is back whole, log 2 loads it and starts.
TEST_F(ProgramStart, ADamagedSettingsFileIsSaidAndWaitedForAndNothingIsWrittenBesideIt)
{
    const QTimeZone zone = platform::Clock::timeZone();
    platform::Clock::setTimeZone(QTimeZone::utc());
    platform::Clock::setSimulated(QDateTime(QDate(2025, 6, 1), QTime(10, 0, 10), QTimeZone::utc()));
    const auto run = [](qint64 ms) {
        for (qint64 t = 0; t < ms; t += 500) {
            platform::Clock::advance(500);
            QCoreApplication::processEvents();
        }
    };
    const auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    };
    const auto put = [](const QString& path, const QByteArray& bytes) {   // whole at once, as a copy comes
        QSaveFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
    };
    const auto onlyTheFile = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) == QStringList{QStringLiteral("Arvo.ini")};
    };
    for (int n : {1, 2, 3})
        testsupport::seedCaptureLog(root, n, {.autoStart = true});
    const QString folder2 = root + QStringLiteral("/Log2");
    const QString settings2 = CLog::SettingsFilePath(folder2);
    const QByteArray real = bytesOf(settings2);
    ASSERT_TRUE(QFile::remove(settings2));
    const QString folder3 = root + QStringLiteral("/Log3");
    const QString settings3 = CLog::SettingsFilePath(folder3);
    const QByteArray whole3 = bytesOf(settings3);
    const QByteArray cut3 = whole3.left(whole3.size() * 2 / 5);
    ASSERT_TRUE(put(settings3, cut3));
    const auto said = [](int n, const QString& folder, const char* damage) {
        return QStringLiteral("Log %1 waits for its folder: its settings file %2/Arvo.ini is damaged (%3)")
            .arg(n)
            .arg(folder, QString::fromLatin1(damage));
    };

    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* log2 = w.Logs().GetLogRecorder(2);
    CLogRecorder* log3 = w.Logs().GetLogRecorder(3);
    ASSERT_NE(log2, nullptr);
    ASSERT_NE(log3, nullptr);
    EXPECT_TRUE(w.Logs().GetLogRecorder(1)->Stream()->Running);
    EXPECT_TRUE(log2->WaitingForFolder());
    EXPECT_TRUE(log3->WaitingForFolder());
    EXPECT_FALSE(log3->Stream()->Running);
    const QString said3 = said(3, folder3, "it ends before the [LogicLines] section every settings file holds");
    EXPECT_TRUE(w.Errors().text().contains(said3)) << w.Errors().text().toStdString();
    EXPECT_TRUE(w.LogControlOf(3)->display().statusTip.startsWith(said3)) << w.LogControlOf(3)->display().statusTip.toStdString();

    QByteArray noise("[Log]\r\n");
    quint32 seed = 99;
    for (int i = 0; i < 1000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.append(char(seed >> 16));
    }
    const QString text = QString::fromLatin1(real);
    const struct {
        const char* what;
        QByteArray bytes;
        const char* damage;
    } damaged[] = {
        {"empty", QByteArray(), "it is empty"},
        {"4,096 NUL bytes", QByteArray(4096, '\0'), "it is not text"},
        {"garbage after [Log]", noise, "it is not text"},
        {"cut at 40 %", real.left(real.size() * 2 / 5), "it ends before the [LogicLines] section every settings file holds"},
        {"in UTF-16", QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2), "it is not text"},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.what);
        QFile::remove(settings2);
        ASSERT_TRUE(testsupport::pollUntil([&] {
            run(500);
            return log2->WaitingForFolderText().contains(QStringLiteral("holds no settings file"));   // seen gone
        }, 60000));
        const QString text2 = said(2, folder2, c.damage);
        const qsizetype before = w.Errors().text().count(text2);
        ASSERT_TRUE(put(settings2, c.bytes));
        ASSERT_TRUE(testsupport::pollUntil([&] {
            run(500);
            return w.Errors().text().count(text2) > before;
        }, 60000)) << w.Errors().text().toStdString();
        run(3 * CLogRecorder::kFolderCheckMs);
        EXPECT_EQ(w.Errors().text().count(text2), before + 1);   // said once
        EXPECT_TRUE(w.LogControlOf(2)->display().statusTip.startsWith(text2));
        EXPECT_TRUE(log2->WaitingForFolder());
        EXPECT_FALSE(log2->Stream()->Running);
        EXPECT_FALSE(w.LogControlOf(2)->display().settingsEnabled);
        EXPECT_EQ(bytesOf(settings2), c.bytes);
        EXPECT_TRUE(onlyTheFile(folder2)) << QDir(folder2).entryList().join(' ').toStdString();
    }
    EXPECT_TRUE(log3->WaitingForFolder());
    EXPECT_EQ(bytesOf(settings3), cut3);
    EXPECT_TRUE(onlyTheFile(folder3)) << QDir(folder3).entryList().join(' ').toStdString();

    // Its own file whole again: loaded and started.
    ASSERT_TRUE(put(settings2, real));
    ASSERT_TRUE(testsupport::pollUntil([&] {
        run(500);
        return log2->Stream()->Running;
    }, 60000));
    EXPECT_EQ(log2->Log()->Name(), QStringLiteral("Studio 2"));
    EXPECT_TRUE(w.Errors().text().contains(QStringLiteral("Log 2: its folder %1 holds its settings again").arg(folder2)));
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    platform::Clock::setSystem();
    platform::Clock::setTimeZone(zone);
}

// A recording log's settings file damaged under it, in one form after another: the roll-overs'
// writes of the log's positions leave the damaged file byte for byte, the damage is said once in
// the error list, and the log records on with the settings it has. A sound file put back takes
// the positions again, as before.
TEST_F(ProgramStart, ASettingsFileDamagedWhileRecordingIsSaidOnceAndNeverWrittenInto)
{
    const QTimeZone zone = platform::Clock::timeZone();
    platform::Clock::setTimeZone(QTimeZone::utc());
    platform::Clock::setSimulated(QDateTime(QDate(2025, 6, 1), QTime(10, 0, 10), QTimeZone::utc()));
    const auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    };
    const auto put = [](const QString& path, const QByteArray& bytes) {   // whole at once, as a copy comes
        QSaveFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
    };
    testsupport::seedCaptureLog(root, 1, {.autoStart = true});
    const QString folder = root + QStringLiteral("/Log1");
    const QString settings = CLog::SettingsFilePath(folder);

    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* log = w.Logs().GetLogRecorder(1);
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(log->Stream()->Running) << w.Errors().text().toStdString();
    int closed = 0;
    QObject::connect(log, &CLogRecorder::SegmentClosed, log, [&closed] { ++closed; });
    const auto runUntil = [&](const std::function<bool()>& done) {
        return testsupport::pollUntil([&] {
            platform::Clock::advance(500);
            QCoreApplication::processEvents();
            return done();
        }, 120000);
    };
    const auto rollOvers = [&](int n) {
        const int until = closed + n;
        return runUntil([&] { return closed >= until; });
    };
    const auto lastLog = [&] {
        return platform::IniFile::readString(settings, QStringLiteral("AvailableLogs"), QStringLiteral("LastLog"), QString());
    };
    ASSERT_TRUE(rollOvers(1));
    ASSERT_TRUE(runUntil([&] { return !lastLog().isEmpty(); }));

    QByteArray noise("[Log]\r\n");
    quint32 seed = 7;
    for (int i = 0; i < 1000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.append(char(seed >> 16));
    }
    const struct {
        const char* what;
        std::function<QByteArray(const QByteArray& sound)> bytes;
        const char* damage;
    } damaged[] = {
        {"empty", [](const QByteArray&) { return QByteArray(); }, "it is empty"},
        {"4,096 NUL bytes", [](const QByteArray&) { return QByteArray(4096, '\0'); }, "it is not text"},
        {"garbage after [Log]", [&](const QByteArray&) { return noise; }, "it is not text"},
        {"cut at 40 %", [](const QByteArray& sound) { return sound.left(sound.size() * 2 / 5); },
         "it ends before the [LogicLines] section every settings file holds"},
        {"in UTF-16", [](const QByteArray& sound) {
             const QString text = QString::fromLatin1(sound);
             return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
         }, "it is not text"},
    };
    const QString soundAgain = QStringLiteral("Log 1: its settings file %1/Arvo.ini is undamaged again").arg(folder);
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.what);
        const QByteArray sound = bytesOf(settings);
        const QByteArray bytes = c.bytes(sound);
        const QString said = QStringLiteral("Log 1: its settings file %1/Arvo.ini is damaged (%2); it is left as it is and the "
                                            "log records on with the settings it has")
                                 .arg(folder, QString::fromLatin1(c.damage));
        const qsizetype before = w.Errors().text().count(said);
        ASSERT_TRUE(put(settings, bytes));
        ASSERT_TRUE(runUntil([&] { return w.Errors().text().count(said) > before; })) << w.Errors().text().toStdString();
        ASSERT_TRUE(rollOvers(3));
        EXPECT_EQ(w.Errors().text().count(said), before + 1);   // said once
        EXPECT_EQ(bytesOf(settings), bytes);
        EXPECT_TRUE(log->Stream()->Running);
        EXPECT_EQ(log->SettingsDamage(), QString::fromLatin1(c.damage));

        // A sound file put back takes the next roll-over's position, as before.
        const qsizetype soundBefore = w.Errors().text().count(soundAgain);
        ASSERT_TRUE(put(settings, sound));
        const QString stale = lastLog();
        ASSERT_TRUE(runUntil([&] { return lastLog() != stale && w.Errors().text().count(soundAgain) > soundBefore; }));
        ASSERT_TRUE(rollOvers(1));
        EXPECT_EQ(w.Errors().text().count(soundAgain), soundBefore + 1);
        EXPECT_TRUE(log->SettingsDamage().isEmpty());
        const qsizetype positions = sound.indexOf("[AvailableLogs]");
        ASSERT_GT(positions, 0);
        EXPECT_EQ(bytesOf(settings).left(positions), sound.left(positions));   // only the positions written
    }
    EXPECT_TRUE(log->Stream()->Running);
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    platform::Clock::setSystem();
    platform::Clock::setTimeZone(zone);
}

// A log folder stored with steps that name nothing there ("nosuch/..") is the folder its text
// names: the log loads its own settings from it and starts, and is shown by its clean path.
TEST_F(ProgramStart, ALogFolderStoredWithDotDotStepsIsTheFolderItsTextNames)
{
    testsupport::seedCaptureLog(root, 1, {.autoStart = true});
    ASSERT_TRUE(RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kCaptureKey + QStringLiteral("\\Logger1"), QStringLiteral("LogPath"),
                                            root + QStringLiteral("/nosuch/../Log1")));
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* r = w.Logs().GetLogRecorder(1);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->WaitingForFolder()) << w.Errors().text().toStdString();
    EXPECT_TRUE(r->Stream()->Running) << w.Errors().text().toStdString();
    EXPECT_EQ(r->Stream()->LogPath(), root + QStringLiteral("/Log1"));
    EXPECT_EQ(r->Log()->Name(), QStringLiteral("Studio 1"));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/nosuch")));
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// The program's load with log 1's folder on a disk that stalls and log 2's on a healthy one: the
// load waits for log 1 no longer than its bound on the program's clock, with the event loop turning;
// the main window comes up and log 2 starts and records while log 1's disk stands; log 1 is loaded
// from its own settings and started once the disk goes on; the loop never touched the stalled disk.
TEST_F(ProgramStart, ALogWhoseDiskStallsAtTheLoadHoldsNeitherTheLoopNorTheOtherLogs)
{
    if (testsupport::stallhere::ranInChild())
        return;
    const QTimeZone zone = platform::Clock::timeZone();
    platform::Clock::setTimeZone(QTimeZone::utc());
    platform::Clock::setSimulated(QDateTime(QDate(2025, 6, 1), QTime(10, 0, 10), QTimeZone::utc()));
    const QString stalled = testsupport::stallhere::root() + QStringLiteral("/disk");
    testsupport::seedCaptureLog(stalled, 1, {.autoStart = true});
    testsupport::seedCaptureLog(root, 2, {.autoStart = true});
    ASSERT_TRUE(platform::IniFile::writeString(stalled + QStringLiteral("/Log1/Arvo.ini"), QStringLiteral("LogSettings"),
                                               QStringLiteral("StandardAudioAfterHours"), QStringLiteral("77")));
    const QString healthy = root + QStringLiteral("/Log2");
    const auto runClock = [](qint64 ms) {
        for (qint64 t = 0; t < ms; t += 500) {
            platform::Clock::advance(500);
            QCoreApplication::processEvents();
        }
    };

    CaptureProgram program;
    frmAVCapture& w = program.window();
    // The program's clock moves on while the load waits, as time goes on for a station.
    bool loading = false;
    int turns = 0;
    QTimer clock;
    clock.setInterval(5);
    QObject::connect(&clock, &QTimer::timeout, [&] {
        if (!loading)
            return;
        ++turns;
        platform::Clock::advance(250);
    });
    clock.start();
    testsupport::stallhere::freeze();
    std::unique_ptr<testsupport::stallhere::ThawAfter> guard = std::make_unique<testsupport::stallhere::ThawAfter>(60000);
    loading = true;
    ASSERT_TRUE(w.Load()) << w.Errors().text().toStdString();
    loading = false;
    w.show();
    EXPECT_GE(turns, LogWindowList::kLoadWaitMs / 250) << "the load did not wait with the loop turning";
    CLogRecorder* first = w.Logs().GetLogRecorder(1);
    CLogRecorder* second = w.Logs().GetLogRecorder(2);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->Loading());
    EXPECT_FALSE(first->Stream()->Running);
    const QString said = QStringLiteral("Log 1: its folder %1/Log1 does not answer; the log is loaded and started once it does").arg(stalled);
    EXPECT_TRUE(w.Errors().text().contains(said)) << w.Errors().text().toStdString();
    // Log 2 records meanwhile.
    const auto recorded = [&](const QString& folder) {
        qint64 bytes = 0;
        QDirIterator files(folder, {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            bytes += QFileInfo(files.next()).size();
        return bytes;
    };
    EXPECT_TRUE(testsupport::pollUntil([&] {
        runClock(500);
        return second->Stream()->Running && recorded(healthy) > 8 * 44100;
    }, 60000)) << w.Errors().text().toStdString();
    EXPECT_FALSE(first->Stream()->Running);
    // Meanwhile the operator can neither start log 1 nor open or save its settings: they would be
    // the defaults.
    try {
        first->StartLogging();
        ADD_FAILURE() << "a log still being loaded started";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Description, said);
    }
    EXPECT_FALSE(w.LogControlOf(1)->display().settingsEnabled);
    EXPECT_TRUE(w.LogControlOf(2)->display().settingsEnabled);
    EXPECT_FALSE(first->WriteSettings([] { return true; }));

    testsupport::stallhere::thaw();
    guard.reset();
    ASSERT_TRUE(testsupport::pollUntil([&] {
        runClock(500);
        return first->Stream()->Running;
    }, 60000)) << w.Errors().text().toStdString();
    EXPECT_FALSE(first->Loading());
    EXPECT_TRUE(w.LogControlOf(1)->display().settingsEnabled);
    EXPECT_EQ(first->Log()->Name(), QStringLiteral("Studio 1"));
    EXPECT_EQ(first->Log()->StandardHours(), 77);
    EXPECT_TRUE(w.Errors().text().contains(QStringLiteral("Log 1: its folder %1/Log1 answered; the log is loaded").arg(stalled)));
    for (CLogRecorder* r : {first, second}) {
        r->StopLogging();
        r->WaitUntilStopped();
    }
    EXPECT_GT(recorded(stalled + QStringLiteral("/Log1")), 0);
    EXPECT_TRUE(testsupport::stallhere::loopWaits().isEmpty()) << testsupport::stallhere::loopWaits().join('\n').toStdString();
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    platform::Clock::setSystem();
    platform::Clock::setTimeZone(zone);
}

// A stop in the middle of the record control's block, through the program: the log's file ends
// with the last frame the input produced before the stop.
TEST_F(ProgramStart, AStopInTheMiddleOfABlockKeepsTheLastFrameInTheFile)
{
    platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp:frames"));
    testsupport::seedCaptureLog(root, 1);
    platform::Clock::setSimulated(QDateTime(QDate(2025, 4, 1), QTime(10, 0, 10), QTimeZone::utc()));
    struct SystemClockAgain {
        ~SystemClockAgain() { platform::Clock::setSystem(); }
    } systemClockAgain;
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
    ASSERT_TRUE(recorder->StartLogging());
    // 3.1 s: the input's blocks are a quarter of a second, the stop falls in the middle of one.
    for (int i = 0; i < 31; ++i) {
        platform::Clock::advance(100);
        QCoreApplication::processEvents();
    }
    const QString file = recorder->CurrentEvent()->OutputFileName(0);
    recorder->StopLogging();
    recorder->WaitUntilStopped();   // the writer closes the file
    QFile wav(file);
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly)) << file.toStdString();
    const QByteArray bytes = wav.readAll();
    const qsizetype fmt = bytes.indexOf("fmt ");
    const qsizetype data = bytes.indexOf("data");
    ASSERT_TRUE(fmt > 0 && data > fmt);
    const auto u16 = [&](qsizetype at) { return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8); };
    const int channels = u16(fmt + 10);
    const qint64 rate = u16(fmt + 12) | qint64(u16(fmt + 14)) << 16;
    ASSERT_EQ(channels, 2);
    const qint64 produced = 3100 * rate / 1000;
    ASSERT_GE(bytes.size(), data + 8 + 4);
    // The first channel counts the input's frames from 0, the second holds the negation.
    const qsizetype last = bytes.size() - 4;
    EXPECT_EQ(u16(last), quint16(produced - 1)) << "the last frame before the stop is not the file's last";
    EXPECT_EQ(quint16(u16(last) + u16(last + 2)), 0);
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// A log with a WMA output started at the load while the program's WMA profile file is missing:
// it records all the same, and the error list and its window's history say why.
TEST_F(ProgramStart, ALogWithWmaStartsWithoutItsProfileFileAndTheErrorListSaysWhy)
{
    const QString missing = root + QStringLiteral("/none.prx");
    struct ProfilesAgain {
        ~ProfilesAgain() { CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile()); }
    } profilesAgain;
    CAudioWMA::SetProgramProfileFile(missing);
    testsupport::seedCaptureLog(root, 1, {.autoStart = true});
    {
        const QString folder = root + QStringLiteral("/Log1");
        CLog log;
        ASSERT_TRUE(log.LoadLog(folder, -1));
        log.setOutputFormatCount(2);
        auto wma = std::dynamic_pointer_cast<CAudioWMA>(ChooseAudioClass(aftWMA));
        ASSERT_TRUE(wma);
        wma->setProfileNum(23);
        for (int period = 0; period < ClogPeriods::kPeriodCount; ++period)
            log.AudioFormat(1)->setPeriod(period, wma->CopyFormat());
        ASSERT_TRUE(log.SaveLog(folder, LogSettings::All));
    }

    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    const QString why = QStringLiteral("At least one of this Log's formats is WMA and there was a problem initialising "
                                       "the WMA file handlers.  The WMA profile file \"%1\" cannot be found.")
                            .arg(missing);
    EXPECT_TRUE(w.Errors().text().contains(why)) << w.Errors().text().toStdString();
    EXPECT_TRUE(w.Logs().GetLogRecorder(1)->Stream()->Running);
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

TEST_F(ProgramStart, EveryAudioBufferIsCountedFromTheLoadToTheUnload)
{
    platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440;in:tone:880"));
    testsupport::seedCaptureLog(root, 1, {.soundCard = 2});
    const qint32 buffers = BufferAccounting::NumBuffers();
    const qint32 memory = BufferAccounting::TotalMem();
    {
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        // One distribution buffer per sound card: twice the buffer ratio's share of the record
        // buffers, 2 x 0.25 x 8 x 176400 bytes at 44100 Hz stereo.
        EXPECT_EQ(BufferAccounting::NumBuffers(), buffers + 2);
        EXPECT_EQ(BufferAccounting::TotalMem(), memory + 2 * 705600);

        // A started log holds the largest chunk of its sound card for the live monitor.
        CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
        recorder->StartLogging();
        EXPECT_EQ(BufferAccounting::NumBuffers(), buffers + 3);
        EXPECT_EQ(BufferAccounting::TotalMem(), memory + 2 * 705600 + w.AudioEngineBufferLength(2));
        EXPECT_EQ(recorder->sLastBuffer(), w.AudioEngineBufferLength(2));
        recorder->StopLogging();
        EXPECT_EQ(BufferAccounting::NumBuffers(), buffers + 2);

        // Closing with the log recording frees its buffer and the distribution buffers.
        recorder->StartLogging();
        EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
        EXPECT_EQ(BufferAccounting::NumBuffers(), buffers);
        EXPECT_EQ(BufferAccounting::TotalMem(), memory);
    }
    EXPECT_EQ(BufferAccounting::NumBuffers(), buffers);
}

// The program's end while a segment's conversion runs: the log windows' recorders share the
// program's one queue, and the unload's wait for it turns the event loop, so a timer still fires
// meanwhile. Here the timer lets the stand-in tool, which waits for a file "go", finish: the
// segment ends converted under its name and nothing hidden is left. Were the wait to hold the
// loop, the tool would wait until its limit and the recording would be kept as a WAV instead.
// (The store makes the system's close wait for every conversion, as the operator's exit does.)
TEST_F(ProgramStart, TheUnloadWaitsForARunningConversionWithTheEventLoopTurning)
{
    platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440@50"));
    testsupport::seedCaptureLog(root, 1);
    ASSERT_TRUE(RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey,
                                          QStringLiteral("ShutdownConversionSeconds"), ProgramSettings::kWaitForEveryConversion));
    {
        const QString folder = root + QStringLiteral("/Log1");
        CLog log;
        ASSERT_TRUE(log.LoadLog(folder, -1));
        const auto mp3 = ChooseAudioClass(4);
        ASSERT_TRUE(mp3);
        for (int period = 0; period < ClogPeriods::kPeriodCount; ++period)
            log.AudioFormat(0)->setPeriod(period, mp3->Copy());
        ASSERT_TRUE(log.SaveLog(folder, LogSettings::All));
    }
    testsupport::ToolFolder tool(
        "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
        "for a in \"$@\"; do case \"$a\" in /DSTFILE=*) t=\"${a#/DSTFILE=}\";; esac; done\n"
        "touch \"$d/started\"\nwhile [ ! -e \"$d/go\" ]; do sleep 0.05; done\nprintf converted > \"$t\"\nexit 0\n");
    CodecFileSupport::SetConversionTimeLimitForTests(120000);
    platform::Clock::setSimulated(QDateTime(QDate(2025, 4, 1), QTime(10, 0, 10), QTimeZone::utc()));
    struct Again {
        ~Again()
        {
            platform::Clock::setSystem();
            CodecFileSupport::SetConversionTimeLimitForTests(0);
        }
    } again;
    bool released = false;
    QTimer go;
    go.setInterval(10);
    QObject::connect(&go, &QTimer::timeout, [&] {
        if (QFileInfo::exists(tool.file(QStringLiteral("started")))) {
            QFile f(tool.file(QStringLiteral("go")));
            released = f.open(QIODevice::WriteOnly);
            go.stop();
        }
    });

    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(w.Conversions());
    EXPECT_EQ(&recorder->Conversions(), w.Conversions());
    ASSERT_TRUE(recorder->StartLogging());
    for (int i = 0; i < 30; ++i) {
        platform::Clock::advance(100);
        QCoreApplication::processEvents();
    }
    go.start();
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    EXPECT_TRUE(released);
    EXPECT_EQ(w.Conversions()->Pending(), 0);
    QStringList converted;
    QStringList hidden;
    QDirIterator it(root + QStringLiteral("/Log1"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        const QString name = file.fileName();
        if (name.startsWith(QLatin1Char('.')) && (name.contains(QLatin1String(".wav")) || name.contains(QLatin1String(".part"))))
            hidden << name;   // a recording still waiting or cut short
        else if (file.suffix() == QLatin1String("mp3") && file.size() > 0)
            converted << file.fileName();
        else if (file.suffix() == QLatin1String("wav"))
            hidden << file.fileName();   // kept in vain
    }
    EXPECT_EQ(converted, QStringList{QStringLiteral("100000a.mp3")});
    EXPECT_EQ(hidden, QStringList());
}

// The operator's exit (File, Exit) while the log's last segment waits for its conversion (the real
// tool, held at a gate): a window shows the wait, naming the file. Released, the conversion is
// made and nothing is left; the window's button, or a termination signal meanwhile (as a system
// shutdown brings), leaves the recording as its WAV for the next start instead, said in the log's
// action log, once the running conversion's time (here a second) is up.
TEST_F(ProgramStart, TheOperatorsExitShowsTheConversionsWaitAndMayLeaveThemForTheNextStart)
{
    enum class How { Released, LeftByTheOperator, EndedByTheSystem };
    const struct {
        const char* name;
        How how;
    } cases[] = {{"released", How::Released}, {"left by the operator", How::LeftByTheOperator},
                 {"a termination signal", How::EndedByTheSystem}};
    platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440@50"));
    const QString realTool = CodecFileSupport::ConversionToolPath();
    ASSERT_TRUE(QFileInfo(realTool).isExecutable()) << realTool.toStdString();
    struct Again {
        ~Again() { platform::Clock::setSystem(); }
    } again;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString caseRoot = QFileInfo(testsupport::makeTempFolder(QStringLiteral("operatorexit"))).canonicalFilePath();
        testsupport::seedCaptureLog(caseRoot, 1);
        {
            const QString folder = caseRoot + QStringLiteral("/Log1");
            CLog log;
            ASSERT_TRUE(log.LoadLog(folder, -1));
            for (int period = 0; period < ClogPeriods::kPeriodCount; ++period)
                log.AudioFormat(0)->setPeriod(period, ChooseAudioClass(4)->Copy());
            ASSERT_TRUE(log.SaveLog(folder, LogSettings::All));
        }
        ASSERT_TRUE(RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("ShutdownConversionSeconds"), 1));
        testsupport::ToolGate gate;
        ASSERT_TRUE(gate.closed());
        testsupport::ToolFolder tool(gate.toolScript(realTool));
        platform::Clock::setSimulated(QDateTime(QDate(2025, 4, 1), QTime(10, 0, 10), QTimeZone::utc()));

        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        w.show();
        CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
        ASSERT_TRUE(recorder->StartLogging());
        for (int i = 0; i < 30; ++i) {
            platform::Clock::advance(100);
            QCoreApplication::processEvents();
        }
        // What the window shows while the exit waits, and what the case does then.
        QString shown;
        bool acted = false;
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* wait = qobject_cast<ClosingConversions*>(QApplication::activeModalWidget());
            if (!wait || acted || w.Conversions()->RunningTarget().isEmpty())
                return;
            acted = true;
            shown = wait->lblProgress->text() + QLatin1Char('\n') + wait->lblFile->text();
            if (c.how == How::Released) {
                testsupport::saveScreenshot(wait, "ClosingConversions", "converting");
                gate.release();
            } else if (c.how == How::LeftByTheOperator) {
                QTest::mouseClick(wait->cmdLeave, Qt::LeftButton);
                EXPECT_FALSE(wait->cmdLeave->isEnabled());
                testsupport::saveScreenshot(wait, "ClosingConversions", "leaving");
            } else {
                w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown);
            }
        });
        look.start();
        w.menuAction(QStringLiteral("mnuExit"))->trigger();
        look.stop();
        EXPECT_TRUE(w.isUnloaded());
        EXPECT_TRUE(acted) << "the exit never showed its wait";
        EXPECT_TRUE(shown.contains(QStringLiteral("100000a.mp3"))) << shown.toStdString();
        EXPECT_EQ(w.Conversions()->Pending(), 0);

        const QString hour = caseRoot + QStringLiteral("/Log1/20250401/1000");
        const QStringList files = QDir(hour).entryList({QStringLiteral("*.mp3*"), QStringLiteral("*.wav*")},
                                                       QDir::Files | QDir::Hidden, QDir::Name);
        const QString actions = programrun::actionLogs(caseRoot + QStringLiteral("/Log1"));
        if (c.how == How::Released) {
            EXPECT_EQ(files, QStringList{QStringLiteral("100000a.mp3")});
            const std::optional<double> seconds = testsupport::ffprobeDuration(hour + QStringLiteral("/100000a.mp3"));
            ASSERT_TRUE(seconds.has_value());
            EXPECT_NEAR(*seconds, 13.0, 0.5) << "from the segment's start to the stop";
            EXPECT_FALSE(actions.contains(QStringLiteral("Left for the next start")));
        } else {
            EXPECT_EQ(files, QStringList{QStringLiteral(".100000a.mp3.wav")}) << "the recording waits for the next start";
            EXPECT_EQ(actions.count(QStringLiteral("Left for the next start: 100000a.mp3 (")), 1) << actions.toStdString();
        }
    }
}

}  // namespace
