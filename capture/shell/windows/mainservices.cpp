// The main window's services and how they reach the window.
#include "capture/shell/windows/mainservices.h"

#include "capture/engine/hardware/hardwarecards.h"
#include "capture/engine/hardware/windows/frmhardwaremanager.h"
#include "capture/shell/audio/audioengine.h"
#include "capture/shell/audio/livemonitor.h"
#include "capture/shell/audio/windows/monitorpanel.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/logwindowlist.h"
#include "capture/shell/dls/dlshost.h"
#include "capture/shell/housekeeping/housekeeping.h"
#include "capture/shell/logwindow/core/logcontrol.h"
#include "capture/shell/windows/frmavcapture.h"
#include "platform/widgetry/childspawner.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/bdgeneral.h"

#include <QAction>
#include <QVBoxLayout>

// Builds the window's services and joins their signals and callbacks to it; audio engine, DLS host
// and live monitor share one lookup of the log list. Housekeeping, audio and DLS exist once the
// constructor ends, while the hardware window and the monitor wait for LoadHardwareWindow and
// StartMonitor, their getters giving nullptr until then. Errors from audio, DLS and the spawner
// reach the window's ShowError, and what happens on one log goes to that log's LogControl.
qint16 MainServices::Lookup::GetLogCount() const
{
    return qint16(m_logs.GetLogCount());
}

CLogRecorder* MainServices::Lookup::GetLogRecorder(qint16 logNum) const
{
    return m_logs.GetLogRecorder(logNum);
}

// The log list is taken from the window during construction, so the window must have made it
// before this object.
MainServices::MainServices(frmAVCapture& window)
    : m_w(window), m_lookup(window.Logs()), m_housekeepingHost(window)
{
    m_housekeeping = std::make_unique<Housekeeping>(m_housekeepingHost);
    // An error in the list stops the hardware heartbeat until the list is cleared.
    ErrorList::instance().stopHeartbeat = [this] {
        if (m_housekeeping)
            m_housekeeping->Heartbeat().StopOnError();
    };
    ErrorList::instance().restoreHeartbeat = [this] {
        if (m_housekeeping)
            m_housekeeping->Heartbeat().Restore();
    };
    HardwareCards::setNoHardwareNotice([this] { LogControl::SendNoHardwareNotice(m_w); });
    m_audio = std::make_unique<AudioEngine>(m_lookup);
    connect(m_audio.get(), &AudioEngine::ErrorListEntry, &m_w, &frmAVCapture::ShowError);
    m_dls = std::make_unique<DlsHost>(m_lookup);
    wireDls();
    // A spawner that ends (and the one that takes its place) is said in the debug log as it
    // happens, and in the error list, where the operator sees it.
    platform::ChildSpawner::SetNotice([this](const QString& text) {
        WriteDebugLog(text, dlFailure);
        // The debug log is written at once in the calling thread, but ShowError touches the window
        // and so is queued to this object's thread. The text is copied into the call, and a call
        // still waiting when this object is destroyed is dropped.
        QMetaObject::invokeMethod(this, [this, text] { m_w.ShowError(text); }, Qt::QueuedConnection);
    });
}

MainServices::~MainServices()
{
    // The notice captures this object but is held outside it; left in place, a later spawner event
    // would call into a destroyed object.
    platform::ChildSpawner::SetNotice({});
}

void MainServices::wireDls()
{
    connect(m_dls.get(), &DlsHost::ErrorListEntry, &m_w, &frmAVCapture::ShowError);
    connect(m_dls.get(), &DlsHost::AdminNotice, this,
            [this](const QString& subject, const QString& body) { m_w.NotifyAdmin(subject, body); });
    connect(m_dls.get(), &DlsHost::ZirLogMenuVisible, this, [this](bool visible) {
        if (QAction* a = m_w.menuAction(QStringLiteral("mnuFileZIRLog")))
            a->setVisible(visible);
    });
    // What a DLS client does reaches the log window of its log, which bounces it on.
    connect(m_dls.get(), &DlsHost::BounceSetDLS, this, [this](qint16 n, const QString& t) {
        // The log may have no window, in which case the event is dropped; the three connections
        // below do the same.
        if (LogControl* c = m_w.LogControlOf(n))
            c->BounceSetDLS(t);
    });
    connect(m_dls.get(), &DlsHost::BounceClearDLS, this, [this](qint16 n, const QString& t) {
        if (LogControl* c = m_w.LogControlOf(n))
            c->BounceClearDLS(t);
    });
    connect(m_dls.get(), &DlsHost::BounceClientLogin, this, [this](qint16 n) {
        if (LogControl* c = m_w.LogControlOf(n))
            c->BounceClientLogin();
    });
    connect(m_dls.get(), &DlsHost::BounceClientTerminate, this, [this](qint16 n) {
        if (LogControl* c = m_w.LogControlOf(n))
            c->BounceClientTerminate();
    });
}

void MainServices::LoadHardwareWindow()
{
    m_hardware = std::make_unique<FrmHardwareManager>(&m_w);
    m_hardware->setSilentErrors(true);
    m_hardware->Load();
}

// May be called without a loaded window or twice: reset leaves the pointer null, so the second
// call returns at once. Unload must come first, while the window still exists.
void MainServices::UnloadHardwareWindow()
{
    if (!m_hardware)
        return;
    m_hardware->Unload();
    m_hardware.reset();
}

void MainServices::StartMonitor(QVBoxLayout* column)
{
    // The monitor keeps to the audio engine made in the constructor. It is declared after the
    // engine, so it is destroyed before it.
    m_monitor = std::make_unique<LiveMonitor>(m_lookup, *m_audio, m_w.Settings());
    connect(m_monitor.get(), &LiveMonitor::activity, &m_w, &frmAVCapture::NoteActivity);
    connect(m_monitor.get(), &LiveMonitor::message, this, [](const QString& text) { MsgBox(text, vbInformation); });
    m_monitorPanel = new MonitorPanel(*m_monitor, column->parentWidget());
    column->insertWidget(0, m_monitorPanel);
    // Comes after the connections and the panel, so that a message or activity signal sent while
    // initialising already has its receiver.
    m_monitor->InitialiseMonitor();
    m_monitor->UpdateMonitorList();
}
