// A recording segment: computing its place, opening, writing, closing and the hour's action dates.
#include "capture/engine/cevent.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/logsettingsgroups.h"

#include "capture/engine/audiofilelength.h"
#include "capture/engine/directclose.h"
#include "capture/engine/heldrecording.h"
#include "capture/engine/segmentrecordwriter.h"
#include "capture/engine/testgate.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/codecfilesupport.h"
#include "shared/audiofiles/continuableaudiofile.h"
#include "capture/engine/conversionqueue.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/audiofiles/partfile.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logmodel/chourlyinf.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/logmodelsupport.h"
#include "shared/logtypes/cavclasses.h"
#include "platform/errors/raisederror.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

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

// A leading number of a text, as the system reads numbers out of stored texts ("5s" is 5, "x" is 0).
float leadingNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(0).trimmed().toFloat() : 0.0f;
}

// Zeros for the silence segments owe, shared by every segment of the program; it only grows, and
// only when a segment is prepared.
QByteArray& zeros()
{
    static QByteArray bytes;
    return bytes;
}

// What a segment of up to five minutes costs at its start and close is bounded by its length and
// done on the event loop. A longer one's is a worker's: continuing or copying its earlier recording,
// silence beyond kInlineSilenceSeconds (an hour of it, encoded frame by frame, would hold the loop
// for seconds), closing and measuring its files; and its buffers are written by writers.
constexpr int kShortSegmentSeconds = 300;
constexpr double kInlineSilenceSeconds = 30.0;

// A worker's thread yields to the event loop's and the writers' when the processor is short.
void yieldToTheLoop()
{
    static thread_local const bool yielding = ::setpriority(PRIO_PROCESS, pid_t(::gettid()), 10) == 0;
    Q_UNUSED(yielding);
}

TestGate& workerGate()
{
    static TestGate gate;
    return gate;
}

// The one segment length the boundaries and the file names follow.
qint64 segmentSeconds(const CLog* log)
{
    return log ? log->LogSegmentLength() : 60;
}

}  // namespace

CEvent::CEvent(QObject* parent)
    : QObject(parent)
{
    // Two outputs at a time: with several logs, the workers leave the event loop's thread its share.
    m_workers.setMaxThreadCount(2);
    m_writers.setMaxThreadCount(2);
    WriteDebugLog(QStringLiteral("Start CEvent::Initialise"), dlBuffer);
    WriteDebugLog(QStringLiteral("End CEvent::Initialise"), dlBuffer);
}

CEvent::~CEvent()
{
    WriteDebugLog(QStringLiteral("Start CEvent::Terminate"), dlBuffer);
    {
        // Nothing a worker holds is lost: its buffers are written and the closes that waited done.
        const QSignalBlocker quiet(this);
        FinishWork();
    }
    for (const auto& f : m_files)
        if (f && f->Parent() == this)
            f->setParent(nullptr);
    WriteDebugLog(QStringLiteral("End CEvent::Terminate"), dlBuffer);
}

ConversionQueue& CEvent::conversions()
{
    if (!m_conversions) {
        m_ownConversions = std::make_unique<ConversionQueue>();
        m_conversions = m_ownConversions.get();
    }
    return *m_conversions;
}

std::shared_ptr<CHourlyInf> CEvent::ActionPoints()
{
    if (!m_actionPoints)
        m_actionPoints = std::make_shared<CHourlyInf>();
    return m_actionPoints;
}

void CEvent::setOutputFormatCount(qint32 count)
{
    const size_t n = size_t(std::max(0, count));
    m_files.resize(n);
    m_formats.resize(n);
    m_fileNames.resize(n);
    m_states.resize(n);
}

void CEvent::SetFormat(qint32 iOutput, std::shared_ptr<IAudioFormat> oFormat)
{
    if (iOutput < 0 || iOutput >= OutputFormatCount())
        return;
    auto file = std::dynamic_pointer_cast<IAudioFile>(oFormat);
    if (!file)
        return;
    file->setParent(this);
    m_files[size_t(iOutput)] = file;
    m_formats[size_t(iOutput)] = oFormat;
}

std::shared_ptr<IAudioFile> CEvent::AudioFile(qint32 iOutput) const
{
    if (iOutput < 0 || iOutput >= OutputFormatCount())
        return nullptr;
    return m_files[size_t(iOutput)];
}

QString CEvent::OutputFileName(qint32 iOutput) const
{
    if (iOutput < 0 || iOutput >= OutputFormatCount())
        return {};
    const std::lock_guard lock(m_workMutex);
    return m_fileNames[size_t(iOutput)];
}

float CEvent::PrepareLead(qint16 logNum)
{
    // Logs are staggered a second apart so their files open in different ticks; a log numbered
    // near or above 30 still prepares ahead of its start.
    return float(std::max(2, 30 - int(logNum)));
}

float CEvent::LengthTolerance(qint32 formatType)
{
    const QString name = QStringLiteral("CaptureAccuracy") + GetFormatExtension(formatType).toUpper();
    return leadingNumber(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, SettingsKeys::kProductKey,
                                                    name, QStringLiteral("5")));
}

QString CEvent::WrongLengthText(const QString& when, const QString& fileLines)
{
    return QStringLiteral("The following recorded audio file(s) were not of the correct length in segment ") + when +
           QStringLiteral("\r\n\r\n") + fileLines;
}

