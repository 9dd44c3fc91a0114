// The recorder's start-up recovery: files a killed run left under temporary names, conversions it
// did not finish, marks it left open, hour information it did not write; and the watch on a
// conversion that runs after a segment's close.
#include "capture/engine/clogrecorder.h"

#include "capture/engine/audiofilelength.h"
#include "capture/engine/conversionqueue.h"
#include "capture/engine/heldrecording.h"
#include "capture/engine/segmentfiles.h"
#include "platform/errors/guard.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/audiofiles/audiorecovery.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/codecfilesupport.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/general/bdgeneral.h"
#include "shared/logmodel/chourlyinf.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/logmodelsupport.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "shared/logtypes/markfile.h"
#include "capture/engine/systemmarkwriter.h"
#include "platform/profile/ansi.h"
#include "platform/widgetry/datetimeutilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void CLogRecorder::watchConversion(const std::shared_ptr<IndirectConversion>& conversion, const QString& segmentStart,
                                   float tolerance, bool recovery)
{
    // The conversion outlives the segment object (which is soon reused): what it needs to report
    // is taken now. It is alive while it tells that it has finished.
    IndirectConversion* job = conversion.get();
    const qint16 length = m_oLog ? m_oLog->LogSegmentLength() : 60;
    // The program ends before it: the next start's recovery converts the WAV.
    connect(job, &IndirectConversion::Left, this, [this, job] {
        addToHistoryOfHour(QFileInfo(job->Source()).path(),
                           QStringLiteral("Left for the next start: ") + QFileInfo(job->Target()).fileName()
                               + QStringLiteral(" (the program ended before its conversion; the recording waits in ")
                               + QFileInfo(job->Source()).fileName() + QStringLiteral(")"));
    });
    connect(job, &IndirectConversion::Finished, this, [this, job, segmentStart, length, tolerance, recovery] {
        const QString target = QFileInfo(job->Target()).fileName();
        const QString logName = m_oLog ? m_oLog->Name() : QString();
        const auto report = [&](qint32 number, const QString& description) {
            CBDErr err;
            err.LoadInfo(number, QStringLiteral("CEvent.CloseEvent"), logName + QStringLiteral(": \r\n") + description,
                         QString(), 0);
            emit NonFatalError(err);
        };
        QString measured = job->Target();
        if (job->outcome() == IndirectConversion::Converted) {
            if (recovery)
                AddToEventHistory(QStringLiteral("Recovered: ") + target);
            if (!job->Why().isEmpty())
                report(lawDeleteFile, job->Why());
        } else {
            const QString kept = QFileInfo(job->KeptAs()).fileName();
            AddToEventHistory((recovery ? QStringLiteral("Not recovered: ") : QStringLiteral("Not converted: ")) + target +
                              QStringLiteral(" (") + job->Why() + QStringLiteral("); the recording is kept as ") + kept);
            report(lawCloseFile, QStringLiteral("Cannot convert temporary file:\n") + job->Source() +
                                     QStringLiteral("\nto\n") + job->Target() + QStringLiteral("\n") + job->Why() +
                                     QStringLiteral("\nThe recording is kept as\n") + job->KeptAs());
            measured = job->KeptAs();
        }
        if (segmentStart.isEmpty())
            return;
        const auto reportShort = [this, logName, measured, length, segmentStart] {
            WriteDebugLog(QStringLiteral("CAUTION: ") + measured + QStringLiteral(" is shorter than ") +
                              QString::number(length),
                          dlDetail);
            CBDErr err;
            err.LoadInfo(0, QStringLiteral("CEvent.CloseEvent"),
                         logName + QStringLiteral(": \r\n") +
                             CEvent::WrongLengthText(segmentStart, measured + QStringLiteral("\r\n")),
                         QString(), 0);
            emit NonFatalError(err);
        };
        // Measuring an hour's file may read much of it: the log's writer does it, and the loop reports.
        auto whole = std::make_shared<bool>(true);
        m_writer.Run([whole, measured, length, tolerance] { *whole = AVAudio::CheckAudioFileLength(measured, float(length), tolerance); },
                     [whole, reportShort] {
                         if (!*whole)
                             reportShort();
                     });
    });
}

