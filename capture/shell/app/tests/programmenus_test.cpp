// Every command of the main window's menus, on the main window the capture program builds: which
// entries the operator can reach with no logs, with logs recording, locked and unlocked again, and
// what each reachable command opens or does (the add-log wizard, the delete-log window, the access
// and error logs, the log processor, the directory manager on the system directory and on a chosen
// file with its log chooser and about box, the options window, the disk space planner with its
// save, automatic start, help, the support file dialog, the web pages, About, Exit).
#include "capture/engine/clogrecorder.h"
#include "capture/logsettings/windows/frmdiskspacecalc.h"
#include "capture/logsettings/windows/udiskspacecalc.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/app/tests/heldwriter.h"
#include "shared/general/settingskeys.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/core/terminationsignals.h"
#include "capture/shell/housekeeping/housekeeping.h"
#include "capture/shell/periphery/core/menutable.h"
#include "capture/shell/periphery/core/supportfilegenerator.h"
#include "capture/shell/periphery/windows/frmdisablelog.h"
#include "capture/shell/periphery/windows/frmsupportfile.h"
#include "capture/shell/periphery/windows/mainmenus.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "capture/shell/windows/tests/seedcapturelog.h"
#include "capture/wizard/windows/frmwizard.h"
#include "directories/windows/dialogrunner.h"
#include "directories/windows/frmdirabout.h"
#include "directories/windows/frmdirchooselog.h"
#include "directories/windows/frmdirectorymanagement.h"
#include "shared/logmodel/cstream.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "Common/Components/DirTree/windows/avdirtree.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentrylist.h"
#include "shared/general/lockpassword.h"
#include "capture/shell/windows/tests/thawwhenturned.h"
#include "testsupport/polling.h"
#include "testsupport/stallhere.h"
#include "testsupport/testsandbox.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

using namespace SettingsKeys;

// The visible window of that name, or nullptr.
QWidget* shownWindow(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// Acts once on a window as soon as it shows, while the command that opened it waits in its own
// event loop (a modal window); a window that never shows fails the test.
class WhenShown {
public:
    WhenShown(const QString& name, std::function<void(QWidget&)> act) : m_name(name), m_act(std::move(act))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget* w = shownWindow(m_name)) {
                m_timer.stop();
                m_seen = true;
                m_act(*w);
            } else if (m_deadline.hasExpired()) {
                // Whatever waits modally instead is closed, so the test fails rather than hangs.
                m_timer.stop();
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
            }
        });
        m_timer.start();
    }
    ~WhenShown() { EXPECT_TRUE(m_seen) << m_name.toStdString() << " never showed"; }
    bool seen() const { return m_seen; }

private:
    QString m_name;
    std::function<void(QWidget&)> m_act;
    QTimer m_timer;
    QDeadlineTimer m_deadline{30000};
    bool m_seen = false;
};

// How the operator finds an entry: usable, shown greyed (itself or a menu above it disabled), or
// not shown at all.
enum Reach { Usable, Greyed, Hidden };

Reach reachOf(frmAVCapture& w, const QString& name)
{
    Reach reach = Usable;
    QString at = name;
    while (!at.isEmpty()) {
        QAction* a = w.menuAction(at);
        if (!a || !a->isVisible())
            return Hidden;
        if (!a->isEnabled())
            reach = Greyed;
        QString parent;
        for (const MenuEntry& e : MenuTable::Entries())
            if (e.name == at)
                parent = e.parent;
        at = parent;
    }
    return reach;
}

const char* reachText(Reach r)
{
    return r == Usable ? "usable" : r == Greyed ? "greyed" : "hidden";
}

class ProgramMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetCaptureProgram();
        root = QFileInfo(testsupport::makeTempFolder(QStringLiteral("programmenus"))).canonicalFilePath();
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int style, const QString&) {
            boxes << prompt;
            return (style & 7) == vbYesNo || (style & 7) == vbYesNoCancel ? int(vbNo) : int(vbOK);
        });
        GeneralUtilities::SetMessageBoxHandler([this](const QString& prompt, const QStringList& buttons, const QString&, int) {
            boxes << prompt;
            for (auto it = answers.cbegin(); it != answers.cend(); ++it)
                if (prompt.startsWith(it.key()))
                    return it.value();
            for (const QString& b : buttons)
                if (const auto parsed = MessageBoxes::parseCustomButton(b); parsed.isDefault)
                    return parsed.caption;
            return QString();
        });
        MainMenus::SetUrlOpener([this](const QUrl& url) {
            opened << url.toString();
            return true;
        });
        // Help comes from a file of the station's choosing; no tips or tutorials beside the program.
        helpFile = root + QStringLiteral("/help.chm");
        QFile help(helpFile);
        ASSERT_TRUE(help.open(QIODevice::WriteOnly));
        help.write("help");
        help.close();
    }
    void TearDown() override
    {
        MessageBoxes::SetMsgBoxHandler({});
        GeneralUtilities::SetMessageBoxHandler({});
        MainMenus::SetUrlOpener({});
        ShellDialogs::SetHook({});
        DialogRunner::setRunner({});
        platform::WaveDevices::useDefaultDeclarations();
    }

    // The program-wide values of the case, written before the main window loads.
    void seedProgram()
    {
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("HelpFile"), helpFile);
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("SystemDirectory"),
                                    root + QStringLiteral("/system.dir"));
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0, 1);   // the build machine's free space decides nothing
    }

    // The standard period a log folder's settings file holds (-1: none read).
    static qint32 storedStandardHours(const QString& folder)
    {
        CLog stored;
        return stored.LoadLog(folder, LogSettings::All) ? stored.StandardHours() : -1;
    }

    QString root;
    QString helpFile;
    QStringList boxes;
    QStringList opened;
    QMap<QString, QString> answers;   // custom boxes answered by the start of their prompt
};

// The entries and how the operator finds each: with no logs (one disabled log window), with logs
// recording (one of them logging DLS texts), locked. The help file exists; tips and tutorials do
// not; the program did not start with "/crash".
struct EntryStates {
    const char* name;
    Reach noLogs;
    Reach running;
    Reach locked;
};
const EntryStates kEntries[] = {
    {"mnuFile", Usable, Usable, Usable},
    {"mnuFileAddLog", Usable, Usable, Greyed},
    {"mnuFileRemoveLogs", Greyed, Usable, Greyed},
    {"mnuFileZIRLog", Hidden, Usable, Greyed},
    {"mnuFileViewErrorLog", Usable, Usable, Usable},
    {"mnuLogProcNow", Usable, Usable, Usable},
    {"mnuFileSysLock", Usable, Usable, Usable},
    {"mnuFileDirMan", Usable, Usable, Greyed},
    {"mnuFileDirectory", Usable, Usable, Greyed},
    {"mnuFileOpenDir", Usable, Usable, Greyed},
    {"mnuCrashSystem", Hidden, Hidden, Hidden},
    {"mnuExit", Usable, Usable, Greyed},
    {"mnuSettings", Usable, Usable, Greyed},
    {"mnuSettingsGeneral", Usable, Usable, Greyed},
    {"mnuSettingsDSC", Usable, Usable, Greyed},
    {"mnuAutoStart", Usable, Usable, Greyed},
    {"mnuAutoStartAll", Usable, Usable, Greyed},
    {"mnuAutoStartNone", Usable, Usable, Greyed},
    {"mnuWindow", Hidden, Hidden, Hidden},
    {"mnuWindowCascade", Hidden, Hidden, Hidden},
    {"mnuWindowTileHoriz", Hidden, Hidden, Hidden},
    {"mnuWindowTileVert", Hidden, Hidden, Hidden},
    {"mnuHelp", Usable, Usable, Greyed},
    {"mnuHelpContents", Usable, Usable, Greyed},
    {"mnuHelpSearch", Usable, Usable, Greyed},
    {"mnuTutorials", Hidden, Hidden, Hidden},
    {"mnuHelpTip", Hidden, Hidden, Hidden},
    {"mnuHelpCreateSupportFile", Usable, Usable, Greyed},
    {"mnuHelpUpdateInfo", Usable, Usable, Greyed},
    {"mnuHelpWeb", Usable, Usable, Greyed},
    {"mnuHelpWebForum", Usable, Usable, Greyed},
    {"mnuHelpWebSupport", Usable, Usable, Greyed},
    {"mnuHelpWebHomePage", Usable, Usable, Greyed},
    {"mnuHelpAbout", Usable, Usable, Greyed},
};

