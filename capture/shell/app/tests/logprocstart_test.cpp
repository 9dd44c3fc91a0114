// The hourly log processor start of the main window as harvestor builds it, on the simulated
// clock, with a stand-in log processor that notes each start: the wall clock set while it waits,
// and the look for a running copy held by a runtime folder whose disk stalls.
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/housekeeping/housekeeping.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "platform/clock/clock.h"
#include "platform/clock/wallclocksteps.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/settingskeys.h"
#include "testsupport/polling.h"
#include "testsupport/stallhere.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace stall = testsupport::stallhere;

constexpr int kSafetyThawMs = 60000;
const QDateTime kStart(QDate(2026, 3, 10), QTime(10, 58, 0), QTimeZone::utc());

QString text(const SDate& when)
{
    return DateTimeUtilities::FormatSDate(when);
}

SDate stored(const QDateTime& when)
{
    return DateTimeUtilities::FromDate(when);
}

class LogProcessorStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetCaptureProgram();
        HardwareAPI::ResetTable();
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0, 1);
        m_folder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("logprocstart"))).canonicalFilePath();
        m_program = m_folder + QStringLiteral("/agetrim");
        ASSERT_TRUE(QFile::copy(QStringLiteral(STUB_LOGPROC_PATH), m_program));
        m_record = m_folder + QStringLiteral("/runs.txt");
        qputenv("ARVO_STUB_LOGPROC_RECORD", QFile::encodeName(m_record));
        qunsetenv("ARVO_STUB_LOGPROC_HOLD");
        // Stored time is UTC: the times read as given.
        platform::Clock::setTimeZone(QTimeZone::utc());
        platform::Clock::setSimulated(kStart);
    }
    void TearDown() override
    {
        qunsetenv("ARVO_STUB_LOGPROC_RECORD");
        platform::Clock::setSystem();
        ErrorList::resetInstance();
    }

    // The main window loaded, its launcher starting the stand-in.
    LogProcessorLauncher& load(CaptureProgram& program)
    {
        frmAVCapture& w = program.window();
        EXPECT_TRUE(w.Load());
        LogProcessorLauncher& launcher = w.HousekeepingServices()->LogProcessor();
        launcher.setProgramPath(m_program);
        return launcher;
    }
    // The starts the stand-in has noted.
    int runs() const
    {
        QFile file(m_record);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("--\n")) : 0;
    }
    // Waits for the starts made to be noted (a start's process notes itself a moment later).
    int runsNoted(int atLeast) const
    {
        testsupport::pollUntil([&] { return runs() >= atLeast; }, 20000);
        return runs();
    }
    // Moves the clock on a second at a time, each start check ended before the next second.
    static void advance(LogProcessorLauncher& launcher, qint64 ms)
    {
        for (; ms > 0; ms -= 1000) {
            platform::Clock::advance(std::min<qint64>(ms, 1000));
            QCoreApplication::processEvents();
            ASSERT_TRUE(testsupport::pollUntil([&] { return !launcher.checking(); }, 60000));
        }
    }
    static void advanceTo(LogProcessorLauncher& launcher, const QDateTime& when)
    {
        advance(launcher, platform::Clock::nowUtc().msecsTo(when));
    }
    // One second on, without waiting for a check out (one held by the stalled disk).
    static void step(qint64 ms)
    {
        for (; ms > 0; ms -= 1000) {
            platform::Clock::advance(std::min<qint64>(ms, 1000));
            QCoreApplication::processEvents();
        }
    }

    QString m_folder;
    QString m_program;
    QString m_record;
};

