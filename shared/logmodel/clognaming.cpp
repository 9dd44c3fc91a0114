// CLog: names of day folders, hour folders and segment files, hour action points and the action log.
#include "shared/logmodel/clog.h"

#include "shared/logmodel/logmodelsupport.h"
#include "shared/logmodel/settingsvalue.h"

#include "platform/profile/inifile.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

// Two digits; more when the value needs them, a minus sign before a negative value.
QString twoDigits(qint64 value)
{
    // The sign is added apart from the padding because it would otherwise count toward the width
    // of two: -5 gives "-05", not "-5".
    if (value < 0)
        return QLatin1Char('-') + QStringLiteral("%1").arg(-value, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}


// Rounds to the nearest second, halves to the even one, before hour or segment is worked out. A
// time a fraction short of a boundary therefore counts as past it: 3599.7 becomes 3600, which is
// hour 1.
qint64 wholeSeconds(const SDate& sd)
{
    return qint64(SettingsValue::roundHalfEven(double(sd.Seconds)));
}

// Splits at both separators, so a path written on either system is understood.
QStringList pathParts(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p.split(QLatin1Char('/'));
}

}  // namespace

QString CLog::GetDateFolderLI(const CLogInfo& loginf) const
{
    return GetDateFolder(loginf.DaySerial());
}

QString CLog::GetDateFolder(qint32 iDate) const
{
    return DaySerials::toDate(iDate).toString(QStringLiteral("yyyyMMdd"));
}

QString CLog::GetHourFolderLI(const CLogInfo& loginf) const
{
    return GetHourFolder(loginf.DaySerial(), loginf.HourNumber);
}

QString CLog::GetHourFolder(qint32 iDate, qint16 iHour) const
{
    // The hour folder sits inside the day folder and its last two digits are always "00", so hour
    // 5 of 31 January 2024 gives "20240131/0500".
    return GetDateFolder(iDate) + QLatin1Char('/') + twoDigits(iHour) + QStringLiteral("00");
}

QString CLog::GetHourFolderSD(const SDate& sdFile) const
{
    return GetHourFolder(sdFile.Day, qint16(wholeSeconds(sdFile) / 3600));
}

// Rounds once and takes hour and segment from that same value, so the two cannot disagree at a
// boundary. With 30-second segments, 19845 seconds (05:30:45) gives hour 5 and 1845 / 30 = segment
// 61, named "053030".
QString CLog::GetBaseFileNameSD(const SDate& sdFile) const
{
    const qint64 whole = wholeSeconds(sdFile);
    return GetBaseFileName(qint16(whole / 3600), qint16((whole % 3600) / LogSegmentLength()));
}

QString CLog::GetBaseFileNameLI(const CLogInfo& loginf) const
{
    return GetBaseFileName(loginf.HourNumber, loginf.SegmentNo);
}

QString CLog::GetBaseFileName(qint16 iHour, qint16 iSegment) const
{
    if (iSegment == -1)
        return twoDigits(iHour) + QStringLiteral("????");
    const qint64 length = LogSegmentLength();
    const qint64 start = length * iSegment;
    // Segments of a minute or more count whole minutes per segment, so every segment keeps its own name.
    const qint64 minutes = length >= 60 ? (length / 60) * iSegment : start / 60;
    // For lengths that are not whole minutes the name is a label rather than the start time. With
    // 90-second segments, segment 1 is "0130", but segment 2, which starts at 3:00, is "0200".
    // GetSegmentFromBaseName turns such a name back into its segment.
    return twoDigits(iHour) + twoDigits(minutes) + twoDigits(start % 60);
}

QString CLog::GetHourFileNameLI(const CLogInfo& loginf) const
{
    // Segment 0 starts at zero whatever the segment length, so an hour's file name is the hour
    // followed by "0000", for example "050000".
    return GetBaseFileName(loginf.HourNumber, 0);
}

QString CLog::GetHourFileNameSD(const SDate& sdFile) const
{
    return GetBaseFileName(qint16(LogModelSupport::hourOfDay(sdFile)), 0);
}

