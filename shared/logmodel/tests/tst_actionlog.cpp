// The per-hour action log: "time text" lines appended to the current hour's ".LOG" file.
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"

#include "platform/clock/clock.h"
#include "shared/logmodel/tests/logmodeltestutil.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

using logmodeltest::readBytes;
using logmodeltest::writeBytes;

namespace {

// Runs AddToServerLog against a clock held at 09:15:07 UTC on 15 January 2005, so the expected
// file is 20050115/0900/090000.LOG under m_folder. Each test gets a fixture of its own, with a new
// folder and a new CLog.
class ActionLog : public testing::Test {
protected:
    void SetUp() override
    {
        platform::Clock::setTimeZone(QTimeZone::utc());
        platform::Clock::setSimulated(QDateTime(QDate(2005, 1, 15), QTime(9, 15, 7), QTimeZone::utc()));
        m_log.LoadDefaults(LogSettings::All);
    }
    // The simulated clock is set for the whole process, so it has to be released or later tests
    // would keep this time.
    void TearDown() override { platform::Clock::setSystem(); }

    QString m_folder = testsupport::makeTempFolder(QStringLiteral("actionlog"));
    CLog m_log;
};

TEST_F(ActionLog, AppendsTimeAndTextToTheHourLog)
{
    // The test makes the hour folder itself because AddToServerLog doesn't create one.
    ASSERT_TRUE(QDir().mkpath(m_folder + QStringLiteral("/20050115/0900")));
    m_log.AddToServerLog(m_folder, QStringLiteral("Recording started"));
    // This advances 62.5 seconds, from 09:15:07 to 09:16:09.5. The expected 09:16:09 shows that
    // the fraction is dropped, not rounded up.
    platform::Clock::advance(62500);
    m_log.AddToServerLog(m_folder, QStringLiteral("Caf\u00e9 silence"));
    // The accented letter is stored as the single Latin-1 byte E9, not as two UTF-8 bytes, and
    // lines end with CR LF.
    EXPECT_EQ(readBytes(m_folder + QStringLiteral("/20050115/0900/090000.LOG")),
              QByteArray("09:15:07 Recording started\r\n09:16:09 Caf\xe9 silence\r\n"));
}

TEST_F(ActionLog, QualifierAndItsSafety)
{
    const QString hour = m_folder + QStringLiteral("/20050115/0900");
    ASSERT_TRUE(QDir().mkpath(hour));
    m_log.AddToServerLog(m_folder, QStringLiteral("a"), QStringLiteral("proc"));
    EXPECT_TRUE(QFileInfo::exists(hour + QStringLiteral("/090000.proc.LOG")));
    // A qualifier that climbs out of the folder is dropped, but the line isn't lost: it goes to
    // the plain hour log.
    m_log.AddToServerLog(m_folder, QStringLiteral("b"), QStringLiteral("../../../escape"));
    EXPECT_TRUE(QFileInfo::exists(hour + QStringLiteral("/090000.LOG")));
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files).size(), 0);
}

TEST_F(ActionLog, AppendsToALogCopiedFromWindows)
{
    const QString hour = m_folder + QStringLiteral("/20050115/0900");
    ASSERT_TRUE(QDir().mkpath(hour));
    // The extension is in lower case. On a case-sensitive file system an exact search for ".LOG"
    // would miss it and start a second file beside it.
    writeBytes(hour + QStringLiteral("/090000.log"), "09:00:00 earlier\r\n");
    m_log.AddToServerLog(m_folder, QStringLiteral("later"));
    EXPECT_EQ(QDir(hour).entryList(QDir::Files), QStringList{QStringLiteral("090000.log")});
    EXPECT_EQ(readBytes(hour + QStringLiteral("/090000.log")), QByteArray("09:00:00 earlier\r\n09:15:07 later\r\n"));
}

TEST_F(ActionLog, MissingFoldersWriteNothing)
{
    EXPECT_NO_THROW(m_log.AddToServerLog(m_folder + QStringLiteral("/gone"), QStringLiteral("x")));
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/gone")));
    EXPECT_NO_THROW(m_log.AddToServerLog(m_folder, QStringLiteral("x")));   // no hour folder: not created
    EXPECT_TRUE(QDir(m_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_NO_THROW(m_log.AddToServerLog(QString(), QStringLiteral("x")));
}

// The hour's action log is appended to only as a regular file in the hour folder: never through a
// symbolic link, and a FIFO never holds the recorder up.
TEST_F(ActionLog, NeverAppendsThroughALinkOrToAFifo)
{
    const QString hour = m_folder + QStringLiteral("/20050115/0900");
    ASSERT_TRUE(QDir().mkpath(hour));
    const QString outside = testsupport::makeTempFolder(QStringLiteral("elsewhere")) + QStringLiteral("/target.txt");
    writeBytes(outside, "keep\r\n");
    const QString logFile = hour + QStringLiteral("/090000.LOG");
    ASSERT_TRUE(QFile::link(outside, logFile));
    m_log.AddToServerLog(m_folder, QStringLiteral("through the link"));
    EXPECT_EQ(readBytes(outside), QByteArray("keep\r\n"));
    // The link must still be there: it is neither followed nor replaced by a regular file.
    EXPECT_TRUE(QFileInfo(logFile).isSymLink());

    ASSERT_TRUE(QFile::remove(logFile));
    // Nothing reads from this FIFO, so a plain blocking open for writing would wait for ever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(logFile).constData(), 0600), 0);
    m_log.AddToServerLog(m_folder, QStringLiteral("into the pipe"));   // returns at once
    EXPECT_FALSE(QFileInfo(logFile).isFile());
}
}  // namespace
