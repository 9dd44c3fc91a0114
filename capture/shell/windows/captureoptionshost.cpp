#include "capture/shell/windows/captureoptionshost.h"

#include "capture/engine/hardware/hardwaremanager.h"
#include "capture/engine/hardware/windows/frmhardwaremanager.h"
#include "capture/shell/audio/livemonitor.h"
#include "capture/shell/core/messagehandler.h"
#include "capture/shell/housekeeping/housekeeping.h"
#include "capture/shell/housekeeping/programprocesses.h"
#include "capture/shell/logwindow/core/logcontrol.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/frmpassword.h"

#include <QFileInfo>
#include <QProcess>

CaptureOptionsHost::CaptureOptionsHost(frmAVCapture& window)
    : m_w(window)
{
}

void CaptureOptionsHost::SetError(const QString& text)
{
    m_w.ShowError(text);
}

qint64 CaptureOptionsHost::MessageWindowHandle() const
{
    return m_w.MsgHandler() ? m_w.MsgHandler()->handle() : 0;
}

bool CaptureOptionsHost::Monitoring() const
{
    return m_w.Monitor() && m_w.Monitor()->Monitoring();
}

void CaptureOptionsHost::InitialiseMonitor()
{
    if (m_w.Monitor())
        m_w.Monitor()->InitialiseMonitor();
}

void CaptureOptionsHost::EnableMonitor()
{
    if (m_w.Monitor())
        m_w.Monitor()->EnableMonitor();
}

void CaptureOptionsHost::DisableMonitor()
{
    if (m_w.Monitor())
        m_w.Monitor()->DisableMonitor();
}

bool CaptureOptionsHost::MonitorFlashName() const
{
    return m_w.Monitor() ? m_w.Monitor()->MonitorFlashName() : IOptionsHost::MonitorFlashName();
}

void CaptureOptionsHost::SetMonitorFlashName(bool flash)
{
    if (m_w.Monitor())
        m_w.Monitor()->setMonitorFlashName(flash);
    else
        IOptionsHost::SetMonitorFlashName(flash);
}

CEmailSettings& CaptureOptionsHost::EmailSettings()
{
    return m_w.HousekeepingServices() ? m_w.HousekeepingServices()->Email().EmailSettings() : m_fallbackEmail;
}

int CaptureOptionsHost::LogCount() const
{
    return m_w.Logs().GetLogCount();
}

CLogRecorder* CaptureOptionsHost::LogRecorder(int logNumber) const
{
    return m_w.Logs().GetLogRecorder(qint16(logNumber));
}

void CaptureOptionsHost::LayoutLogWindow(int logNumber)
{
    if (LogControl* control = m_w.LogControlOf(qint16(logNumber)))
        control->LayoutForm();
}

bool CaptureOptionsHost::LogProcessorRunning() const
{
    if (!m_w.HousekeepingServices())
        return false;
    const QFileInfo program(m_w.HousekeepingServices()->LogProcessor().programPath());
    return ProgramProcesses::IsProgramRunning(program.absolutePath(), program.fileName());
}

bool CaptureOptionsHost::StartLogProcessor(const QStringList& arguments)
{
    if (!m_w.HousekeepingServices())
        return false;
    const QString program = m_w.HousekeepingServices()->LogProcessor().programPath();
    return QFileInfo(program).isExecutable() && QProcess::startDetached(program, arguments);
}

void CaptureOptionsHost::ReloadHardwareManager()
{
    // The ports and devices of the old settings are closed before the units are set up again.
    if (FrmHardwareManager* window = m_w.HardwareWindow()) {
        window->Manager().Unload();
        window->setSettingsLoaded(false);
        window->LoadSettings(true);
    }
}

QList<std::shared_ptr<CSerialSource>>& CaptureOptionsHost::SerialSources()
{
    return m_w.SerialSources();
}

bdSerial* CaptureOptionsHost::SerialControl(int number)
{
    return m_w.SerialControl(number);
}

void CaptureOptionsHost::UnloadSerialControlsAbove(int count)
{
    m_w.UnloadSerialControlsAbove(count);
}

OptionsWindowHooks CaptureOptionsWindowHooks()
{
    OptionsWindowHooks hooks;
    hooks.changeLockPassword = [](QWidget* owner) {
        frmChangePassword change(owner);
        change.exec();
        return change.Tag;
    };
    return hooks;
}

void OpenCaptureOptions(frmAVCapture& window)
{
    CaptureOptionsHost host(window);
    frmOptions options(host, &window, CaptureOptionsWindowHooks());
    options.run();
}
