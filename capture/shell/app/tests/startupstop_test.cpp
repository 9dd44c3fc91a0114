// A termination signal while the program starts, in the program's own start-up wiring with a real
// signal handler: the windows of the start that a process test cannot reach from outside (a box the
// first-run wizard opens over itself, the automatic logon reminder) close without an answer, and
// the start ends without writing what the operator did not confirm.
#include "capture/options/core/autologonprovider.h"
#include "capture/options/windows/frmautologon.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/app/startupstop.h"
#include "capture/shell/core/capturestartup.h"
#include "capture/shell/core/shellstate.h"
#include "capture/shell/core/terminationsignals.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "capture/wizard/windows/frmwizard.h"
#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "shared/general/settingskeys.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <unistd.h>

namespace {

using namespace SettingsKeys;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// One window of the start that waits for the operator.
struct WaitingWindow {
    const char* name;
    // Shows it as the start does (returns once it has closed); false when the start goes on.
    std::function<bool(CaptureStartup&)> show;
    // The window on top, on each turn of the loop until the signal is sent: true when it is the
    // one to signal at (a step towards it may be taken here).
    std::function<bool(QWidget& top)> reached;
    // What the operator did not confirm stays unwritten.
    std::function<void()> expectUnwritten;
};

}  // namespace

TEST(StartUpStop, ClosesTheWindowThatWaitsAndEndsTheStartWritingNothing)
{
    const QString root = testsupport::makeTempFolder(QStringLiteral("root"));
    const QString daemonConf = root + QStringLiteral("/etc/gdm3/daemon.conf");
    bool pressing = false;
    const QList<WaitingWindow> windows = {
        {"a box the first-run wizard opens over itself",
         [](CaptureStartup& startup) { return startup.DelayAndWizard(); },
         [&pressing](QWidget& top) {
             // Next, page after page: leaving the e-mail page without a server warns in a box.
             if (auto* wizard = qobject_cast<frmWizard*>(&top); wizard && !pressing) {
                 pressing = true;
                 QTimer::singleShot(0, wizard, [wizard, &pressing] {
                     wizard->MainAVWizard->navButton(3)->click();
                     pressing = false;
                 });
             }
             return qobject_cast<QMessageBox*>(&top) != nullptr;
         },
         [] { EXPECT_FALSE(platform::RegistryStore::instance().keyExists(kCaptureKey)); }},
        {"the automatic logon reminder",
         [&root](CaptureStartup&) {
             frmAutoLogon reminder(nullptr, root);
             reminder.run();
             return reminder.result() == QDialog::Accepted;
         },
         [](QWidget& top) { return qobject_cast<frmAutoLogon*>(&top) != nullptr; },
         [&daemonConf] {
             EXPECT_EQ(readAll(daemonConf), QByteArray("[daemon]\n"));
             EXPECT_EQ(AutoLogonProvider::NoReminder(), 0);
         }},
    };
    for (const WaitingWindow& w : windows) {
        SCOPED_TRACE(w.name);
        testsupport::freshFirstRunStation();
        platform::RegistryStore::instance().deleteKey(kAutoLogonKey);
        put(root + QStringLiteral("/etc/X11/default-display-manager"), "/usr/sbin/gdm3\n");
        put(daemonConf, "[daemon]\n");
        ASSERT_TRUE(frmAutoLogon::ShouldDisplay(root));
        pressing = false;

        CaptureStartup startup;
        CaptureProgram::PrepareStartup(startup, true);
        ASSERT_TRUE(startup.Preflight({QStringLiteral("/DISABLEEXCEPTIONHANDLER"), QStringLiteral("/DISABLETIMERS")}));
        ShellState::setSwitches(startup.commandLine());
        TerminationSignals termination;
        StartUpStop stop(termination, startup);

        QStringList seen;   // the windows on top in turn: their titles, a box's text
        bool signalled = false;
        QTimer look;
        const QDeadlineTimer deadline(60000);
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget* top = QApplication::activeModalWidget();
            if (top) {
                auto* box = qobject_cast<QMessageBox*>(top);
                const QString shown = box ? box->text() : top->windowTitle();
                if (seen.isEmpty() || seen.last() != shown)
                    seen << shown;
            }
            if (top && !signalled && w.reached(*top)) {
                signalled = true;
                ::kill(::getpid(), SIGTERM);
            }
            if (deadline.hasExpired() && top) {
                ADD_FAILURE() << "\"" << top->windowTitle().toStdString() << "\" still open a minute on";
                if (auto* d = qobject_cast<QDialog*>(top))
                    d->done(QDialog::Rejected);
            }
        });
        look.start(10);
        const bool wentOn = w.show(startup);
        look.stop();
        EXPECT_TRUE(signalled) << "never reached; shown: " << seen.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(wentOn);
        EXPECT_EQ(stop.signal(), SIGTERM);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Nothing more is asked once the stop came.
        EXPECT_FALSE(seen.join(QLatin1Char('\n')).contains(QStringLiteral("Do you wish to continue loading")))
            << seen.join(QLatin1Char('\n')).toStdString();
        w.expectUnwritten();
        startup.Finish();
        ShellState::setSwitches(CaptureCommandLine());
    }
    platform::WaveDevices::useDefaultDeclarations();
}
