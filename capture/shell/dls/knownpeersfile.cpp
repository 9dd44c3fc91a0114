// The DLS server's known peers on the disk.
#include "capture/shell/dls/knownpeersfile.h"

#include "platform/profile/filelock.h"
#include "platform/profile/regularfile.h"
#include "platform/widgetry/loopwait.h"
#include "platform/widgetry/offloop.h"
#include "shared/general/bdgeneral.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {
const QByteArray kHeader = "Arvo DLS peers 1";

void writeText(const QString& file, const QByteArray& text)
{
    const QString folder = QFileInfo(file).absolutePath();
    bool written = QDir().mkpath(folder) && platform::RegularFile::mayReplace(file);
    if (written) {
        platform::FileLock lock(file);
        written = lock.isLocked() && platform::writeFileAtomically(file, text, platform::LinkHandling::ReplaceLink, 0600);
    }
    if (!written)
        WriteDebugLog(QStringLiteral("The DLS server's known peers could not be written to ") + file, dlProcedure);
}
}  // namespace

struct KnownPeersFile::Writes {
    QMutex mutex;
    QByteArray pending;
    bool hasPending = false;
    bool writing = false;     // a worker writes (and takes what comes meanwhile)
    // Ends when the worker has written the last list it was given. A promise of our own rather than
    // the worker's future: a wait that gives up cancels what it waited for, and a worker's work that
    // was cancelled before it began would be dropped with the lists it was to write.
    std::shared_ptr<QPromise<void>> written;

    // The worker's: writes the latest list until none waits.
    void writeLatest(const QString& file)
    {
        for (;;) {
            QByteArray text;
            {
                const QMutexLocker lock(&mutex);
                if (!hasPending) {
                    writing = false;
                    return;
                }
                text = std::exchange(pending, {});
                hasPending = false;
            }
            writeText(file, text);
        }
    }
};

KnownPeersFile::KnownPeersFile(const QString& file) : m_file(file), m_writes(std::make_shared<Writes>()) {}

KnownPeersFile::~KnownPeersFile() = default;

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
    Writes& w = *m_writes;
    const QMutexLocker lock(&w.mutex);
    w.pending = Text(addresses);
    w.hasPending = true;
    if (std::exchange(w.writing, true))
        return;   // the write under way takes this list next
    w.written = std::make_shared<QPromise<void>>();
    w.written->start();
    OffLoop::Start(QStringLiteral("Writing ") + m_file, [writes = m_writes, file = m_file, written = w.written] {
        writes->writeLatest(file);
        written->finish();
    });
}

bool KnownPeersFile::Flush(int ms)
{
    const QString what = QStringLiteral("Writing the DLS server's known peers to ") + m_file;
    const LoopWait::Bound bound{ms};
    for (;;) {
        QFuture<void> written;
        {
            const QMutexLocker lock(&m_writes->mutex);
            if (!m_writes->writing)
                return true;
            written = m_writes->written->future();
        }
        // The worker takes every list given meanwhile before it ends, so its end is the last write's.
        const LoopWait::End end = LoopWait::For(written, what, bound);
        if (end == LoopWait::End::TimedOut || end == LoopWait::End::LoopEnded) {
            WriteDebugLog(LoopWait::NotDoneText(end, what, bound), dlProcedure);
            return false;
        }
    }
}
