// The recorder: creation, settings, stop, buffer intake, roll-over and the timer.
#include "capture/engine/clogrecorder.h"
#include "capture/engine/logfolderclaims.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/general/bufferaccounting.h"
#include "shared/logmodel/logsettinglist.h"
#include "shared/logmodel/logsettingsgroups.h"

#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "shared/logmodel/cstream.h"
#include "platform/errors/guard.h"
#include "platform/errors/raisederror.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/datetimeutilities.h"
#include "capture/engine/audiofilelength.h"
#include "capture/engine/systemmarkwriter.h"
#include "shared/audiofiles/codecfilesupport.h"
#include "capture/engine/conversionqueue.h"
#include "shared/logtypes/cserial.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/audiofiles/multimediaapi.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/offloop.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/programthreads.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logmodel/chourlyinf.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logmodelsupport.h"
#include "shared/logmodel/settingsfilewatch.h"
#include "platform/profile/ansi.h"
#include "shared/logmodel/clogperiods.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstring>


namespace {

bool debugWanted(int level)
{
    const int d = GeneralUtilities::DebugLevel();
    if (d == 0)
        return false;
    if (d == -1)
        return true;
    return d >= (level == dlDetail ? dlProcedure : level);
}

// Keeps only one channel of interleaved 16-bit stereo: mode 0 left, 1 right, copied to both.
void SetBufferChannelMode(void* buffer, qint32 bytes, qint16 mode)
{
    auto* s = static_cast<qint16*>(buffer);
    const qint32 frames = bytes / 4;
    for (qint32 f = 0; f < frames; ++f) {
        const qint16 keep = s[2 * f + (mode == 1 ? 1 : 0)];
        s[2 * f] = keep;
        s[2 * f + 1] = keep;
    }
}

}  // namespace

CLogRecorder::CLogRecorder(QObject* parent)
    : QObject(parent), m_ownConversions(std::make_unique<ConversionQueue>())
{
    WriteDebugLog(QStringLiteral("Start CLogRecorder::Initialise"), dlProcedure, dlFailure);
    m_conversions = m_ownConversions.get();
    setStream(std::make_shared<CStream>());
    auto log = std::make_shared<CLog>();
    log->LoadDefaults(LogSettings::All);
    m_oLog = log;
    setLog(log);
    tmrServerActive.stop();
    tmrServerActive.setInterval(1000);
    connect(&tmrServerActive, &platform::ClockTimer::timeout, this, &CLogRecorder::onTimerGuarded);
    m_folderCheck.setInterval(kFolderCheckMs);
    connect(&m_folderCheck, &platform::ClockTimer::timeout, this, [this] {
        platform::guarded([this] { checkFolder(); }, [](const platform::CaughtError& e) {
            WriteDebugLog(QStringLiteral("ERROR: looking for the log's settings file: ") + e.description, dlProcedure);
        });
    });
    connectWriter();
    HardwareCards::RegisterRecorder(this);
    WriteDebugLog(QStringLiteral("End CLogRecorder::Initialise"), dlProcedure, dlNotice);
}

CLogRecorder::~CLogRecorder()
{
    WriteDebugLog(QStringLiteral("Start CLogRecorder::Terminate"), dlProcedure, dlFailure);
    HardwareCards::UnregisterRecorder(this);
    // The folder stays claimed until the writer, which goes on without the recorder, has closed its
    // files.
    auto heir = std::make_shared<char>();
    LogFolderClaims::Pass(this, heir.get());
    if (m_oStream)
        m_writer.setName(QStringLiteral("the writer of log %1 (%2)").arg(m_oStream->logNum()).arg(logPath()));
    m_writer.AtEnd([heir] { LogFolderClaims::Drop(heir.get()); });
    tmrServerActive.stop();
    releaseAlarmLines();
    if (m_oLog)
        m_oLog->Terminate();
    WriteDebugLog(QStringLiteral("End CLogRecorder::Terminate"), dlProcedure, dlNotice);
}

// ---- settings objects ----

void CLogRecorder::setStream(std::shared_ptr<CStream> stream)
{
    if (m_oStream)
        disconnect(m_oStream.get(), nullptr, this, nullptr);
    m_oStream = std::move(stream);
    if (!m_oStream)
        return;
    CStream* s = m_oStream.get();
    connect(s, &CStream::AudioRateChanged, this, &CLogRecorder::AudioRateChanged);
    connect(s, &CStream::ChannelModeChange, this, [this](qint16) { emit AudioRateChanged(); });
    connect(s, &CStream::StreamEnabled, this, &CLogRecorder::LogEnabled);
    connect(s, &CStream::AutostartChange, this, &CLogRecorder::AutostartChange);
    connect(s, &CStream::LogPathChange, this, &CLogRecorder::LogPathChange);
    connect(s, &CStream::SoundCardChange, this, &CLogRecorder::SoundCardChange);
}

