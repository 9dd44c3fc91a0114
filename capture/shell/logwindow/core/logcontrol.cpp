// The log window's logic. Every recorder event runs inside the recorder's own call; an error in a
// handler is caught here and written to the debug log, so it never reaches the recorder or the loop.
#include "capture/shell/logwindow/core/logcontrol.h"

#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "capture/engine/recorderwiring.h"
#include "platform/errors/guard.h"
#include "capture/shell/logwindow/core/ilogcontrolparent.h"
#include "capture/shell/logwindow/core/ilogsettingsform.h"
#include "shared/logmodel/cstream.h"
#include "platform/clock/clock.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/cbderr.h"
#include "shared/logmodel/clog.h"
#include "shared/logtypes/chardwareline.h"

#include <QLocale>

#include <cmath>

namespace {

QString fill(const QString& text, const QString& value) { return GeneralUtilities::FillPlaceholders(text, {value}); }

// A number of days with at most two decimals and no trailing zeros.
QString shortDecimal(double value)
{
    // The value is rounded to two decimals and written in the system's locale, without group
    // separators: 1.5 gives "1.50" and then "1.5".
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(std::round(value * 100.0) / 100.0, 'f', 2);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        // The loop stops at the decimal point, so zeros of the whole part survive: "30.00" becomes
        // "30." and then "30".
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

}  // namespace

// An id without a text gives an empty string. Texts with %1% must pass through fill() before they
// are shown.
QString LogControl::Text(int id)
{
    switch (id) {
    case 3000: return QStringLiteral("Text:");
    case 3001: return QStringLiteral("Logic Lines:");
    case 3002: return QStringLiteral("Log Path:");
    case 3003: return QStringLiteral("Audio:");
    case 3004: return QStringLiteral("from");
    case 3005: return QStringLiteral("Recent:");
    case 3006: return QStringLiteral("Rec. Duration");
    case 3007: return QStringLiteral("Disk Space");
    case 3008: return QStringLiteral("Name:");
    case 3009: return QStringLiteral("Autostart Log");
    case 3012: return QStringLiteral("Are you sure you want to stop logging %1%");
    case 3013: return QStringLiteral("Stop the Log");
    case 3014: return QStringLiteral("Don't Stop the Log");
    case 3015: return QStringLiteral("%1% Configuration Error");
    case 3016:
        return QStringLiteral("This server is configured to raise an alarm when silence is detected.  However, no "
                              "hardware cards have been configured and so it was not able to comply");
    case 3017: return QStringLiteral("Log %1% started");
    case 3018: return QStringLiteral("Log %1% stopped");
    case 3020: return QStringLiteral("%1% Logging Problem");
    default: return QString();
    }
}

void LogControl::SendNoHardwareNotice(ILogControlParent& parent)
{
    parent.NotifyAdmin(fill(Text(3015), parent.ProgramTitle()), Text(3016), QString());
}

LogControl::LogControl(QObject* parent) : QObject(parent), m_oLogger(std::make_unique<CLogRecorder>())
{
    // The pass-through asks for the log each time instead of keeping a pointer, so it follows the
    // recorder if its log is replaced.
    m_passThru.setLogSource([this] { return m_oLogger ? m_oLogger->Log() : nullptr; });
    wireRecorder();
}

// The recorder is destroyed as a member, after this body. Cutting its connections first keeps a
// late event from running a handler on members that are already gone.
LogControl::~LogControl()
{
    if (m_oLogger)
        m_oLogger->disconnect(this);
}

// Runs the body at once and turns an error into one line of text, naming the handler given in
// where. Nothing is passed on to the caller, which therefore can't tell that the body stopped
// halfway.
void LogControl::guarded(const char* where, const std::function<void()>& body, bool toErrorList)
{
    QString text;
    if (platform::guarded(body, [&text, where](const platform::CaughtError& e) {
            text = e.raised ? QStringLiteral("frmLogControl.%1: ERROR: %2 (%3)").arg(QLatin1String(where)).arg(e.number).arg(e.description)
                            : QStringLiteral("frmLogControl.%1: ERROR: %2").arg(QLatin1String(where), e.description);
        }))
        return;
    WriteDebugLog(text, dlProcedure);
    // A failed call into the main window is the operator's business too (a log left without audio).
    if (toErrorList && m_parent) {
        // The main window's error list may fail as well. The text is already in the debug log, so
        // that second error is dropped rather than thrown into the recorder's call.
        try {
            m_parent->ShowErrorText(text);
        } catch (const std::exception&) {
        }
    }
}

// A null argument keeps the parent set before. Without any parent the log counts as unlocked, but
// the settings button stays off, because SettingsAvailable() needs one.
void LogControl::Load(ILogControlParent* parentForm)
{
    if (parentForm)
        m_parent = parentForm;
    if (m_parent)
        m_oLogger->setConversions(m_parent->Conversions());
    m_display.recordPicture = QStringLiteral("enrecord");
    // The lock state must be read before refreshSettingsEnabled(), which uses it.
    m_logLocked = m_parent ? m_parent->SystemLocked() : false;
    m_display.recordEnabled = m_display.autostartEnabled = !m_logLocked;
    refreshSettingsEnabled();
    SetDisplayStatus(0, QStringLiteral("Has not been run yet"));
}

void LogControl::Unload()
{
    // The stop is guarded so that a recorder that fails to stop still lets the pass-through close
    // below.
    if (m_oLogger && m_oLogger->Stream() && m_oLogger->Stream()->Running)
        guarded("Unload", [this] { m_oLogger->StopLogging(); });
    m_passThru.RequestClose();
}

// This runs in the constructor, before Load() can set the parent. The handlers therefore read
// m_parent when the event arrives and must allow for null. Those that call the main window
// directly run inside guarded().
void LogControl::wireRecorder()
{
    CLogRecorder* r = m_oLogger.get();
    // The record engine's share goes through the one wiring every recorder host uses.
    RecorderWiring::ConnectRecordEngine(
        *r, this, [this]() -> IRecordEngine* { return m_parent; },
        [this](const char* where, const std::function<void()>& body) { guarded(where, body); });
    connect(r, &CLogRecorder::AudioLevelUpdateEvent, this, [this](double l, double rt) { onAudioLevel(l, rt); });
    connect(r, &CLogRecorder::AudioRateChanged, this, [this] { guarded("AudioRateChanged", [this] { onAudioRateChanged(); }); });
    connect(r, &CLogRecorder::AddToEventHistoryEvent, this, [this](const QString& t) { addHistory(t); });
    connect(r, &CLogRecorder::LogPathChange, this, [this](const QString& path) {
        m_display.logPath = path;
        changed();
    });
    // The tick is shown before the save, so a failing save leaves the new value on display and an
    // entry in the log. AutostartClicked() relies on this handler for saving.
    connect(r, &CLogRecorder::AutostartChange, this, [this](bool value) {
        m_display.autostartChecked = value;
        changed();
        guarded("AutostartChange", [this] { m_oLogger->Stream()->SaveToDisk(CStream::SaveAutostart); });
    });
    // The answer goes back through the reference, which works only because the handler runs inside
    // the recorder's own call.
    connect(r, &CLogRecorder::AutoStartEnabledGet, this, [](bool& answer) { answer = false; });
    connect(r, &CLogRecorder::LogEnabled, this, [this](bool enabled) {
        m_display.logEnabled = enabled;
        refreshSettingsEnabled();
        changed();
    });
    connect(r, &CLogRecorder::FolderAvailabilityChanged, this, [this] {
        refreshSettingsEnabled();
        changed();
    });
    connect(r, &CLogRecorder::SoundCardChange, this,
            [this](qint16 d) { guarded("SoundCardChange", [this, d] { onSoundCardChange(d); }); });
    // m_logLocked has to change before refreshSettingsEnabled(), which derives the settings button
    // from it.
    connect(r, &CLogRecorder::LockLog, this, [this](bool locked) {
        m_logLocked = locked;
        m_display.recordEnabled = m_display.autostartEnabled = !locked;
        refreshSettingsEnabled();
        changed();
    });
    connect(r, &CLogRecorder::StartLoggingEvent, this, [this] { guarded("StartLogging", [this] { onStartLogging(); }); });
    connect(r, &CLogRecorder::StopLoggingEvent, this, [this] { guarded("StopLogging", [this] { onStopLogging(); }); });
    connect(r, &CLogRecorder::SetHardwareLine, this,
            [this](qint16 line, qint32 value, bool active) { SetLineActive(line, value, active); });
    // The error is captured by reference; that holds because guarded() finishes before the
    // recorder's call returns.
    connect(r, &CLogRecorder::NonFatalError, this,
            [this](CBDErr& e) { guarded("NonFatalError", [this, &e] { onNonFatalError(e); }); });
    connect(r, &CLogRecorder::FillMonitorBuffer, this, [this](void* p, qint32 bytes) {
        guarded("FillMonitorBuffer", [this, p, bytes] {
            if (m_parent)
                m_parent->FillMonitorBuffer(m_logNum, p, bytes);
        }, false);   // every chunk: the debug log only
    });
    // The event's own arguments are ignored: the name and password are read from the log when the
    // handler runs.
    connect(r, &CLogRecorder::ChangeZIRPassword, this, [this](const QString&, const QString&) {
        guarded("ChangeZIRPassword", [this] {
            if (m_parent)
                m_parent->ZIRChangeServicePassword(m_oLogger->Log()->ZIRServiceName,
                                                   m_oLogger->Log()->ZIRServicePassword());
        });
    });
    connect(r, &CLogRecorder::NameChange, this, [this](const QString& name) {
        m_display.name = name;
        changed();
    });
    // The main window finds this log's dialog, audio registration and monitor data by m_logNum, so
    // it must follow the recorder's number.
    connect(r, &CLogRecorder::LogNumChange, this, [this](qint16 number) { m_logNum = number; });
    connect(r, &CLogRecorder::HardwareLoggingChange, this, [this] { guarded("HardwareLoggingChange", [this] { LayoutForm(); }); });
    // The DLS field's visibility depends on whether the service is enabled, hence the new layout
    // before the main window updates its services.
    connect(r, &CLogRecorder::ZIRLoggingChange, this, [this] {
        guarded("ZIRLoggingChange", [this] {
            LayoutForm();
            if (m_parent)
                m_parent->ZIRUpdateSettings();
        });
    });
    // The alarm lines are assigned first. If that throws, guarded() ends the handler and the
    // threshold on display stays as it was.
    connect(r, &CLogRecorder::SilenceLoggingChange, this, [this] {
        guarded("SilenceLoggingChange", [this] {
            HardwareCards::AssignSilenceAlarmLines(m_oLogger.get());
            const auto log = m_oLogger->Log();
            m_display.thresholdVisible = log->SilenceDetect();
            m_display.thresholdPercent = log->SDThreshold();
            changed();
        });
    });
    connect(r, &CLogRecorder::PeriodChange, this, [this] {
        guarded("PeriodChange", [this] {
            refreshDuration();
            refreshSpace();
            changed();
        });
    });
    connect(r, &CLogRecorder::NewDLSText, this, [this](const QString& text) {
        m_display.dlsText = text;
        changed();
    });
    // The recipient "ADMIN" becomes an empty string, which NotifyAdmin() takes as the
    // administrators; any other recipient passes unchanged.
    connect(r, &CLogRecorder::SendEmail, this, [this](const QString& recipient, const QString& subject, const QString& body) {
        guarded("SendEmail", [&] {
            if (m_parent)
                m_parent->NotifyAdmin(subject, body, recipient == QLatin1String("ADMIN") ? QString() : recipient);
        });
    });
}

// ---- recorder events ----

void LogControl::onAudioLevel(double left, double right)
{
    // A single channel mixed from both inputs (mode 2) shows the mean on both meters: 0.4 and 0.8
    // give 60 and 60.
    const auto stream = m_oLogger->Stream();
    if (stream && stream->Channels() == 1 && stream->ChannelMode() == 2) {
        const double mean = (left + right) / 2.0;
        left = right = mean;
    }
    // A level of 1.0 is 100 percent. Values outside the range are clamped, so 1.2 still shows 100.
    // The meters are told through levelsChanged, without a general changed().
    m_display.leftLevel = qBound(0, int(std::lround(left * 100.0)), 100);
    m_display.rightLevel = qBound(0, int(std::lround(right * 100.0)), 100);
    emit levelsChanged(m_display.leftLevel, m_display.rightLevel);
}

// Two channels are shown as stereo; a single one is named after its source. An unknown channel
// mode leaves the former text in place.
void LogControl::onAudioRateChanged()
{
    const auto stream = m_oLogger->Stream();
    if (stream->Channels() == 2) {
        m_display.channelMode = QStringLiteral("Stereo");
    } else {
        switch (stream->ChannelMode()) {
        case 0: m_display.channelMode = QStringLiteral("Left"); break;
        case 1: m_display.channelMode = QStringLiteral("Right"); break;
        case 2: m_display.channelMode = QStringLiteral("Both"); break;
        default: break;
        }
    }
    // A log that cannot run with the new format is stopped before its button is disabled. If the
    // stop throws, the handler ends there and the button keeps its state.
    if (!m_oLogger->IsRunnable()) {
        if (stream->Running)
            m_oLogger->StopLogging();
        m_display.recordEnabled = false;
    } else {
        m_display.recordEnabled = true;
    }
    refreshSpace();
    changed();
}

void LogControl::onSoundCardChange(qint16 device)
{
    refreshDevice(device);
    const auto stream = m_oLogger->Stream();
    // The record button is offered here just for a log that can run and isn't running yet.
    m_display.recordEnabled = m_oLogger->IsRunnable() && !stream->Running;
    changed();
    // A running log must move to the new device. Unregistering goes by log number alone, so it has
    // to come first, or it would take away the new registration.
    if (stream->Running && m_parent) {
        m_parent->AudioEngineUnRegisterLog(m_logNum);
        m_parent->AudioEngineRegisterLog(m_logNum, stream->SoundCardDevNum());
    }
}

// Sorts the errors by number: a missing alarm card sends its fixed notice, number 0 is a logging
// problem mailed under the hourly limit, and other numbers send no mail. While the program closes,
// all are dropped.
void LogControl::onNonFatalError(CBDErr& err)
{
    if (m_parent && m_parent->ProgramClosing())
        return;
    const QString title = m_parent ? m_parent->ProgramTitle() : QString();
    if (err.Number == kNoHardwareForAlarm) {
        if (m_parent)
            SendNoHardwareNotice(*m_parent);
    } else if (err.Number == 0) {
        // A zero time stamp means no mail has gone out yet. After a mail at 10:00:00, a problem at
        // 11:00:00 is 3600 seconds later and still held back; one at 11:00:01 is sent.
        const bool due = m_lastProblemMail.Day == 0 && m_lastProblemMail.Seconds == 0
                             ? true
                             : DateTimeUtilities::SecondsSince(m_lastProblemMail) > 3600;
        if (due && m_parent && !m_parent->LengthCheckDisabled()) {
            // The time is stored before the mail is sent, so a failed attempt also starts the
            // hour's wait.
            m_lastProblemMail = DateTimeUtilities::CurrentSDate();
            QString body = err.description;
            // The mail is HTML, where plain line ends would not show.
            body.replace(QStringLiteral("\r\n"), QStringLiteral("<br />"));
            m_parent->NotifyAdmin(fill(Text(3020), title), body, QString());
        }
    }
    // The history and the error list get the text even when its mail was held back.
    m_oLogger->AddToEventHistory(err.description);
    if (m_parent)
        m_parent->ShowErrorText(err.description);
}

void LogControl::onStartLogging()
{
    const auto log = m_oLogger->Log();
    // The service is registered under the log's service name, which onStopLogging() uses again to
    // remove it.
    if (log->ZIREnabled() && m_parent)
        m_parent->ZIRAddService(log->ZIRServiceName, log->ZIRServicePassword(), QStringLiteral("Default Message in use"));
    StartVisLog();
    if (m_parent) {
        m_parent->UpdateMonitorList();
        m_parent->SendRemoteAccessMessage(fill(Text(3017), QString::number(log->logNum())));
    }
}

void LogControl::onStopLogging()
{
    const auto log = m_oLogger->Log();
    if (m_parent) {
        // The service was added under the log's DLS service name, so it is removed by that name.
        try {
            // The test is for a name, not for ZIREnabled(), so a service is also removed when it
            // was switched off during the run.
            if (!log->ZIRServiceName.isEmpty())
                m_parent->ZIRRemoveService(log->ZIRServiceName);
        } catch (const std::exception& e) {
            // This error is caught here and not left to guarded(), so the monitor list and the
            // window below are still updated.
            WriteDebugLog(QStringLiteral("frmLogControl.StopLogging: ERROR: ") + QString::fromUtf8(e.what()), dlProcedure);
        }
        m_parent->SendRemoteAccessMessage(fill(Text(3018), QString::number(log->logNum())));
        m_parent->UpdateMonitorList();
    }
    // This stands outside the parent test: the window returns to its stopped look without a main
    // window too.
    StopVisLog();
}

// ---- members ----

void LogControl::addHistory(const QString& text)
{
    // The oldest line goes before the new one is added, so the history stays within kMaxHistory.
    // Listeners get the new line through historyAdded, with no changed().
    if (m_display.history.size() >= kMaxHistory)
        m_display.history.removeFirst();
    const QString line = platform::Clock::now().toString(QStringLiteral("HH:mm:ss ")) + text;
    m_display.history << line;
    emit historyAdded(line);
}

void LogControl::refreshSpace()
{
    const auto log = m_oLogger->Log();
    const double total = log->GetPeriodSize(0, 0) + log->GetPeriodSize(1, 0) + log->GetPeriodSize(2, 0);
    m_display.space = GeneralUtilities::FormatNumber(total, 5, 2);
}

void LogControl::refreshDuration()
{
    // The hours are shown as days: 36 gives "1.5 Days", 720 gives "30 Days" and 20 gives "0.83
    // Days".
    m_display.duration = shortDecimal(m_oLogger->Log()->DeleteHours() / 24.0) + QStringLiteral(" Days");
}

void LogControl::refreshDevice(qint16 device)
{
    const QStringList names = m_parent ? m_parent->WaveInDeviceNames() : QStringList();
    // Device numbers start at 1 and the list at 0, so device 1 is entry 0. Zero, negative numbers,
    // numbers past the end and a missing parent all give the text for no sound card.
    m_display.device = device >= 1 && device <= names.size() ? names.at(device - 1)
                                                             : QStringLiteral("No Soundcard Assigned");
}

bool LogControl::SettingsAvailable() const
{
    // Every road of the button (add-log, edit-log wizard, settings dialog) goes through the parent.
    // A log waiting for its folder (its disk not mounted) or still being loaded from it has no
    // settings to edit: an Apply would write the defaults there.
    return m_parent != nullptr && !m_oLogger->FolderUnavailable();
}

// Call this after any change to the lock, the parent or the folder's state. It does not announce
// the change; the caller must still reach changed().
void LogControl::refreshSettingsEnabled() { m_display.settingsEnabled = !m_logLocked && SettingsAvailable(); }

// The dialog is looked up at each call and not kept, as it may have been closed in between. The
// result can be null.
ILogSettingsForm* LogControl::GetSettingsForm() const
{
    return m_parent ? m_parent->FindLogSettings(m_logNum) : nullptr;
}

void LogControl::SetLineActive(qint16 line, qint32 value, bool active)
{
    Q_UNUSED(value);
    WriteDebugLog(QStringLiteral("frmLogControl.SetLineActive: Start"), dlProcedure);
    try {
        const auto log = m_oLogger->Log();
        if (log->HWLinesChecked() != 0 && line >= 0) {
            WriteDebugLog(QStringLiteral("frmLogControl.SetLineActive: %1 Line %2")
                              .arg(active ? QStringLiteral("Enable") : QStringLiteral("Disable"))
                              .arg(line),
                          dlProcedure);
            const int row = line - 1;
            // Without this check a bad number would index outside the list. The error is caught
            // below and ends in the debug log.
            if (row < 0 || row >= m_display.logicItems.size())
                throw RaisedError(381, QStringLiteral("frmLogControl.SetLineActive"),
                                  QStringLiteral("Invalid property array index"));
            m_display.logicItems[row].selected = active;
            changed();
        }
    } catch (const RaisedError& e) {
        WriteDebugLog(QStringLiteral("frmLogControl.SetLineActive: ERROR: %1 (%2)").arg(e.Number).arg(e.Description), dlProcedure);
    }
    WriteDebugLog(QStringLiteral("frmLogControl.SetLineActive: End"), dlProcedure);
}

// While the log records, pages 0 and 3 of a visible settings dialog are locked. A dialog that
// exists but isn't shown is closed instead. StopVisLog() unlocks the same two pages.
void LogControl::StartVisLog()
{
    if (ILogSettingsForm* form = GetSettingsForm()) {
        if (form->isShown()) {
            form->DisableTab(0);
            form->DisableTab(3);
        } else {
            form->closeForm();
        }
    }
    m_display.recordTip = QStringLiteral("Stop Logging");
    m_display.recordPicture = QStringLiteral("enstop");
    m_display.recordDisabledPicture = QStringLiteral("disrecord");
    SetDisplayStatus(2, QStringLiteral("Running OK"));
}

void LogControl::StopVisLog()
{
    m_display.recordTip = QStringLiteral("Start Logging");
    m_display.recordPicture = QStringLiteral("enrecord");
    m_display.recordDisabledPicture = QStringLiteral("disrecord");
    SetDisplayStatus(0, QStringLiteral("Log Stopped"));
    m_display.leftLevel = m_display.rightLevel = 0;
    m_display.dlsText.clear();
    // The meters take their values from this signal, so zeroing the fields alone would leave them
    // at the last level.
    emit levelsChanged(0, 0);
    if (ILogSettingsForm* form = GetSettingsForm()) {
        form->EnableTab(0);
        form->EnableTab(3);
    }
    changed();
}

// Status -1 to 2 choose the icon. Any other number keeps the icon shown before but still sets the
// tip and the tag. Status 1 also tells the operator that a click clears it.
void LogControl::SetDisplayStatus(qint32 status, const QString& text)
{
    QString tip = text;
    switch (status) {
    case -1: m_display.statusIcon = QStringLiteral("LOG_DISABLED"); break;
    case 0: m_display.statusIcon = QStringLiteral("LOG_PROBLEM"); break;
    case 1:
        m_display.statusIcon = QStringLiteral("LOG_WARN");
        tip += QStringLiteral(" (click to clear)");
        break;
    case 2: m_display.statusIcon = QStringLiteral("LOG_ENABLED"); break;
    default: break;
    }
    m_display.statusTip = tip;
    m_display.statusTag = QString::number(status);
    changed();
}

void LogControl::LayoutForm()
{
    bool card = false;
    // One configured card on any unit is enough for the logic lines to be shown.
    for (int unit = 1; unit <= HardwareAPI::kUnitCount; ++unit)
        card = card || HardwareAPI::Unit(unit).CardType != 0;
    const auto log = m_oLogger->Log();
    m_display.dlsVisible = log->ZIREnabled() || log->SerialCount() >= 1;
    m_display.logicVisible = log->HWLinesChecked() >= 1 && card;
    // The list is built anew, so every line starts unselected until SetLineActive() marks it
    // again.
    m_display.logicItems.clear();
    for (int unit = 0; unit <= 2; ++unit) {
        for (int line = 0; line <= 15; ++line) {
            const int index = unit * 100 + line;
            const auto hw = log->HardwareLines(index);
            if (hw && hw->IsLogged())
                m_display.logicItems.push_back({hw->Description(), index, false});
        }
    }
    changed();
}

// Empties the history and the DLS text; the status and the levels stay. Listeners that keep their
// own lines need historyCleared.
void LogControl::Clean()
{
    m_display.history.clear();
    m_display.dlsText.clear();
    emit historyCleared();
    changed();
}

// ---- operator actions ----

void LogControl::RecordClicked()
{
    const auto stream = m_oLogger->Stream();
    // The name is read before the attempt, so both error paths can put it in front of their
    // message.
    const QString name = m_oLogger->Log()->Name();
    try {
        if (stream->Running) {
            const QString answer = GeneralUtilities::CustomMessageBox(
                fill(Text(3012), name), {Text(3013), QStringLiteral("default:") + Text(3014)}, QString(), 48);
            // The box answers with the caption of the chosen button, so the caption and this
            // comparison must use the same text. Any other answer leaves the log running.
            if (answer == Text(3013))
                m_oLogger->StopLogging();
        } else {
            m_oLogger->StartLogging();
        }
    } catch (const RaisedError& e) {
        CBDErr err;
        err.LoadFromErr(e);
        err.description = QStringLiteral("(") + name + QStringLiteral(") ") + err.description;
        if (m_parent)
            m_parent->DisplayError(err);
        // A failed start or stop leaves here and does not count as operator activity for the
        // automatic lock.
        return;
    } catch (const std::exception& e) {
        CBDErr err;
        // A plain exception has no error number, so 0 and a fixed source name are filled in.
        err.LoadInfo(0, QStringLiteral("frmLogControl.cmdRecord"),
                     QStringLiteral("(") + name + QStringLiteral(") ") + QString::fromUtf8(e.what()));
        if (m_parent)
            m_parent->DisplayError(err);
        return;
    }
    if (m_parent)
        m_parent->NoteActivity();
}

void LogControl::AutostartClicked(bool ticked)
{
    // This sets the flag alone; the AutostartChange handler updates the display and saves. The
    // click counts as activity even when the call fails.
    guarded("chkAutostart", [this, ticked] { m_oLogger->Stream()->setAutoStart(ticked); });
    if (m_parent)
        m_parent->NoteActivity();
}

void LogControl::SettingsClicked()
{
    // The state is tested again here, so a click that arrives while the log is locked or has no
    // parent does nothing.
    if (!m_display.settingsEnabled)
        return;
    // guarded() keeps errors from the dialogs inside, so a failing one does not skip the matching
    // busyChanged(false).
    emit busyChanged(true);
    guarded("cmdSettings", [this] {
        const auto stream = m_oLogger->Stream();
        // The order decides: a log not enabled yet goes to the add-log path, then the wizard if it
        // is switched on, then a dialog already open, and last a new one.
        if (!stream->Enabled()) {
            if (m_parent)
                m_parent->AddNewLog(stream->logNum(), false, true);
        } else if (m_parent && m_parent->UseEditLogWizard()) {
            m_parent->RunEditLogWizard(m_oLogger->Log(), stream);
            // The wizard is modal, so its choices are in place by now. Autostart follows the sound
            // card: device 0 or higher turns it on, -1 turns it off.
            stream->setAutoStart(stream->SoundCardDevNum() > -1);
            stream->SaveToDisk(CStream::SaveAutostart);
        } else if (ILogSettingsForm* form = GetSettingsForm()) {
            // A dialog can be found only through the parent, so m_parent is not null here.
            form->showModeless(m_parent->Form());
        } else if (m_parent) {
            m_parent->OpenLogSettings(m_logNum, m_parent->Form());
        }
    });
    if (m_parent)
        m_parent->NoteActivity();
    emit busyChanged(false);
}

// ---- DLS pass-through ----

void LogControl::BounceClearDLS(const QString& DefaultText)
{
    // The default text is displayed first; the clear request at the end goes out even if the
    // recorder fails to take the text.
    m_display.dlsText = DefaultText;
    changed();
    guarded("BounceClearDLS", [&] { m_oLogger->SetDLSText(DefaultText); });
    m_passThru.RequestClear();
}

// Unlike BounceClearDLS(), this does not set the displayed text itself; the NewDLSText handler
// does that.
void LogControl::BounceSetDLS(const QString& DLSText)
{
    guarded("BounceSetDLS", [&] { m_oLogger->SetDLSText(DLSText); });
    m_passThru.RequestSetDLS(DLSText);
}

void LogControl::BounceClientLogin() { m_passThru.RequestLogin(); }

// Makes the same close request as Unload() but leaves the recorder running.
void LogControl::BounceClientTerminate() { m_passThru.RequestClose(); }