QString CEvent::StartText() const
{
    // Shown to people: the segment's start in local time.
    const qint16 segmentLength = m_log ? m_log->LogSegmentLength() : 60;
    const SDate start = DateTimeUtilities::StoredToLocal(DateTimeUtilities::AdjustSDate(loginf.GetSDate(segmentLength)));
    return DateTimeUtilities::SDateToDate(start).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString CEvent::logPath()
{
    QString path;
    emit GetLogPath(path);
    return path;
}

void CEvent::raiseError(CBDErr err)
{
    if (QThread::currentThread() != thread()) {
        // From a worker: told on the event loop, in order.
        QMetaObject::invokeMethod(this, [this, err] { raiseError(err); }, Qt::QueuedConnection);
        return;
    }
    emit NonFatalErrorRaised(err);
}

void CEvent::GetNextEvent(const SDate& sdStartAfter)
{
    const qint64 length = segmentSeconds(m_log.get());
    // Boundary number counted from midnight, always strictly after the given time.
    qint64 k = qint64(std::floor(double(sdStartAfter.Seconds) / double(length))) + 1;
    while (double(k * length) <= double(sdStartAfter.Seconds))
        ++k;
    m_startsRecording = false;
    place(sdStartAfter.Day, k);
}

void CEvent::PlaceAt(const SDate& t)
{
    const qint64 length = segmentSeconds(m_log.get());
    qint64 k = qint64(std::floor(double(t.Seconds) / double(length))) + 1;
    while (k > 0 && double(k * length) > double(t.Seconds))
        --k;
    place(t.Day, k);
}

void CEvent::place(qint32 day, qint64 k)
{
    const qint64 length = segmentSeconds(m_log.get());
    const qint64 perHour = 3600 / length;
    double seconds = double(k * length);
    if (seconds >= 86400.0) {
        seconds -= 86400.0;
        k -= qint64(24) * perHour;
        ++day;
    }
    sdStart.Day = day;
    sdStart.Seconds = float(seconds);
    sdPrepare = DateTimeUtilities::SubtractSeconds(PrepareLead(m_log ? m_log->logNum() : 0), sdStart);

    loginf.setDaySerial(day);
    loginf.HourNumber = qint16(k / perHour);
    loginf.SegmentNo = qint16(k % perHour);
    BecameCurrent = false;
    m_receivedAudio = false;
    m_startNoted = false;
    m_startNote.clear();

    if (m_log) {
        const qint32 outputs = m_log->OutputFormatCount();
        setOutputFormatCount(outputs);
        for (qint32 n = 0; n < outputs; ++n) {
            auto& format = m_formats[size_t(n)];
            if (!format)
                continue;
            auto file = std::dynamic_pointer_cast<IAudioFile>(format);
            if (!file) {
                auto made = ChooseAudioClass(format->FormatType());
                file = std::dynamic_pointer_cast<IAudioFile>(made);
            }
            if (file) {
                file->setParent(this);
                m_files[size_t(n)] = file;
            }
        }
    }
    for (OutputState& state : m_states)
        state = OutputState();

    qint16 haveRun = 0;
    emit GetHaveRunLog(haveRun);
    SystemMarkCount = 0;
    if (loginf.SegmentNo == 0 || haveRun == 0) {
        if (haveRun == 0)
            emit SetHaveRunLog(1);
        const QString path = logPath();
        if (m_log && !path.isEmpty()) {
            const QString smk = path + QLatin1Char('/') + m_log->GetHourFolderLI(loginf) + QLatin1Char('/') +
                                m_log->GetHourFileNameLI(loginf) + QStringLiteral(".smk");
            SystemMarkCount = qint32(std::min<qint64>(CAVClasses::GetMarkCount(smk, 0), 0x7FFFFFFF));
        }
    }
    EventReady = false;
    EventActive = true;
}

QString CEvent::ownFileName(const QString& path, qint32 iOutput) const
{
    const auto& format = m_formats[size_t(iOutput)];
    return path + QLatin1Char('/') + m_log->GetHourFolderLI(loginf) + QLatin1Char('/') +
           m_log->GetBaseFileNameLI(loginf) + QChar(QLatin1Char('a').unicode() + iOutput) + QLatin1Char('.') +
           GetFormatExtension(format ? format->FormatType() : aftWAV);
}

QString CEvent::plannedFileName(const QString& path, qint32 iOutput) const
{
    const auto& format = m_formats[size_t(iOutput)];
    const QString folder = path + QLatin1Char('/') + m_log->GetHourFolderLI(loginf) + QLatin1Char('/');
    const QString base = m_log->GetBaseFileNameLI(loginf) + QChar(QLatin1Char('a').unicode() + iOutput);
    const QString ext = GetFormatExtension(format ? format->FormatType() : aftWAV);
    QString name = ownFileName(path, iOutput);
    // A file of this name that already holds audio (an earlier run of the same segment, a crash,
    // a clock set back) is never replaced: the new audio goes under the first free "_n" name. So
    // is the WAV of an indirect output still to be converted into it (a killed run's, which
    // recovery converts while this one records).
    const auto taken = [](const QString& candidate) {
        const QFileInfo info(candidate);
        const QFileInfo pending(CodecFileSupport::IndirectWavNameFor(candidate));
        return (info.exists() && (info.isSymLink() || info.size() > 0)) || pending.exists() || pending.isSymLink();
    };
    for (int n = 2; taken(name); ++n)
        name = folder + base + QLatin1Char('_') + QString::number(n) + QLatin1Char('.') + ext;
    return name;
}

void CEvent::PrepareEvent()
{
    WriteDebugLog(QStringLiteral("Start CEvent.PrepareEvent"), dlProcedure, dlFailure);
    EventReady = true;
    m_preparationFailed = false;
    const QString path = logPath();
    // Zeros for the silence the segment may owe, at most one buffer's worth at a time: made here,
    // never while a buffer is written.
    const qint32 align = memBlockAlign();
    qint64 silenceBytes = qint64(std::clamp(m_bufLenSecs, 0.01, 60.0) * m_memFormat.nAvgBytesPerSec);
    silenceBytes = std::max<qint64>(align, std::min<qint64>(silenceBytes - silenceBytes % align, 8 << 20));
    m_silenceBytes = qint32(silenceBytes);
    if (zeros().size() < silenceBytes)
        zeros() = QByteArray(qsizetype(silenceBytes), '\0');
    for (qint32 n = 0; n < OutputFormatCount(); ++n) {
        const auto& file = m_files[size_t(n)];
        if (!file)
            continue;
        // A start's segment keeps what an earlier attempt opened: its file may already hold the
        // head copied from an earlier recording.
        if (m_startsRecording && (outputBusy(n) || file->AudioOpen()))
            continue;
        try {
            if (!file->AudioFileName().isEmpty())
                // The last segment's close reported its failures; a failed preparation's file holds no audio.
                (void)file->CloseAudioFile();
            WaveFormatRecord mem = m_memFormat;
            mem.cbSize = 20;   // PCM does not use it; kept as the capture format describes it
            file->setMemFormat(mem);
        } catch (const RaisedError& e) {
            WriteDebugLog(QStringLiteral("ERROR: ") + e.Description, dlDetail);
        }
        const QString hourFolder = path + QLatin1Char('/') + m_log->GetHourFolderLI(loginf);
        if (!QDir(hourFolder).exists() && !QDir().mkpath(hourFolder)) {
            CBDErr err;
            err.LoadInfo(76, QStringLiteral("CEvent.PrepareEvent"),
                         QStringLiteral("Path not found: ") + hourFolder +
                             QStringLiteral("\r\nIt is possible that the disk is full!"),
                         QString(), 0);
            raiseError(err);
        }
        const auto* codec = dynamic_cast<const CodecFileBase*>(file.get());
        const bool indirect = codec && codec->WriteIndirect();
        if (m_startsRecording && segmentSeconds(m_log.get()) > kShortSegmentSeconds) {
            const QString own = ownFileName(path, n);
            const QFileInfo earlier(own);
            // The WAV an indirect output still waits to convert is continued here: that costs
            // little, and the conversions are the event loop's.
            const QFileInfo waiting(indirect ? CodecFileSupport::IndirectWavNameFor(own) : QString());
            if ((earlier.exists() || earlier.isSymLink()) && !waiting.exists() && !waiting.isSymLink()) {
                // Continuing an earlier recording (or copying it where it cannot be continued in
                // place) is a worker's: the device already runs, and what it gives meanwhile waits.
                OutputState& state = m_states[size_t(n)];
                {
                    const std::lock_guard lock(m_workMutex);
                    m_fileNames[size_t(n)] = own;
                    state.planned = plannedFileName(path, n);
                    state.busy = true;
                    state.preparing = true;
                    state.queued.clear();
                    state.firstLanding = -1;
                }
                ++m_preparing;
                startWorker(n);
                continue;
            }
        }
        try {
            qint32 r = 0;
            Earlier earlier = Earlier::None;
            if (m_startsRecording) {
                m_fileNames[size_t(n)] = ownFileName(path, n);
                earlier = continueEarlier(n, m_fileNames[size_t(n)], &r);
            }
            if (earlier == Earlier::None || earlier == Earlier::Aside) {
                // A file with audio that cannot be continued is never replaced: the new audio goes
                // under the first free "_n" name beside it.
                const QString name = earlier == Earlier::None && m_startsRecording ? m_fileNames[size_t(n)]
                                                                                  : plannedFileName(path, n);
                m_fileNames[size_t(n)] = name;
                WriteDebugLog(QStringLiteral("Opening ") + name, dlDetail);
                r = file->OpenAudioFile(name, fmWrite);
            }
            if (r != 0) {
                CBDErr err;
                err.LoadInfo(r, QString(), QStringLiteral("Error opening file: ") + m_fileNames[size_t(n)], QString(), 0);
                raiseError(err);
                EventReady = false;
            } else {
                m_states[size_t(n)].padPending = m_startsRecording;
            }
        } catch (const RaisedError& e) {
            CBDErr err;
            err.LoadInfo(e.Number, e.Source, QStringLiteral("Error opening file: ") + m_fileNames[size_t(n)] +
                                                 QStringLiteral(" (") + e.Description + QLatin1Char(')'),
                         QString(), 0);
            raiseError(err);
            EventReady = false;
        } catch (const std::exception& e) {
            CBDErr err;
            err.LoadInfo(-1, QString(), QStringLiteral("Error opening file: ") + m_fileNames[size_t(n)] +
                                            QStringLiteral(" (") + QString::fromLocal8Bit(e.what()) + QLatin1Char(')'),
                         QString(), 0);
            raiseError(err);
            EventReady = false;
        }
    }
    if (!EventReady) {
        preparationFailed();
    } else if (m_preparing > 0) {
        WriteDebugLog(QStringLiteral("Prepared when the workers have opened ") + QString::number(m_preparing) +
                          QStringLiteral(" output(s)"),
                      dlDetail);
    } else {
        WriteDebugLog(QStringLiteral("Raise Prepared Event"), dlDetail);
        emit EventPrepared();
    }
    WriteDebugLog(QStringLiteral("End CEvent.PrepareEvent"), dlProcedure, dlNotice);
}

CEvent::Earlier CEvent::continueEarlier(qint32 n, const QString& name, qint32* result)
{
    const auto* codec = dynamic_cast<const CodecFileBase*>(m_files[size_t(n)].get());
    if (codec && codec->WriteIndirect()) {
        // The WAV of an indirect output still waiting for its conversion (a killed run's that
        // recovery finished, or the one a stop of this program closed): it is the earlier
        // recording, and continuing it costs neither a conversion nor a second encoding.
        const QString wav = CodecFileSupport::IndirectWavNameFor(name);
        const QFileInfo waiting(wav);
        auto* continuable = dynamic_cast<ContinuableAudioFile*>(m_files[size_t(n)].get());
        // Its conversion taken back, the WAV is written on in place (and appended to the converted
        // MP3 at close where that exists). A conversion that had made its target meanwhile has
        // deleted it: then the target is the earlier recording.
        if (continuable && waiting.isFile() && !waiting.isSymLink() &&
            (!conversions().IsQueued(wav) || conversions().Withdraw(wav)) && QFileInfo(wav).isFile()) {
            qint64 held = 0;
            const qint32 r = continuable->ContinueAudioFile(name, &held);
            if (r == 0)
                m_states[size_t(n)].headBytes = held;
            if (r <= 0) {
                *result = r;
                return Earlier::Continued;
            }
        }
        if (const QFileInfo still(wav); still.exists() || still.isSymLink()) {
            const QFileInfo target(name);
            if (target.exists() || target.isSymLink())
                return Earlier::Aside;   // two recordings of the segment: both stay as they are
            if (!conversions().IsQueued(wav) || conversions().Withdraw(wav)) {
                if (!HeldRecording::IsOwnAndFree(wav))
                    return Earlier::Aside;
                return copyEarlier(n, name, wav, 2, result);
            }
            // Its conversion had made the target meanwhile: that is the earlier recording now.
        }
    }
    const QFileInfo info(name);
    if (!info.exists() && !info.isSymLink())
        return Earlier::None;
    if (info.isSymLink() || !info.isFile())
        return Earlier::Aside;
    if (auto* continuable = dynamic_cast<ContinuableAudioFile*>(m_files[size_t(n)].get())) {
        // Written on in place: the earlier audio stays as it is on the disk, and the start costs
        // no copy, whatever the earlier recording's length (an MP3 written through a WAV: a new
        // WAV whose conversion appends to it).
        WriteDebugLog(QStringLiteral("Continuing ") + name, dlDetail);
        qint64 held = 0;
        const qint32 r = continuable->ContinueAudioFile(name, &held);
        if (r == 0) {
            m_states[size_t(n)].headBytes = held;
            *result = 0;
            return Earlier::Continued;
        }
        if (r < 0) {
            *result = r;
            return Earlier::Continued;
        }
    }
    const auto& format = m_formats[size_t(n)];
    return copyEarlier(n, name, name, format ? format->FormatType() : aftWAV, result);
}

CEvent::Earlier CEvent::copyEarlier(qint32 n, const QString& name, const QString& earlier, qint32 formatType,
                                    qint32* result)
{
    const QFileInfo info(earlier);
    auto reader = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClass(formatType));
    if (!reader)
        return Earlier::Aside;
    WaveFormatRecord mem = m_memFormat;
    mem.cbSize = 20;
    reader->setMemFormat(mem);
    if (reader->OpenAudioFile(earlier, fmRead) != 0 || !reader->AudioOpen())
        // One that holds nothing is replaced; one that cannot be read is kept.
        return info.size() == 0 ? Earlier::None : Earlier::Aside;
    if (!(reader->AudioLength() > 0)) {
        (void)reader->CloseAudioFile();   // a reader's close loses nothing
        return Earlier::None;
    }
    // Held under a hidden name while its audio is copied in: a kill at any moment leaves it whole
    // (the next start gives it back its name when the copy did not finish).
    const QString copying = HeldRecording::CopyingName(earlier);
    const QString copied = HeldRecording::CopiedName(earlier);
    if (!PartFile::RenameNoReplace(earlier, copying)) {
        (void)reader->CloseAudioFile();   // a reader's close loses nothing
        return Earlier::Aside;
    }
    const auto& file = m_files[size_t(n)];
    WriteDebugLog(QStringLiteral("Opening ") + name + QStringLiteral(" to continue its earlier recording ") + earlier, dlDetail);
    *result = file->OpenAudioFile(name, fmWrite);
    if (*result != 0) {
        (void)reader->CloseAudioFile();   // a reader's close loses nothing
        PartFile::RenameNoReplace(copying, earlier);
        return Earlier::Continued;
    }
    const qint32 align = memBlockAlign();
    const float seconds = float(std::clamp(m_bufLenSecs, 0.05, 1.0));
    QByteArray buffer(qsizetype(double(seconds) * m_memFormat.nAvgBytesPerSec) + 4 * align + 64, '\0');
    qint64 bytes = 0;
    bool written = true;
    for (;;) {
        const qint32 got = reader->ReadAudioData(buffer.data(), seconds);
        if (got <= 0)
            break;
        const qint32 whole = got - got % align;
        if (whole > 0 && file->WriteAudioData(buffer.constData(), whole) < 0) {
            written = false;
            break;
        }
        bytes += whole;
    }
    (void)reader->CloseAudioFile();   // a reader's close loses nothing
    if (!written || std::rename(QFile::encodeName(copying).constData(), QFile::encodeName(copied).constData()) != 0) {
        // The new file cannot take the earlier audio: the earlier recording keeps its name and the
        // segment is prepared again later.
        (void)file->CloseAudioFile();   // its files are removed below
        const QString made = file->RecordedFileName();
        QFile::remove(name);
        if (!made.isEmpty() && made != name)
            QFile::remove(made);
        std::rename(QFile::encodeName(copying).constData(), QFile::encodeName(earlier).constData());
        *result = -1;
        WriteDebugLog(QStringLiteral("ERROR: the earlier recording of ") + name + QStringLiteral(" could not be copied"), dlDetail);
        return Earlier::Continued;
    }
    OutputState& state = m_states[size_t(n)];
    state.held = copied;
    state.heldFrom = earlier;
    state.headBytes = bytes;
    return Earlier::Continued;
}

