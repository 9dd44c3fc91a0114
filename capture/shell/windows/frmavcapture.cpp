// The capture program's main window.
#include "capture/shell/windows/frmavcapture.h"

#include <QTimer>

#include "capture/engine/clogrecorder.h"
#include "capture/shell/core/capturekeys.h"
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
#include "capture/options/core/cserialsource.h"
#include "Common/Components/SerialSource/bdserial.h"
#include "Common/Components/Streaming/gwaveplay.h"
#include "capture/shell/periphery/windows/mainmenus.h"
#include "capture/shell/dls/windows/frmzirlog.h"
#include "capture/shell/windows/logcontrolslot.h"
#include "capture/shell/windows/frmerrmsg.h"
#include "capture/shell/windows/frmpassword.h"
#include "logproc/common/cstream.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/formposition.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/twips.h"
#include "platform/winmsg/messagewindow.h"
#include "shared/audiofiles/indirectconversions.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/capturefolders.h"
#include "shared/general/cbderr.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

using namespace CaptureKeys;

namespace {

void trace(const QString& text, int level = 5, int nesting = 0)
{
    WriteDebugLog(text, level, nesting);
}

constexpr qint32 kLoadFailNumber = qint32(0x80040001);

}  // namespace

frmAVCapture::frmAVCapture(MainWindowHooks& hooks, QWidget* parent)
    : QMainWindow(parent)
    , m_hooks(hooks)
    , m_lock(std::make_unique<SystemLock>())
{
    setObjectName(QStringLiteral("frmAVCapture"));
    ProgramSettings::instance().setBufferRatio(0.25f);
    ProgramSettings::instance().setGVNumBuffers(8);
    ProgramSettings::instance().setBufferReturnMultiple(4);
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MDIClient"));
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_mdi, 1);
    setCentralWidget(central);
    buildStatusBar();

    connect(m_lock.get(), &SystemLock::lockChanged, this, &frmAVCapture::applyLock);
    m_lock->askPassword = [this] { return askUnlockPassword(); };
    m_lock->showMessage = [](const QString& text, int style) { MsgBox(text, style); };
    m_lock->passwordAccepted = [this] { m_password.reset(); };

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
        return GeneralUtilities::CustomMessageBox(prompt, buttons, QString(), 32);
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
    m_logs.systemDirectory = [] { return ProgramSettings::instance().SystemDirectory(); };

    m_menus = std::make_unique<MainMenus>(m_menuHost, CaptureFolders::ProgramFolder());
    m_menus->Build();
    // The services exist from here on (their settings may be given before the load); the load starts them.
    createServices();
}

frmAVCapture::~frmAVCapture()
{
    if (!m_unloaded)
        Unload();
}

ErrorList& frmAVCapture::Errors()
{
    return ErrorList::instance();
}

HardwareManager* frmAVCapture::Hardware() const
{
    return m_hardware ? &m_hardware->Manager() : nullptr;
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

void frmAVCapture::noteActivity()
{
    m_lock->NoteActivity();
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

void frmAVCapture::buildStatusBar()
{
    const int widths[4] = {2000, 0, 1080, 720};
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("stbInfoBarPanel%1").arg(i + 1));
        m_panels[i]->setMinimumWidth(Twips::toPixels(widths[i]));
        statusBar()->addWidget(m_panels[i], i == 1 ? 1 : 0);
    }
    statusBar()->setObjectName(QStringLiteral("stbInfoBar"));
    m_panels[0]->setText(QStringLiteral("System Unlocked"));
    m_panels[0]->installEventFilter(this);
    auto* clock = new platform::ClockTimer(this);
    clock->setInterval(1000);
    auto tick = [this] {
        const QDateTime now = platform::Clock::now();
        m_panels[2]->setText(QLocale().toString(now.date(), QLocale::ShortFormat));
        m_panels[3]->setText(QLocale().toString(now.time(), QLocale::ShortFormat));
    };
    connect(clock, &platform::ClockTimer::timeout, this, tick);
    tick();
    clock->start();
}

