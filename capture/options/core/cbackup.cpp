// Settings backup, expiry and restore.
#include "capture/options/core/cbackup.h"

#include "capture/options/core/privatecopy.h"

#include "platform/clock/clock.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/offloop.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/capturefolders.h"
#include "shared/general/settingskeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Saves dated copies of the capture settings, deletes old ones and brings a chosen one back. A
// backup exports the capture key on the caller's thread, lets a worker write the folder, and
// records the new name in the ProtectedBackups list only when the worker succeeded. Expiry leaves
// the folders named in that list alone. A restore runs the other way: a worker reads the export,
// the caller's thread replaces the key, and a second worker job copies the data folders back.
// Failures of a backup or restore end up in m_lastError and the debug log.
const QString kNameFormat = QStringLiteral("yyyyMMdd HHmmss");
// The largest export readExport accepts; a file of exactly 16 MiB still passes.
constexpr qint64 kMaxExportBytes = 16 * 1024 * 1024;

// The local static is made on the first call, so a chooser can be installed without depending on
// the order in which globals are set up. It starts empty, so it has to be tested before it is
// called.
CBackup::FolderChooser& chooser()
{
    static CBackup::FolderChooser c;
    return c;
}

// Kept in the same way as chooser. While it is empty, a refused restore is told only by LastError
// and the log.
CBackup::NoticeHandler& notice()
{
    static CBackup::NoticeHandler n;
    return n;
}

QString backupKey() { return SettingsKeys::kBackupKey; }

// The export of a backup folder, read as a regular file of sensible size; "" with a reason otherwise.
QString readExport(const QString& folder, QString& reason)
{
    const QString file = folder + QLatin1Char('/') + QLatin1String(CBackup::kExportName);
    // The open itself refuses a link in place of the export and returns at once for a FIFO, which
    // the S_ISREG test then rejects.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = QStringLiteral("no readable ") + QLatin1String(CBackup::kExportName);
        return QString();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxExportBytes) {
        ::close(fd);
        reason = QLatin1String(CBackup::kExportName) + QStringLiteral(" is not a settings export");
        return QString();
    }
    QFile in;
    QByteArray bytes;
    if (in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        bytes = in.readAll();
    else
        ::close(fd);
    // Also catches a read that gave nothing, since empty bytes lack the header. A result that is
    // not empty has therefore passed both tests.
    if (bytes.contains('\0') || !bytes.startsWith("Arvo registry 1")) {
        reason = QLatin1String(CBackup::kExportName) + QStringLiteral(" is not a settings export");
        return QString();
    }
    return QString::fromUtf8(bytes);
}

// The two fields are separate because a backup can fail after its folder was made.
struct Written {
    bool folderMade = false;
    QString failure;   // "" when the backup is whole
};

// A backup's folder, its export and its copies of the data folders, on whatever thread may wait.
Written writeBackup(const QString& root, const QString& folder, const QByteArray& exported, const QStringList& sources)
{
    Written w;
    // The root comes first because the backup's folder lies inside it. These calls return a
    // failure text, empty when they succeed.
    w.failure = PrivateCopy::makeFolder(root);
    if (w.failure.isEmpty())
        w.failure = PrivateCopy::makeFolder(folder);
    if (!w.failure.isEmpty())
        return w;
    w.folderMade = true;
    w.failure = PrivateCopy::writeFile(folder + QLatin1Char('/') + QLatin1String(CBackup::kExportName), exported);
    for (const QString& source : sources) {
        // The first failure is kept and stops further copying. A source folder that does not exist
        // is passed over without failing the backup.
        if (w.failure.isEmpty() && PrivateCopy::isRealFolder(source))
            w.failure = PrivateCopy::copyFolderInto(source, folder);
    }
    return w;
}

struct Restored {
    QString text;     // the export; "" with reason when the folder holds none
    QString reason;
};

} // namespace

void CBackup::SetFolderChooser(FolderChooser c) { chooser() = std::move(c); }
void CBackup::SetNoticeHandler(NoticeHandler n) { notice() = std::move(n); }

QString CBackup::DefaultPath()
{
    // A path alone: the data folder may be on a share, and the event loop asks for it.
    return CaptureFolders::DataFolderPath() + QStringLiteral("/Arvo Backup");
}

QString CBackup::NoBackupText()
{
    return QStringLiteral("The chosen folder holds no settings backup.");
}

// Tests the shape, not the date: "99999999 999999" passes here and is skipped later by
// ExpireBackups.
bool CBackup::IsBackupName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{8} [0-9]{6}$"));
    return pattern.match(name).hasMatch();
}

CBackup::CBackup()
{
    WriteDebugLog(QStringLiteral("Start CBackup::Initialise"), dlDetail);
    const QString def = DefaultPath();
    m_path = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, backupKey(), QStringLiteral("Path"), def);
    // The fallbacks 3 and 7 also stand in Save and in the member initialisers; keep them in step.
    m_smallestSet = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, backupKey(), QStringLiteral("SmallestSet"), 3);
    m_expiry = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, backupKey(), QStringLiteral("Expiry"), 7);
    WriteDebugLog(QStringLiteral("End CBackup::Initialise"), dlDetail);
}

