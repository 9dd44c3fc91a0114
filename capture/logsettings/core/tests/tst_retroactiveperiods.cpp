// The rewrite of recorded hours' action points after the storage periods changed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "capture/logsettings/core/retroactiveperiods.h"
#include "shared/logmodel/clog.h"
#include "platform/profile/inifile.h"
#include "testsupport/testsandbox.h"

namespace {

// Builds root/day/hour and names the file after the hour with "00.inf" appended, so hour "1400"
// gives 1400/140000.inf. Opening without text mode keeps the CRLF line ends as given, which the
// byte comparisons rely on.
QString hourFile(const QString& root, const QString& day, const QString& hour, const QByteArray& text)
{
    const QString folder = root + QLatin1Char('/') + day + QLatin1Char('/') + hour;
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + hour + QStringLiteral("00.inf");
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return file;
}

// The [Segments] section after the dates gives the rewrite other content in the same file to pass
// over.
QByteArray infText(const char* standard, const char* archive, const char* del)
{
    return QByteArray("[General]\r\nVersion=4.0\r\n[ActionDates]\r\nStandardAudioAt=") + standard +
           "\r\nArchiveAudioAt=" + archive + "\r\nDeleteAudioAt=" + del + "\r\n[Segments]\r\nNumSegs=60\r\n";
}

// The "?" default makes an absent key differ from both a date and the done mark "-1".
QString point(const QString& file, const char* key)
{
    return platform::IniFile::readString(file, QStringLiteral("ActionDates"), QLatin1String(key), QStringLiteral("?"));
}

// The "<missing>" fallback makes a deleted or unreadable file fail a comparison instead of passing
// for an empty one.
QByteArray bytesOf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Periods are in hours, in the order standard, archive, delete. Each counts from the end of the
// recorded hour, not from the previous period's end.
struct Periods {
    CLog log;
    Periods(qint32 s, qint32 a, qint32 d)
    {
        log.setStandardHours(s);
        log.setArchiveHours(a);
        log.setDeleteHours(d);
    }
};

}  // namespace

// The 14:00 hour ends at 15:00 on 3 March. Adding 24, 72 and 744 hours (1, 3 and 31 days) gives 4
// March, 6 March and 3 April, each at 15:00.
TEST(RetroactivePeriods, OpenPointsMoveToTheNewEndsPlusTheRecordersHour)
{
    const QString root = testsupport::makeTempFolder();
    const QString file = hourFile(root, QStringLiteral("20260303"), QStringLiteral("1400"),
                                  infText("2026-03-03 15:00", "2026-03-05 15:00", "2026-03-10 15:00"));
    Periods p(24, 72, 744);
    int turns = 0;
    const auto r = RetroactivePeriods::Apply(root, p.log, [&] { ++turns; });
    EXPECT_EQ(r.rewritten, 1);
    // Only a lower bound is checked, so how often Apply calls back during the walk stays open.
    EXPECT_GE(turns, 1);
    const QString standard = point(file, "StandardAudioAt");
    EXPECT_TRUE(standard.startsWith(QStringLiteral("2026-03-04 15"))) << standard.toStdString();
    EXPECT_TRUE(point(file, "ArchiveAudioAt").startsWith(QStringLiteral("2026-03-06 15")));
    EXPECT_TRUE(point(file, "DeleteAudioAt").startsWith(QStringLiteral("2026-04-03 15")));
}

TEST(RetroactivePeriods, DonePointsStayAndBadFilesAreLeftByteForByte)
{
    const QString root = testsupport::makeTempFolder();
    // "-1" marks a point already carried out. Here the standard point must keep it while the open
    // archive point moves to 3 March 10:00 plus 72 hours, which is 6 March 10:00.
    const QString partlyDone = hourFile(root, QStringLiteral("20260303"), QStringLiteral("0900"),
                                        infText("-1", "2026-03-05 10:00", "2026-03-10 10:00"));
    const QString allDone = hourFile(root, QStringLiteral("20260303"), QStringLiteral("1000"), infText("-1", "-1", "-1"));
    // One bad point is enough to leave the whole file alone: hour 1100 has valid standard and
    // delete points, yet neither may move. The binary entry passes its length because it starts
    // with a zero byte, where a plain C string would end.
    struct Bad {
        const char* hour;
        QByteArray text;
    } bad[] = {
        {"1100", infText("2026-03-04 12:00", "garbage", "2026-03-10 12:00")},               // malformed point
        {"1200", QByteArray("[ActionDates]\r\nStandardAudioAt=2026-03-04 13:00\r\n")},          // missing points
        {"1300", QByteArray("[ActionDa")},                                                     // truncated
        {"1500", QByteArray("\x00\x01\x02\xff\xfe binary", 13)},                               // binary
    };
    std::vector<std::pair<QString, QByteArray>> left;
    for (const Bad& b : bad) {
        const QString f = hourFile(root, QStringLiteral("20260303"), QLatin1String(b.hour), b.text);
        left.emplace_back(f, b.text);
    }
    Periods p(24, 72, 744);
    const auto r = RetroactivePeriods::Apply(root, p.log);
    // The hour with all points done counts as rewritten too, although its three values stay "-1";
    // the four bad files make up the skipped count.
    EXPECT_EQ(r.rewritten, 2);
    EXPECT_EQ(r.skipped, 4);
    EXPECT_EQ(point(partlyDone, "StandardAudioAt"), QStringLiteral("-1"));
    EXPECT_TRUE(point(partlyDone, "ArchiveAudioAt").startsWith(QStringLiteral("2026-03-06 10")));
    for (const char* key : {"StandardAudioAt", "ArchiveAudioAt", "DeleteAudioAt"})
        EXPECT_EQ(point(allDone, key), QStringLiteral("-1"));
    for (const auto& [file, text] : left)
        EXPECT_EQ(bytesOf(file), text) << file.toStdString();
}