QString CLog::GetHourFileName(qint16 iHour) const
{
    return GetBaseFileName(iHour, 0);
}

// Builds each segment's name with GetBaseFileName and compares, instead of calculating from the
// digits, so both directions keep the same rule. With 30-second segments "0330" gives 7; with
// 60-second segments no name matches and the result is -1.
qint16 CLog::GetSegmentFromBaseName(const QString& sMinSec) const
{
    if (sMinSec.size() != 4 || !LogModelSupport::allDigits(sMinSec))
        return -1;
    // A count that was not set yet is taken as 60, the same default the segment length uses.
    const int segments = m_segmentsPerHour > 0 ? m_segmentsPerHour : 60;
    for (int s = 0; s < segments; ++s) {
        // Hour 0 is only a placeholder; its two digits are cut off before the comparison.
        if (GetBaseFileName(0, qint16(s)).mid(2) == sMinSec)
            return qint16(s);
    }
    return -1;
}

std::shared_ptr<CLogInfo> CLog::GetLIFromFileName(const QString& sFileName) const
{
    const QStringList parts = pathParts(sFileName);
    // The last part is the file name and is not examined; the two before it must be the day and
    // hour folders. A path to the hour folder itself needs a trailing separator to be understood.
    if (parts.size() < 3)
        return nullptr;
    const QString hourFolder = parts.at(parts.size() - 2);
    const QString dayFolder = parts.at(parts.size() - 3);
    if (hourFolder.size() != 4 || dayFolder.size() != 8 || !LogModelSupport::allDigits(hourFolder) || !LogModelSupport::allDigits(dayFolder))
        return nullptr;
    const int hour = hourFolder.toInt() / 100;
    if (hour < 0 || hour > 23)
        return nullptr;
    auto info = std::make_shared<CLogInfo>();
    info->setDaySerial(GetDayFromSerial(dayFolder));
    info->HourNumber = qint16(hour);
    info->SegmentNo = 0;
    return info;
}

// Expects yyyymmdd; text of another length or with other characters gives 0 instead of an error.
qint32 CLog::GetDayFromSerial(const QString& sSerial) const
{
    if (sSerial.size() != 8 || !LogModelSupport::allDigits(sSerial))
        return 0;
    return DaySerials::fromParts(sSerial.left(4).toInt(), sSerial.mid(4, 2).toInt(), sSerial.mid(6, 2).toInt());
}

qint16 CLog::GetAudioFileOutputNum(const QString& Filename) const
{
    QString name = pathParts(Filename).constLast();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() != 7)
        LogModelSupport::raise(errNotAudioFile, QStringLiteral("CLog.GetFileOutputNum"), QStringLiteral("Not an audio file"));
    // The seventh character, after the six digits of the base name, is the output's letter in
    // either case: "053000c.mp3" gives 2.
    return qint16(name.at(6).toUpper().unicode() - 65);
}

void CLog::setActionPoint(const QString& Filename, const QString& key, const CLogInfo* point) const
{
    try {
        const QString section = QStringLiteral("ActionDates");
        const double current = SettingsValue::leadingNumber(platform::IniFile::readString(Filename, section, key, QStringLiteral("-1")));
        // A missing file or key also reads as "-1" through the default, so this function never
        // adds a point that was not there.
        if (SettingsValue::roundHalfEven(current) == -1.0)
            return;
        // Without a usable point "-1" is written, and the check above then keeps later calls from
        // changing it.
        QString text = QStringLiteral("-1");
        if (point && point->DaySerial() != -1) {
            const SDate sd = LogModelSupport::adjustSDate(point->GetSDate(LogSegmentLength()));
            // Only the hour is kept: 19800 seconds is 5.5 hours and is stored as "0500".
            const int hour = int(std::floor(double(sd.Seconds) / 3600.0));
            text = DaySerials::toDate(sd.Day).toString(QStringLiteral("yyyyMMdd")) + QLatin1Char(' ') + twoDigits(hour)
                + QStringLiteral("00");
        }
        platform::IniFile::writeString(Filename, section, key, text);
    } catch (const std::exception& e) {
        LogModelSupport::debugLog(QStringLiteral("CLog::Set") + key + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()), dlProcedure);
    }
}

