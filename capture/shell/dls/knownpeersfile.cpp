// The DLS server's known peers on the disk.
#include "capture/shell/dls/knownpeersfile.h"

#include "platform/profile/filelock.h"
#include "platform/profile/regularfile.h"
#include "platform/widgetry/offloop.h"
#include "shared/general/bdgeneral.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {
const QByteArray kHeader = "Arvo DLS peers 1";
}  // namespace

KnownPeersFile::KnownPeersFile(const QString& file) : m_file(file) {}

KnownPeersFile::~KnownPeersFile()
{
    Flush();
}

QByteArray KnownPeersFile::Text(const QStringList& addresses)
{
    QByteArray text = kHeader + '\n';
    for (qsizetype i = qMax<qsizetype>(0, addresses.size() - kMaxPeers); i < addresses.size(); ++i)
        if (!QHostAddress(addresses[i]).isNull())
            text += addresses[i].toLatin1() + '\n';
    return text;
}

QStringList KnownPeersFile::Parse(const QByteArray& text, QString* problem)
{
    QStringList addresses;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != kHeader) {
        if (problem)
            *problem = QStringLiteral("it does not begin with the line \"%1\"").arg(QString::fromLatin1(kHeader));
        return addresses;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromLatin1(lines[i].trimmed());
        if (!line.isEmpty() && !QHostAddress(line).isNull() && !addresses.contains(line))
            addresses << line;
    }
    return addresses.mid(qMax<qsizetype>(0, addresses.size() - kMaxPeers));
}

QStringList KnownPeersFile::Read() const
{
    constexpr qint64 kMaxBytes = 64 * 1024;
    const auto refused = [this](const QString& why) {
        WriteDebugLog(QStringLiteral("The DLS server's known peers are not read from %1: %2").arg(m_file, why), dlProcedure);
        return QStringList();
    };
    // The file this program writes is a regular file of its own: what a link there points to is
    // no list of ours.
    const int fd = platform::RegularFile::open(m_file, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return {};
        return refused(error == ELOOP ? QStringLiteral("it is a symbolic link")
                       : error == EINVAL ? QStringLiteral("it is not a regular file")
                                         : QString::fromLocal8Bit(std::strerror(error)));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refused(file.errorString());
    }
    const QByteArray text = file.read(kMaxBytes + 1);
    if (text.size() > kMaxBytes)
        return refused(QStringLiteral("larger than %1 bytes").arg(kMaxBytes));
    QString problem;
    const QStringList addresses = Parse(text, &problem);
    if (!problem.isEmpty())
        WriteDebugLog(QStringLiteral("The DLS server's known peers file %1 is damaged and is ignored: %2").arg(m_file, problem),
                      dlProcedure);
    return addresses;
}

void KnownPeersFile::Write(const QStringList& addresses)
{
    const QMutexLocker lock(&m_mutex);
    m_pending = Text(addresses);
    m_hasPending = true;
    if (std::exchange(m_writing, true))
        return;   // the write under way takes this list next
    m_written = OffLoop::Start(QStringLiteral("Writing ") + m_file, [this] { writeLatest(); });
}

void KnownPeersFile::Flush()
{
    for (;;) {
        QFuture<void> written;
        {
            const QMutexLocker lock(&m_mutex);
            if (!m_writing)
                return;
            written = m_written;
        }
        written.waitForFinished();
    }
}

void KnownPeersFile::writeLatest()
{
    for (;;) {
        QByteArray text;
        {
            const QMutexLocker lock(&m_mutex);
            if (!m_hasPending) {
                m_writing = false;
                return;
            }
            text = std::exchange(m_pending, {});
            m_hasPending = false;
        }
        writeText(text);
    }
}

void KnownPeersFile::writeText(const QByteArray& text)
{
    const QString folder = QFileInfo(m_file).absolutePath();
    bool written = QDir().mkpath(folder) && platform::RegularFile::mayReplace(m_file);
    if (written) {
        platform::FileLock lock(m_file);
        written = lock.isLocked() && platform::writeFileAtomically(m_file, text, platform::LinkHandling::ReplaceLink, 0600);
    }
    if (!written)
        WriteDebugLog(QStringLiteral("The DLS server's known peers could not be written to ") + m_file, dlProcedure);
}
