// Test stand-ins for what the audio classes meet outside the process: a conversion tool of the
// test's own making, and a disk that refuses further data.
#pragma once

#include "testsupport/testsandbox.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/resource.h>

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
