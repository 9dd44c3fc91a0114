// The capture program's main window with a log whose disk stalls under the program's own event
// loop: the operator's start of that log waits for its disk with the loop turning (another log
// records on, the program's timers run) and never waits on the disk itself.
#include "capture/engine/clogrecorder.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/logsettings/core/diskspaceplannermodel.h"
#include "capture/logsettings/windows/frmdiskspacecalc.h"
#include "capture/logsettings/windows/frmlogsettings.h"
#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "capture/logsettings/windows/udiskspacecalc.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/dls/dlshost.h"
#include "capture/shell/dls/ziraccesslog.h"
#include "capture/shell/periphery/windows/frmdisablelog.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/logwindowlist.h"
#include "capture/shell/core/terminationsignals.h"
#include "capture/shell/logwindow/windows/frmlogcontrol.h"
#include "capture/shell/windows/logcontrolslot.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "capture/shell/windows/tests/seedcapturelog.h"
#include "platform/clock/clock.h"
#include "platform/profile/inifile.h"
#include "platform/errors/raisederror.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/loopwait.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/programthreads.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/cstream.h"
#include "testsupport/polling.h"
#include "testsupport/qtprinters.h"
#include "testsupport/stallhere.h"
#include "testsupport/testsandbox.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QToolButton>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>

namespace {

namespace stall = testsupport::stallhere;

constexpr int kSafetyThawMs = 60000;

class ProgramStall : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetCaptureProgram(QStringLiteral("in:ramp:frames"));
        HardwareAPI::ResetTable();
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0, 1);
        platform::Clock::setSimulated(QDateTime(QDate(2025, 6, 1), QTime(10, 0, 10), QTimeZone::utc()));
    }
    void TearDown() override { platform::Clock::setSystem(); }
};

// The loop's own turns while an operator's command waits for the stalled disk: each runs the clock
// on, and after 50 of them the disk goes on. Notes what log 2 took meanwhile, whether the command
// had returned by then (it must wait for the disk) and the loop's calls on the disk until then.
class TurnsWhileStalled {
public:
    TurnsWhileStalled(CLogRecorder& healthy, const bool& returned, const bool& asked) : m_returned(returned), m_asked(asked)
    {
        QObject::connect(&healthy, &CLogRecorder::FillMonitorBuffer, &m_timer, [this](void*, qint32) { ++m_healthyBuffers; });
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { turn(); });
        m_timer.start();
    }
    bool done() const { return !m_timer.isActive(); }
    // Call once done.
    void expectTheCommandWaitedWithTheLoopTurning(const char* command) const
    {
        EXPECT_EQ(m_turns, kTurns);
        EXPECT_FALSE(m_returnedMeanwhile) << command << " did not wait for the stalled disk";
        EXPECT_TRUE(m_loopWaits.isEmpty()) << m_loopWaits.join(QLatin1Char('\n')).toStdString();
        EXPECT_GT(m_healthyMeanwhile, 0) << "log 2 took no audio while " << command << " waited";
    }

private:
    static constexpr int kTurns = 50;
    void turn()
    {
        if (!m_asked)
            return;
        platform::Clock::advance(100);
        if (++m_turns == 1)
            m_healthyMeanwhile = -m_healthyBuffers;
        if (m_turns == kTurns) {
            m_healthyMeanwhile += m_healthyBuffers;
            m_returnedMeanwhile = m_returned;
            m_loopWaits = stall::loopWaits();
            stall::thaw();
            m_timer.stop();
        }
    }

    const bool& m_returned;
    const bool& m_asked;
    QTimer m_timer;
    int m_turns = 0;
    int m_healthyBuffers = 0;
    int m_healthyMeanwhile = 0;
    bool m_returnedMeanwhile = false;
    QStringList m_loopWaits;
};

// Until the event loop has turned times more (a timer of its own ticks); false when it stood, held
// on the stalled disk past the safety thaw and beyond.
bool loopTurned(int times)
{
    int turns = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, &tick, [&turns] { ++turns; });
    tick.start();
    return testsupport::pollUntil([&] { return turns >= times; }, 4 * kSafetyThawMs);
}

// The program's window of a kind that is up, if any.
template <typename Window>
Window* shownWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = qobject_cast<Window*>(top); w && w->isVisible())
            return w;
    return nullptr;
}