// The three public setters differ only in the key they pass on; setActionPoint holds the shared
// rules.
void CLog::SetStandardPoint(const QString& Filename, const CLogInfo* oLogInf, const CLogInfo* oStandardPoint) const
{
    Q_UNUSED(oLogInf)
    setActionPoint(Filename, QStringLiteral("StandardAudioAt"), oStandardPoint);
}

void CLog::SetArchivePoint(const QString& Filename, const CLogInfo* oLogInf, const CLogInfo* oArchivePoint) const
{
    Q_UNUSED(oLogInf)
    setActionPoint(Filename, QStringLiteral("ArchiveAudioAt"), oArchivePoint);
}

void CLog::SetDeletePoint(const QString& Filename, const CLogInfo* oLogInf, const CLogInfo* oDeletePoint) const
{
    Q_UNUSED(oLogInf)
    setActionPoint(Filename, QStringLiteral("DeleteAudioAt"), oDeletePoint);
}

void CLog::AddToServerLog(const QString& Path, const QString& chEvent, const QString& FileQualifier) const
{
    // Runs the prepared write at once, so this form does touch the disk on the calling thread.
    AddToServerLogLater(Path, chEvent, FileQualifier)();
}

std::function<void()> CLog::AddToServerLogLater(const QString& Path, const QString& chEvent,
                                                const QString& FileQualifier, bool makeHourFolder) const
{
    // An empty path still returns something callable, so callers can run the result without
    // testing it.
    if (Path.isEmpty())
        return [] {};
    QString qualifier = FileQualifier;
    // The qualifier becomes part of the file name, and a separator or ".." could lead out of the
    // hour folder. It is dropped, but the line is still written, to the unqualified file.
    if (qualifier.contains(QLatin1Char('/')) || qualifier.contains(QLatin1Char('\\')) || qualifier.contains(QLatin1String(".."))) {
        LogModelSupport::debugLog(QStringLiteral("AddToServerLog: file qualifier ignored"), dlProcedure);
        qualifier.clear();
    }
    // The clock is read once for folder, file and time stamp. A line made at 05:59:59 and written
    // after six still lands in the 0500 folder.
    const SDate now = LogModelSupport::currentSDate();
    const qint16 hour = qint16(LogModelSupport::hourOfDay(now));
    QString relative = GetHourFolder(now.Day, hour) + QLatin1Char('/') + GetHourFileName(hour);
    if (!qualifier.isEmpty())
        relative += QLatin1Char('.') + qualifier;
    relative += QLatin1String(LogFileNames::kActionLogExtension);
    // Everything is captured by value and the log object is not, so the write may run after the
    // log has gone.
    return [Path, relative, makeHourFolder, line = LogModelSupport::timeText(now.Seconds) + QLatin1Char(' ') + chEvent] {
        try {
            const QString folder = platform::findPathNoCase(Path);
            // The log folder itself is never created here; when it is missing the line is dropped
            // silently.
            if (!QFileInfo(folder).isDir())
                return;
            if (makeHourFolder) {
                const QString hourFolder = platform::findPathNoCase(folder + QLatin1Char('/') + QFileInfo(relative).path());
                // Creates the day folder too if needed. A failure is only reported, and the append
                // below is still tried.
                if (!QFileInfo(hourFolder).isDir() && !QDir().mkpath(hourFolder))
                    LogModelSupport::debugLog(QStringLiteral("AddToServerLog: the hour folder cannot be made: ") + hourFolder,
                                              dlProcedure);
            }
            // The path is looked up again here because the hour folder may only just have been
            // made.
            LogModelSupport::appendLine(platform::findPathNoCase(folder + QLatin1Char('/') + relative), line);
        } catch (const std::exception& e) {
            LogModelSupport::debugLog(QStringLiteral("AddToServerLog failed: ") + QString::fromUtf8(e.what()), dlProcedure);
        } catch (...) {
            LogModelSupport::debugLog(QStringLiteral("AddToServerLog failed"), dlProcedure);
        }
    };
}
