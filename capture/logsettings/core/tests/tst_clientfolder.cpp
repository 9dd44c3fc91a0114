// Client paths of log and comments folders, the shares they need, and the proof that a client path leads
// to the log.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "capture/logsettings/core/clientfolder.h"
#include "capture/logsettings/core/clientproof.h"
#include "capture/logsettings/core/driveinfo.h"
#include "platform/widgetry/networkshares.h"
#include "platform/widgetry/systeminformation.h"
#include "testsupport/testsandbox.h"

namespace {

// Every path below `mount` lies on one drive mounted there.
struct Mount {
    // Puts a pair of functions in place of the drive lookup: the first names the drive a path lies
    // on, the second gives every drive 1e12 bytes. The match is a plain text prefix, so tests must
    // build their paths from the same mount string; other paths fall to "/".
    explicit Mount(const QString& mount)
    {
        DriveInfo::setSource({[mount](const QString& p) { return p.startsWith(mount) ? mount : QStringLiteral("/"); },
                              [](const QString&) { return 1e12; }});
    }
    ~Mount()
    {
        // The drive source and the recorded shares outlive a single test. Without this cleanup an
        // Arvo share left by one test would decide the outcome of the next, and the count of three
        // shares in CommentsShareTable would be off.
        DriveInfo::resetSource();
        for (const QString& n : NetworkShares::ShareNames())
            NetworkShares::RemoveShare(n);
    }
};

}  // namespace

TEST(ClientFolder, LogFolderTable)
{
    const QString mount = testsupport::makeTempFolder(QStringLiteral("data"));
    Mount m(mount);
    // A folder below Logs is reached through the share Arvo, and what follows Logs becomes the
    // rest of the client path, so Logs/a/b gives \\REC1\Arvo\a\b. Network paths come back exactly
    // as given, even with forward slashes. A refused folder has an empty client path.
    const struct {
        QString folder;
        bool ok;
        QString client;
    } cases[] = {
        {mount + QStringLiteral("/Logs/Logger 3"), true, QStringLiteral("\\\\REC1\\Arvo\\Logger 3")},
        {mount + QStringLiteral("/Logs/a/b"), true, QStringLiteral("\\\\REC1\\Arvo\\a\\b")},
        {QStringLiteral("\\\\NAS\\Audio\\L3"), true, QStringLiteral("\\\\NAS\\Audio\\L3")},
        {QStringLiteral("//NAS/Audio/L3"), true, QStringLiteral("//NAS/Audio/L3")},
        {QStringLiteral("E:\\Logs\\Logger 3"), true, QStringLiteral("\\\\REC1\\Arvo\\Logger 3")},
        {mount + QStringLiteral("/Logs"), false, QString()},   // no folder below the shared one
        {mount, false, QString()},
        {QStringLiteral("D:\\Logger"), false, QString()},
    };
    for (const auto& c : cases) {
        const auto r = ClientFolder::ForLogFolder(c.folder, QStringLiteral("REC1"));
        EXPECT_EQ(r.ok, c.ok) << c.folder.toStdString();
        EXPECT_EQ(r.folder, c.client) << c.folder.toStdString();
        // A refusal must carry a warning text, since an empty folder alone does not tell the user
        // why.
        if (!c.ok) {
            EXPECT_FALSE(r.warning.isEmpty());
        }
    }
    // The rows run one after another against the same shares. The E: row also gets an Arvo path,
    // and this shows that the share still points at the Logs folder on the mount afterwards.
    EXPECT_EQ(NetworkShares::SharePath(QStringLiteral("Arvo")), mount + QStringLiteral("/Logs"));
}

