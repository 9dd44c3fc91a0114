// The capture program as built, on a desktop of the test's own (Xvfb with openbox), stopped as a
// service manager stops it while a box or window of its start waits for the operator: the SIGTERM
// ends it in order within a bound, with the status of any orderly stop (0) and the settings store
// as it was before the start. ARVO_TEST_HARVESTOR names another build's program to run instead.
#include "capture/shell/core/capturecommandline.h"
#include "capture/shell/core/singleinstance.h"
#include "platform/registry/registrystore.h"
#include "shared/general/settingskeys.h"
#include "testsupport/desktopwindows.h"
#include "testsupport/owndesktop.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

using namespace SettingsKeys;

constexpr int kShownMs = 60000;   // a loaded machine takes its time to start the program
constexpr int kEndMs = 30000;     // the bound: a service manager's stop waits that long, then kills

// One start of the program: a store, data and state folders of its own, the tone as its one sound
// card, the desktop's display.
struct Start {
    QString folder;
    QString registry;
    QString program = qEnvironmentVariable("ARVO_TEST_HARVESTOR", QStringLiteral(HARVESTOR_PROGRAM));
    QProcessEnvironment env;
    std::unique_ptr<SingleInstance> otherCopy;

    explicit Start(const QString& display)
    {
        folder = testsupport::makeTempFolder(QStringLiteral("start"));
        registry = folder + QStringLiteral("/registry.ini");
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ARVO_REGISTRY_FILE"), registry);
        env.insert(QStringLiteral("ARVO_VIRTUAL_DEVICES"), QStringLiteral("in:tone:440;out:sink"));
        env.insert(QStringLiteral("ARVO_NO_ALSA_CARDS"), QStringLiteral("1"));
        env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), folder + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), folder + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/xdgdata"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    // The store as a station's: one value in the program's key (no log yet).
    void soundStore() const
    {
        platform::RegistryStore store(registry);
        store.setValue(kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0);
        store.setValue(kCaptureKey, QStringLiteral("LogCount"), 1);
    }
    // The store's bytes, or none when it does not exist.
    std::optional<QByteArray> storeBytes() const
    {
        QFile f(registry);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    }
};

// The program run from a folder of the start's own (a link to the built file, else a copy), which
// is the folder it takes its update notice from.
bool runFromOwnFolder(Start& start)
{
    const QString own = start.folder + QStringLiteral("/bin/harvestor");
    if (!QDir().mkpath(start.folder + QStringLiteral("/bin")))
        return false;
    if (::link(QFile::encodeName(start.program).constData(), QFile::encodeName(own).constData()) != 0
        && !QFile::copy(start.program, own))
        return false;
    start.program = own;
    return true;
}

struct BoxCase {
    const char* name;
    QStringList arguments;
    // The store and files the start finds.
    std::function<void(Start&)> prepare;
    // The window that waits when the signal comes.
    QString title;
    bool modal = true;
    // The first-run wizard is closed from its title bar first (the box then asks whether to go on).
    bool afterClosingTheWizard = false;
    // The store is the program's to write back at its end (the main window was up).
    bool storeWrittenBack = false;
    // A box with no window to stand over: centred in the free area.
    bool centred = true;
};

// What keeps `frame` from standing centred in `area` (a pixel either way for an odd length, moved in
// where it is larger); empty when it does.
std::string offCentre(const QRect& frame, const QRect& area)
{
    const QString where = QStringLiteral("%1,%2 %3 x %4 in %5,%6 %7 x %8")
                              .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                              .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
    if (frame.isEmpty() || !area.contains(frame))
        return "not whole in the free area: " + where.toStdString();
    if (std::abs(frame.center().x() - area.center().x()) > 1 || std::abs(frame.center().y() - area.center().y()) > 1)
        return "not centred: " + where.toStdString();
    return {};
}

}  // namespace

