// Tests of exception names, the crash filter, temporary files, text into bytes and the error record.
#include "platform/clock/clock.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/cbderr.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Checks the general helpers by what they leave behind: returned names, files on disk, bytes in a
// buffer, a thrown error or lines in the debug log. The crash tests run their fatal part in a
// forked child, because it ends the process; the parent then judges the child's wait status and
// the log file it left. Program name, debug level, debug folder and clock are process-wide, so a
// test that changes them in the parent puts them back, while changes made in a child end with it.
TEST(GeneralExceptionName, Table)
{
    // Codes without a name of their own come back as Unknown with eight upper-case hex digits,
    // padded with zeros: 0x0000ABCD gives "&H0000ABCD".
    const struct { quint32 code; const char* name; } cases[] = {
        {0x80000001, "Guard Page Violation"}, {0x80000002, "Data Type Misalignment"}, {0x80000003, "Breakpoint"},
        {0x80000004, "Single Step"}, {0xC0000005, "Access Violation"}, {0xC0000006, "In Page Error"},
        {0xC0000008, "Invalid Handle"}, {0xC000001D, "Illegal Instruction"}, {0xC0000025, "Non Continuable Exception"},
        {0xC0000026, "Invalid Disposition"}, {0xC000008C, "Array Bounds Exceeded"}, {0xC000008D, "Float Denormal Operand"},
        {0xC000008E, "Divide By Zero"}, {0xC000008F, "Floating Point Inexact Result"}, {0xC0000090, "Invalid Operation"},
        {0xC0000091, "Float Overflow"}, {0xC0000092, "Float Stack Check"}, {0xC0000093, "Float Underflow"},
        {0xC0000094, "Integer Divide By Zero"}, {0xC0000095, "Integer Overflow"}, {0xC0000096, "Privileged Instruction"},
        {0xC00000FD, "Stack Overflow"}, {0xC000013A, "Control-C Exit"},
        {0xE06D7363, "Unknown (&HE06D7363)"}, {0x00000001, "Unknown (&H00000001)"}, {0x0000ABCD, "Unknown (&H0000ABCD)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExceptionName(c.code), QString::fromUtf8(c.name)) << std::hex << c.code;
}

namespace {

// Runs body in a child process and returns its wait status.
template <typename F>
int inChild(F body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A body that returns leads to _exit(0), so status 0 means the fault did not end the
        // process. _exit also keeps the child from running the parent's exit handlers and static
        // destructors, or the remaining tests.
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This is the raw value from waitpid: callers must take it apart with WIFSIGNALED, WIFEXITED
    // and WEXITSTATUS.
    return status;
}

// The folder and program name are set in the parent before the fork, so the child inherits both
// and the parent knows where to look. Debug level and path are set inside the child only, which
// leaves just the program name for TearDown to clear.
class CrashFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = testsupport::makeTempFolder(QStringLiteral("crash")) + QLatin1Char('/');
        DebugLog::setProgramName(QStringLiteral("Capture"));
    }
    void TearDown() override { DebugLog::setProgramName(QString()); }
    // Gives the text of the one log file in the folder, whatever date its name carries, as these
    // tests run on the real clock. No file, several files or an unreadable one give an empty
    // string, which fails the positive check each test makes before its "went on" check.
    QString logText() const
    {
        const QStringList files = QDir(m_folder).entryList({QStringLiteral("Capture.*.log")}, QDir::Files);
        if (files.size() != 1)
            return QString();
        QFile f(m_folder + files.first());
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    QString m_folder;
};

}  // namespace

TEST_F(CrashFilterTest, FatalSignalIsLoggedAndEndsTheProcess)
{
    const int status = inChild([this] {
        GeneralUtilities::SetDebugLevel(5);
        GeneralUtilities::SetDebugPath(m_folder);
        // The debug folder must be set before this call, since installing the filter points the
        // crash handler at the day's file in that folder.
        InstallExceptionFilter();
        WriteDebugLog(QStringLiteral("before the fault"), 5, 0);
        ::raise(SIGSEGV);
        WriteDebugLog(QStringLiteral("went on after the fault"), 5, 0);
    });
    // The child must die of the signal itself. If the fault were swallowed, the body would return,
    // inChild would exit with 0 and this would be false.
    EXPECT_TRUE(WIFSIGNALED(status));
    const QString text = logText();
    // The time is matched by pattern because the clock is not simulated here; the line end is CR
    // LF, as for ordinary log lines.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d CRITICAL ERROR: Access Violation\r\n"))))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("went on")));
}

TEST_F(CrashFilterTest, FilterCalledByCodeLogsAndNeverReturns)
{
    const int status = inChild([this] {
        GeneralUtilities::SetDebugLevel(-1);
        GeneralUtilities::SetDebugPath(m_folder);
        // Called directly with a code, without any signal: the filter has to log the name of the
        // code and end the process by itself.
        MyExceptionFilter(0xC0000094);
        WriteDebugLog(QStringLiteral("went on"), 5, 0);
    });
    ASSERT_TRUE(WIFEXITED(status));
    // Zero would mean that the filter returned and inChild reached its own _exit(0).
    EXPECT_NE(WEXITSTATUS(status), 0);
    const QString text = logText();
    // endsWith also shows that nothing was logged after the crash line.
    EXPECT_TRUE(text.endsWith(QStringLiteral(" CRITICAL ERROR: Integer Divide By Zero\r\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("went on")));
}

namespace {
// The prefix is the first three letters or digits of the upper-cased application name, skipping
// other characters: "a_b1c" gives "AB1". It is worked out at run time because it depends on the
// name of the test binary.
QString expectedPrefix()
{
    QString p;
    for (const QChar c : QCoreApplication::applicationName().toUpper())
        if (c.isLetterOrNumber() && p.size() < 3)
            p += c;
    return p;
}
}  // namespace

TEST(GetTempFile, CreatedExclusivelyPrivateAndNamedByExtension)
{
    const QString given = testsupport::makeTempFolder(QStringLiteral("tmpfiles"));
    // An empty folder stands for the system's temporary folder and an empty extension for "tmp".
    // TMP and Tmp both end up as ".tmp", and an extension given with its dot does not get a second
    // one.
    const struct { QString folder; QString extension; QString folderWanted; QString suffix; } cases[] = {
        {QString(), QStringLiteral("wav"), QDir::tempPath(), QStringLiteral(".wav")},
        {QString(), QStringLiteral("TMP"), QDir::tempPath(), QStringLiteral(".tmp")},
        {QString(), QString(), QDir::tempPath(), QStringLiteral(".tmp")},
        {given, QStringLiteral("eml"), given, QStringLiteral(".eml")},
        {given + QLatin1Char('/'), QStringLiteral("Tmp"), given, QStringLiteral(".tmp")},
        {given, QStringLiteral(".mp3"), given, QStringLiteral(".mp3")},
    };
    for (const auto& c : cases) {
        const QString name = GetTempFile(c.folder, c.extension);
        ASSERT_FALSE(name.isEmpty()) << c.extension.toStdString();
        const QFileInfo fi(name);
        // absolutePath has no closing separator, so the folder given with "/" and the one given
        // without compare equal.
        EXPECT_EQ(fi.absolutePath(), QFileInfo(c.folderWanted).absoluteFilePath());
        EXPECT_TRUE(name.endsWith(c.suffix)) << name.toStdString();
        EXPECT_TRUE(fi.fileName().startsWith(expectedPrefix())) << name.toStdString();
        EXPECT_TRUE(fi.isFile());
        // The file already exists, empty, when the name is returned; that is what reserves the
        // name against other callers.
        EXPECT_EQ(fi.size(), 0);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
        // The mask 07777 takes in the setuid, setgid and sticky bits too, so the mode must be
        // exactly 0600. A file created with the usual 0666 under umask 022 would show 0644.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name.toStdString();
    }
}

TEST(GetTempFile, NamesAreUniqueAndNeverReused)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("unique"));
    QSet<QString> names;
    for (int i = 0; i < 300; ++i) {
        const QString n = GetTempFile(folder, QStringLiteral("wav"));
        ASSERT_FALSE(n.isEmpty());
        names.insert(n);
    }
    // The set drops duplicates, so one repeated name would leave 299 here. The folder count that
    // follows shows that the 300 files all stayed on disk.
    EXPECT_EQ(names.size(), 300);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 300);
}

TEST(GetTempFile, FailuresGiveAnEmptyName)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("bad"));
    EXPECT_TRUE(GetTempFile(folder + QStringLiteral("/missing"), QStringLiteral("wav")).isEmpty());
    // An extension holding a separator would move the file out of the folder asked for, so it is
    // refused.
    EXPECT_TRUE(GetTempFile(folder, QStringLiteral("../../x")).isEmpty());
    EXPECT_TRUE(GetTempFile(folder, QStringLiteral("a/b")).isEmpty());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());

    // No temporary folder: the user is told, the name is empty.
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(folder + QStringLiteral("/no-such-tmp")));
    QString prompt;
    // The handler stands in for the message box: it keeps the text and answers with the first
    // button, so that nobody has to click.
    GeneralUtilities::SetMessageBoxHandler([&](const QString& p, const QStringList& b, const QString&, int) {
        prompt = p;
        return b.value(0);
    });
    EXPECT_TRUE(GetTempFile(QString(), QStringLiteral("wav")).isEmpty());
    // The handler refers to the local prompt, so it must be taken out before this test returns.
    GeneralUtilities::SetMessageBoxHandler({});
    qputenv("TMPDIR", saved);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Error getting a temporary file name :"))) << prompt.toStdString();
}

