// Rewrites the action points of a log's recorded hours after its storage periods changed.
#include "capture/logsettings/core/retroactiveperiods.h"

#include "shared/general/bdgeneral.h"
#include "shared/logmodel/chourlyinf.h"
#include "shared/logmodel/clog.h"
#include "platform/profile/inifile.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <climits>

namespace {

const QString kDates = QStringLiteral("ActionDates");
const qint64 kMaxInfBytes = 64 * 1024;   // an hour file is a few hundred bytes

bool isDayFolderName(const QString& name)
{
    if (name.size() != 8)
        return false;
    for (QChar c : name)
        if (!c.isDigit())
            return false;
    return QDate(name.left(4).toInt(), name.mid(4, 2).toInt(), name.mid(6, 2).toInt()).isValid();
}

bool isHourFolderName(const QString& name)
{
    if (name.size() != 4 || !name.endsWith(QLatin1String("00")))
        return false;
    for (QChar c : name)
        if (!c.isDigit())
            return false;
    return name.left(2).toInt() <= 23;
}

// The real folders (no links) inside folder whose names pass the test, in name order.
QStringList subfolders(const QString& folder, bool (*test)(const QString&))
{
    QStringList names;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& e : entries)
        if (!e.isSymLink() && e.isDir() && test(e.fileName()))
            names << e.fileName();
    return names;
}

// The hour file of an hour folder as it is spelt there (a log copied from Windows may say ".INF").
QString hourFileIn(const QString& hourFolder, const QString& hourName)
{
    const QString wanted = hourName + QStringLiteral("00.inf");
    const QFileInfoList files = QDir(hourFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& f : files)
        if (f.fileName().compare(wanted, Qt::CaseInsensitive) == 0)
            return f.filePath();
    return QString();
}

}  // namespace

bool RetroactivePeriods::IsWellFormedPoint(const QString& text)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("-1"))
        return true;
    if (t.isEmpty())
        return false;
    const auto p = CHourlyInf::ParseActionPoint(t);
    return p && p->DaySerial() != -1;
}

RetroactivePeriods::Result RetroactivePeriods::Apply(const QString& logFolder, const CLog& log,
                                                     const std::function<void()>& yieldTurn)
{
    Result result;
    const QFileInfo root(logFolder);
    if (logFolder.isEmpty() || !root.isDir())
        return result;
    const QString missing = QStringLiteral("\x01missing");
    for (const QString& day : subfolders(logFolder, isDayFolderName)) {
        const QString dayPath = logFolder + QLatin1Char('/') + day;
        for (const QString& hour : subfolders(dayPath, isHourFolderName)) {
            const QString hourPath = dayPath + QLatin1Char('/') + hour;
            const QString file = hourFileIn(hourPath, hour);
            if (file.isEmpty())
                continue;
            const QFileInfo info(file);
            if (info.isSymLink() || !info.isFile() || info.size() > kMaxInfBytes) {
                ++result.skipped;
                WriteDebugLog(QStringLiteral("Retroactive periods: skipped ") + file, 5);
                continue;
            }
            const QString texts[3] = {
                platform::IniFile::readString(file, kDates, QStringLiteral("StandardAudioAt"), missing),
                platform::IniFile::readString(file, kDates, QStringLiteral("ArchiveAudioAt"), missing),
                platform::IniFile::readString(file, kDates, QStringLiteral("DeleteAudioAt"), missing),
            };
            bool wellFormed = true;
            for (const QString& t : texts)
                wellFormed = wellFormed && t != missing && IsWellFormedPoint(t);
            const auto position = log.GetLIFromFileName(file);
            if (!wellFormed || !position) {
                ++result.skipped;
                WriteDebugLog(QStringLiteral("Retroactive periods: a point is missing or malformed, left as it is: ") +
                                  file, 5);
                continue;
            }
            CHourlyInf inf;
            inf.setFilename(file);
            try {
            // The recorder dates a closed hour from its start plus the period plus one hour.
            auto moved = [&](const std::shared_ptr<CLogInfo>& point, qint32 hours) {
                if (!point || point->DaySerial() == -1)
                    return point;
                return std::make_shared<CLogInfo>(position->AddHours(qint32(std::min<qint64>(qint64(hours) + 1, INT32_MAX))));
            };
            inf.setStandardPoint(moved(inf.StandardPoint(), log.StandardHours()));
            inf.setArchivePoint(moved(inf.ArchivePoint(), log.ArchiveHours()));
            inf.setDeletePoint(moved(inf.DeletePoint(), log.DeleteHours()));
            } catch (const std::exception&) {
                // A period beyond the calendar: this hour keeps its dates.
                ++result.skipped;
                continue;
            }
            if (inf.Save())
                ++result.rewritten;
            else
                ++result.skipped;
        }
        if (yieldTurn)
            yieldTurn();
    }
    return result;
}
