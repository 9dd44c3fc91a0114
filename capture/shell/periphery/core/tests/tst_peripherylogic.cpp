// The readers and tables behind the periphery windows: RTF text, tips, the splash strip, the
// About links and the menu table.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include "capture/shell/periphery/core/aboutinfo.h"
#include "capture/shell/periphery/core/menutable.h"
#include "capture/shell/periphery/core/richtextfile.h"
#include "capture/shell/periphery/core/splashlayout.h"
#include "capture/shell/periphery/core/tiplist.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

namespace {
// Replaces a file of the same name, so a loop can reuse one name. The file is closed on return,
// before the caller hands the path to a reader.
QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}
}  // namespace

TEST(RichText, ControlWordsStripped)
{
    const struct {
        const char* what;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"paragraphs", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                       "\\f0\\fs20 Version 4.0\\par\n\\b New\\b0 : logs\\tab two\\line end}",
         QStringLiteral("Version 4.0\nNew: logs\ttwo\nend")},
        {"escapes", "{\\rtf1 a\\\\b \\{c\\} caf\\'e9 \\'93q\\'94}", QStringLiteral("a\\b {c} caf\u00e9 \u201cq\u201d")},
        {"unicode with fallback", "{\\rtf1\\uc1 \\u8364?uro \\u-4064?x}", QStringLiteral("\u20acuro \uf020x")},
        {"ignorable destination", "{\\rtf1{\\*\\generator Writer;}Text{\\*\\unknown skip me} here}", QStringLiteral("Text here")},
        {"picture dropped", "{\\rtf1 A{\\pict\\pngblip 89504e47}B}", QStringLiteral("AB")},
        {"unbalanced", "{\\rtf1 open {\\b bold", QStringLiteral("open bold")},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(RichTextFile::IsRtf(c.bytes)) << c.what;
        EXPECT_EQ(RichTextFile::DisplayText(c.bytes), c.text) << c.what;
    }
}

// Bold, italic and underlined stretches come through as runs of their own, ended by the word's 0
// form, \ulnone, \plain or the end of the group that set them; the runs hold the whole text.
TEST(RichText, EmphasisInRunsOfItsOwn)
{
    using Run = RichTextFile::TextRun;
    const struct {
        const char* what;
        QByteArray bytes;
        QList<Run> runs;
    } cases[] = {
        {"a bold heading", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0{\\b Version 4.0.34}\\par New: support files\\par}",
         {Run{QStringLiteral("Version 4.0.34"), true}, Run{QStringLiteral("\nNew: support files\n")}}},
        {"ended by b0", "{\\rtf1 \\b New\\b0 : logs}", {Run{QStringLiteral("New"), true}, Run{QStringLiteral(": logs")}}},
        {"italic and underlined", "{\\rtf1 a \\i b\\i0  \\ul c\\ulnone  d}",
         {Run{QStringLiteral("a ")}, Run{QStringLiteral("b"), false, true}, Run{QStringLiteral(" ")},
          Run{QStringLiteral("c"), false, false, true}, Run{QStringLiteral(" d")}}},
        {"plain ends them all", "{\\rtf1 \\b\\i x\\plain  y}", {Run{QStringLiteral("x"), true, true}, Run{QStringLiteral(" y")}}},
        {"bold escaped bytes", "{\\rtf1 {\\b caf\\'e9}}", {Run{QStringLiteral("caf\u00e9"), true}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RichTextFile::DisplayRuns(c.bytes), c.runs) << c.what;
        // The runs joined together must equal DisplayText, so that neither reader drops or adds a
        // character the other has not.
        QString text;
        for (const Run& run : c.runs)
            text += run.text;
        EXPECT_EQ(RichTextFile::DisplayText(c.bytes), text) << c.what;
    }
    // Without an RTF header at the start the whole text is one plain run, its braces and control
    // words left as they stand.
    EXPECT_EQ(RichTextFile::DisplayRuns("Plain {\\b not bold}"), QList<Run>{Run{QStringLiteral("Plain {\\b not bold}")}});
}

TEST(RichText, PlainTextWhenNoRtf)
{
    // The header counts only at the very start of the text; one further on does not make it RTF.
    EXPECT_FALSE(RichTextFile::IsRtf("Just text {\\rtf1 later}"));
    EXPECT_EQ(RichTextFile::DisplayText("Plain \\par text"), QStringLiteral("Plain \\par text"));
    EXPECT_EQ(RichTextFile::DisplayText("caf\xc3\xa9"), QStringLiteral("caf\u00e9"));   // UTF-8
    // The byte E9 followed by a space is not valid UTF-8, so the text is read as windows-1252,
    // where 80 is the euro sign.
    EXPECT_EQ(RichTextFile::DisplayText("caf\xe9 \x80"), QStringLiteral("caf\u00e9 \u20ac"));   // windows-1252
    EXPECT_EQ(RichTextFile::DisplayText(QByteArray()), QString());
}

