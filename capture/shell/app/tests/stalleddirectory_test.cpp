// The directory manager as the capture program opens it (Open System Directory), its Directory file
// on a disk that stalls: opening, saving and merging the file wait for the disk with the event loop
// turning (never calling on the disk itself) and come out right once it goes on; a save the disk
// does not answer within its bound is said, and the window keeps its edits. Its save and the
// program's own change to the file queued before it lose nothing of each other.
#include "capture/options/core/directoryfileedits.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "capture/shell/windows/tests/thawwhenturned.h"
#include "Common/Components/DirTree/windows/avdirtree.h"
#include "directories/core/tests/dirfixtures.h"
#include "directories/windows/frmdirectorymanagement.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/loopwait.h"
#include "platform/widgetry/offloop.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "shared/general/settingskeys.h"
#include "testsupport/polling.h"
#include "testsupport/stallhere.h"
#include "testsupport/testsandbox.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>
#include <QTimer>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

namespace stall = testsupport::stallhere;

class StalledDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetCaptureProgram();
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0, 1);
        platform::Clock::setSimulated(QDateTime(QDate(2025, 6, 1), QTime(10, 0, 10), QTimeZone::utc()));
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int style, const QString&) {
            boxes << prompt;
            return (style & 7) == vbYesNoCancel ? int(vbNo) : int(vbOK);
        });
        GeneralUtilities::SetMessageBoxHandler([this](const QString& prompt, const QStringList&, const QString&, int) {
            boxes << prompt;
            return QStringLiteral("Don't Save");
        });
        ShellDialogs::SetHook([this](const ShellDialogRequest&) {
            return ShellDialogAnswer{!chosen.isEmpty(), chosen, -1};
        });
    }
    void TearDown() override
    {
        MessageBoxes::SetMsgBoxHandler({});
        GeneralUtilities::SetMessageBoxHandler({});
        ShellDialogs::SetHook({});
        platform::Clock::setSystem();
    }

    QStringList boxes;
    QString chosen;   // what the file chooser answers
};

// Acts once on the directory manager as soon as it shows, while the menu command that opened it
// waits for it to close; one that never shows closes whatever waits modally instead.
class WhenManagerShown {
public:
    explicit WhenManagerShown(std::function<void(frmDirectoryManagement&)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* w = qobject_cast<frmDirectoryManagement*>(top); w && w->isVisible()) {
                    m_timer.stop();
                    m_seen = true;
                    m_act(*w);
                    return;
                }
            }
            if (m_deadline.hasExpired()) {
                m_timer.stop();
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
            }
        });
        m_timer.start();
    }
    bool seen() const { return m_seen; }

private:
    std::function<void(frmDirectoryManagement&)> m_act;
    QTimer m_timer;
    QDeadlineTimer m_deadline{120000};
    bool m_seen = false;
};

bool managerShown()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<frmDirectoryManagement*>(top) && top->isVisible())
            return true;
    return false;
}

// Runs command while the disk stalls: the disk goes on once the loop has turned, and the command
// must still have been waiting then.
void whileStalled(const char* what, const std::function<void()>& command)
{
    bool done = false;
    ThawWhenTurned stalled([&done] { return done; });
    stalled.freeze();
    command();
    done = true;
    EXPECT_EQ(stalled.thaws(), 1) << what;
    EXPECT_FALSE(stalled.doneAtAThaw()) << what << " did not wait for the disk";
}

