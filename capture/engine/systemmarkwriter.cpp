// Record-at-a-time writers of the hour's system mark file.
#include "capture/engine/systemmarkwriter.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens a regular file without following a link; -1 when that is not possible.
int openRegular(const QString& path, int flags)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW refuses a link only as the last part of the path; linked folders above it are
    // still followed. The mode 0644 counts only when flags hold O_CREAT.
    const int fd = ::open(native.constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    struct stat st {};
    // Checked on the open descriptor, not the path, so the file tested is the one later written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

qint32 WriteNewSystemMark(qint32 eType, const QString& sFile, float fStart, qint32 iRecordNum, qint32 lLevel,
                          qint32 lHardwareLine, const MessageGuid& MsgID, const QString& sDescription)
{
    if (iRecordNum < 1)
        return -1;
    CMark mark;
    mark.setMarkType(enMarkListType(eType));
    mark.setHardwareLine(lHardwareLine);
    mark.sDescription = sDescription;
    mark.fStartTime = fStart;
    mark.fEndTime = 0;
    mark.setMsgID(MsgID);
    // The level keeps its low eight bits: 300 becomes 44.
    mark.setLevel(quint8(lLevel));
    // Without O_TRUNC, the records already in the file stay.
    const int fd = openRegular(sFile, O_WRONLY | O_CREAT);
    if (fd < 0)
        return -1;
    QFile file;
    // QFile owns the descriptor only once this open succeeds; until then it must be closed by
    // hand.
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return -1;
    }
    qint32 result = mark.WriteMarkToDisk(&file, iRecordNum);
    // QFile buffers, so a full disk may show only at this flush.
    if (!file.flush())
        result = -1;
    file.close();
    return result;
}

bool SyncSystemMarks(const QString& sFile)
{
    const int fd = openRegular(sFile, O_RDONLY);
    if (fd < 0)
        return false;
    // fsync covers the whole file, including what was written through descriptors closed since.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

qint32 UpdateSystemMark(qint32 eType, const QString& sFile, float fEnd, qint32 iRecordNum, CMark& oMark)
{
    // This return leaves oMark untouched; a failed open hands back a blank mark with just its
    // type.
    if (iRecordNum < 1)
        return -1;
    CMark mark;
    mark.setMarkType(enMarkListType(eType));
    const int fd = openRegular(sFile, O_RDWR);
    if (fd < 0) {
        oMark = mark;
        return -1;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        oMark = mark;
        return -1;
    }
    qint32 result = mark.ReadMarkFromDisk(&file, iRecordNum);
    if (result == 0) {
        // Set before the write, so oMark carries the new end even when writing fails.
        mark.fEndTime = fEnd;
        result = mark.WriteMarkToDisk(&file, iRecordNum);
        if (result == 0 && !file.flush())
            result = -1;
    }
    file.close();
    oMark = mark;
    return result;
}
