// The live monitor's logic: its player, its list of running logs, scanning and the name display.
#include "capture/shell/audio/livemonitor.h"

#include "Common/Components/Streaming/gwaveplay.h"
#include "Common/Components/Streaming/gwaverecord.h"
#include "capture/engine/clogrecorder.h"
#include "capture/shell/audio/audioengine.h"
#include "capture/options/core/programsettings.h"
#include "shared/logmodel/cstream.h"
#include "platform/wave/wavedevices.h"
#include "shared/general/bdgeneral.h"
#include "shared/logmodel/clog.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps the range that setScanText clamps to equal to the range of the stored setting; changing
// one without the other fails to compile.
static_assert(LiveMonitor::kScanMinSeconds == ProgramSettings::kMinMonitorScanPeriod &&
              LiveMonitor::kScanMaxSeconds == ProgramSettings::kMaxMonitorScanPeriod);
// Length of the player's buffer when none can be derived from the record controls.
constexpr int kDefaultPlayerMs = 4000;

// Digits at the start of the text (blanks skipped), 0 without any.
qint64 leadingNumber(const QString& text)
{
    // "12 s" gives 12, while "abc" and "-5" give 0. The cap applied at each digit keeps a long row
    // of digits from overflowing.
    const QString t = text.trimmed();
    qint64 n = 0;
    for (QChar c : t) {
        if (!c.isDigit())
            break;
        n = std::min<qint64>(n * 10 + c.digitValue(), 1000000000);
    }
    return n;
}

}  // namespace

LiveMonitor::LiveMonitor(LogRecorderLookup& logs, const AudioEngine& engine, ProgramSettings& settings, QObject* parent)
    : QObject(parent), m_logs(logs), m_engine(engine), m_settings(settings), m_player(std::make_unique<GWavePlay>())
{
    m_flashTimer.setInterval(500);
    connect(&m_flashTimer, &platform::ClockTimer::timeout, this, &LiveMonitor::onFlashTimer);
    connect(&m_scanTimer, &platform::ClockTimer::timeout, this, &LiveMonitor::onScanTimer);
    // Set before the interval is computed, because ScanIntervalMs() reads the text and not the
    // setting.
    m_scanText = QString::number(m_settings.MonitorScanPeriod());
    m_scanTimer.setInterval(ScanIntervalMs());
    m_checkEnabled = m_settings.MonitorDevNum() > 0;
}

LiveMonitor::~LiveMonitor()
{
    // The timers go first, so no tick can act on a player that is being stopped.
    m_flashTimer.stop();
    m_scanTimer.stop();
    m_player->StopGlidewave();
}

// Seconds of the text as milliseconds, limited to what an int holds: the largest number read,
// 1000000000, would give 10^12 ms. The callers take 0 as no scanning.
int LiveMonitor::ScanIntervalMs() const
{
    return int(std::min<qint64>(leadingNumber(m_scanText) * 1000, std::numeric_limits<int>::max()));
}

bool LiveMonitor::ScanTimerActive() const
{
    return m_scanTimer.isActive();
}

bool LiveMonitor::FlashTimerActive() const
{
    return m_flashTimer.isActive();
}

// Turns both an invalid number and an exception from the lookup into nullptr, so callers have one
// case to handle. It is also used from timer ticks, where an exception has no caller to deal with
// it.
CLogRecorder* LiveMonitor::recorderOf(qint16 logNum) const
{
    try {
        return logNum >= 1 ? m_logs.GetLogRecorder(logNum) : nullptr;
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("Monitor: no recorder for log %1: %2").arg(logNum).arg(QString::fromLocal8Bit(e.what())), dlProcedure);
        return nullptr;
    }
}

QString LiveMonitor::logName(qint16 logNum) const
{
    const CLogRecorder* r = recorderOf(logNum);
    return r && r->Log() ? r->Log()->Name() : QString();
}

// The format is set only while the player is terminated; a player already running keeps the one it
// was started with. Without a record format the player starts with its own settings.
void LiveMonitor::startPlayerAtRecordFormat()
{
    // The monitor plays what the logs record, in the format they record it in.
    const WaveFormatRecord& format = m_engine.RecordFormat();
    if (format.nSamplesPerSec > 0 && format.nChannels > 0 && m_player->Status() == statusTerminated) {
        m_player->setSampleRate(qint32(format.nSamplesPerSec));
        m_player->setNumberChannels(format.nChannels);
    }
    m_player->StartGlidewave();
}