void CLogRecorder::setLog(std::shared_ptr<CLog> log)
{
    if (m_oLog && m_oLog != log)
        disconnect(m_oLog.get(), nullptr, this, nullptr);
    m_oLog = std::move(log);
    if (m_oLog) {
        CLog* l = m_oLog.get();
        disconnect(l, nullptr, this, nullptr);
        connect(l, &CLog::AudioQualityChange, this, [this] {
            m_staleEvents = 3;   // previous, current and next: each takes them when it is prepared again
            emit AudioRateChanged();
        });
        connect(l, &CLog::ZIRPasswordChange, this,
                [this] { emit ChangeZIRPassword(m_oLog->ZIRServiceName, m_oLog->ZIRServicePassword()); });
        connect(l, &CLog::LoadDefaultHardware, this, [](int index, std::shared_ptr<CHardwareLine> line) {
            if (!line || index < 0 || index > 299)
                return;
            const HardwareLineRecord rec = HardwareAPI::GetHardwareLine(qint16(index));
            line->setDescription(rec.Description);
            line->setColour(rec.Colour);
            line->setMomentaryHardware(HardwareCards::MomentaryLine(index / 100 + 1, index % 100 + 1));
        });
        connect(l, &CLog::LoadDefaultSerial, this, [this] { loadDefaultSerial(); });
        connect(l, &CLog::SerialChange, this, &CLogRecorder::resizeSerialMarks);
        connect(l, &CLog::PeriodChange, this, &CLogRecorder::PeriodChange);
        connect(l, &CLog::ZIRLoggingChange, this, &CLogRecorder::ZIRLoggingChange);
        connect(l, &CLog::HardwareLoggingChange, this, &CLogRecorder::HardwareLoggingChange);
        connect(l, &CLog::SilenceLoggingChange, this, &CLogRecorder::SilenceLoggingChange);
        connect(l, &CLog::LogEnabled, this, &CLogRecorder::LogEnabled);
        connect(l, &CLog::LogNumChange, this, &CLogRecorder::LogNumChange);
        connect(l, &CLog::NameChange, this, &CLogRecorder::NameChange);
        resizeSerialMarks();
    }
    replaceEvents();
}

namespace {
std::function<QStringList()>& serialSourceNames()
{
    static std::function<QStringList()> names;
    return names;
}
}  // namespace

void CLogRecorder::setSerialSourceNames(std::function<QStringList()> names)
{
    serialSourceNames() = std::move(names);
}

// A log's defaults describe one serial source per source of the program, named as it is.
void CLogRecorder::loadDefaultSerial()
{
    if (!m_oLog)
        return;
    const QStringList names = serialSourceNames() ? serialSourceNames()() : QStringList();
    m_oLog->setSerialCount(qint32(names.size()));
    for (qint32 n = 1; n <= m_oLog->SerialCount(); ++n)
        m_oLog->Serial(n)->Description = names.at(n - 1);
}

void CLogRecorder::resizeSerialMarks()
{
    m_serial.resize(size_t(std::max(0, m_oLog ? m_oLog->SerialCount() : 0)) + 1);
}

bool CLogRecorder::AutoStart() const
{
    return m_oStream && m_oStream->AutoStart();
}

void CLogRecorder::setAutoStart(bool value)
{
    if (m_oStream) {
        const QSignalBlocker block(m_oStream.get());
        m_oStream->setAutoStart(value);
    }
    emit AutostartChange(value);
}

void CLogRecorder::setLogLocked(bool value)
{
    mbLogLocked = value;
    emit LockLog(value);
}

void CLogRecorder::ChangeVolume(qint32 lLevel)
{
    if (m_oStream)
        m_oStream->setInputLevel(qint16(std::clamp(lLevel, -32768, 32767)));
}

void CLogRecorder::PlayerError(qint32 lError)
{
    AddToEventHistory(QStringLiteral("Glide Record Error : ") + QString::number(lError));
}

void CLogRecorder::LoadDefaults()
{
    m_waitingForFolder = false;
    m_folderDamage.clear();
    m_settingsDamage.clear();
    m_loading = false;
    m_folderCheck.stop();
    if (m_oStream)
        m_oStream->LoadDefaults();
    if (m_oLog) {
        m_oLog->WatchSettingsFile(nullptr);
        m_oLog->LoadDefaults(LogSettings::All);
    }
}

void CLogRecorder::WatchSettingsFile()
{
    if (!m_oLog)
        return;
    m_settingsDamage.clear();
    // Found on the writer; said on the event loop, unless the recorder is gone by then.
    m_oLog->WatchSettingsFile(std::make_shared<SettingsFileWatch>([self = std::weak_ptr<CLogRecorder*>(m_self)](const QString& damage) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [self, damage] {
                if (const auto recorder = self.lock())
                    (*recorder)->settingsFileFound(damage);
            }, Qt::QueuedConnection);
        }
    }));
}

void CLogRecorder::settingsFileFound(const QString& damage)
{
    if (damage == m_settingsDamage)
        return;
    m_settingsDamage = damage;
    if (damage.isEmpty()) {
        WriteDebugLog(SettingsSoundText(), dlProcedure);
        emit LogSettingsSound();
        return;
    }
    WriteDebugLog(QStringLiteral("ERROR: ") + SettingsDamagedText(), dlFailure);
    emit LogSettingsDamaged();
}

QString CLogRecorder::SettingsDamagedText() const
{
    return QStringLiteral("Log %1: its settings file %2/%3 is damaged (%4); it is left as it is and the log records on "
                          "with the settings it has: put an undamaged settings file in its place.")
        .arg(m_oStream ? m_oStream->logNum() : 0)
        .arg(logPath(), QLatin1String(LogFileNames::kSettingsFile), m_settingsDamage);
}