void CEvent::settleHeld(qint32 n, const QString& newRecording)
{
    OutputState& state = m_states[size_t(n)];
    if (state.held.isEmpty())
        return;
    if (newRecording.isEmpty()) {
        // Nothing new came: the earlier recording takes its name back, as it was.
        if (std::rename(QFile::encodeName(state.held).constData(), QFile::encodeName(state.heldFrom).constData()) == 0)
            state.held.clear();
        return;
    }
    const QFileInfo whole(newRecording);
    if (whole.isFile() && !whole.isSymLink())
        removeOffTheLoop(state.held);
    // Otherwise the new recording has not got its name yet: the next start settles it.
    state.held.clear();
}

void CEvent::removeOffTheLoop(const QString& path)
{
    // An hour of audio can take a second to unlink where freed blocks are discarded. The record
    // writer counts as busy until it is gone, so a restart in the segment waits for it.
    if (!m_recordWriter) {
        QFile::remove(path);
        return;
    }
    m_recordWriter->Write([path] { QFile::remove(path); });
}

void CEvent::CloseFilesOnly()
{
    if (m_closeKind != CloseKind::None) {
        // A close already waits for a worker: it closes every file.
        EventReady = false;
        EventActive = false;
        return;
    }
    m_closesWaiting = 0;
    for (qint32 n = 0; n < OutputFormatCount(); ++n) {
        if (deferClose(n))
            continue;
        closeOutputOnly(n);
    }
    EventReady = false;
    EventActive = false;
    if (m_closesWaiting > 0)
        m_closeKind = CloseKind::FilesOnly;
}

