// The capture program's main window.
#include "capture/shell/windows/frmavcapture.h"

#include <QTimer>

#include "platform/widgetry/windows/themeicons.h"
#include "capture/engine/clogrecorder.h"
#include "shared/general/settingskeys.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/logwindowlayout.h"
#include "capture/shell/core/messagehandler.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/core/shellstate.h"
#include "capture/shell/core/systemlock.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "capture/engine/hardware/hardwaremanager.h"
#include "capture/engine/hardware/windows/frmhardwaremanager.h"
#include "capture/shell/audio/audioengine.h"
#include "capture/shell/audio/livemonitor.h"
#include "capture/shell/audio/windows/monitorpanel.h"
#include "capture/shell/dls/dlshost.h"
#include "capture/shell/housekeeping/housekeeping.h"
#include "capture/shell/logwindow/core/logcontrol.h"
#include "capture/shell/logwindow/windows/frmlogcontrol.h"
#include "capture/shell/periphery/windows/mainmenus.h"
#include "capture/shell/windows/logcontrolslot.h"
#include "capture/shell/windows/mainservices.h"
#include "capture/shell/windows/mainstatusbar.h"
#include "capture/shell/windows/mainwindowlock.h"
#include "capture/shell/windows/serialsourceset.h"
#include "capture/shell/windows/closingconversions.h"
#include "capture/shell/windows/frmerrmsg.h"
#include "shared/logmodel/cstream.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/screenarea.h"
#include "platform/widgetry/windows/formposition.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/screenfit.h"
#include "platform/winmsg/messagewindow.h"
#include "platform/widgetry/loopwait.h"
#include "platform/widgetry/offloop.h"
#include "capture/engine/conversionqueue.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/codecfilesupport.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/capturefolders.h"
#include "shared/general/cbderr.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWindow>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace SettingsKeys;

namespace {

void trace(const QString& text, int level = dlProcedure, int nesting = 0)
{
    WriteDebugLog(text, level, nesting);
}

constexpr qint32 kLoadFailNumber = qint32(0x80040001);

}  // namespace

frmAVCapture::frmAVCapture(MainWindowHooks& hooks, ProgramSettings& settings, QWidget* parent)
    : QMainWindow(parent)
    , m_settings(settings)
    , m_menuHost(*this, hooks)
    , m_serial(std::make_unique<SerialSourceSet>())
    , m_hooks(hooks)
    , m_conversions(std::make_unique<ConversionQueue>())
    , m_lock(std::make_unique<SystemLock>())
{
    setObjectName(QStringLiteral("frmAVCapture"));
    // Tests of the program as built reach a conversion's time limit in seconds.
    if (const int limitMs = qEnvironmentVariableIntValue("ARVO_CONVERSION_LIMIT_MS"); limitMs > 0)
        CodecFileSupport::SetConversionTimeLimitForTests(limitMs);
    ThemeIcons::useProgramIcon();   // the program's own icon on every window it opens
    m_settings.setBufferRatio(0.25f);
    m_settings.setGVNumBuffers(8);
    m_settings.setBufferReturnMultiple(4);
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MDIClient"));
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_mdi, 1);
    setCentralWidget(central);
    m_statusBar = new MainStatusBar(this, [this] { mnuFileSysLock_Click(); });
    m_lockView = std::make_unique<MainWindowLock>(*this, *m_lock);
    m_targetLook = new QTimer(this);
    m_targetLook->setSingleShot(true);
    connect(m_targetLook, &QTimer::timeout, this, &frmAVCapture::lookAtTarget);
    connect(m_serial.get(), &SerialSourceSet::NewMessage, this, &frmAVCapture::bdSerialSource_NewMessage);

    m_logs.createWindow = [this]() -> std::unique_ptr<ILogWindow> {
        return std::make_unique<LogControlSlot>(this, m_mdi);
    };
    m_logs.windowUnloading = [this](ILogWindow* w) {
        auto* widget = dynamic_cast<QWidget*>(w);
        if (!widget)
            return;
        if (auto* sub = qobject_cast<QMdiSubWindow*>(widget->parentWidget())) {
            sub->setWidget(nullptr);
            widget->setParent(nullptr);
            m_mdi->removeSubWindow(sub);
            delete sub;
        }
    };
    m_logs.arrange = [this](bool r) { ArrangeLogWindows(r); };
    m_logs.splashProgress = [this](const QString& t) { splash(t); };
    m_logs.runAddLogWizard = [this](CLogRecorder& r, bool& startNow) { return m_hooks.RunAddLogWizard(r, startNow); };
    m_logs.runLogSettings = [this](qint16 n) { return m_hooks.RunLogSettings(n); };
    m_logs.askYesNo = [](const QString& q) { return MsgBox(q, vbYesNo + vbQuestion) == vbYes; };
    m_logs.customBox = [](const QString& prompt, const QStringList& buttons) {
        return GeneralUtilities::CustomMessageBox(prompt, buttons, QString(), vbQuestion);
    };
    m_logs.setRemoveLogsEnabled = [this](bool on) { setMenuEntryEnabled(QStringLiteral("mnuFileRemoveLogs"), on); };
    m_logs.updateMonitorList = [this] { UpdateMonitorList(); };
    m_logs.setBusy = [](bool on) {
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
    };
    m_logs.reportError = [this](const QString& t) { ShowError(t); };
    m_logs.startLoadedLog = [this](CLogRecorder& r) { startWithTheProgram(r); };
    m_logs.systemDirectory = [this] { return m_settings.SystemDirectory(); };

    m_menus = std::make_unique<MainMenus>(m_menuHost, CaptureFolders::ProgramFolder());
    m_menus->Build();
    // The services exist from here on (their settings may be given before the load); the load starts them.
    m_services = std::make_unique<MainServices>(*this);
    // While a window waits for a disk or a worker (LoopWait), the operator sees the busy cursor and
    // what it waits for in the free panel of the status bar.
    LoopWait::SetShowing([this, waitCursor = false](const QString& what) mutable {
        statusPanel(2)->setText(what);
        if (!what.isEmpty() && !waitCursor)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else if (what.isEmpty() && waitCursor && QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        waitCursor = !what.isEmpty();
    });
}

