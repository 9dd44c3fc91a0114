// Tests of the debug log writer: levels, nesting, line layout, folder choice and file safety.
#include "platform/clock/clock.h"
#include "platform/crash/crashhandler.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/debuglogthread.h"
#include "testsupport/stallhere.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Pins down the debug log by writing lines with WriteDebugLog and comparing the resulting files
// byte for byte. A separate thread does the writing, so checks on files come after a
// DebugLog::flush, mostly through readAll. A simulated clock fixes the times in the lines and the
// dates in the file names. Level, folder, nesting and the registry value are shared by the whole
// process, so the fixture sets them before each of its tests and clears them afterwards; the stall
// test works without it and cleans up itself.
const QString kBrindle = QStringLiteral("SOFTWARE\\Brindle");

// The lines given so far are written by the debug log's thread: waited for first.
QByteArray readAll(const QString& path)
{
    // A failed flush marks the test as failed, but the reading goes on, so the comparison still
    // shows what had arrived.
    EXPECT_TRUE(DebugLog::flush());
    QFile f(path);
    // A missing file reads as empty, so this result alone cannot tell the two apart; tests that
    // need to know ask QFileInfo::exists.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test starts at 09:15:02 London time on 15 January 2005, with nesting 0, a folder of its own
// and level -1, which lets lines of every level through. The registry value is deleted so that
// only tests that set it, or clear the debug path, depend on the lookup.
class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = testsupport::makeTempFolder(QStringLiteral("debug")) + QLatin1Char('/');
        platform::Clock::setTimeZone(QTimeZone("Europe/London"));
        platform::Clock::setSimulated(QDateTime(QDate(2005, 1, 15), QTime(9, 15, 2), Qt::UTC));
        DebugLog::setProgramName(QStringLiteral("Studio"));
        DebugLog::resetState();
        GeneralUtilities::SetDebugPath(m_folder);
        GeneralUtilities::SetDebugLevel(-1);
        platform::RegistryStore::instance().deleteValue(kBrindle, QStringLiteral("DebugPath"));
    }
    void TearDown() override
    {
        GeneralUtilities::SetDebugLevel(0);
        GeneralUtilities::SetDebugPath(QString());
        DebugLog::resetState();
        DebugLog::setProgramName(QString());
        platform::Clock::setSystem();
        platform::Clock::setTimeZone(QTimeZone::systemTimeZone());
        platform::RegistryStore::instance().deleteValue(kBrindle, QStringLiteral("DebugPath"));
    }
    // Valid for the simulated start day only; tests that move the clock to another day build the
    // name themselves.
    QString logFile() const { return m_folder + QStringLiteral("Studio.20050115.log"); }
    QString m_folder;
};

}  // namespace

TEST_F(DebugLogTest, LinesAreByteExact)
{
    // The last argument moves the nesting: 1 raises it after the line, 2 lowers it before the
    // line, 3 sets it back to 0 and 0 leaves it. So this line stands at the margin, the next is
    // indented by four spaces and the Exit line is back at the margin.
    WriteDebugLog(QStringLiteral("Start CLog::LoadLog"), 5, 1);
    WriteDebugLog(QStringLiteral("Load Period 0"), -1, 0);
    platform::Clock::advance(1000);
    WriteDebugLog(QStringLiteral("Exit CLog::LoadLog (arvo.ini does not exist)"), 5, 2);
    EXPECT_EQ(readAll(logFile()), QByteArray("09:15:02 Start CLog::LoadLog\r\n"
                                             "09:15:02     Load Period 0\r\n"
                                             "09:15:03 Exit CLog::LoadLog (arvo.ini does not exist)\r\n"));
    EXPECT_EQ(DebugLog::fileNameFor(QDate(2005, 1, 15)), "Studio.20050115.log");
    // With counters, each number is right-aligned in 10 columns after a space, and the indent for
    // nesting 1 follows: 12345 gets five spaces of padding, 67 gets eight.
    EXPECT_EQ(DebugLog::formatLine(QTime(9, 15, 2), 1, QStringLiteral("Load Period 0"), true, 12345, 67),
              "09:15:02      12345         67     Load Period 0");
    // Without counters the numbers passed are ignored, and an empty text still leaves the space
    // after the time.
    EXPECT_EQ(DebugLog::formatLine(QTime(23, 0, 0), 0, QString(), false, 0, 0), "23:00:00 ");
}