bool CEvent::deferClose(qint32 n)
{
    // An output a worker still holds closes when it is handed back.
    const std::lock_guard lock(m_workMutex);
    OutputState& state = m_states[size_t(n)];
    if (!state.busy && !state.prepareReported)
        return false;
    if (!state.closeWanted) {
        state.closeWanted = true;
        ++m_closesWaiting;
    }
    return true;
}

void CEvent::closeOutputOnly(qint32 n)
{
    const auto& file = m_files[size_t(n)];
    if (!file || !file->AudioOpen())
        return;
    const OutputState& state = m_states[size_t(n)];
    try {
        auto* indirect = dynamic_cast<CodecFileBase*>(file.get());
        if (indirect && indirect->WritingIndirect()) {
            // Never a conversion at the close of a segment without new audio: the WAV holds
            // the earlier recording at most.
            qint32 closed = 0;
            auto conversion = conversions().Queue(indirect->CloseAudioFileLater(&closed));
            if (conversion && (state.held.isEmpty() || state.heldFrom == conversion->Source())) {
                // It holds the earlier WAV again, as it was: converted as it would have been.
                const QString wav = conversion->Source();
                const auto& format = m_formats[size_t(n)];
                emit ConversionQueued(std::move(conversion), LengthTolerance(format ? format->FormatType() : aftWAV));
                settleHeld(n, wav);
                return;
            }
            if (conversion) {
                // A copy of the converted earlier recording: the file itself takes its name back.
                conversions().Withdraw(conversion->Source());
                removeOffTheLoop(conversion->Source());
            }
        } else {
            // Nothing new was recorded: an earlier recording takes its name back below, and a
            // file without audio is only removed.
            (void)file->CloseAudioFile();
        }
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("ERROR: ") + QString::fromLocal8Bit(e.what()), dlDetail);
    }
    settleHeld(n, QString());
}

