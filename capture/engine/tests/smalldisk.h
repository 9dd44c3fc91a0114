// Runs one test of this program as a child whose log folder is a small file system of its own: a
// tmpfs mounted in a user and mount namespace, so a disk really fills (and empties) under the
// recorder without touching the machine's disks.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace enginetest {

// The child's exit code when this machine gives no namespace for the small file system.
constexpr int kNoSmallDisk = 77;

struct SmallDiskRun {
    int exitCode = -1;
    QString output;
};

// Runs the test `filter` with `variable` set to `folder`, which becomes a tmpfs of `size` (as
// mount takes it: "1m") in the child. Waits at most five minutes.
inline SmallDiskRun runOnSmallDisk(const char* variable, const QString& folder, const char* size, const QString& filter)
{
    const QByteArray native = QFile::encodeName(folder);
    const QByteArray options = QByteArray("size=") + size;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), folder);
    child.setProcessEnvironment(env);
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    child.setChildProcessModifier([native, options, uid, gid] {
        const auto put = [](const char* file, const char* text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && ::write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        char map[64];
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !put("/proc/self/setgroups", "deny"))
            ::_exit(kNoSmallDisk);
        std::snprintf(map, sizeof map, "0 %u 1", unsigned(uid));
        if (!put("/proc/self/uid_map", map))
            ::_exit(kNoSmallDisk);
        std::snprintf(map, sizeof map, "0 %u 1", unsigned(gid));
        if (!put("/proc/self/gid_map", map) || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", native.constData(), "tmpfs", 0, options.constData()) != 0)
            ::_exit(kNoSmallDisk);
    });
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    SmallDiskRun run;
    if (!child.waitForFinished(300000)) {
        child.kill();
        child.waitForFinished();
        run.output = QStringLiteral("the child did not finish in time");
        return run;
    }
    run.exitCode = child.exitCode();
    run.output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
    return run;
}

}  // namespace enginetest