void CLogRecorder::addToHistoryOfHour(const QString& hourFolder, const QString& sText)
{
    // An hour folder is named "hhmm" (the hour, then 00).
    const QString name = QFileInfo(hourFolder).fileName();
    bool isHour = false;
    const int hour = name.left(2).toInt(&isHour);
    if (!m_oLog || logPath().isEmpty() || m_waitingForFolder || name.size() != 4 || !isHour) {
        AddToEventHistory(sText);
        return;
    }
    emit AddToEventHistoryEvent(sText);
    // The writer appends it, in order with the log's other files: the loop never waits for the
    // log's disk. Where the hour's folder has gone, the line goes to the hour of now.
    const QString file = hourFolder + QLatin1Char('/') + m_oLog->GetHourFileName(qint16(hour))
                         + QLatin1String(LogFileNames::kActionLogExtension);
    const QString line = LogModelSupport::timeText(LogModelSupport::currentSDate().Seconds) + QLatin1Char(' ') + sText;
    m_writer.Record([hourFolder, file, line, now = m_oLog->AddToServerLogLater(logPath(), sText, QString(), true)] {
        if (!QFileInfo(hourFolder).isDir()) {
            now();
            return;
        }
        platform::guarded([&] { LogModelSupport::appendLine(file, line); },
                          [](const platform::CaughtError& e) {
                              WriteDebugLog(QStringLiteral("Action log line not written: ") + e.description, dlProcedure);
                          });
    });
}

namespace {

// What the file work of a start's recovery found in one hour folder.
struct FolderFindings {
    QString folder;
    QStringList restored;           // history lines of copies put back
    QList<RecoveryResult> results;  // temporaries completed (or not)
    QStringList left;               // temporaries not completed that are still there
    QStringList settled;            // history lines of copies settled
    QString error;
};

}  // namespace

struct CLogRecorder::RecoveryFindings {
    std::vector<FolderFindings> folders;
    std::vector<KilledConversion> killed;
};

namespace {

// The file ".<name>.wav" is the WAV an indirect write converts into.
QString targetOfIndirectWav(const QString& wav)
{
    const QFileInfo info(wav);
    const QString name = info.fileName();
    return info.path() + QLatin1Char('/') + name.mid(1, name.size() - 5);
}

}  // namespace