void CEvent::CloseEvent()
{
    WriteDebugLog(QStringLiteral("Start CEvent.CloseEvent"), 5, dlFailure);
    if (m_closeKind != CloseKind::None) {
        EventReady = false;
        EventActive = false;
        WriteDebugLog(QStringLiteral("A close already waits for the workers"), dlDetail);
        return;
    }
    m_closePath = logPath();
    WriteDebugLog(QStringLiteral("Check Filesizes"), dlDetail);
    m_shortFiles.clear();
    m_closesWaiting = 0;
    for (qint32 n = 0; n < OutputFormatCount(); ++n) {
        if (deferClose(n) || closeOffTheLoop(n))
            continue;
        closeOutput(n, m_shortFiles);
    }
    EventActive = false;
    EventReady = false;
    if (m_closesWaiting > 0) {
        WriteDebugLog(QStringLiteral("The close waits for the workers of ") + QString::number(m_closesWaiting) +
                          QStringLiteral(" output(s)"),
                      dlDetail);
        m_closeKind = CloseKind::Full;
    } else {
        m_closeKind = CloseKind::Full;
        finishClose();
    }
    WriteDebugLog(QStringLiteral("End CEvent.CloseEvent"), 5, dlNotice);
}

void CEvent::closeOutput(qint32 n, QString& shortFiles)
{
    const auto& file = m_files[size_t(n)];
    if (!file || !file->AudioOpen())
        return;
    try {
        const auto& format = m_formats[size_t(n)];
        const float tolerance = LengthTolerance(format ? format->FormatType() : aftWAV);
        auto* indirect = dynamic_cast<CodecFileBase*>(file.get());
        if (indirect && indirect->WritingIndirect()) {
            // The temporary WAV closes now; its conversion runs beside the recording, and the
            // converted file is measured when it is there.
            qint32 closed = 0;
            if (auto conversion = conversions().Queue(indirect->CloseAudioFileLater(&closed))) {
                // The WAV holds the earlier recording and the new audio whole.
                const QString wav = conversion->Source();
                emit ConversionQueued(std::move(conversion), tolerance);
                settleHeld(n, wav);
                return;
            }
            afterClose(n, std::nullopt, shortFiles);
        } else {
            afterClose(n, DirectClose::Close(*file, m_fileNames[size_t(n)]), shortFiles);
        }
    } catch (const RaisedError& e) {
        WriteDebugLog(QStringLiteral("ERROR: ") + e.Description, dlDetail);
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("ERROR: ") + QString::fromLocal8Bit(e.what()), dlDetail);
    }
}

bool CEvent::closeOffTheLoop(qint32 n)
{
    const auto& file = m_files[size_t(n)];
    if (segmentSeconds(m_log.get()) <= kShortSegmentSeconds || !file || !file->AudioOpen())
        return false;
    // An output written through a WAV: the worker closes the hour's WAV (its header, its sync) and
    // the loop queues the conversion it hands back.
    {
        const std::lock_guard lock(m_workMutex);
        OutputState& state = m_states[size_t(n)];
        state.busy = true;
        state.closing = true;
        state.closeWanted = true;
        ++m_closesWaiting;
    }
    startWorker(n);
    return true;
}

void CEvent::afterClose(qint32 n, const std::optional<FailedClose>& failed, QString& shortFiles)
{
    const auto& file = m_files[size_t(n)];
    const qint16 segmentLength = m_log ? m_log->LogSegmentLength() : 60;
    try {
        if (failed)
            emit OutputCloseFailed(failed->number, failed->description, failed->historyLine);
        const auto& format = m_formats[size_t(n)];
        const float tolerance = LengthTolerance(format ? format->FormatType() : aftWAV);
        settleHeld(n, m_fileNames[size_t(n)]);
        QString name = m_fileNames[size_t(n)];
        if (name.isEmpty())
            name = file->AudioFileName();
        if (segmentLength > kShortSegmentSeconds) {
            // Measuring a long segment's file may read much of it: a worker does it after the close.
            m_lengthChecks.push_back({name, tolerance});
        } else if (!AVAudio::CheckAudioFileLength(name, float(segmentLength), tolerance)) {
            WriteDebugLog(QStringLiteral("CAUTION: ") + name + QStringLiteral(" is shorter than ") +
                              QString::number(segmentLength),
                          dlDetail);
            shortFiles += name + QStringLiteral("\r\n");
        }
    } catch (const RaisedError& e) {
        WriteDebugLog(QStringLiteral("ERROR: ") + e.Description, dlDetail);
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("ERROR: ") + QString::fromLocal8Bit(e.what()), dlDetail);
    }
}

void CEvent::finishClose()
{
    const CloseKind kind = std::exchange(m_closeKind, CloseKind::None);
    if (kind != CloseKind::Full)
        return;
    const QString path = m_closePath;
    if (!m_lengthChecks.empty()) {
        const qint16 segmentLength = m_log ? m_log->LogSegmentLength() : 60;
        {
            // Busy while it measures: the segment is neither reused nor deleted (which would wait
            // for the measuring on the loop) until it has reported.
            const std::lock_guard lock(m_workMutex);
            ++m_lengthChecking;
        }
        m_workers.start([this, checks = std::exchange(m_lengthChecks, {}), when = StartText(), segmentLength] {
            yieldToTheLoop();
            QString shortFiles;
            for (const auto& [name, tolerance] : checks) {
                if (AVAudio::CheckAudioFileLength(name, float(segmentLength), tolerance))
                    continue;
                WriteDebugLog(QStringLiteral("CAUTION: ") + name + QStringLiteral(" is shorter than ") +
                                  QString::number(segmentLength),
                              dlDetail);
                shortFiles += name + QStringLiteral("\r\n");
            }
            if (!shortFiles.isEmpty()) {
                CBDErr err;
                err.LoadInfo(0, QString(), WrongLengthText(when, shortFiles), QString(), 0);
                raiseError(err);
            }
            QMetaObject::invokeMethod(this, [this] {
                {
                    const std::lock_guard lock(m_workMutex);
                    --m_lengthChecking;
                }
                emit WorkDone();
            }, Qt::QueuedConnection);
        });
    }
    if (!m_shortFiles.isEmpty()) {
        WriteDebugLog(QStringLiteral("Some files were short"), dlDetail);
        CBDErr err;
        err.LoadInfo(0, QString(), WrongLengthText(StartText(), m_shortFiles), QString(), 0);
        raiseError(err);
    }
    try {
        if (m_log) {
            WriteDebugLog(QStringLiteral("Update the INF file"), dlDetail);
            auto inf = ActionPoints();
            inf->setFilename(path + QLatin1Char('/') + m_log->GetHourFolderLI(loginf) + QLatin1Char('/') +
                             m_log->GetBaseFileName(loginf.HourNumber, 0) +
                             QLatin1String(LogFileNames::kHourInfoExtension));
            CLogInfo hour = loginf.Copy();
            hour.SegmentNo = 0;
            auto point = [&](const std::shared_ptr<CLogInfo>& loaded, qint32 hours) -> std::shared_ptr<CLogInfo> {
                if (loaded && loaded->DaySerial() != -1 && hour.IsSameHour(loaded.get()))
                    return nullptr;
                return std::make_shared<CLogInfo>(hour.AddHours(hours + 1));
            };
            inf->setStandardPoint(point(inf->StandardPoint(), m_log->StandardHours()));
            inf->setArchivePoint(point(inf->ArchivePoint(), m_log->ArchiveHours()));
            inf->setDeletePoint(std::make_shared<CLogInfo>(hour.AddHours(m_log->DeleteHours() + 1)));
            inf->setSegmentsInHour(m_log->NumLogSegmentsPerHour());
            WriteDebugLog(QStringLiteral("Update LastLog time"), dlDetail);
            m_log->LastLog = loginf.Copy();
            // No first position: day 0 of a new settings object, or day -1 as a settings file
            // without one (or with the day 0 a new log's save wrote) reads back.
            const bool first = m_log->FirstLog.DaySerial() <= 0;
            if (first) {
                WriteDebugLog(QStringLiteral("No FirstLog time exists so set this one too"), dlDetail);
                m_log->FirstLog = loginf.Copy();
            }
            // Taken now, written in this order: the hour's file, then the positions that point
            // into it.
            auto writes = [saveInf = inf->SaveLater(), infName = inf->Filename(),
                           saveLast = m_log->SavePositionLater(path, LogSettings::LastLog),
                           saveFirst = first ? m_log->SavePositionLater(path, LogSettings::FirstLog)
                                             : std::function<bool()>()] {
                if (!saveInf())
                    WriteDebugLog(QStringLiteral("ERROR: the hour information file was not written: ") + infName, dlDetail);
                if (!saveLast())
                    WriteDebugLog(QStringLiteral("ERROR: the log's last position was not written"), dlDetail);
                if (saveFirst && !saveFirst())
                    WriteDebugLog(QStringLiteral("ERROR: the log's first position was not written"), dlDetail);
            };
            if (m_recordWriter && segmentSeconds(m_log.get()) > kShortSegmentSeconds)
                m_recordWriter->Write(std::move(writes));
            else
                writes();
        }
    } catch (const RaisedError& e) {
        WriteDebugLog(QStringLiteral("ERROR: ") + e.Description, dlDetail);
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("ERROR: ") + QString::fromLocal8Bit(e.what()), dlDetail);
    }
    emit EventClosed();
}