QString CLogRecorder::SettingsSoundText() const
{
    return QStringLiteral("Log %1: its settings file %2/%3 is undamaged again; the log writes its settings into it")
        .arg(m_oStream ? m_oStream->logNum() : 0)
        .arg(logPath(), QLatin1String(LogFileNames::kSettingsFile));
}

void CLogRecorder::ChangeServerName(const QString& sOldName, const QString& sNewName)
{
    if (!m_oStream || !m_oLog || sOldName.isEmpty())
        return;
    m_oStream->DirLogPath.replace(sOldName, sNewName, Qt::CaseSensitive);
    m_oStream->SaveToDisk(CStream::SaveNetworkPaths);
    if (FolderUnavailable())
        return;   // nothing is written into a folder without its settings
    QString alt = m_oLog->AltCommentLoc();
    alt.replace(sOldName, sNewName, Qt::CaseSensitive);
    m_oLog->setAltCommentLoc(alt);
    // The log's settings file is its writer's to write, with the values as they are now.
    m_writer.Run([save = m_oLog->SaveGeneralLater(m_oStream->LogPath())] {
        if (!save())
            WriteDebugLog(QStringLiteral("ERROR: the log's general settings were not written"), dlDetail);
    });
}

void CLogRecorder::SaveInvertSilences()
{
    if (!m_oStream || !m_oLog || FolderUnavailable())
        return;
    m_writer.Run([save = m_oLog->SaveValueLater(m_oStream->LogPath(), LogSettingSection::kSilence, QStringLiteral("Inverted"))] {
        if (!save())
            WriteDebugLog(QStringLiteral("The log's silence inversion was not written"), dlDetail);
    });
}

void CLogRecorder::KeepSettingsPrivate()
{
    if (!m_oStream || FolderUnavailable())
        return;
    m_writer.Run([keep = CLog::KeepPrivateLater(m_oStream->LogPath(), m_oLog ? m_oLog->SettingsWatch() : nullptr)] {
        if (!keep())
            WriteDebugLog(QStringLiteral("The log's settings file holds passwords and cannot be closed to others"), dlDetail);
    });
}

bool CLogRecorder::WriteSettings(std::function<bool()> write, std::function<void()> failed)
{
    if (!m_oStream || FolderUnavailable() || !write)
        return false;
    auto written = std::make_shared<bool>(false);
    m_writer.Run([written, write = std::move(write)] { *written = write(); },
                 [written, failed = std::move(failed)] {
                     if (!*written && failed)
                         failed();
                 });
    return true;
}

QString CLogRecorder::logPath() const
{
    return m_oStream ? QDir::fromNativeSeparators(m_oStream->LogPath()) : QString();
}

void CLogRecorder::AddToEventHistory(const QString& sText)
{
    emit AddToEventHistoryEvent(sText);
    // The line is the log's writer's to write, in order with the rest of the log's files: a disk
    // that stalls holds up that log alone. A folder without its settings (its disk not mounted)
    // gets no action log either.
    if (m_oLog && !logPath().isEmpty() && !m_waitingForFolder)
        m_writer.Record(m_oLog->AddToServerLogLater(logPath(), sText, QString(), true));
}

void CLogRecorder::reportNonFatal(qint32 number, const QString& source, const QString& description)
{
    CBDErr err;
    err.LoadInfo(number, source, description, QString(), 0);
    emit NonFatalError(err);
}

void CLogRecorder::reportCaught(const QString& where, const platform::CaughtError& e)
{
    reportNonFatal(e.raised ? e.number : -1, e.raised && !e.source.isEmpty() ? e.source : where, e.description);
}

// ---- monitor buffer ----

void CLogRecorder::AllocBuffers()
{
    qint32 length = mlLastBufferSize;
    emit GetBufferLength(length);
    if (length < 0)
        length = 0;
    FreeBuffers();   // a buffer still held is released (and counted) first
    mlLastBufferSize = length;
    BufferAccounting::LogBufferAlloc(mlLastBufferSize);
    try {
        m_lastBuffer = QByteArray(qsizetype(length), '\0');
    } catch (const std::bad_alloc&) {
        BufferAccounting::LogBufferFree(mlLastBufferSize);
        m_lastBuffer = QByteArray();
        throw RaisedError(kErrorBase + 3, QStringLiteral("CLog.AllocBuffers"),
                          QStringLiteral("Couldn't allocate last buffer"));
    }
}

void CLogRecorder::FreeBuffers()
{
    if (m_lastBuffer.isNull())
        return;
    BufferAccounting::LogBufferFree(mlLastBufferSize);
    m_lastBuffer = QByteArray();
}

// ---- segments ----

void CLogRecorder::setConversions(ConversionQueue* queue)
{
    m_conversions = queue ? queue : m_ownConversions.get();
    for (CEvent* event : {m_prev.get(), m_current.get(), m_next.get()})
        if (event)
            event->setConversions(*m_conversions);
}

ConversionQueue& CLogRecorder::Conversions()
{
    return *m_conversions;
}