void CLogRecorder::recoverInterruptedFiles(const QStringList& continued)
{
    // Segment files a killed writer left under their temporary names in the log's recent hours are
    // completed and given their names before recording goes on: this hour and the two before it, or
    // back to the hour of the last segment that closed when the program was down longer (a week at
    // most), and the next hour when a run killed moments ago may have prepared its first segment.
    const SDate now = DateTimeUtilities::Now();
    constexpr qint64 kMaxHoursBack = 7 * 24;
    qint64 hoursBack = 2;
    if (m_oLog->LastLog.DaySerial() > 0) {
        const qint64 since = (qint64(now.Day) - m_oLog->LastLog.DaySerial()) * 24 +
                             DateTimeUtilities::HourOfDay(now) - m_oLog->LastLog.HourNumber;
        hoursBack = std::clamp<qint64>(since, 2, kMaxHoursBack);
    }
    QStringList candidates;
    const auto hourFolderAt = [this](const SDate& when) {
        return logPath() + QLatin1Char('/') + m_oLog->GetHourFolder(when.Day, qint16(DateTimeUtilities::HourOfDay(when)));
    };
    for (qint64 back = hoursBack; back >= 0; --back)
        candidates << hourFolderAt(DateTimeUtilities::SubtractSeconds(float(back * 3600), now));
    if (const QString ahead = hourFolderAt(DateTimeUtilities::AddSeconds(CEvent::PrepareLead(m_oLog->logNum()), now));
        !candidates.contains(ahead))
        candidates << ahead;
    // Completing a killed hour's files syncs them and opens every compressed one, and the killed
    // conversions are looked for in every hour of the log: seconds on a large log. It is the log's
    // writer's first work: the start's segment is prepared after it, and the audio waits for the
    // writer meanwhile; other logs record, the windows and the servers answer. The WAVs the start's
    // segment continues are its own, not a killed run's to convert.
    const qint16 segmentLength = m_oLog->LogSegmentLength();
    std::vector<std::shared_ptr<IAudioFormat>> outputs;   // what the killed conversions were meant for
    for (qint32 n = 0; n < m_oLog->OutputFormatCount(); ++n) {
        const auto periods = m_oLog->AudioFormat(n);
        const auto format = periods ? periods->Period(0) : nullptr;
        outputs.push_back(format ? format->Copy() : nullptr);
    }
    auto found = std::make_shared<RecoveryFindings>();
    m_writer.Run(
        [found, candidates, segmentLength, hourNow = hourFolderAt(now), outputs, left = Conversions().Sources(),
         continued, log = logPath(), gate = m_recoveryGate] {
            gate->pass();
            QDir().mkpath(hourNow);
            for (const QString& folder : candidates) {
                if (!QFileInfo(folder).isDir())
                    continue;
                FolderFindings f;
                f.folder = folder;
                platform::guarded(
                    [&] {
                        // A restart's copy of an earlier recording cut short by a kill: the earlier one first.
                        f.restored = HeldRecording::RestoreInterruptedCopies(folder);
                        f.results = RecoverInterruptedFiles(folder);
                        for (const RecoveryResult& r : std::as_const(f.results))
                            if (!r.renamed && !r.removed && QFileInfo::exists(r.temporary))
                                f.left << r.temporary;
                        f.settled = HeldRecording::SettleCompletedCopies(folder);
                    },
                    [&f](const platform::CaughtError& e) { f.error = e.description; });
                found->folders.push_back(std::move(f));
            }
            platform::guarded(
                [&] {
                    for (const FolderFindings& f : found->folders)
                        endMarksLeftOpen(f.folder, segmentLength);
                    // The start goes on in its segment's latest recording: after a clock set back,
                    // one of its "_n" files, whose WAV is then the one it continues.
                    QStringList going = left;
                    for (const QString& wav : continued)
                        going << CodecFileSupport::IndirectWavNameFor(SegmentFiles::latestRecording(targetOfIndirectWav(wav)));
                    found->killed = judgeKilledConversions(findKilledConversions(log), outputs, going);
                },
                [](const platform::CaughtError& e) { WriteDebugLog(QStringLiteral("ERROR: ") + e.description, dlDetail); });
        },
        [this, found] { recovered(*found); });
}