void CEvent::WriteAudioData(const void* pBuffer, qint32 lLength)
{
    const bool trace = debugWanted(dlProcedure);
    qint64 landing = -1;
    const auto landingOnce = [&] {
        if (landing < 0)
            landing = landingBytes(lLength);
        return landing;
    };
    for (size_t n = 0; n < m_files.size(); ++n) {
        IAudioFile* file = m_files[n].get();
        if (!file)
            continue;
        OutputState& state = m_states[n];
        {
            const std::lock_guard lock(m_workMutex);
            if (state.busy) {
                // A worker holds the file: the buffer waits for it, in order, and lands where it
                // would have landed now.
                if ((state.preparing || state.padPending) && state.firstLanding < 0)
                    state.firstLanding = landingOnce();
                state.queued.emplace_back(static_cast<const char*>(pBuffer), lLength);
                m_receivedAudio = true;
                continue;
            }
        }
        if (!file->AudioOpen())
            continue;
        if (trace)
            WriteDebugLog(QStringLiteral("Call WriteAudioData for output ") + QString::number(n), dlProcedure);
        if (segmentSeconds(m_log.get()) > kShortSegmentSeconds) {
            // A long segment's files are written by its writers: encoding a buffer, or a write the
            // kernel holds behind an hour of dirty pages, never holds the event loop. Silence
            // beyond a few seconds that the format cannot skip is a worker's, below the loop's
            // priority.
            bool background = false;
            {
                const std::lock_guard lock(m_workMutex);
                if (state.padPending)
                    padHead(state, landingOnce());
                const double bytesPerSecond = std::max<quint32>(1, m_memFormat.nAvgBytesPerSec);
                background = double(state.owedBytes) > kInlineSilenceSeconds * bytesPerSecond;
                state.busy = true;
                state.queued.emplace_back(static_cast<const char*>(pBuffer), lLength);
            }
            m_receivedAudio = true;
            if (background)
                startWorker(qint32(n));
            else
                startWriter(qint32(n));
            continue;
        }
        if (state.padPending) {
            const std::lock_guard lock(m_workMutex);
            padHead(state, landingOnce());
        }
        m_receivedAudio = true;
        writeBuffer(qint32(n), pBuffer, lLength, zeros().constData());
    }
}

void CEvent::writeBuffer(qint32 n, const void* pBuffer, qint32 lLength, const char* zeroData)
{
    IAudioFile* file = m_files[size_t(n)].get();
    OutputState& state = m_states[size_t(n)];
    if (!writeOwed(file, state, zeroData) || file->WriteAudioData(pBuffer, lLength) < 0) {
        noteRefused(n, lLength);
        return;
    }
    if (state.refused) {
        state.refused = false;
        const double seconds = double(state.lostBytes) / std::max<quint32>(1, m_memFormat.nAvgBytesPerSec);
        CBDErr err;
        err.LoadInfo(0, QString(),
                     QFileInfo(m_fileNames[size_t(n)]).fileName() +
                         QStringLiteral(" takes audio again: the %1 s the disk refused are silence in it.")
                             .arg(seconds, 0, 'f', 1),
                     QString(), 0);
        state.lostBytes = 0;
        raiseError(err);
    }
}

bool CEvent::writeOwed(IAudioFile* file, OutputState& state, const char* zeroData)
{
    if (state.owedBytes <= 0)
        return true;
    // Where the format allows, silence is made without encoding it sample by sample.
    if (auto* continuable = dynamic_cast<ContinuableAudioFile*>(file)) {
        const qint32 r = continuable->WriteSilence(state.owedBytes);
        if (r == 0) {
            state.owedBytes = 0;
            return true;
        }
        if (r < 0)
            return false;
    }
    while (state.owedBytes > 0) {
        const qint32 chunk = qint32(std::min<qint64>(state.owedBytes, m_silenceBytes));
        if (file->WriteAudioData(zeroData, chunk) < 0)
            return false;
        state.owedBytes -= chunk;
    }
    return true;
}

// ---- work off the event loop ----

void CEvent::setWorkerGate(std::function<void()> gate)
{
    workerGate().set(std::move(gate));
}

bool CEvent::outputBusy(qint32 n) const
{
    const std::lock_guard lock(m_workMutex);
    const OutputState& state = m_states[size_t(n)];
    return state.busy || state.prepareReported || state.closeWanted;
}

