// Tests of the INI engine: Windows read semantics, in-place writes, code page, and safety
// against crashes and concurrent writers.
#include "platform/profile/inifile.h"

#include "testsupport/testsandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

using platform::IniFile;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file. No text mode is
// used, so the CR and LF bytes stay visible to the comparisons.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Truncates and rewrites the same file, so its inode stays; the cache tests rely on that. The
// ASSERT leaves only this helper, not the test that called it.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Each line sets up a case: a key twice in different case, a second [general], a section with bare
// LF ends, blanks inside the brackets and a last line without an end. Both IniRead and
// SectionsAndMissingFile compare against it, so a changed line has to be followed up in both.
const QByteArray kSample =
    "; settings written on the station PC\r\n"
    "[General]\r\n"
    "Name = Caf\xE9 \r\n"
    "  KEY2=first\r\n"
    "key2=second\r\n"
    "Euro=\x80 5\r\n"
    "NoEquals line\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Empty=\r\n"
    ";Hidden=1\r\n"
    "\tTabbed\t=\tvalue\t\r\n"
    "[general]\r\n"
    "Late=1\r\n"
    "[Unix]\n"
    "Lf=yes\n"
    "[ Spaced Section ]\r\n"
    "a = b = c\r\n"
    "Last=no line end";

// Section and key are the spelling asked for, not the one in the file. An expected "<def>" means
// that the lookup must find nothing.
struct ReadCase {
    const char* section;
    const char* key;
    QString expected;
};

// The cases only read, so one file written before the first of them serves the whole suite. It is
// static because SetUpTestSuite runs without a fixture object.
class IniRead : public ::testing::TestWithParam<ReadCase> {
protected:
    static void SetUpTestSuite()
    {
        file = testsupport::makeTempFolder(QStringLiteral("iniread")) + QStringLiteral("/Arvo.ini");
        writeBytes(file, kSample);
    }
    static QString file;
};
QString IniRead::file;

// The default "<def>" appears nowhere in the sample, which tells an absent key from one that is
// present and empty. For the empty one QString() is expected; Qt compares null and empty strings
// as equal.
TEST_P(IniRead, ReadString)
{
    const ReadCase& c = GetParam();
    EXPECT_EQ(IniFile::readString(file, QString::fromLatin1(c.section), QString::fromLatin1(c.key), QStringLiteral("<def>")),
              c.expected)
        << c.section << " / " << c.key;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(
        ReadCase{"General", "Name", QStringLiteral("Caf\u00e9")},           // 0xE9, blanks trimmed
        ReadCase{"GENERAL", "key2", QStringLiteral("first")},              // case-insensitive, first match wins
        ReadCase{"general", "EURO", QStringLiteral("\u20ac 5")},           // 0x80 is the euro sign
        ReadCase{"General", "NoEquals line", QStringLiteral("<def>")},     // a line without '=' is no key
        ReadCase{"General", "Late", QStringLiteral("<def>")},              // only the first [General] counts
        ReadCase{"General", "Quoted", QStringLiteral("  spaced  ")},       // enclosing quotes dropped
        ReadCase{"General", "Empty", QString()},                           // present but empty: not the default
        ReadCase{"General", ";Hidden", QStringLiteral("<def>")},           // comment line
        ReadCase{"General", "Hidden", QStringLiteral("<def>")},
        ReadCase{"General", "Tabbed", QStringLiteral("value")},
        ReadCase{"unix", "LF", QStringLiteral("yes")},                     // LF-only lines
        ReadCase{"Spaced Section", "A", QStringLiteral("b = c")},          // first '=' splits
        ReadCase{"Spaced Section", "last", QStringLiteral("no line end")}, // last line without line end
        ReadCase{"Missing", "Name", QStringLiteral("<def>")},
        ReadCase{"Unix", "Missing", QStringLiteral("<def>")}));

// The default comes back without trailing blanks; leading ones and everything else stay.
TEST(IniFile, DefaultLosesTrailingBlanks)
{
    const QString file = testsupport::makeTempFolder(QStringLiteral("inidef")) + QStringLiteral("/Arvo.ini");
    writeBytes(file, "[General]\r\nName=x\r\n");
    // None of these keys exists, so each answer is the default after trimming. The row of three
    // blanks must come out empty, and "\x01" shows that a control character does not count as a
    // blank.
    const struct {
        const char* section;
        const char* def;
        const char* expected;
    } cases[] = {
        {"General", "abc  ", "abc"},     // key missing
        {"Nowhere", "abc \t ", "abc"},   // section missing
        {"General", "  abc", "  abc"},
        {"General", "a b", "a b"},
        {"General", "   ", ""},
        {"General", "\x01", "\x01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IniFile::readString(file, QString::fromLatin1(c.section), QStringLiteral("Missing"), QString::fromLatin1(c.def)),
                  QString::fromLatin1(c.expected))
            << c.section << " '" << c.def << "'";
    }
    // With no file at all the default is trimmed in the same way: "d " gives "d".
    const QString missing = file + QStringLiteral(".none");
    EXPECT_EQ(IniFile::readString(missing, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("d ")), QStringLiteral("d"));
}