// Sets the player up for the chosen output device. Call it after the engine's
// InitialiseWaveFormats, as the format and the buffer length come from there. Device 0 turns
// monitoring off silently; another number without a device is logged as well.
void LiveMonitor::InitialiseMonitor()
{
    const qint16 device = m_settings.MonitorDevNum();
    if (device < 1 || device > platform::WaveDevices::outputCount()) {
        if (device != 0)
            WriteDebugLog(QStringLiteral("Monitor device %1 names no wave output device: monitoring is off").arg(device), dlProcedure);
        DisableMonitor();
        return;
    }
    // Stopped before the device, the length and the format are changed, as
    // startPlayerAtRecordFormat sets the format only on a terminated player.
    m_player->StopGlidewave();
    m_player->setWaveDeviceNumber(device);
    qint32 lengthMs = kDefaultPlayerMs;
    const GWaveRecord* first = m_engine.RecordControl(1);
    const double bytesPerSec = double(m_engine.RecordFormat().nAvgBytesPerSec);
    if (first && bytesPerSec > 0) {
        // Twice the time the record buffers span, in milliseconds: 8 * 44100 / 176400 * 2000 =
        // 4000 at the engine's defaults. Results below 1 ms or above ten minutes leave the default
        // in place.
        const double ms = double(first->NumberWaveBuffers()) * double(first->WaveBufferLength()) / bytesPerSec * 2000.0;
        if (ms >= 1 && ms <= 600000)
            lengthMs = qint32(std::nearbyint(ms));
    }
    m_player->setWaveBufferLengthms(lengthMs);
    m_player->setPlayVolume(float(m_volume));
    startPlayerAtRecordFormat();
    EnableMonitor();
    if (!m_items.isEmpty()) {
        select(0, false);
        m_player->StartPlayback();
    }
    emit stateChanged();
}

// Clears the check mark too, so ApplyMonitorState stops the sound. setCheckEnabled(false) keeps
// the mark, and with it the audio.
void LiveMonitor::DisableMonitor()
{
    m_checkEnabled = false;
    m_checked = false;
    ApplyMonitorState();
}

// Does nothing when the box is already enabled, so repeating the set-up does not remove the user's
// check mark.
void LiveMonitor::EnableMonitor()
{
    if (m_checkEnabled)
        return;
    m_checkEnabled = true;
    m_checked = false;
    ApplyMonitorState();
}

void LiveMonitor::setCheckEnabled(bool enabled)
{
    m_checkEnabled = enabled;
    ApplyMonitorState();
}

// The activity is signalled even when the box is disabled and the click changes nothing.
void LiveMonitor::setMonitoringChecked(bool checked)
{
    emit activity();
    if (!m_checkEnabled)
        return;
    m_checked = checked;
    ApplyMonitorState();
}

void LiveMonitor::selectAutoScan(bool autoScan)
{
    emit activity();
    m_autoScan = autoScan;
    ApplyMonitorState();
}

void LiveMonitor::selectItem(int index)
{
    emit activity();
    select(index, true);
    emit stateChanged();
}

// Brings player, timers and name display in line with m_checked, m_checkEnabled and m_autoScan;
// the setters change those and then call this. Switching on needs at least one running log.
void LiveMonitor::ApplyMonitorState()
{
    if (!m_checked || !m_checkEnabled) {
        // A checked box disabled by the system lock keeps the audio playing.
        if (!m_checked) {
            m_player->Clearbuffers();
            m_player->StopGlidewave();
            m_flashTimer.stop();
            m_scanTimer.stop();
            showMonitorName(false);
            m_monitoring = false;
        }
        // m_monitoring is left alone when the box is only locked, so FillMonitorBuffer goes on
        // feeding the player.
        m_panelActive = false;
        emit stateChanged();
        return;
    }
    CLogRecorder* running = nullptr;
    const qint16 count = m_logs.GetLogCount();
    for (qint16 n = 1; n <= count && n > 0 && !running; ++n) {
        CLogRecorder* r = recorderOf(n);
        if (r && r->Stream() && r->Stream()->Running)
            running = r;
    }
    if (!running) {
        // The mark must be cleared before the call below, which then takes the switch-off branch
        // and returns; with the mark still set it would recurse without end.
        m_checked = false;
        ApplyMonitorState();
        m_monitoring = false;
        emit message(QStringLiteral("There are no active loggers to monitor"));
        return;
    }
    m_panelActive = true;
    if (MonitorFlashName())
        m_flashTimer.start();
    else
        m_flashTimer.stop();
    if (m_autoScan && ScanIntervalMs() > 0)
        m_scanTimer.start(ScanIntervalMs());
    else
        m_scanTimer.stop();
    // The chosen log's latest chunk starts the sound; the first running log's when it has none.
    CLogRecorder* chosen = recorderOf(m_monitorLog);
    if (chosen && chosen->Stream() && chosen->Stream()->Running)
        running = chosen;
    // FillMonitorBuffer drops chunks until this is set.
    m_monitoring = true;
    showMonitorName(true);
    startPlayerAtRecordFormat();
    if (running->pLastBuffer() && running->sLastBuffer() > 0)
        m_player->AddBuffer(running->pLastBuffer(), running->sLastBuffer());
    m_player->StartPlayback();
    emit stateChanged();
}