void CLogRecorder::recovered(const RecoveryFindings& found)
{
    // The latest segment given back its name becomes the log's last recorded one when it is later
    // than what the settings say (it was cut short before its close could record it); the earliest
    // becomes the first recorded one when no segment has closed yet, so players can reach it.
    std::shared_ptr<CLogInfo> latest;
    std::shared_ptr<CLogInfo> earliest;
    const auto later = [](const CLogInfo& a, const CLogInfo& b) {
        return std::tuple(a.DaySerial(), a.HourNumber, a.SegmentNo) > std::tuple(b.DaySerial(), b.HourNumber, b.SegmentNo);
    };
    const auto recovered = [&](const CLogInfo& li) {
        writeMissingHourInformation(li);
        if (!latest || later(li, *latest))
            latest = std::make_shared<CLogInfo>(li.Copy());
        if (!earliest || later(*earliest, li))
            earliest = std::make_shared<CLogInfo>(li.Copy());
    };
    for (const FolderFindings& f : found.folders) {
        for (const QString& line : f.restored)
            AddToEventHistory(line);
        for (const RecoveryResult& r : f.results) {
            WriteDebugLog(QStringLiteral("Recovery: ") + r.message, dlDetail);
            if (r.renamed) {
                // The WAV of an indirect output (".<segment>.wav") is converted below and
                // reported then.
                if (!QFileInfo(r.finalName).fileName().startsWith(QLatin1Char('.')))
                    AddToEventHistory(QStringLiteral("Recovered: ") + QFileInfo(r.finalName).fileName());
                if (const auto li = segmentOfFile(r.finalName))
                    recovered(*li);
            } else if (f.left.contains(r.temporary)) {
                AddToEventHistory(QStringLiteral("Not recovered: ") + QFileInfo(r.temporary).fileName() +
                                  QStringLiteral(" (") + r.message + QLatin1Char(')'));
            }
        }
        for (const QString& line : f.settled)
            AddToEventHistory(line);
        if (!f.error.isEmpty())
            WriteDebugLog(QStringLiteral("ERROR: ") + f.error, dlDetail);
    }
    platform::guarded([&] { finishKilledConversions(found.killed, recovered); },
                      [](const platform::CaughtError& e) { WriteDebugLog(QStringLiteral("ERROR: ") + e.description, dlDetail); });
    // Written by the writer, in order with the rest of the log's files.
    const auto savePosition = [this](qint32 which) {
        m_writer.Run([save = m_oLog->SavePositionLater(logPath(), which)] { save(); });
    };
    if (latest && later(*latest, m_oLog->LastLog)) {
        m_oLog->LastLog = latest->Copy();
        savePosition(LogSettings::LastLog);
    }
    if (earliest && m_oLog->FirstLog.DaySerial() <= 0) {
        m_oLog->FirstLog = earliest->Copy();
        savePosition(LogSettings::FirstLog);
    }
}

std::shared_ptr<CLogInfo> CLogRecorder::segmentOfFile(const QString& path) const
{
    QString name = QFileInfo(path).fileName();
    if (name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive))
        name = name.mid(1, name.size() - 5);   // the WAV an indirect output is converted from
    const QString finalName = QFileInfo(path).path() + QLatin1Char('/') + name;
    auto li = m_oLog->GetLIFromFileName(finalName);
    const qint16 segment = name.size() >= 6 ? m_oLog->GetSegmentFromBaseName(name.mid(2, 4)) : qint16(-1);
    if (!li || li->DaySerial() <= 0 || segment < 0 || name.left(2).toInt() != li->HourNumber)
        return nullptr;
    li->SegmentNo = segment;
    return li;
}

