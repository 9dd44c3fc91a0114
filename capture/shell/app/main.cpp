// harvestor: the capture program. Records every configured log from its sound card, watches the
// system and shuts down in order on the operator's close, the end of the session or SIGTERM.
// Runs offscreen when there is no display; boxes are then written to the debug log and stderr
// and answered with their default button.
//
// SIGTERM, SIGINT and SIGHUP end it in order from the first line of main on: held back there until
// their handler is in place, then acted on by StartUpStop while the program starts and by the main
// window's close once it runs. One that comes before main, while the loader maps the program's
// shared libraries, ends it by the default action, as it ends any program: nothing is open yet.
#include "capture/options/windows/frmautologon.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/app/simulatedrun.h"
#include "capture/shell/app/startupstop.h"
#include "shared/general/settingskeys.h"
#include "capture/shell/core/capturestartup.h"
#include "capture/shell/core/shellstate.h"
#include "capture/shell/core/terminationsignals.h"
#include "capture/shell/periphery/windows/startsplash.h"
#include "capture/shell/windows/frmavcapture.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/childspawner.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/capturefolders.h"
#include "shared/general/guardedapplication.h"
#include "shared/general/programthreads.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSessionManager>

#include <cstdio>
#include <memory>

namespace {

// QApplication whose event handlers may throw without ending the program.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv)
        : QApplication(argc, argv)
    {
    }
    bool notify(QObject* receiver, QEvent* event) override
    {
        return DispatchGuarded([&] { return QApplication::notify(receiver, event); });
    }
};

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// A box nobody can see: the text goes to stderr and the debug log, the default button answers.
int unattendedBox(const QString& prompt, int style, const QString& title)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(title.isEmpty() ? SettingsKeys::kProgramTitle : title), qPrintable(prompt));
    WriteDebugLog(QStringLiteral("Box (answered unattended): ") + prompt.left(500), dlProcedure);
    const int buttons = style & 7;
    const int defButton = (style >> 8) & 3;
    static const int results[6][3] = {{vbOK, vbOK, vbOK},       {vbOK, vbCancel, vbCancel}, {vbAbort, vbRetry, vbIgnore},
                                      {vbYes, vbNo, vbCancel},  {vbYes, vbNo, vbNo},        {vbRetry, vbCancel, vbCancel}};
    return results[buttons <= 5 ? buttons : 0][defButton <= 2 ? defButton : 0];
}

