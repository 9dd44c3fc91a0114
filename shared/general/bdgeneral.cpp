// The general module: debug log writer, exception names and crash filter, process memory,
// exclusive temporary files and text into fixed byte arrays.
#include "shared/general/bdgeneral.h"

#include "platform/clock/clock.h"
#include "platform/crash/crashhandler.h"
#include "platform/profile/ansi.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/systeminformation.h"
#include "shared/general/debuglogthread.h"
#include "shared/general/settingskeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lines end as in every text file the system writes, also the crash handler's line.
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

struct DebugState {
    QMutex mutex;
    int nesting = 0;
    bool lookedUp = false;
    bool defaultFolderOnly = false;
    QString programName;
    QString lastLogFile;
};

DebugState& state()
{
    static DebugState s;
    return s;
}

QString programFileBaseName()
{
    QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (path.isEmpty() && QCoreApplication::instance())
        path = QCoreApplication::applicationFilePath();
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString programTitle()
{
    if (QCoreApplication::instance() && !QCoreApplication::applicationName().isEmpty())
        return QCoreApplication::applicationName();
    return DebugLog::programName();
}

QString defaultDebugFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    // Made (mode 0700) by the debug log's thread as it writes there.
    return base + QStringLiteral("/arvo/debug/");
}

QString withSeparator(const QString& folder)
{
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder;
    return folder + QLatin1Char('/');
}

// Caller holds the state mutex. *own: the folder is the program's default one (its own, made
// private when missing).
QString resolveFolderLocked(DebugState& s, bool* own = nullptr)
{
    if (own)
        *own = true;
    if (s.defaultFolderOnly)
        return defaultDebugFolder();
    QString folder = GeneralUtilities::DebugPath();
    if (folder.isEmpty() && !s.lookedUp) {
        s.lookedUp = true;
        const QString value =
            RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, SettingsKeys::kCompanyKey,
                                       QStringLiteral("DebugPath"), QString());
        if (!value.isEmpty()) {
            folder = withSeparator(value);
            GeneralUtilities::SetDebugPath(folder);
        }
    }
    if (folder.isEmpty())
        return defaultDebugFolder();
    if (own)
        *own = false;
    return withSeparator(folder);
}

// The folder without its closing separators (a slash or a backslash); the root stays "/".
QString folderWithoutSeparator(const QString& folder)
{
    QString dir = folder;
    while (dir.size() > 1 && (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))))
        dir.chop(1);
    return dir;
}

// The path of the log file name inside folder, exactly the file that appendNoFollow writes, so
// that the crash handler appends its last line to the same file.
QString logFilePath(const QString& folder, const QString& name)
{
    const QString dir = folderWithoutSeparator(folder);
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

}  // namespace