TEST_F(StalledDirectory, OpenSaveAndMergeWaitWithTheLoopTurningAndASaveWithoutAnAnswerKeepsTheEdits)
{
    if (stall::ranInChild())
        return;
    const QString system = stall::root() + QStringLiteral("/system.dir");
    const QString other = stall::root() + QStringLiteral("/other.dir");
    writeDirectoryFile(system, {QStringLiteral("Studio A")});
    writeDirectoryFile(other, {QStringLiteral("Studio M")});
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("SystemDirectory"), system);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());

    std::shared_ptr<CArvoDirectory> leftChanged;
    WhenManagerShown manager([&](frmDirectoryManagement& window) {
        EXPECT_EQ(topNames(window.logic().directory()), QStringList{QStringLiteral("Studio A")});
        EXPECT_EQ(window.panelText(2), QStringLiteral("Local System Directory"));
        // The program's clock bounds the waits from here: only the test moves it.
        window.logic().fileBound = LoopWait::Bound{20000, true};

        // Save: an entry added in the tree reaches the file.
        std::shared_ptr<CArvoDirEntry> top = window.tree()->Directory();
        std::shared_ptr<CArvoDirEntry> added = logEntry(QStringLiteral("Studio B"), QStringLiteral("/logs/Studio B"));
        ASSERT_TRUE(window.tree()->AddEntry(top, added, false));
        ASSERT_TRUE(window.logic().directory()->DataChanged());
        whileStalled("Save", [&] { window.toolButton(QStringLiteral("SAVE"))->trigger(); });
        EXPECT_FALSE(window.logic().directory()->DataChanged());
        {
            auto saved = CArvoDirectory::create();
            EXPECT_TRUE(saved->Load(system));
            EXPECT_EQ(topNames(saved), (QStringList{QStringLiteral("Studio A"), QStringLiteral("Studio B")}));
        }

        // Open: another file the operator chooses.
        chosen = other;
        whileStalled("Open", [&] { window.toolButton(QStringLiteral("OPEN"))->trigger(); });
        EXPECT_EQ(window.panelText(2), other);
        EXPECT_EQ(topNames(window.logic().directory()), QStringList{QStringLiteral("Studio M")});

        // Merge: the system directory's entries join it.
        chosen = system;
        whileStalled("Merge", [&] { window.toolButton(QStringLiteral("MERGEDIR"))->trigger(); });
        EXPECT_EQ(topNames(window.logic().directory()),
                  (QStringList{QStringLiteral("Studio M"), QStringLiteral("Studio A"), QStringLiteral("Studio B")}));
        EXPECT_EQ(window.tree()->rootNode()->childCount(), 3);
        EXPECT_TRUE(window.logic().directory()->DataChanged());
        EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join('\n').toStdString();

        // A save the disk does not answer within the bound: said, and the window keeps its edits.
        boxes.clear();
        const int waitsAround = LoopWait::Waiting();
        QTimer bound;
        bound.setInterval(5);
        QObject::connect(&bound, &QTimer::timeout, [&] {
            if (LoopWait::Waiting() > waitsAround) {
                bound.stop();
                platform::Clock::advance(20000);
            }
        });
        {
            stall::freeze();
            const stall::ThawAfter guard(60000);
            bound.start();
            window.toolButton(QStringLiteral("SAVE"))->trigger();
            EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join('\n').toStdString();
            stall::thaw();
        }
        ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
        EXPECT_EQ(boxes[0], QStringLiteral("The Directory file ") + other +
                                QStringLiteral(" does not answer; it was not saved; your changes are kept.\r\n\r\nSaving the "
                                               "Directory file ") +
                                other + QStringLiteral(": no answer within 20 s."));
        EXPECT_TRUE(window.logic().directory()->DataChanged());
        EXPECT_EQ(window.tree()->rootNode()->childCount(), 3);
        EXPECT_EQ(window.panelText(2), other);
        leftChanged = window.logic().directory();
        window.close();   // "Don't Save"
    });
    w.menuAction(QStringLiteral("mnuFileDirectory"))->trigger();
    EXPECT_TRUE(manager.seen());
    // The save given up on went on once the disk did: the file holds what was being saved, whole.
    EXPECT_TRUE(testsupport::pollUntil([] { return OffLoop::WaitForWaitedWork(0); }, 60000));
    auto written = CArvoDirectory::create();
    EXPECT_TRUE(written->Load(other));
    EXPECT_EQ(topNames(written), (QStringList{QStringLiteral("Studio M"), QStringLiteral("Studio A"), QStringLiteral("Studio B")}));
    ASSERT_TRUE(leftChanged);
    EXPECT_TRUE(leftChanged->DataChanged());
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// Opening the system directory from the program's menu while its disk stalls: the manager shows
// once the file is read, the loop having turned meanwhile without calling on the disk.
TEST_F(StalledDirectory, OpenSystemDirectoryWaitsForTheFileWithTheLoopTurning)
{
    if (stall::ranInChild())
        return;
    const QString system = stall::root() + QStringLiteral("/Directory/default.dir");
    QDir().mkpath(stall::root() + QStringLiteral("/Directory"));
    writeDirectoryFile(system, {QStringLiteral("Studio A"), QStringLiteral("Studio B")});
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("SystemDirectory"), system);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());

    QStringList shownNames;
    WhenManagerShown manager([&](frmDirectoryManagement& window) {
        shownNames = topNames(window.logic().directory());
        window.close();
    });
    {
        ThawWhenTurned stalled([] { return managerShown(); });
        stalled.freeze();
        w.menuAction(QStringLiteral("mnuFileDirectory"))->trigger();
        EXPECT_EQ(stalled.thaws(), 1);
        EXPECT_FALSE(stalled.doneAtAThaw()) << "the manager showed before its file was read";
    }
    EXPECT_TRUE(manager.seen());
    EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join('\n').toStdString();
    EXPECT_EQ(shownNames, (QStringList{QStringLiteral("Studio A"), QStringLiteral("Studio B")}));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// The manager's Save while a change the program made to the system directory before it (a log