// Lines far longer than any buffer are read and rewritten whole.
TEST(IniFile, VeryLongLines)
{
    const QString file = testsupport::makeTempFolder(QStringLiteral("inilong")) + QStringLiteral("/Arvo.ini");
    const QByteArray longValue(200000, 'v');
    // The key is 5001 characters long and is asked for in lower case, so the match has to ignore
    // case over its whole length.
    const QByteArray longKey = "K" + QByteArray(5000, 'k');
    writeBytes(file, "[S]\r\nA=" + longValue + "\r\n" + longKey + "=short\r\nB=after\r\n");
    EXPECT_EQ(IniFile::readString(file, QStringLiteral("S"), QStringLiteral("A"), QString()), QString::fromLatin1(longValue));
    EXPECT_EQ(IniFile::readString(file, QStringLiteral("S"), QString::fromLatin1(longKey.toLower()), QString()), QStringLiteral("short"));
    EXPECT_EQ(IniFile::readString(file, QStringLiteral("S"), QStringLiteral("B"), QString()), QStringLiteral("after"));
    const QStringList entries = IniFile::readSection(file, QStringLiteral("S"));
    ASSERT_EQ(entries.size(), 3);
    // The 2 is for "A=", which readSection puts before the value.
    EXPECT_EQ(entries[0].size(), 2 + longValue.size());

    // The write must give back the other two long lines whole as well, so the entire file is
    // compared.
    ASSERT_TRUE(IniFile::writeString(file, QStringLiteral("S"), QStringLiteral("B"), QString::fromLatin1(longValue)));
    EXPECT_EQ(readBytes(file), "[S]\r\nA=" + longValue + "\r\n" + longKey + "=short\r\nB=" + longValue + "\r\n");
}