void expectStates(frmAVCapture& w, Reach EntryStates::*column, const char* state)
{
    int commands = 0;
    for (const MenuEntry& e : MenuTable::Entries())
        commands += e.isSeparator() ? 0 : 1;
    ASSERT_EQ(int(std::size(kEntries)), commands) << "every command of the menu table is in this table";
    for (const EntryStates& e : kEntries) {
        const Reach expected = e.*column;
        EXPECT_EQ(reachText(reachOf(w, QString::fromLatin1(e.name))), reachText(expected)) << e.name << " " << state;
    }
}

QAction* entry(frmAVCapture& w, const char* name)
{
    QAction* a = w.menuAction(QString::fromLatin1(name));
    EXPECT_NE(a, nullptr) << name;
    return a;
}

// The support file dialog opened by its menu entry, filled in to be made; nullptr when it did not open.
frmSupportFile* openSupportFile(frmAVCapture& w)
{
    entry(w, "mnuHelpCreateSupportFile")->trigger();
    auto* dialog = qobject_cast<frmSupportFile*>(shownWindow(QStringLiteral("frmSupportFile")));
    if (!dialog)
        return nullptr;
    dialog->SupportFileGenerator1->personalDetails().EmailAddress = QStringLiteral("pat@station.example");
    dialog->SupportFileGenerator1->personalDetails().Save();
    dialog->txtReason->setPlainText(QStringLiteral("Gaps"));
    dialog->txtSupportID->setText(QStringLiteral("42"));
    return dialog;
}