namespace DebugLog {

int nestingLevel()
{
    QMutexLocker lock(&state().mutex);
    return state().nesting;
}

void resetState()
{
    DebugLogThread::forgetLost();
    QMutexLocker lock(&state().mutex);
    state().nesting = 0;
    platform::CrashHandler::setIndent(0);
    state().lookedUp = false;
    state().lastLogFile.clear();
}

QString currentFolder()
{
    bool own = false;
    QString folder;
    {
        QMutexLocker lock(&state().mutex);
        folder = resolveFolderLocked(state(), &own);
    }
    // Its callers write there themselves: the program's own folder is made (never on an event
    // loop whose state folder may not answer).
    if (own)
        DebugLogThread::makePrivateFolders(QFile::encodeName(folderWithoutSeparator(folder)));
    return folder;
}

QString fileNameFor(const QDate& day)
{
    return programName() + QLatin1Char('.') + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

QString formatLine(const QTime& time, int nesting, const QString& text, bool withMemory, qint64 workingSet,
                   qint64 pageFileUsage)
{
    QString line = time.toString(QStringLiteral("hh:mm:ss"));
    if (withMemory) {
        line += QLatin1Char(' ') + GeneralUtilities::PadLeft(QString::number(workingSet), 10);
        line += QLatin1Char(' ') + GeneralUtilities::PadLeft(QString::number(pageFileUsage), 10);
    }
    line += QString(4 * qMax(0, nesting), QLatin1Char(' '));
    line += QLatin1Char(' ');
    line += text;
    return line;
}

void setProgramName(const QString& name)
{
    QMutexLocker lock(&state().mutex);
    state().programName = name;
}

QString programName()
{
    QMutexLocker lock(&state().mutex);
    if (state().programName.isEmpty())
        state().programName = programFileBaseName();
    return state().programName;
}

void setDefaultFolderOnly(bool on)
{
    QMutexLocker lock(&state().mutex);
    state().defaultFolderOnly = on;
}

bool flush(int ms)
{
    return DebugLogThread::flush(ms);
}

}  // namespace DebugLog

namespace {
// A line asked for while a line is being written on the same thread (the settings store or the
// file layer reporting a refusal met on the way) would lock the log again: it waits, and is
// written once the first line is done. Lines that writing those gives rise to are dropped.
struct NestedLine {
    QString text;
    int level;
    int nesting;
};
thread_local int t_writeDepth = 0;
thread_local QList<NestedLine> t_nestedLines;

void writeDebugLine(const QString& text, int level, int nesting);
}  // namespace

void WriteDebugLog(const QString& text, int level, int nesting)
{
    if (t_writeDepth > 0) {
        if (t_writeDepth == 1)
            t_nestedLines.append({text, level, nesting});
        return;
    }
    ++t_writeDepth;
    writeDebugLine(text, level, nesting);
    const QList<NestedLine> nested = std::exchange(t_nestedLines, {});
    ++t_writeDepth;
    for (const NestedLine& l : nested)
        writeDebugLine(l.text, l.level, l.nesting);
    t_writeDepth = 0;
}

namespace {
void writeDebugLine(const QString& text, int level, int nesting)
{
    try {
        const int d = GeneralUtilities::DebugLevel();
        if (d == 0)
            return;
        if (d != -1) {
            const int effective = level == dlDetail ? dlProcedure : level;
            if (effective > d)
                return;
        }
        const QString program = DebugLog::programName();
        DebugState& s = state();
        QMutexLocker lock(&s.mutex);
        if (nesting == 2)
            s.nesting = qMax(0, s.nesting - 1);
        else if (nesting == 3)
            s.nesting = 0;

        bool ownFolder = false;
        const QString folder = resolveFolderLocked(s, &ownFolder);
        const QDateTime now = platform::Clock::now();
        const QString name = program + QLatin1Char('.') + now.date().toString(QStringLiteral("yyyyMMdd"))
                             + QStringLiteral(".log");
        qint64 workingSet = 0;
        qint64 pageFile = 0;
        const bool withMemory = d >= dlBuffer && SystemInformation::VersionInfo().PlatformId == 2;
        if (withMemory)
            GetProcessMemory(workingSet, pageFile);
        const QString line = DebugLog::formatLine(now.time(), s.nesting, text, withMemory, workingSet, pageFile);

        const QString path = logFilePath(folder, name);
        if (path != s.lastLogFile) {
            s.lastLogFile = path;
            platform::CrashHandler::setLineEnd(kLineEnd);
            platform::CrashHandler::setLogFile(path);
        }
        // Written by the debug log's own thread: the folder may not answer, and the caller goes on.
        DebugLogThread::give({QFile::encodeName(folderWithoutSeparator(folder)), QFile::encodeName(name),
                              platform::Ansi::fromUnicode(line) + kLineEnd,
                              now.time().toString(QStringLiteral("hh:mm:ss")).toLatin1(), ownFolder});

        if (nesting == 1)
            ++s.nesting;
        // A crash line is indented like the line that would have followed.
        platform::CrashHandler::setIndent(s.nesting);
    } catch (...) {
        // The debug log never fails its caller.
    }
}
}  // namespace

QString ExceptionName(quint32 code)
{
    return platform::exceptionName(code);
}

void InstallExceptionFilter()
{
    platform::CrashHandler::install();
    if (GeneralUtilities::DebugLevel() == 0)
        return;
    // Point the handler at today's log even before the first line of the day is written.
    const QString name = DebugLog::fileNameFor(platform::Clock::now().date());
    QMutexLocker lock(&state().mutex);
    // Only named: the folder is the debug log's thread's to make.
    const QString path = logFilePath(resolveFolderLocked(state()), name);
    state().lastLogFile = path;
    platform::CrashHandler::setLineEnd(kLineEnd);
    platform::CrashHandler::setLogFile(path);
}

void RemoveExceptionFilter()
{
    platform::CrashHandler::remove();
}

void MyExceptionFilter(quint32 code)
{
    WriteDebugLog(QStringLiteral("CRITICAL ERROR: ") + ExceptionName(code), dlDetail, 0);
    DebugLogThread::flush(DebugLogThread::kEndWaitMs);
    // The process state cannot be trusted after a fatal fault: end it rather than go on.
    std::_Exit(3);
}

void GetProcessMemory(qint64& workingSet, qint64& pageFileUsage)
{
    workingSet = 0;
    pageFileUsage = 0;
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    qint64 anon = 0;
    qint64 swap = 0;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const int colon = raw.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = raw.left(colon);
        const qint64 kb = raw.mid(colon + 1).trimmed().split(' ').value(0).toLongLong();
        if (key == "VmRSS")
            workingSet = kb * 1024;
        else if (key == "RssAnon")
            anon = kb * 1024;
        else if (key == "VmSwap")
            swap = kb * 1024;
    }
    pageFileUsage = anon + swap;
}

