// The options window opened from the main window's Settings menu, over the real main window and the
// program's own options host, with its folders on a share that stops answering every call (a FUSE
// file system of the test's own, in a mount namespace of this program's own): the settings backup,
// a new backup folder, a new directory folder and a restore each wait with the event loop turning
// and never call on the share from it; once the share answers, Apply ends with the result, and a
// share that does not answer within the bound is said and its setting left as it was.
#include "capture/options/core/cbackup.h"
#include "capture/options/windows/frmoptions.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/offloop.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "shared/general/settingskeys.h"
#include "testsupport/hungshare.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// This program's mounts are its own (made while it has one thread).
const bool kOwnMounts = (testsupport::HungShare::enterOwnMountNamespace(), true);

using SettingsKeys::kBackupKey;
using SettingsKeys::kCaptureKey;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The backups (folders named like one) in a folder.
QStringList backupsIn(const QString& folder)
{
    QStringList found;
    for (const QString& name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (CBackup::IsBackupName(name))
            found << name;
    return found;
}

// Turns of the event loop while a worker of this program waits on the hung share: once the loop
// has turned a few times with a call held (one more than the share had noted when made), the share
// answers again.
class AnswerOnceTurned : public QObject {
public:
    AnswerOnceTurned(testsupport::HungShare& share, bool answer)
        : m_share(share), m_answer(answer), m_callsBefore(share.callsOf(QCoreApplication::applicationPid()).size())
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }
    // The loop went on while a call of a worker was held on the share.
    bool turnedWhileHeld() const { return m_turnedWhileHeld; }

private:
    void tick()
    {
        ++m_ticks;
        if (!m_share.hung())
            return;
        if (m_heldAt < 0) {
            if (m_share.callsOf(QCoreApplication::applicationPid()).size() > m_callsBefore)
                m_heldAt = m_ticks;
            return;
        }
        if (m_ticks >= m_heldAt + 3) {
            m_turnedWhileHeld = true;
            if (m_answer)
                m_share.answer();
        }
    }

    testsupport::HungShare& m_share;
    bool m_answer;
    qsizetype m_callsBefore;
    QTimer m_timer;
    int m_ticks = 0;
    int m_heldAt = -1;
    bool m_turnedWhileHeld = false;
};

class OptionsOnAShare : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(kOwnMounts);
        if (const QString why = testsupport::HungShare::unavailable(); !why.isEmpty())
            GTEST_SKIP() << "no share that stops answering can be made here: " << why.toStdString();
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        testsupport::resetCaptureProgram();
        const QString data = testsupport::makeTempFolder(QStringLiteral("data"));
        qputenv("ARVO_CAPTURE_DATA", QFile::encodeName(data));
        platform::RegistryStore::instance().deleteKey(kBackupKey);
        m_local = QFileInfo(testsupport::makeTempFolder(QStringLiteral("local"))).canonicalFilePath();
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kBackupKey, QStringLiteral("Path"),
                                    m_local + QStringLiteral("/Backups"));
        const QString folder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("optionsshare"))).canonicalFilePath();
        m_share = std::make_unique<testsupport::HungShare>(folder + QStringLiteral("/backing"), folder + QStringLiteral("/share"),
                                                          folder + QStringLiteral("/control"),
                                                          testsupport::HungShare::networkShare());
        ASSERT_TRUE(m_share->mounted()) << m_share->problem().toStdString();
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int style, const QString&) {
            boxes << prompt;
            return (style & 7) == 4 ? 6 : 1;   // Yes to every question
        });
    }
    void TearDown() override
    {
        frmOptions::setRunner({});
        MessageBoxes::SetMsgBoxHandler({});
        ShellDialogs::SetHook({});
        ErrorList::resetInstance();
        qunsetenv("ARVO_NO_ALSA_CARDS");
        if (m_share) {
            m_share->answer();
            EXPECT_TRUE(lateWorkEnded()) << OffLoop::Running().join(QLatin1Char('\n')).toStdString();
        }
        m_share.reset();
    }

    // Work on the share let go late has ended.
    bool lateWorkEnded() const
    {
        return testsupport::pollUntil([this] { return OffLoop::Running().filter(m_share->mountPoint()).isEmpty(); }, 60000);
    }
    QString shared(const QString& name) const { return m_share->mountPoint() + QLatin1Char('/') + name; }
    QString backed(const QString& name) const { return m_share->backing() + QLatin1Char('/') + name; }
    static QString storedBackupPath()
    {
        return RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, kBackupKey, QStringLiteral("Path"), QString());
    }

    // Opens the options window from the Settings menu; edit changes its pages, then the share stops
    // answering and act presses a button while the event loop's turns are watched. answer: the
    // share answers once the loop has turned with a call held (the window waits for it as long as
    // that takes); else it stays hung until TearDown. Returns whether the loop turned while a call
    // was held.
    bool whileHung(frmAVCapture& w, const std::function<void(frmOptions&)>& edit, const std::function<void(frmOptions&)>& act,
                   bool answer = true)
    {
        bool turned = false;
        frmOptions::setRunner([&](frmOptions& dlg) {
            if (answer)
                dlg.Model().folderBound = LoopWait::Bound{600000};
            edit(dlg);
            const qint64 self = QCoreApplication::applicationPid();
            // The share's report keeps the calls of earlier holds.
            const qsizetype calls = m_share->callsOf(self).size();
            const qsizetype loopCalls = m_share->mainThreadCallsOf(self).size();
            // Should the loop call on the share, the share answers again by itself and the test fails.
            m_share->hang(self);
            AnswerOnceTurned probe(*m_share, answer);
            act(dlg);
            turned = probe.turnedWhileHeld();
            EXPECT_EQ(m_share->mainThreadCallsOf(self).size(), loopCalls)
                << m_share->mainThreadCallsOf(self).join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(testsupport::pollUntil([&] { return m_share->callsOf(self).size() > calls; }, 60000))
                << "nothing reached the share";
        });
        w.menuAction(QStringLiteral("mnuSettingsGeneral"))->trigger();
        frmOptions::setRunner({});
        return turned;
    }

    QString m_local;
    QString m_restoreFrom;
    std::unique_ptr<testsupport::HungShare> m_share;
    QStringList boxes;
};

