// A recording segment as the event loop plans it: its place, its files' names, and the commands
// its log's writer carries out for it.
#include "capture/engine/cevent.h"

#include "capture/engine/conversionqueue.h"
#include "capture/engine/logwriter.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/codecfilesupport.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/chourlyinf.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logmodelsupport.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "shared/logmodel/segmentfilename.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <atomic>
#include <cmath>
#include <future>

namespace {

// A leading number of a text, as the system reads numbers out of stored texts ("5s" is 5, "x" is 0).
float leadingNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(0).trimmed().toFloat() : 0.0f;
}

// The one segment length the boundaries and the file names follow.
qint64 segmentSeconds(const CLog* log)
{
    return log ? log->LogSegmentLength() : 60;
}

// Every placement of every segment has its own number.
std::atomic<quint64> g_lastSegment{0};

}  // namespace

CEvent::CEvent(LogWriter& writer, ConversionQueue& conversions, QObject* parent)
    : QObject(parent), m_writer(writer), m_conversions(&conversions)
{
    WriteDebugLog(QStringLiteral("Start CEvent::Initialise"), dlBuffer);
    connect(&m_writer, &LogWriter::SegmentPrepared, this, &CEvent::takePrepared);
    connect(&m_writer, &LogWriter::SegmentClosed, this, [this](const LogWriter::CloseReport& report, const CloseOutcome&) {
        if (report.segment == m_closing)
            m_closing = 0;
    });
    WriteDebugLog(QStringLiteral("End CEvent::Initialise"), dlBuffer);
}

CEvent::~CEvent()
{
    // Files never closed are the writer's to the end: it closes what it still holds when it goes.
    WriteDebugLog(QStringLiteral("Start CEvent::Terminate"), dlBuffer);
    WriteDebugLog(QStringLiteral("End CEvent::Terminate"), dlBuffer);
}

void CEvent::setOutputFormatCount(qint32 count)
{
    const size_t n = size_t(std::max(0, count));
    m_formats.resize(n);
    m_fileNames.resize(n);
}

void CEvent::SetFormat(qint32 iOutput, std::shared_ptr<IAudioFormat> oFormat)
{
    if (iOutput >= 0 && iOutput < OutputFormatCount())
        m_formats[size_t(iOutput)] = std::move(oFormat);
}