std::unique_ptr<CEvent> CLogRecorder::MakeEvent()
{
    auto event = std::make_unique<CEvent>(m_writer, *m_conversions);
    event->setLog(m_oLog);
    if (m_oLog) {
        event->setOutputFormatCount(m_oLog->OutputFormatCount());
        giveOutputFormats(*event);
    }
    event->setMemFormat(m_recordFormat.nSamplesPerSec ? m_recordFormat
                                                      : WaveFormatRecord::pcm(
                                                            quint32(m_oStream ? m_oStream->SampleRate() : 44100),
                                                            quint16(m_oStream ? m_oStream->Channels() : 2), 16));
    connectEvent(event.get());
    return event;
}

// The log's production format of each output, copied into a segment object.
void CLogRecorder::giveOutputFormats(CEvent& event) const
{
    for (qint32 n = 0; n < m_oLog->OutputFormatCount(); ++n) {
        const auto output = m_oLog->AudioFormat(n);
        const auto format = output ? output->Period(0) : nullptr;
        if (format)
            event.SetFormat(n, format->Copy());
    }
}

void CLogRecorder::connectEvent(CEvent* event)
{
    connect(event, &CEvent::GetLogPath, this, [this](QString& path) { path = logPath(); });
    connect(event, &CEvent::GetHaveRunLog, this, [this](qint16& v) { v = miHaveRunLog; });
    connect(event, &CEvent::SetHaveRunLog, this, [this](qint16 v) { miHaveRunLog = v; });
    connect(event, &CEvent::EventPrepared, this, [this, event] {
        // The next segment, or the one a start records into at once.
        AddToEventHistory(QStringLiteral("Prepared: ") + event->TimeText());
    });
}

void CLogRecorder::connectWriter()
{
    connect(&m_writer, &LogWriter::SegmentWarning, this, [this](quint64 segment, const CBDErr& warning) {
        CBDErr err = warning;
        relaySegmentError(eventOf(segment), err);
    });
    connect(&m_writer, &LogWriter::SegmentClosed, this, &CLogRecorder::segmentClosed);
    // Where a start's recording began, once the writer has written its first buffer.
    connect(&m_writer, &LogWriter::RecordingBegan, this, [this](quint64, const QString& note) { AddToEventHistory(note); });
    // What concerns the whole log goes to the error list and the action log.
    const auto tell = [this](const QString& description) {
        reportNonFatal(0, QStringLiteral("CLogRecorder.Writer"),
                       (m_oLog ? m_oLog->Name() : QString()) + QStringLiteral(": \r\n") + description);
    };
    connect(&m_writer, &LogWriter::WriterFailed, this, tell);
    connect(&m_writer, &LogWriter::Behind, this, [this, tell] {
        // Its own disk, or the program that could not take the audio in time and gave it all at once.
        const bool cameLate = m_lateIntakeAtMs >= 0 &&
                              platform::Clock::elapsedMs() - m_lateIntakeAtMs <= qint64(LogWriter::kQueueSeconds * 1000) &&
                              !m_writer.HeldFor(kWriterHeldMs);
        if (cameLate)
            tell(QStringLiteral("The program could not take the audio in time: more came at once than the %1 s the "
                                "log's files hold waiting. The audio that cannot wait is missing from them, as silence in "
                                "its place, until they catch up.")
                     .arg(LogWriter::kQueueSeconds, 0, 'f', 0));
        else
            tell(QStringLiteral("The disk does not keep up: the log's files are %1 s of audio behind. The audio that "
                                "cannot wait is missing from them, as silence in its place, until they catch up.")
                     .arg(LogWriter::kQueueSeconds, 0, 'f', 0));
    });
    connect(&m_writer, &LogWriter::CaughtUp, this, [tell](double seconds) {
        tell(QStringLiteral("The log's files have caught up: the %1 s of audio that could not wait are silence in them.")
                 .arg(seconds, 0, 'f', 1));
    });
    connect(&m_writer, &LogWriter::RecordsDropped, this, [tell](int lines) {
        tell(QStringLiteral("%1 lines of the log's action log could not be written while its disk did not keep up.")
                 .arg(lines));
    });
    connect(&m_writer, &LogWriter::Stopped, this, [this] {
        if (m_writer.Stopping())
            return;
        // The folder is free for another copy only once every file of it is closed, and not while
        // a start that waited for this stop takes it again.
        if (!m_starting && !(m_oStream && m_oStream->Running))
            OffLoop::Then(LogFolderClaims::Drop(this), this, [folder = logPath()] {
                WriteDebugLog(QStringLiteral("The claim on the log folder %1 was let go").arg(folder), dlProcedure);
            });
        emit Stopped();
    });
}

CEvent* CLogRecorder::eventOf(quint64 segment) const
{
    for (CEvent* event : {m_prev.get(), m_current.get(), m_next.get()})
        if (event && event->Segment() == segment)
            return event;
    return nullptr;
}