// Set back an hour or a day while it waits for 11:05, the due start follows the clock: the next
// start minute on the new clock starts it (not the 11:05 that was worked out before, which would
// skip an hour's or a day's passes). Set forward a day, the start is due at once; either way the
// next one is worked out from the clock as it now reads.
TEST_F(LogProcessorStart, TheDueStartFollowsTheWallClockSetWhileItWaits)
{
    const struct {
        const char* what;
        qint64 setBySeconds;
        QDateTime due;    // on the new clock: no start at it, one by the next tick
        QDateTime next;   // worked out after that start
    } cases[] = {
        {"set back an hour", -3600, QDateTime(QDate(2026, 3, 10), QTime(10, 5, 0), QTimeZone::utc()),
         QDateTime(QDate(2026, 3, 10), QTime(11, 5, 0), QTimeZone::utc())},
        {"set back a day", -86400, QDateTime(QDate(2026, 3, 9), QTime(11, 5, 0), QTimeZone::utc()),
         QDateTime(QDate(2026, 3, 9), QTime(12, 5, 0), QTimeZone::utc())},
        {"set forward a day", 86400, QDateTime(QDate(2026, 3, 11), QTime(10, 58, 5), QTimeZone::utc()),
         QDateTime(QDate(2026, 3, 11), QTime(11, 5, 0), QTimeZone::utc())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(m_record);
        platform::Clock::setSimulated(kStart);
        CaptureProgram program;
        LogProcessorLauncher& launcher = load(program);
        advance(launcher, 5000);
        ASSERT_EQ(runsNoted(1), 1);
        EXPECT_EQ(text(launcher.nextRun()), text(stored(kStart.addSecs(7 * 60))));   // 11:05

        platform::setSimulatedWallClock(c.setBySeconds * 1000);
        advanceTo(launcher, c.due);
        EXPECT_EQ(runsNoted(1), 1);
        advance(launcher, 5000);
        EXPECT_EQ(runsNoted(2), 2);
        EXPECT_EQ(text(launcher.nextRun()), text(stored(c.next)));
        EXPECT_TRUE(ErrorList::instance().text().isEmpty()) << ErrorList::instance().text().toStdString();
        EXPECT_TRUE(program.window().RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
        platform::Clock::setSystem();
    }
}

// The runtime folder, where the log processor keeps its lock, on a disk that stalls: the look for a
// running copy due at 11:05 does not answer. The loop goes on and never calls on the disk; after the
// look's bound the start is said in the error list as not made, and while that look is held no other
// is asked (the disk holds one worker). Once the disk answers, the next tick looks again and starts it.
TEST_F(LogProcessorStart, ALockLookThatDoesNotAnswerIsSaidAndTheStartMadeOnceTheDiskAnswers)
{
    if (stall::ranInChild())
        return;
    const QString runtime = stall::root() + QStringLiteral("/runtime");
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    CaptureProgram program;
    LogProcessorLauncher& launcher = load(program);
    advance(launcher, 5000);
    ASSERT_EQ(runsNoted(1), 1);
    advanceTo(launcher, kStart.addSecs(7 * 60));   // 11:05:00
    ASSERT_TRUE(testsupport::pollUntil([&] { return runs() == 1 && !launcher.lookOut(); }, 20000));

    stall::freeze();
    const stall::ThawAfter safety(kSafetyThawMs);
    step(5000);   // 11:05:05: due, its look held
    EXPECT_TRUE(launcher.checking());
    EXPECT_TRUE(launcher.lookOut());
    step(LogProcessorLauncher::kLockLookBoundMs - 1000);
    EXPECT_TRUE(launcher.checking());
    EXPECT_TRUE(ErrorList::instance().text().isEmpty()) << ErrorList::instance().text().toStdString();
    step(1000);
    EXPECT_FALSE(launcher.checking());
    const QString said = QStringLiteral("The Log Processor could not be started (whether it runs cannot be told: the look "
                                        "at its lock did not answer in %1 s)")
                             .arg(LogProcessorLauncher::kLockLookBoundMs / 1000);
    EXPECT_EQ(ErrorList::instance().text().count(said), 1) << ErrorList::instance().text().toStdString();
    step(30000);   // six more ticks: the held look is not asked again
    EXPECT_TRUE(launcher.lookOut());
    EXPECT_FALSE(launcher.checking());
    EXPECT_EQ(ErrorList::instance().text().count(said), 1);
    EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(safety.thawed()) << "the test's own thaw came before the end of the case";

    stall::thaw();
    ASSERT_TRUE(testsupport::pollUntil([&] { return !launcher.lookOut(); }, 60000));
    EXPECT_EQ(runs(), 1);   // the held look's late answer starts nothing
    advance(launcher, 5000);
    EXPECT_EQ(runsNoted(2), 2);
    EXPECT_EQ(text(launcher.nextRun()), text(stored(kStart.addSecs(67 * 60))));   // 12:05
    EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(program.window().RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    qunsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