QString CEvent::OutputFileName(qint32 iOutput) const
{
    if (iOutput < 0 || iOutput >= OutputFormatCount())
        return {};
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

QString CEvent::TimeText() const
{
    const qint16 length = m_log ? m_log->LogSegmentLength() : 60;
    const SDate stored = DateTimeUtilities::AdjustSDate(DateTimeUtilities::MakeSDate(loginf.DaySerial(), loginf.GetTime(length)));
    const QDateTime when = DateTimeUtilities::SDateToDate(DateTimeUtilities::StoredToLocal(stored));
    return (when.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') +
            QLocale::system().toString(when.date(), QLocale::ShortFormat))
        .trimmed();
}

QString CEvent::logPath()
{
    QString path;
    emit GetLogPath(path);
    return path;
}

// ---- placement ----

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
    // Files an earlier placement opened are closed first (whatever they took is kept).
    if (m_receivedAudio)
        CloseEvent(true);
    else
        CloseFilesOnly();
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
    m_segment = ++g_lastSegment;
    m_prepareSent = m_preparing = m_closeSent = false;
    m_opened = 0;
    if (m_log)
        setOutputFormatCount(m_log->OutputFormatCount());
    std::fill(m_fileNames.begin(), m_fileNames.end(), QString());

    qint16 haveRun = 0;
    emit GetHaveRunLog(haveRun);
    if (haveRun == 0)
        emit SetHaveRunLog(1);
    Marks.reset();   // the recorder gives the hour's when the segment becomes the current one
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

QString CEvent::hourInfoName(const QString& path) const
{
    return path + QLatin1Char('/') + m_log->GetHourFolderLI(loginf) + QLatin1Char('/') +
           m_log->GetBaseFileName(loginf.HourNumber, 0) + QLatin1String(LogFileNames::kHourInfoExtension);
}

QString CEvent::queuedWavOf(const QString& ownName) const
{
    // Names only: the queue knows its sources, and no file is looked at here.
    const QFileInfo own(ownName);
    const auto ownParsed = SegmentFileName::parse(own.fileName());
    if (!ownParsed)
        return {};
    int best = 0;
    QString chosen;
    for (const QString& source : m_conversions->Sources()) {
        // ".<name>.wav" of the segment's own name or one of its "_n" names.
        const QFileInfo wav(source);
        const QString file = wav.fileName();
        if (wav.path() != own.path() || !file.startsWith(QLatin1Char('.')) || !file.endsWith(QLatin1String(".wav")))
            continue;
        const auto parsed = SegmentFileName::parse(file.mid(1, file.size() - 5));
        if (!parsed || parsed->copy <= best ||
            parsed->segmentBase().compare(ownParsed->segmentBase(), Qt::CaseInsensitive) != 0 ||
            parsed->extension.compare(ownParsed->extension, Qt::CaseInsensitive) != 0)
            continue;
        best = parsed->copy;
        chosen = source;
    }
    return chosen;
}

QStringList CEvent::IndirectWavNames()
{
    QStringList names;
    const QString path = logPath();
    for (qint32 n = 0; m_log && n < OutputFormatCount(); ++n) {
        const auto* codec = dynamic_cast<const CodecFileBase*>(m_formats[size_t(n)].get());
        if (codec && codec->WriteIndirect())
            names << CodecFileSupport::IndirectWavNameFor(ownFileName(path, n));
    }
    return names;
}

// ---- the writer's commands ----

void CEvent::PrepareEvent()
{
    WriteDebugLog(QStringLiteral("Start CEvent.PrepareEvent"), dlProcedure, dlFailure);
    const QString path = logPath();
    auto plan = std::make_shared<SegmentPlan>();
    plan->segment = m_segment;
    plan->hourFolder = path + QLatin1Char('/') + (m_log ? m_log->GetHourFolderLI(loginf) : QString());
    plan->memFormat = m_memFormat;
    plan->bufLenSecs = m_bufLenSecs;
    // The most silence written at a time: one buffer's worth.
    const qint32 align = std::max<qint32>(1, m_memFormat.nBlockAlign);
    qint64 silenceBytes = qint64(std::clamp(m_bufLenSecs, 0.01, 60.0) * m_memFormat.nAvgBytesPerSec);
    plan->silenceBytes = qint32(std::max<qint64>(align, std::min<qint64>(silenceBytes - silenceBytes % align, 8 << 20)));
    plan->segmentSeconds = segmentSeconds(m_log.get());
    plan->startsRecording = m_startsRecording;
    plan->daySerial = loginf.DaySerial();
    plan->segmentStartSeconds = double(loginf.HourNumber) * 3600.0 + double(loginf.SegmentNo) * double(plan->segmentSeconds);
    if (m_log)
        plan->hourInfoFile = hourInfoName(path);
    for (qint32 n = 0; n < OutputFormatCount(); ++n) {
        OutputPlan output;
        const auto& format = m_formats[size_t(n)];
        if (format && m_log) {
            output.formatType = format->FormatType();
            // A copy of its own for the writer; a format that is no file class is written by its
            // type's class.
            output.file = std::dynamic_pointer_cast<IAudioFile>(format->Copy());
            if (!output.file)
                output.file = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClass(output.formatType));
            output.ownName = ownFileName(path, n);
            output.tolerance = LengthTolerance(output.formatType);
            const auto* codec = dynamic_cast<const CodecFileBase*>(output.file.get());
            const QString wav = m_startsRecording && codec && codec->WriteIndirect() ? queuedWavOf(output.ownName) : QString();
            if (!wav.isEmpty()) {
                // The WAV a start continues (its segment's latest recording) is taken back from
                // the conversions first; the writer waits for the answer, the event loop does not.
                auto withdrawn = std::make_shared<std::promise<bool>>();
                output.withdrawnWav = wav;
                output.withdrawal = withdrawn->get_future().share();
                m_conversions->Withdraw(wav, [withdrawn](bool taken) { withdrawn->set_value(taken); });
            }
            if (m_fileNames[size_t(n)].isEmpty())
                m_fileNames[size_t(n)] = output.ownName;
        }
        plan->outputs.push_back(std::move(output));
    }
    m_prepareSent = true;
    m_preparing = true;
    EventReady = false;
    m_writer.Prepare(std::move(plan));
    WriteDebugLog(QStringLiteral("End CEvent.PrepareEvent"), dlProcedure, dlNotice);
}

void CEvent::takePrepared(quint64 segment, const PrepareOutcome& outcome)
{
    if (segment != m_segment)
        return;
    m_preparing = false;
    m_opened = outcome.opened;
    for (size_t n = 0; n < outcome.names.size() && n < m_fileNames.size(); ++n)
        if (!outcome.names[n].isEmpty())
            m_fileNames[n] = outcome.names[n];
    if (m_closeSent)
        return;
    if (!outcome.ready) {
        EventReady = false;
        WriteDebugLog(QStringLiteral("Prepare failed.  Try again in 10 secs"), dlDetail);
        sdPrepare = DateTimeUtilities::AddSeconds(10, DateTimeUtilities::Now());
        return;
    }
    EventReady = true;
    WriteDebugLog(QStringLiteral("Raise Prepared Event"), dlDetail);
    emit EventPrepared();
}

void CEvent::WriteAudioData(const void* pBuffer, qint32 lLength, qint64 landingFrames)
{
    // Only a segment whose files the writer opens or has open takes audio.
    if (!m_prepareSent || m_closeSent || (!m_preparing && m_opened == 0))
        return;
    m_receivedAudio = true;
    const qint64 landing = landingFrames < 0 ? -1 : landingFrames * std::max<qint32>(1, m_memFormat.nBlockAlign);
    m_writer.Write(m_segment, pBuffer, lLength, landing);
}

