// The capture program's start-up steps that come before and around its main window: the checks
// that refuse to start, the command line, the crash handler, the driver delay, the first-run
// wizard, the update notice and a changed computer name. Boxes, the splash window, the wait and
// the wizard are reached through hooks, so tests answer and record them.
#pragma once

#include "capture/shell/core/capturecommandline.h"
#include "capture/shell/core/singleinstance.h"

#include <QString>
#include <QStringList>

#include <functional>

class LogWindowList;

class CaptureStartup {
public:
    CaptureStartup();
    ~CaptureStartup();

    // A message box: prompt, style code (Windows values), title; returns the Windows result code.
    std::function<int(const QString& prompt, int style, const QString& title)> messageBox;
    // Waits that many seconds with the event loop running (default: on platform::Clock).
    std::function<void(int seconds)> wait;
    // The splash window's action line.
    std::function<void(const QString& text)> splashAction;
    // The splash gives way (true) while the first-run wizard, a box or the update notice is shown,
    // and comes back afterwards (false): it would lie over them.
    std::function<void(bool aside)> splashGivesWay;
    // The first-run wizard; nothing when none is built in.
    std::function<void()> runFirstRunWizard;
    // Restores a settings backup ("/RESTOREBACKUP").
    std::function<void()> restoreBackup;
    // No one can answer a box (no display): boxes that would destroy settings are not asked, and
    // their safe answer holds; refusals are written to stderr instead of shown.
    bool unattended = false;
    // Shows the update notice file in the text viewer.
    std::function<void(const QString& file, const QString& title)> showUpdateNotice;

    // Steps before any window: the command line (its usage shown before anything else, nothing
    // claimed), wave input devices, single copy (SingleInstance), debug level, the settings store's
    // soundness. False when the program must end now.
    bool Preflight(const QStringList& arguments);
    // The logs have started (their recorders hold their own claims): the start's claims on the
    // log folders end, so a folder this copy no longer records is free for another.
    void LogsStarted();

    // Points the WMA audio class at the installed profile file, before any audio format is made.
    // A file that cannot be used is said on stderr and in the debug log; the program starts all
    // the same (a log with a WMA format says it again when it starts).
    void SetWMAProfile();

    // The driver delay and the first-run wizard. False when the operator chose to end.
    bool DelayAndWizard();

    // Shows the update notice once for each new version of the file.
    void CheckUpdateNotice(const QString& programFolder);
    // Tells every recorder when the computer's name has changed since the last start.
    void CheckServerName(const LogWindowList& logs);

    // A stop (a termination signal) while the program starts: the step whose box or window it
    // closed unanswered (StartUpStop) ends the start there (Preflight and DelayAndWizard return
    // false), and what an answer would have led to (a restore, the removal of the settings, the
    // start with the wizard's settings) is not done. The driver delay and the main window's load go
    // on: the main window then closes in order.
    void Stop() { m_stopping = true; }

    const CaptureCommandLine& commandLine() const { return m_cmd; }
    bool crashHandlerInstalled() const { return m_crashHandler; }
    // Ends the single-copy lock, the claims and the crash handler (the program's end).
    void Finish();

    // The texts of the refusals.
    static QString noSoundcardsText();
    static QString alreadyRunningText();

private:
    // Puts the splash aside for its lifetime.
    class SplashAside {
    public:
        explicit SplashAside(CaptureStartup& startup);
        ~SplashAside();
        SplashAside(const SplashAside&) = delete;
        SplashAside& operator=(const SplashAside&) = delete;

    private:
        CaptureStartup& m_startup;
    };

    int box(const QString& prompt, int style, const QString& title = QString());
    void action(const QString& text);
    // A line on stderr and in the debug log.
    void say(const QString& text);

    CaptureCommandLine m_cmd;
    SingleInstance m_single;
    bool m_crashHandler = false;
    bool m_stopping = false;
};
