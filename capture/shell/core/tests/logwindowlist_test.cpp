// The list of log windows: start with an empty store, add, cancel and delete logs.
#include "capture/engine/clogrecorder.h"
#include "shared/general/settingskeys.h"
#include "capture/shell/core/capturestartup.h"
#include "capture/options/core/directoryfileedits.h"
#include "capture/shell/core/logwindowlist.h"
#include "capture/shell/core/programsettings.h"
#include "shared/logmodel/cstream.h"
#include "platform/profile/inifile.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/systeminformation.h"
#include "shared/logmodel/clog.h"
#include "shared/logtypes/carvodirectory.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The smallest log window: a number and a recorder it owns.
class PlainLogWindow : public ILogWindow {
public:
    qint16 logNum() const override { return m_num; }
    void setLogNum(qint16 n) override { m_num = n; }
    CLogRecorder* Logger() const override { return m_rec.get(); }
    void Clean() override {}
    void ShowWindow() override { shown = true; }
    void SetDisplayStatus(int s, const QString& tip) override
    {
        status = s;
        toolTip = tip;
    }
    void MoveTo(int, int) override {}
    bool shown = false;
    int status = -1;
    QString toolTip;

private:
    qint16 m_num = 0;
    std::unique_ptr<CLogRecorder> m_rec = std::make_unique<CLogRecorder>();
};

qint32 storedCount()
{
    return RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, "LogCount", -1);
}

class LogListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::RegistryStore::instance().deleteKey(SettingsKeys::kCaptureKey);
        platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440"));
        settings.setUseAddLogWizard(false);
        base = testsupport::makeTempFolder("logs");
        list.createWindow = [] { return std::make_unique<PlainLogWindow>(); };
        list.arrange = [this](bool) { ++arranged; };
        list.customBox = [this](const QString& prompt, const QStringList& buttons) {
            prompts << prompt;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        };
        list.askYesNo = [](const QString&) { return false; };
        list.setRemoveLogsEnabled = [this](bool on) { removeEnabled = on; };
        // The settings dialog stand-in: gives the new log a folder of its own and confirms.
        list.runLogSettings = [this](qint16 n) {
            if (cancelSettings)
                return false;
            CLogRecorder* r = list.GetLogRecorder(n);
            r->Stream()->setLogPath(base + QStringLiteral("/Logger%1").arg(n));
            r->Log()->setName(QStringLiteral("Log %1").arg(n));
            QDir().mkpath(r->Stream()->LogPath());
            r->Log()->SaveLog(r->Stream()->LogPath(), -1);
            return true;
        };
    }
    void TearDown() override
    {
        list.UnloadAll();
        platform::WaveDevices::useDefaultDeclarations();
    }
    ProgramSettings settings;
    LogWindowList list{settings};
    QString base;
    int arranged = 0;
    QStringList prompts;
    QStringList answers;
    bool removeEnabled = false;
    bool cancelSettings = false;
};

TEST_F(LogListTest, EmptyStoreGivesOneDisabledLog)
{
    list.LoadLogs();
    ASSERT_EQ(list.GetLogCount(), 1);
    ASSERT_NE(list.GetLogRecorder(1), nullptr);
    EXPECT_FALSE(list.GetLogRecorder(1)->Stream()->Enabled());
    EXPECT_EQ(storedCount(), 1);
    EXPECT_EQ(list.GetLogControlForm(1), list.GetLogControlFormByLogger(1));
    EXPECT_EQ(list.GetLogRecorder(2), nullptr);
}

// A new log's name is written into its folder's settings file by the log's writer, and the
// settings for it open only once it is there (the wizard writes the same file itself).
TEST_F(LogListTest, ANewLogsNameIsInItsFileBeforeItsSettingsOpen)
{
    list.LoadLogs();
    const QString folder = CStream::DefaultLogPath(2);
    ASSERT_TRUE(QDir().mkpath(folder));
    QString seen;
    QString name;
    const auto dialog = list.runLogSettings;
    list.runLogSettings = [&](qint16 n) {
        CLogRecorder* r = list.GetLogRecorder(n);
        EXPECT_EQ(r->Stream()->LogPath(), folder);
        name = r->Log()->Name();
        seen = platform::IniFile::readString(CLog::SettingsFilePath(folder), QStringLiteral("General"), QStringLiteral("Name"),
                                             QStringLiteral("<none>"));
        return dialog(n);
    };
    ASSERT_TRUE(list.AddNewLog(2, false, true, true));
    EXPECT_EQ(seen.toStdString(), name.toStdString());
}