// Every box and window that waits for the operator before the main window takes over, and the
// update notice beside it: each box stands centred in the free area, and SIGTERM while it is shown
// ends the program in order.
TEST(HarvestorStartUpBoxes, EachEndsTheProgramInOrderOnSigterm)
{
    // The small station's screen at 144 dots per inch, where a box left to the window manager stood
    // in the screen's corner.
    testsupport::OwnDesktop desktop(1024, 768, 144);
    ASSERT_TRUE(desktop.running()) << desktop.problem().toStdString();
    testsupport::DesktopWindows windows(desktop.display());
    ASSERT_TRUE(windows.connected());

    const QString wizardTitle = kProgramTitle + QStringLiteral(" Setup Wizard");
    const QList<BoxCase> cases = {
        {"no sound card", {},
         [](Start& s) { s.env.insert(QStringLiteral("ARVO_VIRTUAL_DEVICES"), QStringLiteral("out:sink")); }, kProgramTitle},
        {"another copy runs", {},
         [](Start& s) {
             s.otherCopy = std::make_unique<SingleInstance>(s.registry);
             ASSERT_EQ(s.otherCopy->acquire(), SingleInstance::Result::Acquired) << s.otherCopy->problem().toStdString();
         },
         kProgramTitle},
        {"the usage", {QStringLiteral("/?")}, {}, CaptureCommandLine::usageTitle()},
        {"a damaged store", {},
         [](Start& s) { platform::RegistryStore(s.registry).setValue(kCaptureKey + QStringLiteral("\\Logger1"), QStringLiteral("Enabled"), 1); },
         kProgramTitle},
        {"the backup's folder chooser", {QStringLiteral("/RESTOREBACKUP")}, [](Start& s) { s.soundStore(); },
         QStringLiteral("Select the backup to restore from:"), true, false, false, false},
        {"the forced wizard's question", {QStringLiteral("/FORCEWIZARD")}, [](Start& s) { s.soundStore(); }, kProgramTitle},
        {"the first-run wizard", {}, {}, wizardTitle, true, false, false, false},
        {"whether to go on without the wizard", {}, {}, kProgramTitle, true, true},
        {"the update notice", {},
         [](Start& s) {
             s.soundStore();
             ASSERT_TRUE(runFromOwnFolder(s));
             QFile notice(QFileInfo(s.program).absolutePath() + QStringLiteral("/Updates.rtf"));
             ASSERT_TRUE(notice.open(QIODevice::WriteOnly));
             notice.write("{\\rtf1 {\\b New in this version}\\par Nothing.}");
         },
         QStringLiteral("Update Information"), false, false, true, false},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start start(desktop.display());
        if (c.prepare)
            c.prepare(start);
        if (::testing::Test::HasFatalFailure())
            return;
        const std::optional<QByteArray> storeBefore = start.storeBytes();
        QProcess program;
        program.setProcessEnvironment(start.env);
        program.setWorkingDirectory(start.folder);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start(start.program, QStringList{QStringLiteral("/debug")} + c.arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
        const qint64 pid = program.processId();
        auto shown = [&](const QString& title, bool modal) {
            return testsupport::pollUntil(
                [&] {
                    const testsupport::DesktopWindow w = windows.titled(pid, title);
                    return program.state() == QProcess::NotRunning || (w.id && (w.modal || !modal));
                },
                kShownMs)
                && program.state() == QProcess::Running;
        };
        if (c.afterClosingTheWizard) {
            ASSERT_TRUE(shown(wizardTitle, true)) << "the first-run wizard never showed";
            windows.close(windows.titled(pid, wizardTitle));
            ASSERT_TRUE(testsupport::pollUntil([&] { return !windows.titled(pid, wizardTitle).id; }, kShownMs))
                << "the wizard did not close from its title bar";
        }
        ASSERT_TRUE(shown(c.title, c.modal)) << "\"" << c.title.toStdString() << "\" never showed";
        if (c.centred) {
            // Where the eye is: in the middle of the free area (not in the screen's corner), once the
            // window manager has framed it.
            std::string problem;
            const QRect area = desktop.screenRect(0) & desktop.workArea();
            testsupport::pollUntil([&] {
                problem = offCentre(windows.frame(windows.titled(pid, c.title)), area);
                return problem.empty();
            }, kShownMs);
            EXPECT_EQ(problem, "");
        }

        ::kill(pid_t(pid), SIGTERM);
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        const bool ended = program.waitForFinished(kEndMs);
        if (!ended) {
            program.kill();
            program.waitForFinished(kEndMs);
        }
        EXPECT_TRUE(ended) << "still running " << kEndMs / 1000 << " s after SIGTERM";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        if (!c.storeWrittenBack) {
            EXPECT_EQ(start.storeBytes(), storeBefore) << "the settings store changed";
        }
    }
}