TEST(Tips, LoadingAndPicking)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("tips"));
    // The last line break ends a line and does not begin another, but a line that is empty itself
    // counts as a tip: the third case has three tips, the last one empty.
    const struct {
        const char* what;
        QByteArray bytes;
        QStringList tips;
    } cases[] = {
        {"one line", "Only tip", {QStringLiteral("Only tip")}},
        {"one line with its break", "Only tip\r\n", {QStringLiteral("Only tip")}},
        {"empty last line", "First\r\nSecond\r\n\r\n", {QStringLiteral("First"), QStringLiteral("Second"), QString()}},
        {"empty file", "", {}},
        {"windows-1252", "Caf\xe9 tips\n\x93quoted\x94\n", {QStringLiteral("Caf\u00e9 tips"), QStringLiteral("\u201cquoted\u201d")}},
    };
    for (const auto& c : cases) {
        TipList tips;
        // The lambda holds r by reference, so the later change to 0.0 alters the next draw without
        // another setRandom. The source is set before LoadTips because loading already picks a
        // tip.
        double r = 0.999;
        tips.setRandom([&] { return r; });
        ASSERT_TRUE(tips.LoadTips(writeFile(folder, QStringLiteral("t.txt"), c.bytes))) << c.what;
        EXPECT_EQ(tips.Tips(), c.tips) << c.what;
        // Tips are numbered from 1, and 0 means there is none. A draw of 0.999 picks the last:
        // with three tips 0.999 * 3 is 2.997, whose whole part plus one is 3. The empty file gives
        // 0, equal to its size.
        EXPECT_EQ(tips.CurrentTip(), int(c.tips.size())) << c.what;
        r = 0.0;
        tips.DoNextTip();
        EXPECT_EQ(tips.CurrentTip(), c.tips.isEmpty() ? 0 : 1) << c.what;
        EXPECT_EQ(tips.CurrentText(), c.tips.isEmpty() ? QString() : c.tips.first()) << c.what;
    }
    // An empty path, an absent file and a folder all fail to load and leave the list with no tips.
    TipList none;
    EXPECT_FALSE(none.LoadTips(QString()));
    EXPECT_FALSE(none.LoadTips(QDir(folder).filePath(QStringLiteral("absent.txt"))));
    EXPECT_FALSE(none.LoadTips(folder));
    EXPECT_EQ(none.Count(), 0);
    EXPECT_TRUE(TipList::MissingFileText().startsWith(QStringLiteral("That the TIPOFDAY.TXT file was not found? \r\n\r\n")));
}

TEST(Tips, EveryTipAsLikely)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("tips"));
    TipList tips;
    ASSERT_TRUE(tips.LoadTips(writeFile(folder, QStringLiteral("t.txt"), "a\nb\nc\nd\n")));
    QSet<int> seen;
    // The draws lie at the edges of the quarters: 0.2499 * 4 is 0.9996, still the first tip, while
    // 0.25 * 4 is 1 and begins the second. The set shows that all four tips can be reached and
    // that no draw lands on 0 or 5; it does not tie a draw to its tip.
    for (double r : {0.0, 0.2499, 0.25, 0.5, 0.75, 0.99999})
    {
        tips.setRandom([r] { return r; });
        tips.DoNextTip();
        seen << tips.CurrentTip();
    }
    EXPECT_EQ(seen, (QSet<int>{1, 2, 3, 4}));
}

TEST(Tips, FileFoundWhateverItsCase)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("tipcase"));
    // A folder without the file gives an empty string rather than a path that does not exist.
    EXPECT_EQ(TipList::FindTipsFile(folder), QString());
    const QString path = writeFile(folder, QStringLiteral("TipOfDay.TXT"), "x\n");
    // The path comes back with the spelling found on disk, which a file system that tells case
    // apart needs for opening it.
    EXPECT_EQ(TipList::FindTipsFile(folder), path);
}

