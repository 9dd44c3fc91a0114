// Reading the mount table and the free space of its volumes.
#include "capture/shell/housekeeping/localvolumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace LocalVolumes {
namespace {

std::function<QList<Volume>()>& sourceHook()
{
    static std::function<QList<Volume>()> hook;
    return hook;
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

QList<Volume> readMountTable()
{
    QList<Volume> volumes;
    QFile table(QStringLiteral("/proc/self/mounts"));
    if (!table.open(QIODevice::ReadOnly))
        return volumes;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 4)
            continue;
        Volume volume;
        volume.source = Unescape(QString::fromLocal8Bit(fields.at(0)));
        volume.mountPoint = Unescape(QString::fromLocal8Bit(fields.at(1)));
        volume.type = QString::fromLatin1(fields.at(2));
        const QList<QByteArray> options = fields.at(3).split(',');
        const bool readOnly = options.contains("ro");
        struct stat st {};
        const QByteArray native = QFile::encodeName(volume.mountPoint);
        // A mount over a file (a container's bind-mounted settings file) is no drive.
        if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        volume.device = quint64(st.st_dev);
        struct statvfs vfs {};
        if (::statvfs(native.constData(), &vfs) == 0)
            volume.bytesFree = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
        const bool localDisk = volume.source.startsWith(QLatin1String("/dev/")) || volume.type == QLatin1String("zfs") ||
                               volume.type == QLatin1String("btrfs");
        volume.fixed = localDisk && !readOnly && !isPseudoOrMedia(volume.type) && !isNetwork(volume.type);
        // A later mount on the same point hides the earlier one.
        for (qsizetype i = volumes.size() - 1; i >= 0; --i)
            if (volumes.at(i).mountPoint == volume.mountPoint)
                volumes.removeAt(i);
        volumes << volume;
    }
    return volumes;
}

// The nearest existing folder of path, made absolute and free of links.
QString existingFolder(const QString& path)
{
    QString current = QDir::cleanPath(path);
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

bool under(const QString& path, const QString& mountPoint)
{
    if (mountPoint == QLatin1String("/"))
        return true;
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

}  // namespace

QString Unescape(const QString& field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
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

QList<Volume> Mounted()
{
    if (sourceHook())
        return sourceHook()();
    return readMountTable();
}

void setSource(std::function<QList<Volume>()> source)
{
    sourceHook() = std::move(source);
}

QList<Volume> FixedDrives(const QList<Volume>& volumes)
{
    QList<Volume> drives;
    QSet<quint64> seen;
    for (const Volume& volume : volumes) {
        if (!volume.fixed || seen.contains(volume.device))
            continue;
        seen.insert(volume.device);
        drives << volume;
    }
    return drives;
}

QString DriveOf(const QString& folder, const QList<Volume>& volumes)
{
    if (folder.startsWith(QLatin1String("//")) || folder.startsWith(QLatin1String("\\\\")) ||
        !QDir::isAbsolutePath(folder))
        return {};
    const QString path = existingFolder(folder);
    const Volume* holder = nullptr;
    for (const Volume& volume : volumes)
        if (under(path, volume.mountPoint) && (!holder || volume.mountPoint.size() >= holder->mountPoint.size()))
            holder = &volume;
    if (!holder)
        return {};
    for (const Volume& drive : FixedDrives(volumes))
        if (drive.device == holder->device)
            return drive.mountPoint;
    return {};
}

}  // namespace LocalVolumes