CBackup::~CBackup()
{
    WriteDebugLog(QStringLiteral("Start CBackup::Terminate"), dlDetail);
    WriteDebugLog(QStringLiteral("End CBackup::Terminate"), dlDetail);
}

// The setters change only the object and the destructor stores nothing, so edits are lost unless
// this is called.
void CBackup::Save()
{
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, backupKey(), QStringLiteral("Path"), m_path, DefaultPath());
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, backupKey(), QStringLiteral("SmallestSet"), m_smallestSet, 3);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, backupKey(), QStringLiteral("Expiry"), m_expiry, 7);
}

// Works out the new list of protected names, has the worker write the backup, and stores the list
// last. A failed backup therefore does not push an older one out of protection.
bool CBackup::CreateNewBackup(const LoopWait::Bound& bound)
{
    m_lastError.clear();
    m_lastFolder.clear();
    const QString stored = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, backupKey(),
                                                      QStringLiteral("ProtectedBackups"), QString());
    QStringList list = stored.isEmpty() ? QStringList() : stored.split(QLatin1Char(';'));
    // The newest name always has a place, also when fewer than one backup is to be kept.
    const qsizetype wanted = qMax<qsizetype>(1, m_smallestSet);
    // Empty entries fill the list up, so that removing the last one below does not drop a real
    // name too early. With three wanted and "A;B" stored, adding N gives "N;A;B", and adding M
    // after that gives "M;N;A".
    while (list.size() < wanted)
        list.append(QString());
    // 5 March 2024, 14:07:09 gives "20240305 140709", the shape IsBackupName looks for.
    const QString name = platform::Clock::now().toString(kNameFormat);
    if (list.first() != name) {   // two backups within one second share their folder
        list.removeLast();
        list.prepend(name);
    }

    const QString root = QDir::cleanPath(m_path);
    const QString folder = root + QLatin1Char('/') + name;
    const QByteArray exported = platform::RegistryStore::instance().exportKey(SettingsKeys::kCaptureKey).toUtf8();
    const QString what = QStringLiteral("Backing up the settings to ") + root;
    LoopWait::End end = LoopWait::End::Done;
    // The job holds its own copies of the paths and the export, because it may still be running
    // when the wait ends at the bound and these locals are gone. Without a result, end tells why
    // the wait stopped.
    const std::optional<Written> written = LoopWait::Result(
        OffLoop::Look(what, [root, folder, exported,
                             sources = QStringList{CaptureFolders::RemoteAccessLogsFolder(), CaptureFolders::DirectoryFolder()}] {
            return writeBackup(root, folder, exported, sources);
        }),
        what, bound, &end);
    QString failure = written ? written->failure : LoopWait::NotDoneText(end, what, bound);
    // Set even when a later step failed, so LastBackupFolder can name a folder whose backup is
    // incomplete.
    if (written && written->folderMade)
        m_lastFolder = folder;
    if (failure.isEmpty() &&
        !RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, backupKey(), QStringLiteral("ProtectedBackups"),
                                     list.join(QLatin1Char(';')))) {
        failure = QStringLiteral("The list of protected backups could not be stored");
    }
    if (!failure.isEmpty()) {
        m_lastError = failure;
        WriteDebugLog(QStringLiteral("CreateNewBackup failed: ") + failure, dlProcedure);
        return false;
    }
    return true;
}

void CBackup::CheckBackupExpiry()
{
    ExpireBackups(ExpiryWork());
}

// Copies what the expiry needs out of the store, the clock and this object, so ExpireBackups can
// run on another thread without touching the object.
CBackup::ExpiryCheck CBackup::ExpiryWork() const
{
    ExpiryCheck check;
    check.root = QDir::cleanPath(m_path);
    check.protectedList =
        RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, backupKey(), QStringLiteral("ProtectedBackups"), QString());
    check.today = platform::Clock::now().date();
    check.expiry = m_expiry;
    return check;
}