// Periods of 1, 2 and 3 hours would give points on 3 March for the 14:00 hour, unlike the dates
// stored here, so a wrongly visited file would show changed bytes.
TEST(RetroactivePeriods, OnlyDayAndHourFoldersAreWalkedAndLinksNeverFollowed)
{
    const QString root = testsupport::makeTempFolder();
    const QByteArray text = infText("2026-03-04 15:00", "2026-03-06 15:00", "2026-04-03 15:00");
    // Folders whose names are no day or hour, and links to real hours elsewhere.
    const QString notes = hourFile(root, QStringLiteral("Comments"), QStringLiteral("1400"), text);
    // 1430 is a valid time but not a full hour, and 20261301 below has month 13.
    const QString badHour = hourFile(root, QStringLiteral("20260303"), QStringLiteral("1430"), text);
    const QString badDay = hourFile(root, QStringLiteral("20261301"), QStringLiteral("1400"), text);
    const QString outside = testsupport::makeTempFolder();
    const QString target = hourFile(outside, QStringLiteral("20260303"), QStringLiteral("1400"), text);
    // The three links sit at different depths: a day folder, an hour folder inside a real day, and
    // the hour file inside a real hour folder.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/20260303"), root + QStringLiteral("/20260304")));
    QDir().mkpath(root + QStringLiteral("/20260305"));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/20260303/1400"), root + QStringLiteral("/20260305/1400")));
    QDir().mkpath(root + QStringLiteral("/20260306/1400"));
    ASSERT_TRUE(QFile::link(target, root + QStringLiteral("/20260306/1400/140000.inf")));

    Periods p(1, 2, 3);
    const auto r = RetroactivePeriods::Apply(root, p.log);
    EXPECT_EQ(r.rewritten, 0);
    // Linked folders and folders with unfit names are passed over without being counted.
    EXPECT_EQ(r.skipped, 1);   // the linked hour file
    // The target is read at its real path, so a write through any of the three links would show up
    // here.
    for (const QString& f : {notes, badHour, badDay, target})
        EXPECT_EQ(bytesOf(f), text) << f.toStdString();
}

// Covers an existing folder without days, a path that does not exist and an empty path. QDir takes
// an empty path as the current directory, so that case must not turn into a walk of wherever the
// program runs.
TEST(RetroactivePeriods, AMissingOrEmptyLogFolderWritesNothing)
{
    Periods p(24, 72, 744);
    EXPECT_EQ(RetroactivePeriods::Apply(testsupport::makeTempFolder(), p.log).rewritten, 0);
    EXPECT_EQ(RetroactivePeriods::Apply(testsupport::makeTempFolder() + QStringLiteral("/none"), p.log).rewritten, 0);
    EXPECT_EQ(RetroactivePeriods::Apply(QString(), p.log).rewritten, 0);
}

// Surrounding blanks and the compact date form are accepted. The right shape alone is not enough:
// 30 February and hour 25 fail, and "-1" is the one negative number here that passes.
TEST(RetroactivePeriods, WellFormedPoints)
{
    const struct {
        const char* text;
        bool ok;
    } cases[] = {{"-1", true}, {" -1 ", true}, {"2026-03-04 15:00", true}, {"20260304 1500", true}, {"", false},
                 {"-2", false}, {"2026-02-30 10:00", false}, {"2026-03-04 25:00", false}, {"tomorrow", false}};
    for (const auto& c : cases)
        EXPECT_EQ(RetroactivePeriods::IsWellFormedPoint(QLatin1String(c.text)), c.ok) << c.text;
}