frmAVCapture::~frmAVCapture()
{
    LoopWait::SetShowing({});
    if (!m_unloaded)
        Unload();
}

ErrorList& frmAVCapture::Errors()
{
    return ErrorList::instance();
}

HardwareManager* frmAVCapture::Hardware() const
{
    FrmHardwareManager* window = HardwareWindow();
    return window ? &window->Manager() : nullptr;
}

FrmHardwareManager* frmAVCapture::HardwareWindow() const
{
    return m_services ? m_services->HardwareWindow() : nullptr;
}

AudioEngine* frmAVCapture::Audio() const
{
    return m_services ? m_services->Audio() : nullptr;
}

LiveMonitor* frmAVCapture::Monitor() const
{
    return m_services ? m_services->Monitor() : nullptr;
}

MonitorPanel* frmAVCapture::MonitorPanelWidget() const
{
    return m_services ? m_services->Panel() : nullptr;
}

DlsHost* frmAVCapture::Dls() const
{
    return m_services ? m_services->Dls() : nullptr;
}

Housekeeping* frmAVCapture::HousekeepingServices() const
{
    return m_services ? m_services->HousekeepingServices() : nullptr;
}

frmErrMsg* frmAVCapture::ErrorWindow()
{
    if (!m_errWindow)
        m_errWindow = new frmErrMsg(Errors(), this);
    return m_errWindow;
}

void frmAVCapture::ShowError(const QString& description)
{
    ErrorWindow();   // the window comes up with the first report
    Errors().SetError(description);
}

void frmAVCapture::DisplayError(CBDErr& oErr)
{
    ShowError(oErr.description);
}

bool frmAVCapture::AddNewLog(qint16 iLogNum, bool bReadFromDisk, bool bDisplaySettings)
{
    return m_logs.AddNewLog(iLogNum, bReadFromDisk, bDisplaySettings, true);
}

void frmAVCapture::splash(const QString& text)
{
    m_hooks.SplashAction(text);
}

void frmAVCapture::splashIcon(int index, const QString& key, const QString& caption)
{
    m_hooks.SplashStepDone(index, key, caption);
}

// ---- menus and status bar ---------------------------------------------------------------

QAction* frmAVCapture::menuAction(const QString& name) const
{
    if (QMenu* m = menuNamed(name))
        return m->menuAction();
    const auto actions = findChildren<QAction*>(name);
    return actions.isEmpty() ? nullptr : actions.first();
}

QMenu* frmAVCapture::menuNamed(const QString& name) const
{
    return findChild<QMenu*>(name);
}

void frmAVCapture::setMenuEntryEnabled(const QString& name, bool enabled)
{
    if (QAction* a = menuAction(name))
        a->setEnabled(enabled);
}

QLabel* frmAVCapture::statusPanel(int index) const
{
    return m_statusBar->Panel(index);
}

// ---- load -------------------------------------------------------------------------------

