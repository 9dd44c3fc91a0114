// A share that stops answering while a test says so, for tests that check what a program does
// when a share or a disk no longer answers any call: a FUSE file system of our own over a backing
// folder (hungsharefs.cpp) that holds every request while the test holds it, and notes who made
// each held request. Mounted in a mount namespace of the test program's own, so that only the test
// and the programs it starts see it.
//
// What a call waits behind in the kernel is not noted (see hungsharefs.cpp): a test that checks
// the main thread's calls times the event loop from outside as well.
//
// It needs /dev/fuse and the right to mount (root, or CAP_SYS_ADMIN); unavailable() says why a
// machine cannot, and the tests skip with that reason.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

namespace testsupport {

class HungShare {
public:
    // What the mount table states for the share: its source and its type ("fuse." + subtype).
    struct Kind {
        QString source;
        QString subtype;
    };
    // A network share (type fuse.sshfs, as an sshfs mount states it).
    static Kind networkShare() { return {QStringLiteral("hungserver:/share"), QStringLiteral("sshfs")}; }
    // A local disk that stops answering (its source a device, as a dying disk's is).
    static Kind localDisk() { return {QStringLiteral("/dev/arvo-hung-disk"), QStringLiteral("arvohungdisk")}; }

    // Gives this test program a mount namespace of its own, which the programs it starts share.
    // Call while the program has a single thread: at static initialisation, e.g.
    //   const bool ownMounts = (testsupport::HungShare::enterOwnMountNamespace(), true);
    static void enterOwnMountNamespace();
    // Why this machine cannot hold such a share ("" when it can).
    static QString unavailable();

    // Mounts a share of the folder backing at mountPoint (both made when missing). Its control and
    // report files are kept in controlFolder. See mounted() and problem().
    HungShare(const QString& backing, const QString& mountPoint, const QString& controlFolder, const Kind& kind);
    // Answers again, then unmounts.
    ~HungShare();
    HungShare(const HungShare&) = delete;
    HungShare& operator=(const HungShare&) = delete;

    bool mounted() const { return m_mounted; }
    QString problem() const { return m_problem; }
    QString mountPoint() const { return m_mountPoint; }
    QString backing() const { return m_backing; }

    // From now on every call on the share waits until answer(). With releaseOnMainThreadOf, the
    // share answers again by itself as soon as that process's main thread makes a call on it (for a
    // test whose own main thread is checked: a fault then fails the test instead of hanging it).
    void hang(qint64 releaseOnMainThreadOf = 0);
    // The share stops answering (as hang()) at the first call on path, a path under the mount
    // point, that call included: the moment a program first touches it.
    void hangAtFirstCallOn(const QString& path);
    void answer();
    bool hung() const;

    // The calls made on the share while it was held, one a line:
    // "<process id> <thread id> <thread name> <request> <path>".
    QStringList calls() const;
    // Those of one process, and those of its main thread.
    QStringList callsOf(qint64 pid) const;
    QStringList mainThreadCallsOf(qint64 pid) const;

private:
    void stopWatch();

    QString m_backing;
    QString m_mountPoint;
    QString m_control;
    QString m_report;
    QProcess m_daemon;
    bool m_mounted = false;
    QString m_problem;
    std::atomic<bool> m_watching{false};
    std::thread m_watch;
};

}  // namespace testsupport