bool CEvent::Busy() const
{
    const std::lock_guard lock(m_workMutex);
    if (m_preparing > 0 || m_closesWaiting > 0 || m_lengthChecking > 0)
        return true;
    for (const OutputState& state : m_states)
        if (state.busy || state.prepareReported || state.closeWanted)
            return true;
    return false;
}

void CEvent::startWorker(qint32 n)
{
    m_workers.start([this, n] {
        yieldToTheLoop();
        work(n);
    });
}

void CEvent::startWriter(qint32 n)
{
    m_writers.start([this, n] { work(n); });
}

qint32 CEvent::openStartOutput(qint32 n, const QString& own, const QString& planned)
{
    qint32 r = 0;
    const Earlier earlier = continueEarlier(n, own, &r);
    if (earlier == Earlier::Continued)
        return r;
    // A file with audio that cannot be continued is never replaced: the new audio goes under the
    // first free "_n" name beside it.
    const QString name = earlier == Earlier::None ? own : planned;
    {
        const std::lock_guard lock(m_workMutex);
        m_fileNames[size_t(n)] = name;
    }
    WriteDebugLog(QStringLiteral("Opening ") + name, dlDetail);
    return m_files[size_t(n)]->OpenAudioFile(name, fmWrite);
}

void CEvent::work(qint32 n)
{
    workerGate().pass();
    OutputState& state = m_states[size_t(n)];
    bool preparing = false;
    QString own;
    QString planned;
    {
        const std::lock_guard lock(m_workMutex);
        preparing = state.preparing;
        own = m_fileNames[size_t(n)];
        planned = state.planned;
    }
    bool closing = false;
    {
        const std::lock_guard lock(m_workMutex);
        closing = state.closing;
    }
    if (closing) {
        std::optional<FailedClose> failed;
        std::optional<CodecFileSupport::ConversionOrder> order;
        try {
            if (auto* indirect = dynamic_cast<CodecFileBase*>(m_files[size_t(n)].get()); indirect && indirect->WritingIndirect()) {
                qint32 closed = 0;
                order = indirect->CloseAudioFileLater(&closed);
            } else {
                failed = DirectClose::Close(*m_files[size_t(n)], own);
            }
        } catch (const std::exception& e) {
            WriteDebugLog(QStringLiteral("ERROR: ") + QString::fromLocal8Bit(e.what()), dlDetail);
        }
        {
            const std::lock_guard lock(m_workMutex);
            state.closing = false;
            state.closed = true;
            state.closeFailed = std::move(failed);
            state.conversionOrder = std::move(order);
            state.busy = false;
        }
        QMetaObject::invokeMethod(this, [this, n] { takeBack(n); }, Qt::QueuedConnection);
        return;
    }
    if (preparing) {
        qint32 r = -1;
        QString error;
        try {
            r = openStartOutput(n, own, planned);
        } catch (const RaisedError& e) {
            r = e.Number != 0 ? e.Number : -1;
            error = e.Description;
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        const std::lock_guard lock(m_workMutex);
        state.preparing = false;
        state.prepareReported = true;
        state.openResult = r;
        state.openError = error;
        if (r != 0) {
            // As an output that did not open on the loop: it takes no audio.
            state.queued.clear();
            state.firstLanding = -1;
            state.busy = false;
        } else {
            state.padPending = true;
        }
    }
    // Zeros of this thread's own (the shared ones may grow on the loop meanwhile), made only when
    // the output owes silence: a writer otherwise takes one buffer per task.
    QByteArray zeroData;
    for (;;) {
        QByteArray buffer;
        bool owes = false;
        {
            const std::lock_guard lock(m_workMutex);
            if (!state.busy)
                break;   // its preparation failed
            if (state.padPending && state.firstLanding >= 0)
                padHead(state, std::exchange(state.firstLanding, -1));
            if (state.queued.empty()) {
                state.busy = false;
                break;
            }
            buffer = std::move(state.queued.front());
            state.queued.pop_front();
            owes = state.owedBytes > 0;
        }
        if (owes && zeroData.size() < m_silenceBytes)
            zeroData = QByteArray(m_silenceBytes, '\0');
        try {
            writeBuffer(n, buffer.constData(), qint32(buffer.size()), zeroData.constData());
        } catch (const std::exception& e) {
            // Nothing may leave a worker's thread: the buffer is owed as silence, as one the disk refused.
            WriteDebugLog(QStringLiteral("ERROR: ") + QString::fromLocal8Bit(e.what()), dlDetail);
            noteRefused(n, qint32(buffer.size()));
        }
    }
    QMetaObject::invokeMethod(this, [this, n] { takeBack(n); }, Qt::QueuedConnection);
}

void CEvent::takeBack(qint32 n)
{
    OutputState& state = m_states[size_t(n)];
    bool reported = false;
    bool close = false;
    bool closedByWorker = false;
    std::optional<FailedClose> closeFailed;
    std::optional<CodecFileSupport::ConversionOrder> conversionOrder;
    qint32 r = 0;
    QString error;
    QString name;
    {
        const std::lock_guard lock(m_workMutex);
        reported = std::exchange(state.prepareReported, false);
        r = state.openResult;
        error = state.openError;
        name = m_fileNames[size_t(n)];
        close = !state.busy && state.closeWanted;
        if (close)
            state.closeWanted = false;
        closedByWorker = std::exchange(state.closed, false);
        closeFailed = std::exchange(state.closeFailed, std::nullopt);
        conversionOrder = std::exchange(state.conversionOrder, std::nullopt);
    }
    if (reported) {
        if (r != 0) {
            CBDErr err;
            err.LoadInfo(r, QString(),
                         QStringLiteral("Error opening file: ") + name +
                             (error.isEmpty() ? QString() : QStringLiteral(" (") + error + QLatin1Char(')')),
                         QString(), 0);
            raiseError(err);
            m_preparationFailed = true;
        }
        --m_preparing;
        if (m_preparing == 0 && m_closeKind == CloseKind::None) {
            if (m_preparationFailed) {
                preparationFailed();
            } else if (EventReady) {
                WriteDebugLog(QStringLiteral("Raise Prepared Event"), dlDetail);
                emit EventPrepared();
            }
        }
    }
    if (close) {
        if (closedByWorker && conversionOrder) {
            // The WAV holds the earlier recording and the new audio whole: its conversion runs
            // beside the recording, and the converted file is measured when it is there.
            if (auto conversion = conversions().Queue(std::move(conversionOrder))) {
                const QString wav = conversion->Source();
                const auto& format = m_formats[size_t(n)];
                emit ConversionQueued(std::move(conversion), LengthTolerance(format ? format->FormatType() : aftWAV));
                settleHeld(n, wav);
            }
        } else if (closedByWorker) {
            afterClose(n, closeFailed, m_shortFiles);
        } else if (m_closeKind == CloseKind::Full) {
            if (closeOffTheLoop(n)) {
                --m_closesWaiting;   // counted again by the worker's close
                emit WorkDone();
                return;
            }
            closeOutput(n, m_shortFiles);
        } else {
            closeOutputOnly(n);
        }
        if (--m_closesWaiting == 0)
            finishClose();
    }
    emit WorkDone();
}

void CEvent::preparationFailed()
{
    EventReady = false;
    WriteDebugLog(QStringLiteral("Prepare failed.  Try again in 10 secs"), dlDetail);
    sdPrepare = DateTimeUtilities::AddSeconds(10, DateTimeUtilities::Now());
}

void CEvent::FinishWork()
{
    // Taking an output back may hand it to a worker again (its close): until none is left.
    for (;;) {
        m_writers.waitForDone();
        m_workers.waitForDone();
        for (qint32 n = 0; n < OutputFormatCount(); ++n)
            takeBack(n);
        bool again = m_workers.activeThreadCount() > 0 || m_writers.activeThreadCount() > 0;
        const std::lock_guard lock(m_workMutex);
        for (const OutputState& state : m_states)
            again = again || state.busy;
        if (!again)
            break;
    }
}

void CEvent::noteRefused(qint32 n, qint32 bytes)
{
    // The buffer is owed as silence, so what the disk takes later stays at its place in time.
    OutputState& state = m_states[size_t(n)];
    state.owedBytes += bytes;
    state.lostBytes += bytes;
    if (state.refused)
        return;
    state.refused = true;
    // The audio class said why (its last warning); its last line is the system's reason.
    QString lastWarning;
    {
        const std::lock_guard lock(m_workMutex);
        lastWarning = m_lastWarning;
    }
    const QString why = lastWarning.section(QLatin1Char('\n'), -1).trimmed();
    CBDErr err;
    err.LoadInfo(0, QString(),
                 QStringLiteral("Cannot write ") + QFileInfo(m_fileNames[size_t(n)]).fileName() +
                     (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')) +
                     QStringLiteral(": the audio is missing from it until the disk takes data again."),
                 QString(), 0);
    raiseError(err);
}

qint64 CEvent::landingBytes(qint32 bufferBytes) const
{
    // A buffer's audio began one buffer before it arrived: where that is in the segment, as
    // memory-format bytes from the boundary (the roll-over places every buffer the same way).
    const double rate = std::max<quint32>(1, m_memFormat.nSamplesPerSec);
    const QDateTime nowUtc = platform::Clock::nowUtc();
    const qint64 storedMs = nowUtc.toMSecsSinceEpoch() + qint64(DateTimeUtilities::StandardOffset(nowUtc)) * 1000;
    const double length = double(segmentSeconds(m_log.get()));
    constexpr qint64 kUnixEpochDay = 25569;   // day serial of 1 January 1970
    const double segmentStartMs = double(qint64(loginf.DaySerial()) - kUnixEpochDay) * 86400000.0 +
                                  (double(loginf.HourNumber) * 3600.0 + double(loginf.SegmentNo) * length) * 1000.0;
    const double bufferMs = 1000.0 * double(bufferBytes) / std::max<quint32>(1, m_memFormat.nAvgBytesPerSec);
    const double offsetMs = std::clamp(double(storedMs) - bufferMs - segmentStartMs, 0.0, 1000.0 * length);
    return qint64(std::llround(offsetMs / 1000.0 * rate)) * memBlockAlign();
}

void CEvent::padHead(OutputState& state, qint64 startBytes)
{
    // Silence from the segment's boundary (or the end of the earlier recording kept as the head)
    // up to where the output's first buffer lands.
    state.padPending = false;
    state.owedBytes += std::max<qint64>(0, startBytes - state.headBytes);
    if (m_startNoted)
        return;
    m_startNoted = true;
    const qint64 head = state.headBytes;
    const double rate = std::max<quint32>(1, m_memFormat.nSamplesPerSec);
    const double bytesPerSecond = std::max<quint32>(1, m_memFormat.nAvgBytesPerSec);
    // Shown to people: where the audio begins, in local time.
    const double beganSeconds = double(loginf.HourNumber) * 3600.0 + double(loginf.SegmentNo) * double(segmentSeconds(m_log.get())) +
                                double(startBytes / memBlockAlign()) / rate;
    const QString began = DateTimeUtilities::SDateToDate(DateTimeUtilities::StoredToLocal(
                                                             DateTimeUtilities::MakeSDate(loginf.DaySerial(), beganSeconds)))
                              .toString(QStringLiteral("HH:mm:ss.zzz"));
    if (head == 0)
        m_startNote = QStringLiteral("Recording began at %1, %2 s into its segment: the segment's files begin with "
                                     "%2 s of silence")
                          .arg(began)
                          .arg(double(startBytes) / bytesPerSecond, 0, 'f', 1);
    else if (head <= startBytes)
        m_startNote = QStringLiteral("Recording began at %1, %2 s into its segment: the segment's files keep the "
                                     "earlier recording of it (%3 s), then %4 s of silence")
                          .arg(began)
                          .arg(double(startBytes) / bytesPerSecond, 0, 'f', 1)
                          .arg(double(head) / bytesPerSecond, 0, 'f', 1)
                          .arg(double(startBytes - head) / bytesPerSecond, 0, 'f', 1);
    else
        m_startNote = QStringLiteral("Recording began at %1, %2 s into its segment: the earlier recording of it "
                                     "runs %3 s past that, and the new audio follows it")
                          .arg(began)
                          .arg(double(startBytes) / bytesPerSecond, 0, 'f', 1)
                          .arg(double(head - startBytes) / bytesPerSecond, 0, 'f', 1);
}

QString CEvent::TakeStartNote()
{
    const std::lock_guard lock(m_workMutex);
    return std::exchange(m_startNote, QString());
}

void CEvent::BufLenSecs(double dSeconds)
{
    if (dSeconds > 0)
        m_bufLenSecs = dSeconds;
    for (qint32 n = 0; n < OutputFormatCount(); ++n) {
        const auto& file = m_files[size_t(n)];
        if (!file || outputBusy(n))
            continue;
        if (auto format = std::dynamic_pointer_cast<IAudioFormat>(file); format && format->FormatType() == aftNoAudio)
            continue;
        file->setBufLenSecs(dSeconds);
    }
}

void CEvent::NonFatalError(const CBDErr& oWarning)
{
    {
        const std::lock_guard lock(m_workMutex);
        m_lastWarning = oWarning.description;
    }
    raiseError(oWarning);
}