bool frmAVCapture::Load()
{
    m_loadFail = false;
    if (QAction* crash = menuAction(QStringLiteral("mnuCrashSystem")))
        crash->setVisible(ShellState::Switches().crashMenu);
    splash(QStringLiteral("Restoring Window Position"));
    setWindowTitle(kCompanyName + QLatin1Char(' ') + kProgramTitle);
    // Its size and state now; the place its frame was left at is where the arrangement puts it,
    // to the display's pixel once the window manager has framed it.
    if (const std::optional<FormPosition::Stored> stored = FormPosition::ReadFormPosition(kCaptureKey)) {
        FormPosition::ApplyFormPosition(*stored, this);
        if (stored->frame)
            m_place.storedAt(*stored->frame, false);
        else
            m_place.storedAt(ScreenFit::toDisplay(stored->inside.topLeft(), screen()), true);
    }

    m_msgHandler = std::make_unique<MessageHandler>(&Errors());
    m_msgHandler->splashLoaded = [this] { return m_hooks.SplashLoaded(); };
    connect(m_msgHandler.get(), &MessageHandler::folderChooserRule, this,
            [this](MessageHandler::ChooserForm, qint32 activeLog) { emit LogProcessorActivity(activeLog); });
    ErrorWindow();

    splash(QStringLiteral("Loading settings ..."));
    trace(QStringLiteral("Get Local and prog settings"));
    AVAudio::SetWriteIndirect(true);
    ProgramSettings& settings = m_settings;
    m_hooks.SetSplashFloating(false);
    settings.LoadLocalSettings();
    m_hooks.SetSplashFloating(!ShellState::Switches().unfloatSplash);
    CLogRecorder::setInvertedDetector(settings.InvertSilences());
    m_lock->initialise(settings.LockOutPeriod(), settings.LockMonitor());
    m_serial->Load(settings.SerialSourceCount(), [this](const QString& text) { ShowError(text); });
    splashIcon(1, QStringLiteral("LOCALON"), QStringLiteral("Local Settings"));

    trace(QStringLiteral("Init Record Engine"));
    splash(QStringLiteral("Initialising Glidewave"));
    splashIcon(2, QStringLiteral("RECENGON"), QStringLiteral("Recording Engine"));
    {
        AudioEngine::Settings a;
        a.WaveInNames = settings.WaveInNames().mid(1);
        a.SampleRate = settings.SampleRate();
        a.Channels = settings.Channels();
        a.BufferRatio = settings.BufferRatio();
        a.GVNumBuffers = settings.GVNumBuffers();
        Audio()->InitialiseWaveFormats(a);
    }

    trace(QStringLiteral("Get Hardware"));
    splash(QStringLiteral("Initialising Hardware ..."));
    m_hooks.SetSplashFloating(false);
    HardwareCards::LoadHardwareCards();
    m_services->LoadHardwareWindow();
    HousekeepingServices()->ArmHeartbeat(settings.HWPulseInterval());
    m_hooks.SetSplashFloating(!ShellState::Switches().unfloatSplash);

    trace(QStringLiteral("Get Logs"));
    splashIcon(3, QStringLiteral("OPENLOGSON"), QStringLiteral("Logs"));
    m_logs.LoadLogs();
    splashIcon(4, QStringLiteral("SERVICESON"), QStringLiteral("Services"));
    // A log whose folder holds no settings file waits for it: said as a failed start is.
    for (int i = 1; i <= m_logs.GetLogCount(); ++i) {
        CLogRecorder* r = m_logs.GetLogRecorder(qint16(i));
        if (r && r->WaitingForFolder())
            reportLoadError(RaisedError(0, QStringLiteral("CLog.StartLogging"), r->WaitingForFolderText()));
    }

    ArrangeLogWindows(true);
    bool anyEnabled = false;
    for (int i = 1; i <= m_logs.GetLogCount(); ++i) {
        CLogRecorder* r = m_logs.GetLogRecorder(qint16(i));
        anyEnabled = anyEnabled || (r && r->Stream()->Enabled());
    }
    setMenuEntryEnabled(QStringLiteral("mnuFileRemoveLogs"), anyEnabled);
    if (m_menus)
        m_menus->ApplyLoadStates();

    // The data folder may lie on a share: its remote access logs' folder is looked at and made off
    // the loop, and a folder that could not be made is said here once the worker knows.
    struct FolderMade {
        QString folder;
        bool failed = false;
        int error = 0;   // the failing call's errno, taken on the worker that made it
    };
    OffLoop::Run(
        QStringLiteral("Making the remote access logs' folder"), this,
        [] {
            (void)CaptureFolders::DataFolder();   // made owner-only first
            FolderMade made{CaptureFolders::RemoteAccessLogsFolder()};
            if (!QDir(made.folder).exists() && !QDir().mkpath(made.folder)) {
                made.error = errno;
                made.failed = true;
            }
            return made;
        },
        [this](const FolderMade& made) {
            if (made.failed)
                ShowError(QStringLiteral("Could not create Remote Log folder in : ") + made.folder + QStringLiteral(" Error:") +
                          QString::number(made.error));
        });

    trace(QStringLiteral("Spawn Log Proc"));
    HousekeepingServices()->ArmLogProcessorStart();

    trace(QStringLiteral("Starting loggers"));
    splash(QStringLiteral("Starting loggers ... "));
    try {
        if (settings.WaveInCount() >= 1) {
            for (int i = 1; i <= m_logs.GetLogCount(); ++i) {
                CLogRecorder* r = m_logs.GetLogRecorder(qint16(i));
                // A log whose disk has not answered yet is started once it is loaded.
                if (!r || !r->Stream()->AutoStart() || !r->Stream()->Enabled() || r->FolderUnavailable()
                    || r->Stream()->Running)
                    continue;
                try {
                    r->StartLogging();
                } catch (const RaisedError& e) {
                    // A log that refuses to start shows it in its own window; the others still start.
                    if (!e.Source.contains(QLatin1String("CLog")))
                        throw;
                    reportLoadError(e);
                    if (ILogWindow* w = m_logs.GetLogControlFormByLogger(qint16(i)))
                        w->SetDisplayStatus(0, e.Description);
                }
            }
        } else {
            ShowError(QStringLiteral("There are no sound cards installed on the system!"));
        }
        trace(QStringLiteral("Initialise Monitor"));
        splash(QStringLiteral("Initialising Monitor"));
        m_services->StartMonitor(static_cast<QVBoxLayout*>(centralWidget()->layout()));
        ArrangeLogWindows(false);   // the panel stands above the log windows: the window grows by it
        trace(QStringLiteral("Setup auto-lock"));
        m_lock->NoteActivity();
        m_lock->startAutoLock();
        splash(QStringLiteral("Configuring ZIR Services"));
        ZIRUpdateSettings();
        HousekeepingServices()->ArmWatches();
    } catch (const RaisedError& e) {
        reportLoadError(e);
        if (e.Number == kLoadFailNumber) {
            m_loadFail = true;
            return false;
        }
        m_hooks.UnloadSplash();
    }
    m_loaded = true;
    return true;
}

void frmAVCapture::startWithTheProgram(CLogRecorder& recorder)
{
    if (m_closing || ShellState::ShuttingDown() || Settings().WaveInCount() < 1)
        return;
    try {
        recorder.StartLogging();
    } catch (const RaisedError& e) {
        ShowError(e.Description);
        if (ILogWindow* w = m_logs.GetLogControlFormByLogger(recorder.Stream()->logNum()))
            w->SetDisplayStatus(0, e.Description);
    }
}

void frmAVCapture::reportLoadError(const RaisedError& e)
{
    ShowError(e.Description);
    NotifyAdmin(QStringLiteral("Arvo Capture Error"), QStringLiteral("The following error occurred: ") + e.Description);
}

// ---- arranging --------------------------------------------------------------------------

LogWindowLayout::LayoutScale frmAVCapture::logWindowScale() const
{
    // The log windows take the area's font: they are as large as it makes them.
    const QSize logWindow = frmLogControl::SizeAt(m_mdi->font());
    return LogWindowLayout::LayoutScale(logWindow.width(), logWindow.height());
}

