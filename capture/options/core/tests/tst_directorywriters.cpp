// The system directory file's two writers in one program: the directory manager's save and the
// capture program's changes (DirectoryFileEdits) go through the file's one queue, in the order
// asked, and a save keeps what a change did to the file's logs since the manager read it.
#include "capture/options/core/directoryfileedits.h"
#include "directories/core/dirmanagerlogic.h"
#include "directories/core/tests/dirfixtures.h"
#include "platform/widgetry/loopwait.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// A change held inside its edit (the file read, nothing written yet) until the test lets it go.
class Gate {
public:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_inside = true;
        m_changed.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool inside()
    {
        const std::lock_guard lock(m_mutex);
        return m_inside;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_inside = false;
    bool m_open = false;
};

QStringList sortedNames(const std::shared_ptr<CArvoDirectory>& d)
{
    QStringList names;
    if (d && d->SubEntries())
        for (const auto& e : d->SubEntries()->entries())
            names << e->Name() + QLatin1Char('=') + e->Location();
    names.sort();
    return names;
}

QStringList namesInFile(const QString& file)
{
    auto d = CArvoDirectory::create();
    return d->Load(file) ? sortedNames(d) : QStringList{QStringLiteral("unreadable")};
}

TEST(DirectoryFileWriters, AManagerSaveAndAQueuedChangeLoseNothingInEitherOrder)
{
    struct Case {
        const char* name;
        bool changeFirst;   // the change queued (and held after its read) before the save is asked
        DirectoryFileEdits::Edit change;
        QStringList expected;   // the file's logs after both, "name=location", sorted
    };
    const QStringList kept{QStringLiteral("Manager=/logs/Manager"), QStringLiteral("Studio A=/logs/Studio A"),
                           QStringLiteral("Studio B=/logs/Studio B")};
    const std::vector<Case> cases{
        {"a log added, then the save", true,
         DirectoryFileEdits::AddLog(QStringLiteral("/logs/Wizard"), QStringLiteral("Wizard"), QString()),
         kept + QStringList{QStringLiteral("Wizard=/logs/Wizard")}},
        {"a log removed, then the save", true, DirectoryFileEdits::RemoveLog(QStringLiteral("/logs/Studio B")),
         {QStringLiteral("Manager=/logs/Manager"), QStringLiteral("Studio A=/logs/Studio A")}},
        {"a log moved, then the save", true,
         DirectoryFileEdits::MoveLog(QStringLiteral("/logs/Studio A"), QStringLiteral("/logs/Studio A2"), QStringLiteral("Studio A")),
         {QStringLiteral("Manager=/logs/Manager"), QStringLiteral("Studio A=/logs/Studio A2"),
          QStringLiteral("Studio B=/logs/Studio B")}},
        {"the save, then a log added", false,
         DirectoryFileEdits::AddLog(QStringLiteral("/logs/Wizard"), QStringLiteral("Wizard"), QString()),
         kept + QStringList{QStringLiteral("Wizard=/logs/Wizard")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = testsupport::makeTempFolder(QStringLiteral("writers")) + QStringLiteral("/Directory/default.dir");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        writeDirectoryFile(file, {QStringLiteral("Studio A"), QStringLiteral("Studio B")});
        QStringList boxes;
        DirManagerLogic::Hooks hooks;
        hooks.msgBox = [&](const QString& prompt, int) {
            boxes << prompt;
            return 1;
        };
        DirManagerLogic manager(hooks);
        ASSERT_TRUE(manager.OpenDirectory(file));
        // The operator adds a log in the manager's window.
        ASSERT_TRUE(manager.directory()->AddSubEntry(logEntry(QStringLiteral("Manager"), QStringLiteral("/logs/Manager"))));

        // The piece held first: the change itself, or one that changes nothing ahead of the save.
        auto gate = std::make_shared<Gate>();
        const DirectoryFileEdits::Edit heldChange = c.changeFirst ? DirectoryFileEdits::Edit([gate, change = c.change](CArvoDirectory& d) {
            gate->wait();
            return change(d);
        })
                                                                  : DirectoryFileEdits::Edit([gate](CArvoDirectory&) {
                                                                        gate->wait();
                                                                        return false;
                                                                    });
        QFuture<DirectoryFileEdits::Result> held = DirectoryFileEdits::Queue(QStringLiteral("held"), file, heldChange);
        ASSERT_TRUE(testsupport::pollUntil([&] { return gate->inside(); }, 30000));
        // Once the save waits, the change that follows it is asked for and the held piece let go.
        QFuture<DirectoryFileEdits::Result> after;
        const auto goOn = [&] {
            if (!c.changeFirst && !after.isValid())
                after = DirectoryFileEdits::Queue(QStringLiteral("after the save"), file, c.change);
            gate->open();
        };
        QTimer onceTheSaveWaits;
        onceTheSaveWaits.setInterval(5);
        QObject::connect(&onceTheSaveWaits, &QTimer::timeout, [&] {
            if (LoopWait::Waiting() > 0) {
                onceTheSaveWaits.stop();
                goOn();
            }
        });
        onceTheSaveWaits.start();
        const bool saved = manager.SaveDirectory(false);
        onceTheSaveWaits.stop();
        goOn();   // a save that did not wait for the piece before it
        EXPECT_TRUE(saved) << boxes.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(DirectoryFileEdits::WaitForQueued(60000));
        EXPECT_TRUE(held.result().ok()) << held.result().error.toStdString();
        if (after.isValid()) {
            EXPECT_TRUE(after.result().ok()) << after.result().error.toStdString();
        }
        EXPECT_EQ(namesInFile(file), c.expected);
        // A change made before the save is what the window shows after it, and nothing is left to save.
        if (c.changeFirst) {
            EXPECT_EQ(sortedNames(manager.directory()), c.expected);
            EXPECT_FALSE(manager.directory()->DataChanged());
        }
    }
}

}  // namespace