TEST_F(ProgramMenus, NoLogsEveryEntryAndItsCommand)
{
    seedProgram();
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    ASSERT_EQ(w.Logs().GetLogCount(), 1);
    expectStates(w, &EntryStates::noLogs, "with no logs");

    // Add a Log: the add-log wizard for log 2; closing it leaves the one window.
    {
        WhenShown wizard(QStringLiteral("frmWizard"), [](QWidget& d) { static_cast<frmWizard&>(d).reject(); });
        entry(w, "mnuFileAddLog")->trigger();
    }
    EXPECT_EQ(w.Logs().GetLogCount(), 1);

    // The options window, modal over the main window.
    {
        WhenShown options(QStringLiteral("frmOptions"), [&](QWidget& d) {
            EXPECT_TRUE(d.isModal());
            d.close();
        });
        entry(w, "mnuSettingsGeneral")->trigger();
    }

    // The planner over the one (disabled) log.
    {
        WhenShown planner(QStringLiteral("frmDiskSpaceCalc"), [&](QWidget& d) {
            auto& window = static_cast<frmDiskSpaceCalc&>(d);
            EXPECT_TRUE(window.isModal());
            EXPECT_NE(window.uDiskSpaceCalc1()->Log(1), nullptr);
            window.close();
        });
        entry(w, "mnuSettingsDSC")->trigger();
    }

    // Exit: with nothing recording the program closes without a question.
    boxes.clear();
    entry(w, "mnuExit")->trigger();
    EXPECT_TRUE(w.isUnloaded());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

TEST_F(ProgramMenus, LogsRecordingLockedAndUnlockedEveryEntryAndItsCommand)
{
    seedProgram();
    testsupport::seedCaptureLog(root, 1, {.autoStart = true, .zir = true});
    testsupport::seedCaptureLog(root, 2);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    ASSERT_EQ(w.Logs().GetLogCount(), 2);
    CLogRecorder* first = w.Logs().GetLogRecorder(1);
    CLogRecorder* second = w.Logs().GetLogRecorder(2);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->Stream()->Running);
    expectStates(w, &EntryStates::running, "with logs recording");

    // Delete Logs: the window lists both logs; Close leaves them.
    {
        WhenShown remove(QStringLiteral("frmDisableLog"), [](QWidget& d) {
            auto& window = static_cast<frmDisableLog&>(d);
            EXPECT_EQ(window.cboStreams->count(), 2);
            window.cmdClose->click();
        });
        entry(w, "mnuFileRemoveLogs")->trigger();
    }
    EXPECT_TRUE(second->Stream()->Enabled());

    // The DLS access log and the error list, modeless.
    entry(w, "mnuFileZIRLog")->trigger();
    EXPECT_NE(shownWindow(QStringLiteral("frmZIRLog")), nullptr);
    if (QWidget* errors = shownWindow(QStringLiteral("frmErrMsg")))
        errors->hide();   // up since a report of the load
    entry(w, "mnuFileViewErrorLog")->trigger();
    EXPECT_NE(shownWindow(QStringLiteral("frmErrMsg")), nullptr);

#ifdef STUB_LOGPROC_PATH
    // Run Log Processor Now starts the log processor at once.
    {
        const QString program = root + QStringLiteral("/agetrim");
        ASSERT_TRUE(QFile::copy(QStringLiteral(STUB_LOGPROC_PATH), program));
        const QString record = root + QStringLiteral("/runs.txt");
        qputenv("ARVO_STUB_LOGPROC_RECORD", QFile::encodeName(record));
        w.HousekeepingServices()->LogProcessor().setProgramPath(program);
        entry(w, "mnuLogProcNow")->trigger();
        EXPECT_TRUE(testsupport::pollUntil([&] { return QFileInfo(record).size() > 0; }, 20000));
        qunsetenv("ARVO_STUB_LOGPROC_RECORD");
    }
#endif

    // Open System Directory: the manager on the system directory file, in local mode. "Add a Log
    // from this machine" offers the program's logs through the log chooser; the manager's About;
    // closing saves the change.
    QStringList chooserLogs;
    bool aboutShown = false;
    DialogRunner::setRunner([&](QDialog& d) {
        if (auto* chooser = qobject_cast<frmDirChooseLog*>(&d)) {
            for (int i = 0; i < chooser->cboLogs()->count(); ++i)
                chooserLogs << chooser->cboLogs()->itemText(i);
            chooser->cboLogs()->setCurrentIndex(0);
            chooser->cmdOK()->click();
        } else if (qobject_cast<frmDirAbout*>(&d)) {
            aboutShown = true;
            d.close();
        } else {
            ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
            d.close();
        }
    });
    answers[QStringLiteral("Do you want to save the current directory?")] = QStringLiteral("Save");
    {
        WhenShown manager(QStringLiteral("frmDirectoryManagement"), [&](QWidget& d) {
            auto& window = static_cast<frmDirectoryManagement&>(d);
            EXPECT_EQ(window.windowTitle(), QStringLiteral("Directory Management"));
            EXPECT_TRUE(window.isLocal());
            EXPECT_TRUE(window.tree()->IsLocal());
            EXPECT_EQ(window.panelText(2), QStringLiteral("Local System Directory"));
            window.tree()->tvwDir()->setCurrentItem(window.tree()->rootNode());
            window.tree()->addLocalLog();
            window.action(QStringLiteral("mnuHelpAbout"))->trigger();
            window.close();
        });
        entry(w, "mnuFileDirectory")->trigger();
    }
    EXPECT_EQ(chooserLogs, (QStringList{QStringLiteral("Studio 1"), QStringLiteral("Studio 2")}));
    EXPECT_TRUE(aboutShown);
    {
        auto directory = CArvoDirectory::create();
        ASSERT_TRUE(directory->Load(root + QStringLiteral("/system.dir")));
        ASSERT_EQ(directory->SubEntries()->Count(), 1);
        EXPECT_EQ(directory->SubEntries()->Item(qint32(1))->Location(), root + QStringLiteral("/Log1"));
    }

    // Open Another Directory: the file the operator chooses.
    const QString other = root + QStringLiteral("/other.dir");
    ASSERT_TRUE(QFile::copy(root + QStringLiteral("/system.dir"), other));
    QStringList chooserTitles;
    ShellDialogs::SetHook([&](const ShellDialogRequest& r) {
        chooserTitles << r.title;
        return ShellDialogAnswer{true, other, -1};
    });
    {
        WhenShown manager(QStringLiteral("frmDirectoryManagement"), [&](QWidget& d) {
            auto& window = static_cast<frmDirectoryManagement&>(d);
            EXPECT_EQ(window.windowTitle(), QStringLiteral("Directory Management"));
            EXPECT_EQ(window.panelText(2), other);
            window.close();
        });
        entry(w, "mnuFileOpenDir")->trigger();
    }
    EXPECT_EQ(chooserTitles, QStringList{QStringLiteral("Select a Directory to Open...")});

    // The planner over both logs; a saved period reaches the recorder and the log's settings file.
    const qint32 standard = first->Log()->StandardHours();
    answers[QStringLiteral("Do you want to save your changes to the logs?")] = QStringLiteral("Save");
    {
        WhenShown planner(QStringLiteral("frmDiskSpaceCalc"), [&](QWidget& d) {
            auto& window = static_cast<frmDiskSpaceCalc&>(d);
            uDiskSpaceCalc* calc = window.uDiskSpaceCalc1();
            ASSERT_NE(calc->Log(2), nullptr);
            EXPECT_EQ(calc->Log(1)->logNum(), 1);
            calc->Log(1)->setStandardHours(standard + 24);
            calc->setDataChanged(true);
            window.close();
        });
        entry(w, "mnuSettingsDSC")->trigger();
    }
    EXPECT_EQ(first->Log()->StandardHours(), standard + 24);
    EXPECT_TRUE(testsupport::pollUntil([&] { return storedStandardHours(root + QStringLiteral("/Log1")) == standard + 24; }, 60000))
        << "stored by the log's writer";

    // Automatic start for no logs (stored) and for all logs.
    entry(w, "mnuAutoStartNone")->trigger();
    EXPECT_FALSE(first->AutoStart());
    EXPECT_FALSE(second->AutoStart());
    {
        CStream stored;
        stored.Load(1, QString());
        EXPECT_FALSE(stored.AutoStart());
    }
    entry(w, "mnuAutoStartAll")->trigger();
    EXPECT_TRUE(first->AutoStart());
    EXPECT_TRUE(second->AutoStart());

    // Help, the web pages.
    opened.clear();
    for (const char* name : {"mnuHelpContents", "mnuHelpSearch", "mnuHelpWebForum", "mnuHelpWebSupport", "mnuHelpWebHomePage"})
        entry(w, name)->trigger();
    ASSERT_EQ(opened.size(), 5) << opened.join('|').toStdString();
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(helpFile).toString());
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(helpFile).toString());
    for (int i = 2; i < 5; ++i)
        EXPECT_TRUE(opened[i].startsWith(QStringLiteral("http"))) << opened[i].toStdString();

    // The support file dialog (modeless) and About (waited for).
    entry(w, "mnuHelpCreateSupportFile")->trigger();
    QWidget* support = shownWindow(QStringLiteral("frmSupportFile"));
    ASSERT_NE(support, nullptr);
    support->close();
    {
        WhenShown about(QStringLiteral("frmAbout"), [](QWidget& d) { d.close(); });
        entry(w, "mnuHelpAbout")->trigger();
    }
    // No update notice lies beside the program: nothing to show, nothing to say.
    boxes.clear();
    entry(w, "mnuHelpUpdateInfo")->trigger();
    EXPECT_EQ(shownWindow(QStringLiteral("frmPrintPreview")), nullptr);
    EXPECT_TRUE(boxes.isEmpty());

    // Locked: the seven entries grey out and the lock entry unlocks.
    entry(w, "mnuFileSysLock")->trigger();
    ASSERT_TRUE(w.SystemLocked());
    expectStates(w, &EntryStates::locked, "locked");
    EXPECT_EQ(entry(w, "mnuFileSysLock")->text(), QStringLiteral("Unlock &System"));
    shownWindow(QStringLiteral("frmErrMsg"))->hide();
    entry(w, "mnuFileViewErrorLog")->trigger();
    EXPECT_NE(shownWindow(QStringLiteral("frmErrMsg")), nullptr);
    entry(w, "mnuFileSysLock")->trigger();
    ASSERT_FALSE(w.SystemLocked());
    EXPECT_EQ(entry(w, "mnuFileSysLock")->text(), QStringLiteral("Lock &System"));
    expectStates(w, &EntryStates::running, "unlocked again");

    // Exit asks first while a log records: keeping the logs keeps the program; stopping them ends it.
    boxes.clear();
    answers[QStringLiteral("This action will stop all active loggers!")] = QStringLiteral("Don't Stop the Logs");
    entry(w, "mnuExit")->trigger();
    EXPECT_FALSE(w.isUnloaded());
    EXPECT_TRUE(first->Stream()->Running);
    answers[QStringLiteral("This action will stop all active loggers!")] = QStringLiteral("Stop All Loggers and Quit");
    entry(w, "mnuExit")->trigger();
    EXPECT_TRUE(w.isUnloaded());
    EXPECT_EQ(boxes.count(QStringLiteral("This action will stop all active loggers!\r\nAre you sure that you want to quit?")), 2);
}