// The program from its application object to its end; every object it makes is gone when it
// returns, whichever way it returns.
int run(GuardedApplication& app)
{
    // Benchmarks only: the simulated clock, as fast as the machine goes.
    const std::unique_ptr<SimulatedRun> simulatedRun = SimulatedRun::fromEnvironment();
    if (simulatedRun)
        simulatedRun->startClock();

    const bool unattended = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (unattended) {
        MessageBoxes::SetMsgBoxHandler(unattendedBox);
        GeneralUtilities::SetMessageBoxHandler(
            [](const QString& prompt, const QStringList& buttons, const QString& title, int) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(prompt));
                for (const QString& b : buttons) {
                    if (b.startsWith(QLatin1String("default:")))
                        return b.mid(8);
                }
                return buttons.isEmpty() ? QString() : buttons.first();
            });
    } else {
        MessageBoxes::InstallCustomMessageBoxHandler();
    }

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    CaptureStartup startup;
    // Nobody could answer the setup wizard's pages offscreen: the program then starts without it.
    CaptureProgram::PrepareStartup(startup, !unattended);
    startup.unattended = unattended;

    // SIGTERM, SIGINT and SIGHUP are caught from here on. One that arrives while the program is still
    // starting ends the start at its first box or window that waits for the operator, closing the
    // one open (StartUpStop); a start that meets none (the driver delay, the main window's load) goes
    // on, and the main window then closes in order: the logs it started stop, the log processor is
    // told, the settings are written back.
    TerminationSignals termination;
    // A stop ends within a bound whatever a disk does: a watch outside the event loop ends the
    // process should the stop in order not (CaptureProgram::BoundTheStop).
    TerminationSignals::UseStopWatch(true);
    StartUpStop stop(termination, startup);
    // The wait for drivers ends early on a termination signal: the system is going down.
    startup.wait = [&termination, &stop](int seconds) {
        if (stop.signal())
            return;
        platform::ClockTimer timer;
        timer.setSingleShot(true);
        QEventLoop loop;
        QObject::connect(&timer, &platform::ClockTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&termination, &TerminationSignals::terminationRequested, &loop, &QEventLoop::quit);
        timer.start(seconds * 1000);
        loop.exec();
    };
    if (!startup.Preflight(arguments)) {
        if (startup.commandLine().showUsage)
            WriteDebugLog(QStringLiteral("Either error or \"/?\" in the command line.  Exiting"), dlProcedure);
        // A stop's end is an orderly one, whatever the start would have said.
        return startup.commandLine().showUsage || stop.signal() ? 0 : 1;
    }
    ShellState::setSwitches(startup.commandLine());

    // The splash window with its four start-up steps; messages from other programs are dropped
    // while it is up.
    WriteDebugLog(QStringLiteral("Loading Splash Screen"), dlProcedure);
    StartSplash splash(!startup.commandLine().unfloatSplash);
    CaptureProgram::AttachSplash(startup, splash);
    startup.SetWMAProfile();
    if (!startup.DelayAndWizard()) {
        splash.Unload();
        startup.Finish();
        return 0;
    }
    CaptureProgram program(&splash);
    program.OwnTheStartsLaterWindows(startup);
    frmAVCapture& window = program.window();
    program.QuitWhenUnloaded();
    program.BoundTheStop();
    if (!window.Load()) {
        WriteDebugLog(QStringLiteral("Main Window Load Failed"), dlProcedure);
        window.Unload();
        splash.Unload();
        startup.Finish();
        return 1;
    }
    startup.LogsStarted();
    WriteDebugLog(QStringLiteral("Show Main Window"), dlProcedure);
    window.show();
    for (const auto& w : window.Logs().windows())
        w->ShowWindow();
    startup.CheckUpdateNotice(CaptureFolders::ProgramFolder());
    startup.CheckServerName(window.Logs());
    splash.Unload();

    // The reminder to let the desktop log on by itself after a restart (never offscreen: nobody
    // could answer it).
    if (!unattended && frmAutoLogon::ShouldDisplay()) {
        frmAutoLogon reminder(&window);
        reminder.run();
    }

    stop.End();
    if (simulatedRun)
        // The run's audio is all recorded: what measures or checks it takes the converted files
        // too, so this close waits for them (a termination signal still cuts it short).
        simulatedRun->drive([&window] { window.CloseWaitingForConversions(); });
    program.CloseOnTermination(termination, stop.signal());
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, [&window](QSessionManager&) {
        window.RequestClose(frmAVCapture::UnloadMode::SystemShutdown);
    });

    const int rc = app.exec();
    if (!window.isUnloaded())
        window.RequestClose(frmAVCapture::UnloadMode::SystemShutdown);
    startup.Finish();
    // The logs' writers still closing files, and work off the loop, finish before the program's
    // objects they use go: within what is left of the stop's bound, and what did not finish is
    // named (a writer held by a share that does not answer); the process then ends without it.
    ProgramThreads::EndUnlessDrained(rc);
    return rc;
}

}  // namespace

int main(int argc, char** argv)
{
    // First: a stop signal from here on waits for its handler (TerminationSignals in run).
    TerminationSignals::HoldUntilHandled();
    // Before anything is open: the children the program starts come from this process, which holds
    // no file of a log (a child holding one would wait at its exec on a share that stopped answering).
    platform::ChildSpawner::StartEarly();
    PrepareProgram();
    if (!hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    GuardedApplication app(argc, argv);
    QCoreApplication::setApplicationName(SettingsKeys::kProgramTitle);
    QCoreApplication::setOrganizationName(SettingsKeys::kCompanyName);
    QApplication::setQuitOnLastWindowClosed(false);
    const int rc = run(app);
    WriteDebugLog(QStringLiteral("The program ends (exit code %1)").arg(rc), dlProcedure);
    // Every end comes here (the usage, no sound card, another copy, a store that cannot be read, a
    // start ended by the operator or a signal, the main window's close): work still under way on
    // the program's threads ends before the application object and the static objects go, within
    // a stop's bound; what does not is named, and the process ends without tearing down under it.
    ProgramThreads::BeginStop();
    ProgramThreads::EndUnlessDrained(rc);
    return rc;
}