// Rebuilds the list from the logs now running and selects the remembered log again, or the first
// one if that log has stopped.
void LiveMonitor::UpdateMonitorList()
{
    // The log number is kept, not the position, since positions shift: with logs 1, 2 and 4 listed
    // and 4 selected, the end of log 1 moves log 4 from index 2 to 1.
    const qint16 remembered = m_selected >= 0 && m_selected < m_items.size() ? m_items[m_selected].LogNum : qint16(-1);
    m_items.clear();
    int found = -1;
    const qint16 count = m_logs.GetLogCount();
    for (qint16 n = 1; n <= count && n > 0; ++n) {
        CLogRecorder* r = recorderOf(n);
        if (!r || !r->Stream() || !r->Stream()->Running)
            continue;
        m_items.append(Item{r->Log() ? r->Log()->Name() : QString(), n});
        if (n == remembered)
            found = int(m_items.size()) - 1;
    }
    m_selected = -1;
    if (found < 0 && !m_items.isEmpty())
        found = 0;
    if (found >= 0)
        select(found, false);
    // The last running log is gone, so the monitor switches itself off.
    if (m_items.isEmpty() && m_checked) {
        m_checked = false;
        ApplyMonitorState();
    }
    emit stateChanged();
}

void LiveMonitor::select(int index, bool userClick)
{
    if (index < 0 || index >= m_items.size())
        return;
    const qint16 before = m_selected >= 0 ? m_monitorLog : qint16(-1);
    m_selected = index;
    // Rebuilding the list keeps the sound going when the monitored log stays the same.
    if (userClick || m_items[index].LogNum != before)
        itemChosen();
}

// Needs a valid m_selected, which select() has checked. The log is noted even while the box is
// unchecked, so that checking it later starts with this log.
void LiveMonitor::itemChosen()
{
    m_monitorLog = m_items[m_selected].LogNum;
    if (!m_checked)
        return;
    // Drops chunks of the former log still queued, which would otherwise be heard after the
    // change.
    m_player->Clearbuffers();
    if (CLogRecorder* r = recorderOf(m_monitorLog)) {
        if (r->pLastBuffer() && r->sLastBuffer() > 0)
            m_player->AddBuffer(r->pLastBuffer(), r->sLastBuffer());
        m_player->StartPlayback();
    }
    if (m_monitoring)
        showMonitorName(true);
}

// Takes chunks for the monitored log and ignores those of other logs, empty ones and those
// arriving while monitoring is off.
void LiveMonitor::FillMonitorBuffer(qint16 logNum, const void* ptrBuffer, qint32 lLength)
{
    if (m_items.isEmpty() || !m_monitoring || logNum != m_monitorLog || !ptrBuffer || lLength <= 0)
        return;
    // A full queue drops the chunk: the monitor skips, recording goes on.
    if (m_player->NumberFreeBuffers() == 0)
        return;
    m_player->AddBuffer(ptrBuffer, lLength);
    m_player->StartPlayback();
}

void LiveMonitor::onScanTimer()
{
    if (m_items.isEmpty())
        return;
    // Steps to the next log and wraps at the end: in a list of three, index 2 is followed by 0.
    // With a single log the selection stays and its sound is not interrupted.
    select(m_selected + 1 < m_items.size() ? m_selected + 1 : 0, false);
    showMonitorName(true);
    emit stateChanged();
}

void LiveMonitor::onFlashTimer()
{
    m_flashOn = !m_flashOn;
    showMonitorName(m_flashOn);
}

// Signals only when the shown text changes, so repeated calls with the same name cause no updates.
// A hidden name is an empty text.
void LiveMonitor::showMonitorName(bool show)
{
    const QString name = show ? logName(m_monitorLog) : QString();
    if (name != m_shownName) {
        m_shownName = name;
        emit stateChanged();
    }
}

// Numbers outside the limits are replaced by the nearer limit; text with a number inside them
// stays as typed. An empty text reads as 0 and becomes the minimum when that is above 0.
void LiveMonitor::setScanText(const QString& text)
{
    m_scanText = text;
    if (!text.trimmed().isEmpty() || kScanMinSeconds > 0) {
        const qint64 n = leadingNumber(text);
        if (n < kScanMinSeconds)
            m_scanText = QString::number(kScanMinSeconds);
        else if (n > kScanMaxSeconds)
            m_scanText = QString::number(kScanMaxSeconds);
    }
    // A running scan goes on with the new interval. An idle timer just takes it over, so editing
    // the text does not start scanning.
    const int interval = ScanIntervalMs();
    if (interval <= 0)
        m_scanTimer.stop();
    else if (m_scanTimer.isActive())
        m_scanTimer.start(interval);
    else
        m_scanTimer.setInterval(interval);
    emit stateChanged();
}

bool LiveMonitor::MonitorFlashName() const
{
    return m_settings.MonitorFlash();
}

// The setting is stored even while nothing is monitored; ApplyMonitorState reads it at the next
// start.
void LiveMonitor::setMonitorFlashName(bool value)
{
    m_settings.setMonitorFlash(value);
    if (value && m_monitoring)
        m_flashTimer.start();
    else
        m_flashTimer.stop();
    // Flashing may have been stopped in its dark half, so the name is shown again.
    if (m_monitoring)
        showMonitorName(true);
}

void LiveMonitor::setVolume(int value)
{
    emit activity();
    // Kept as a member as well, because InitialiseMonitor hands the volume to the player again.
    m_volume = std::clamp(value, 0, 100);
    m_player->setPlayVolume(float(m_volume));
    emit stateChanged();
}