// The windows the menus wait for (About, the Delete Logs chooser, the unlock's password prompt) are
// waited for in an event loop of their own that sleeps while nothing happens, as the program's own
// loop does (a wait that polled kept a processor busy for as long as the window was up). A
// termination signal while one is up still closes the program in order: the logs stop, the main
// window unloads and the program's event loop ends.
TEST_F(ProgramMenus, AWaitedWindowSleepsAndATerminationSignalStillClosesTheProgramInOrder)
{
    const struct {
        const char* entry;
        const char* window;
        bool lockFirst;
    } cases[] = {
        {"mnuHelpAbout", "frmAbout", false},
        {"mnuFileRemoveLogs", "frmDisableLog", false},
        {"mnuFileSysLock", "frmPassword", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        testsupport::resetCaptureProgram();   // the last case's close shut the program down
        seedProgram();
        testsupport::seedCaptureLog(root, 1, {.autoStart = true});
        ASSERT_TRUE(LockPassword::Store(QStringLiteral("OPEN")));
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        w.show();
        CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
        ASSERT_TRUE(recorder && recorder->Stream()->Running);
        const std::shared_ptr<CStream> stream = recorder->Stream();   // the recorder goes with the unload
        if (c.lockFirst) {
            entry(w, c.entry)->trigger();
            ASSERT_TRUE(w.SystemLocked());
        }
        TerminationSignals termination;
        program.QuitWhenUnloaded();
        program.CloseOnTermination(termination);

        // Each time the thread is about to sleep with the window up: the wait is a loop of its own
        // (one level above the program's) and it sleeps; the signal comes at the third sleep.
        const QString name = QString::fromLatin1(c.window);
        int sleeps = 0;
        int levelWhileUp = 0;
        QObject watch;
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &watch, [&] {
            if (sleeps >= 3 || !shownWindow(name))
                return;
            levelWhileUp = QThread::currentThread()->loopLevel();
            if (++sleeps == 3)
                ::raise(SIGTERM);
        });
        // A wait that never sleeps gets no signal: the window is closed and the program ended by
        // hand, so the test fails instead of hanging.
        QTimer fallback;
        fallback.setSingleShot(true);
        QObject::connect(&fallback, &QTimer::timeout, [&] {
            if (QWidget* up = shownWindow(name))
                up->close();
            w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown);
        });
        fallback.start(30000);
        QTimer::singleShot(0, &w, [&] { entry(w, c.entry)->trigger(); });
        const int rc = QApplication::exec();

        EXPECT_EQ(sleeps, 3) << "the wait never slept with the window up";
        EXPECT_EQ(levelWhileUp, 2);
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(w.isUnloaded());
        EXPECT_FALSE(stream->Running);
        EXPECT_EQ(shownWindow(name), nullptr);
    }
}

