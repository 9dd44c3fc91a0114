// Test stand-ins for what the audio classes meet outside the process: a conversion tool of the
// test's own making (or the real one held at a gate), and a disk that refuses further data.
#pragma once

#include "testsupport/testsandbox.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace testsupport {

// Points the common program files folder at a sandbox folder holding a stand-in conversion tool
// (none when script is empty); the old folder comes back at the end of the scope.
class ToolFolder {
public:
    explicit ToolFolder(const QByteArray& script)
        : m_old(qgetenv("ARVO_COMMON_FILES")), m_root(makeTempFolder(QStringLiteral("common")))
    {
        const QString dir = m_root + QStringLiteral("/Brindle Shared/Reencoder");
        QDir().mkpath(dir);
        if (!script.isEmpty()) {
            QFile f(dir + QStringLiteral("/reencode"));
            f.open(QIODevice::WriteOnly);
            f.write(script);
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("ARVO_COMMON_FILES", m_root.toLocal8Bit());
    }
    ~ToolFolder() { qputenv("ARVO_COMMON_FILES", m_old); }
    ToolFolder(const ToolFolder&) = delete;
    ToolFolder& operator=(const ToolFolder&) = delete;
    QString root() const { return m_root; }
    QString file(const QString& name) const { return m_root + QStringLiteral("/Brindle Shared/Reencoder/") + name; }
    // What a tool that writes its arguments one a line to "args" beside itself was last given.
    QStringList arguments() const
    {
        QFile f(file(QStringLiteral("args")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QByteArray m_old;
    QString m_root;
};

// A gate a conversion tool waits at: the tool made by toolScript runs the real one once the gate is
// open. The gate is a lock this object holds (the tool waits for it with flock(1), never polling),
// so a tool started after the release passes at once and one stopped while it waits leaves nothing
// running. Released at the end of the scope at the latest.
class ToolGate {
public:
    ToolGate() : m_path(makeTempFolder(QStringLiteral("toolgate")) + QStringLiteral("/gate"))
    {
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~ToolGate() { release(); }
    ToolGate(const ToolGate&) = delete;
    ToolGate& operator=(const ToolGate&) = delete;
    bool closed() const { return m_fd >= 0; }
    // The lock file a tool waits for (flock -s).
    QString path() const { return m_path; }
    // A tool script that runs `tool` with its arguments once the gate is open.
    QByteArray toolScript(const QString& tool) const
    {
        return "#!/bin/sh\nexec flock -s '" + QFile::encodeName(m_path) + "' '" + QFile::encodeName(tool) + "' \"$@\"\n";
    }
    void release()
    {
        if (m_fd < 0)
            return;
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    QString m_path;
    int m_fd = -1;
};

// Limits the size of files this process (and the programs it starts) writes, so that the disk
// refuses further data as a full disk would; the old limit comes back at the end of the scope (or
// at lift()).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit small = m_old;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    void lift()
    {
        if (m_lifted)
            return;
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
        m_lifted = true;
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_lifted = false;
};

}  // namespace testsupport