QMargins frmAVCapture::decoration() const
{
    // The window manager's frame around the window (title bar and borders), once it has given one,
    // each side rounded up to the program's pixels (the frame then never reaches past the area the
    // window is fitted to); none offscreen, or before the window is first shown.
    return frameGeometry() == geometry() ? QMargins() : ScreenFit::frameOf(this);
}

const QScreen* frmAVCapture::placeScreen() const
{
    const QMargins margins = ScreenFit::displayFrameMargins(this);
    if (const std::optional<QRect> drawn = ScreenFit::displayFrame(this))
        return ScreenFit::screenAtDisplay(m_place.chosen(margins).value_or(drawn->topLeft()));
    if (const std::optional<QPoint> chosen = m_place.chosen(margins))
        return ScreenFit::screenAtDisplay(*chosen);
    return screen();
}

void frmAVCapture::ArrangeLogWindows(bool bResize)
{
    const int count = m_logs.GetLogCount();
    for (int i = 1; i <= count; ++i) {
        if (ILogWindow* w = m_logs.GetLogControlFormByLogger(qint16(i)))
            w->MoveTo(0, LogWindowLayout::LogWindowTop(i));
    }
    // The frame around the log windows: the menu bar, the monitor panel above the log windows, the
    // status bar and the window manager's title bar and borders, so the whole window fits the
    // screen's free area. Twips are those of the log windows as drawn, which grow with a larger font.
    const LogWindowLayout::LayoutScale scale = logWindowScale();
    const QMargins outside = decoration();
    const QWidget* panel = MonitorPanelWidget();
    const int panelHeight = panel && !panel->isHidden() ? panel->sizeHint().height() : 0;
    const double frameW = scale.twipsAcross(2 * m_mdi->frameWidth() + outside.left() + outside.right());
    const double frameH = scale.twipsDown(menuBar()->sizeHint().height() + panelHeight + statusBar()->sizeHint().height() +
                                          2 * m_mdi->frameWidth() + outside.top() + outside.bottom());
    // The screen the window's place lies on (where it stands, or was left): a place the program's
    // pixels put between two screens' names is still on the display's.
    const QScreen* s = placeScreen();
    const QRect area = ScreenFit::freeArea(s);
    const double areaH = s ? scale.twipsDown(area.height()) : 1e9;
    const LogWindowLayout::Size size = LogWindowLayout::FittedSize(count, frameW, frameH, areaH);
    const QSize outer(scale.pixelsAcross(size.width), scale.pixelsDown(size.height));
    const QSize inner = ScreenFit::grantedSize(outer.shrunkBy(outside), s);
    setMinimumSize(inner);
    setMaximumSize(inner);
    if (isMinimized())
        return;
    if (!bResize) {
        if (inner.width() == width())
            return;
        resize(inner.width(), height());
        // The window system may answer the size at a place a report older than the last request
        // gave it: the place it is on its way to, or else its chosen one, is followed.
        if (const std::optional<QRect> drawn = isVisible() ? ScreenFit::displayFrame(this) : std::nullopt)
            aimAt(m_target ? m_target->place : m_place.chosen(ScreenFit::displayFrameMargins(this)).value_or(drawn->topLeft()));
        return;
    }
    m_placedDecoration = outside;
    // The whole frame on the screen. A window stays where it stands unless it must move to fit, and
    // one nobody has placed yet is left for the window manager to place.
    // It fits from the place the operator (or the window manager) gave it, so a window that moved
    // up to make room for a log window that is then taken away again goes back to its place.
    // Places are reckoned in the display's own pixels, where the operator's place is kept to the
    // pixel and the frame fits the free area to its last pixel.
    // A shown window is sized and placed through its window in one request, which counts a
    // request the window system has not answered yet: the widget learns its geometry only from the
    // answer, and would take a size or place it was asked for a moment ago (a log window added and
    // taken away again at once) for the one it still has, and not ask for it again. On X11 the
    // window manager is then asked for the frame's place in display pixels.
    QWindow* handle = isVisible() ? windowHandle() : nullptr;
    const QMargins margins = ScreenFit::displayFrameMargins(this);
    const QPoint inside(margins.left(), margins.top());
    const QSize shown = ScreenFit::toDisplay(inner, s);
    const std::optional<QRect> drawn = ScreenFit::displayFrame(this);
    const QPoint current = drawn ? drawn->topLeft()
                                 : ScreenFit::toDisplay(handle ? handle->geometry().topLeft() : geometry().topLeft(), s) - inside;
    // A window the window manager placed as it showed it: that place is its choice (the window may
    // have heard of it before the frame was drawn around it, when it could not yet tell).
    if (drawn && !m_place.chosen(margins))
        m_place.reported(current);
    const bool placed = s && (isVisible() || testAttribute(Qt::WA_Moved));
    QPoint at = current;
    if (placed) {
        m_place.programPlaces(current);   // the new size is reported where it stands
        at = ScreenArea::FramePositionInside(QRect(m_place.chosen(margins).value_or(current), shown.grownBy(margins)),
                                             ScreenFit::displayFreeArea(s));
        m_place.programPlaces(at);
    }
    if (handle) {
        aimAt(at);
        handle->setGeometry(QRect(ScreenFit::fromDisplay(at + inside, s), inner));
        ScreenFit::requestDisplayFrame(this, at);
    } else {
        resize(inner);
        if (placed)
            setGeometry(QRect(ScreenFit::fromDisplay(at + inside, s), inner));
    }
}