// Log 1 lies on the stalling disk, log 2 on another one and records. The operator starts log 1
// while its disk stalls: the start waits for the disk, the event loop turning meanwhile (the test's
// timer runs the clock on and log 2 takes its audio), and log 1 records once the disk goes on.
TEST_F(ProgramStall, AStartOfALogWhoseDiskStallsWaitsWithTheLoopTurning)
{
    if (stall::ranInChild())
        return;
    testsupport::seedCaptureLog(stall::root(), 1);
    testsupport::seedCaptureLog(testsupport::makeTempFolder(QStringLiteral("healthy")), 2);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* stalled = w.Logs().GetLogRecorder(1);
    CLogRecorder* healthy = w.Logs().GetLogRecorder(2);
    ASSERT_TRUE(stalled && healthy);
    ASSERT_TRUE(healthy->StartLogging());

    stall::freeze();
    const stall::ThawAfter safety(kSafetyThawMs);
    bool startReturned = false;
    bool started = false;
    QString refused;
    QTimer::singleShot(0, stalled, [&] {
        try {
            started = stalled->StartLogging();
        } catch (const RaisedError& e) {
            refused = e.Description;
        }
        startReturned = true;
    });
    const bool asked = true;
    const TurnsWhileStalled turns(*healthy, startReturned, asked);
    ASSERT_TRUE(testsupport::pollUntil([&] { return startReturned && turns.done(); }, 4 * kSafetyThawMs));
    EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join(QLatin1Char('\n')).toStdString();
    turns.expectTheCommandWaitedWithTheLoopTurning("the start");
    EXPECT_TRUE(started) << refused.toStdString();
    EXPECT_TRUE(stalled->Stream()->Running);

    for (CLogRecorder* r : {stalled, healthy}) {
        r->StopLogging();
        r->WaitUntilStopped();
    }
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// The hour information files below a log's folder.
QStringList hourFiles(const QString& logFolder)
{
    QStringList files;
    QDirIterator it(logFolder, {QStringLiteral("*.INF")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Both logs record, log 1 on the stalling disk, when its disk stops answering and the clock passes
// a segment boundary: the event loop turns through the roll-over (log 2 closes its segment and goes
// on), never waiting on log 1's disk for the hour's information file, which log 1's writer reads and
// writes once the disk answers again, as log 2's was.
TEST_F(ProgramStall, ARollOverWhileALogsDiskStallsNeverWaitsForIt)
{
    if (stall::ranInChild())
        return;
    testsupport::seedCaptureLog(stall::root(), 1);
    const QString healthyRoot = testsupport::makeTempFolder(QStringLiteral("healthy"));
    testsupport::seedCaptureLog(healthyRoot, 2);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* stalled = w.Logs().GetLogRecorder(1);
    CLogRecorder* healthy = w.Logs().GetLogRecorder(2);
    ASSERT_TRUE(stalled && healthy);
    ASSERT_TRUE(stalled->StartLogging());
    ASSERT_TRUE(healthy->StartLogging());
    int stalledClosed = 0;
    int healthyClosed = 0;
    QObject::connect(stalled, &CLogRecorder::SegmentClosed, stalled, [&] { ++stalledClosed; });
    QObject::connect(healthy, &CLogRecorder::SegmentClosed, healthy, [&] { ++healthyClosed; });
    // The clock runs on, 100 ms a turn of the loop; while the disk stalls, up to log 2's roll-over
    // only (log 1's writer queue, which waits for room on the simulated clock, is not filled).
    int turns = 0;
    bool frozen = false;
    QTimer clock;
    clock.setInterval(5);
    QObject::connect(&clock, &QTimer::timeout, &clock, [&] {
        ++turns;
        if (!frozen || healthyClosed == 0)
            platform::Clock::advance(100);
    });
    clock.start();
    // Both take audio in the 10:00 segment first.
    ASSERT_TRUE(testsupport::pollUntil([&] { return turns >= 30 && !stalled->Busy() && !healthy->Busy(); }, 60000));

    stall::freeze();
    {
        const stall::ThawAfter safety(kSafetyThawMs);
        frozen = true;
        const int frozenAt = turns;
        // Past 10:01:00, until log 2 has closed its segment there, and the loop turns on.
        ASSERT_TRUE(testsupport::pollUntil([&] { return healthyClosed >= 1; }, 4 * kSafetyThawMs));
        const int closedAt = turns;
        ASSERT_TRUE(testsupport::pollUntil([&] { return turns - closedAt >= 50; }, 4 * kSafetyThawMs));
        EXPECT_GE(closedAt - frozenAt, 450) << "the clock passed the boundary while the disk stalled";
        EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(stalledClosed, 0) << "log 1's close waits for its disk";
        stall::thaw();
        frozen = false;
    }
    ASSERT_TRUE(testsupport::pollUntil([&] { return stalledClosed >= 1 && !stalled->Busy(); }, 60000));
    clock.stop();
    EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join(QLatin1Char('\n')).toStdString();
    const QStringList stalledInf = hourFiles(stall::root() + QStringLiteral("/Log1"));
    const QStringList healthyInf = hourFiles(healthyRoot + QStringLiteral("/Log2"));
    ASSERT_EQ(stalledInf.size(), 1);
    ASSERT_EQ(healthyInf.size(), 1);
    for (const char* key : {"StandardAudioAt", "ArchiveAudioAt", "DeleteAudioAt"}) {
        const QString value = platform::IniFile::readString(stalledInf[0], QStringLiteral("ActionDates"), QLatin1String(key), {});
        EXPECT_FALSE(value.isEmpty()) << key;
        EXPECT_EQ(value, platform::IniFile::readString(healthyInf[0], QStringLiteral("ActionDates"), QLatin1String(key), {})) << key;
    }

    for (CLogRecorder* r : {stalled, healthy}) {
        r->StopLogging();
        r->WaitUntilStopped();
    }
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// A 16-bit mono WAV of a few seconds of silence as a killed writer leaves it: its sizes never written.
QByteArray killedWav()
{
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    const QByteArray fmt = QByteArray::fromHex("0100" "0100") + le32(44100) + le32(44100 * 2) + QByteArray::fromHex("0200" "1000");
    return "RIFF" + le32(0) + "WAVE" + "fmt " + le32(16) + fmt + "data" + le32(0) + QByteArray(5 * 44100 * 2, '\0');
}

// A start of log 1 whose folder holds a segment a killed run left unfinished in an hour it never
// wrote the information file of: the writer recovers it, and the disk stops answering before the
// event loop takes what it found. The loop applies it without waiting on the disk; the hour's file
// is written by the writer once the disk answers again.
TEST_F(ProgramStall, ARecoveryAppliedWhileALogsDiskStallsNeverWaitsForIt)
{
    if (stall::ranInChild())
        return;
    const QTimeZone zone = platform::Clock::timeZone();
    platform::Clock::setTimeZone(QTimeZone::utc());
    testsupport::seedCaptureLog(stall::root(), 1);
    const QString nine = stall::root() + QStringLiteral("/Log1/20250601/0900");
    ASSERT_TRUE(QDir().mkpath(nine));
    {
        QFile killed(nine + QStringLiteral("/.091500a.wav.part"));
        ASSERT_TRUE(killed.open(QIODevice::WriteOnly));
        ASSERT_GT(killed.write(killedWav()), 0);
    }
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
    ASSERT_TRUE(recorder);
    QStringList history;
    QObject::connect(recorder, &CLogRecorder::AddToEventHistoryEvent, recorder, [&](const QString& line) { history << line; });
    // The writer tells when it has done the recovery (its next command is the start's segment);
    // the loop has not taken the answer yet, for it does not turn until then.
    std::mutex mutex;
    std::condition_variable told;
    bool recoveredByWriter = false;
    recorder->setTestGate(CLogRecorder::Gate::Writer, [&] {
        {
            const std::lock_guard lock(mutex);
            recoveredByWriter = true;
        }
        told.notify_all();
    });
    ASSERT_TRUE(recorder->StartLogging());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(told.wait_for(lock, std::chrono::seconds(60), [&] { return recoveredByWriter; }));
    }
    recorder->setTestGate(CLogRecorder::Gate::Writer, {});
    stall::freeze();
    {
        const stall::ThawAfter safety(kSafetyThawMs);
        ASSERT_TRUE(testsupport::pollUntil([&] { return history.contains(QStringLiteral("Recovered: 091500a.wav")); }, 4 * kSafetyThawMs))
            << history.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join(QLatin1Char('\n')).toStdString();
        stall::thaw();
    }
    recorder->StopLogging();
    recorder->WaitUntilStopped();
    ASSERT_TRUE(testsupport::pollUntil([&] { return !recorder->Busy(); }, 60000));
    EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join(QLatin1Char('\n')).toStdString();
    const QString inf = nine + QStringLiteral("/090000.INF");
    const QString due = QDateTime(QDate(2025, 6, 1), QTime(9, 0), QTimeZone::utc())
                            .addSecs(qint64(recorder->Log()->DeleteHours() + 1) * 3600)
                            .toString(QStringLiteral("yyyy-MM-dd hh:00"));
    EXPECT_EQ(platform::IniFile::readString(inf, QStringLiteral("ActionDates"), QStringLiteral("DeleteAudioAt"), {}), due);
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    platform::Clock::setTimeZone(zone);
}

// The disk space planner opened from the menu while log 1's disk stops answering: it shows at once,
// the event loop never waiting on the disk, with log 2's drive as its look-up found it and log 1 on
// a drive not known yet, whose size is not known; once the disk answers, log 1 is on its own drive.
TEST_F(ProgramStall, ThePlannerOpenedWhileALogsDiskStallsShowsWhatIsKnown)
{
    if (stall::ranInChild())
        return;
    testsupport::seedCaptureLog(stall::root(), 1);
    const QString healthyRoot = testsupport::makeTempFolder(QStringLiteral("healthy"));
    testsupport::seedCaptureLog(healthyRoot, 2);
    const QString stalledDrive = QStorageInfo(stall::root()).rootPath();
    const QString healthyDrive = QStorageInfo(healthyRoot).rootPath();
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();

    stall::freeze();
    const stall::ThawAfter safety(kSafetyThawMs);
    bool shown = false;
    QStringList drivesWhileStalled;
    QString shownCapacityWhileStalled;
    QStringList drivesAfter;
    QStringList loopWaitsWhileStalled;
    QTimer whenShown;
    whenShown.setInterval(10);
    QObject::connect(&whenShown, &QTimer::timeout, &whenShown, [&] {
        frmDiskSpaceCalc* planner = shownWindow<frmDiskSpaceCalc>();
        if (!planner)
            return;
        whenShown.stop();
        shown = true;
        DiskSpacePlannerModel& model = planner->uDiskSpaceCalc1()->model();
        // Log 2's look-up answers while log 1's is held.
        EXPECT_TRUE(testsupport::pollUntil([&] { return model.drives().contains(healthyDrive); }, 30000));
        drivesWhileStalled = model.drives();
        model.selectDrive(QString::fromLatin1(DiskSpacePlannerModel::kUnknownDrive));
        shownCapacityWhileStalled = model.capacityText();
        loopWaitsWhileStalled = stall::loopWaits();
        stall::thaw();
        EXPECT_TRUE(testsupport::pollUntil([&] { return !model.drives().contains(QString::fromLatin1(DiskSpacePlannerModel::kUnknownDrive)); }, 30000));
        drivesAfter = model.drives();
        planner->close();
    });
    whenShown.start();
    w.menuAction(QStringLiteral("mnuSettingsDSC"))->trigger();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(loopWaitsWhileStalled.isEmpty()) << loopWaitsWhileStalled.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(drivesWhileStalled, (QStringList{QString::fromLatin1(DiskSpacePlannerModel::kUnknownDrive), healthyDrive}));
    EXPECT_EQ(shownCapacityWhileStalled, QStringLiteral("Unknown"));
    QStringList expected{stalledDrive, healthyDrive};
    expected.removeDuplicates();
    EXPECT_EQ(drivesAfter, expected);
    EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// Log 1 on the stalling disk, log 2 on a healthy one, and the deletion's question answered "DELETE":
// log 1's folder.
QString seedLogToDelete()
{
    testsupport::seedCaptureLog(stall::root(), 1);
    testsupport::seedCaptureLog(testsupport::makeTempFolder(QStringLiteral("healthy")), 2);
    GeneralUtilities::SetMessageBoxHandler([](const QString&, const QStringList& buttons, const QString&, int) {
        return buttons.contains(QStringLiteral("DELETE")) ? QStringLiteral("DELETE") : QString();
    });
    return stall::root() + QStringLiteral("/Log1");
}

// Delete Log from the menu for log 1, its chooser answered as the operator would: the command
// waits with the event loop turning (the healthy log takes its audio) and nothing waits on the disk.
void deleteLogOneFromTheMenu(frmAVCapture& w, CLogRecorder& healthy, const char* what)
{
    bool asked = false;
    bool deleteReturned = false;
    QTimer chooser;
    chooser.setInterval(10);
    QObject::connect(&chooser, &QTimer::timeout, &chooser, [&] {
        frmDisableLog* window = shownWindow<frmDisableLog>();
        if (!window)
            return;
        chooser.stop();
        window->cboStreams->setCurrentIndex(window->cboStreams->findData(1));
        asked = true;
        window->cmdDisable->click();   // returns once the deletion is done
        deleteReturned = true;
        if (window->isVisible())
            window->cmdClose->click();
    });
    chooser.start();
    const TurnsWhileStalled turns(healthy, deleteReturned, asked);
    w.menuAction(QStringLiteral("mnuFileRemoveLogs"))->trigger();
    GeneralUtilities::SetMessageBoxHandler({});
    ASSERT_TRUE(deleteReturned);
    ASSERT_TRUE(testsupport::pollUntil([&] { return turns.done(); }, kSafetyThawMs));
    turns.expectTheCommandWaitedWithTheLoopTurning(what);
    EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join(QLatin1Char('\n')).toStdString();
}

// Delete Log from the menu for log 1, recording on a disk that stops answering, while log 2
// records on: the stop, the letting go of its files and the removal of its folder wait for the
// disk with the event loop turning (log 2 takes its audio), never waiting on the disk itself, and
// once the disk goes on the folder is gone and log 2 still records.
TEST_F(ProgramStall, DeleteLogOfALogWhoseDiskStallsWaitsWithTheLoopTurning)
{
    if (stall::ranInChild())
        return;
    const QString folder = seedLogToDelete();
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    CLogRecorder* stalled = w.Logs().GetLogRecorder(1);
    CLogRecorder* healthy = w.Logs().GetLogRecorder(2);
    ASSERT_TRUE(stalled && healthy);
    ASSERT_TRUE(stalled->StartLogging());
    ASSERT_TRUE(healthy->StartLogging());

    stall::freeze();
    const stall::ThawAfter safety(kSafetyThawMs);
    ASSERT_NO_FATAL_FAILURE(deleteLogOneFromTheMenu(w, *healthy, "the deletion"));
    EXPECT_FALSE(stalled->Stream()->Running);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the deletion left the folder";
    EXPECT_TRUE(healthy->Stream()->Running);

    healthy->StopLogging();
    healthy->WaitUntilStopped();
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// Log 1 stops, and its disk stops answering once the stop's files are closed, before the event loop
// hears of it; then Delete Log for it from the menu. The claim on its folder is let go after the stop
// (an unlock and a close, each a request to a share's server) off the loop: the loop turns on (log
// 2 takes its audio) and makes no call on the disk, and once the disk goes on the folder is gone.
TEST_F(ProgramStall, TheClaimOfAStoppedLogIsLetGoOffTheLoopAsItIsDeleted)
{
    if (stall::ranInChild())
        return;
    const QString folder = seedLogToDelete();
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    CLogRecorder* stalled = w.Logs().GetLogRecorder(1);
    CLogRecorder* healthy = w.Logs().GetLogRecorder(2);
    ASSERT_TRUE(stalled && healthy);
    ASSERT_TRUE(stalled->StartLogging());
    ASSERT_TRUE(healthy->StartLogging());

    stalled->StopLogging();
    // The freeze comes on the writer after the stop's files: the loop, held here until it is in
    // place, then hears of the stop with the disk not answering.
    std::mutex mutex;
    std::condition_variable changed;
    bool frozen = false;
    stalled->RunOnWriterThen(
        [&] {
            stall::freeze();
            {
                const std::lock_guard lock(mutex);
                frozen = true;
            }
            changed.notify_all();
        },
        {});
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(kSafetyThawMs), [&] { return frozen; }));
    }
    const stall::ThawAfter safety(kSafetyThawMs);
    ASSERT_NO_FATAL_FAILURE(deleteLogOneFromTheMenu(w, *healthy, "the deletion after the stop"));
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the deletion left the folder";
    EXPECT_TRUE(healthy->Stream()->Running);

    healthy->StopLogging();
    healthy->WaitUntilStopped();
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// The program's loop is told to end while the operator's start of log 1 waits for its stalled
// disk: the wait ends at once, the start is refused and said, the loop never waits on the disk
// (nor joins what works on it), and once the disk goes on the writer's late answer starts nothing
// and writes into no frame of the start's.
TEST_F(ProgramStall, AStartWaitingForAStalledDiskGivesUpWhenTheLoopEnds)
{
    if (stall::ranInChild())
        return;
    testsupport::seedCaptureLog(stall::root(), 1);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* stalled = w.Logs().GetLogRecorder(1);
    ASSERT_TRUE(stalled);

    stall::freeze();
    // Were the start to wait on the disk, only this would let it go.
    stall::ThawAfter safety(kSafetyThawMs);
    bool returnedWhileStalled = false;
    bool started = false;
    QString refused;
    QTimer::singleShot(0, stalled, [&] {
        // Once the start waits: the program's end.
        QTimer::singleShot(0, stalled, [] { QCoreApplication::exit(0); });
        try {
            started = stalled->StartLogging();
        } catch (const RaisedError& e) {
            refused = e.Description;
        }
        returnedWhileStalled = !safety.thawed();
        safety.cancel();
        stall::thaw();
    });
    QCoreApplication::exec();
    EXPECT_TRUE(returnedWhileStalled);
    EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(started);
    EXPECT_TRUE(refused.contains(QStringLiteral("did not answer in time"))) << refused.toStdString();
    ASSERT_TRUE(testsupport::pollUntil([&] { return !stalled->Busy(); }, kSafetyThawMs));
    EXPECT_FALSE(stalled->Stream()->Running);
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// The data folder on the stalling disk: the DLS server's events go into the access log's day file
// from a worker. The window's text shows them at once, the loop turns on and never calls on the
// disk, and the file holds them, in order, once the disk goes on.
TEST_F(ProgramStall, TheDlsAccessLogIsWrittenOffTheLoop)
{
    if (stall::ranInChild())
        return;
    const QString data = stall::root() + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(data));
    qputenv("ARVO_CAPTURE_DATA", QFile::encodeName(data));
    testsupport::seedCaptureLog(testsupport::makeTempFolder(QStringLiteral("healthy")), 1);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    ASSERT_TRUE(w.Dls());
    ZirAccessLog& accessLog = w.Dls()->AccessLog();
    ASSERT_TRUE(accessLog.Folder().startsWith(stall::root()));
    ASSERT_TRUE(ZirAccessLog::WaitForFiles(kSafetyThawMs));

    stall::freeze();
    QStringList loopWaits;
    {
        const stall::ThawAfter safety(kSafetyThawMs);
        accessLog.WriteSetDLS(QStringLiteral("News"), QStringLiteral("Now playing"));
        accessLog.WriteClearDLS(QStringLiteral("News"));
        EXPECT_TRUE(accessLog.Text().endsWith(QStringLiteral("Cleared DLS Text for service News\r\n")));
        EXPECT_TRUE(loopTurned(40));
        loopWaits = stall::loopWaits();
        stall::thaw();
    }
    EXPECT_TRUE(loopWaits.isEmpty()) << loopWaits.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(ZirAccessLog::WaitForFiles(kSafetyThawMs));
    QFile day(accessLog.FileFor(platform::Clock::now().date()));
    ASSERT_TRUE(day.open(QIODevice::ReadOnly));
    const QByteArray written = day.readAll();
    EXPECT_TRUE(written.endsWith("Set DLS Text for service News set to: Now playing\r\n\r\n"
                                 "10:00:10   Cleared DLS Text for service News\r\n\r\n"))
        << written.constData();
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// The data folder on the stalling disk: the main window's load returns while the disk stalls, with
// the loop turning and never calling on the disk (the remote access logs' folder is looked at and
// made on a worker), and the folder is there once the disk goes on. A folder that cannot be made
// (a file of that name in its place) is said in the error list, with the failing call's error.
TEST_F(ProgramStall, TheLoadMakesTheRemoteAccessLogsFolderOffTheLoop)
{
    if (stall::ranInChild())
        return;
    struct Case {
        const char* name;
        bool fileInItsPlace;
    };
    const Case cases[] = {{"a folder made", false}, {"a file in its place", true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::resetCaptureProgram(QStringLiteral("in:ramp:frames"));
        const QString data = stall::root() + QStringLiteral("/data%1").arg(++n);
        const QString remote = data + QStringLiteral("/Remote Access Logs");
        ASSERT_TRUE(QDir().mkpath(data));
        if (c.fileInItsPlace) {
            QFile file(remote);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        qputenv("ARVO_CAPTURE_DATA", QFile::encodeName(data));
        testsupport::seedCaptureLog(testsupport::makeTempFolder(QStringLiteral("healthy")), 1);
        CaptureProgram program;
        frmAVCapture& w = program.window();

        bool loaded = false;
        stall::freeze();
        {
            const stall::ThawAfter safety(kSafetyThawMs);
            loaded = w.Load();
            // The loop turns on after the load with the disk still stalled.
            ASSERT_TRUE(loopTurned(40));
            EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join(QLatin1Char('\n')).toStdString();
            stall::thaw();
        }
        EXPECT_TRUE(loaded);
        const QString said = QStringLiteral("Could not create Remote Log folder in : ") + remote + QStringLiteral(" Error:");
        if (c.fileInItsPlace) {
            ASSERT_TRUE(testsupport::pollUntil([&] { return ErrorList::instance().text().contains(said); }, kSafetyThawMs))
                << ErrorList::instance().text().toStdString();
            const QString error = ErrorList::instance().text().section(said, 1).section(QLatin1Char('\n'), 0, 0).trimmed();
            EXPECT_GT(error.toInt(), 0) << error.toStdString();
            EXPECT_TRUE(QFileInfo(remote).isFile());
        } else {
            ASSERT_TRUE(testsupport::pollUntil([&] { return QFileInfo(remote).isDir(); }, kSafetyThawMs));
            EXPECT_FALSE(ErrorList::instance().text().contains(said)) << ErrorList::instance().text().toStdString();
        }
        EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    }
}

// Log 1 on the stalling disk: its settings' log folder Browse opens the file dialog with the loop
// turning and never calling on the disk. The log's folder does not answer, so the dialog starts at
// the root of the local file system and says which folder did not answer.
TEST_F(ProgramStall, AFolderDialogWhoseStartFolderStallsOpensElsewhereAndSaysSo)
{
    if (stall::ranInChild())
        return;
    testsupport::seedCaptureLog(stall::root(), 1);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    frmLogControl* logWindow = nullptr;
    for (const auto& slot : w.Logs().windows())
        if (auto* s = dynamic_cast<LogControlSlot*>(slot.get()); s && slot->logNum() == 1)
            logWindow = s->Form();
    ASSERT_NE(logWindow, nullptr);
    logWindow->cmdSettings->Click();
    QPointer<frmLogSettings> settings = frmLogSettings::openFor(1);
    ASSERT_TRUE(settings);
    const QString logFolder = settings->lblLogPath()->text();
    ASSERT_EQ(logFolder, stall::root() + QStringLiteral("/Log1"));

    // What the dialog showed as it came up, the loop's turns before it and its calls on the disk.
    struct Seen {
        bool dialog = false;
        QString folder;
        QString notice;
        QStringList loopWaits;
    } seen;
    int turnsBefore = 0;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(top);
            if (!dialog || !dialog->isVisible())
                continue;
            seen.dialog = true;
            seen.folder = dialog->directory().absolutePath();
            if (auto* notice = dialog->findChild<QLabel*>(QStringLiteral("startFolderNotice")); notice && notice->isVisible())
                seen.notice = notice->text();
            seen.loopWaits = stall::loopWaits();
            watch.stop();
            dialog->reject();
            return;
        }
        ++turnsBefore;
    });
    stall::freeze();
    {
        const stall::ThawAfter safety(kSafetyThawMs);
        watch.start();
        settings->cmdChooseLogPath()->click();
        watch.stop();
        stall::thaw();
    }
    EXPECT_TRUE(seen.dialog);
    EXPECT_TRUE(seen.loopWaits.isEmpty()) << seen.loopWaits.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(turnsBefore, 0) << "the loop did not turn while the start folder was looked at";
    EXPECT_EQ(seen.folder, QDir::rootPath());
    EXPECT_TRUE(seen.notice.contains(logFolder) && seen.notice.contains(QStringLiteral("did not answer")))
        << seen.notice.toStdString();
    EXPECT_EQ(settings->lblLogPath()->text(), logFolder) << "a cancelled Browse changed the log's folder";
    EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join(QLatin1Char('\n')).toStdString();
    settings->close();
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

}  // namespace

namespace {

// The stop (SIGTERM) while the operator's start of log 1 waits for its stalled disk, log 2
// recording on another disk: the start's wait ends at once and the start is refused (its later
// waits end at once too), and the program closes in order while the disk still stalls (log 2
// stopped, the stop's bound begun), not after the start's own bound. Were the start to hold the
// close, only the safety thaw would let it go, well before that bound ends the start.
TEST_F(ProgramStall, AStopEndsAWindowsWaitForAStalledDiskAtOnce)
{
    static_assert(kSafetyThawMs / 2 < CLogRecorder::kWriterAnswerMs);
    if (stall::ranInChild())
        return;
    testsupport::seedCaptureLog(stall::root(), 1);
    testsupport::seedCaptureLog(testsupport::makeTempFolder(QStringLiteral("healthy")), 2);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    program.QuitWhenUnloaded();
    program.BoundTheStop();
    ASSERT_TRUE(w.Load());
    w.show();
    TerminationSignals termination;
    program.CloseOnTermination(termination);
    CLogRecorder* stalled = w.Logs().GetLogRecorder(1);
    CLogRecorder* healthy = w.Logs().GetLogRecorder(2);
    ASSERT_TRUE(stalled && healthy);
    ASSERT_TRUE(healthy->StartLogging());
    const std::shared_ptr<CStream> healthyStream = healthy->Stream();   // the recorder goes with the unload

    stall::freeze();
    stall::ThawAfter safety(kSafetyThawMs / 2);
    // The signal once the start waits with the loop turning.
    QElapsedTimer sinceSignal;
    QTimer signalOnceWaiting;
    signalOnceWaiting.setInterval(10);
    QObject::connect(&signalOnceWaiting, &QTimer::timeout, [&] {
        if (LoopWait::Waiting() == 0)
            return;
        signalOnceWaiting.stop();
        sinceSignal.start();
        ::raise(SIGTERM);
    });
    bool startReturned = false;
    bool returnedWhileStalled = false;
    bool started = false;
    QString refused;
    QTimer::singleShot(0, stalled, [&] {
        signalOnceWaiting.start();
        try {
            started = stalled->StartLogging();
        } catch (const RaisedError& e) {
            refused = e.Description;
        }
        startReturned = true;
        returnedWhileStalled = !safety.thawed();
    });
    const int rc = QApplication::exec();
    const double seconds = sinceSignal.isValid() ? double(sinceSignal.elapsed()) / 1000.0 : -1;
    const bool closedWhileStalled = !safety.thawed();
    safety.cancel();
    stall::thaw();

    std::printf("the stop closed the program %.1f s after SIGTERM, the start of log 1 waiting for its stalled disk\n", seconds);
    EXPECT_TRUE(sinceSignal.isValid()) << "the start never waited";
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(startReturned);
    EXPECT_TRUE(returnedWhileStalled) << "the start waited for the disk after the stop";
    EXPECT_TRUE(closedWhileStalled) << "the close waited for the disk";
    EXPECT_FALSE(started);
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_TRUE(w.isUnloaded());
    EXPECT_FALSE(healthyStream->Running);
    EXPECT_TRUE(ProgramThreads::Stopping());
    EXPECT_TRUE(LoopWait::EndedForTheStop());
    EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join(QLatin1Char('\n')).toStdString();
}

}  // namespace
