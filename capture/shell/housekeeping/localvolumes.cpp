// Reading the mount table and the free space of its volumes.
#include "capture/shell/housekeeping/localvolumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace LocalVolumes {
namespace {

// Both functions are empty in normal running. With source set, the kernel's table is not read;
// with look set, it answers LookAt in place of stat and statvfs.
struct Hooks {
    std::function<QList<Volume>()> source;
    std::function<Answer(const Volume&)> look;
};

// A function-local static, built at the first call and shared by every caller in the process.
// Access is not locked, so replace the functions only while no worker is reading them.
Hooks& hooks()
{
    static Hooks h;
    return h;
}

// File systems that never hold recordings: kernel views, memory, removable media images.
bool isPseudoOrMedia(const QString& type)
{
    static const QSet<QString> types{
        QStringLiteral("proc"),      QStringLiteral("sysfs"),      QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),    QStringLiteral("tmpfs"),      QStringLiteral("ramfs"),
        QStringLiteral("cgroup"),    QStringLiteral("cgroup2"),    QStringLiteral("securityfs"),
        QStringLiteral("debugfs"),   QStringLiteral("tracefs"),    QStringLiteral("pstore"),
        QStringLiteral("bpf"),       QStringLiteral("mqueue"),     QStringLiteral("hugetlbfs"),
        QStringLiteral("fusectl"),   QStringLiteral("configfs"),   QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"), QStringLiteral("squashfs"),
        QStringLiteral("iso9660"),   QStringLiteral("udf"),        QStringLiteral("overlay"),
        QStringLiteral("nsfs"),      QStringLiteral("rpc_pipefs"), QStringLiteral("selinuxfs"),
    };
    return types.contains(type);
}

// The type is compared whole, so a FUSE file system must be listed with its prefix, as
// "fuse.sshfs" is. A type in neither set still has to pass the source test in ParseMountInfo
// before it counts as fixed.
bool isNetwork(const QString& type)
{
    static const QSet<QString> types{
        QStringLiteral("nfs"),  QStringLiteral("nfs4"), QStringLiteral("cifs"),     QStringLiteral("smb3"),
        QStringLiteral("smbfs"), QStringLiteral("ncpfs"), QStringLiteral("afs"),    QStringLiteral("ceph"),
        QStringLiteral("glusterfs"), QStringLiteral("9p"), QStringLiteral("davfs"), QStringLiteral("fuse.sshfs"),
        QStringLiteral("fuse.davfs2"), QStringLiteral("fuse.rclone"),
    };
    return types.contains(type);
}

}  // namespace

// "id parent major:minor root mountpoint options [optional...] - type source superoptions". The
// device number is the file system's, as stat gives it for files on it, without asking the volume.
bool ParseMountInfo(const QByteArray& line, Volume& volume)
{
    const QList<QByteArray> fields = line.split(' ');
    // The number of optional fields varies, so type and source are found from the lone "-" and not
    // by a set index. Six fields come before it at the least, hence index 6 or more, and two must
    // follow. The empty piece after the table's last newline fails here too.
    const qsizetype separator = fields.indexOf("-");
    if (fields.size() < 6 || separator < 6 || separator + 3 > fields.size())
        return false;
    const QList<QByteArray> numbers = fields.at(2).split(':');
    bool majorOk = false;
    bool minorOk = false;
    const uint major = numbers.size() == 2 ? numbers.at(0).toUInt(&majorOk) : 0;
    const uint minor = numbers.size() == 2 ? numbers.at(1).toUInt(&minorOk) : 0;
    // Every check is done before the first write to volume, so a refused line leaves the caller's
    // object as it was.
    if (!majorOk || !minorOk)
        return false;
    // makedev packs the pair as stat's st_dev does: "8:1" becomes 2049 on Linux. Two mount points
    // with the same number show the same file system.
    volume.device = quint64(makedev(major, minor));
    volume.mountPoint = Unescape(QString::fromLocal8Bit(fields.at(4)));
    volume.type = QString::fromLatin1(fields.at(separator + 1));
    volume.source = Unescape(QString::fromLocal8Bit(fields.at(separator + 2)));
    const QList<QByteArray> mountOptions = fields.at(5).split(',');
    const QList<QByteArray> superOptions = separator + 3 < fields.size() ? fields.at(separator + 3).split(',') : QList<QByteArray>();
    // "ro" can stand in the options of this one mount or in those of the whole file system; either
    // one prevents writing here.
    const bool readOnly = mountOptions.contains("ro") || superOptions.contains("ro");
    // ZFS names a dataset such as "tank/rec" as its source, not a device node, so it is accepted
    // by type. A disc at "/dev/sr0" passes this test and is turned away by its iso9660 or udf type
    // below.
    const bool localDisk = volume.source.startsWith(QLatin1String("/dev/")) || volume.type == QLatin1String("zfs") ||
                           volume.type == QLatin1String("btrfs");
    volume.fixed = localDisk && !readOnly && !isPseudoOrMedia(volume.type) && !isNetwork(volume.type);
    return true;
}

