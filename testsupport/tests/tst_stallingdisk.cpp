// The stalling disk (stallingdisk.cpp): every call a share that stops answering holds is held while
// the test freezes the disk, noted when the main thread makes it, and answers rightly once the disk
// goes on; a call elsewhere goes on while it is frozen.
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kWaitMs = 60000;

// The calls stallcall makes (its table), each with the name the note gives it and the fixture's
// entry it names.
struct HeldCall {
    const char* call;
    const char* noted;
    const char* entry;
};

const HeldCall kHeld[] = {
    {"stat", "stat", "f"},
    {"stat64", "stat", "f"},
    {"lstat", "stat", "f"},
    {"lstat64", "stat", "f"},
    {"fstat", "stat", "f"},
    {"fstat64", "stat", "f"},
    {"fstatat", "stat", "f"},
    {"fstatat64", "stat", "f"},
    {"fstatat-empty", "stat", "f"},
    {"statx", "stat", "f"},
    {"statx-empty", "stat", "f"},
    {"__xstat", "stat", "f"},
    {"__xstat64", "stat", "f"},
    {"__lxstat", "stat", "f"},
    {"__lxstat64", "stat", "f"},
    {"__fxstat", "stat", "f"},
    {"__fxstat64", "stat", "f"},
    {"__fxstatat", "stat", "f"},
    {"__fxstatat64", "stat", "f"},
    {"stat-relative", "stat", "f"},
    {"statfs", "statfs", ""},
    {"statfs64", "statfs", ""},
    {"fstatfs", "statfs", "f"},
    {"fstatfs64", "statfs", "f"},
    {"statvfs", "statfs", ""},
    {"statvfs64", "statfs", ""},
    {"fstatvfs", "statfs", "f"},
    {"fstatvfs64", "statfs", "f"},
    {"access", "access", "f"},
    {"euidaccess", "access", "f"},
    {"eaccess", "access", "f"},
    {"faccessat", "access", "f"},
    {"readlink", "readlink", "link"},
    {"readlinkat", "readlink", "link"},
    {"__readlink_chk", "readlink", "link"},
    {"__readlinkat_chk", "readlink", "link"},
    {"realpath", "realpath", "link"},
    {"realpath-allocating", "realpath", "link"},
    {"__realpath_chk", "realpath", "link"},
    {"canonicalize_file_name", "realpath", "link"},
    {"opendir", "list", "sub"},
    {"fdopendir", "list", "sub"},
    {"readdir", "list", "sub"},
    {"readdir64", "list", "sub"},
    {"readdir_r", "list", "sub"},
    {"readdir64_r", "list", "sub"},
    {"getdents64", "list", "sub"},
    {"scandir", "list", "sub"},
    {"scandir64", "list", "sub"},
    {"scandirat", "list", "sub"},
    {"scandirat64", "list", "sub"},
    {"read", "read", "f"},
    {"__read_chk", "read", "f"},
    {"pread", "read", "f"},
    {"pread64", "read", "f"},
    {"__pread_chk", "read", "f"},
    {"__pread64_chk", "read", "f"},
    {"readv", "read", "f"},
    {"preadv", "read", "f"},
    {"preadv64", "read", "f"},
    {"preadv2", "read", "f"},
    {"preadv64v2", "read", "f"},
    {"truncate", "truncate", "f"},
    {"chmod", "change", "f"},
    {"fchmod", "change", "f"},
    {"utimensat", "change", "f"},
    {"futimens", "change", "f"},
};

class StallingDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = QFileInfo(testsupport::makeTempFolder(QStringLiteral("stallingdisk"))).canonicalFilePath();
        m_stalling = m_root + QStringLiteral("/stalling");
        m_control = m_root + QStringLiteral("/frozen");
        m_report = m_root + QStringLiteral("/loop-waited");
        makeFixture(m_stalling);
    }
    void TearDown() override { QFile::remove(m_control); }

    static void makeFixture(const QString& folder)
    {
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub/a")));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub/b")));
        QFile file(folder + QStringLiteral("/f"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("0123456789"), 10);
        file.close();
        ASSERT_TRUE(QFile::link(QStringLiteral("f"), folder + QStringLiteral("/link")));
    }

    // stallcall with the stalling disk loaded, its fixture opened and waiting for the word to call.
    std::unique_ptr<QProcess> ready(const char* call, const QString& folder)
    {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(STALLINGDISK_MODULE));
        env.insert(QStringLiteral("ARVO_STALL_PATH"), m_stalling);
        env.insert(QStringLiteral("ARVO_STALL_CONTROL"), m_control);
        env.insert(QStringLiteral("ARVO_STALL_REPORT"), m_report);
        child->setProcessEnvironment(env);
        child->start(QStringLiteral(STALLCALL_PROGRAM), {QString::fromLatin1(call), folder});
        if (!child->waitForStarted(kWaitMs) || !lineOf(*child, QByteArrayLiteral("ready\n")))
            ADD_FAILURE() << call << ": not ready: " << child->readAllStandardError().toStdString();
        return child;
    }
    // Waits for a line of the child (with a deadline).
    static bool lineOf(QProcess& child, const QByteArray& line)
    {
        QDeadlineTimer deadline(kWaitMs);
        while (!child.canReadLine() && child.state() == QProcess::Running && !deadline.hasExpired())
            child.waitForReadyRead(int(std::min<qint64>(1000, deadline.remainingTime())));
        return child.canReadLine() && child.readLine() == line;
    }
    void freeze()
    {
        QFile control(m_control);
        ASSERT_TRUE(control.open(QIODevice::WriteOnly));
    }
    void thaw() { QFile::remove(m_control); }
    QStringList noted() const
    {
        QFile f(m_report);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString m_root;
    QString m_stalling;
    QString m_control;
    QString m_report;
};

// Each call on the frozen disk is held where the program made it (noted as its main thread's,
// with the path it named) and answers rightly once the disk goes on.
TEST_F(StallingDisk, EveryCallAHungShareHoldsIsHeldUntilItGoesOn)
{
    for (const HeldCall& held : kHeld) {
        SCOPED_TRACE(held.call);
        QFile::remove(m_report);
        auto child = ready(held.call, m_stalling);
        freeze();
        child->write("go\n");
        const QString entry = QString::fromLatin1(held.entry);
        const QString line = QStringLiteral("testsupport_stallcall %1 %2").arg(QString::fromLatin1(held.noted),
                                                                   entry.isEmpty() ? m_stalling : m_stalling + QLatin1Char('/') + entry);
        EXPECT_TRUE(testsupport::pollUntil([&] { return noted().contains(line); }, kWaitMs)) << "noted: " << noted().join(QLatin1Char('|')).toStdString();
        // Noted before it is held: the call has not come back.
        EXPECT_FALSE(child->canReadLine()) << child->readLine().toStdString();
        EXPECT_EQ(child->state(), QProcess::Running);
        thaw();
        EXPECT_TRUE(lineOf(*child, QByteArrayLiteral("ok\n"))) << child->readAllStandardError().toStdString();
        EXPECT_TRUE(child->waitForFinished(kWaitMs));
    }
}

// The same calls on a folder elsewhere answer while the disk is frozen, and nothing is noted.
TEST_F(StallingDisk, ACallElsewhereGoesOnWhileTheDiskIsFrozen)
{
    const QString elsewhere = m_root + QStringLiteral("/elsewhere");
    makeFixture(elsewhere);
    freeze();
    for (const HeldCall& held : kHeld) {
        SCOPED_TRACE(held.call);
        auto child = ready(held.call, elsewhere);
        child->write("go\n");
        EXPECT_TRUE(lineOf(*child, QByteArrayLiteral("ok\n"))) << child->readAllStandardError().toStdString();
        EXPECT_TRUE(child->waitForFinished(kWaitMs));
    }
    EXPECT_TRUE(noted().isEmpty()) << noted().join(QLatin1Char('\n')).toStdString();
}

}  // namespace