// Each folder of the options window on the hung share: Apply (or Restore) waits for it with the
// loop turning, and once the share answers the change is made there.
TEST_F(OptionsOnAShare, EachFolderOnAHungShareWaitsWithTheLoopTurningAndTakesTheAnswer)
{
    struct Case {
        const char* name;
        std::function<void(OptionsOnAShare&)> before;    // before the window opens
        std::function<void(OptionsOnAShare&, frmOptions&)> edit;
        std::function<void(frmOptions&)> act;
        std::function<void(OptionsOnAShare&, frmAVCapture&)> check;
    };
    const auto apply = [](frmOptions& d) { d.cmdApply->click(); };
    const Case cases[] = {
        {"the settings backup in a folder on the share",
         [](OptionsOnAShare& t) {
             ASSERT_TRUE(QDir().mkpath(t.backed(QStringLiteral("Backups"))));
             RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kBackupKey, QStringLiteral("Path"), t.shared(QStringLiteral("Backups")));
         },
         [](OptionsOnAShare&, frmOptions&) {}, apply,
         [](OptionsOnAShare& t, frmAVCapture& w) {
             const QStringList made = backupsIn(t.backed(QStringLiteral("Backups")));
             ASSERT_EQ(made.size(), 1) << made.join(QLatin1Char(' ')).toStdString();
             const QString exported = t.backed(QStringLiteral("Backups/") + made.first() + QStringLiteral("/ArvoCapture.reg"));
             EXPECT_TRUE(readAll(exported).startsWith("Arvo registry 1"));
             EXPECT_FALSE(w.Errors().text().contains(QStringLiteral("backup failed"))) << w.Errors().text().toStdString();
         }},
        {"a new backup folder on the share, the backups moved there",
         [](OptionsOnAShare&) {},
         [](OptionsOnAShare& t, frmOptions& d) { d.backupPage->txtBackLocation->setText(t.shared(QStringLiteral("New Backups"))); },
         apply,
         [](OptionsOnAShare& t, frmAVCapture&) {
             EXPECT_EQ(storedBackupPath(), t.shared(QStringLiteral("New Backups")));
             EXPECT_TRUE(t.boxes.contains(QStringLiteral("Do you want to move your existing backups to the new folder?")))
                 << t.boxes.join(QLatin1Char('\n')).toStdString();
             // The backup this Apply made in the old folder first, moved.
             EXPECT_EQ(backupsIn(t.backed(QStringLiteral("New Backups"))).size(), 1);
             EXPECT_TRUE(backupsIn(t.m_local + QStringLiteral("/Backups")).isEmpty());
         }},
        {"a new directory folder on the share",
         [](OptionsOnAShare&) {},
         [](OptionsOnAShare& t, frmOptions& d) { d.directoryPage->lblDirectoryFolder->setText(t.shared(QStringLiteral("Directory"))); },
         apply,
         [](OptionsOnAShare& t, frmAVCapture& w) {
             EXPECT_EQ(w.Settings().SystemDirectory(), t.shared(QStringLiteral("Directory/default.dir")));
             EXPECT_EQ(readAll(t.backed(QStringLiteral("Directory/default.dir"))), QByteArray("the directory's bytes"));
             EXPECT_FALSE(QFileInfo::exists(t.backed(QStringLiteral("Directory/default.dir.copying"))));
         }},
        {"a restore from a backup on the share",
         [](OptionsOnAShare& t) {
             RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LockOutPeriod"), 17);
             CBackup backup;
             backup.setPath(t.backed(QStringLiteral("Kept")));
             ASSERT_TRUE(backup.CreateNewBackup()) << backup.LastError().toStdString();
             t.m_restoreFrom = t.shared(QStringLiteral("Kept/") + QFileInfo(backup.LastBackupFolder()).fileName());
             RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LockOutPeriod"), 9);
         },
         [](OptionsOnAShare& t, frmOptions&) {
             ShellDialogs::SetHook([&t](const ShellDialogRequest&) { return ShellDialogAnswer{true, t.m_restoreFrom, -1}; });
         },
         [](frmOptions& d) { emit d.backupPage->cmdBackupRestore->Click(); },
         [](OptionsOnAShare& t, frmAVCapture&) {
             EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LockOutPeriod"), 0), 17);
             EXPECT_FALSE(t.boxes.contains(CBackup::NoBackupText())) << t.boxes.join(QLatin1Char('\n')).toStdString();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before(*this);
        if (HasFatalFailure())
            return;
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        // The directory file as the program keeps it, with bytes of the test's own.
        const QString directory = w.Settings().SystemDirectory();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(directory).absolutePath()));
        {
            QFile file(directory);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("the directory's bytes");
        }
        boxes.clear();
        const bool turned = whileHung(w, [&](frmOptions& d) { c.edit(*this, d); }, c.act);
        EXPECT_TRUE(turned) << "the loop did not turn while the share held a call";
        EXPECT_FALSE(m_share->hung());
        c.check(*this, w);
        ShellDialogs::SetHook({});
        w.close();
        EXPECT_TRUE(lateWorkEnded());
        // The next case starts from the local folders.
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kBackupKey, QStringLiteral("Path"), m_local + QStringLiteral("/Backups"));
        platform::RegistryStore::instance().deleteKey(kCaptureKey);
        ErrorList::resetInstance();
    }
}