TEST_F(DebugLogTest, LevelsDecideWhatIsWritten)
{
    // Debug level 0 writes nothing, not even level -1. A positive level writes lines up to and
    // including itself, so 10 passes at 10 and 11 does not, and level -1 lines always pass. Debug
    // level -1 writes everything.
    const struct { int debugLevel; int level; bool written; } cases[] = {
        {0, 5, false},  {0, -1, false}, {0, 10, false},
        {5, 5, true},   {5, -1, true},  {5, 10, false}, {5, 0, true},
        {10, 10, true}, {10, -1, true}, {10, 11, false},
        {-1, 10, true}, {-1, 99, true}, {-1, -1, true},
    };
    for (const auto& c : cases) {
        // The file's existence is the answer, so what an earlier case left has to go first.
        QFile::remove(logFile());
        GeneralUtilities::SetDebugLevel(c.debugLevel);
        WriteDebugLog(QStringLiteral("line"), c.level, 0);
        ASSERT_TRUE(DebugLog::flush());
        EXPECT_EQ(QFileInfo::exists(logFile()), c.written) << c.debugLevel << " " << c.level;
    }
}

TEST_F(DebugLogTest, NestingMovesOnlyWithWrittenLines)
{
    GeneralUtilities::SetDebugLevel(5);
    WriteDebugLog(QStringLiteral("Start A::B"), 10, 1);   // not written: no change
    EXPECT_EQ(DebugLog::nestingLevel(), 0);
    for (int i = 0; i < 3; ++i)
        WriteDebugLog(QStringLiteral("Start X::Y"), 5, 1);
    EXPECT_EQ(DebugLog::nestingLevel(), 3);
    // One End more than there were Starts: the nesting goes 3, 2, 1, 0 and then stays at 0 instead
    // of turning negative.
    for (int i = 0; i < 4; ++i)
        WriteDebugLog(QStringLiteral("End X::Y"), 5, 2);
    EXPECT_EQ(DebugLog::nestingLevel(), 0);
    WriteDebugLog(QStringLiteral("Start A::B"), 5, 1);
    WriteDebugLog(QStringLiteral("Start A::C"), 5, 1);
    // The nesting stands at 2 here. The reset takes effect before the line is written, so the line
    // itself is at the margin.
    WriteDebugLog(QStringLiteral("reset"), 5, 3);
    EXPECT_EQ(DebugLog::nestingLevel(), 0);
    const QList<QByteArray> lines = readAll(logFile()).split('\n');
    // Ten lines are in the file: three Starts, four Ends, two more Starts and the reset. The level
    // 10 line at the top is not among them, so the indexes count from the first Start X::Y.
    ASSERT_GE(lines.size(), 10);
    EXPECT_EQ(lines[2], "09:15:02         Start X::Y\r");   // third Start at level 2
    EXPECT_EQ(lines[3], "09:15:02         End X::Y\r");     // lowered before the line
    EXPECT_EQ(lines[6], "09:15:02 End X::Y\r");             // fourth End stays at 0
    EXPECT_EQ(lines[9], "09:15:02 reset\r");
}

