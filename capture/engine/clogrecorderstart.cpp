// The start of a run: what must hold before it (its folder there and claimed, its settings
// loaded, a device, an output, the last run's files closed), then its steps in order; and the
// wait for a folder whose settings file is gone.
#include "capture/engine/clogrecorder.h"

#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/logfolderclaims.h"
#include "platform/errors/raisederror.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/general/bdgeneral.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/cstream.h"
#include "shared/logmodel/logmodelsupport.h"
#include "shared/logtypes/chardwareline.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <utility>

namespace {

const QString kStartSource = QStringLiteral("CLog.StartLogging");

// Whether a folder lies on read-only optical media (the CD/DVD drive of the log location check).
bool onOpticalMedia(const QString& path)
{
    QString probe = QDir::cleanPath(QDir::fromNativeSeparators(path));
    while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
        const QString up = QFileInfo(probe).path();
        if (up == probe)
            break;
        probe = up;
    }
    if (probe.isEmpty())
        return false;
    const QByteArray type = QStorageInfo(probe).fileSystemType().toLower();
    return type == "iso9660" || type == "udf";
}

// A start refused: said in the debug log and raised for the caller.
[[noreturn]] void refuseStart(qint32 number, const QString& text, const QString& debug)
{
    WriteDebugLog(debug, dlNotice);
    throw RaisedError(number, kStartSource, text);
}

}  // namespace

// ---- the folder waited for ----

void CLogRecorder::SetLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit FolderAvailabilityChanged(FolderUnavailable());
}

QString CLogRecorder::LoadingText() const
{
    return QStringLiteral("Log %1: its folder %2 does not answer; the log is loaded and started once it does")
        .arg(m_oStream ? m_oStream->logNum() : 0)
        .arg(m_oStream ? m_oStream->LogPath() : QString());
}

void CLogRecorder::WaitForFolder(const QString& damage)
{
    m_waitingForFolder = true;
    m_folderDamage = damage;
    m_settingsDamage.clear();
    if (m_oLog)
        m_oLog->WatchSettingsFile(nullptr);   // the file is to be loaded again first
    m_folderCheck.start();
    emit FolderAvailabilityChanged(true);
}

QString CLogRecorder::WaitingForFolderText() const
{
    const QString folder = logPath();
    if (!m_folderDamage.isEmpty())
        return QStringLiteral("Log %1 waits for its folder: its settings file %2/%3 is damaged (%4); it is left as it is: "
                              "put an undamaged settings file in its place. Nothing is recorded into the folder until then.")
            .arg(m_oStream ? m_oStream->logNum() : 0)
            .arg(folder, QLatin1String(LogFileNames::kSettingsFile), m_folderDamage);
    return QStringLiteral("Log %1 waits for its folder: %2 holds no settings file (%3), as when the disk it is on "
                          "is not mounted. Nothing is recorded into the folder until the file is there again.")
        .arg(m_oStream ? m_oStream->logNum() : 0)
        .arg(folder, QLatin1String(LogFileNames::kSettingsFile));   // not there, so in no other case
}

void CLogRecorder::checkFolder()
{
    if (!m_waitingForFolder || m_folderCheckRunning)
        return;
    // A look at a disk that may stall is the writer's, never the event loop's; one at a time.
    m_folderCheckRunning = true;
    struct Look {
        bool found = false;
        QString damage;
    };
    auto look = std::make_shared<Look>();
    m_writer.Run([folder = logPath(), look] {
                     look->found = QFileInfo(CLog::SettingsFilePath(folder)).isFile();
                     if (look->found)
                         look->damage = CLog::SettingsFileDamage(folder);
                 },
                 [this, look] {
                     m_folderCheckRunning = false;
                     if (!m_waitingForFolder)
                         return;
                     if (!look->found) {
                         m_folderDamage.clear();   // gone: a damaged one that comes is said again
                         return;
                     }
                     if (!look->damage.isEmpty()) {
                         // Left as it is; said once for each damaged file found.
                         if (look->damage != m_folderDamage) {
                             m_folderDamage = look->damage;
                             emit LogFolderDamaged();
                         }
                         return;
                     }
                     m_waitingForFolder = false;
                     m_folderDamage.clear();
                     m_folderCheck.stop();
                     emit FolderAvailabilityChanged(FolderUnavailable());
                     WriteDebugLog(QStringLiteral("The folder of log %1 holds its settings again: %2")
                                       .arg(m_oStream ? m_oStream->logNum() : 0)
                                       .arg(logPath()),
                                   dlProcedure);
                     emit LogFolderBack();
                 });
}