QLabel* frmAVCapture::statusPanel(int index) const
{
    return index >= 1 && index <= 4 ? m_panels[index - 1] : nullptr;
}

bool frmAVCapture::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panels[0] && event->type() == QEvent::MouseButtonRelease) {
        mnuFileSysLock_Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- load -------------------------------------------------------------------------------

bool frmAVCapture::Load()
{
    m_loadFail = false;
    if (QAction* crash = menuAction(QStringLiteral("mnuCrashSystem")))
        crash->setVisible(ShellState::Switches().crashMenu);
    splash(QStringLiteral("Restoring Window Position"));
    setWindowTitle(kCompanyName + QLatin1Char(' ') + kProgramTitle);
    FormPosition::RestoreFormPosition(kCaptureKey, this);

    m_msgHandler = std::make_unique<MessageHandler>(&Errors());
    m_msgHandler->splashLoaded = [this] { return m_hooks.SplashLoaded(); };
    connect(m_msgHandler.get(), &MessageHandler::folderChooserRule, this,
            [this](MessageHandler::ChooserForm, qint32 activeLog) { emit LogProcessorActivity(activeLog); });
    ErrorWindow();

    splash(QStringLiteral("Loading settings ..."));
    trace(QStringLiteral("Get Local and prog settings"));
    AVAudio::SetWriteIndirect(true);
    ProgramSettings& settings = ProgramSettings::instance();
    m_hooks.SetSplashFloating(false);
    settings.LoadLocalSettings();
    m_hooks.SetSplashFloating(!ShellState::Switches().unfloatSplash);
    CLogRecorder::setInvertedDetector(settings.InvertSilences());
    m_lock->initialise(settings.LockOutPeriod(), settings.LockMonitor());
    loadSerialSources();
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
        m_audio->InitialiseWaveFormats(a);
    }

    trace(QStringLiteral("Get Hardware"));
    splash(QStringLiteral("Initialising Hardware ..."));
    m_hooks.SetSplashFloating(false);
    HardwareCards::LoadHardwareCards();
    // The hardware manager's window, owned by this one: silent before it first shows, so that no
    // hardware failure stops the start with a box; its load hides it in the notification area.
    m_hardware = std::make_unique<FrmHardwareManager>(this);
    m_hardware->setSilentErrors(true);
    m_hardware->Load();
    m_housekeeping->ArmHeartbeat(settings.HWPulseInterval());
    m_hooks.SetSplashFloating(!ShellState::Switches().unfloatSplash);

    trace(QStringLiteral("Get Logs"));
    splashIcon(3, QStringLiteral("OPENLOGSON"), QStringLiteral("Logs"));
    m_logs.LoadLogs();
    splashIcon(4, QStringLiteral("SERVICESON"), QStringLiteral("Services"));

    ArrangeLogWindows(true);
    bool anyEnabled = false;
    for (int i = 1; i <= m_logs.GetLogCount(); ++i) {
        CLogRecorder* r = m_logs.GetLogRecorder(qint16(i));
        anyEnabled = anyEnabled || (r && r->Stream()->Enabled());
    }
    setMenuEntryEnabled(QStringLiteral("mnuFileRemoveLogs"), anyEnabled);
    if (m_menus)
        m_menus->ApplyLoadStates();

    const QString remote = CaptureFolders::RemoteAccessLogsFolder();
    if (!QDir(remote).exists() && !QDir().mkpath(remote))
        ShowError(QStringLiteral("Could not create Remote Log folder in : ") + remote + QStringLiteral(" Error:") + QString::number(errno));

    trace(QStringLiteral("Spawn Log Proc"));
    m_housekeeping->ArmLogProcessorStart();

    trace(QStringLiteral("Starting loggers"));
    splash(QStringLiteral("Starting loggers ... "));
    try {
        if (settings.WaveInCount() >= 1) {
            for (int i = 1; i <= m_logs.GetLogCount(); ++i) {
                CLogRecorder* r = m_logs.GetLogRecorder(qint16(i));
                if (!r || !r->Stream()->AutoStart() || !r->Stream()->Enabled())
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
        m_monitor = std::make_unique<LiveMonitor>(m_lookup, *m_audio);
        connect(m_monitor.get(), &LiveMonitor::activity, this, &frmAVCapture::noteActivity);
        connect(m_monitor.get(), &LiveMonitor::message, this, [](const QString& text) { MsgBox(text, vbInformation); });
        m_monitorPanel = new MonitorPanel(*m_monitor, centralWidget());
        static_cast<QVBoxLayout*>(centralWidget()->layout())->insertWidget(0, m_monitorPanel);
        m_monitor->InitialiseMonitor();
        m_monitor->UpdateMonitorList();
        trace(QStringLiteral("Setup auto-lock"));
        m_lock->NoteActivity();
        m_lock->startAutoLock();
        splash(QStringLiteral("Configuring ZIR Services"));
        ZIRUpdateSettings();
        m_housekeeping->ArmWatches();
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

void frmAVCapture::reportLoadError(const RaisedError& e)
{
    ShowError(e.Description);
    NotifyAdmin(QStringLiteral("Arvo Capture Error"), QStringLiteral("The following error occurred: ") + e.Description);
}

// ---- arranging --------------------------------------------------------------------------

void frmAVCapture::ArrangeLogWindows(bool bResize)
{
    const int count = m_logs.GetLogCount();
    for (int i = 1; i <= count; ++i) {
        if (ILogWindow* w = m_logs.GetLogControlFormByLogger(qint16(i)))
            w->MoveTo(0, LogWindowLayout::LogWindowTop(i));
    }
    // The frame around the log windows: the menu bar and the status bar (the window manager's
    // frame is outside the window's own size here).
    const double frameW = Twips::fromPixels(2 * m_mdi->frameWidth());
    const double frameH = Twips::fromPixels(menuBar()->sizeHint().height() + statusBar()->sizeHint().height()
                                            + 2 * m_mdi->frameWidth());
    const QScreen* s = screen();
    const double screenH = s ? Twips::fromPixels(s->availableGeometry().height()) : 1e9;
    const LogWindowLayout::Size size = LogWindowLayout::FittedSize(count, frameW, frameH, screenH);
    const QSize px(Twips::toPixels(size.width), Twips::toPixels(size.height));
    setMinimumSize(px);
    setMaximumSize(px);
    if (isMinimized())
        return;
    if (bResize) {
        const int top = Twips::toPixels(LogWindowLayout::FittedTop(Twips::fromPixels(y()), size.height, screenH));
        setGeometry(QRect(QPoint(geometry().x(), top), px));
    } else {
        resize(px.width(), height());
    }
}

void frmAVCapture::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_loaded && LogWindowLayout::NeedsRearrange(Twips::fromPixels(minimumWidth()), Twips::fromPixels(m_mdi->height()),
                                        m_logs.GetLogCount())
        && !m_closing) {
        ArrangeLogWindows(false);
    }
    // The second panel takes the width the others leave (it stretches in the status bar's layout);
    // its width is only pinned when the window is wide enough for every panel's minimum.
    const qint32 w = LogWindowLayout::SecondPanelWidth(Twips::fromPixels(width()), Twips::fromPixels(m_panels[0]->minimumWidth()),
                                                       Twips::fromPixels(m_panels[2]->sizeHint().width()),
                                                       Twips::fromPixels(m_panels[3]->sizeHint().width()), Twips::kPerPixel);
    if (w >= 0 && m_panels[1])
        m_panels[1]->setMaximumWidth(Twips::toPixels(w));
}

// ---- commands ---------------------------------------------------------------------------

void frmAVCapture::mnuFileViewErrorLog_Click()
{
    noteActivity();
    frmErrMsg* w = ErrorWindow();
    w->show();
    w->move(geometry().topLeft());
}

void frmAVCapture::mnuFileAddLog_Click()
{
    noteActivity();
    m_logs.AddNewLog(qint16(m_logs.GetLogCount() + 1), false, true, true);
}

void frmAVCapture::m_frmDSC_SaveLog(const CLog& oNewLog)
{
    m_logs.SaveLogFromPlanner(oNewLog);
    // The operator saved the periods in the planner: they are stored with the log too, or the
    // next start would bring the old ones back.
    CLogRecorder* r = m_logs.GetLogRecorder(oNewLog.logNum());
    if (!r || !r->Log() || !r->Stream() || !r->Stream()->Enabled())
        return;
    const QString folder = r->Stream()->LogPath();
    if (!r->Log()->SaveLog(folder, LogSettings::LogSettingsGroup))
        ShowError(QStringLiteral("The storage periods of log %1 could not be saved in %2").arg(oNewLog.logNum()).arg(folder));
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
    noteActivity();
    m_lock->Toggle();
}

std::optional<QString> frmAVCapture::askUnlockPassword()
{
    if (!m_password) {
        m_password = std::make_unique<frmPassword>(this);
        m_password->activity = [this] { noteActivity(); };
    }
    frmPassword* dlg = m_password.get();
    dlg->Tag.clear();
    dlg->show();
    while (dlg->isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    if (dlg->Tag != QLatin1String("OK")) {
        m_password.reset();
        return std::nullopt;
    }
    return dlg->txtInput->text();
}

void frmAVCapture::applyLock(bool locked)
{
    if (m_menus) {
        m_menus->ApplyLock(locked);
    } else {
        for (const char* name : {"mnuFileAddLog", "mnuFileZIRLog", "mnuFileDirMan", "mnuFileRemoveLogs", "mnuExit",
                                 "mnuSettings", "mnuHelp"})
            setMenuEntryEnabled(QLatin1String(name), !locked);
    }
    m_panels[0]->setText(locked ? QStringLiteral("System Locked") : QStringLiteral("System Unlocked"));
    if (m_lock->bLockMonitor() && m_monitor) {
        if (locked) {
            m_savedMonitorState = m_monitor->MonitoringChecked();
            m_monitor->setCheckEnabled(false);
        } else {
            m_monitor->setMonitoringChecked(m_savedMonitorState);
            // Only a chosen output device (not the system's default) lets the box be used again.
            m_monitor->setCheckEnabled(m_monitor->Player().WaveDeviceNumber() >= 1);
        }
        m_monitor->ApplyMonitorState();
    }
    for (int i = 1; i <= m_logs.GetLogCount(); ++i) {
        if (CLogRecorder* r = m_logs.GetLogRecorder(qint16(i)))
            r->setLogLocked(!r->LogLocked());
    }
    if (QAction* a = menuAction(QStringLiteral("mnuFileSysLock")))
        a->setText(locked ? QStringLiteral("Unlock &System") : QStringLiteral("Lock &System"));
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
    if (m_unloaded)
        return true;
    // A segment closing through the conversion tool handles events while it waits for it. Closing
    // now would tear the logs down under that close: ask again once the wait is over.
    if (GeneralUtilities::ProgramsWaitedFor() > 0) {
        if (!m_closeDeferred) {
            m_closeDeferred = true;
            trace(QStringLiteral("Close deferred until the conversion tool has finished"));
        }
        QTimer::singleShot(100, this, [this, mode] { RequestClose(mode); });
        return false;
    }
    m_closeDeferred = false;
    const bool byOperator = mode == UnloadMode::Operator || mode == UnloadMode::Code;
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
    m_lock->stopAutoLock();
    ShellState::setShuttingDown(true);
    Unload();
    return true;
}

void frmAVCapture::Unload()
{
    if (m_unloaded)
        return;
    m_closing = true;
    trace(QStringLiteral("Start frmAVCapture.MDIForm_Unload"), 5, 1);
    trace(QStringLiteral("Stop Timers"), -1);
    m_lock->stopAutoLock();
    // Every running log is stopped while its sound card still delivers, so the audio it has
    // captured is written before the devices and their buffers go.
    trace(QStringLiteral("Stopping loggers"), -1);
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
    // The segments closed just now are converted before the program ends, each within its limit.
    IndirectConversions::FinishAll();
    if (m_housekeeping)
        m_housekeeping->StopForShutdown();
    trace(QStringLiteral("Stopping monitor glidewave"), -1);
    if (m_monitor)
        m_monitor->DisableMonitor();
    trace(QStringLiteral("Free Global Distribution buffers"), -1);
    try {
        if (m_audio)
            m_audio->FreeDistributionBuffers();
    } catch (...) {
    }
    trace(QStringLiteral("End ZIR Listen"), -1);
    trace(QStringLiteral("Terminate ZIR connections"), -1);
    if (m_dls)
        m_dls->Shutdown();
    if (!m_loadFail && m_loaded) {
        trace(QStringLiteral("Save window position"), -1);
        FormPosition::SaveFormPosition(kCaptureKey, this);
        trace(QStringLiteral("Save Calibration Settings"), -1);
        ProgramSettings::instance().SaveCalibration();
    }
    trace(QStringLiteral("Send Log Proc shutdown message"), -1);
    m_shutdownDelivered = platform::sendCopyDataText(kLogProcessorTitle, QStringLiteral("SHUTDOWN"));
    trace(QStringLiteral("Unloading all forms"), -1);
    int index = 0;
    if (m_errWindow) {
        trace(QStringLiteral("Unloading form (%1) \"frmErrMsg\"").arg(index++), -1);
        Errors().Save();
        delete m_errWindow;
    } else if (ErrorList::hasInstance()) {
        Errors().Save();
    }
    m_password.reset();
    if (m_zirLog) {
        m_zirLog->setUnloading(true);
        delete m_zirLog;
    }
    for (int i = m_logs.GetLogCount(); i >= 1; --i)
        trace(QStringLiteral("Unloading form (%1) \"frmLogControl\"").arg(index++), -1);
    emit unloadingLogs();
    m_logs.UnloadAll();
    unloadSerialSources();
    if (m_hardware) {
        trace(QStringLiteral("Unloading form (%1) \"frmHardwareManager\"").arg(index++), -1);
        m_hardware->Unload();
        m_hardware.reset();
    }
    if (m_housekeeping)
        m_housekeeping->Heartbeat().Stop();
    trace(QStringLiteral("Unloading form (%1) \"frmMsgHandler\"").arg(index++), -1);
    m_msgHandler.reset();
    trace(QStringLiteral("End frmAVCapture.MDIForm_Unload"), 5, 2);
    m_unloaded = true;
    hide();
    emit unloaded();
}

// ---- services -----------------------------------------------------------------------------

void frmAVCapture::createServices()
{
    m_housekeeping = std::make_unique<Housekeeping>(m_housekeepingHost);
    Errors().stopHeartbeat = [this] {
        if (m_housekeeping)
            m_housekeeping->Heartbeat().StopOnError();
    };
    Errors().restoreHeartbeat = [this] {
        if (m_housekeeping)
            m_housekeeping->Heartbeat().Restore();
    };
    HardwareCards::setNoHardwareNotice([this] { LogControl::SendNoHardwareNotice(*this); });
    m_audio = std::make_unique<AudioEngine>(m_lookup);
    connect(m_audio.get(), &AudioEngine::ErrorListEntry, this, &frmAVCapture::ShowError);
    m_dls = std::make_unique<DlsHost>(m_lookup);
    connect(m_dls.get(), &DlsHost::ErrorListEntry, this, &frmAVCapture::ShowError);
    connect(m_dls.get(), &DlsHost::AdminNotice, this,
            [this](const QString& subject, const QString& body) { NotifyAdmin(subject, body); });
    connect(m_dls.get(), &DlsHost::ZirLogMenuVisible, this, [this](bool visible) {
        if (QAction* a = menuAction(QStringLiteral("mnuFileZIRLog")))
            a->setVisible(visible);
    });
    connect(m_dls.get(), &DlsHost::BounceSetDLS, this, [this](qint16 n, const QString& t) {
        if (LogControl* c = LogControlOf(n))
            c->BounceSetDLS(t);
    });
    connect(m_dls.get(), &DlsHost::BounceClearDLS, this, [this](qint16 n, const QString& t) {
        if (LogControl* c = LogControlOf(n))
            c->BounceClearDLS(t);
    });
    connect(m_dls.get(), &DlsHost::BounceClientLogin, this, [this](qint16 n) {
        if (LogControl* c = LogControlOf(n))
            c->BounceClientLogin();
    });
    connect(m_dls.get(), &DlsHost::BounceClientTerminate, this, [this](qint16 n) {
        if (LogControl* c = LogControlOf(n))
            c->BounceClientTerminate();
    });
}

LogControl* frmAVCapture::LogControlOf(qint16 logNum) const
{
    auto* slot = dynamic_cast<LogControlSlot*>(m_logs.GetLogControlFormByLogger(logNum));
    return slot ? &slot->Control() : nullptr;
}

void frmAVCapture::ZIRAddService(const QString& ZIRServiceName, const QString& ZIRServicePassword, const QString& DefaultText)
{
    if (m_dls)
        m_dls->ZIRAddService(ZIRServiceName, ZIRServicePassword, DefaultText);
}

void frmAVCapture::ZIRRemoveService(const QString& LogName)
{
    if (m_dls)
        m_dls->ZIRRemoveService(LogName);
}

void frmAVCapture::ZIRUpdateSettings()
{
    const bool visible = m_dls && m_dls->ZIRUpdateSettings();
    if (QAction* a = menuAction(QStringLiteral("mnuFileZIRLog")))
        a->setVisible(visible);
}

void frmAVCapture::ZIRChangeServicePassword(const QString& ZIRServiceName, const QString& ZIRServicePassword)
{
    if (m_dls)
        m_dls->ZIRChangeServicePassword(ZIRServiceName, ZIRServicePassword);
}

qint32 frmAVCapture::AudioEngineBufferLength(qint32 iSoundDevice)
{
    if (!m_audio)
        throw RaisedError(9, QStringLiteral("frmAVCapture.AudioEngineBufferLength"), QStringLiteral("Subscript out of range"));
    return m_audio->AudioEngineBufferLength(iSoundDevice);
}

qint32 frmAVCapture::AudioEngineSampleRate(qint32 iSoundDevice)
{
    if (!m_audio)
        throw RaisedError(9, QStringLiteral("frmAVCapture.AudioEngineSampleRate"), QStringLiteral("Subscript out of range"));
    return m_audio->AudioEngineSampleRate(iSoundDevice);
}

qint16 frmAVCapture::AudioEngineChannels(qint32 iSoundDevice)
{
    if (!m_audio)
        throw RaisedError(9, QStringLiteral("frmAVCapture.AudioEngineChannels"), QStringLiteral("Subscript out of range"));
    return m_audio->AudioEngineChannels(iSoundDevice);
}

void frmAVCapture::NotifyAdmin(const QString& Title, const QString& Msg, const QString& Recipient)
{
    if (m_housekeeping)
        m_housekeeping->NotifyAdmin(Title, Msg, Recipient);
}

void frmAVCapture::UpdateMonitorList()
{
    if (m_monitor)
        m_monitor->UpdateMonitorList();
}

void frmAVCapture::AudioEngineRegisterLog(qint16 loggerNum, qint16 scardDevNum)
{
    if (m_audio)
        m_audio->AudioEngineRegisterLog(loggerNum, scardDevNum);
}

void frmAVCapture::AudioEngineUnRegisterLog(qint16 loggerNum)
{
    if (m_audio)
        m_audio->AudioEngineUnRegisterLog(loggerNum);
}

void frmAVCapture::FillMonitorBuffer(qint16 iLogNum, const void* pBuffer, qint32 sBuffer)
{
    if (m_monitor)
        m_monitor->FillMonitorBuffer(iLogNum, pBuffer, sBuffer);
}

WaveFormatRecord frmAVCapture::RecordFormat() const
{
    return m_audio ? m_audio->RecordFormat() : WaveFormatRecord();
}

QStringList frmAVCapture::WaveInDeviceNames() const
{
    return ProgramSettings::instance().WaveInNames().mid(1);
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
    return ProgramSettings::instance().UseEditLogWizard();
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

HousekeepingSettings frmAVCapture::HousekeepingHostOf::Settings() const
{
    const ProgramSettings& p = ProgramSettings::instance();
    HousekeepingSettings h;
    h.LogProcStart = p.LogProcStart();
    h.CheckForLowDiskSpace = p.CheckForLowDiskSpace();
    h.LogDiskSpaceWarnLevel = p.LogDiskSpaceWarnLevel();
    h.SysDiskSpaceWarnLevel = p.SysDiskSpaceWarnLevel();
    h.DiskSpaceWarnEmail = p.DiskSpaceWarnEmail();
    h.DiskSpaceShutdownLevel = p.DiskSpaceShutdownLevel();
    h.DisableTimers = ShellState::Switches().disableTimers;
    h.ShellLogProc = ShellState::Switches().shellLogProc;
    return h;
}

void frmAVCapture::HousekeepingHostOf::StopLog(int logNum)
{
    if (CLogRecorder* r = m_w.m_logs.GetLogRecorder(qint16(logNum))) {
        try {
            r->StopLogging();
        } catch (const RaisedError& e) {
            m_w.ShowError(e.Description);
        }
    }
}

bool frmAVCapture::HousekeepingHostOf::ShuttingDown() const
{
    return ShellState::ShuttingDown();
}

QString frmAVCapture::HousekeepingHostOf::MessageWindowHandle() const
{
    return m_w.m_msgHandler ? QString::number(m_w.m_msgHandler->handle()) : QStringLiteral("0");
}

void frmAVCapture::loadSerialSources()
{
    WriteDebugLog(QStringLiteral("Loading Serial Sources"), 5);
    const int n = ProgramSettings::instance().SerialSourceCount();
    m_serialSources.clear();
    for (int i = 1; i <= n; ++i) {
        WriteDebugLog(QStringLiteral("Loading Serial Source %1").arg(i), 5);
        bdSerial* control = SerialControl(i);
        auto source = std::make_shared<CSerialSource>();
        try {
            source->Load(CSerialSource::KeyFor(i), control);
        } catch (const RaisedError& e) {
            ShowError(QStringLiteral("Serial source %1 could not be set up: %2").arg(i).arg(e.Description));
        }
        m_serialSources.append(source);
    }
    // A log's defaults name its serial sources after the program's.
    CLogRecorder::setSerialSourceNames([this] { return SerialSourceNames(); });
}

QStringList frmAVCapture::SerialSourceNames() const
{
    QStringList names;
    for (const auto& source : m_serialSources)
        names << (source ? source->Name() : QString());
    return names;
}

bdSerial* frmAVCapture::SerialControl(int number)
{
    if (number < 1)
        return nullptr;
    if (m_serialControls.size() <= size_t(number))
        m_serialControls.resize(size_t(number) + 1);
    if (!m_serialControls[size_t(number)]) {
        m_serialControls[size_t(number)] = std::make_unique<bdSerial>();
        bdSerial* control = m_serialControls[size_t(number)].get();
        connect(control, &bdSerial::NewMessage, this,
                [this, number](const QDateTime& when, const QString& service, qint32 level, MessageGuid& group,
                               const QString& msg) { bdSerialSource_NewMessage(qint16(number), when, service, level, group, msg); });
    }
    return m_serialControls[size_t(number)].get();
}

void frmAVCapture::UnloadSerialControlsAbove(int count)
{
    // The highest first, as the sources above the count are gone.
    for (size_t i = m_serialControls.size(); i-- > size_t(std::max(count, 0)) + 1;)
        m_serialControls[i].reset();
    if (m_serialControls.size() > size_t(std::max(count, 0)) + 1)
        m_serialControls.resize(size_t(std::max(count, 0)) + 1);
}

void frmAVCapture::unloadSerialSources()
{
    CLogRecorder::setSerialSourceNames({});
    m_serialSources.clear();
    m_serialControls.clear();
}

// ---- menu host ----------------------------------------------------------------------------

QString frmAVCapture::MenuHostOf::LogName(int logNum) const
{
    CLogRecorder* r = m_w.m_logs.GetLogRecorder(qint16(logNum));
    return r && r->Log() ? r->Log()->Name() : QString();
}

QString frmAVCapture::MenuHostOf::LogFolder(int logNum) const
{
    CLogRecorder* r = m_w.m_logs.GetLogRecorder(qint16(logNum));
    return r ? r->Stream()->LogPath() : QString();
}

QString frmAVCapture::MenuHostOf::ClientFolder(int logNum) const
{
    CLogRecorder* r = m_w.m_logs.GetLogRecorder(qint16(logNum));
    return r ? r->Stream()->DirLogPath : QString();
}

bool frmAVCapture::MenuHostOf::StreamEnabled(int logNum) const
{
    CLogRecorder* r = m_w.m_logs.GetLogRecorder(qint16(logNum));
    return r && r->Stream()->Enabled();
}

void frmAVCapture::MenuHostOf::SetAutoStart(int logNum, bool on)
{
    if (CLogRecorder* r = m_w.m_logs.GetLogRecorder(qint16(logNum)))
        r->Stream()->setAutoStart(on);
}

void frmAVCapture::MenuHostOf::SaveStreamSettings(int logNum, int flags)
{
    if (CLogRecorder* r = m_w.m_logs.GetLogRecorder(qint16(logNum)))
        r->Stream()->SaveToDisk(flags);
}

void frmAVCapture::MenuHostOf::SetAutoLockTimer(bool on)
{
    if (on && !m_w.m_lock->isLocked())
        m_w.m_lock->startAutoLock();
    else if (!on)
        m_w.m_lock->stopAutoLock();
}

void frmAVCapture::MenuHostOf::ShowZirLog()
{
    if (!m_w.m_dls)
        return;
    if (!m_w.m_zirLog)
        m_w.m_zirLog = new frmZIRLog(m_w.m_dls->AccessLog(), &m_w);
    m_w.m_zirLog->show();
    m_w.m_zirLog->raise();
}

void frmAVCapture::MenuHostOf::RunLogProcessorNow()
{
    if (m_w.m_housekeeping)
        m_w.m_housekeeping->LogProcessor().RunNow();
}

void frmAVCapture::MenuHostOf::ArrangeWindows(int arrangement)
{
    QMdiArea* mdi = m_w.m_mdi;
    if (arrangement == 0) {
        mdi->cascadeSubWindows();
        return;
    }
    // 1 tiles in rows, one window below the other; 2 in columns, side by side. A window that can be
    // resized takes its share of the space left and the area's full width (rows) or height
    // (columns); a log window keeps its fixed size. Minimised windows keep their place.
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : mdi->subWindowList(QMdiArea::CreationOrder))
        if (w->isVisible() && !w->isMinimized())
            windows << w;
    const bool rows = arrangement == 1;
    const QRect area = mdi->viewport()->rect();
    int at = 0;
    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* w = windows.at(i);
        if (w->isMaximized())
            w->showNormal();
        const bool fixed = w->minimumSize() == w->maximumSize();
        const int left = int(windows.size()) - i;
        const int share = std::max(0, ((rows ? area.height() : area.width()) - at) / left);
        QSize size = fixed ? w->size() : (rows ? QSize(area.width(), share) : QSize(share, area.height()));
        w->setGeometry(QRect(rows ? QPoint(0, at) : QPoint(at, 0), size));
        at += rows ? w->height() : w->width();
    }
}

QString frmAVCapture::MenuHostOf::SystemDirectoryFile() const
{
    return ProgramSettings::instance().SystemDirectory();
}

QStringList frmAVCapture::MenuHostOf::CommandLine() const
{
    return QCoreApplication::arguments().mid(1);
}
