// Tests of the fatal-event handler: exception names, and real crashes in child processes.
#include "platform/crash/crashhandler.h"

#include "testsupport/testsandbox.h"

#include <QFile>
#include <QRegularExpression>
#include <QTime>

#include <gtest/gtest.h>

#include <csignal>

#include <spawn.h>
#include <sys/wait.h>

// Checks names, signal codes, indent and nested installs in this process, and real crashes in
// child processes, since a fatal signal ends the process it hits. Each CrashingChild case puts one
// line into a fresh log, has runHelper start the helper in one mode, then compares the signal that
// ended it and the bytes added to the log. The indent and the installed handlers are shared by the
// whole process, so the tests that change them put them back. The children inherit this process's
// environment through environ.
extern char** environ;

using platform::CrashHandler;

namespace {

TEST(ExceptionName, KnownAndUnknownCodes)
{
    // The last five rows have no entry in the name table: they show the fallback text, with small
    // codes padded to eight digits, so 0x1 gives 00000001.
    const struct { quint32 code; const char* name; } cases[] = {
        {0x80000001u, "Guard Page Violation"}, {0x80000002u, "Data Type Misalignment"}, {0x80000003u, "Breakpoint"},
        {0x80000004u, "Single Step"}, {0xC0000005u, "Access Violation"}, {0xC0000006u, "In Page Error"},
        {0xC0000008u, "Invalid Handle"}, {0xC000001Du, "Illegal Instruction"}, {0xC0000025u, "Non Continuable Exception"},
        {0xC0000026u, "Invalid Disposition"}, {0xC000008Cu, "Array Bounds Exceeded"}, {0xC000008Du, "Float Denormal Operand"},
        {0xC000008Eu, "Divide By Zero"}, {0xC000008Fu, "Floating Point Inexact Result"}, {0xC0000090u, "Invalid Operation"},
        {0xC0000091u, "Float Overflow"}, {0xC0000092u, "Float Stack Check"}, {0xC0000093u, "Float Underflow"},
        {0xC0000094u, "Integer Divide By Zero"}, {0xC0000095u, "Integer Overflow"}, {0xC0000096u, "Privileged Instruction"},
        {0xC00000FDu, "Stack Overflow"}, {0xC000013Au, "Control-C Exit"},
        {0xE06D7363u, "Unknown (&HE06D7363)"}, {0x1u, "Unknown (&H00000001)"}, {0x0u, "Unknown (&H00000000)"},
        {0xC0000007u, "Unknown (&HC0000007)"}, {0xABCDEF01u, "Unknown (&HABCDEF01)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::exceptionName(c.code), QString::fromLatin1(c.name)) << std::hex << c.code;
}

TEST(CrashHandler, SignalCodes)
{
    const struct { int sig; int si; quint32 code; } cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0xC0000005u}, {SIGSEGV, SEGV_ACCERR, 0xC0000005u},
        {SIGILL, ILL_ILLOPC, 0xC000001Du}, {SIGILL, ILL_PRVOPC, 0xC0000096u},
        {SIGFPE, FPE_INTDIV, 0xC0000094u}, {SIGFPE, FPE_INTOVF, 0xC0000095u}, {SIGFPE, FPE_FLTDIV, 0xC000008Eu},
        {SIGFPE, FPE_FLTOVF, 0xC0000091u}, {SIGFPE, FPE_FLTUND, 0xC0000093u}, {SIGFPE, FPE_FLTRES, 0xC000008Fu},
        {SIGFPE, FPE_FLTINV, 0xC0000090u}, {SIGFPE, FPE_FLTSUB, 0xC000008Cu},
        {SIGBUS, BUS_ADRALN, 0x80000002u}, {SIGBUS, BUS_ADRERR, 0xC0000006u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CrashHandler::codeForSignal(c.sig, c.si), c.code) << c.sig << "/" << c.si;
    // abort() maps to 0x40000015, which has no name of its own, so its log line carries the hex
    // form.
    EXPECT_TRUE(platform::exceptionName(CrashHandler::codeForSignal(SIGABRT)).startsWith(QStringLiteral("Unknown (&H")));
    EXPECT_EQ(CrashHandler::criticalLine(QStringLiteral("Access Violation"), 9, 5, 2),
              QStringLiteral("09:05:02 CRITICAL ERROR: Access Violation"));
}

TEST(CrashHandler, LineIsIndentedLikeTheDebugLog)
{
    // The blanks are four a level plus the one that always stands before CRITICAL: level 1 gives
    // 5, level 3 gives 13.
    const struct {
        int level;
        const char* line;
    } cases[] = {
        {1, "23:59:07     CRITICAL ERROR: Breakpoint"},
        {3, "23:59:07             CRITICAL ERROR: Breakpoint"},
        {-2, "23:59:07 CRITICAL ERROR: Breakpoint"},   // never below 0
        {0, "23:59:07 CRITICAL ERROR: Breakpoint"},
    };
    for (const auto& c : cases) {
        CrashHandler::setIndent(c.level);
        EXPECT_EQ(CrashHandler::criticalLine(QStringLiteral("Breakpoint"), 23, 59, 7), QString::fromLatin1(c.line)) << c.level;
    }
    // The level is static state that criticalLine reads, so a level left over would shift the text
    // other tests in this process expect.
    CrashHandler::setIndent(0);
}

TEST(CrashHandler, RemoveRestoresPreviousHandlers)
{
    struct sigaction before {};
    // A null new action only reads the current one, so nothing is changed here.
    sigaction(SIGSEGV, nullptr, &before);
    const std::terminate_handler previousTerminate = std::get_terminate();
    CrashHandler::install();
    CrashHandler::install();
    EXPECT_TRUE(CrashHandler::isInstalled());
    struct sigaction during {};
    sigaction(SIGSEGV, nullptr, &during);
    EXPECT_NE(reinterpret_cast<void*>(during.sa_sigaction), reinterpret_cast<void*>(before.sa_sigaction));
    // Two installs made the count 2; this remove takes it to 1 and leaves the handlers in place,
    // and only the next one restores them.
    CrashHandler::remove();
    EXPECT_TRUE(CrashHandler::isInstalled());
    CrashHandler::remove();
    EXPECT_FALSE(CrashHandler::isInstalled());
    struct sigaction after {};
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(reinterpret_cast<void*>(after.sa_sigaction), reinterpret_cast<void*>(before.sa_sigaction));
    EXPECT_EQ(std::get_terminate(), previousTerminate);
    // At a count of 0 remove returns before it decrements, so the count does not go negative and a
    // later install still counts from 0.
    CrashHandler::remove();   // one too many is harmless
    EXPECT_FALSE(CrashHandler::isInstalled());
}

// Runs the helper and returns the signal that ended it (0 when it exited normally).
int runHelper(const char* mode, const QString& log)
{
    // Kept in a named variable because argv points into its bytes until the child has been
    // started.
    const QByteArray logBytes = QFile::encodeName(log);
    char* argv[] = {const_cast<char*>(CRASH_HELPER), const_cast<char*>(mode), const_cast<char*>(logBytes.constData()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number, not -1. The -1 returned here equals no signal number,
    // so a helper that could not be started fails the comparison in the caller.
    if (posix_spawn(&pid, CRASH_HELPER, nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A normal exit gives 0 whatever its exit code, so a mode the helper does not know, which
    // exits with 1, also fails a case that expects a signal.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as an empty one; callers that need to
    // tell them apart check that the file exists.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct CrashCase {
    const char* mode;
    int signal;
    const char* name;   // null: no line expected
    int indent = 0;     // debug log nesting level at the crash
};

class CrashingChild : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashingChild, LogsOneLineAndDiesOfTheSignal)
{
    const CrashCase& c = GetParam();
#if !defined(__x86_64__) && !defined(__i386__)
    if (c.signal == SIGFPE)
        GTEST_SKIP() << "integer division by zero does not trap on this processor";
#endif
    const QString log = testsupport::makeTempFolder(QStringLiteral("crash")) + QStringLiteral("/Studio.20260101.log");
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("10:00:00 Start CLog::LoadLog\n");   // lines already written stay
    }
    EXPECT_EQ(runHelper(c.mode, log), c.signal) << c.mode;
    const QByteArray text = readAll(log);
    ASSERT_TRUE(text.startsWith("10:00:00 Start CLog::LoadLog\n"));
    // 29 is the length of the line written above with its line feed, so this is just what the
    // child appended. The two must be changed together.
    const QByteArray added = text.mid(29);
    if (!c.name) {
        EXPECT_TRUE(added.isEmpty()) << added.constData();
        return;
    }
    // The dot does not match a line feed, so a second line would make the match fail: this is what
    // proves that only one was written. The fourth group leaves out the fixed blank before
    // CRITICAL, so level 2 captures 8 of the 9 blanks.
    const QRegularExpression re(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d)( *) CRITICAL ERROR: (.*)\r\n$"));
    const auto m = re.match(QString::fromLatin1(added));
    ASSERT_TRUE(m.hasMatch()) << added.constData();
    EXPECT_EQ(m.captured(4).size(), 4 * c.indent) << added.constData();
    EXPECT_EQ(m.captured(5), QString::fromLatin1(c.name));
    const QTime at(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The second bound below covers midnight: a line logged at 23:59:58 and checked at 00:00:01
    // differs by 86397 seconds, though only 3 have passed.
    const int diff = qAbs(at.secsTo(QTime::currentTime()));
    EXPECT_TRUE(diff <= 10 || diff >= 86390) << "logged at " << at.toString().toStdString();   // local time of the crash
}

// An uncaught exception also ends in SIGABRT, because the terminate handler dies of that signal. A
// std::exception is logged with its what() text, while a thrown int has none and falls back to the
// name of its code.
INSTANTIATE_TEST_SUITE_P(
    Modes, CrashingChild,
    ::testing::Values(
        CrashCase{"segv", SIGSEGV, "Access Violation"},
        CrashCase{"intdiv", SIGFPE, "Integer Divide By Zero"},
        CrashCase{"abort", SIGABRT, "Unknown (&H40000015)"},
        CrashCase{"throw-std", SIGABRT, "disk on fire"},
        CrashCase{"throw-int", SIGABRT, "Unknown (&HE06D7363)"},
        CrashCase{"stack", SIGSEGV, "Stack Overflow"},
        CrashCase{"thread", SIGSEGV, "Access Violation"},
        CrashCase{"twothreads", SIGSEGV, "Access Violation"},   // one line, complete
        CrashCase{"nested", SIGSEGV, "Access Violation"},
        CrashCase{"indented", SIGSEGV, "Access Violation", 2},   // like the debug log's lines at that level
        CrashCase{"removed", SIGSEGV, nullptr}),
    [](const ::testing::TestParamInfo<CrashCase>& info) {
        // Test names in GoogleTest may hold only letters, digits and underscores, so "throw-std"
        // becomes "throw_std".
        std::string n = info.param.mode;
        for (char& ch : n)
            if (ch == '-')
                ch = '_';
        return n;
    });

TEST(CrashingChildLogFile, FollowsTheCurrentLogAndNeedsNone)
{
    const QString dir = testsupport::makeTempFolder(QStringLiteral("crashlog"));
    const QString log = dir + QStringLiteral("/first.log");
    EXPECT_EQ(runHelper("switch", log), SIGSEGV);
    // Setting a path only stores it; the handler opens the file when the crash comes, so the first
    // log is not even created.
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_TRUE(readAll(log + QStringLiteral(".second")).endsWith(" CRITICAL ERROR: Access Violation\r\n"));

    const QString none = dir + QStringLiteral("/none.log");
    EXPECT_EQ(runHelper("nolog", none), SIGSEGV);   // no log file set: still dies, writes nothing
    // In this mode the helper is given the path but does not pass it on, so the handler returns
    // before it opens a file.
    EXPECT_FALSE(QFile::exists(none));
}

}  // namespace
