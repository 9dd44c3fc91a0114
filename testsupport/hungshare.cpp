// Mounting the share that stops answering, in the test program's own mount namespace.
#include "testsupport/hungshare.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {
namespace {

// Starts the share's file system as a child process and steers it through files: while the control
// file exists the share holds its requests, and a second file beside it names the path that sets
// this off. What was held is read back from the report file that the child writes.
// enterOwnMountNamespace must run before a share is made, because the reason kept here starts as a
// failure and is emptied only when the namespace is ready. It is a static inside a function so
// that it is ready even when first used during static initialisation.
QString& namespaceProblem()
{
    static QString problem = QStringLiteral("the test program made no mount namespace of its own");
    return problem;
}

bool inMountTable(const QString& mountPoint)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The table writes a space in a path as \040, and the spaces around the path keep "/tmp/a"
    // from matching "/tmp/ab": "/tmp/my share" is sought as " /tmp/my\040share ".
    const QByteArray wanted = ' ' + QFile::encodeName(mountPoint).replace(" ", "\\040") + ' ';
    return table.readAll().contains(wanted);
}

}  // namespace

void HungShare::enterOwnMountNamespace()
{
    // On Linux this moves only the calling thread; threads and processes it starts later inherit
    // the new namespace.
    if (::unshare(CLONE_NEWNS) != 0) {
        namespaceProblem() = QStringLiteral("no mount namespace of its own (unshare: %1; it needs root or CAP_SYS_ADMIN)")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Nothing mounted here reaches the namespace the program was started in.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        namespaceProblem() = QStringLiteral("its own mount namespace cannot be made private (%1)")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    namespaceProblem().clear();
}

QString HungShare::unavailable()
{
#ifndef HUNGSHAREFS_PROGRAM
    return QStringLiteral("built without libfuse3 (the share's file system is not built)");
#else
    // Opening the device, not just looking for its file, also shows missing rights or a missing
    // driver.
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("no usable /dev/fuse (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return namespaceProblem();
#endif
}

HungShare::HungShare(const QString& backing, const QString& mountPoint, const QString& controlFolder, const Kind& kind)
    : m_backing(backing), m_mountPoint(mountPoint)
{
    // When this returns early m_control stays empty, which makes hung() false and answer() touch
    // no file.
    m_problem = unavailable();
    if (!m_problem.isEmpty())
        return;
#ifdef HUNGSHAREFS_PROGRAM
    QDir().mkpath(backing);
    QDir().mkpath(mountPoint);
    QDir().mkpath(controlFolder);
    m_control = controlFolder + QStringLiteral("/hung");
    m_report = controlFolder + QStringLiteral("/calls");
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start(QStringLiteral(HUNGSHAREFS_PROGRAM),
                   {backing, mountPoint, m_control, m_report, kind.source, kind.subtype});
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    // Ends at the word "mounted", at the child's exit or after 30 seconds, whichever comes first.
    while (!deadline.hasExpired() && m_daemon.state() != QProcess::NotRunning &&
           !m_daemon.readAllStandardOutput().contains("mounted"))
        m_daemon.waitForReadyRead(100);
    // The child must still be running and the mount must be in this process's own table before the
    // share counts as mounted.
    m_mounted = m_daemon.state() == QProcess::Running && inMountTable(mountPoint);
    if (!m_mounted)
        m_problem = QStringLiteral("the share could not be mounted: ") +
                    QString::fromLocal8Bit(m_daemon.readAllStandardError()).trimmed();
#endif
}

HungShare::~HungShare()
{
    // Held requests are let go first, so that none still waits at the gate when the child is asked
    // to end.
    answer();
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(30000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(30000);
        }
    }
    // A child that had to be killed could not unmount, so the mount is detached here, even if
    // something still uses it.
    if (inMountTable(m_mountPoint))
        ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
}

void HungShare::hang(qint64 releaseOnMainThreadOf)
{
    QFile control(m_control);
    control.open(QIODevice::WriteOnly);
    if (releaseOnMainThreadOf <= 0)
        return;
    // An earlier watch must be joined before m_watch is assigned, since assigning over a running
    // std::thread ends the program. It also clears m_watching, so the flag is set after it.
    stopWatch();
    m_watching = true;
    m_watch = std::thread([this, releaseOnMainThreadOf] {
        while (m_watching && hung()) {
            if (!mainThreadCallsOf(releaseOnMainThreadOf).isEmpty()) {
                // Removes the file directly: answer() would join this very thread.
                QFile::remove(m_control);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

void HungShare::hangAtFirstCallOn(const QString& path)
{
    // The child compares paths from the share's root: with the mount point "/mnt/s", "/mnt/s/a/b"
    // becomes "/a/b". The path must begin with the mount point, which is not checked.
    const QString onShare = path.mid(m_mountPoint.size());
    QFile trigger(m_control + QStringLiteral(".from"));
    if (trigger.open(QIODevice::WriteOnly))
        trigger.write(QFile::encodeName(onShare));
}

void HungShare::answer()
{
    stopWatch();
    if (!m_control.isEmpty()) {
        // The trigger goes before the control file; the other way round, a request on the armed
        // path could make the control file again.
        QFile::remove(m_control + QStringLiteral(".from"));
        QFile::remove(m_control);
    }
}

void HungShare::stopWatch()
{
    m_watching = false;
    // Not joinable when no watch was started or it was joined before, so repeated calls do
    // nothing.
    if (m_watch.joinable())
        m_watch.join();
}

bool HungShare::hung() const
{
    return !m_control.isEmpty() && QFileInfo::exists(m_control);
}

QStringList HungShare::calls() const
{
    QFile report(m_report);
    if (!report.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(report.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList HungShare::callsOf(qint64 pid) const
{
    QStringList of;
    // The space after the number keeps process 12 from matching the lines of process 123.
    const QString process = QString::number(pid) + QLatin1Char(' ');
    for (const QString& line : calls())
        if (line.startsWith(process))
            of << line;
    return of;
}

QStringList HungShare::mainThreadCallsOf(qint64 pid) const
{
    QStringList of;
    // On Linux a main thread's id equals its process id, so its lines begin with the same number
    // twice, as in "1234 1234 ".
    const QString main = QString::number(pid) + QLatin1Char(' ') + QString::number(pid) + QLatin1Char(' ');
    for (const QString& line : calls())
        if (line.startsWith(main))
            of << line;
    return of;
}

}  // namespace testsupport