namespace {

// A table that cannot be opened gives an empty list, with which HolderOf finds no volume and so no
// folder has a drive.
QList<Volume> readMountTable()
{
    QList<Volume> volumes;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return volumes;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray& line : lines) {
        Volume volume;
        if (!ParseMountInfo(line, volume))
            continue;
        // A later mount on the same point hides the earlier one.
        for (qsizetype i = volumes.size() - 1; i >= 0; --i)
            if (volumes.at(i).mountPoint == volume.mountPoint)
                volumes.removeAt(i);
        // The newer mount goes to the end and does not take the hidden one's place, which matters
        // to FixedDrives, where the first entry names the drive.
        volumes << volume;
    }
    return volumes;
}

// The slash is added before comparing so that "/database" does not count as lying under "/data".
// The root is handled apart because adding a slash to it would give "//".
bool under(const QString& path, const QString& mountPoint)
{
    if (mountPoint == QLatin1String("/"))
        return true;
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

bool isNetworkPath(const QString& folder)
{
    return folder.startsWith(QLatin1String("//")) || folder.startsWith(QLatin1String("\\\\"));
}

}  // namespace

QString Unescape(const QString& field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape needs three characters after the backslash. "\040" gives octal 40, which is
        // 32, a blank, and i skips the digits. A backslash without three octal digits is copied as
        // it stands.
        if (field.at(i) == QLatin1Char('\\') && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(value);
                i += 3;
                continue;
            }
        }
        out += field.at(i);
    }
    return out;
}

QList<Volume> MountTable()
{
    if (hooks().source)
        return hooks().source();
    return readMountTable();
}

Answer LookAt(const Volume& volume)
{
    if (hooks().look)
        return hooks().look(volume);
    // Volumes given by setSource need not exist on this machine, so their stated free space is the
    // answer and the disk is left alone.
    if (hooks().source)
        return {true, volume.bytesFree};
    Answer answer;
    const QByteArray native = QFile::encodeName(volume.mountPoint);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return answer;
    // Set before statvfs is asked: a folder whose free space cannot be read stays a drive with -1,
    // and Mounted keeps it.
    answer.folder = true;
    struct statvfs vfs {};
    // f_bavail leaves out the blocks reserved for root, and it counts in units of f_frsize: 1000
    // blocks of 4096 give 4,096,000 bytes. Both are widened before multiplying.
    if (::statvfs(native.constData(), &vfs) == 0)
        answer.bytesFree = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
    return answer;
}

QList<Volume> Mounted()
{
    if (hooks().source)
        return hooks().source();
    QList<Volume> volumes;
    for (Volume volume : readMountTable()) {
        if (volume.fixed) {
            const Answer answer = LookAt(volume);
            if (!answer.folder)
                continue;
            volume.bytesFree = answer.bytesFree;
        }
        volumes << volume;
    }
    return volumes;
}

void setSource(std::function<QList<Volume>()> source, std::function<Answer(const Volume&)> look)
{
    hooks().source = std::move(source);
    hooks().look = std::move(look);
}

QList<Volume> FixedDrives(const QList<Volume>& volumes)
{
    QList<Volume> drives;
    QSet<quint64> seen;
    for (const Volume& volume : volumes) {
        // With 8:1 mounted at "/" and again at "/srv/rec", only "/" is kept, so one disk's free
        // space is not counted twice.
        if (!volume.fixed || seen.contains(volume.device))
            continue;
        seen.insert(volume.device);
        drives << volume;
    }
    return drives;
}

// The result points into the caller's list and is valid as long as that list lives unchanged. On
// equal length the later entry wins, as a later mount covers an earlier one.
const Volume* HolderOf(const QString& path, const QList<Volume>& volumes)
{
    const Volume* holder = nullptr;
    for (const Volume& volume : volumes)
        if (under(path, volume.mountPoint) && (!holder || volume.mountPoint.size() >= holder->mountPoint.size()))
            holder = &volume;
    return holder;
}

bool MayBeOnFixedDrive(const QString& folder, const QList<Volume>& volumes)
{
    // The network test is needed beside the absolute one because "//server/share" also counts as
    // an absolute path.
    if (isNetworkPath(folder) || !QDir::isAbsolutePath(folder))
        return false;
    const Volume* holder = HolderOf(QDir::cleanPath(folder), volumes);
    return holder && holder->fixed;
}

QString ExistingFolder(const QString& path)
{
    QString current = QDir::cleanPath(path);
    // Climbs one parent at a time: for "/data/rec/new" with only "/data" present, the answer is
    // "/data" with its links resolved. The root is its own parent, which ends the loop.
    while (!current.isEmpty()) {
        const QFileInfo info(current);
        if (info.exists())
            return info.canonicalFilePath();
        const QString parent = info.absolutePath();
        if (parent == current)
            break;
        current = parent;
    }
    return QStringLiteral("/");
}

QString DriveOfResolved(const QString& resolved, const QList<Volume>& volumes)
{
    const Volume* holder = HolderOf(resolved, volumes);
    if (!holder)
        return {};
    // The holder may be a second mount of the file system, so the drive is matched by device
    // number: a folder under "/srv/rec" is named "/data" when that is the first mount of the same
    // device.
    for (const Volume& drive : FixedDrives(volumes))
        if (drive.device == holder->device)
            return drive.mountPoint;
    return {};
}

QString DriveOf(const QString& folder, const QList<Volume>& volumes)
{
    if (!MayBeOnFixedDrive(folder, volumes))
        return {};
    // The name has passed, but a link in it may lead elsewhere, for instance to a share, so the
    // resolved folder is matched against the volumes once more.
    return DriveOfResolved(ExistingFolder(folder), volumes);
}

}  // namespace LocalVolumes