TEST(StringToByteArray, Table)
{
    // Text shorter than the buffer is filled up with zero bytes, and longer text is cut without a
    // terminator: "abcdef" in 3 bytes gives "abc". Each character takes one byte, the euro sign
    // being 0x80. The expected arrays give their length because they contain zeros.
    const struct { QString text; int size; QByteArray want; } cases[] = {
        {QStringLiteral("abc"), 5, QByteArray("abc\0\0", 5)},
        {QStringLiteral("abcdef"), 3, QByteArray("abc")},
        {QString(), 2, QByteArray("\0\0", 2)},
        {QStringLiteral("\u00e9\u20ac"), 3, QByteArray("\xe9\x80\0", 3)},
        {QStringLiteral("a\u4e2db"), 3, QByteArray("a?b")},   // outside the code page: '?', the rest kept
    };
    for (const auto& c : cases) {
        // One guard byte of 0x55 lies on each side of the target. For size 5 the buffer has 7
        // bytes, the function gets bytes 1 to 5, and bytes 0 and 6 must come out unchanged.
        QByteArray buf(c.size + 2, '\x55');
        StringToByteArray(buf.data() + 1, c.size, c.text);
        EXPECT_EQ(buf.mid(1, c.size), c.want) << c.text.toStdString();
        EXPECT_EQ(buf.at(0), '\x55');
        EXPECT_EQ(buf.at(c.size + 1), '\x55');
    }
    StringToByteArray(nullptr, 4, QStringLiteral("x"));   // no crash
}