void CBackup::ExpireBackups(const ExpiryCheck& check)
{
    WriteDebugLog(QStringLiteral("Start CheckBackupExpiry"), dlProcedure, 1);
    const QString& root = check.root;
    if (!PrivateCopy::isRealFolder(root)) {
        WriteDebugLog(QStringLiteral("Exit CheckBackupExpiry (Folder does not exist)"), dlProcedure, 2);
        return;
    }
    WriteDebugLog(QStringLiteral("Read the protected backups string"), dlDetail);
    const QStringList names = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        // The list is searched as one joined string. That is enough because a backup name has a
        // fixed length and no ';', so it cannot match across two entries.
        if (!IsBackupName(name) || check.protectedList.contains(name, Qt::CaseSensitive))
            continue;
        const QString folder = root + QLatin1Char('/') + name;
        if (!PrivateCopy::isRealFolder(folder))
            continue;   // a link named like a backup is not ours to delete
        WriteDebugLog(QStringLiteral("Found non-protected backup: ") + name, dlDetail);
        // Characters 0 to 7 are the date and those from 9 on the time. A folder such as "20240231
        // 120000" is left alone, as that day does not exist.
        const QDate made = QDate::fromString(name.left(8), QStringLiteral("yyyyMMdd"));
        if (!made.isValid() || !QTime::fromString(name.mid(9), QStringLiteral("HHmmss")).isValid()) {
            WriteDebugLog(QStringLiteral("Skipped, not a date: ") + name, dlDetail);
            continue;
        }
        // Counts calendar days and ignores the time of day. With an expiry of 7, a backup of 1
        // March is kept on 8 March and deleted on 9 March. Because of qAbs, one dated 8 days ahead
        // is deleted as well.
        const qint64 days = qAbs(made.daysTo(check.today));
        if (days > check.expiry) {
            WriteDebugLog(QStringLiteral("Deleting Backup"), dlDetail);
            // A failure is only logged, so one folder that cannot be removed does not keep the
            // loop from the others.
            const int error = FileSystem::DeleteFolderShell(folder, QStringLiteral("Expiring Backup ") + name);
            if (error != 0)
                WriteDebugLog(QStringLiteral("Backup not deleted: ") + ApiConstants::ShellErrorText(error), dlDetail);
        }
    }
    WriteDebugLog(QStringLiteral("End CheckBackupExpiry"), dlProcedure, 2);
}

bool CBackup::RestoreBackup(qint64 ownerWindow, const LoopWait::Bound& bound)
{
    m_lastError.clear();
    const QString chosen = chooser() ? chooser()(ownerWindow, QStringLiteral("Select the backup to restore from:"), m_path)
                                     : QString();
    // Cancelling leaves LastError empty and shows no notice, which sets it apart from a failed
    // restore.
    if (chosen.isEmpty())
        return false;
    const bool ok = RestoreFrom(chosen, bound);
    if (!ok && notice())
        notice()(ownerWindow, m_lastError);
    return ok;
}

// Reads the export, replaces the key, then copies the folders. When the last stage fails, the
// result is false although the key has already been replaced; nothing is rolled back.
bool CBackup::RestoreFrom(const QString& folder, const LoopWait::Bound& bound)
{
    m_lastError.clear();
    const QString source = QDir::cleanPath(folder);
    const QString reading = QStringLiteral("Reading the settings backup ") + source;
    LoopWait::End end = LoopWait::End::Done;
    const std::optional<Restored> read = LoopWait::Result(OffLoop::Look(reading, [source] {
                                                              Restored r;
                                                              // If the source is not a real folder, text and
                                                              // reason both stay empty and the general reason
                                                              // below goes to the log.
                                                              if (PrivateCopy::isRealFolder(source))
                                                                  r.text = readExport(source, r.reason);
                                                              return r;
                                                          }),
                                                          reading, bound, &end);
    if (!read) {
        m_lastError = LoopWait::NotDoneText(end, reading, bound);
        WriteDebugLog(QStringLiteral("RestoreBackup: ") + m_lastError, dlProcedure);
        return false;
    }
    // The order of the two tests keeps an empty text away from replaceTree, which would otherwise
    // be asked to replace the live settings with it.
    if (read->text.isEmpty() ||
        !platform::RegistryStore::instance().replaceTree(SettingsKeys::kCaptureKey, read->text)) {
        const QString reason = read->reason.isEmpty() ? QStringLiteral("no usable settings export") : read->reason;
        WriteDebugLog(QStringLiteral("RestoreBackup refused ") + source + QStringLiteral(": ") + reason, dlProcedure);
        // The caller gets the same text for each of these refusals; the precise reason is only in
        // the log.
        m_lastError = NoBackupText();
        return false;
    }
    const QString copying = QStringLiteral("Copying the folders of the settings backup ") + source;
    const std::optional<QString> copied = LoopWait::Result(
        OffLoop::Look(copying, [source] {
            const QString data = CaptureFolders::DataFolder();
            // Stops at the first folder that fails, so "Directory" is not tried after a failure of
            // "Remote Access Logs". A folder the backup does not hold is skipped.
            for (const QString& name : {QStringLiteral("Remote Access Logs"), QStringLiteral("Directory")}) {
                const QString from = source + QLatin1Char('/') + name;
                if (!PrivateCopy::isRealFolder(from))
                    continue;
                const QString failure = PrivateCopy::copyFolderInto(from, data);
                if (!failure.isEmpty())
                    return QStringLiteral("The settings were restored, but not the folder \"") + name +
                           QStringLiteral("\": ") + failure;
            }
            return QString();
        }),
        copying, bound, &end);
    // An empty text from the worker means success, so m_lastError also decides the return value
    // below.
    m_lastError = copied ? *copied
                         : QStringLiteral("The settings were restored, but not their folders: ") +
                               LoopWait::NotDoneText(end, copying, bound);
    if (!m_lastError.isEmpty())
        WriteDebugLog(QStringLiteral("RestoreBackup: ") + m_lastError, dlProcedure);
    return m_lastError.isEmpty();
}