void frmAVCapture::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // A place the window did not get from the program is the operator's or the window manager's
    // choice, as the display shows it.
    // The window's own place is given up where someone else placed it.
    if (isVisible() && frameGeometry() != geometry())
        if (const std::optional<QRect> drawn = ScreenFit::displayFrame(this); drawn && m_place.reported(drawn->topLeft()))
            m_target.reset();
    followTarget();
    keepTitleBarReachable();
}

void frmAVCapture::keepTitleBarReachable()
{
    // Neither the operator nor a window manager puts a title bar where nobody can take hold of it:
    // a frame reported there comes from a report of a request older than the last (the window
    // manager answers them out of turn now and then).
    const QScreen* s = ScreenFit::screenOf(this);
    const std::optional<QRect> drawn = ScreenFit::displayFrame(this);
    if (!s || !isVisible() || isMinimized() || !drawn || m_titleRescuesLeft <= 0 ||
        drawn->top() >= ScreenFit::displayFreeArea(s).top())
        return;
    --m_titleRescuesLeft;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_loaded && !m_closing && !isMinimized())
                ArrangeLogWindows(true);
        },
        Qt::QueuedConnection);
}

bool frmAVCapture::sizeAnswered() const
{
    // The size asked for, as the window manager gives it: on a desktop scaled by 1.5 it takes sizes
    // of whole steps of the program's pixel (two display pixels), which may be one short of the one
    // asked.
    return std::abs(width() - maximumWidth()) <= 1 && std::abs(height() - maximumHeight()) <= 1;
}

void frmAVCapture::aimAt(const QPoint& place)
{
    m_target = Target{place, kTargetRequests - 1};
    m_targetLooksLeft = kTargetLooks;
    m_targetLook->start(kFirstTargetLookMs);
}

QPoint frmAVCapture::targetPlace(const QRect& drawn) const
{
    // The frame of the size the window manager gave it where it was asked to stand, moved in as far
    // as the free area needs: the program's pixels name the size a display pixel either way.
    return ScreenArea::FramePositionInside(QRect(m_target->place, drawn.size()), ScreenFit::displayFreeArea(placeScreen()));
}

void frmAVCapture::followTarget()
{
    // The window manager may take the size of a request and leave its place (openbox does, now and
    // then, right after it moved the window), and a request in the program's pixels lands a display
    // pixel either way: once the size is answered and the window stands elsewhere than its place,
    // the place is asked for again, in display pixels.
    const std::optional<QRect> drawn = ScreenFit::displayFrame(this);
    if (!m_target || !isVisible() || !drawn)
        return;
    const QPoint place = targetPlace(*drawn);
    if (drawn->topLeft() == place && sizeAnswered()) {
        m_target.reset();
        m_targetLook->stop();
        return;
    }
    QWindow* handle = windowHandle();
    if (!handle || !sizeAnswered() || m_target->requestsLeft <= 0)
        return;
    --m_target->requestsLeft;
    askTarget(*handle, place);
}

void frmAVCapture::lookAtTarget()
{
    // No answer put the frame where it was asked to stand: the request goes again.
    if (!m_target || !isVisible() || m_closing || isMinimized() || m_targetLooksLeft <= 0) {
        m_target.reset();
        return;
    }
    --m_targetLooksLeft;
    QWindow* handle = windowHandle();
    const std::optional<QRect> drawn = ScreenFit::displayFrame(this);
    if (drawn && drawn->topLeft() == targetPlace(*drawn) && sizeAnswered()) {
        m_target.reset();
        return;
    }
    if (handle && drawn)
        askTarget(*handle, targetPlace(*drawn));
    m_targetLook->start(m_targetLook->interval() * 2);
}

void frmAVCapture::askTarget(QWindow& handle, const QPoint& place)
{
    m_place.programPlaces(place);
    const QMargins outside = ScreenFit::displayFrameMargins(this);
    const QRect asked(ScreenFit::fromDisplay(place + QPoint(outside.left(), outside.top()), screen()), maximumSize());
    // The handle takes a request it made for the geometry the window has, and skips asking the same
    // again, though the window manager never answered it: it is first told where the window stands.
    // Its request keeps the window's own idea of its place (its next size is asked there); the
    // window manager then puts the frame at the place's display pixel.
    if (handle.geometry() == asked && geometry() != asked)
        handle.setGeometry(geometry());
    handle.setGeometry(asked);
    ScreenFit::requestDisplayFrame(this, place);
}

bool frmAVCapture::eventFilter(QObject* watched, QEvent* event)
{
    // The window manager has framed and shown the window: a title bar it did not have before is
    // counted now (a window restored with its inside at the screen's top would have its title bar
    // above the screen).
    if (watched == windowHandle() && event->type() == QEvent::Expose && m_loaded && !m_closing &&
        windowHandle()->isExposed() && decoration() != m_placedDecoration) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_loaded && !m_closing && decoration() != m_placedDecoration)
                    ArrangeLogWindows(true);
            },
            Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmAVCapture::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    m_titleRescuesLeft = kTitleRescues;
    if (QWindow* handle = windowHandle(); handle && !m_watchingHandle) {
        handle->installEventFilter(this);
        m_watchingHandle = true;
    }
}

void frmAVCapture::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The menu bar, the monitor panel and the status bar take the height their font needs.
    if (event->type() == QEvent::FontChange && m_loaded && !m_closing && !isMinimized())
        ArrangeLogWindows(false);
}

bool frmAVCapture::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    // The panel or the bars above and below the log windows took a new height after the font
    // changed (their layouts learn it only now): the window follows, or the MDI area would cut
    // the last log window and scroll.
    if (event->type() == QEvent::LayoutRequest && m_loaded && !m_closing && !isMinimized())
        ArrangeLogWindows(false);
    return handled;
}