TEST(CBDErr, RoundTripThroughRaise)
{
    // The error goes from a loaded record into a thrown RaisedError, from there into a second
    // record and out again, so a field dropped in either direction shows in the last checks.
    CBDErr first;
    first.LoadInfo(10000, QStringLiteral("MyExceptionFilter"), QStringLiteral("Access Violation"),
                   QStringLiteral("help.chm"), 12);
    CBDErr second;
    try {
        first.RaiseError();
    } catch (const RaisedError& e) {
        EXPECT_STREQ(e.what(), "Access Violation");
        second.LoadFromErr(e);
    }
    try {
        second.RaiseError();
        // Without this, a RaiseError that returned would skip the catch block and the test would
        // pass unchecked.
        FAIL() << "RaiseError returned";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number, 10000);
        EXPECT_EQ(e.Source, "MyExceptionFilter");
        EXPECT_EQ(e.Description, "Access Violation");
        EXPECT_EQ(e.HelpFile, "help.chm");
        EXPECT_EQ(e.HelpContext, 12);
    }
}

TEST(CBDErr, LifetimeLines)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("cbderr")) + QLatin1Char('/');
    DebugLog::setProgramName(QStringLiteral("Studio"));
    // Starts from nesting 0, on which the column checked at the end depends.
    DebugLog::resetState();
    GeneralUtilities::SetDebugPath(folder);
    GeneralUtilities::SetDebugLevel(5);
    platform::Clock::setSimulated(QDateTime(QDate(2005, 1, 15), QTime(9, 15, 2), Qt::UTC));
    { CBDErr e; }
    // Level, folder and name are cleared before the flush, so the lines must already carry their
    // destination when they are handed to the writer thread.
    GeneralUtilities::SetDebugLevel(0);
    GeneralUtilities::SetDebugPath(QString());
    DebugLog::setProgramName(QString());
    ASSERT_TRUE(DebugLog::flush());   // the lines are written by the debug log's thread
    QFile f(folder + QStringLiteral("Studio.20050115.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray got = f.readAll();
    platform::Clock::setSystem();
    // The simulated instant is UTC; in winter London and UTC agree, elsewhere only the text matters.
    const QList<QByteArray> lines = got.split('\n');
    // Four lines, each ended by CR LF, split at the line feed into four pieces plus an empty last
    // one.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].endsWith(" Start CBDErr::Initialise\r"));
    EXPECT_TRUE(lines[1].endsWith(" End CBDErr::Initialise\r"));
    EXPECT_TRUE(lines[2].endsWith(" Start CBDErr::Terminate\r"));
    EXPECT_TRUE(lines[3].endsWith(" End CBDErr::Terminate\r"));
    // The time takes 8 characters and one space follows, so text at nesting 0 starts at column 9;
    // one level deeper it would start at 13.
    EXPECT_EQ(lines[1].indexOf("End"), 9);   // back at nesting 0
}