TEST_F(DebugLogTest, MemoryCountersOnlyAtLevelTenOrAbove)
{
    static const QRegularExpression withCounters(
        QStringLiteral("^09:15:02 ( *\\d+) ( *\\d+) detail\r$"));
    GeneralUtilities::SetDebugLevel(10);
    WriteDebugLog(QStringLiteral("detail"), 10, 0);
    // Level -1 also lets the level 10 line through, but without counters: they depend on the debug
    // level in force, not on the level of the line.
    GeneralUtilities::SetDebugLevel(-1);
    WriteDebugLog(QStringLiteral("detail"), 10, 0);
    const QList<QByteArray> lines = readAll(logFile()).split('\n');
    ASSERT_GE(lines.size(), 2);
    const auto m = withCounters.match(QString::fromLatin1(lines[0]));
    ASSERT_TRUE(m.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(m.captured(1).size(), 10);
    EXPECT_EQ(m.captured(2).size(), 10);
    EXPECT_GT(m.captured(1).trimmed().toLongLong(), 0);
    EXPECT_EQ(lines[1], "09:15:02 detail\r");

    // Both values start at 0, so a call that filled in nothing would fail the checks.
    qint64 ws = 0;
    qint64 pf = 0;
    GetProcessMemory(ws, pf);
    EXPECT_GT(ws, 1024 * 1024);
    EXPECT_GT(pf, 0);
}

TEST_F(DebugLogTest, FolderFromRegistryOnceWithSeparatorAdded)
{
    const QString base = testsupport::makeTempFolder(QStringLiteral("regdebug"));
    // The same folder without and with its closing separator must lead to the same file.
    const struct { QString value; } cases[] = {{base}, {base + QLatin1Char('/')}};
    for (const auto& c : cases) {
        DebugLog::resetState();
        // An empty debug path is what sends the log to the registry. The resetState before it is
        // needed too, since the lookup is otherwise done only once.
        GeneralUtilities::SetDebugPath(QString());
        ASSERT_TRUE(platform::RegistryStore::instance().setValue(kBrindle, QStringLiteral("DebugPath"), c.value));
        WriteDebugLog(QStringLiteral("via registry"), 5, 0);
        // The folder found is stored back as the debug path, with the separator added.
        EXPECT_EQ(GeneralUtilities::DebugPath(), base + QLatin1Char('/'));
        EXPECT_EQ(readAll(base + QStringLiteral("/Studio.20050115.log")), QByteArray("09:15:02 via registry\r\n"));
        // Log lines are appended, so a file left over from the first case would break the exact
        // comparison in the second.
        QFile::remove(base + QStringLiteral("/Studio.20050115.log"));
    }
}

TEST_F(DebugLogTest, EmptyRegistryValueGivesThePrivateDefaultFolderAndIsNotReadAgain)
{
    // SetUp has deleted the registry value, so with an empty path the log falls back on its
    // default folder below XDG_STATE_HOME.
    GeneralUtilities::SetDebugPath(QString());
    const QString state = testsupport::makeTempFolder(QStringLiteral("state"));
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    WriteDebugLog(QStringLiteral("default folder"), 5, 0);
    const QString folder = state + QStringLiteral("/arvo/debug");
    EXPECT_EQ(readAll(folder + QStringLiteral("/Studio.20050115.log")), QByteArray("09:15:02 default folder\r\n"));
    // No permission bit for group or others may be set on the folder the log has created.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                 QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
              QFileDevice::Permissions());
    // Unlike a folder from the registry, the default one is not stored as the debug path.
    EXPECT_TRUE(GeneralUtilities::DebugPath().isEmpty());
    // The registry is looked up once per process: a value set later is not seen.
    const QString later = testsupport::makeTempFolder(QStringLiteral("later"));
    // There is no resetState before this on purpose: the earlier lookup still counts, so the new
    // value must have no effect.
    platform::RegistryStore::instance().setValue(kBrindle, QStringLiteral("DebugPath"), later);
    WriteDebugLog(QStringLiteral("still default"), 5, 0);
    ASSERT_TRUE(DebugLog::flush());
    EXPECT_FALSE(QFileInfo::exists(later + QStringLiteral("/Studio.20050115.log")));
    EXPECT_TRUE(readAll(folder + QStringLiteral("/Studio.20050115.log")).endsWith("still default\r\n"));
    qputenv("XDG_STATE_HOME", saved);
}

TEST_F(DebugLogTest, NeverWritesThroughSymbolicLinks)
{
    // A symbolic link in place of the log file: the target is left alone.
    const QString victim = testsupport::makeTempFolder(QStringLiteral("victim")) + QStringLiteral("/precious");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    ASSERT_TRUE(QFile::link(victim, logFile()));
    WriteDebugLog(QStringLiteral("line"), 5, 0);
    EXPECT_EQ(readAll(victim), QByteArray("keep"));

    // A symbolic link as the folder: nothing is written in its target.
    const QString target = testsupport::makeTempFolder(QStringLiteral("target"));
    const QString linked = testsupport::makeTempFolder(QStringLiteral("links")) + QStringLiteral("/dbg");
    ASSERT_TRUE(QFile::link(target, linked));
    // With a closing separator the system resolves a link even in calls that look at the link
    // itself, so the log has to notice the link in spite of the "/" at the end.
    GeneralUtilities::SetDebugPath(linked + QLatin1Char('/'));
    WriteDebugLog(QStringLiteral("line"), 5, 0);
    ASSERT_TRUE(DebugLog::flush());
    EXPECT_TRUE(QDir(target).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(DebugLogTest, FailuresAreSwallowed)
{
    GeneralUtilities::SetDebugPath(m_folder + QStringLiteral("missing/"));
    EXPECT_NO_THROW(WriteDebugLog(QStringLiteral("lost"), 5, 1));
    ASSERT_TRUE(DebugLog::flush());
    // A folder that was set explicitly is not created when it is missing, in contrast to the
    // default folder.
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("missing")));
    EXPECT_EQ(DebugLog::nestingLevel(), 1);   // the nesting still follows the line
}