TEST(ClientFolder, AnArvoShareOfAnotherFolderIsNeverReplaced)
{
    const QString mount = testsupport::makeTempFolder(QStringLiteral("data"));
    Mount m(mount);
    // Takes the share name beforehand for a different folder, so the log folder would need Arvo to
    // point elsewhere. The call has to fail and leave the existing share as it is.
    ASSERT_TRUE(NetworkShares::AddShare(QStringLiteral("Arvo"), mount + QStringLiteral("/Elsewhere"), QString()));
    const auto r = ClientFolder::ForLogFolder(mount + QStringLiteral("/Logs/Logger 3"), QStringLiteral("REC1"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(NetworkShares::SharePath(QStringLiteral("Arvo")), mount + QStringLiteral("/Elsewhere"));
}

TEST(ClientFolder, CommentsShareTable)
{
    const QString mount = testsupport::makeTempFolder(QStringLiteral("data"));
    Mount m(mount);
    // The first folder below the mount becomes the share and gives it its name, and deeper folders
    // follow it in the client path: Comments/Studio 1 shares only Comments. An empty folder is
    // valid and gives an empty client path.
    const struct {
        QString folder;
        QString client;
        // Null for rows that expect no share to look up.
        const char* share;
        QString sharedFolder;
    } cases[] = {
        {mount + QStringLiteral("/Notes"), QStringLiteral("\\\\REC1\\Notes"), "Notes", mount + QStringLiteral("/Notes")},
        {mount + QStringLiteral("/Comments/Studio 1"), QStringLiteral("\\\\REC1\\Comments\\Studio 1"), "Comments",
         mount + QStringLiteral("/Comments")},
        {mount + QStringLiteral("/Audio.Notes/Studio 1"), QStringLiteral("\\\\REC1\\Audio.Notes\\Studio 1"),
         "Audio.Notes", mount + QStringLiteral("/Audio.Notes")},
        {QStringLiteral("\\\\NAS\\Notes"), QStringLiteral("\\\\NAS\\Notes"), nullptr, QString()},
        {QString(), QString(), nullptr, QString()},
    };
    for (const auto& c : cases) {
        const auto r = ClientFolder::ForCommentsFolder(c.folder, QStringLiteral("REC1"), QStringLiteral("loggers"));
        EXPECT_TRUE(r.ok) << c.folder.toStdString() << r.warning.toStdString();
        EXPECT_EQ(r.folder, c.client);
        if (c.share) {
            EXPECT_EQ(NetworkShares::SharePath(QLatin1String(c.share)), c.sharedFolder);
        }
    }
    // A UNC path is never recorded as a share; nothing grants guest access.
    EXPECT_EQ(NetworkShares::ShareNames().size(), 3);
    // The mount itself has no folder name below it that a share could take, so it is refused.
    EXPECT_FALSE(ClientFolder::ForCommentsFolder(mount, QStringLiteral("REC1"), QString()).ok);
}

TEST(ClientProof, OnlyTheLogsOwnFolderPasses)
{
    const QString mount = testsupport::makeTempFolder(QStringLiteral("data"));
    Mount m(mount);
    const QString mine = mount + QStringLiteral("/Logs/L1");
    const QString other = mount + QStringLiteral("/Logs/L2");
    QDir().mkpath(mine);
    QDir().mkpath(other);
    // Makes the Arvo paths in the table lead to the two log folders, L1 and L2.
    ASSERT_TRUE(NetworkShares::AddShare(QStringLiteral("Arvo"), mount + QStringLiteral("/Logs"), QString()));
    // The UNC rows must name this computer to reach the local share; the NAS row has the same
    // share and folder but another host, and fails.
    const QString me = SystemInformation::ComputerName();
    const QString guid = QStringLiteral("{11111111-2222-3333-4444-555555555555}");

    // Another log's proof file left behind with the same GUID must not pass.
    QFile stale(other + QStringLiteral("/pathchange.ini"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // The GUID here equals the one passed to Prove, so a check of the GUID alone would accept the
    // other log's folder.
    stale.write("[Test]\r\nGUID=" + guid.toLatin1() + "\r\n");
    stale.close();

    // The first argument of Prove stays the log's own folder; only the client path and GUID vary.
    // Either slash style passes when the path ends at L1, while L2 fails both directly and through
    // the share.
    const struct {
        QString client;
        QString guid;
        bool ok;
    } cases[] = {
        {mine, guid, true},
        {QStringLiteral("\\\\") + me + QStringLiteral("\\Arvo\\L1"), guid, true},
        {QStringLiteral("//") + me + QStringLiteral("/Arvo/L1"), guid, true},
        {mine, QString(), true},                         // an empty GUID passes only with the token
        {other, guid, false},
        {other, QString(), false},
        {QStringLiteral("\\\\") + me + QStringLiteral("\\Arvo\\L2"), guid, false},
        {QStringLiteral("\\\\NAS\\Arvo\\L1"), guid, false},
        {mount + QStringLiteral("/unreachable/L1"), guid, false},
        {QString(), guid, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClientProof::Prove(mine, c.client, c.guid), c.ok) << c.client.toStdString();
        // Checked after every row, so no proof file may stay in the log's folder whether the proof
        // passed or failed.
        EXPECT_FALSE(QFileInfo::exists(mine + QStringLiteral("/pathchange.ini")));
    }
}

TEST(ClientProof, BadProofFilesAreRefusedWithoutReadingThemWhole)
{
    const QString root = testsupport::makeTempFolder();
    const QString mine = root + QStringLiteral("/L1");
    const QString huge = root + QStringLiteral("/Huge");
    QDir().mkpath(mine);
    QDir().mkpath(huge);
    // The oversized file lies in the client folder, not in the log's own, so this covers what
    // Prove finds at the far end of the client path.
    QFile big(huge + QStringLiteral("/pathchange.ini"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(qint64(1) << 30));   // sparse: 1 GB without the disk space
    big.close();
    EXPECT_FALSE(ClientProof::Prove(mine, huge, QStringLiteral("g")));
    // The full size of 1073741824 bytes shows that the refused file was neither removed nor cut
    // short.
    EXPECT_EQ(QFileInfo(huge + QStringLiteral("/pathchange.ini")).size(), qint64(1) << 30);

    // A link where the proof file goes is never written through.
    const QString victim = root + QStringLiteral("/victim");
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep");
    v.close();
    ASSERT_TRUE(QFile::link(victim, mine + QStringLiteral("/pathchange.ini")));
    // Log folder and client folder are the same here, which passes in the test above. Only the
    // link in place of the proof file makes it fail.
    EXPECT_FALSE(ClientProof::Prove(mine, mine, QStringLiteral("g")));
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    // Opening the link for writing with truncation would have emptied the victim, so its old
    // content has to be intact.
    EXPECT_EQ(v.readAll(), "keep");
}
