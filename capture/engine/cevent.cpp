// A recording segment: computing its place, opening, writing, closing and the hour's action dates.
#include "capture/engine/cevent.h"
#include "shared/logmodel/logsettingsgroups.h"

#include "capture/engine/audiofilelength.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/codecfilesupport.h"
#include "shared/audiofiles/indirectconversions.h"
#include "shared/audiofiles/multimediaapi.h"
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
#include <QRegularExpression>

#include <cmath>

namespace {

bool debugWanted(int level)
{
    const int d = GeneralUtilities::DebugLevel();
    if (d == 0)
        return false;
    if (d == -1)
        return true;
    return d >= (level == -1 ? 5 : level);
}

// A leading number of a text, as the system reads numbers out of stored texts ("5s" is 5, "x" is 0).
float leadingNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(0).trimmed().toFloat() : 0.0f;
}

}  // namespace

CEvent::CEvent(QObject* parent)
    : QObject(parent)
{
    WriteDebugLog(QStringLiteral("Start CEvent::Initialise"), 10);
    WriteDebugLog(QStringLiteral("End CEvent::Initialise"), 10);
}

CEvent::~CEvent()
{
    WriteDebugLog(QStringLiteral("Start CEvent::Terminate"), 10);
    for (const auto& f : m_files)
        if (f && f->Parent() == this)
            f->setParent(nullptr);
    WriteDebugLog(QStringLiteral("End CEvent::Terminate"), 10);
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
    return leadingNumber(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Brindle\\Arvo v4"),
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
    emit NonFatalErrorRaised(err);
}

void CEvent::GetNextEvent(const SDate& sdStartAfter)
{
    const int perHour = m_log ? std::max<int>(1, m_log->NumLogSegmentsPerHour()) : 60;
    const double length = 3600.0 / perHour;
    // Boundary number counted from midnight; computed as 3600 * k / perHour so that hour
    // boundaries come out exact, and always strictly after the given time.
    qint64 k = qint64(std::floor(double(sdStartAfter.Seconds) / length)) + 1;
    while (3600.0 * double(k) / perHour <= double(sdStartAfter.Seconds))
        ++k;
    qint32 day = sdStartAfter.Day;
    double seconds = 3600.0 * double(k) / perHour;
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

QString CEvent::plannedFileName(const QString& path, qint32 iOutput) const
{
    const auto& format = m_formats[size_t(iOutput)];
    const QString folder = path + QLatin1Char('/') + m_log->GetHourFolderLI(loginf) + QLatin1Char('/');
    const QString base = m_log->GetBaseFileNameLI(loginf) + QChar(QLatin1Char('a').unicode() + iOutput);
    const QString ext = GetFormatExtension(format ? format->FormatType() : 2);
    QString name = folder + base + QLatin1Char('.') + ext;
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
    WriteDebugLog(QStringLiteral("Start CEvent.PrepareEvent"), 5, 1);
    EventReady = true;
    const QString path = logPath();
    for (qint32 n = 0; n < OutputFormatCount(); ++n) {
        const auto& file = m_files[size_t(n)];
        if (!file)
            continue;
        try {
            if (!file->AudioFileName().isEmpty())
                file->CloseAudioFile();
            WaveFormatRecord mem = m_memFormat;
            mem.cbSize = 20;   // PCM does not use it; kept as the capture format describes it
            file->setMemFormat(mem);
        } catch (const RaisedError& e) {
            WriteDebugLog(QStringLiteral("ERROR: ") + e.Description, -1);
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
        try {
            const QString name = plannedFileName(path, n);
            m_fileNames[size_t(n)] = name;
            WriteDebugLog(QStringLiteral("Opening ") + name, -1);
            const qint32 r = file->OpenAudioFile(name, fmWrite);
            if (r != 0) {
                CBDErr err;
                err.LoadInfo(r, QString(), QStringLiteral("Error opening file: ") + name, QString(), 0);
                raiseError(err);
                EventReady = false;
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
        WriteDebugLog(QStringLiteral("Prepare failed.  Try again in 10 secs"), -1);
        sdPrepare = DateTimeUtilities::AddSeconds(10, DateTimeUtilities::Now());
    } else {
        WriteDebugLog(QStringLiteral("Raise Prepared Event"), -1);
        emit EventPrepared();
    }
    WriteDebugLog(QStringLiteral("End CEvent.PrepareEvent"), 5, 2);
}

void CEvent::CloseFilesOnly()
{
    for (const auto& file : m_files) {
        if (!file || !file->AudioOpen())
            continue;
        try {
            file->CloseAudioFile();
        } catch (const std::exception& e) {
            WriteDebugLog(QStringLiteral("ERROR: ") + QString::fromLocal8Bit(e.what()), -1);
        }
    }
    EventReady = false;
    EventActive = false;
}

void CEvent::CloseEvent()
{
    WriteDebugLog(QStringLiteral("Start CEvent.CloseEvent"), 5, 1);
    const QString path = logPath();
    WriteDebugLog(QStringLiteral("Check Filesizes"), -1);
    QString shortFiles;
    const qint16 segmentLength = m_log ? m_log->LogSegmentLength() : 60;
    for (qint32 n = 0; n < OutputFormatCount(); ++n) {
        const auto& file = m_files[size_t(n)];
        if (!file || !file->AudioOpen())
            continue;
        try {
            const auto& format = m_formats[size_t(n)];
            const float tolerance = LengthTolerance(format ? format->FormatType() : 2);
            auto* indirect = dynamic_cast<CodecFileBase*>(file.get());
            if (indirect && indirect->WritingIndirect()) {
                // The temporary WAV closes now; its conversion runs beside the recording, and the
                // converted file is measured when it is there.
                qint32 closed = 0;
                if (auto conversion = indirect->CloseAudioFileLater(&closed)) {
                    emit ConversionQueued(std::move(conversion), tolerance);
                    continue;
                }
            } else {
                file->CloseAudioFile();
            }
            QString name = m_fileNames[size_t(n)];
            if (name.isEmpty())
                name = file->AudioFileName();
            if (!AVAudio::CheckAudioFileLength(name, float(segmentLength), tolerance)) {
                WriteDebugLog(QStringLiteral("CAUTION: ") + name + QStringLiteral(" is shorter than ") +
                                  QString::number(segmentLength),
                              -1);
                shortFiles += name + QStringLiteral("\r\n");
            }
        } catch (const RaisedError& e) {
            WriteDebugLog(QStringLiteral("ERROR: ") + e.Description, -1);
        } catch (const std::exception& e) {
            WriteDebugLog(QStringLiteral("ERROR: ") + QString::fromLocal8Bit(e.what()), -1);
        }
    }
    if (!shortFiles.isEmpty()) {
        WriteDebugLog(QStringLiteral("Some files were short"), -1);
        CBDErr err;
        err.LoadInfo(0, QString(), WrongLengthText(StartText(), shortFiles), QString(), 0);
        raiseError(err);
    }
    try {
        if (m_log) {
            WriteDebugLog(QStringLiteral("Update the INF file"), -1);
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
            if (!inf->Save())
                WriteDebugLog(QStringLiteral("ERROR: the hour information file was not written: ") + inf->Filename(), -1);
            WriteDebugLog(QStringLiteral("Update LastLog time"), -1);
            m_log->LastLog = loginf.Copy();
            m_log->SaveLog(path, LogSettings::LastLog);
            if (m_log->FirstLog.DaySerial() == 0) {
                WriteDebugLog(QStringLiteral("No FirstLog time exists so set this one too"), -1);
                m_log->FirstLog = loginf.Copy();
                m_log->SaveLog(path, LogSettings::FirstLog);
            }
        }
    } catch (const RaisedError& e) {
        WriteDebugLog(QStringLiteral("ERROR: ") + e.Description, -1);
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("ERROR: ") + QString::fromLocal8Bit(e.what()), -1);
    }
    EventActive = false;
    EventReady = false;
    emit EventClosed();
    WriteDebugLog(QStringLiteral("End CEvent.CloseEvent"), 5, 2);
}

void CEvent::WriteAudioData(const void* pBuffer, qint32 lLength)
{
    const bool trace = debugWanted(5);
    for (size_t n = 0; n < m_files.size(); ++n) {
        IAudioFile* file = m_files[n].get();
        if (!file || !file->AudioOpen())
            continue;
        if (trace)
            WriteDebugLog(QStringLiteral("Call WriteAudioData for output ") + QString::number(n), 5);
        file->WriteAudioData(pBuffer, lLength);
    }
}

void CEvent::BufLenSecs(double dSeconds)
{
    for (const auto& file : m_files) {
        if (!file)
            continue;
        if (auto format = std::dynamic_pointer_cast<IAudioFormat>(file); format && format->FormatType() == -1)
            continue;
        file->setBufLenSecs(dSeconds);
    }
}

void CEvent::NonFatalError(const CBDErr& oWarning)
{
    CBDErr copy = oWarning;
    emit NonFatalErrorRaised(copy);
}
