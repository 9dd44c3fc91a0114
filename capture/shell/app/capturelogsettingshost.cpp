// The per-log settings dialog's view of the capture program.
#include "capture/shell/app/capturelogsettingshost.h"

#include "capture/options/core/cserialsource.h"
#include "capture/shell/core/messagehandler.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/housekeeping/housekeeping.h"
#include "capture/shell/windows/frmavcapture.h"
#include "shared/logtypes/carvodirectory.h"

// Answers the per-log settings dialog by passing its questions and requests on to the main window.
// Only a reference to the window is held, so the window must outlive this object. Where the window
// may lack what is asked for, the answer is null or 0 and the dialog's side has to allow for it.
CaptureLogSettingsHost::CaptureLogSettingsHost(frmAVCapture& window)
    : m_w(window)
{
}

// Log numbers start at 1: with three logs, 0 and 4 give null. The range is checked on the int,
// before the narrowing to qint16 could wrap a large number into a valid one.
CLogRecorder* CaptureLogSettingsHost::GetLogRecorder(int logNum)
{
    return logNum >= 1 && logNum <= m_w.Logs().GetLogCount() ? m_w.Logs().GetLogRecorder(qint16(logNum)) : nullptr;
}

// Points at the settings the housekeeping services hold, not at a copy.
const CEmailSettings* CaptureLogSettingsHost::EmailSettings()
{
    return m_w.HousekeepingServices() ? &m_w.HousekeepingServices()->Email().EmailSettings() : nullptr;
}

// 0 means no log, and GetLogRecorder answers it with null.
int CaptureLogSettingsHost::ActiveLogNumber()
{
    return m_w.MsgHandler() ? m_w.MsgHandler()->ActiveLog() : 0;
}

void CaptureLogSettingsHost::ReportError(const QString& text)
{
    m_w.ShowError(text);
}

void CaptureLogSettingsHost::ZIRAddService(const QString& name, const QString& password, const QString& defaultText)
{
    m_w.ZIRAddService(name, password, defaultText);
}

void CaptureLogSettingsHost::ZIRRemoveService(const QString& name)
{
    m_w.ZIRRemoveService(name);
}

void CaptureLogSettingsHost::TouchSystemLastUsed()
{
    m_w.NoteActivity();
}

QString CaptureLogSettingsHost::SystemDirectoryFile()
{
    return m_w.Settings().SystemDirectory();
}

int CaptureLogSettingsHost::GetLogCount()
{
    return m_w.Logs().GetLogCount();
}

QStringList CaptureLogSettingsHost::SerialSourceNames()
{
    return m_w.SerialSourceNames();
}

QStringList CaptureLogSettingsHost::WaveInDeviceNames()
{
    return m_w.WaveInDeviceNames();
}