// A support package the operator keeps from being sent because of its size is offered for saving
// (through the save chooser the Help command puts in place) rather than thrown away.
TEST_F(ProgramMenus, ADeclinedLargeSupportPackageIsOfferedForSaving)
{
    seedProgram();
    testsupport::seedCaptureLog(root, 1);
    const QString key = SettingsKeys::kCaptureKey;
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("SupportFileAddress"),
                                QStringLiteral("help@maker.example"));
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key + QStringLiteral("\\EmailAlertSettings"), QStringLiteral("EmailServer"),
                                QStringLiteral("127.0.0.1:1"));
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("SupportFileWarnMB"), 0);
    MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int, const QString&) {
        boxes << prompt;
        return prompt.startsWith(QStringLiteral("Caution")) ? int(vbNo) : int(vbYes);
    });
    const QString saved = root + QStringLiteral("/kept.zip");
    QStringList chooserTitles;
    ShellDialogs::SetHook([&](const ShellDialogRequest& r) {
        chooserTitles << r.title;
        return ShellDialogAnswer{true, saved, -1};
    });

    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    frmSupportFile* dialog = openSupportFile(w);
    ASSERT_NE(dialog, nullptr);
    boxes.clear();
    QTest::mouseClick(dialog->cmdMakeFile, Qt::LeftButton);

    ASSERT_EQ(boxes.size(), 3) << boxes.join('|').toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Do you want to automatically upload")));
    EXPECT_TRUE(boxes[1].startsWith(QStringLiteral("Caution - this Support File is quite large")));
    EXPECT_EQ(boxes[2], QStringLiteral("Your Support File has been successfully saved to ") + saved);
    EXPECT_EQ(chooserTitles, QStringList{QStringLiteral("Save Support File")});
    QFile kept(saved);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.read(4).startsWith("PK"));
    dialog->close();
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// A support file made while a log's disk stalls: the logs' files are listed and read off the event
// loop, which turns meanwhile (never calling on the disk), and the package holds the log's settings
// file once the disk goes on.
TEST_F(ProgramMenus, ASupportFileOfALogWhoseDiskStallsIsMadeWithTheLoopTurning)
{
    if (testsupport::stallhere::ranInChild())
        return;
    seedProgram();
    testsupport::seedCaptureLog(testsupport::stallhere::root(), 1);
    const QString saved = root + QStringLiteral("/kept.zip");
    ShellDialogs::SetHook([&](const ShellDialogRequest&) { return ShellDialogAnswer{true, saved, -1}; });
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    frmSupportFile* dialog = openSupportFile(w);
    ASSERT_NE(dialog, nullptr);
    boxes.clear();

    bool made = false;
    {
        ThawWhenTurned stall([&] { return made; });
        stall.freeze();
        QTest::mouseClick(dialog->cmdMakeFile, Qt::LeftButton);
        made = true;
        EXPECT_EQ(stall.thaws(), 1);
        EXPECT_FALSE(stall.doneAtAThaw()) << "the support file did not wait for the disk";
    }
    EXPECT_TRUE(testsupport::stallhere::loopWaits().isEmpty()) << testsupport::stallhere::loopWaits().join('\n').toStdString();
    ASSERT_EQ(boxes.size(), 2) << boxes.join('|').toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Do you want to automatically upload")));
    EXPECT_EQ(boxes[1], QStringLiteral("Your Support File has been successfully saved to ") + saved);
    // The package as Python's zip reader lists it.
    QProcess lister;
    lister.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-l"), saved});
    ASSERT_TRUE(lister.waitForFinished(60000));
    const QString names = QString::fromUtf8(lister.readAllStandardOutput());
    EXPECT_EQ(lister.exitCode(), 0) << lister.readAllStandardError().toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Files") + testsupport::stallhere::root() + QStringLiteral("/Log1/Arvo.ini")))
        << names.toStdString();
    dialog->close();
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// The planner's save of a log's periods is the log's writer's: while the writer is held (as behind
// a stalled disk) the menu command returns with the periods in the log and the loop turning, and
// the file takes them once the writer goes on. A log whose file cannot be written has it said in
// the error list.
TEST_F(ProgramMenus, ThePlannersSaveIsWrittenByEachLogsWriterAndAFailureIsShown)
{
    seedProgram();
    testsupport::seedCaptureLog(root, 1);
    testsupport::seedCaptureLog(root, 2);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    ASSERT_EQ(w.Logs().GetLogCount(), 2);
    CLogRecorder* first = w.Logs().GetLogRecorder(1);
    CLogRecorder* second = w.Logs().GetLogRecorder(2);
    ASSERT_TRUE(first && second);
    const QString folder1 = root + QStringLiteral("/Log1");
    const QString folder2 = root + QStringLiteral("/Log2");
    const qint32 standard = first->Log()->StandardHours();
    ASSERT_EQ(storedStandardHours(folder1), standard);
    // Log 2's settings file is a link out of its folder, which is never written through.
    const QString outside = root + QStringLiteral("/elsewhere.ini");
    ASSERT_TRUE(QFile::rename(folder2 + QStringLiteral("/Arvo.ini"), outside));
    ASSERT_TRUE(QFile::link(outside, folder2 + QStringLiteral("/Arvo.ini")));

    HeldWriter held(*first);
    ASSERT_TRUE(testsupport::pollUntil([&] { return held.entered(); }, 60000));
    answers[QStringLiteral("Do you want to save your changes to the logs?")] = QStringLiteral("Save");
    {
        WhenShown planner(QStringLiteral("frmDiskSpaceCalc"), [&](QWidget& d) {
            auto& window = static_cast<frmDiskSpaceCalc&>(d);
            uDiskSpaceCalc* calc = window.uDiskSpaceCalc1();
            ASSERT_NE(calc->Log(1), nullptr);
            ASSERT_NE(calc->Log(2), nullptr);
            calc->Log(1)->setStandardHours(standard + 24);
            calc->Log(2)->setStandardHours(standard + 48);
            calc->setDataChanged(true);
            window.close();
        });
        entry(w, "mnuSettingsDSC")->trigger();
    }
    EXPECT_EQ(first->Log()->StandardHours(), standard + 24);
    EXPECT_EQ(storedStandardHours(folder1), standard) << "the loop wrote the file itself";
    EXPECT_TRUE(first->Busy()) << "the save waits behind the held writer";

    held.release();
    EXPECT_TRUE(testsupport::pollUntil([&] { return storedStandardHours(folder1) == standard + 24; }, 60000));
    const QString said = QStringLiteral("The storage periods of log 2 could not be saved in %1").arg(folder2);
    EXPECT_TRUE(testsupport::pollUntil([&] { return w.Errors().text().contains(said); }, 60000)) << w.Errors().text().toStdString();
    EXPECT_FALSE(w.Errors().text().contains(QStringLiteral("The storage periods of log 1"))) << w.Errors().text().toStdString();
    EXPECT_EQ(storedStandardHours(folder2), standard) << "nothing written through the link";
    EXPECT_EQ(second->Log()->StandardHours(), standard + 48);

    entry(w, "mnuExit")->trigger();
    EXPECT_TRUE(w.isUnloaded());
}

}  // namespace