// A share that does not answer within the bound: Apply ends, says that the settings backup, the new
// Directory folder and the new backup folder got no answer, keeps the old folders and still stores
// the other values; Restore Backup from the share says it got no answer and restores nothing.
TEST_F(OptionsOnAShare, AShareThatDoesNotAnswerIsSaidAndItsSettingLeftAsItWas)
{
    ASSERT_TRUE(QDir().mkpath(backed(QStringLiteral("Backups/20260101 120000"))));
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kBackupKey, QStringLiteral("Path"), shared(QStringLiteral("Backups")));
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    const QString directory = w.Settings().SystemDirectory();
    const auto noAnswer = [](const QString& what) { return what + QStringLiteral(": no answer within 0.3 s"); };
    whileHung(
        w,
        [&](frmOptions& d) {
            d.Model().folderBound = LoopWait::Bound{300};
            d.backupPage->txtBackLocation->setText(shared(QStringLiteral("Elsewhere")));
            d.directoryPage->lblDirectoryFolder->setText(shared(QStringLiteral("Directory")));
            d.lockPage->txtLockOutPeriod->setText(QStringLiteral("12"));
        },
        [](frmOptions& d) { d.cmdApply->click(); }, false);
    EXPECT_TRUE(m_share->hung());
    EXPECT_TRUE(w.Errors().text().contains(QStringLiteral("Settings backup failed: ") +
                                           noAnswer(QStringLiteral("Backing up the settings to ") + shared(QStringLiteral("Backups")))))
        << w.Errors().text().toStdString();
    EXPECT_TRUE(boxes.contains(noAnswer(QStringLiteral("Copying the Directory file to ") + shared(QStringLiteral("Directory"))) +
                               QStringLiteral(".\r\n\r\nThe Directory stays in ") + QFileInfo(directory).absolutePath() +
                               QStringLiteral(".")))
        << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(boxes.contains(QStringLiteral("Unable to create the new backup folder!\r\n\r\n") +
                               noAnswer(QStringLiteral("Making the backup folder ") + shared(QStringLiteral("Elsewhere")))))
        << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(storedBackupPath(), shared(QStringLiteral("Backups")));
    EXPECT_EQ(w.Settings().SystemDirectory(), directory);
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LockOutPeriod"), 0), 12);

    // The work let go once the share answers ends, and the share stops answering again.
    m_share->answer();
    EXPECT_TRUE(lateWorkEnded()) << OffLoop::Running().join(QLatin1Char('\n')).toStdString();
    boxes.clear();
    const QString chosen = shared(QStringLiteral("Backups/20260101 120000"));
    whileHung(
        w,
        [&](frmOptions& d) {
            d.Model().folderBound = LoopWait::Bound{300};
            ShellDialogs::SetHook([&](const ShellDialogRequest&) { return ShellDialogAnswer{true, chosen, -1}; });
        },
        [](frmOptions& d) { emit d.backupPage->cmdBackupRestore->Click(); }, false);
    EXPECT_EQ(boxes, QStringList{noAnswer(QStringLiteral("Reading the settings backup ") + chosen)});
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LockOutPeriod"), 0), 12);
    w.close();
}

}  // namespace
