// Tests of the conversion tool's command line reader.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "converter/reencodecommandline.h"
#include "testsupport/testsandbox.h"

namespace {

using Status = ReencodeCommandLine::Status;

// One accepted command line with what each getter must return for it. The expected texts are
// compared exactly, so a path folded to another case on the way fails. The name becomes the last
// part of the test's name, which googletest wants unique within the table and made of letters,
// digits or underscores.
struct LineCase {
    const char* name;
    QStringList arguments;
    Status status;
    QString source;
    QString destination;
    // Expected after reading, with apostrophes turned into double quotes: T='4' in the argument
    // comes back as T="4".
    QString format;
    // Text rather than a number, since a window may be given by its title as well as by its
    // handle. Empty means no window, which is also what a handle of 0 gives.
    QString progressWindow;
    // 0 without a debug switch, 5 for /DEBUG and 10 for /DEBUGFULL; with both given the result is
    // 10 in either order.
    int debugLevel;
};

// googletest finds this overload through the parameter's namespace, so it has to stay beside
// LineCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineForms : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineForms, ValuesKeepTheirCase)
{
    const LineCase& c = GetParam();
    const ReencodeCommandLine line = ReencodeCommandLine::ReadCommandLine(c.arguments);
    // Fatal, because a refused line has no values worth comparing; the error text printed here
    // tells why it was refused.
    ASSERT_EQ(line.status(), c.status) << line.error().toStdString();
    EXPECT_EQ(line.sourceFile(), c.source);
    EXPECT_EQ(line.destinationFile(), c.destination);
    EXPECT_EQ(line.destinationFormatText(), c.format);
    EXPECT_EQ(line.progressWindow(), c.progressWindow);
    EXPECT_EQ(line.debugLevel(), c.debugLevel);
}

// A blank alone does not split an argument: /SRCFILE=/Data/My Log/130000A.WAV keeps its blank,
// while the single argument of WholeLineInOneArgument, with more switches behind its blanks, is
// taken apart. Two of the repeat rows put a bad value second, an unclosed quote or a handle of -1,
// to show that a later occurrence cannot get the line refused; RejectedLines has such values as
// the first occurrence, where they do.
INSTANTIATE_TEST_SUITE_P(
    Reencode, CommandLineForms,
    ::testing::Values(
        LineCase{"QuotedValuesOneArgumentEach",
                 {"/SRCFILE=\"/Data/My Log/130000A.wav\"", "/DSTFILE=\"/Out/Hour 13/130000A.Mp3\"",
                  "/DSTFORMAT=\"T='4';R='44100'\""},
                 Status::Ok, "/Data/My Log/130000A.wav", "/Out/Hour 13/130000A.Mp3", "T=\"4\";R=\"44100\"", "",
                 0},
        LineCase{"UnquotedValuesWithBlanks",
                 {"/SRCFILE=/Data/My Log/130000A.WAV", "/DSTFILE=/Out/Hour 13/x.ogg", "/DSTFORMAT=T=8",
                  "/PRGHWND=4711"},
                 Status::Ok, "/Data/My Log/130000A.WAV", "/Out/Hour 13/x.ogg", "T=8", "4711", 0},
        LineCase{"LowerCaseSwitchNames",
                 {"/srcfile=\"/Mixed/Case.Wav\"", "/dstfile=/Other/CASE.mp3", "/dstformat=Type=4", "/debug"},
                 Status::Ok, "/Mixed/Case.Wav", "/Other/CASE.mp3", "Type=4", "", 5},
        LineCase{"WholeLineInOneArgument",
                 {"/SRCFILE=\"/a b/C.wav\" /DSTFILE=\"/d e/F.mp3\" /DSTFORMAT=\"x='1'\" /PRGHWND=1234 /DEBUGFULL"},
                 Status::Ok, "/a b/C.wav", "/d e/F.mp3", "x=\"1\"", "1234", 10},
        LineCase{"ZeroHandleMeansNoWindow",
                 {"/SRCFILE=a.wav", "/DSTFILE=b.wav", "/DSTFORMAT=f", "/PRGHWND=0"}, Status::Ok, "a.wav",
                 "b.wav", "f", "", 0},
        LineCase{"DebugThenDebugFull",
                 {"/SRCFILE=a.wav", "/DSTFILE=b.wav", "/DSTFORMAT=f", "/DEBUG", "/DEBUGFULL"}, Status::Ok, "a.wav",
                 "b.wav", "f", "", 10},
        LineCase{"DebugFullThenDebug",
                 {"/SRCFILE=a.wav", "/DSTFILE=b.wav", "/DSTFORMAT=f", "/debugfull", "/Debug"}, Status::Ok, "a.wav",
                 "b.wav", "f", "", 10},
        LineCase{"WindowByTitle",
                 {"/SRCFILE=a.wav", "/DSTFILE=b.wav", "/DSTFORMAT=f", "/PRGHWND=Log Processor"}, Status::Ok,
                 "a.wav", "b.wav", "f", "Log Processor", 0},
        // The first occurrence of a switch counts, whatever a later one says.
        LineCase{"SourceGivenTwice", {"/SRCFILE=a.wav", "/srcfile=c.wav", "/DSTFILE=b.wav", "/DSTFORMAT=f"}, Status::Ok,
                 "a.wav", "b.wav", "f", "", 0},
        LineCase{"DestinationGivenTwice",
                 {"/SRCFILE=a.wav", "/DSTFILE=\"b.wav\"", "/DSTFILE=\"unclosed", "/DSTFORMAT=f", "/DSTFORMAT=g"},
                 Status::Ok, "a.wav", "b.wav", "f", "", 0},
        LineCase{"DebugTwice", {"/SRCFILE=a.wav", "/DSTFILE=b.wav", "/DSTFORMAT=f", "/DEBUG", "/DEBUG"}, Status::Ok,
                 "a.wav", "b.wav", "f", "", 5},
        LineCase{"RepeatsInOneWholeLine",
                 {"/SRCFILE=a.wav /DSTFILE=b.wav /DSTFILE=c.wav /DSTFORMAT=f /PRGHWND=7 /PRGHWND=-1 /DEBUG /debug"},
                 Status::Ok, "a.wav", "b.wav", "f", "7", 5}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

struct RejectCase {
    const char* name;
    QStringList arguments;
    // Looked for anywhere in the message without regard to case, so the wording around it may
    // change.
    const char* errorPart;
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class RejectedLines : public ::testing::TestWithParam<RejectCase> {};

TEST_P(RejectedLines, SaySo)
{
    const RejectCase& c = GetParam();
    const ReencodeCommandLine line = ReencodeCommandLine::ReadCommandLine(c.arguments);
    // Not fatal, so the message is checked even when the status is wrong.
    EXPECT_EQ(line.status(), Status::Rejected);
    EXPECT_TRUE(line.error().contains(QLatin1String(c.errorPart), Qt::CaseInsensitive)) << line.error().toStdString();
}

// Empty lacks all three required values and must name the source, which fixes what is reported
// first. A value of two quotes with nothing between counts as missing. /DSTFILES=b.wav guards
// against recognising a switch by the beginning of its name. MissingProfileFile relies on
// /nowhere/x.prx not existing on the machine that runs the tests.
INSTANTIATE_TEST_SUITE_P(
    Reencode, RejectedLines,
    ::testing::Values(RejectCase{"Empty", {}, "source"},
                      RejectCase{"NoSource", {"/DSTFILE=\"b.wav\"", "/DSTFORMAT=\"f\""}, "source"},
                      RejectCase{"NoDestination", {"/SRCFILE=\"a.wav\"", "/DSTFORMAT=\"f\""}, "destination file"},
                      RejectCase{"NoFormat", {"/SRCFILE=\"a.wav\"", "/DSTFILE=\"b.wav\""}, "format"},
                      RejectCase{"EmptySource", {"/SRCFILE=\"\"", "/DSTFILE=b.wav", "/DSTFORMAT=f"}, "source"},
                      RejectCase{"EmptyDestination", {"/SRCFILE=a.wav", "/DSTFILE=\"\"", "/DSTFORMAT=f"},
                                 "destination file"},
                      // A stray word is ignored; the destination it may have meant is still missing.
                      RejectCase{"StrayWord", {"/SRCFILE=a.wav", "b.wav", "/DSTFORMAT=f"}, "destination file"},
                      RejectCase{"UnknownSwitchDoesNotStandInForARequiredOne",
                                 {"/SRCFILE=a.wav", "/DSTFILES=b.wav", "/DSTFORMAT=f"}, "destination file"},
                      RejectCase{"UnclosedQuoteInDestination",
                                 {"/SRCFILE=a.wav", "/DSTFILE=\"b.wav", "/DSTFORMAT=f"}, "quote"},
                      RejectCase{"UnclosedQuote", {"/SRCFILE=\"a.wav", "/DSTFILE=b.wav", "/DSTFORMAT=f"}, "quote"},
                      RejectCase{"NegativeHandle",
                                 {"/SRCFILE=a.wav", "/DSTFILE=b.wav", "/DSTFORMAT=f", "/PRGHWND=-5"}, "handle"},
                      RejectCase{"MissingProfileFile",
                                 {"/SRCFILE=a.wav", "/DSTFILE=b.wma", "/DSTFORMAT=f", "/PRXFILE=\"/nowhere/x.prx\""},
                                 "profile file"}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

// Switches the tool does not know are ignored (with a debug line), as its command line always allowed.
TEST(ReencodeCommandLine, UnknownSwitchesAreIgnored)
{
    // The unknown switch stands last, then first and with a value, then behind an argument that
    // holds a whole line.
    const QStringList cases[] = {
        {"/SRCFILE=a.wav", "/DSTFILE=b.wav", "/DSTFORMAT=f", "/FASTER"},
        {"/NEWOPTION=3", "/SRCFILE=a.wav", "/DSTFILE=b.wav", "/DSTFORMAT=f", "stray"},
        {"/SRCFILE=a.wav /DSTFILE=b.wav /DSTFORMAT=f", "/QUIET"},
    };
    for (const QStringList& arguments : cases) {
        const ReencodeCommandLine line = ReencodeCommandLine::ReadCommandLine(arguments);
        ASSERT_EQ(line.status(), Status::Ok) << line.error().toStdString();
        EXPECT_EQ(line.sourceFile(), QStringLiteral("a.wav"));
        EXPECT_EQ(line.destinationFile(), QStringLiteral("b.wav"));
        EXPECT_EQ(line.destinationFormatText(), QStringLiteral("f"));
        EXPECT_FALSE(line.ignoredArguments().isEmpty());
        // A known switch must not land in the ignored list. This matters most in the third case,
        // where the whole line has to be taken apart although another argument follows it.
        for (const QString& ignored : line.ignoredArguments())
            EXPECT_FALSE(ignored.startsWith(QLatin1String("/SRCFILE"), Qt::CaseInsensitive));
    }
    // The list holds the unknown switch as it was typed and nothing besides it.
    EXPECT_EQ(ReencodeCommandLine::ReadCommandLine(cases[0]).ignoredArguments(), QStringList{"/FASTER"});
}

// /APPEND (any case, alone or in a whole command line) asks to continue the destination; without
// it nothing is appended.
TEST(ReencodeCommandLine, AppendIsASwitchOfItsOwn)
{
    // The last row differs from the second by two letters: /APPENDED must count as an unknown
    // switch, not as /APPEND with something behind it.
    const struct {
        QStringList arguments;
        bool append;
    } cases[] = {
        {{"/SRCFILE=a.wav", "/DSTFILE=b.mp3", "/DSTFORMAT=f"}, false},
        {{"/SRCFILE=a.wav", "/DSTFILE=b.mp3", "/DSTFORMAT=f", "/APPEND"}, true},
        {{"/append", "/SRCFILE=a.wav", "/DSTFILE=b.mp3", "/DSTFORMAT=f"}, true},
        {{"/SRCFILE=a.wav /DSTFILE=b.mp3 /DSTFORMAT=f /Append"}, true},
        {{"/SRCFILE=a.wav", "/DSTFILE=b.mp3", "/DSTFORMAT=f", "/APPENDED"}, false},
    };
    for (const auto& c : cases) {
        // The rows share the same checks, so a failure needs the arguments to tell which row it
        // came from.
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ReencodeCommandLine line = ReencodeCommandLine::ReadCommandLine(c.arguments);
        ASSERT_EQ(line.status(), Status::Ok) << line.error().toStdString();
        EXPECT_EQ(line.append(), c.append);
        EXPECT_EQ(line.destinationFile(), QStringLiteral("b.mp3"));
        // Something may be ignored only in the /APPENDED row. It is the one row where append is
        // false and there are four arguments; the plain row has three, and in the others append is
        // true.
        EXPECT_EQ(line.ignoredArguments().isEmpty(), c.append || c.arguments.size() == 3);
    }
}

// Later occurrences are left aside, each worth a debug line.
TEST(ReencodeCommandLine, RepeatedSwitchesAreListed)
{
    const ReencodeCommandLine line = ReencodeCommandLine::ReadCommandLine(
        {"/SRCFILE=a.wav", "/DSTFILE=b.wav", "/dstfile=c.wav", "/DSTFORMAT=f", "/DEBUG", "/DEBUG"});
    ASSERT_EQ(line.status(), Status::Ok) << line.error().toStdString();
    // Both entries are the second occurrences, in the order and spelling given. The extra
    // parentheses keep the macro from taking the comma inside the braces as the start of another
    // argument.
    EXPECT_EQ(line.repeatedArguments(), (QStringList{"/dstfile=c.wav", "/DEBUG"}));
    // Repeated and unknown arguments go to separate lists, so a repeat must not show up here.
    EXPECT_TRUE(line.ignoredArguments().isEmpty());
}

// Counterpart of the MissingProfileFile row: the same switch is accepted once the file is there.
// The blank in the file name and the lower case switch check that the path comes through whole and
// without its quotes.
TEST(ReencodeCommandLine, ProfileFileThatExistsIsTaken)
{
    const QString prx = testsupport::makeTempFolder() + QStringLiteral("/My Profiles.prx");
    QFile file(prx);
    // Opening for writing creates the file; it stays empty, so existing is enough for the reader
    // to accept it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const ReencodeCommandLine line = ReencodeCommandLine::ReadCommandLine(
        {"/SRCFILE=a.wav", "/DSTFILE=b.wma", "/DSTFORMAT=f", "/prxfile=\"" + prx + "\""});
    ASSERT_EQ(line.status(), Status::Ok) << line.error().toStdString();
    EXPECT_EQ(line.prxFile(), prx);
}

TEST(ReencodeCommandLine, HelpRequestsPickTheirBox)
{
    struct HelpCase {
        QStringList arguments;
        QString text;
    };
    // Help wins over the rest of the line: these rows lack required values and would otherwise be
    // rejected. The topic is matched in any case, and an unknown or empty one, as in /?:Other and
    // /?:, falls back to the usage text.
    const QList<HelpCase> cases{
        {{"/?"}, ReencodeCommandLine::usageText()},
        {{"/?:SERIALFORMAT"}, QStringLiteral("No Serial Format Info yet!")},
        {{"/?:serialformat"}, QStringLiteral("No Serial Format Info yet!")},
        {{"/SRCFILE=a.wav", "/?:Progress"}, QStringLiteral("No Progress Message Info yet!")},
        {{"/?:Other"}, ReencodeCommandLine::usageText()},
        {{"/?:"}, ReencodeCommandLine::usageText()},
        {{"/?:PrOgReSs /SRCFILE=a.wav"}, QStringLiteral("No Progress Message Info yet!")},
        {{"/DSTFILE=b.wav", "/?:serialFormat", "/FASTER"}, QStringLiteral("No Serial Format Info yet!")},
    };
    for (const HelpCase& c : cases) {
        const ReencodeCommandLine line = ReencodeCommandLine::ReadCommandLine(c.arguments);
        EXPECT_EQ(line.status(), Status::Help) << c.arguments.join(' ').toStdString();
        // Compares the text shown rather than the topic itself, so two topics leading to the same
        // text pass alike.
        EXPECT_EQ(ReencodeCommandLine::helpText(line.helpTopic()), c.text) << c.arguments.join(' ').toStdString();
    }
}

TEST(ReencodeCommandLine, UsageTextLines)
{
    const QStringList lines = ReencodeCommandLine::usageText().split(QStringLiteral("\r\n"));
    // Fatal, since the lines are indexed below. Seven also means that the text does not end in a
    // line break, which would add an empty eighth piece.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("USAGE: reencode /SRCFILE=\"<source file path>\" /DSTFILE=\"<destination file "
                                       "path>\" [/DSTFORMAT=\"<serialised audio format>\"] [/PRGHWND=<Status hWnd>] "
                                       "[/?[:SerialFormat | :Progress]]"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral("Options:"));
    EXPECT_EQ(lines[3], QStringLiteral("\tSerialisation Format: Use /?:SerialFormat for more information"));
    EXPECT_EQ(lines[4], QString());
    EXPECT_EQ(lines[5], QStringLiteral("\tStatus hWnd: This is a handle to a window that is capable of processing "
                                       "progress messages from this program."));
    EXPECT_EQ(lines[6], QStringLiteral("\t\t\tUse /?:Progress for more details"));
}

TEST(ReencodeCommandLine, SplitGroupsQuotedBlanks)
{
    // Leading, trailing and doubled blanks make no empty arguments, and a tab separates like a
    // blank. Quotes group wherever they open, in the middle as in /A="x y" or around the whole
    // argument as in "/C=1 2", and are dropped from the result.
    EXPECT_EQ(ReencodeCommandLine::splitCommandLine(QStringLiteral("  /A=\"x y\"  /B=z\t\"/C=1 2\" ")),
              (QStringList{"/A=x y", "/B=z", "/C=1 2"}));
    // A quoted nothing is still an argument: the result is a list of one empty string, not an
    // empty list.
    EXPECT_EQ(ReencodeCommandLine::splitCommandLine(QStringLiteral("\"\"")), QStringList{QString()});
}

}  // namespace