void CEvent::OweSilence(qint64 frames)
{
    if (frames <= 0 || !m_prepareSent || m_closeSent || (!m_preparing && m_opened == 0))
        return;
    m_writer.OweSilence(m_segment, frames * std::max<qint32>(1, m_memFormat.nBlockAlign));
}

void CEvent::SkipTime(qint64 frames)
{
    if (frames <= 0 || !m_prepareSent || m_closeSent || (!m_preparing && m_opened == 0))
        return;
    m_writer.SkipTime(m_segment, frames * std::max<qint32>(1, m_memFormat.nBlockAlign));
}

qint64 CEvent::BoundaryUs() const
{
    constexpr qint64 kUnixEpochDay = 25569;   // day serial of 1 January 1970
    const qint64 seconds = qint64(loginf.HourNumber) * 3600 + qint64(loginf.SegmentNo) * segmentSeconds(m_log.get());
    return ((qint64(loginf.DaySerial()) - kUnixEpochDay) * 86400 + seconds) * 1000000;
}

void CEvent::BufLenSecs(double dSeconds)
{
    if (dSeconds > 0)
        m_bufLenSecs = dSeconds;
}

void CEvent::CloseFilesOnly()
{
    if (m_prepareSent && !m_closeSent) {
        m_closeSent = true;
        m_closing = m_segment;
        LogWriter::CloseReport report;
        report.segment = m_segment;
        report.cutShort = true;
        m_writer.Close(m_segment, CloseKind::FilesOnly, report);
    }
    EventReady = false;
    EventActive = false;
}

void CEvent::CloseEvent(bool cutShort)
{
    WriteDebugLog(QStringLiteral("Start CEvent.CloseEvent"), 5, dlFailure);
    if (!m_closeSent) {
        LogWriter::CloseReport report;
        report.segment = m_segment;
        report.cutShort = cutShort;
        report.startText = StartText();
        report.timeText = TimeText();
        m_closeSent = true;
        m_closing = m_segment;
        m_writer.Close(m_segment, CloseKind::Full, report, closingRecords(logPath()));
    }
    EventActive = false;
    EventReady = false;
    WriteDebugLog(QStringLiteral("End CEvent.CloseEvent"), 5, dlNotice);
}

std::function<void()> CEvent::closingRecords(const QString& path)
{
    if (!m_log)
        return {};
    WriteDebugLog(QStringLiteral("Update the INF file"), dlDetail);
    const QString infName = hourInfoName(path);
    CLogInfo hour = loginf.Copy();
    hour.SegmentNo = 0;
    // The hour's file is read where it is written, by the writer: a disk that stops answering holds
    // no one but the log's own writer. What an earlier close of the hour stored decides the points.
    const auto updateInf = [infName, hour, standardHours = m_log->StandardHours(), archiveHours = m_log->ArchiveHours(),
                            deleteHours = m_log->DeleteHours(), segments = m_log->NumLogSegmentsPerHour()] {
        CHourlyInf inf;
        inf.setFilename(infName);
        auto point = [&](const std::shared_ptr<CLogInfo>& loaded, qint32 hours) -> std::shared_ptr<CLogInfo> {
            if (loaded && loaded->DaySerial() != -1 && hour.IsSameHour(loaded.get()))
                return nullptr;
            return std::make_shared<CLogInfo>(hour.AddHours(hours + 1));
        };
        inf.setStandardPoint(point(inf.StandardPoint(), standardHours));
        inf.setArchivePoint(point(inf.ArchivePoint(), archiveHours));
        inf.setDeletePoint(std::make_shared<CLogInfo>(hour.AddHours(deleteHours + 1)));
        inf.setSegmentsInHour(segments);
        return inf.Save();
    };
    WriteDebugLog(QStringLiteral("Update LastLog time"), dlDetail);
    m_log->LastLog = loginf.Copy();
    // No first position: day 0 of a new settings object, or day -1 as a settings file without one
    // (or with the day 0 a new log's save wrote) reads back.
    const bool first = m_log->FirstLog.DaySerial() <= 0;
    if (first) {
        WriteDebugLog(QStringLiteral("No FirstLog time exists so set this one too"), dlDetail);
        m_log->FirstLog = loginf.Copy();
    }
    // Taken now, written in this order after the files: the hour's file, then the positions that
    // point into it.
    return [updateInf, infName, saveLast = m_log->SavePositionLater(path, LogSettings::LastLog),
            saveFirst = first ? m_log->SavePositionLater(path, LogSettings::FirstLog) : std::function<bool()>()] {
        if (!updateInf())
            WriteDebugLog(QStringLiteral("ERROR: the hour information file was not written: ") + infName, dlDetail);
        if (!saveLast())
            WriteDebugLog(QStringLiteral("ERROR: the log's last position was not written"), dlDetail);
        if (saveFirst && !saveFirst())
            WriteDebugLog(QStringLiteral("ERROR: the log's first position was not written"), dlDetail);
    };
}