TEST(SplashStrip, Layout)
{
    // The expected widths fit taking 120 off the strip and dividing by the number of steps: (6120
    // - 120) / 4 is 1500. The two below, 10 / 4 and 14 / 4, fall on halves, where rounding to even
    // gives 2 and 4 while rounding up would give 3 and 4.
    EXPECT_EQ(SplashLayout::SlotWidth(6120, 4), 1500);
    EXPECT_EQ(SplashLayout::SlotWidth(130, 4), 2);     // 2.5 rounds to even
    EXPECT_EQ(SplashLayout::SlotWidth(134, 4), 4);     // 3.5 rounds to even
    const auto steps = SplashLayout::Layout(6120, 1200, 4, QSizeF(480, 480), 255);
    ASSERT_EQ(steps.size(), 4);
    // 570 works out as 60 at the strip's edge plus half of what a picture of 480 leaves in a slot
    // of 1500, (1500 - 480) / 2 = 510. Each further step lies 1500 to the right.
    EXPECT_DOUBLE_EQ(steps[0].image.left(), 570);
    EXPECT_DOUBLE_EQ(steps[0].image.width(), 480);
    EXPECT_DOUBLE_EQ(steps[0].caption.width(), 1440);
    EXPECT_DOUBLE_EQ(steps[0].caption.left(), 90);            // 570 + (480 - 1440) / 2
    EXPECT_DOUBLE_EQ(steps[3].image.left(), 3 * 1500 + 570);
    EXPECT_FLOAT_EQ(float(steps[0].image.top()), 232.5f);    // (1200 - 255 - 480) / 2
    // The caption starts 60 below the bottom edge of the picture: 232.5 + 480 + 60 = 772.5.
    EXPECT_FLOAT_EQ(float(steps[0].caption.top()), 232.5f + 480 + 60);
    EXPECT_TRUE(SplashLayout::Layout(6120, 1200, 0, QSizeF(480, 480), 255).isEmpty());
}

TEST(About, LinksAndSound)
{
    // The product name has an ampersand on purpose: left bare in the query it would start a new
    // field and cut the subject short, so it must come out as %26.
    const QUrl mail = AboutInfo::SupportMailUrl(QStringLiteral("support@brindle.example"), QStringLiteral("Arvo Capture & Co"),
                                                QStringLiteral("Version 4.0.34"));
    EXPECT_TRUE(mail.isValid());
    EXPECT_EQ(mail.toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:support@brindle.example?subject=Arvo%20Capture%20%26%20Co%20Version%204.0.34"));
    EXPECT_EQ(mail.path(), QStringLiteral("support@brindle.example"));
    EXPECT_EQ(AboutInfo::SupportWebUrl(QStringLiteral("www.brindle.example/support")).toString(),
              QStringLiteral("http://www.brindle.example/support"));

    const QString folder = testsupport::makeTempFolder(QStringLiteral("about"));
    // Only the program's base name is taken from its path; the folder is the one passed in, not
    // /opt/arvo.
    const QString sound = AboutInfo::SoundFilePath(folder, QStringLiteral("/opt/arvo/Harvestor4.exe"));
    EXPECT_EQ(sound, QDir(folder).filePath(QStringLiteral("Harvestor4.abt")));
    // A length of 0 stands for a missing file and, as checked below, for a folder too.
    EXPECT_EQ(AboutInfo::SoundFileLength(sound), 0);
    writeFile(folder, QStringLiteral("Harvestor4.abt"), "RIFF");
    EXPECT_EQ(AboutInfo::SoundFileLength(sound), 4);
    EXPECT_EQ(AboutInfo::SoundFileLength(folder), 0);
}

TEST(Menus, TableShape)
{
    const auto& entries = MenuTable::Entries();
    // The size is pinned, so adding or removing a menu entry means changing this number as well.
    EXPECT_EQ(entries.size(), 45);
    QSet<QString> names;
    for (const MenuEntry& e : entries) {
        // Parents are referred to by name, so a name used twice would leave it unclear which entry
        // a child belongs to.
        EXPECT_FALSE(names.contains(e.name)) << e.name.toStdString();
        if (!e.parent.isEmpty()) {
            EXPECT_TRUE(names.contains(e.parent)) << e.name.toStdString();   // parents come first
        }
        names << e.name;
    }
    // The locked entries are listed apart from the table, so a name changed in only one of the two
    // places shows up here.
    for (const QString& locked : MenuTable::LockedEntries())
        EXPECT_NE(MenuTable::Find(locked), nullptr) << locked.toStdString();
    // The switch counts in any case and at any place among the arguments, but only with its slash.
    const struct {
        QStringList args;
        bool crash;
    } cases[] = {{{}, false},
                 {{QStringLiteral("/crash")}, true},
                 {{QStringLiteral("/CRASH")}, true},
                 {{QStringLiteral("/UnFloatSplash"), QStringLiteral("/Crash")}, true},
                 {{QStringLiteral("crash")}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(MenuTable::WantsCrashCommand(c.args), c.crash) << c.args.join(' ').toStdString();
}