QString GetTempFile(const QString& folder, const QString& extension)
{
    WriteDebugLog(QStringLiteral("Start GetTempFile"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("Assign a string"), dlDetail);
    QString dir = folder.trimmed();
    if (dir.isEmpty()) {
        WriteDebugLog(QStringLiteral("Get the user's temp path"), dlDetail);
        dir = QDir::tempPath().trimmed();
        if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
            GeneralUtilities::CustomMessageBox(
                QStringLiteral("Error getting a temporary file name :") + QString::number(ENOENT),
                {QStringLiteral("OK")}, QString(), 16);
            WriteDebugLog(QStringLiteral("End GetTempFile"), dlProcedure, 2);
            return QString();
        }
    }

    WriteDebugLog(QStringLiteral("AlphaNum the app.title"), dlDetail);
    QString prefix;
    for (const QChar c : programTitle().toUpper()) {
        if (c.isLetterOrNumber() && c.unicode() < 128)
            prefix += c;
        if (prefix.size() == 3)
            break;
    }

    QString ext = extension.trimmed();
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    if (ext.isEmpty() || ext.compare(QStringLiteral("TMP"), Qt::CaseInsensitive) == 0)
        ext = QStringLiteral("tmp");
    if (ext.contains(QLatin1Char('/')) || ext.contains(QLatin1Char('\\')) || ext.contains(QChar(0))
        || ext.contains(QStringLiteral(".."))) {
        WriteDebugLog(QStringLiteral("Exit GetTempFile (invalid extension)"), dlProcedure, 2);
        return QString();
    }

    WriteDebugLog(QStringLiteral("Call GetTempFilename"), dlDetail);
    const QDir base(dir);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint32 unique = QRandomGenerator::system()->bounded(0x1000000u);
        const QString name = prefix + QStringLiteral("%1").arg(unique, 6, 16, QLatin1Char('0')).toUpper()
                             + QLatin1Char('.') + ext;
        const QString path = QDir::cleanPath(base.filePath(name));
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            ::close(fd);
            WriteDebugLog(QStringLiteral("Process the return"), dlDetail);
            WriteDebugLog(QStringLiteral("End GetTempFile"), dlProcedure, 2);
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    WriteDebugLog(QStringLiteral("End GetTempFile"), dlProcedure, 2);
    return QString();
}

void StringToByteArray(char* bytes, int size, const QString& text)
{
    if (!bytes || size <= 0)
        return;
    const QByteArray ansi = platform::Ansi::fromUnicode(text);
    for (int i = 0; i < size; ++i)
        bytes[i] = i < ansi.size() ? ansi.at(i) : '\0';
}