bool CLogRecorder::IsRunnable() const
{
    if (!m_oLog || !m_oStream || m_oStream->SoundCardDevNum() < 1)
        return false;
    for (qint32 n = 0; n < m_oLog->OutputFormatCount(); ++n) {
        const auto output = m_oLog->AudioFormat(n);
        const auto format = output ? output->Period(0) : nullptr;
        if (format && format->FormatType() != aftNoAudio && format->FormatType() != aftNotAudio)
            return true;
    }
    return false;
}

// ---- start ----

bool CLogRecorder::StartLogging()
{
    WriteDebugLog(QStringLiteral("Start CLogRecorder::StartLogging"), 1);   // level 1: written at every debug level that writes
    ResetSilenceState();
    if (m_oStream && m_oStream->Running) {
        WriteDebugLog(QStringLiteral("End CLogRecorder::StartLogging (already running)"), dlNotice);
        return true;
    }
    refuseUnlessFolderReady();
    const QString wmaProblem = wmaProblemOrRefuse();
    refuseUnlessRunnable();

    // The waits below turn the event loop: a second start or a stop asked for meanwhile is taken
    // up when this start is done.
    if (m_starting)
        return true;
    m_starting = true;
    m_stopAfterStart = false;
    const GeneralUtilities::LoopTurningWait waiting;   // the program is not torn down under it
    struct StartDone {
        CLogRecorder* recorder;
        ~StartDone() { recorder->m_starting = false; }
    } done{this};

    claimFolder();
    waitForEarlierFiles();
    miHaveRunLog = 0;
    m_placement = Placement();
    m_wallSteps = platform::WallClockSteps();
    m_wallSteps.look();
    m_clockNowMs = HourMarks::StoredMs(m_wallSteps.wallMs());
    m_clockSetUntilMs = -1;
    // The run counts each hour's marks anew, after what the files hold by then.
    m_markHours.clear();
    m_clockHour.reset();
    takeRecordFormat();
    placeFirstSegment();
    startDevice();
    prepareFirstSegments();
    announceStart(wmaProblem);
    showLoggedHardwareLines();
    WriteDebugLog(QStringLiteral("Log ") + QString::number(m_oLog->logNum()) + QStringLiteral(" started"), dlDetail);
    WriteDebugLog(QStringLiteral("End CLogRecorder::StartLogging"), dlNotice);
    if (std::exchange(m_stopAfterStart, false)) {
        m_starting = false;
        StopLogging();
    }
    return true;
}

void CLogRecorder::refuseUnlessFolderReady() const
{
    if (m_waitingForFolder)
        refuseStart(kErrorBase + 9, WaitingForFolderText(),
                    QStringLiteral("Exit CLogRecorder::StartLogging (no settings file in the log's folder)"));
    if (m_loading)
        refuseStart(kErrorBase + 9, LoadingText(),
                    QStringLiteral("Exit CLogRecorder::StartLogging (its settings are still being loaded)"));
}