void frmAVCapture::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    followTarget();
    const LogWindowLayout::LayoutScale scale = logWindowScale();
    if (m_loaded && LogWindowLayout::NeedsRearrange(qint32(std::lround(scale.twipsAcross(minimumWidth()))),
                                                    scale.twipsDown(m_mdi->height()), m_logs.GetLogCount())
        && !m_closing) {
        ArrangeLogWindows(false);
    }
    m_statusBar->FitSecondPanel(width());
}

// ---- commands ---------------------------------------------------------------------------

void frmAVCapture::mnuFileViewErrorLog_Click()
{
    NoteActivity();
    ErrorWindow()->openAtOwner();
}

void frmAVCapture::mnuFileAddLog_Click()
{
    NoteActivity();
    m_logs.AddNewLog(qint16(m_logs.GetLogCount() + 1), false, true, true);
}

void frmAVCapture::m_frmDSC_SaveLog(const CLog& oNewLog)
{
    m_logs.SaveLogFromPlanner(oNewLog);
    // The operator saved the periods in the planner: they are stored with the log too, or the
    // next start would bring the old ones back. The log's writer stores them, so a log disk that
    // stalls holds only that log; a failure is told here, back on the event loop.
    CLogRecorder* r = m_logs.GetLogRecorder(oNewLog.logNum());
    if (!r || !r->Log() || !r->Stream() || !r->Stream()->Enabled())
        return;
    const QString folder = r->Stream()->LogPath();
    r->WriteSettings(r->Log()->SaveLater(folder, LogSettings::LogSettingsGroup),
                     [window = QPointer<frmAVCapture>(this),
                      text = QStringLiteral("The storage periods of log %1 could not be saved in %2").arg(oNewLog.logNum()).arg(folder)] {
                         if (window)
                             window->ShowError(text);
                     });
}

void frmAVCapture::bdSerialSource_NewMessage(qint16 Index, const QDateTime& DateTime, const QString& ServiceID,
                                             qint32 Level, const MessageGuid& MsgGroup, const QString& Msg)
{
    for (int i = 1; i <= m_logs.GetLogCount(); ++i) {
        if (CLogRecorder* r = m_logs.GetLogRecorder(qint16(i)))
            r->ProcessSerial(Index, DateTime, ServiceID, Level, MsgGroup, Msg);
    }
}

void frmAVCapture::mnuFileSysLock_Click()
{
    NoteActivity();
    m_lock->Toggle();
}

// ---- closing ----------------------------------------------------------------------------

void frmAVCapture::closeEvent(QCloseEvent* event)
{
    if (m_unloaded) {
        event->accept();
        return;
    }
    if (!RequestClose(UnloadMode::Operator))
        event->ignore();
    else
        event->accept();
}

bool frmAVCapture::RequestClose(UnloadMode mode)
{
    return requestClose(mode, false);
}

bool frmAVCapture::CloseWaitingForConversions()
{
    return requestClose(UnloadMode::SystemShutdown, true);
}

bool frmAVCapture::requestClose(UnloadMode mode, bool waitForConversions)
{
    const bool byOperator = mode == UnloadMode::Operator || mode == UnloadMode::Code;
    if (m_closing && !m_unloaded && !byOperator && !waitForConversions) {
        // The system ends the session or the service while the unload waits: what the
        // conversions cannot finish in the system's time is left for the next start.
        trace(QStringLiteral("Close by the system (mode %1) while unloading").arg(int(mode)));
        m_systemClose = true;
        m_systemCloseWaits = false;
        emit stopping(ProgramSettings::ShutdownConversionSeconds() == ProgramSettings::kWaitForEveryConversion);
        leaveConversionsAtSystemClose();
    }
    if (m_unloaded || m_closing)
        return m_unloaded;
    // A segment closing through the conversion tool, or a log's start waiting for its files,
    // handles events while it waits. Closing now would tear the logs down under that wait: ask
    // again once it is over.
    if (GeneralUtilities::LoopTurningWaits() > 0) {
        if (!m_closeDeferred) {
            m_closeDeferred = true;
            trace(QStringLiteral("Close deferred until the conversion tool or a start has finished waiting"));
        }
        // The system's close cannot be refused: its stop begins now, so a window's wait under way
        // ends at once instead of holding the close for its whole bound.
        if (!byOperator && !m_stopBegunDeferred) {
            m_stopBegunDeferred = true;
            emit stopping(waitForConversions
                          || ProgramSettings::ShutdownConversionSeconds() == ProgramSettings::kWaitForEveryConversion);
        }
        QTimer::singleShot(100, this, [this, mode, waitForConversions] { requestClose(mode, waitForConversions); });
        return false;
    }
    m_closeDeferred = false;
    if (m_lock->isLocked() && byOperator) {
        MsgBox(QStringLiteral("The system is locked!  You must unlock it before you can exit"), vbExclamation);
        return false;
    }
    if (byOperator) {
        bool recording = false;
        for (int i = 1; i <= m_logs.GetLogCount() && !recording; ++i) {
            CLogRecorder* r = m_logs.GetLogRecorder(qint16(i));
            recording = r && r->Stream()->Running;
        }
        if (recording) {
            const QString answer = GeneralUtilities::CustomMessageBox(
                QStringLiteral("This action will stop all active loggers!\r\nAre you sure that you want to quit?"),
                {QStringLiteral("Stop All Loggers and Quit"), QStringLiteral("default:Don't Stop the Logs")},
                QStringLiteral("Quit?"), 32);
            if (answer != QLatin1String("Stop All Loggers and Quit"))
                return false;
        }
    }
    trace(QStringLiteral("Close accepted (mode %1)").arg(int(mode)));
    m_systemClose = !byOperator;
    m_operatorClose = byOperator;
    m_systemCloseWaits = waitForConversions;
    emit stopping(waitForConversions
                  || (!byOperator && ProgramSettings::ShutdownConversionSeconds() == ProgramSettings::kWaitForEveryConversion));
    m_lock->stopAutoLock();
    ShellState::setShuttingDown(true);
    Unload();
    return true;
}