// added, as the setup wizard adds one) has read the file and not yet written it: the save waits for
// the change and keeps its log, and the window shows it; nothing of the window's own edit is lost.
TEST_F(StalledDirectory, TheManagersSaveKeepsTheProgramsChangeQueuedBeforeIt)
{
    const QString system = testsupport::makeTempFolder(QStringLiteral("system")) + QStringLiteral("/Directory/default.dir");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(system).absolutePath()));
    writeDirectoryFile(system, {QStringLiteral("Studio A")});
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("SystemDirectory"), system);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());

    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool inside = false;
        bool open = false;
    };
    const auto gate = std::make_shared<Gate>();
    const auto letGo = [gate] {
        const std::lock_guard lock(gate->mutex);
        gate->open = true;
        gate->opened.notify_all();
    };
    QFuture<DirectoryFileEdits::Result> change;
    WhenManagerShown manager([&](frmDirectoryManagement& window) {
        std::shared_ptr<CArvoDirEntry> top = window.tree()->Directory();
        std::shared_ptr<CArvoDirEntry> added = logEntry(QStringLiteral("Studio B"), QStringLiteral("/logs/Studio B"));
        ASSERT_TRUE(window.tree()->AddEntry(top, added, false));
        change = DirectoryFileEdits::Queue(QStringLiteral("a log added"), system, [gate](CArvoDirectory& directory) {
            std::unique_lock lock(gate->mutex);
            gate->inside = true;
            gate->opened.wait(lock, [&] { return gate->open; });
            lock.unlock();
            return DirectoryFileEdits::AddLog(QStringLiteral("/logs/Wizard"), QStringLiteral("Wizard"), QString())(directory);
        });
        ASSERT_TRUE(testsupport::pollUntil([&] {
            const std::lock_guard lock(gate->mutex);
            return gate->inside;
        }, 30000));
        // The change goes on once the save waits (a save that did not wait has already written).
        const int waitsAround = LoopWait::Waiting();
        QTimer onceTheSaveWaits;
        onceTheSaveWaits.setInterval(5);
        QObject::connect(&onceTheSaveWaits, &QTimer::timeout, [&] {
            if (LoopWait::Waiting() > waitsAround) {
                onceTheSaveWaits.stop();
                letGo();
            }
        });
        onceTheSaveWaits.start();
        window.toolButton(QStringLiteral("SAVE"))->trigger();
        letGo();
        EXPECT_FALSE(window.logic().directory()->DataChanged());
        EXPECT_EQ(window.tree()->rootNode()->childCount(), 3);
        EXPECT_EQ(topNames(window.logic().directory()),
                  (QStringList{QStringLiteral("Studio A"), QStringLiteral("Studio B"), QStringLiteral("Wizard")}));
        window.close();
    });
    w.menuAction(QStringLiteral("mnuFileDirectory"))->trigger();
    EXPECT_TRUE(manager.seen());
    letGo();
    ASSERT_TRUE(DirectoryFileEdits::WaitForQueued(60000));
    ASSERT_TRUE(change.isValid());
    EXPECT_TRUE(change.result().ok()) << change.result().error.toStdString();
    auto saved = CArvoDirectory::create();
    EXPECT_TRUE(saved->Load(system));
    EXPECT_EQ(topNames(saved), (QStringList{QStringLiteral("Studio A"), QStringLiteral("Studio B"), QStringLiteral("Wizard")}));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

}  // namespace