QString CLogRecorder::wmaProblemOrRefuse()
{
    // Formats of any storage period that need WMA. Without the WMA audio class the log cannot
    // start. Without a usable profile file it still records: the capture program writes WMA
    // through a WAV that the conversion keeps when it cannot convert, and the log processor keeps
    // an hour's WAV until it can archive it, so refusing would lose every output's audio for
    // nothing. The operator is told why.
    bool needsWma = false;
    for (qint32 n = 0; m_oLog && n < m_oLog->OutputFormatCount() && !needsWma; ++n) {
        const auto output = m_oLog->AudioFormat(n);
        for (int period = 0; output && period < ClogPeriods::kPeriodCount; ++period) {
            const auto format = output->Period(period);
            if (format && format->FormatType() == aftWMA) {
                needsWma = true;
                break;
            }
        }
    }
    if (!needsWma)
        return QString();
    QString cause;
    try {
        if (!ChooseAudioClass(aftWMA))
            cause = QStringLiteral("No WMA audio class is available.");
    } catch (const RaisedError& e) {
        cause = e.Description;
    } catch (const std::exception& e) {
        cause = QString::fromLocal8Bit(e.what());
    }
    const QString handlers = QStringLiteral("At least one of this Log's formats is WMA and there was a problem "
                                            "initialising the WMA file handlers.  ");
    if (!cause.isEmpty())
        refuseStart(kErrorBase + 7, handlers + cause,
                    QStringLiteral("Exit CLogRecorder::StartLogging (WMA is needed but not available)"));
    if (const QString problem = CAudioWMA::ProfileFileProblem(CAudioWMA::ProgramProfileFile()); !problem.isEmpty())
        return handlers + problem + QStringLiteral("  The log records all the same; audio meant for WMA stays in WAV files.");
    return QString();
}

void CLogRecorder::refuseUnlessRunnable() const
{
    const qint16 device = m_oStream ? m_oStream->SoundCardDevNum() : 0;
    if (device < 1 || device > platform::WaveDevices::inputCount())
        refuseStart(kErrorBase + 1, QStringLiteral("There is no wavein device set for this logger"),
                    QStringLiteral("Exit CLogRecorder::StartLogging (No WaveIn device set)"));
    if (!IsRunnable())
        refuseStart(kErrorBase + 6, QStringLiteral("Log has no output formats."),
                    QStringLiteral("Exit CLogRecorder::StartLogging (Log has no output formats)"));
}

void CLogRecorder::giveUpStart(const QString& why)
{
    // What its writer may still claim is let go after it, in order.
    m_writer.Run([owner = static_cast<const void*>(this)] { LogFolderClaims::Drop(owner); });
    WriteDebugLog(why, dlNotice);
    throw RaisedError(kErrorBase + 10, kStartSource,
                      QStringLiteral("The log's folder %1 did not answer in time: the log was not started.").arg(logPath()));
}

void CLogRecorder::claimFolder()
{
    // What the folder is and its claim (another copy records it: refused) are asked of the log's
    // disk, so by its writer: a disk that stalls holds up this start alone, the loop turning.
    const QString folder = logPath();
    struct FolderAnswer {
        bool optical = false;
        LogFolderClaims::Result claim = LogFolderClaims::Result::NotClaimed;
        QString problem;
    };
    const auto answer = RunOnWriter([owner = static_cast<const void*>(this), folder] {
        FolderAnswer a;
        a.optical = onOpticalMedia(folder);
        if (!a.optical)
            a.claim = LogFolderClaims::Take(owner, folder, true, &a.problem);
        return a;
    });
    if (!answer)
        giveUpStart(QStringLiteral("Exit CLogRecorder::StartLogging (the log's writer did not answer)"));
    if (answer->optical)
        refuseStart(kErrorBase + 4, QStringLiteral("The Log Location is invalid.  Check it in the settings form."),
                    QStringLiteral("Exit CLogRecorder::StartLogging (LogPath is a CD/DVD drive)"));
    LogFolderClaims::RefuseUnlessClaimed(answer->claim, folder, answer->problem);
}

