// The options window's host in the capture program.
#include "capture/shell/windows/captureoptionshost.h"

#include "capture/engine/clogrecorder.h"
#include "capture/engine/hardware/hardwaremanager.h"
#include "capture/engine/hardware/windows/frmhardwaremanager.h"
#include "capture/engine/wavehelpers.h"
#include "capture/options/core/testemail.h"
#include "capture/shell/audio/livemonitor.h"
#include "capture/shell/core/messagehandler.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/core/systemlock.h"
#include "capture/shell/housekeeping/housekeeping.h"
#include "capture/shell/logwindow/core/logcontrol.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/frmpassword.h"
#include "platform/widgetry/offloop.h"
#include "shared/logmodel/cstream.h"

#include <QFileInfo>
#include <QPointer>

// Passes what the options window asks or changes on to the main window and the services it holds.
// Nearly every call is forwarded at once, so a change reaches the running program without a copy
// in between. The monitor, the housekeeping, the hardware window and the message handler may be
// absent; each call that needs one then does nothing or gives a fallback value. A manual log
// processor start is the exception in timing: its answer comes back through a callback, which is
// dropped once the host is gone.
CaptureOptionsHost::CaptureOptionsHost(frmAVCapture& window)
    : m_w(window)
{
}

QString CaptureOptionsHost::ProgramTitle() const
{
    return m_w.ProgramTitle();
}

::ProgramSettings& CaptureOptionsHost::Settings()
{
    return m_w.Settings();
}

void CaptureOptionsHost::SetProgramSettings(const ProgramWideSettings& s)
{
    // The housekeeping timers, the add-log road and the log windows read these at every use.
    ::ProgramSettings& p = m_w.Settings();
    // Read before Apply() overwrites it; afterwards the old and new minute could not be compared.
    const qint16 oldStart = p.LogProcStart();
    p.Apply(s);
    // The hourly start already worked out keeps its hour and takes the new minute, so the run the
    // operator moved away from (a virus scan, a time sync) is not made once more.
    if (p.LogProcStart() != oldStart && m_w.HousekeepingServices())
        m_w.HousekeepingServices()->LogProcessor().StartMinuteChanged(p.LogProcStart());
}

void CaptureOptionsHost::TouchLastUsed()
{
    m_w.NoteActivity();
}

void CaptureOptionsHost::SetError(const QString& text)
{
    m_w.ShowError(text);
}

qint64 CaptureOptionsHost::MessageWindowHandle() const
{
    // 0 stands for no window: the handler is made during the main window's load and released at
    // the end of its unload.
    return m_w.MsgHandler() ? m_w.MsgHandler()->handle() : 0;
}

QString CaptureOptionsHost::EmailSenderProgram() const
{
    return m_w.HousekeepingServices() ? m_w.HousekeepingServices()->Email().senderPath() : TestEmail::DefaultProgram();
}

bool CaptureOptionsHost::Monitoring() const
{
    return m_w.Monitor() && m_w.Monitor()->Monitoring();
}

QStringList CaptureOptionsHost::WaveOutDeviceNames() const
{
    // The first entry of the settings' list is left out, so index 0 here is entry 1 there. An
    // empty list stays empty.
    return m_w.Settings().WaveOutNames().mid(1);
}

bool CaptureOptionsHost::WaveOutAccepts44kStereo(int deviceIndex) const
{
    return MultimediaAPI::IsWaveOutFormatSupported(qint16(deviceIndex), 44100, 2);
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
    return m_w.Settings().MonitorFlash();   // the running monitor follows the same value
}

void CaptureOptionsHost::SetMonitorFlashName(bool flash)
{
    if (m_w.Monitor())
        m_w.Monitor()->setMonitorFlashName(flash);
}

void CaptureOptionsHost::SetLockMonitor(bool locked)
{
    m_w.Lock().setBLockMonitor(locked);
}

void CaptureOptionsHost::SetLockOutPeriod(qint16 minutes)
{
    m_w.Lock().setILockOutPeriod(minutes);
}

CEmailSettings& CaptureOptionsHost::EmailSettings()
{
    // The fallback is a member of this host, so what is written to it is lost when the host goes.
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

bool CaptureOptionsHost::LogEnabled(int logNumber) const
{
    CLogRecorder* recorder = LogRecorder(logNumber);
    // A log number without a recorder, or a recorder without a stream, counts as not enabled.
    return recorder && recorder->Stream() && recorder->Stream()->Enabled();
}

void CaptureOptionsHost::AddToEventHistory(int logNumber, const QString& text)
{
    if (CLogRecorder* recorder = LogRecorder(logNumber))
        recorder->AddToEventHistory(text);
}

// The hourly check's launcher makes it, one start at a time with its own.
void CaptureOptionsHost::StartLogProcessorUnlessRunning(const QStringList& arguments,
                                                        std::function<void(LogProcessorStart)> done)
{
    // Without housekeeping the answer comes before this call returns, so a caller must be ready
    // for done to run at once.
    if (!m_w.HousekeepingServices()) {
        done(LogProcessorStart::Failed);
        return;
    }
    // m_answers is a member, so this pointer turns null when the host is destroyed. The callback
    // holds the pointer and not the host itself, and can therefore be called later than the host
    // lives.
    QPointer<QObject> answers(&m_answers);
    m_w.HousekeepingServices()->LogProcessor().StartManually(
        arguments, [answers, done = std::move(done)](LogProcessorLauncher::ManualOutcome outcome) {
            // done may reach into the options window, which is gone by then as well; it is dropped
            // without a call.
            if (!answers)
                return;
            switch (outcome) {
            case LogProcessorLauncher::ManualOutcome::AlreadyRunning:
                return done(LogProcessorStart::AlreadyRunning);
            case LogProcessorLauncher::ManualOutcome::Started:
                return done(LogProcessorStart::Started);
            case LogProcessorLauncher::ManualOutcome::UnderWay:
                return done(LogProcessorStart::UnderWay);
            case LogProcessorLauncher::ManualOutcome::Failed:
                // Failed leaves the switch and is answered by the call below it, so each outcome
                // reaches done exactly once.
                break;
            }
            done(LogProcessorStart::Failed);
        });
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
    // This is the main window's own list, not a copy: a change made through the reference is seen
    // there at once.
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
        // Tag is read after the modal window has closed and is returned by value, because the
        // window is destroyed on leaving the lambda.
        return change.Tag;
    };
    return hooks;
}

void OpenCaptureOptions(frmAVCapture& window)
{
    // The host is declared before the window that refers to it, so it is destroyed after that
    // window.
    CaptureOptionsHost host(window);
    frmOptions options(host, &window, CaptureOptionsWindowHooks());
    options.run();
}