TEST_F(DebugLogTest, NewFileEachDayAndCrashHandlerFollows)
{
    WriteDebugLog(QStringLiteral("morning"), 5, 0);
    // There is no flush before this check: the crash handler must know the file as soon as
    // WriteDebugLog returns, not only once the writer thread has got to the line.
    EXPECT_EQ(platform::CrashHandler::logFile(), logFile());
    platform::Clock::advance(qint64(15) * 3600 * 1000);   // 00:15:02 next day
    WriteDebugLog(QStringLiteral("after midnight"), 5, 0);
    const QString next = m_folder + QStringLiteral("Studio.20050116.log");
    EXPECT_EQ(readAll(next), QByteArray("00:15:02 after midnight\r\n"));
    // The first line of a new day moves the crash handler to the new file as well, so a crash line
    // lands beside the day's other lines.
    EXPECT_EQ(platform::CrashHandler::logFile(), next);
}

TEST_F(DebugLogTest, TimeIsLocalTime)
{
    platform::Clock::setSimulated(QDateTime(QDate(2024, 7, 15), QTime(23, 30, 0), Qt::UTC));   // 00:30 BST on the 16th
    WriteDebugLog(QStringLiteral("summer"), 5, 0);
    // The date in the file name and the time in the line both follow the local zone; taken from
    // UTC they would be 15 July and 23:30:00.
    EXPECT_EQ(readAll(m_folder + QStringLiteral("Studio.20240716.log")), QByteArray("00:30:00 summer\r\n"));
}

TEST_F(DebugLogTest, EmptyOrMissingRegistryValueGivesTheDefaultFolder)
{
    const struct { const char* what; bool present; } cases[] = {{"missing", false}, {"empty", true}};
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    for (const auto& c : cases) {
        // The folder choice of the first case is remembered, so it must be forgotten before the
        // second can make its own.
        DebugLog::resetState();
        GeneralUtilities::SetDebugPath(QString());
        // Each case has its own state folder, so the second cannot pass on the file written by the
        // first.
        const QString state = testsupport::makeTempFolder(QStringLiteral("state-") + QLatin1String(c.what));
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        if (c.present)
            ASSERT_TRUE(platform::RegistryStore::instance().setValue(kBrindle, QStringLiteral("DebugPath"), QString()));
        else
            platform::RegistryStore::instance().deleteValue(kBrindle, QStringLiteral("DebugPath"));
        WriteDebugLog(QStringLiteral("default folder"), 5, 0);
        EXPECT_EQ(readAll(state + QStringLiteral("/arvo/debug/Studio.20050115.log")),
                  QByteArray("09:15:02 default folder\r\n")) << c.what;
        EXPECT_TRUE(GeneralUtilities::DebugPath().isEmpty()) << c.what;
    }
    qputenv("XDG_STATE_HOME", saved);
}

TEST_F(DebugLogTest, CrashLineGoesToTheSameFileWhateverTheClosingSeparator)
{
    const QString base = testsupport::makeTempFolder(QStringLiteral("sep"));
    // No separator, a slash, a backslash and a double slash, set directly or partly through the
    // registry, must all give the same file for the log and for the crash handler.
    const struct { QString debugPath; bool viaRegistry; } cases[] = {
        {base, false}, {base + QLatin1Char('/'), false}, {base + QLatin1Char('\\'), false},
        {base + QStringLiteral("//"), false}, {base + QLatin1Char('\\'), true}, {base, true},
    };
    for (const auto& c : cases) {
        DebugLog::resetState();
        if (c.viaRegistry) {
            GeneralUtilities::SetDebugPath(QString());
            ASSERT_TRUE(platform::RegistryStore::instance().setValue(kBrindle, QStringLiteral("DebugPath"), c.debugPath));
        } else {
            GeneralUtilities::SetDebugPath(c.debugPath);
        }
        const QString file = base + QStringLiteral("/Studio.20050115.log");
        // All cases share this file, so it has to be gone before each exact comparison.
        QFile::remove(file);
        WriteDebugLog(QStringLiteral("line"), 5, 0);
        EXPECT_EQ(readAll(file), QByteArray("09:15:02 line\r\n")) << c.debugPath.toStdString();
        EXPECT_EQ(platform::CrashHandler::logFile(), file) << c.debugPath.toStdString();
        QFile::remove(file);
    }
    // Installing the filter points the handler at today's file before any line is written.
    DebugLog::resetState();
    GeneralUtilities::SetDebugPath(base + QLatin1Char('\\'));
    // Clears the name left by the cases above, so that only InstallExceptionFilter can have set
    // the one checked next.
    platform::CrashHandler::setLogFile(QString());
    InstallExceptionFilter();
    EXPECT_EQ(platform::CrashHandler::logFile(), base + QStringLiteral("/Studio.20050115.log"));
    // Takes the filter out again so that later tests in this process run without it.
    RemoveExceptionFilter();
}

