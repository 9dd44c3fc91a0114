// Rewrites the action points of a log's recorded hours after its storage periods changed.
#include "capture/logsettings/core/retroactiveperiods.h"

#include "shared/general/bdgeneral.h"
#include "shared/logmodel/chourlyinf.h"
#include "shared/logmodel/clog.h"
#include "platform/profile/filelock.h"
#include "platform/profile/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <climits>

namespace {

const QByteArray kKeys[3] = {"StandardAudioAt", "ArchiveAudioAt", "DeleteAudioAt"};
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

// Replaces file by bytes through a temporary in its folder. No fsync per file: a year holds thousands of
// them; the walk syncs the file system once at its end. A reader sees the old or the new file whole.
bool replaceFile(const QString& file, const QByteArray& bytes)
{
    const QFileInfo info(file);
    const QString temp = info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".retro");
    const QByteArray tempName = QFile::encodeName(temp);
    ::unlink(tempName.constData());
    struct stat st {};
    const mode_t mode = ::stat(QFile::encodeName(file).constData(), &st) == 0 ? (st.st_mode & 0777) : 0644;
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    ::fchmod(fd, mode);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += w;
    }
    ::close(fd);
    if (done != bytes.size() || ::rename(tempName.constData(), QFile::encodeName(file).constData()) != 0) {
        ::unlink(tempName.constData());
        return false;
    }
    return true;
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
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    for (const QString& day : subfolders(logFolder, isDayFolderName)) {
        const QString dayPath = logFolder + QLatin1Char('/') + day;
        for (const QString& hour : subfolders(dayPath, isHourFolderName)) {
            // A slow disk may take long over one day's files: the event loop gets a turn within that too.
            if (yieldTurn && sinceTurn.elapsed() >= 25) {
                yieldTurn();
                sinceTurn.restart();
            }
            const QString hourPath = dayPath + QLatin1Char('/') + hour;
            const QString file = hourFileIn(hourPath, hour);
            if (file.isEmpty())
                continue;
            const QFileInfo info(file);
            if (info.isSymLink() || !info.isFile() || info.size() > kMaxInfBytes) {
                ++result.skipped;
                WriteDebugLog(QStringLiteral("Retroactive periods: skipped ") + file, dlProcedure);
                continue;
            }
            platform::FileLock lock(file);   // the log processor writes these files too
            const auto read = platform::RegularFile::read(file, kMaxInfBytes);
            QList<QByteArray> lines = read.data.split('\n');
            int keyLine[3] = {-1, -1, -1};
            QString texts[3];
            bool inDates = false;
            for (int i = 0; i < lines.size(); ++i) {
                const QByteArray t = lines[i].trimmed();
                if (t.startsWith('[')) {
                    inDates = t.mid(1, t.indexOf(']') - 1).trimmed().toLower() == "actiondates";
                    continue;
                }
                const qsizetype eq = t.indexOf('=');
                if (!inDates || eq <= 0)
                    continue;
                const QByteArray key = t.left(eq).trimmed().toLower();
                for (int k = 0; k < 3; ++k) {
                    if (keyLine[k] < 0 && key == kKeys[k].toLower()) {
                        keyLine[k] = i;
                        texts[k] = QString::fromLatin1(t.mid(eq + 1));
                    }
                }
            }
            bool wellFormed = read.status == platform::RegularFile::Status::Ok;
            for (int k = 0; k < 3; ++k)
                wellFormed = wellFormed && keyLine[k] >= 0 && IsWellFormedPoint(texts[k]);
            const auto position = log.GetLIFromFileName(file);
            if (!wellFormed || !position) {
                ++result.skipped;
                WriteDebugLog(QStringLiteral("Retroactive periods: a point is missing or malformed, left as it is: ") +
                                  file, dlProcedure);
                continue;
            }
            const qint32 hours[3] = {log.StandardHours(), log.ArchiveHours(), log.DeleteHours()};
            bool changed = false;
            try {
                for (int k = 0; k < 3; ++k) {
                    if (texts[k].trimmed() == QLatin1String("-1"))
                        continue;   // done or not needed: never scheduled again
                    // The recorder dates a closed hour from its start plus the period plus one hour.
                    const CLogInfo due = position->AddHours(qint32(std::min<qint64>(qint64(hours[k]) + 1, INT32_MAX)));
                    const QByteArray value = CHourlyInf::FormatActionPoint(&due).toLatin1();
                    QByteArray& line = lines[keyLine[k]];
                    const bool cr = line.endsWith('\r');
                    const QByteArray rebuilt = line.left(line.indexOf('=') + 1) + value + (cr ? "\r" : "");
                    changed = changed || rebuilt != line;
                    line = rebuilt;
                }
            } catch (const std::exception&) {
                ++result.skipped;   // a period beyond the calendar: this hour keeps its dates
                continue;
            }
            if (!changed || replaceFile(file, lines.join('\n')))
                ++result.rewritten;
            else
                ++result.skipped;
        }
        if (yieldTurn) {
            yieldTurn();
            sinceTurn.restart();
        }
    }
    if (result.rewritten > 0) {
        const int fd = ::open(QFile::encodeName(logFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }
    return result;
}
