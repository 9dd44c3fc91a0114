// The system lock: commands, password, automatic lock on the simulated clock.
#include "shared/general/settingskeys.h"
#include "capture/shell/core/systemlock.h"
#include "platform/clock/clock.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/lockpassword.h"

#include <gtest/gtest.h>

namespace {

// Tests the system lock on a simulated clock, with callbacks in place of its message and its
// password question. Toggle locks an open lock and tries to open a locked one, asking only if a
// password is stored. For the automatic lock a test sets the period, notes activity, starts the
// check and advances the clock. The stored password and the clock are shared by the process, so
// the fixture resets them before and after each test.
class LockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Clock::setSimulated(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
        LockPassword::Store(QString());
        lock = std::make_unique<SystemLock>();
        lock->showMessage = [this](const QString& t, int style) { messages << QStringLiteral("%1|%2").arg(style).arg(t); };
        // Hands back whatever the test put in answer; no value stands for a cancelled question.
        lock->askPassword = [this]() -> std::optional<QString> {
            ++asked;
            return answer;
        };
    }
    void TearDown() override
    {
        // The lock goes first, while the simulated clock it was created under is still in place.
        lock.reset();
        LockPassword::Store(QString());
        platform::Clock::setSystem();
    }
    std::unique_ptr<SystemLock> lock;
    QStringList messages;
    std::optional<QString> answer;
    int asked = 0;
};

TEST_F(LockTest, NoPasswordUnlocksAtOnce)
{
    QList<bool> states;
    QObject::connect(lock.get(), &SystemLock::lockChanged, [&](bool l) { states << l; });
    lock->Toggle();
    EXPECT_TRUE(lock->isLocked());
    lock->Toggle();
    EXPECT_FALSE(lock->isLocked());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(states, (QList<bool>{true, false}));
}

TEST_F(LockTest, PasswordIsAskedAndCompared)
{
    ASSERT_TRUE(LockPassword::Store(QStringLiteral("SECRET")));
    lock->Toggle();
    ASSERT_TRUE(lock->isLocked());
    answer = std::nullopt;   // cancelled
    lock->Toggle();
    EXPECT_TRUE(lock->isLocked());
    EXPECT_TRUE(messages.isEmpty());
    answer = QStringLiteral("wrong");
    lock->Toggle();
    EXPECT_TRUE(lock->isLocked());
    // Exactly one message after two failed tries: the cancelled one stayed silent.
    EXPECT_EQ(messages, QStringList{"48|Invalid password!"});
    answer = QStringLiteral("secret");   // typed case does not matter
    lock->Toggle();
    EXPECT_FALSE(lock->isLocked());
    // Four toggles but three questions, because the first one only locked.
    EXPECT_EQ(asked, 3);
}

TEST_F(LockTest, AutoLockAfterThePeriodNeverWithZero)
{
    struct Case {
        qint16 period;
        int idleSeconds;
        bool locked;
    };
    // The check runs every 30 s; it locks at the first tick more than the period after the last use.
    const Case cases[] = {{1, 60, false},       {1, 90, true},        {0, 100000, false}, {5, 300, false},
                          {5, 330, true},       {600, 36000, false},  {600, 36030, true}, {1000, 60030, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 min, %2 s").arg(c.period).arg(c.idleSeconds).toStdString());
        SystemLock l;
        l.initialise(c.period, false);
        l.NoteActivity();
        l.startAutoLock();
        // With a period of 1 minute the ticks fall at 30, 60 and 90 s. At 60 s the idle time
        // equals the period and the lock stays open; at 90 s it exceeds it and locks.
        platform::Clock::advance(qint64(c.idleSeconds) * 1000);
        EXPECT_EQ(l.isLocked(), c.locked);
        // The check keeps running while the lock is open, even with period 0, and ends once it has
        // locked.
        EXPECT_EQ(l.autoLockActive(), !l.isLocked());
    }
}

// The running lock takes its period and monitor rule without writing them (ProgramSettings does);
// the remote password is stored encoded.
TEST_F(LockTest, RunningValuesAndTheRemotePassword)
{
    const QString key = SettingsKeys::kCaptureKey;
    // Deleted first, so a value found later could only have been written by the setters.
    platform::RegistryStore::instance().deleteValue(key, "LockOutPeriod");
    lock->initialise(5, false);
    lock->setILockOutPeriod(12);
    lock->setBLockMonitor(true);
    EXPECT_EQ(lock->iLockOutPeriod(), 12);
    EXPECT_TRUE(lock->bLockMonitor());
    EXPECT_FALSE(platform::RegistryStore::instance().value(key, "LockOutPeriod"));
    SystemLock::setSRemotePassword(QStringLiteral("remote pw"));
    EXPECT_EQ(SystemLock::sRemotePassword(), "remote pw");
    // Reads the registry directly, past the decoding that sRemotePassword does.
    EXPECT_NE(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, SettingsKeys::kProductKey, "RemotePassword", {}), "remote pw");
}

}  // namespace