TEST_F(LogListTest, AddCancelAndDelete)
{
    list.LoadLogs();
    ASSERT_TRUE(list.AddNewLog(1, false, true, true));   // bring log 1 into use
    ASSERT_TRUE(list.AddNewLog(2, false, true, true));
    ASSERT_TRUE(list.AddNewLog(3, false, true, true));
    EXPECT_EQ(list.GetLogCount(), 3);
    EXPECT_EQ(storedCount(), 3);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(list.GetLogRecorder(qint16(i))->Stream()->Enabled());
        EXPECT_TRUE(QFileInfo(base + QStringLiteral("/Logger%1/Arvo.ini").arg(i)).isFile());
    }

    // Cancelling the settings of a new log 4 removes its window again.
    cancelSettings = true;
    EXPECT_FALSE(list.AddNewLog(4, false, true, true));
    EXPECT_EQ(list.GetLogCount(), 3);
    EXPECT_EQ(storedCount(), 3);
    cancelSettings = false;

    // Declining either question changes nothing.
    answers = {"DELETE", "No, no, no, don't do it"};
    EXPECT_FALSE(list.DeleteLog(2));
    EXPECT_TRUE(list.GetLogRecorder(2)->Stream()->Enabled());
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_EQ(prompts[0], "Are you sure that you want to delete log:\r\nLog 2 from path: " + base + "/Logger2");
    EXPECT_TRUE(prompts[1].startsWith("Are you ABSOLUTELY sure that you want to delete log:\r\n"));

    // Deleting log 2 of 3 keeps three windows, the middle one disabled.
    answers = {"DELETE", "DELETE"};
    EXPECT_TRUE(list.DeleteLog(2));
    EXPECT_EQ(list.GetLogCount(), 3);
    EXPECT_FALSE(list.GetLogRecorder(2)->Stream()->Enabled());
    EXPECT_FALSE(QFileInfo::exists(base + "/Logger2"));
    EXPECT_EQ(static_cast<PlainLogWindow*>(list.GetLogControlForm(2))->toolTip, "Click below to enable this logger");
    EXPECT_EQ(storedCount(), 3);

    // Deleting log 3 then leaves one window.
    answers = {"DELETE", "DELETE"};
    EXPECT_TRUE(list.DeleteLog(3));
    EXPECT_EQ(list.GetLogCount(), 1);
    EXPECT_EQ(storedCount(), 1);
    EXPECT_TRUE(removeEnabled);

    // The only log: its window stays, the command goes off, LogCount 0.
    answers = {"DELETE", "DELETE"};
    EXPECT_TRUE(list.DeleteLog(1));
    EXPECT_EQ(list.GetLogCount(), 1);
    EXPECT_EQ(storedCount(), 0);
    EXPECT_FALSE(removeEnabled);
    EXPECT_FALSE(list.DeleteLog(7));
}

// A renamed computer: a log's folder path for the players takes the new name, and its entry in the
// system directory follows it; a log with no such path has no entry to move.
TEST_F(LogListTest, ComputerRenameMovesTheLogsDirectoryEntry)
{
    ASSERT_TRUE(list.AddNewLog(1, false, true, true));
    ASSERT_TRUE(list.AddNewLog(2, false, true, true));
    const QString current = SystemInformation::ComputerName();
    const QString oldPath = QStringLiteral("//OLDPC/Logs/Studio1");
    const QString newPath = QStringLiteral("//") + current + QStringLiteral("/Logs/Studio1");
    CLogRecorder* one = list.GetLogRecorder(1);
    one->Stream()->DirLogPath = oldPath;
    list.GetLogRecorder(2)->Stream()->DirLogPath.clear();
    const QString dirFile = base + QStringLiteral("/default.dir");
    for (const auto& [location, name] : {std::pair{QStringLiteral("//OLDPC/Other"), QStringLiteral("Other")},
                                         std::pair{oldPath, QStringLiteral("Log 1")}})
        ASSERT_TRUE(DirectoryFileEdits::Queue("seed", dirFile, DirectoryFileEdits::AddLog(location, name, QString())).result().ok());
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("SystemDirectory"), dirFile);
    settings.ReloadSystemDirectory();
    const auto entries = [&] {
        auto d = CArvoDirectory::create();
        d->Load(dirFile);
        QStringList out;
        for (qint32 i = 1; i <= d->SubEntries()->Count(); ++i)
            out << d->SubEntries()->Item(i)->Name() + QLatin1Char('=') + d->SubEntries()->Item(i)->Location();
        return out;
    };

    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("ServerName"),
                                QStringLiteral("OLDPC"));
    CaptureStartup().CheckServerName(list);
    EXPECT_EQ(one->Stream()->DirLogPath, newPath);
    ASSERT_TRUE(DirectoryFileEdits::WaitForQueued(60000));
    const QStringList moved{QStringLiteral("Other=//OLDPC/Other"), QStringLiteral("Log 1=") + newPath};
    EXPECT_EQ(entries(), moved);
    // Started again under the same name: nothing moves.
    CaptureStartup().CheckServerName(list);
    ASSERT_TRUE(DirectoryFileEdits::WaitForQueued(60000));
    EXPECT_EQ(entries(), moved);
}

TEST_F(LogListTest, DeleteRefusesAFolderThatIsNoLog)
{
    list.LoadLogs();
    ASSERT_TRUE(list.AddNewLog(1, false, true, true));
    QStringList errors;
    list.reportError = [&](const QString& e) { errors << e; };
    // The log's folder is changed to a folder that holds other things and no settings file.
    const QString other = testsupport::makeTempFolder("precious");
    QFile f(other + "/keep.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    list.GetLogRecorder(1)->Stream()->setLogPath(other);
    answers = {"DELETE", "DELETE"};
    list.DeleteLog(1);
    EXPECT_TRUE(QFileInfo::exists(other + "/keep.txt"));
    EXPECT_FALSE(QFileInfo::exists(other + "/Arvo.ini"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("was not deleted (the folder holds no log settings file)")) << errors[0].toStdString();
}

}  // namespace
