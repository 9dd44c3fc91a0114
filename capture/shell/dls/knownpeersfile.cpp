// The DLS server's known peers on the disk.
#include "capture/shell/dls/knownpeersfile.h"

#include "platform/profile/filelock.h"
#include "platform/profile/regularfile.h"
#include "platform/widgetry/offloop.h"
#include "shared/general/bdgeneral.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutexLocker>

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

QStringList KnownPeersFile::Parse(const QByteArray& text)
{
    QStringList addresses;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != kHeader)
        return addresses;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromLatin1(lines[i].trimmed());
        if (!line.isEmpty() && !QHostAddress(line).isNull() && !addresses.contains(line))
            addresses << line;
    }
    return addresses.mid(qMax<qsizetype>(0, addresses.size() - kMaxPeers));
}

QStringList KnownPeersFile::Read() const
{
    const platform::RegularFile::ReadResult read = platform::RegularFile::read(m_file, 64 * 1024);
    if (read.status == platform::RegularFile::Status::Refused)
        WriteDebugLog(QStringLiteral("The DLS server's known peers are not read from %1: %2").arg(m_file, read.reason),
                      dlProcedure);
    if (read.status != platform::RegularFile::Status::Ok)
        return {};
    return Parse(read.data);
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