void frmAVCapture::Unload()
{
    if (m_unloaded || m_closing)
        return;   // unloaded, or unloading (its wait for the conversions turns the event loop)
    m_closing = true;
    // The waits of the unload (the logs' writers closing their files, the last writes) are the
    // stop's own: the stop bounds them, it does not end them.
    const LoopWait::StopsOwnWaits theStopsOwn;
    trace(QStringLiteral("Start frmAVCapture.MDIForm_Unload"), dlProcedure, 1);
    trace(QStringLiteral("Stop Timers"), dlDetail);
    m_lock->stopAutoLock();
    // Every running log is stopped while its sound card still delivers, so the audio it has
    // captured is written before the devices and their buffers go.
    trace(QStringLiteral("Stopping loggers"), dlDetail);
    for (int i = 1; i <= m_logs.GetLogCount(); ++i) {
        CLogRecorder* r = m_logs.GetLogRecorder(qint16(i));
        if (r && r->Stream()->Running) {
            try {
                r->StopLogging();
            } catch (const RaisedError& e) {
                trace(QStringLiteral("Stopping log %1 failed: %2").arg(i).arg(e.Description));
            }
        }
    }
    // The segments closed just now are converted before the program ends, or left for the next
    // start (see finishConversions). The event loop turns meanwhile (the heartbeat goes on); the
    // log processor is no longer started.
    if (Housekeeping* housekeeping = HousekeepingServices())
        housekeeping->StopForShutdown();
    // Each log's writer closes its files (and hands its WAVs' conversions to the queue): the loop
    // turns until every log's stop is done.
    for (int i = 1; i <= m_logs.GetLogCount(); ++i)
        if (CLogRecorder* r = m_logs.GetLogRecorder(qint16(i)))
            r->WaitUntilStopped();
    finishConversions();
    trace(QStringLiteral("Stopping monitor glidewave"), dlDetail);
    if (LiveMonitor* monitor = Monitor())
        monitor->DisableMonitor();
    trace(QStringLiteral("Free Global Distribution buffers"), dlDetail);
    try {
        if (AudioEngine* audio = Audio())
            audio->FreeDistributionBuffers();
    } catch (...) {
    }
    trace(QStringLiteral("End ZIR Listen"), dlDetail);
    trace(QStringLiteral("Terminate ZIR connections"), dlDetail);
    if (DlsHost* dls = Dls())
        dls->Shutdown();
    if (!m_loadFail && m_loaded) {
        trace(QStringLiteral("Save window position"), dlDetail);
        FormPosition::SaveFormPosition(kCaptureKey, this);
        trace(QStringLiteral("Save Calibration Settings"), dlDetail);
        m_settings.SaveCalibration();
    }
    trace(QStringLiteral("Send Log Proc shutdown message"), dlDetail);
    // The message layer's sockets lie in the runtime folder, which may be on a share: a worker sends
    // it, and nothing waits for its answer (the program's end does not wait for it either).
    (void)OffLoop::Look(QStringLiteral("Telling the log processor that the program stops"),
                        [] { return platform::sendCopyDataText(kLogProcessorTitle, QStringLiteral("SHUTDOWN")); });
    trace(QStringLiteral("Unloading all forms"), dlDetail);
    int index = 0;
    if (m_errWindow) {
        trace(QStringLiteral("Unloading form (%1) \"frmErrMsg\"").arg(index++), dlDetail);
        Errors().Save();
        delete m_errWindow;
    } else if (ErrorList::hasInstance()) {
        Errors().Save();
    }
    m_lockView->ReleasePassword();
    m_menuHost.CloseZirLog();
    for (int i = m_logs.GetLogCount(); i >= 1; --i)
        trace(QStringLiteral("Unloading form (%1) \"frmLogControl\"").arg(index++), dlDetail);
    emit unloadingLogs();
    m_logs.UnloadAll();
    m_serial->Unload();
    if (HardwareWindow()) {
        trace(QStringLiteral("Unloading form (%1) \"frmHardwareManager\"").arg(index++), dlDetail);
        m_services->UnloadHardwareWindow();
    }
    if (Housekeeping* housekeeping = HousekeepingServices())
        housekeeping->Heartbeat().Stop();
    trace(QStringLiteral("Unloading form (%1) \"frmMsgHandler\"").arg(index++), dlDetail);
    if (m_msgHandler)
        m_msgHandler->CloseForTheEnd();
    m_msgHandler.reset();
    trace(QStringLiteral("End frmAVCapture.MDIForm_Unload"), dlProcedure, 2);
    m_unloaded = true;
    hide();
    emit unloaded();
}

void frmAVCapture::leaveConversionsAtSystemClose()
{
    const qint32 seconds = ProgramSettings::ShutdownConversionSeconds();
    if (seconds != ProgramSettings::kWaitForEveryConversion)
        m_conversions->LeaveRestForNextStart(seconds * 1000);
}