void CLogRecorder::waitForEarlierFiles()
{
    // A run stopped moments ago may still have its files to close, or positions to write: the new
    // run takes the files once they are whole. The loop turns meanwhile.
    if (!WaitUntilStopped())
        giveUpStart(QStringLiteral("Exit CLogRecorder::StartLogging (the last stop's files are still being closed)"));
    // A recorder of this folder that went while it recorded (its window closed) left its writer
    // closing the files there: two writers never share a segment. The loop turns meanwhile.
    if (!waitForGoneWriters())
        giveUpStart(QStringLiteral("Exit CLogRecorder::StartLogging (an earlier window's files are still being closed)"));
}

void CLogRecorder::takeRecordFormat()
{
    WaveFormatRecord format = WaveFormatRecord::pcm(quint32(m_oStream->SampleRate()), quint16(m_oStream->Channels()), 16);
    emit GetRecordFormat(format);
    m_recordFormat = format;
    WriteDebugLog(QStringLiteral("Record Format is: ") + DescribeWaveFormat(&m_recordFormat), dlDetail);
}

void CLogRecorder::placeFirstSegment()
{
    WriteDebugLog(QStringLiteral("Create New Event objects"), dlDetail);
    replaceEvents();
    // Recording begins with the first buffer, in the segment that holds now: its files keep an
    // earlier recording of it and are padded with silence up to the first buffer, so every
    // position of the log stays where it belongs.
    WriteDebugLog(QStringLiteral("Getting Current Event"), dlDetail);
    m_current->PlaceAt(DateTimeUtilities::Now());
    m_current->setStartsRecording(true);
    m_current->BecameCurrent = true;
    miHaveRunLog = 2;
    // What a killed run left is put right first, by the writer: the start's segment is prepared
    // after it, and the audio taken meanwhile waits for the writer in the log's queue.
    recoverInterruptedFiles(m_current->IndirectWavNames());
    m_clockHour = marksOfHour(noticeClockSet());
}

void CLogRecorder::startDevice()
{
    // The device runs before the segment's files are prepared: what it gathers meanwhile comes
    // as the first buffer, placed by when it was captured, whatever the preparation cost.
    WriteDebugLog(QStringLiteral("Start Record Engine"), dlDetail);
    emit StartRecordEngine();
    m_oStream->Running = true;
    AllocBuffers();
    msdLastSilenceEmail = SDate{};
}

void CLogRecorder::prepareFirstSegments()
{
    openPendingMarks(noticeClockSet());
    m_current->BufLenSecs(bufferSeconds());
    m_current->PrepareEvent();
    WriteDebugLog(QStringLiteral("Getting Next Event"), dlDetail);
    m_next->GetNextEvent(m_current->sdStart);
}

void CLogRecorder::announceStart(const QString& wmaProblem)
{
    WriteDebugLog(QStringLiteral("Adding To event History"), dlDetail);
    AddToEventHistory(QStringLiteral("Arvo Started"));
    if (!wmaProblem.isEmpty()) {
        WriteDebugLog(wmaProblem, dlProcedure);
        reportNonFatal(kErrorBase + 7, kStartSource, wmaProblem);
    }
    WriteDebugLog(QStringLiteral("Raise StartLogging Event"), dlDetail);
    tmrServerActive.start();
    emit StartLoggingEvent();
}

void CLogRecorder::showLoggedHardwareLines()
{
    WriteDebugLog(QStringLiteral("Set currently active Hardware lines"), dlDetail);
    for (int i = 0; i < CLog::kHardwareLineCount; ++i) {
        try {
            const auto line = m_oLog->HardwareLines(i);
            if (line && line->IsLogged()) {
                const HardwareLineRecord rec = HardwareAPI::GetHardwareLine(qint16(i));
                emit SetHardwareLine(line->SequenceNo(), rec.Colour, rec.State);
            }
        } catch (const RaisedError& e) {
            WriteDebugLog(QStringLiteral("ERROR: ") + QString::number(e.Number) + QStringLiteral(" (") + e.Description +
                              QLatin1Char(')'),
                          dlDetail);
        }
    }
}