// Lines whose file cannot be written (its folder not there) are counted, and the count is said
// once, after the first line that goes in again.
TEST_F(DebugLogTest, LinesThatCannotBeWrittenAreCountedAndSaidOnceLinesGoInAgain)
{
    const QString later = m_folder + QStringLiteral("later/");
    GeneralUtilities::SetDebugPath(later);
    WriteDebugLog(QStringLiteral("lost one"), 5, 0);
    WriteDebugLog(QStringLiteral("lost two"), 5, 0);
    ASSERT_TRUE(DebugLog::flush());
    ASSERT_TRUE(QDir().mkpath(later));
    // The lost lines were given at 09:15:02. Moving on one second shows that the count carries the
    // later time, that of the line that went in.
    platform::Clock::advance(1000);
    WriteDebugLog(QStringLiteral("in again"), 5, 0);
    EXPECT_EQ(readAll(later + QStringLiteral("Studio.20050115.log")),
              QByteArray("09:15:03 in again\r\n09:15:03 2 debug lines could not be written\r\n"));
    // A further line must not bring the count up again.
    WriteDebugLog(QStringLiteral("next"), 5, 0);
    EXPECT_EQ(readAll(later + QStringLiteral("Studio.20050115.log")),
              QByteArray("09:15:03 in again\r\n09:15:03 2 debug lines could not be written\r\n09:15:03 next\r\n"));
}

// The debug log's folder stops answering (as a home share whose server has gone): its writer waits,
// the caller never does (its thread makes no call on the folder), the lines that find no room
// meanwhile are counted, and once the folder answers the lines kept are written in order, then the
// count of those that were not.
TEST(DebugLogStall, AFolderThatStopsAnsweringHoldsNoCallerAndWhatFindsNoRoomIsCounted)
{
    namespace stall = testsupport::stallhere;
    if (stall::ranInChild())
        return;
    const QString folder = stall::root() + QStringLiteral("/debug");
    // The folder is made before the freeze, while it still answers.
    ASSERT_TRUE(QDir().mkpath(folder));
    platform::Clock::setSimulated(QDateTime(QDate(2005, 1, 15), QTime(9, 15, 2), Qt::UTC));
    DebugLog::setProgramName(QStringLiteral("Studio"));
    DebugLog::resetState();
    GeneralUtilities::SetDebugPath(folder + QLatin1Char('/'));
    GeneralUtilities::SetDebugLevel(-1);

    stall::freeze();
    const stall::ThawAfter safety(60000);
    // The writer holds one batch at most (no more than the queue holds) while the queue fills.
    const int total = 2 * DebugLogThread::kMostWaiting + 100;
    for (int i = 0; i < total; ++i)
        WriteDebugLog(QStringLiteral("line %1").arg(i), 5, 0);
    // Taken before the thaw, so it covers just the time in which the folder did not answer.
    const QStringList callerWaits = stall::loopWaits();
    stall::thaw();
    ASSERT_TRUE(DebugLog::flush(60000));

    const QList<QByteArray> lines = readAll(folder + QStringLiteral("/Studio.20050115.log")).split('\n');
    ASSERT_GE(lines.size(), 2);
    // The split gives the written lines, the count's line and an empty last piece: 2000 written
    // lines make 2002 pieces.
    const int written = int(lines.size()) - 2;   // the count's line, and nothing after the last line end
    // The numbers must run from 0 without a gap: the lines kept are the earliest ones, in order,
    // and the losses all come after them.
    for (int i = 0; i < written; ++i)
        ASSERT_EQ(lines[i], QStringLiteral("09:15:02 line %1\r").arg(i).toLatin1());
    // Written and lost lines must add up to the total, so no line may vanish uncounted.
    EXPECT_EQ(lines[written], QStringLiteral("09:15:02 %1 debug lines could not be written\r").arg(total - written).toLatin1());
    // Guards the test itself: had every line found room, the counting would not have been tried.
    EXPECT_GT(total - written, 0);
    EXPECT_TRUE(callerWaits.isEmpty()) << callerWaits.join(QLatin1Char('\n')).toStdString();

    // This test has no fixture, so it puts the process-wide settings back by itself.
    GeneralUtilities::SetDebugLevel(0);
    GeneralUtilities::SetDebugPath(QString());
    DebugLog::resetState();
    DebugLog::setProgramName(QString());
    platform::Clock::setSystem();
}