void CLogRecorder::segmentClosed(const LogWriter::CloseReport& report, const CloseOutcome& outcome)
{
    const QString logName = m_oLog ? m_oLog->Name() : QString();
    for (const FailedClose& failed : outcome.failures) {
        // As a failed conversion is: whichever segment closes, also at a stop.
        AddToEventHistory(failed.historyLine);
        reportNonFatal(failed.number, QStringLiteral("CEvent.CloseEvent"), logName + QStringLiteral(": \r\n") + failed.description);
    }
    // As with the segment's other files, the length of one a stop cuts short is not reported.
    const QString measured = report.cutShort ? QString() : report.startText;
    if (!measured.isEmpty() && !outcome.shortFiles.isEmpty()) {
        reportNonFatal(0, QString(), logName + QStringLiteral(": \r\n") + CEvent::WrongLengthText(measured, outcome.shortFiles));
    }
    for (const ConversionToQueue& conversion : outcome.conversions)
        if (auto job = Conversions().Queue(conversion.order))
            watchConversion(job, measured, conversion.tolerance, false);
    if (report.cutShort)
        return;
    QStringList files;
    for (const QString& name : outcome.names)
        files << name;
    emit SegmentClosed(files);
    AddToEventHistory(QStringLiteral("Closed: ") + report.timeText);
}

void CLogRecorder::relaySegmentError(CEvent* sender, CBDErr& err)
{
    // The segment a start records into reports its preparation as a next one does.
    const bool preparing = sender && sender == m_current.get() && sender->StartsRecording() &&
                           (!sender->ReceivedAudio() || sender->Preparing());
    if ((sender && sender == m_next.get()) || preparing) {
        emit NonFatalError(err);
    } else if (!sender || sender == m_prev.get()) {
        // The previous segment, or one that has moved on since.
        err.description = (m_oLog ? m_oLog->Name() : QString()) + QStringLiteral(": \r\n") + err.description;
        emit NonFatalError(err);
    } else if (sender == m_current.get()) {
        if (err.Number == 0 && !mbStopping) {
            err.description = QStringLiteral("CurrentEvent: ") + err.description;
            emit NonFatalError(err);
        }
    }
}

void CLogRecorder::replaceEvents()
{
    m_staleEvents = 0;
    m_prev = MakeEvent();
    m_current = MakeEvent();
    m_next = MakeEvent();
}

void CLogRecorder::setTestGate(Gate gate, std::function<void()> hook)
{
    if (gate == Gate::Recovery)
        m_recoveryGate->set(std::move(hook));
    else
        m_writer.setTestGate(gate == Gate::Writer ? LogWriter::Gate::Command : LogWriter::Gate::Removal, std::move(hook));
}