void frmAVCapture::finishConversions()
{
    // A service manager or the session's end kills the program if it takes long: the running
    // conversion has a few seconds, the WAVs of the rest wait for the next start's recovery (each
    // log's action log names them). The conversion tool then runs at the next start, not while
    // the system goes down.
    if (m_systemClose && !m_systemCloseWaits)
        leaveConversionsAtSystemClose();
    const GeneralUtilities::LoopTurningWait waiting;   // a simulated clock stands still meanwhile
    if (m_conversions->Pending() == 0 || !m_operatorClose || m_systemClose) {
        trace(QStringLiteral("Finish conversions (%1 to make)").arg(m_conversions->Pending()), dlDetail);
        m_conversions->FinishAll();
        return;
    }
    // The operator's exit waits for them, with their progress in sight and the choice to leave
    // the rest for the next start; only that window takes input meanwhile.
    trace(QStringLiteral("Finish conversions (%1 to make), their progress shown").arg(m_conversions->Pending()), dlDetail);
    const qint32 seconds = ProgramSettings::ShutdownConversionSeconds();
    ClosingConversions progress(*m_conversions,
                                (seconds == ProgramSettings::kWaitForEveryConversion ? ProgramSettings::kDefaultShutdownConversionSeconds
                                                                                     : seconds) * 1000,
                                this);
    progress.show();
    m_conversions->FinishAll(QEventLoop::AllEvents);
    progress.hide();
}

// ---- the log window parent contract ------------------------------------------------------

LogControl* frmAVCapture::LogControlOf(qint16 logNum) const
{
    auto* slot = dynamic_cast<LogControlSlot*>(m_logs.GetLogControlFormByLogger(logNum));
    return slot ? &slot->Control() : nullptr;
}

void frmAVCapture::ZIRAddService(const QString& ZIRServiceName, const QString& ZIRServicePassword, const QString& DefaultText)
{
    if (DlsHost* dls = Dls())
        dls->ZIRAddService(ZIRServiceName, ZIRServicePassword, DefaultText);
}

void frmAVCapture::ZIRRemoveService(const QString& LogName)
{
    if (DlsHost* dls = Dls())
        dls->ZIRRemoveService(LogName);
}

void frmAVCapture::ZIRUpdateSettings()
{
    const bool visible = Dls() && Dls()->ZIRUpdateSettings();
    if (QAction* a = menuAction(QStringLiteral("mnuFileZIRLog")))
        a->setVisible(visible);
}

void frmAVCapture::ZIRChangeServicePassword(const QString& ZIRServiceName, const QString& ZIRServicePassword)
{
    if (DlsHost* dls = Dls())
        dls->ZIRChangeServicePassword(ZIRServiceName, ZIRServicePassword);
}

qint32 frmAVCapture::AudioEngineBufferLength(qint32 iSoundDevice)
{
    if (!Audio())
        throw RaisedError(9, QStringLiteral("frmAVCapture.AudioEngineBufferLength"), QStringLiteral("Subscript out of range"));
    return Audio()->AudioEngineBufferLength(iSoundDevice);
}

qint32 frmAVCapture::AudioEngineSampleRate(qint32 iSoundDevice)
{
    if (!Audio())
        throw RaisedError(9, QStringLiteral("frmAVCapture.AudioEngineSampleRate"), QStringLiteral("Subscript out of range"));
    return Audio()->AudioEngineSampleRate(iSoundDevice);
}

qint16 frmAVCapture::AudioEngineChannels(qint32 iSoundDevice)
{
    if (!Audio())
        throw RaisedError(9, QStringLiteral("frmAVCapture.AudioEngineChannels"), QStringLiteral("Subscript out of range"));
    return Audio()->AudioEngineChannels(iSoundDevice);
}

void frmAVCapture::NotifyAdmin(const QString& Title, const QString& Msg, const QString& Recipient)
{
    if (Housekeeping* housekeeping = HousekeepingServices())
        housekeeping->NotifyAdmin(Title, Msg, Recipient);
}

void frmAVCapture::UpdateMonitorList()
{
    if (LiveMonitor* monitor = Monitor())
        monitor->UpdateMonitorList();
}

void frmAVCapture::AudioEngineRegisterLog(qint16 loggerNum, qint16 scardDevNum)
{
    if (AudioEngine* audio = Audio())
        audio->AudioEngineRegisterLog(loggerNum, scardDevNum);
}

void frmAVCapture::AudioEngineUnRegisterLog(qint16 loggerNum)
{
    if (AudioEngine* audio = Audio())
        audio->AudioEngineUnRegisterLog(loggerNum);
}

void frmAVCapture::FillMonitorBuffer(qint16 iLogNum, const void* pBuffer, qint32 sBuffer)
{
    if (LiveMonitor* monitor = Monitor())
        monitor->FillMonitorBuffer(iLogNum, pBuffer, sBuffer);
}

WaveFormatRecord frmAVCapture::RecordFormat() const
{
    return Audio() ? Audio()->RecordFormat() : WaveFormatRecord();
}

QStringList frmAVCapture::WaveInDeviceNames() const
{
    return m_settings.WaveInNames().mid(1);
}

bool frmAVCapture::SystemLocked() const
{
    return m_lock->isLocked();
}

bool frmAVCapture::ProgramClosing() const
{
    return ShellState::ShuttingDown();
}

void frmAVCapture::NoteActivity()
{
    m_lock->NoteActivity();
}

bool frmAVCapture::UseEditLogWizard() const
{
    return m_settings.UseEditLogWizard();
}

QString frmAVCapture::ProgramTitle() const
{
    return kProgramTitle;
}

bool frmAVCapture::LengthCheckDisabled() const
{
    return ShellState::Switches().disableLengthCheck;
}

void frmAVCapture::ShowErrorText(const QString& text)
{
    ShowError(text);
}

// ---- serial sources ----------------------------------------------------------------------

QList<std::shared_ptr<CSerialSource>>& frmAVCapture::SerialSources()
{
    return m_serial->Sources();
}

QStringList frmAVCapture::SerialSourceNames() const
{
    return m_serial->Names();
}

bdSerial* frmAVCapture::SerialControl(int number)
{
    return m_serial->Control(number);
}

void frmAVCapture::UnloadSerialControlsAbove(int count)
{
    m_serial->UnloadControlsAbove(count);
}