namespace {

bool ownRegularFile(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// A WAV that holds no sample (a prepared segment's, named by an earlier build's recovery).
bool holdsNoAudio(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool none = ::fstat(fd, &st) == 0 && AudioRecovery::EndsBeforeAudio(fd, st.st_size);
    ::close(fd);
    return none;
}

}  // namespace

QStringList CLogRecorder::findKilledConversions(const QString& logPath)
{
    // A run killed before it converted a segment of an MP3 or WMA output left the WAV it records
    // them into (".<segment>.<ext>.wav"), whatever hour that was.
    static const QRegularExpression dayName(QStringLiteral("^\\d{8}$"));
    static const QRegularExpression hourName(QStringLiteral("^\\d{4}$"));
    const QDir::Filters dirs = QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    const QDir log(logPath);
    QStringList found;
    for (const QString& day : log.entryList(dirs, QDir::Name)) {
        if (!dayName.match(day).hasMatch())
            continue;
        const QDir dayFolder(log.filePath(day));
        for (const QString& hour : dayFolder.entryList(dirs, QDir::Name)) {
            if (!hourName.match(hour).hasMatch())
                continue;
            const QDir folder(dayFolder.filePath(hour));
            for (const QString& name : folder.entryList({QStringLiteral(".*.wav"), QStringLiteral(".*.WAV")},
                                                        QDir::Files | QDir::Hidden | QDir::NoSymLinks))
                found << folder.filePath(name);
        }
    }
    return found;
}

std::vector<CLogRecorder::KilledConversion> CLogRecorder::judgeKilledConversions(
    const QStringList& candidates, const std::vector<std::shared_ptr<IAudioFormat>>& outputs, const QStringList& queued)
{
    // Each WAV a killed run did not convert is converted as the segment's close would have done.
    static const QRegularExpression hiddenWav(QStringLiteral("^\\.((\\d{6})([a-z])(_\\d+)?)\\.([a-z0-9]+)\\.wav$"),
                                              QRegularExpression::CaseInsensitiveOption);
    std::vector<KilledConversion> judged;
    for (const QString& source : candidates) {
        const QString name = QFileInfo(source).fileName();
        const QDir folder(QFileInfo(source).path());
        const QRegularExpressionMatch m = hiddenWav.match(name);
        if (!m.hasMatch() || queued.contains(source) || !ownRegularFile(source))
            continue;
        if (holdsNoAudio(source)) {
            if (QFile::remove(source))
                WriteDebugLog(QStringLiteral("Recovery: removed ") + source + QStringLiteral(", which holds no audio"), dlDetail);
            continue;
        }
        KilledConversion killed;
        killed.source = source;
        killed.target = folder.filePath(m.captured(1) + QLatin1Char('.') + m.captured(5));
        killed.seconds = AVAudio::RecordedSeconds(source);
        const size_t output = size_t(m.captured(3).toLower().at(0).unicode() - 'a');
        const auto format = output < outputs.size() ? outputs[output] : nullptr;
        const auto* codec = dynamic_cast<const CodecFileBase*>(format.get());
        const bool ownOutput =
            codec && GetFormatExtension(format->FormatType()).compare(m.captured(5), Qt::CaseInsensitive) == 0;
        if (QFileInfo::exists(killed.target) || QFileInfo(killed.target).isSymLink()) {
            // An MP3 and its segment's WAV (the segment from its start): the conversion appends
            // what lies past the MP3's frames, or finds it there already and only deletes the WAV.
            const QStringList arguments = ownOutput ? codec->ConversionArgumentsFor(source, killed.target) : QStringList();
            if (arguments.contains(QStringLiteral("/APPEND")) && QFileInfo(killed.target).isFile()) {
                killed.arguments = arguments;
                judged.push_back(std::move(killed));
                continue;
            }
            // Killed after its conversion had made the target: only the WAV was left to delete.
            if (AVAudio::RecordedSeconds(killed.target) + 1.0 >= killed.seconds && QFile::remove(source)) {
                WriteDebugLog(QStringLiteral("Recovery: ") + killed.target + QStringLiteral(" was converted; removed ") + source, dlDetail);
                continue;
            }
            killed.why = QStringLiteral("a file of that name exists");
        } else {
            if (ownOutput) {
                killed.arguments = codec->ConversionArgumentsFor(source, killed.target);
                judged.push_back(std::move(killed));
                continue;
            }
            killed.why = QStringLiteral("the log has no such output now");
        }
        killed.why = QStringLiteral("not converted: ") + killed.why;
        CodecFileSupport::SettleConversion(CodecFileSupport::resConversionFailed, source, killed.target, &killed.why,
                                           &killed.kept);
        judged.push_back(std::move(killed));
    }
    return judged;
}

void CLogRecorder::finishKilledConversions(const std::vector<KilledConversion>& judged,
                                           const std::function<void(const CLogInfo&)>& recovered)
{
    // The conversions are queued, and the hour and the log's last position follow.
    for (const KilledConversion& killed : judged) {
        const auto li = segmentOfFile(killed.target);
        if (!killed.arguments.isEmpty()) {
            if (!Conversions().IsQueued(killed.source))
                watchConversion(Conversions().Queue(killed.source, killed.target, killed.arguments, killed.seconds),
                                QString(), 0, true);
            if (li)
                recovered(*li);
            continue;
        }
        AddToEventHistory(QStringLiteral("Not recovered: ") + QFileInfo(killed.target).fileName() + QStringLiteral(" (") +
                          killed.why + QStringLiteral("); the recording is kept as ") + QFileInfo(killed.kept).fileName());
        if (li && killed.kept != killed.source)
            recovered(*li);
    }
}

void CLogRecorder::endMarksLeftOpen(const QString& hourFolder, qint16 segmentLength)
{
    // A killed run could not end its open marks: each ends where the hour's recording ends (never
    // before it starts), as a stop would have ended it.
    static const QRegularExpression markFile(QStringLiteral("^\\d{6}\\.smk$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression recording(QStringLiteral("^\\.?\\d{2}(\\d{2})(\\d{2})[a-z](_\\d+)?\\.[a-z0-9]+(\\.wav)?$"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QDir folder(hourFolder);
    const QStringList files = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    QStringList markFiles;
    for (const QString& name : files)
        if (markFile.match(name).hasMatch())
            markFiles << folder.filePath(name);
    if (markFiles.isEmpty())
        return;
    std::vector<std::pair<int, QString>> recordings;   // start in the hour, file
    for (const QString& name : files) {
        const QRegularExpressionMatch m = recording.match(name);
        if (m.hasMatch() && GetAudioTypeFromFile(name) != -1)
            recordings.emplace_back(m.captured(1).toInt() * 60 + m.captured(2).toInt(), folder.filePath(name));
    }
    // The latest segments first: the first one that holds audio ends the recording of the hour.
    std::sort(recordings.begin(), recordings.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    double end = 0;
    for (const auto& [start, path] : recordings) {
        if (end > 0 && start < end - segmentLength)
            break;
        end = std::max(end, start + AVAudio::RecordedSeconds(path));
    }
    for (const QString& path : std::as_const(markFiles)) {
        const MarkFile::ReadResult read = MarkFile::readAll(path);
        for (qsizetype i = 0; i < read.marks.size(); ++i) {
            const CMark& mark = read.marks[i];
            if (mark.fEndTime != 0)
                continue;
            const float at = float(std::clamp(std::max(end, double(mark.fStartTime)), 0.0, 3600.0));
            CMark written;
            if (UpdateSystemMark(mark.MarkType(), path, at, qint32(i + 1), written) == 0)
                WriteDebugLog(QStringLiteral("Recovery: mark %1 of %2 left open, ended at %3 s")
                                  .arg(i + 1)
                                  .arg(path)
                                  .arg(double(at), 0, 'f', 2),
                              dlDetail);
        }
    }
}

void CLogRecorder::writeMissingHourInformation(const CLogInfo& segment)
{
    // A segment killed before its close left its hour without an information file when it was the
    // hour's first: the log processor would never standardise, archive or delete that hour. The
    // points are the ones the segment's close would have written; an existing file is left alone.
    // The writer looks for it and writes it, in order with the log's other files.
    const QString folder = logPath() + QLatin1Char('/') + m_oLog->GetHourFolderLI(segment);
    const QString path = folder + QLatin1Char('/') + m_oLog->GetBaseFileName(segment.HourNumber, 0) +
                         QLatin1String(LogFileNames::kHourInfoExtension);
    CLogInfo hour = segment.Copy();
    hour.SegmentNo = 0;
    m_writer.Run([path, hour, standardHours = m_oLog->StandardHours(), archiveHours = m_oLog->ArchiveHours(),
                  deleteHours = m_oLog->DeleteHours(), segments = m_oLog->NumLogSegmentsPerHour()] {
        const QFileInfo existing(platform::findPathNoCase(path));
        if (existing.exists() || existing.isSymLink())
            return;
        CHourlyInf inf;
        inf.setFilename(path);
        inf.setStandardPoint(std::make_shared<CLogInfo>(hour.AddHours(standardHours + 1)));
        inf.setArchivePoint(std::make_shared<CLogInfo>(hour.AddHours(archiveHours + 1)));
        inf.setDeletePoint(std::make_shared<CLogInfo>(hour.AddHours(deleteHours + 1)));
        inf.setSegmentsInHour(segments);
        if (inf.Save())
            WriteDebugLog(QStringLiteral("Recovery: wrote the missing hour information file ") + path, dlDetail);
        else
            WriteDebugLog(QStringLiteral("ERROR: the hour information file was not written: ") + path, dlDetail);
    });
}