TEST(IniFile, SectionsAndMissingFile)
{
    const QString dir = testsupport::makeTempFolder(QStringLiteral("ini"));
    const QString file = dir + QStringLiteral("/Arvo.ini");
    writeBytes(file, kSample);
    // readSection trims around key and value but keeps the quotes that readString drops. Repeated
    // keys are both listed; the comment line and the line without '=' are left out, and Late from
    // the second [general] is not merged in.
    EXPECT_EQ(IniFile::readSection(file, QStringLiteral("general")),
              (QStringList{QStringLiteral("Name=Caf\u00e9"), QStringLiteral("KEY2=first"), QStringLiteral("key2=second"),
                           QStringLiteral("Euro=\u20ac 5"), QStringLiteral("Quoted=\"  spaced  \""), QStringLiteral("Empty="),
                           QStringLiteral("Tabbed=value")}));
    // The second [general] adds no name of its own, and the blanks inside the brackets of [ Spaced
    // Section ] are gone.
    EXPECT_EQ(IniFile::sectionNames(file),
              (QStringList{QStringLiteral("General"), QStringLiteral("Unix"), QStringLiteral("Spaced Section")}));
    EXPECT_TRUE(IniFile::readSection(file, QStringLiteral("Nope")).isEmpty());

    const QString missing = dir + QStringLiteral("/none.ini");
    EXPECT_EQ(IniFile::readString(missing, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_TRUE(IniFile::readSection(missing, QStringLiteral("A")).isEmpty());
    EXPECT_TRUE(IniFile::sectionNames(missing).isEmpty());
    // Deleting from a missing file counts as success, since the key is absent already, and must
    // not create the file. Only the write below makes it, with no blank line before the first
    // section.
    EXPECT_TRUE(IniFile::deleteKey(missing, QStringLiteral("A"), QStringLiteral("B")));
    EXPECT_FALSE(QFile::exists(missing));
    ASSERT_TRUE(IniFile::writeString(missing, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("1")));
    EXPECT_EQ(readBytes(missing), QByteArray("[A]\r\nB=1\r\n"));
}

// The steps build on each other: each expected text contains the results of the writes before it,
// so a step cannot be moved or removed alone. Head and tail are compared as bytes to show that
// nothing around the changed line moves.
TEST(IniFile, WriteStringChangesOnlyItsLine)
{
    const QString file = testsupport::makeTempFolder(QStringLiteral("ini")) + QStringLiteral("/w.ini");
    const QByteArray head = "[One]\r\nA=1\r\n\r\n[Two]\r\n";
    // Starts with the blank line that ends [Two] and uses bare LF ends, so a writer that tidied
    // line ends or the comment would be caught.
    const QByteArray tail = "\r\n[Three]\n;keep me\nC = 3\n";
    writeBytes(file, head + "b = old\r\nOther=x\r\n" + tail);

    // The line "b = old" becomes "b=new": the key's spelling stays, the blanks around '=' do not.
    ASSERT_TRUE(IniFile::writeString(file, QStringLiteral("two"), QStringLiteral("B"), QStringLiteral("new")));
    EXPECT_EQ(readBytes(file), head + "b=new\r\nOther=x\r\n" + tail);   // the key keeps its spelling

    ASSERT_TRUE(IniFile::writeString(file, QStringLiteral("Two"), QStringLiteral("Added"), QStringLiteral("y")));
    EXPECT_EQ(readBytes(file), head + "b=new\r\nOther=x\r\nAdded=y\r\n" + tail);   // before the blank separator

    // A new section goes to the end of the file after a blank line, with CR LF ends although the
    // text before it uses LF.
    ASSERT_TRUE(IniFile::writeString(file, QStringLiteral("Four"), QStringLiteral("D"), QStringLiteral("4")));
    EXPECT_EQ(readBytes(file), head + "b=new\r\nOther=x\r\nAdded=y\r\n" + tail + "\r\n[Four]\r\nD=4\r\n");

    ASSERT_TRUE(IniFile::deleteKey(file, QStringLiteral("TWO"), QStringLiteral("other")));
    ASSERT_TRUE(IniFile::deleteSection(file, QStringLiteral("four")));
    // A section reaches from its header to the next header or the end of the file. The blank line
    // written before [Four] therefore belongs to [Three] and outlives the deletion, which is the
    // extra "\r\n" here.
    EXPECT_EQ(readBytes(file), head + "b=new\r\nAdded=y\r\n" + tail + "\r\n");
    // By the same rule the blank line after A=1 belongs to [One] and goes with it, so [Two]
    // becomes the first line.
    ASSERT_TRUE(IniFile::deleteSection(file, QStringLiteral("One")));
    EXPECT_EQ(readBytes(file), QByteArray("[Two]\r\nb=new\r\nAdded=y\r\n") + tail + "\r\n");
}

// The same text, "[S]\nA=1", is written afresh before each of the three writes. An added key first
// has to end the open last line, or the result would be "A=1B=2"; a new section needs a blank line
// as well. Replacing the last line itself leaves it without an end, as it was.
TEST(IniFile, WriteToFileWithoutFinalLineEnd)
{
    const QString file = testsupport::makeTempFolder(QStringLiteral("ini")) + QStringLiteral("/w.ini");
    writeBytes(file, "[S]\nA=1");
    ASSERT_TRUE(IniFile::writeString(file, QStringLiteral("S"), QStringLiteral("B"), QStringLiteral("2")));
    EXPECT_EQ(readBytes(file), QByteArray("[S]\nA=1\r\nB=2\r\n"));
    writeBytes(file, "[S]\nA=1");
    ASSERT_TRUE(IniFile::writeString(file, QStringLiteral("T"), QStringLiteral("B"), QStringLiteral("2")));
    EXPECT_EQ(readBytes(file), QByteArray("[S]\nA=1\r\n\r\n[T]\r\nB=2\r\n"));
    writeBytes(file, "[S]\nA=1");
    ASSERT_TRUE(IniFile::writeString(file, QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("9")));
    EXPECT_EQ(readBytes(file), QByteArray("[S]\nA=9"));
}

TEST(IniFile, WriteSectionKeepsTheRestByteForByte)
{
    const QString file = testsupport::makeTempFolder(QStringLiteral("ini")) + QStringLiteral("/s.ini");
    const QByteArray before = "; top\r\n[Alpha]\r\nx=1\r\n\r\n";
    // Holds what a parse and rewrite of the whole file would spoil: odd blanks, bare LF ends,
    // bytes above 0x7F and a second [Beta]. That second [Beta] must stay, as only the first
    // section of a name is replaced.
    const QByteArray after = "\r\n[Gamma]\nweird   line\n z = \xE9\xE8 \n[Beta]\r\nlater=dup\r\n";
    writeBytes(file, before + "[Beta]\r\nold1=a\r\n;note\r\nold2=b\r\n" + after);

    // The new pairs replace all lines of the section, the comment ;note included. The header keeps
    // its spelling [Beta] although BETA was asked for, and an empty value is written as "n2=".
    ASSERT_TRUE(IniFile::writeSection(file, QStringLiteral("BETA"),
                                      {{QStringLiteral("n1"), QStringLiteral("v1")}, {QStringLiteral("n2"), QStringLiteral("")}}));
    EXPECT_EQ(readBytes(file), before + "[Beta]\r\nn1=v1\r\nn2=\r\n" + after);
    // The second [Beta] is still in the file, but lookups stop at the first, so the default comes
    // back.
    EXPECT_EQ(IniFile::readString(file, QStringLiteral("Beta"), QStringLiteral("old1"), QStringLiteral("gone")), QStringLiteral("gone"));

    // An empty list empties the section but leaves its header; removing the header too is the work
    // of deleteSection.
    ASSERT_TRUE(IniFile::writeSection(file, QStringLiteral("Beta"), {}));
    EXPECT_EQ(readBytes(file), before + "[Beta]\r\n" + after);

    // A section not found is added at the end after a blank line, as writeString does it.
    ASSERT_TRUE(IniFile::writeSection(file, QStringLiteral("New"), {{QStringLiteral("k"), QStringLiteral("v")}}));
    EXPECT_EQ(readBytes(file), before + "[Beta]\r\n" + after + "\r\n[New]\r\nk=v\r\n");
}

TEST(IniFile, CodePageAndUnsafeText)
{
    const QString file = testsupport::makeTempFolder(QStringLiteral("ini")) + QStringLiteral("/c.ini");
    ASSERT_TRUE(IniFile::writeString(file, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("\u0141\u00f3d\u017a \u20ac \U0001F600")));
    // The literal is split after \xF3 because the d that follows would otherwise be read as
    // another hex digit. After the replace() the expected value is "?", 0xF3, "d?", a blank, 0x80,
    // a blank and "?".
    EXPECT_EQ(readBytes(file), QByteArray("[S]\r\nK=?\xF3""d\x9E \x80 ?\r\n").replace("\x9E", "?"));
    // What was written as '?' is lost for good: reading gives '?' back, not the first letters.
    EXPECT_EQ(IniFile::readString(file, QStringLiteral("S"), QStringLiteral("K"), QString()), QStringLiteral("?\u00f3d? \u20ac ?"));

    // A line break in a value must not smuggle in another key or section.
    ASSERT_TRUE(IniFile::writeString(file, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("a\r\n[Evil]\nx=1")));
    EXPECT_TRUE(IniFile::readSection(file, QStringLiteral("Evil")).isEmpty());
    // Written as it stands, the value would have ended [S] and begun [Evil] with the key x. One
    // entry in [S] shows that no part of it became a line of its own there either; how the breaks
    // are replaced is left open.
    EXPECT_EQ(IniFile::readSection(file, QStringLiteral("S")).size(), 1);
}

TEST(Ansi, Windows1252Table)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QString text = platform::Ansi::toUnicode(all);
    // One character for each byte, so the index in text is the byte value; the table below relies
    // on that.
    ASSERT_EQ(text.size(), 256);
    // This includes the few bytes to which windows-1252 gives no character: they too must map to
    // something that maps back to the same byte.
    EXPECT_EQ(platform::Ansi::fromUnicode(text), all);   // every byte survives a round trip
    // Between 0x80 and 0x9F the code page differs from Latin-1, so most rows are taken from there.
    // 0xA0, 0xE9, 0xFF and 0x41 stand for the ranges where byte and code point are equal.
    const struct { int byte; char16_t unicode; } cases[] = {
        {0x80, 0x20AC}, {0x85, 0x2026}, {0x8A, 0x0160}, {0x92, 0x2019}, {0x96, 0x2013}, {0x99, 0x2122},
        {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}, {0x41, 0x0041},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text.at(c.byte).unicode(), c.unicode) << c.byte;
    EXPECT_EQ(platform::Ansi::fromUnicode(QStringLiteral("\u0100\u4e2d\u0394")), QByteArray("???"));
}

TEST(FindPathNoCase, MatchesEachComponentWithoutCase)
{
    const QString dir = testsupport::makeTempFolder(QStringLiteral("nocase"));
    QDir(dir).mkpath(QStringLiteral("Logs/Hour 01"));
    writeBytes(dir + QStringLiteral("/Logs/Hour 01/Arvo.ini"), "[Info]\r\nTitle=Morning\r\n");
    // A name that begins with a dot is hidden to Qt's folder listings unless asked for, so a
    // search that left out hidden entries would miss it.
    writeBytes(dir + QStringLiteral("/Logs/.inf"), "x");

    EXPECT_EQ(platform::findPathNoCase(dir + QStringLiteral("/LOGS/hour 01/ARVO.INI")), dir + QStringLiteral("/Logs/Hour 01/Arvo.ini"));
    EXPECT_EQ(platform::findPathNoCase(dir + QStringLiteral("/logs/.INF")), dir + QStringLiteral("/Logs/.inf"));
    EXPECT_EQ(platform::findPathNoCase(dir + QStringLiteral("/Logs/Hour 01/Arvo.ini")), dir + QStringLiteral("/Logs/Hour 01/Arvo.ini"));
    // When a component has no match the path comes back just as given; even LOGS, which does exist
    // as Logs, is not corrected.
    const QString absent = dir + QStringLiteral("/LOGS/nothere.ini");
    EXPECT_EQ(platform::findPathNoCase(absent), absent);

    // Reads and writes have to go through the same lookup. A write that took the name as given
    // would fail or make a second file beside Arvo.ini, where later reads might not find it.
    const QString upper = dir + QStringLiteral("/LOGS/HOUR 01/ARVO.INI");
    EXPECT_EQ(IniFile::readString(upper, QStringLiteral("info"), QStringLiteral("title"), QString()), QStringLiteral("Morning"));
    ASSERT_TRUE(IniFile::writeString(upper, QStringLiteral("Info"), QStringLiteral("Title"), QStringLiteral("Evening")));
    EXPECT_EQ(QDir(dir + QStringLiteral("/Logs/Hour 01")).entryList(QDir::Files), QStringList{QStringLiteral("Arvo.ini")});
    EXPECT_EQ(readBytes(dir + QStringLiteral("/Logs/Hour 01/Arvo.ini")), QByteArray("[Info]\r\nTitle=Evening\r\n"));
}

// The whole section of 40 keys from one generation, or nothing is wrong.
void expectWholeSection(const QString& file, const QByteArray& otherBefore, const QByteArray& otherAfter)
{
    // The bytes and the section below come from two separate reads, between which the writer may
    // replace the file. So the bytes are used only for the parts that never change, and the
    // entries are checked only against each other.
    const QByteArray bytes = readBytes(file);
    ASSERT_TRUE(bytes.startsWith(otherBefore)) << bytes.left(200).constData();
    ASSERT_TRUE(bytes.endsWith(otherAfter));
    const QStringList entries = IniFile::readSection(file, QStringLiteral("Busy"));
    if (entries == QStringList{QStringLiteral("Initial=1")})
        return;   // killed before the first write finished
    // Must stop here on another size, since the lines below index the list up to 39.
    ASSERT_EQ(entries.size(), 40);
    // Takes the generation from the first entry: "Key0=gen 7 value 0" gives "gen 7 value 0" after
    // the '=' and then "7" as its second word. The other 39 keys must carry the same number, so a
    // mix of two writes fails.
    const QString gen = entries.first().section(QLatin1Char('='), 1).section(QLatin1Char(' '), 1, 1);
    for (int k = 0; k < 40; ++k)
        EXPECT_EQ(entries[k], QStringLiteral("Key%1=gen %2 value %1").arg(k).arg(gen));
}

TEST(IniFileCrash, KilledWriterLeavesOldOrNewSectionAndReadersSeeWholeSections)
{
    const QString file = testsupport::makeTempFolder(QStringLiteral("crash")) + QStringLiteral("/Arvo.ini");
    const QByteArray before = "[Keep]\r\nA=1\r\n\r\n";
    const QByteArray after = "\r\n[Tail]\r\nZ=26\r\n";
    writeBytes(file, before + "[Busy]\r\nInitial=1\r\n" + after);
    auto* rng = QRandomGenerator::global();
    // All rounds use the same file, so each one starts from what the last killed writer left,
    // stray files included.
    for (int round = 0; round < 20; ++round) {
        QProcess child;
        // The writer is a process of its own because SIGKILL ends a whole process and gives it no
        // chance to clean up.
        child.start(QStringLiteral(PROFILE_HELPER), {QStringLiteral("rewrite"), file, QStringLiteral("Busy")});
        ASSERT_TRUE(child.waitForStarted());
        // Even rounds wait for the child's first output before going on; odd rounds do not, so
        // there the kill may come before the first write is done.
        if (round % 2 == 0) {
            ASSERT_TRUE(child.waitForReadyRead(10000))   // at least one write done
                << "round " << round << " stderr: " << child.readAllStandardError().constData();
        }
        // Readers running alongside the writer never see a half-written section either.
        QDeadlineTimer readFor(rng->bounded(1, 30));
        while (!readFor.hasExpired()) {
            expectWholeSection(file, before, after);
            // An ASSERT in expectWholeSection leaves only that function, so the failure is asked
            // for here. It breaks out of the loop rather than returning, so that the child is
            // still killed and waited for.
            if (HasFatalFailure())
                break;
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        // Only after the child has ended is the file at rest for the check below. Qt reports an
        // end by signal as CrashExit; NormalExit would mean that the writer stopped by itself
        // before the kill.
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "round " << round;
        expectWholeSection(file, before, after);
        if (HasFatalFailure())
            return;
    }
    // The file must still take a write after twenty kills. It goes to another section than the one
    // the killed writers were changing.
    ASSERT_TRUE(IniFile::writeString(file, QStringLiteral("Keep"), QStringLiteral("B"), QStringLiteral("2")));
    EXPECT_EQ(IniFile::readString(file, QStringLiteral("Keep"), QStringLiteral("B"), QString()), QStringLiteral("2"));
    // No lock was left to block that write, and it swept up what the killed writers left.
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Arvo.ini")});
}

// Two processes add 100 different keys each to one section. If one of them wrote back a copy read
// before the other's latest write, that key would vanish, so reading and writing must be one step
// that the other cannot enter.
TEST(IniFileConcurrency, TwoWritersLoseNoKeys)
{
    const QString file = testsupport::makeTempFolder(QStringLiteral("two")) + QStringLiteral("/shared.ini");
    QProcess a, b;
    a.start(QStringLiteral(PROFILE_HELPER), {QStringLiteral("keys"), file, QStringLiteral("A"), QStringLiteral("100")});
    b.start(QStringLiteral(PROFILE_HELPER), {QStringLiteral("keys"), file, QStringLiteral("B"), QStringLiteral("100")});
    // Both were started before the first wait, so they run side by side; waiting for a before
    // starting b would test nothing.
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);
    const QStringList entries = IniFile::readSection(file, QStringLiteral("Shared"));
    // 100 keys from each writer. The count alone would not show a wrong value or a key written
    // twice, so the loop below asks for each key by name.
    EXPECT_EQ(entries.size(), 200);
    for (const QString& p : {QStringLiteral("A"), QStringLiteral("B")}) {
        for (int k = 0; k < 100; ++k)
            EXPECT_EQ(IniFile::readString(file, QStringLiteral("Shared"), p + QString::number(k), QString()), QStringLiteral("v%1").arg(k));
    }
}

// --- Parsed copies of recently read files -------------------------------------------------------

struct stat statOf(const QString& path)
{
    // EXPECT and not ASSERT, because a function that returns a value cannot hold a fatal
    // assertion. On failure the caller gets a zeroed struct.
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// Sets access and modification time alike, to the nanosecond. The call itself moves the file's
// status change time (ctime) to the present, and no argument can prevent that.
void setModified(const QString& path, const timespec& when)
{
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A helper that does not start, crashes or takes over 30 seconds gives -1, so a caller's
// comparison with 0 fails for these as for an error exit code.
int runHelper(const QStringList& args)
{
    QProcess child;
    child.start(QStringLiteral(PROFILE_HELPER), args);
    if (!child.waitForFinished(30000) || child.exitStatus() != QProcess::NormalExit)
        return -1;
    return child.exitCode();
}

QString readK(const QString& file)
{
    return IniFile::readString(file, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("<def>"));
}

// Reads the file until the answer comes from its parsed copy: a file is only kept once its times
// are older than a clock tick, so a file written a moment ago is parsed afresh for a little while.
void primeCache(const QString& file, const QString& expected)
{
    // At most 200 tries with 25 ms between them, so about five seconds before the test gives up.
    for (int attempt = 0; attempt < 200; ++attempt) {
        ASSERT_EQ(readK(file), expected);
        // Taken between the two reads: the first may have to parse the file and keep the copy, and
        // only the second shows whether that copy is used.
        const quint64 before = IniFile::cachedReads();
        ASSERT_EQ(readK(file), expected);
        if (IniFile::cachedReads() > before)
            return;
        QThread::msleep(25);
    }
    FAIL() << "the file was never answered from its parsed copy";
}

// Both texts are 13 bytes long, so the size never gives a change away.
const QByteArray kOld = "[S]\r\nK=old1\r\n";
const QByteArray kNew = "[S]\r\nK=new1\r\n";   // same size as kOld

// One way for a file to change behind a held copy, and what K must read afterwards; "<def>" stands
// for a key that is gone.
struct ChangeCase {
    const char* name;
    // Changes the file whose parsed copy is held; `mtime` is its modification time before.
    std::function<void(const QString& file, const timespec& mtime)> change;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChangeCase. Without it a failed case would be printed as raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniCacheChange : public ::testing::TestWithParam<ChangeCase> {};

// Holds a parsed copy of the file, changes the file in the way of the case and reads again.
// Without primeCache the test could pass with no copy held at all, proving nothing.
TEST_P(IniCacheChange, NextReadSeesTheChange)
{
    const ChangeCase& c = GetParam();
    const QString file = testsupport::makeTempFolder(QStringLiteral("cache")) + QStringLiteral("/Arvo.ini");
    writeBytes(file, kOld);
    primeCache(file, QStringLiteral("old1"));
    if (HasFatalFailure())
        return;
    const struct stat before = statOf(file);
    c.change(file, before.st_mtim);
    // The change functions contain ASSERTs of their own, which leave only the lambda; a change
    // that failed must not be judged as a fault of the cache.
    if (HasFatalFailure())
        return;
    const QString expected = QString::fromLatin1(c.expected);
    EXPECT_EQ(readK(file), expected) << c.name;
    // The first read may have stored a new copy; the second must not fall back to the old one.
    EXPECT_EQ(readK(file), expected) << c.name << " (second read)";
    EXPECT_EQ(IniFile::readSection(file, QStringLiteral("S")),
              expected == QLatin1String("<def>") ? QStringList() : QStringList{QStringLiteral("K=") + expected})
        << c.name;
}

// The first three cases hide the change as far as a program can, and their ASSERTs confirm that
// the traces really are alike. A failure inside a lambda therefore points to the set-up, one after
// it to the cache.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniCacheChange,
    ::testing::Values(
        ChangeCase{"another process writes by rename, then the old time is put back",
                   [](const QString& file, const timespec& mtime) {
                       // The helper's write must bring a new inode. With size and modification
                       // time as before, a copy judged by these two alone would still be used.
                       const ino_t inode = statOf(file).st_ino;
                       ASSERT_EQ(runHelper({QStringLiteral("set"), file, QStringLiteral("S"), QStringLiteral("K"),
                                            QStringLiteral("new1")}),
                                 0);
                       setModified(file, mtime);
                       const struct stat now = statOf(file);
                       ASSERT_NE(now.st_ino, inode);
                       ASSERT_EQ(now.st_size, off_t(kOld.size()));
                   },
                   "new1"},
        ChangeCase{"a file of the same size and nanosecond-identical time is renamed over it",
                   [](const QString& file, const timespec& mtime) {
                       // Made in the same folder because rename() works only within one file
                       // system. The modification time is set before the rename, so the file
                       // arrives with the old size and time, and its inode is what differs.
                       const QString other = file + QStringLiteral(".new");
                       writeBytes(other, kNew);
                       setModified(other, mtime);
                       ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()), 0);
                       const struct stat now = statOf(file);
                       ASSERT_EQ(now.st_mtim.tv_sec, mtime.tv_sec);
                       ASSERT_EQ(now.st_mtim.tv_nsec, mtime.tv_nsec);
                       ASSERT_EQ(now.st_size, off_t(kOld.size()));
                   },
                   "new1"},
        ChangeCase{"another process overwrites it in place, same size, then the old time is put back",
                   [](const QString& file, const timespec& mtime) {
                       // The hardest case: inode, size and modification time all stay the same. Of
                       // the times, only the status change time has moved, so a cache that does
                       // not look at it would answer "old1".
                       const ino_t inode = statOf(file).st_ino;
                       ASSERT_EQ(runHelper({QStringLiteral("inplace"), file, QString::fromLatin1(kNew)}), 0);
                       setModified(file, mtime);
                       ASSERT_EQ(statOf(file).st_ino, inode);
                   },
                   "new1"},
        ChangeCase{"the file is deleted",
                   [](const QString& file, const timespec&) { ASSERT_TRUE(QFile::remove(file)); },
                   "<def>"},
        ChangeCase{"the file is written through the engine in this process",
                   [](const QString& file, const timespec&) {
                       // Section and key are given in lower case, so the write must find [S] and K
                       // by the same rule as the read, and the copy held in this process must not
                       // outlive it.
                       ASSERT_TRUE(IniFile::writeString(file, QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("new1")));
                   },
                   "new1"},
        ChangeCase{"its section is deleted through the engine in this process",
                   [](const QString& file, const timespec&) {
                       ASSERT_TRUE(IniFile::deleteSection(file, QStringLiteral("S")));
                   },
                   "<def>"}));

// Two writes in place within one tick of the file system's clock leave the same inode, size and
// times; the copy read between them must not be used for the second.
TEST(IniCache, ChangeWithinOneClockTickIsSeen)
{
    const QString file = testsupport::makeTempFolder(QStringLiteral("cachetick")) + QStringLiteral("/Arvo.ini");
    // Repeated because the two writes of a round may fall on either side of a tick, and then the
    // times would differ anyway. Each new round also tests the change back from new1 to old1.
    for (int round = 0; round < 50; ++round) {
        writeBytes(file, kOld);
        ASSERT_EQ(readK(file), QStringLiteral("old1")) << "round " << round;
        // Gives the cache the chance to answer from a copy made a moment ago; such a copy must not
        // survive the write that follows.
        ASSERT_EQ(readK(file), QStringLiteral("old1")) << "round " << round;
        writeBytes(file, kNew);
        ASSERT_EQ(readK(file), QStringLiteral("new1")) << "round " << round;
    }
}

TEST(IniCache, NamesInAnotherCaseShareTheFileAndSeeItsChanges)
{
    const QString dir = testsupport::makeTempFolder(QStringLiteral("cachecase"));
    writeBytes(dir + QStringLiteral("/Arvo.ini"), kOld);
    // The copy is held under ARVO.INI, the change comes through arvo.ini and the file is named
    // Arvo.ini. A copy tied to the spelling alone, and not checked against the file, would go
    // stale here.
    primeCache(dir + QStringLiteral("/ARVO.INI"), QStringLiteral("old1"));
    ASSERT_EQ(runHelper({QStringLiteral("set"), dir + QStringLiteral("/arvo.ini"), QStringLiteral("S"), QStringLiteral("K"),
                         QStringLiteral("new1")}),
              0);
    EXPECT_EQ(readK(dir + QStringLiteral("/ARVO.INI")), QStringLiteral("new1"));
    EXPECT_EQ(readK(dir + QStringLiteral("/Arvo.ini")), QStringLiteral("new1"));
}

// More files than the cache holds, read from several threads while they are rewritten: a reader
// must never go back to an older generation of a file once it has seen a newer one.
TEST(IniCache, ThreadsNeverSeeAGenerationGoBack)
{
    const QString dir = testsupport::makeTempFolder(QStringLiteral("cachethreads"));
    constexpr int kFiles = 24;
    QStringList files;
    for (int i = 0; i < kFiles; ++i) {
        files << dir + QStringLiteral("/f%1.ini").arg(i);
        writeBytes(files.last(), "[S]\r\nK=0\r\n");
    }
    // Some of them must be answered from their parsed copies while they are rewritten.
    for (int i = 0; i < 4; ++i) {
        primeCache(files[i], QStringLiteral("0"));
        if (HasFatalFailure())
            return;
    }
    // The threads only count faults; the count is checked in the test's own thread once they have
    // ended.
    std::atomic<bool> stop{false};
    std::atomic<int> faults{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value since the loop goes on changing it while the thread starts; the
        // rest is by reference and outlives the threads, which are joined below.
        readers.emplace_back([&, t] {
            // Each reader keeps its own record, so it needs no lock and is judged only by what it
            // has seen itself.
            std::vector<int> seen(kFiles, 0);
            for (unsigned n = unsigned(t); !stop.load(); ++n) {
                // 7 and 24 share no factor, so 24 steps in a row visit every file once: n = 0, 1,
                // 2, 3, 4 gives 0, 7, 14, 21, 4. Starting from t sets the readers on different
                // files.
                const int i = int((n * 7u) % unsigned(kFiles));
                // A file or key not found for a moment gives -1, which is below every generation
                // and so counts as a fault too.
                const int gen = IniFile::readString(files[i], QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("-1")).toInt();
                if (gen < seen[size_t(i)])
                    faults.fetch_add(1);
                // Keeps the highest generation seen: after 5 a read of 3 is a fault, and the mark
                // stays at 5, so another 3 is counted again.
                seen[size_t(i)] = std::max(seen[size_t(i)], gen);
            }
        });
    }
    bool written = true;
    // A failed write ends both loops instead of asserting here, because the readers are still
    // running.
    for (int gen = 1; gen <= 15 && written; ++gen) {
        for (int i = 0; i < kFiles && written; ++i)
            written = IniFile::writeString(files[i], QStringLiteral("S"), QStringLiteral("K"), QString::number(gen));
    }
    // The readers are stopped and joined before the ASSERT below: leaving the test with a thread
    // still joinable would end the whole program through std::terminate.
    stop = true;
    for (auto& r : readers)
        r.join();
    ASSERT_TRUE(written);
    EXPECT_EQ(faults.load(), 0);
    // With the writer done, each file must read as the last generation, 15; a stale copy left in
    // the cache would show here.
    for (const QString& f : std::as_const(files))
        EXPECT_EQ(IniFile::readString(f, QStringLiteral("S"), QStringLiteral("K"), QString()), QStringLiteral("15"));
}

}  // namespace
