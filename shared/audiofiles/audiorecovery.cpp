// Recovery of recordings cut short by a crash: completes the recorder's own temporaries and gives
// them their final names.
#include "shared/audiofiles/audiorecovery.h"

#include "shared/audiofiles/codeckit/audiofileinfo.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/partfile.h"
#include "shared/general/bdgeneral.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AudioRecovery {

namespace {

quint32 u32(const quint8* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 u16(const quint8* p)
{
    return quint16(p[0] | p[1] << 8);
}

bool readAt(int fd, qint64 offset, void* buffer, qint64 count)
{
    return ::pread(fd, buffer, size_t(count), off_t(offset)) == ssize_t(count);
}

bool writeU32(int fd, qint64 offset, quint32 v)
{
    const quint8 b[4] = {quint8(v), quint8(v >> 8), quint8(v >> 16), quint8(v >> 24)};
    return ::pwrite(fd, b, 4, off_t(offset)) == 4;
}

bool fail(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}

// Renames without replacing a file that took the target name in the meantime.
bool renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    if (::link(a.constData(), b.constData()) != 0)
        return false;
    ::unlink(a.constData());
    return true;
}

bool isWavContent(int fd)
{
    quint8 head[12];
    return readAt(fd, 0, head, 12) && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

}  // namespace

bool CompleteWavHeader(int fd, QString* why)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(why, QString::fromLocal8Bit(std::strerror(errno)));
    const qint64 fileSize = st.st_size;
    if (!isWavContent(fd))
        return fail(why, QStringLiteral("no RIFF WAVE header"));
    qint64 offset = 12;
    qint64 factOffset = -1;
    quint16 tag = 0, channels = 0, align = 0;
    quint32 rate = 0, avg = 0;
    bool haveFormat = false;
    for (int guard = 0; guard < 64; ++guard) {
        quint8 h[8];
        if (!readAt(fd, offset, h, 8))
            return fail(why, QStringLiteral("no data chunk"));
        const quint32 size = u32(h + 4);
        const qint64 body = offset + 8;
        if (std::memcmp(h, "data", 4) == 0) {
            if (!haveFormat)
                return fail(why, QStringLiteral("no format before the data"));
            // The recorder's temporaries end in their data chunk: it holds every whole block there.
            const qint64 available = fileSize - body;
            qint64 dataSize = available - available % qMax<quint16>(align, 1);
            dataSize = qMin<qint64>(dataSize, 0xFFFFFFFFLL - body);
            const qint64 riffSize = qMin<qint64>(body + dataSize + (dataSize & 1) - 8, 0xFFFFFFFFLL);
            if (!writeU32(fd, offset + 4, quint32(dataSize)) || !writeU32(fd, 4, quint32(riffSize)))
                return fail(why, QString::fromLocal8Bit(std::strerror(errno)));
            if (factOffset >= 0 && tag != 1) {
                quint32 frames = 0;
                if (tag == 17 && align > 4 * channels && channels > 0) {
                    const qint64 perBlock = qint64(align - 4 * channels) * 2 / channels + 1;
                    frames = quint32(qMin<qint64>(dataSize / align * perBlock, 0xFFFFFFFFLL));
                } else if (avg > 0) {
                    frames = quint32(std::nearbyint(double(dataSize) / avg * rate));
                }
                if (!writeU32(fd, factOffset, frames))
                    return fail(why, QString::fromLocal8Bit(std::strerror(errno)));
            }
            ::fsync(fd);
            return true;
        }
        if (body + qint64(size) > fileSize)
            return fail(why, QStringLiteral("a chunk runs past the end of the file"));
        if (std::memcmp(h, "fmt ", 4) == 0 && size >= 16) {
            quint8 f[16];
            if (!readAt(fd, body, f, 16))
                return fail(why, QStringLiteral("unreadable format"));
            tag = u16(f);
            channels = u16(f + 2);
            rate = u32(f + 4);
            avg = u32(f + 8);
            align = u16(f + 12);
            haveFormat = true;
        } else if (std::memcmp(h, "fact", 4) == 0 && size >= 4) {
            factOffset = body;
        }
        offset = body + qint64(size) + (size & 1);
    }
    return fail(why, QStringLiteral("too many chunks"));
}

}  // namespace AudioRecovery

QList<RecoveryResult> RecoverInterruptedFiles(const QString& folder)
{
    QList<RecoveryResult> results;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : names) {
        if (!PartFile::IsPartName(name))
            continue;
        const QString path = dir.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;   // not a temporary this recorder wrote
        RecoveryResult r;
        r.temporary = path;
        r.finalName = PartFile::FinalNameOf(path);
        if (r.finalName.isEmpty())
            continue;
        if (st.st_size == 0) {
            r.message = ::unlink(native.constData()) == 0
                ? QStringLiteral("Empty temporary removed")
                : QStringLiteral("Cannot remove empty temporary: ") + QString::fromLocal8Bit(std::strerror(errno));
            WriteDebugLog(QStringLiteral("Recovery: ") + path + QStringLiteral(": ") + r.message, 5);
            results.append(r);
            continue;
        }
        const int fd = ::open(native.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat opened {};
        if (fd < 0 || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino) {
            if (fd >= 0)
                ::close(fd);
            r.message = QStringLiteral("Cannot open the temporary");
            results.append(r);
            continue;
        }
        QString why;
        bool usable = true;
        if (AudioRecovery::isWavContent(fd)) {
            usable = AudioRecovery::CompleteWavHeader(fd, &why);
        } else {
            // Compressed files are frames or pages a reader resynchronises on: they need no
            // completion, only a check that they open.
            try {
                AudioFileInfo info;
                info.Open(path);
            } catch (const CodecKitError& e) {
                usable = false;
                why = e.Description;
            }
        }
        ::close(fd);
        if (!usable) {
            r.message = QStringLiteral("The recording cannot be completed (") + why + QStringLiteral("); it stays under ")
                + name;
        } else if (QFileInfo::exists(r.finalName) || QFileInfo(r.finalName).isSymLink()) {
            r.message = QStringLiteral("A file named ") + QFileInfo(r.finalName).fileName()
                + QStringLiteral(" exists: both are kept, the recording stays under ") + name;
        } else if (AudioRecovery::renameNoReplace(path, r.finalName)) {
            r.renamed = true;
            r.message = QStringLiteral("Recovered");
        } else {
            r.message = QStringLiteral("Cannot rename the recording: ") + QString::fromLocal8Bit(std::strerror(errno));
        }
        WriteDebugLog(QStringLiteral("Recovery: ") + path + QStringLiteral(" -> ") + r.finalName + QStringLiteral(": ")
                          + r.message,
                      5);
        results.append(r);
    }
    return results;
}
