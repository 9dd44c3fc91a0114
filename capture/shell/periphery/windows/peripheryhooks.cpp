// The periphery's share of the main window.
#include "capture/shell/periphery/windows/peripheryhooks.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "capture/engine/clogrecorder.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/core/systemlock.h"
#include "capture/shell/periphery/windows/frmprintpreview.h"
#include "capture/shell/periphery/windows/frmsplash.h"
#include "capture/shell/periphery/windows/imenuhost.h"
#include "capture/shell/periphery/windows/mainmenus.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/mainwindowhooks.h"
#include "logproc/common/cstream.h"
#include "shared/logmodel/clog.h"

namespace {

// Connects the main window to the menu bar and the splash window by filling a set of function
// hooks. When the main window calls buildMenus, a host object and the menus are created on that
// window, and the menus are later found again by object name. The host turns menu commands and
// questions into calls on the window, its logs and its lock. The log processor's run is kept in
// one static function that is read when the command comes, so it may be set before or after the
// menus are built.
std::function<void()>& logProcessorNow()
{
    static std::function<void()> run;
    return run;
}

// The main window seen through the menu bar's host interface.
class MainWindowMenuHost : public QObject, public IMenuHost {
public:
    // The window is the Qt parent, so the host is deleted along with it and needs no other owner.
    explicit MainWindowMenuHost(frmAVCapture& w) : QObject(&w), m_w(w) {}

    QMainWindow* MenuWindow() override { return &m_w; }
    int GetLogCount() const override { return m_w.Logs().GetLogCount(); }
    // Where the logs have no recorder for n, the questions from here on answer false or an empty
    // string, and the two setters do nothing.
    bool HasRecorder(int n) const override { return recorder(n) != nullptr; }
    QString LogName(int n) const override { return recorder(n) ? recorder(n)->Log()->Name() : QString(); }
    QString LogFolder(int n) const override { return recorder(n) ? recorder(n)->Stream()->LogPath() : QString(); }
    QString ClientFolder(int n) const override { return recorder(n) ? recorder(n)->Stream()->DirLogPath : QString(); }
    bool StreamEnabled(int n) const override { return recorder(n) && recorder(n)->Stream()->Enabled(); }
    void SetAutoStart(int n, bool on) override
    {
        if (CLogRecorder* r = recorder(n))
            r->setAutoStart(on);
    }
    void SaveStreamSettings(int n, int flags) override
    {
        if (CLogRecorder* r = recorder(n))
            r->Stream()->SaveToDisk(flags);
    }
    bool DeleteLog(int n) override { return m_w.Logs().DeleteLog(qint16(n)); }
    void AddNewLog(int n) override { m_w.AddNewLog(qint16(n), false, true); }
    void SetAutoLockTimer(bool on) override
    {
        // Switching off stops the timer in either state, while switching on starts it only if the
        // system is not locked already.
        SystemLock& lock = m_w.Lock();
        if (!on)
            lock.stopAutoLock();
        else if (!lock.isLocked())
            lock.startAutoLock();
    }
    void ShowErrorList() override { m_w.mnuFileViewErrorLog_Click(); }
    void ShowZirLog() override {}
    void RunLogProcessorNow() override
    {
        // The run may never have been set, and calling an empty std::function throws.
        if (logProcessorNow())
            logProcessorNow()();
    }
    void ToggleSystemLock() override { m_w.mnuFileSysLock_Click(); }
    void ArrangeWindows(int arrangement) override
    {
        QMdiArea* mdi = m_w.mdiArea();
        if (!mdi)
            return;
        // 0 cascades and 1 stacks; every other value falls through to side by side.
        if (arrangement == 0) {
            mdi->cascadeSubWindows();
            return;
        }
        // 1: one above the other, full width; 2: side by side, full height.
        const QList<QMdiSubWindow*> windows = mdi->subWindowList();
        // Subwindows are placed in the viewport's coordinates, so its size is the one to divide.
        const QSize area = mdi->viewport()->size();
        for (int i = 0; i < windows.size(); ++i) {
            if (arrangement == 1) {
                // Whole pixels only: three windows in a height of 700 get 233 each and leave one
                // pixel free. With no windows the loop does not run, so there is no division by
                // zero.
                const int h = area.height() / int(windows.size());
                windows[i]->setGeometry(0, i * h, area.width(), h);
            } else {
                const int w = area.width() / int(windows.size());
                windows[i]->setGeometry(i * w, 0, w, area.height());
            }
        }
    }
    void Exit() override { m_w.close(); }
    void RecordActivity() override { m_w.Lock().NoteActivity(); }
    QString SystemDirectoryFile() const override { return ProgramSettings::instance().SystemDirectory(); }
    // Drops the first argument, which is the program itself.
    QStringList CommandLine() const override { return QCoreApplication::arguments().mid(1); }

private:
    CLogRecorder* recorder(int n) const { return m_w.Logs().GetLogRecorder(qint16(n)); }
    frmAVCapture& m_w;
};

}  // namespace

void PeripheryHooks::SetLogProcessorNow(std::function<void()> run)
{
    logProcessorNow() = std::move(run);
}

MainMenus* PeripheryHooks::Menus(const frmAVCapture& window)
{
    return window.findChild<MainMenus*>(QStringLiteral("MainMenus"));
}

void PeripheryHooks::Install(MainWindowHooks& hooks, frmSplash* splash)
{
    hooks.buildMenus = [](frmAVCapture& w) {
        auto* host = new MainWindowMenuHost(w);
        auto* menus = new MainMenus(*host, QString(), &w);
        menus->setObjectName(QStringLiteral("MainMenus"));
        if (w.hooks().optionsDialog)
            menus->setOptionsHook(w.hooks().optionsDialog);
        // Build comes first, because the load states are applied to the entries it creates.
        menus->Build();
        menus->ApplyLoadStates();
    };
    hooks.textViewer = [](const QString& file, const QString& title) { frmPrintPreview::DisplayFile(file, title, 0); };
    // Without a splash the menu and viewer hooks above are still filled, and the splash hooks stay
    // as they were.
    if (!splash)
        return;
    // The caller owns the splash and may destroy it while the hooks live on; the guarded pointer
    // then turns null and each hook does nothing, or answers false.
    QPointer<frmSplash> s(splash);
    hooks.splashAction = [s](const QString& text) {
        if (s)
            s->setCurrentAction(text);
    };
    hooks.splashIcon = [s](int index, const QString& key, const QString& caption) {
        if (s)
            s->SetIconInfo(qint16(index), key, caption);
    };
    hooks.splashLoaded = [s] { return s && s->isVisible(); };
    hooks.splashFloating = [s](bool on) {
        if (s)
            s->setFloating(on);
    };
    hooks.unloadSplash = [s] {
        if (s)
            s->close();
    };
}

void PeripheryHooks::ShowStartSplash(frmSplash& splash, bool unfloat)
{
    splash.setNumberIcons(4);
    splash.SetIconInfo(1, QStringLiteral("LOCAL"), QStringLiteral("Local Settings"));
    splash.SetIconInfo(2, QStringLiteral("RECENG"), QStringLiteral("Recording Engine"));
    splash.SetIconInfo(3, QStringLiteral("OPENLOGS"), QStringLiteral("Logs"));
    splash.SetIconInfo(4, QStringLiteral("SERVICES"), QStringLiteral("Services"));
    splash.show();
    splash.setFloating(!unfloat);
    // Lets the splash paint now, as the start may not return to the event loop for a while.
    QCoreApplication::processEvents();
}