namespace {

// A future the event loop finishes once holds() is true, asked at once and at every check() (the
// signals wired to it); what it holds goes with the last copy.
class LoopCondition {
public:
    explicit LoopCondition(std::function<bool()> holds)
        : m_state(std::make_shared<State>())
    {
        m_state->holds = std::move(holds);
        m_state->promise.start();
    }
    std::function<void()> check() const
    {
        return [state = std::weak_ptr<State>(m_state)] {
            if (const auto s = state.lock(); s && !s->promise.future().isFinished() && s->holds())
                s->promise.finish();
        };
    }
    QFuture<void> future() const
    {
        check()();
        return m_state->promise.future();
    }

private:
    struct State {
        std::function<bool()> holds;
        QPromise<void> promise;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace

QString CLogRecorder::writerWaitText() const
{
    return QStringLiteral("Waiting for the disk of log %1 (%2)").arg(m_oStream ? m_oStream->logNum() : 0).arg(logPath());
}

bool CLogRecorder::WaitUntilStopped()
{
    if (!m_writer.Stopping())
        return true;
    const LoopCondition stopped([this] { return !m_writer.Stopping(); });
    QObject guard;   // the connection goes with the wait
    connect(this, &CLogRecorder::Stopped, &guard, stopped.check());
    const QString what = writerWaitText() + QStringLiteral(": closing the files of its stop");
    // The program's stop bounds it further: a writer held by a disk that does not answer is left
    // behind, the other logs' files closed meanwhile.
    const LoopWait::Bound bound{ProgramThreads::BoundByStop(kWriterAnswerMs)};
    const LoopWait::End end = LoopWait::For(stopped.future(), what, bound);
    if (end != LoopWait::End::Done)
        WriteDebugLog(LoopWait::NotDoneText(end, what, bound), dlFailure);
    return end == LoopWait::End::Done;
}

bool CLogRecorder::waitForGoneWriters()
{
    if (!LogFolderClaims::HeirStillWrites(this))
        return true;
    WriteDebugLog(QStringLiteral("Waiting for the writer of a recorder that went to close its files"), dlDetail);
    const LoopCondition gone([this] { return !LogFolderClaims::HeirStillWrites(this); });
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, &poll, gone.check());
    poll.start();
    const QString what = writerWaitText() + QStringLiteral(": the files of its earlier window closing");
    const LoopWait::End end = LoopWait::For(gone.future(), what, writerWaitBound());
    if (end != LoopWait::End::Done)
        WriteDebugLog(LoopWait::NotDoneText(end, what, writerWaitBound()), dlProcedure);
    return end == LoopWait::End::Done;
}

void CLogRecorder::RunOnWriterThen(std::function<void()> work, std::function<void()> done)
{
    m_writer.Run(std::move(work), std::move(done));
}

bool CLogRecorder::ReleaseFiles()
{
    if (!WaitUntilStopped())
        return false;
    // The conversions' answers may come after the wait (it ended early): they find its state, not
    // its frame.
    auto withdrawals = std::make_shared<int>(0);
    const QPointer<CLogRecorder> self(this);
    const LoopCondition released([self, withdrawals] { return *withdrawals == 0 && self && !self->m_writer.Busy(); });
    const auto check = released.check();
    const QString folder = logPath() + QLatin1Char('/');
    for (const QString& source : Conversions().Sources()) {
        if (!source.startsWith(folder))
            continue;
        ++*withdrawals;
        Conversions().Withdraw(source, [withdrawals, check](bool) {
            --*withdrawals;
            check();
        });
    }
    QObject guard;
    connect(&m_writer, &LogWriter::Idle, &guard, check);
    const QString what = writerWaitText() + QStringLiteral(": its files let go");
    const LoopWait::End end = LoopWait::For(released.future(), what, writerWaitBound());
    if (end != LoopWait::End::Done)
        WriteDebugLog(LoopWait::NotDoneText(end, what, writerWaitBound()), dlProcedure);
    return end == LoopWait::End::Done;
}

// ---- stop ----

void CLogRecorder::StopLogging()
{
    if (m_starting) {
        // Asked while this start waits for files: the log stops as soon as it has started.
        m_stopAfterStart = true;
        return;
    }
    // The host's handler hands over the audio its record control still holds (ReturnAudio)
    // while the log still runs, so a stop keeps every frame up to the stop.
    emit StopRecordEngine();
    mbStopping = true;
    platform::guarded(
        [this] {
            endOpenMarksAtStop();
            CloseAllEvents();
        },
        [](const platform::CaughtError& e) { WriteDebugLog(QStringLiteral("ERROR: ") + e.description, dlDetail); });
    FreeBuffers();
    tmrServerActive.stop();
    if (m_oStream)
        m_oStream->Running = false;
    SetSilenceLine(0, 0);
    SetSilenceLine(1, 0);
    mbStopping = false;
    emit StopLoggingEvent();
    AddToEventHistory(QStringLiteral("Arvo Stopped"));
    // Told by Stopped once the writer has closed every file and written what the stop records.
    m_writer.Stop();
}

void CLogRecorder::CloseAllEvents()
{
    for (CEvent* event : {m_prev.get(), m_current.get(), m_next.get()}) {
        if (!event)
            continue;
        if (event->EventActive && event->BecameCurrent && event->ReceivedAudio()) {
            // The current segment is cut short by the stop; the previous one ended at its boundary.
            event->CloseEvent(event == m_current.get());
        } else {
            // A segment that never received audio only closes its files, also those a failed
            // preparation did open (an earlier recording it was to continue keeps its name as it was).
            event->CloseFilesOnly();
        }
        event->EventActive = false;
        event->EventReady = false;
    }
    for (int unit = 1; unit <= 3; ++unit) {
        for (int line = 1; line <= 16; ++line) {
            const auto hw = m_oLog ? m_oLog->HardwareLines((unit - 1) * 100 + line - 1) : nullptr;
            if (hw && hw->IsLogged())
                emit SetHardwareLine(hw->SequenceNo(), HardwareAPI::Unit(unit).Lines[size_t(line)].Colour, false);
        }
    }
}

// ---- buffers and roll-over ----

void CLogRecorder::BufferReceived(void* ptrBuffer, qint32 BufferSize, const platform::CaptureStamp& captured)
{
    const bool trace = debugWanted(dlBuffer);
    if (trace)
        WriteDebugLog(QStringLiteral("Start CLogRecorder.BufferReceived"), dlBuffer, dlFailure);
    platform::guarded([&] {
        if (m_oStream && m_oStream->Running && ptrBuffer && BufferSize > 0) {
            const qint32 align = std::max<qint32>(1, m_recordFormat.nBlockAlign);
            const qint64 frames = BufferSize / align;
            platform::CaptureStamp at = captured;
            if (at.known() && platform::Clock::nowUtc().toMSecsSinceEpoch() * 1000 - at.capturedUs > kLateIntakeMs * 1000)
                m_lateIntakeAtMs = platform::Clock::elapsedMs();
            if (!at.known()) {
                // Captured up to its arrival, following on from the last chunk.
                const double rate = std::max<quint32>(1, m_recordFormat.nSamplesPerSec);
                at.frame = m_placement.nextFrame;
                at.capturedUs = platform::Clock::nowUtc().toMSecsSinceEpoch() * 1000 -
                                qint64(std::llround(double(frames) * 1e6 / rate));
            }
            if (!m_lastBuffer.isEmpty()) {
                std::memcpy(m_lastBuffer.data(), ptrBuffer, size_t(std::min<qint64>(BufferSize, m_lastBuffer.size())));
            }
            emit FillMonitorBuffer(ptrBuffer, BufferSize);
            if (m_oStream->Channels() == 1 && m_oStream->ChannelMode() != 2)
                SetBufferChannelMode(ptrBuffer, BufferSize, m_oStream->ChannelMode());

            // A clock set moves the stamps by its size: once they stand kFollowMs or more from where the
            // frames put the audio (one step, or smaller ones added up), the audio from this chunk on
            // takes the new time. The record control begins a chunk with the first block stamped
            // after a set.
            noticeClockSet();
            if (m_clockSetUntilMs >= 0 && m_placement.anchored && m_placement.segment == m_current->Segment() &&
                at.frame == m_placement.nextFrame) {
                const double rate = std::max<quint32>(1, m_recordFormat.nSamplesPerSec);
                const qint64 apart = frameAt(at, m_current->BoundaryUs()) - m_placement.boundaryFrame;
                if (double(std::llabs(apart)) >= double(platform::WallClockSteps::kFollowMs) * rate / 1000.0)
                    followClockSet(at);
            }
            // Where the current segment's boundary lies in the device's stream: found by the
            // clock for a segment's first chunk, then followed by the frames.
            if (!m_placement.anchored || m_placement.segment != m_current->Segment()) {
                m_placement.anchored = true;
                m_placement.segment = m_current->Segment();
                m_placement.boundaryFrame = frameAt(at, m_current->BoundaryUs());
            } else if (at.frame != m_placement.nextFrame) {
                // A device begun anew: its audio follows on from the last chunk's.
                m_placement.boundaryFrame += at.frame - m_placement.nextFrame;
            }
            m_placement.nextFrame = at.frame + frames;
            m_placement.nextCapturedUs =
                at.capturedUs + qint64(std::llround(double(frames) * 1e6 / double(std::max<quint32>(1, m_recordFormat.nSamplesPerSec))));
            const auto* chunk = static_cast<const char*>(ptrBuffer);
            // Frames captured before the segment's boundary have no place in it (audio of a device
            // that another log records from, from before this log started).
            qint64 done = std::clamp<qint64>(m_placement.boundaryFrame - at.frame, 0, frames);
            // At most one roll-over a chunk: a chunk is far shorter than a segment.
            if (done < frames && nextIsReady()) {
                // The next boundary's frame: a segment's length on from this one's, unless the
                // capture clock puts it elsewhere by more than its jitter.
                const double rate = std::max<quint32>(1, m_recordFormat.nSamplesPerSec);
                const qint64 byFrames = m_placement.boundaryFrame +
                                        qint64(std::llround(double(m_next->BoundaryUs() - m_current->BoundaryUs()) * rate / 1e6));
                qint64 boundary = byFrames;
                const qint64 measured = frameAt(at, m_next->BoundaryUs());
                if (std::abs(byFrames - measured) > kPlacementSlackMs * qint64(rate) / 1000) {
                    WriteDebugLog(QStringLiteral("The capture clock puts the boundary %1 ms from where the frames put "
                                                 "it: the segment follows the clock")
                                      .arg(double(measured - byFrames) * 1000.0 / rate, 0, 'f', 1),
                                  dlDetail);
                    boundary = measured;
                }
                if (boundary < at.frame + frames) {
                    // The frames before the boundary end the current segment; the rest begin the next.
                    if (debugWanted(dlDetail))
                        WriteDebugLog(QStringLiteral("Yes, start next event"), dlDetail);
                    const qint64 before = std::clamp<qint64>(boundary - (at.frame + done), 0, frames - done);
                    writeFrames(chunk, at, done, before);
                    done += before;
                    // Frames the clock says the card never delivered (losses too small to be
                    // noticed, a card slower than the clock) end the segment as silence, so that
                    // it holds its span and the next one begins at the clock's boundary.
                    if (const qint64 missing = byFrames - (at.frame + done); missing > 0) {
                        WriteDebugLog(QStringLiteral("%1 frames of silence end the segment for audio the card did not "
                                                     "deliver before its boundary")
                                          .arg(missing),
                                      dlDetail);
                        m_current->OweSilence(missing);
                    }
                    StartNextEvent();
                    m_placement.segment = m_current->Segment();
                    m_placement.boundaryFrame = boundary;
                }
            }
            writeFrames(chunk, at, done, frames - done);
        }
    }, [this](const platform::CaughtError& e) { reportCaught(QStringLiteral("CLogRecorder.BufferReceived"), e); });
    if (trace)
        WriteDebugLog(QStringLiteral("End CLogRecorder.BufferReceived"), dlBuffer, dlNotice);
}

bool CLogRecorder::nextIsReady()
{
    // A next segment whose preparation time passed while the loop was held (a stall longer than
    // its lead) is prepared now, as the tick would have.
    if (m_next->EventActive && !m_next->EventReady && !m_next->Preparing() &&
        DateTimeUtilities::HasReached(DateTimeUtilities::Now(), m_next->sdPrepare)) {
        m_next->BufLenSecs(bufferSeconds());
        m_next->PrepareEvent();
    }
    // Prepared, or its preparation still with the writer (its buffers wait behind it).
    if (!m_next->EventReady && !m_next->Preparing())
        return false;
    if (debugWanted(dlDetail))
        WriteDebugLog(QStringLiteral("Next Event is prepared.  Ready to start?"), dlDetail);
    return true;
}

void CLogRecorder::writeFrames(const char* chunk, const platform::CaptureStamp& at, qint64 first, qint64 count)
{
    if (count <= 0)
        return;
    const qint32 align = std::max<qint32>(1, m_recordFormat.nBlockAlign);
    // Where the frames land in the segment; silence before a first buffer reaches at most its end.
    const qint64 span = qint64(m_oLog ? m_oLog->LogSegmentLength() : 60) * std::max<quint32>(1, m_recordFormat.nSamplesPerSec);
    const qint64 landing = std::clamp<qint64>(at.frame + first - m_placement.boundaryFrame, 0, span);
    m_current->WriteAudioData(chunk + first * align, qint32(count * align), landing);
}

qint64 CLogRecorder::frameAt(const platform::CaptureStamp& at, qint64 storedUs) const
{
    // The capture time in stored time: the zone's standard time all year.
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(at.capturedUs / 1000, QTimeZone::utc());
    const qint64 capturedStoredUs = at.capturedUs + qint64(DateTimeUtilities::StandardOffset(instant)) * 1000000;
    const double rate = std::max<quint32>(1, m_recordFormat.nSamplesPerSec);
    return at.frame + qint64(std::llround(double(storedUs - capturedStoredUs) * rate / 1e6));
}

void CLogRecorder::StartNextEvent()
{
    WriteDebugLog(QStringLiteral("Start CLogRecorder::StartNextEvent"), dlProcedure, dlFailure);
    std::unique_ptr<CEvent> aside = std::move(m_prev);
    if (aside->EventActive && aside->BecameCurrent && aside->ReceivedAudio())
        aside->CloseEvent();   // no tick has closed it since the last roll-over
    m_prev = std::move(m_current);
    m_current = std::move(m_next);
    m_next = std::move(aside);
    m_current->BecameCurrent = true;

    m_next->EventActive = false;
    m_next->EventReady = false;
    m_next->loginf = CLogInfo();

    // The open marks follow the clock, which has reached the new segment's time (or was set to it):
    // in a new hour they end with the old one and go on in the new one.
    if (m_current->loginf.SegmentNo == 0 || miHaveRunLog < 2 ||
        m_current->loginf.HourNumber != m_prev->loginf.HourNumber || m_current->loginf.DaySerial() != m_prev->loginf.DaySerial()) {
        WriteDebugLog(QStringLiteral("Tidy up System Marks at end of Hour"), dlDetail);
        miHaveRunLog = 2;
    } else {
        WriteDebugLog(QStringLiteral("Carry over System Marks"), dlDetail);
    }
    carryMarksTo(m_clockNowMs);   // as the chunk's look read the clock

    if (m_staleEvents > 0 && m_oLog && m_next->OutputFormatCount() == m_oLog->OutputFormatCount()) {
        // A running log keeps its segments whole: new output formats begin with the next segment prepared.
        --m_staleEvents;
        giveOutputFormats(*m_next);
    }
    m_next->GetNextEvent(m_current->sdStart);

    const qint16 length = m_oLog->LogSegmentLength();
    const double secs = double(DateTimeUtilities::Now().Seconds) -
                        (double(m_current->loginf.HourNumber) * 3600.0 + double(m_current->loginf.SegmentNo - 1) * length);
    mlSilenceOffSet = qint32(std::nearbyint(secs));
    AddToEventHistory(QStringLiteral("Started: ") + m_current->TimeText());
    WriteDebugLog(QStringLiteral("End CLogRecorder::StartNextEvent"), dlProcedure, dlNotice);
}

void CLogRecorder::onTimerGuarded()
{
    platform::guarded([this] { onTimer(); }, [this](const platform::CaughtError& e) {
        reportCaught(QStringLiteral("CLogRecorder.tmrServerActive"), e);
    });
}

double CLogRecorder::bufferSeconds()
{
    double seconds = 0;
    emit GetBufferLengthSecs(seconds);
    if (seconds <= 0 && m_recordFormat.nAvgBytesPerSec > 0) {
        // The window could not tell: the largest hand-over is the monitor buffer's size. The
        // audio classes refuse a buffer longer than twice what they were told.
        qint32 bytes = mlLastBufferSize;
        if (bytes <= 0)
            emit GetBufferLength(bytes);
        seconds = double(bytes) / double(m_recordFormat.nAvgBytesPerSec);
    }
    return seconds;
}

void CLogRecorder::onTimer()
{
    noticeClockSet();
    if (m_prev->EventActive) {
        WriteDebugLog(QStringLiteral("Close the previous event if it's still open"), dlDetail);
        m_prev->CloseEvent();
    }
    const SDate t = DateTimeUtilities::Now();
    if (m_current->EventActive && !m_current->EventReady && !m_current->Preparing() &&
        DateTimeUtilities::HasReached(t, m_current->sdPrepare)) {
        // The segment a start records into, or one rolled over to while the writer still opened
        // its files, could not be opened (or not every output of it): it is tried again like a
        // next one; a start's that received nothing moves on when its time has passed.
        const bool passed = m_current->StartsRecording() && m_oLog &&
                            DateTimeUtilities::SecondsBetween(t, m_current->sdStart) >= m_oLog->LogSegmentLength();
        if (passed && !m_current->ReceivedAudio()) {
            m_current->PlaceAt(t);
            m_next->GetNextEvent(m_current->sdStart);
        }
        if (!passed || !m_current->ReceivedAudio()) {
            WriteDebugLog(QStringLiteral("Prepare the current event again"), dlDetail);
            m_current->BufLenSecs(bufferSeconds());
            m_current->PrepareEvent();
        }
    }
    if (m_next->EventActive && !m_next->EventReady && !m_next->Preparing() &&
        DateTimeUtilities::HasReached(t, m_next->sdPrepare)) {
        WriteDebugLog(QStringLiteral("Past next event prepare time, so prepared it"), dlDetail);
        m_next->BufLenSecs(bufferSeconds());
        m_next->PrepareEvent();
    }
}
