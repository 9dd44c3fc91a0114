// The disk space watch: the real volume of the test folder with levels above its free space, and
// a table of volumes for what one machine cannot show (a second disk, a network mount, a bind mount).
#include "capture/shell/housekeeping/diskspacewatch.h"
#include "capture/shell/housekeeping/localvolumes.h"
#include "capture/shell/housekeeping/tests/testhost.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/offloop.h"
#include "testsupport/polling.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>

#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace {

using housekeepingtest::advance;
using housekeepingtest::settle;
using housekeepingtest::startClock;
using housekeepingtest::TestHost;

constexpr double kGB = 1024.0 * 1024.0 * 1024.0;
constexpr double kMB = 1024.0 * 1024.0;

struct Mail {
    QString subject;
    QString body;
    QString address;
};

struct Minute {
    qint64 at;   // simulated ms since the start
    QString text;
};

class DiskSpaceWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("disk"))).canonicalFilePath();
        startClock(QDate(2026, 3, 10), QTime(9, 0, 0));
    }
    void TearDown() override
    {
        LocalVolumes::setSource({});
        platform::Clock::setSystem();
    }

    DiskSpaceWatch::NotifyAdmin collectMail()
    {
        return [this](const QString& subject, const QString& body, const QString& address) {
            m_mail.push_back({subject, body, address});
        };
    }

    TestHost m_host;
    QString m_folder;
    std::vector<Mail> m_mail;
};

TEST(LocalVolumes, MountTableEscapes)
{
    EXPECT_EQ(LocalVolumes::Unescape(QStringLiteral("/media/My\\040Disk")), QStringLiteral("/media/My Disk"));
    EXPECT_EQ(LocalVolumes::Unescape(QStringLiteral("/a\\011b\\134c")), QStringLiteral("/a\tb\\c"));
    EXPECT_EQ(LocalVolumes::Unescape(QStringLiteral("/end\\04")), QStringLiteral("/end\\04"));
}

// What the mount table states is all that decides which volumes are fixed drives: a network or
// pseudo file system is known by its type, before anything would touch it.
TEST(LocalVolumes, MountInfoLines)
{
    struct Case {
        const char* line;
        const char* mountPoint;
        const char* type;
        const char* source;
        quint64 device;
        bool fixed;
    };
    const Case cases[] = {
        {"27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard", "/", "ext4", "/dev/vda", makedev(254, 0), true},
        {"40 27 8:17 / /media/My\\040Disk rw shared:5 - xfs /dev/sdb1 rw", "/media/My Disk", "xfs", "/dev/sdb1",
         makedev(8, 17), true},
        {"41 27 8:17 /sub /srv/bind rw master:1 shared:9 - xfs /dev/sdb1 rw", "/srv/bind", "xfs", "/dev/sdb1",
         makedev(8, 17), true},
        {"42 27 8:33 / /mnt/ro ro,relatime - ext4 /dev/sdc1 ro", "/mnt/ro", "ext4", "/dev/sdc1", makedev(8, 33), false},
        {"43 27 8:34 / /mnt/roSuper rw - ext4 /dev/sdc2 ro,errors=remount-ro", "/mnt/roSuper", "ext4", "/dev/sdc2",
         makedev(8, 34), false},
        {"44 27 0:52 / /mnt/nas rw - nfs4 nas:/export rw,vers=4.2", "/mnt/nas", "nfs4", "nas:/export", makedev(0, 52), false},
        {"45 27 0:53 / /mnt/ssh rw,nosuid - fuse.sshfs me@host:/x rw", "/mnt/ssh", "fuse.sshfs", "me@host:/x",
         makedev(0, 53), false},
        {"46 27 0:54 / /mnt/smb rw - cifs //server/share rw", "/mnt/smb", "cifs", "//server/share", makedev(0, 54), false},
        {"47 27 0:20 / /proc rw - proc proc rw", "/proc", "proc", "proc", makedev(0, 20), false},
        {"48 27 0:55 / /tmp rw - tmpfs tmpfs rw", "/tmp", "tmpfs", "tmpfs", makedev(0, 55), false},
        {"49 27 0:56 / /pool rw - zfs tank/pool rw", "/pool", "zfs", "tank/pool", makedev(0, 56), true},
        {"50 27 0:57 / /data rw - btrfs /dev/sdd1 rw,subvol=/data", "/data", "btrfs", "/dev/sdd1", makedev(0, 57), true},
        {"51 27 8:49 / /mnt/usbntfs rw - fuseblk /dev/sde1 rw", "/mnt/usbntfs", "fuseblk", "/dev/sde1", makedev(8, 49), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LocalVolumes::Volume volume;
        ASSERT_TRUE(LocalVolumes::ParseMountInfo(QByteArray(c.line), volume));
        EXPECT_EQ(volume.mountPoint, QString::fromUtf8(c.mountPoint));
        EXPECT_EQ(volume.type, QString::fromUtf8(c.type));
        EXPECT_EQ(volume.source, QString::fromUtf8(c.source));
        EXPECT_EQ(volume.device, c.device);
        EXPECT_EQ(volume.fixed, c.fixed);
        EXPECT_EQ(volume.bytesFree, -1);
    }
    LocalVolumes::Volume none;
    EXPECT_FALSE(LocalVolumes::ParseMountInfo("", none));
    EXPECT_FALSE(LocalVolumes::ParseMountInfo("27 1 254:0 / / rw,relatime", none));
    EXPECT_FALSE(LocalVolumes::ParseMountInfo("27 1 x / / rw - ext4 /dev/vda rw", none));
}

TEST(LocalVolumes, TheRealMountTableHoldsTheTestFolder)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("volumes"));
    const QList<LocalVolumes::Volume> volumes = LocalVolumes::Mounted();
    const QString drive = LocalVolumes::DriveOf(folder + QStringLiteral("/not/yet/made"), volumes);
    ASSERT_FALSE(drive.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).canonicalFilePath().startsWith(drive));
    bool listed = false;
    for (const LocalVolumes::Volume& volume : LocalVolumes::FixedDrives(volumes)) {
        listed = listed || volume.mountPoint == drive;
        EXPECT_GE(volume.bytesFree, 0) << volume.mountPoint.toStdString();
    }
    EXPECT_TRUE(listed);
    EXPECT_TRUE(LocalVolumes::DriveOf(QStringLiteral("//server/share/Logger1"), volumes).isEmpty());
    EXPECT_TRUE(LocalVolumes::DriveOf(QStringLiteral("\\\\server\\share"), volumes).isEmpty());
    EXPECT_TRUE(LocalVolumes::DriveOf(QStringLiteral("relative/Logger1"), volumes).isEmpty());
    EXPECT_TRUE(LocalVolumes::DriveOf(QStringLiteral("/proc/self"), volumes).isEmpty());
}

// The sandbox's own volume, with levels above its real free space: warned once in 4 hours with its
// mail, its logs stopped every minute, the stop reported hourly; a network log is never touched.
TEST_F(DiskSpaceWatchTest, RealVolumeBelowTheLevels)
{
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(QFile::encodeName(m_folder).constData(), &vfs), 0);
    const double free = double(vfs.f_bavail) * double(vfs.f_frsize);
    const QString drive = LocalVolumes::DriveOf(m_folder, LocalVolumes::Mounted());
    ASSERT_FALSE(drive.isEmpty());

    m_host.addLog(true, m_folder + QStringLiteral("/Logger1"));
    m_host.addLog(true, QStringLiteral("//server/share/Logger2"));
    m_host.addLog(false, m_folder + QStringLiteral("/Logger3"));   // not enabled: stopped too
    m_host.settings.LogDiskSpaceWarnLevel = qint16(std::min(std::ceil(free / kGB) + 20, 32767.0));
    m_host.settings.SysDiskSpaceWarnLevel = 0;
    m_host.settings.DiskSpaceShutdownLevel = qint32(std::ceil(free / kMB) + 20000);
    DiskSpaceWatch watch(m_host, collectMail());
    watch.Arm();

    advance(60000);
    EXPECT_EQ(m_host.errors,
              (QStringList{"The following drives are running low on disk space: " + drive,
                           "The logs on the following drives have been stopped: " + drive}));
    EXPECT_EQ(m_host.stops, (QList<int>{1, 3}));
    ASSERT_EQ(m_mail.size(), 2u);
    EXPECT_EQ(m_mail[0].subject, QStringLiteral("Low Disk Space Warning"));
    EXPECT_EQ(m_mail[0].body, DiskSpaceWatch::LowSpaceBody({drive}));
    EXPECT_TRUE(m_mail[0].address.isEmpty());
    EXPECT_EQ(m_mail[1].subject, QStringLiteral("Logs have been STOPPED"));
    EXPECT_EQ(m_mail[1].body, DiskSpaceWatch::StoppedBody({drive}));

    // Five hours on: stopped every minute, the stop reported once an hour, the warning after 4 hours.
    advance(5 * 3600 * 1000 - 60000, 60000);
    EXPECT_EQ(m_host.stops.size(), 2 * 300);
    EXPECT_EQ(m_host.errors.filter(QStringLiteral("running low")).size(), 2);
    const int stoppedReports = int(m_host.errors.filter(QStringLiteral("have been stopped")).size());
    EXPECT_GE(stoppedReports, 4);
    EXPECT_LE(stoppedReports, 5);
    EXPECT_EQ(m_host.histories.value(2), QStringList());   // the network log was never stopped
    EXPECT_EQ(m_host.histories.value(1).count(QStringLiteral("Arvo Stopped")), 300);
}

TEST_F(DiskSpaceWatchTest, OffWhileSwitchedOffOrShuttingDown)
{
    m_host.addLog(true, m_folder + QStringLiteral("/Logger1"));
    m_host.settings.LogDiskSpaceWarnLevel = std::numeric_limits<qint16>::max();   // GB: far above any disk
    m_host.settings.SysDiskSpaceWarnLevel = std::numeric_limits<qint16>::max();
    m_host.settings.DiskSpaceShutdownLevel = std::numeric_limits<qint32>::max(); // MB
    m_host.settings.CheckForLowDiskSpace = false;
    DiskSpaceWatch watch(m_host, collectMail());
    watch.Arm();
    advance(180000, 60000);
    m_host.settings.CheckForLowDiskSpace = true;
    m_host.shuttingDown = true;
    advance(180000, 60000);
    EXPECT_TRUE(m_host.errors.isEmpty());
    EXPECT_TRUE(m_host.stops.isEmpty());
    EXPECT_TRUE(m_mail.empty());
    m_host.shuttingDown = false;
    advance(60000);
    EXPECT_EQ(m_host.errors.size(), 2);
}

// Volumes one machine rarely has at once, given as a table.
TEST_F(DiskSpaceWatchTest, DrivesLevelsAndLists)
{
    const QString vol2 = m_folder + QStringLiteral("/vol<2>&");   // a name that must be escaped in HTML
    const QString bind = m_folder + QStringLiteral("/bind");
    const QString net = m_folder + QStringLiteral("/net");
    const QString vol4 = m_folder + QStringLiteral("/vol4");
    const QString vol5 = m_folder + QStringLiteral("/vol5");
    const QString unreadable = m_folder + QStringLiteral("/vol6");
    for (const QString& path : {vol2, bind, net, vol4, vol5, unreadable})
        QDir().mkpath(path);
    qint64 vol2Free = qint64(50 * kMB);
    LocalVolumes::setSource([&] {
        return QList<LocalVolumes::Volume>{
            {QStringLiteral("/"), QStringLiteral("ext4"), QStringLiteral("/dev/sda1"), 1, true, qint64(500 * kGB)},
            {vol2, QStringLiteral("ext4"), QStringLiteral("/dev/sdb1"), 2, true, vol2Free},
            {bind, QStringLiteral("ext4"), QStringLiteral("/dev/sdb1"), 2, true, vol2Free},   // the same disk again
            {net, QStringLiteral("nfs4"), QStringLiteral("server:/x"), 3, false, 0},
            {vol4, QStringLiteral("xfs"), QStringLiteral("/dev/sdc1"), 4, true, qint64(2 * kGB)},   // exactly the level
            {vol5, QStringLiteral("xfs"), QStringLiteral("/dev/sdd1"), 5, true, qint64(1 * kMB)},   // no log on it
            {unreadable, QStringLiteral("xfs"), QStringLiteral("/dev/sde1"), 6, true, -1},
        };
    });
    m_host.addLog(true, bind + QStringLiteral("/Logger1"));          // on vol2 through its second mount point
    m_host.addLog(true, m_folder + QStringLiteral("/Logger2"));      // on "/"
    m_host.addLog(true, net + QStringLiteral("/Logger3"));           // network mount: no drive
    m_host.addGap();
    m_host.addLog(true, unreadable + QStringLiteral("/Logger5"));
    m_host.settings.LogDiskSpaceWarnLevel = 5;
    m_host.settings.SysDiskSpaceWarnLevel = 2;
    m_host.settings.DiskSpaceShutdownLevel = 100;
    m_host.settings.DiskSpaceWarnEmail = false;
    DiskSpaceWatch watch(m_host, collectMail());
    watch.Arm();
    advance(60000);

    EXPECT_EQ(watch.lowDrives(), (QStringList{vol2, vol5}));
    EXPECT_EQ(watch.drivesToShutdown(), QStringList{vol2});
    EXPECT_EQ(m_host.errors, (QStringList{"The following drives are running low on disk space: " + vol2 + ", " + vol5,
                                          "The logs on the following drives have been stopped: " + vol2}));
    EXPECT_EQ(m_host.stops, QList<int>{1});
    // Without DiskSpaceWarnEmail only the stop is mailed, with the names escaped.
    ASSERT_EQ(m_mail.size(), 1u);
    EXPECT_TRUE(m_mail[0].body.contains(m_folder + QStringLiteral("/vol&lt;2&gt;&amp;")));
    EXPECT_FALSE(m_mail[0].body.contains(QStringLiteral("vol<2>")));

    // Space freed: nothing stopped and the stop's hour limit resets, so a new shortage is reported at once.
    vol2Free = qint64(200 * kMB);
    advance(60000);
    EXPECT_EQ(m_host.stops, QList<int>{1});
    EXPECT_TRUE(watch.drivesToShutdown().isEmpty());
    vol2Free = qint64(50 * kMB);
    advance(60000);
    EXPECT_EQ(m_host.stops, (QList<int>{1, 1}));
    EXPECT_EQ(m_host.errors.filter(QStringLiteral("have been stopped")).size(), 2);
    EXPECT_EQ(m_host.errors.filter(QStringLiteral("running low")).size(), 1);   // still within 4 hours
}

// A check called again within the half minute does nothing; the regular minute tick always works.
TEST_F(DiskSpaceWatchTest, ChecksCloserThanHalfAMinuteAreSkipped)
{
    LocalVolumes::setSource([] {
        return QList<LocalVolumes::Volume>{{QStringLiteral("/"), QStringLiteral("ext4"), QStringLiteral("/dev/sda1"), 1,
                                            true, qint64(10 * kMB)}};
    });
    m_host.addLog(true, m_folder + QStringLiteral("/Logger1"));
    DiskSpaceWatch watch(m_host, collectMail());
    watch.CheckNow();
    settle();
    EXPECT_EQ(m_host.stops.size(), 1);
    advance(29000);
    watch.CheckNow();
    settle();
    EXPECT_EQ(m_host.stops.size(), 1);
    advance(1000);
    watch.CheckNow();
    settle();
    EXPECT_EQ(m_host.stops.size(), 2);
    watch.Arm();
    advance(qint64(10) * 60000, 60000);
    EXPECT_EQ(m_host.stops.size(), 12);
}

TEST_F(DiskSpaceWatchTest, NoFixedDriveEndsWithoutReport)
{
    LocalVolumes::setSource([] {
        return QList<LocalVolumes::Volume>{
            {QStringLiteral("/"), QStringLiteral("overlay"), QStringLiteral("overlay"), 1, false, 0}};
    });
    m_host.addLog(true, m_folder + QStringLiteral("/Logger1"));
    DiskSpaceWatch watch(m_host, collectMail());
    watch.CheckNow();
    settle();
    EXPECT_TRUE(m_host.errors.isEmpty());
    EXPECT_TRUE(m_host.stops.isEmpty());
}

}  // namespace

namespace {

// Moves the simulated clock on in 1 s steps with the loop turning, and nothing more: a look held
// by the test stays out.
void step(qint64 ms)
{
    while (ms > 0) {
        const qint64 now = qMin<qint64>(ms, 1000);
        platform::Clock::advance(now);
        QCoreApplication::processEvents();
        ms -= now;
    }
}

// A look at one volume that waits while the test holds it, counting the looks at every volume.
class HeldLook {
public:
    explicit HeldLook(QString held) : m_held(std::move(held)) {}

    LocalVolumes::Answer operator()(const LocalVolumes::Volume& volume)
    {
        {
            std::unique_lock lock(m_mutex);
            ++m_looks[volume.mountPoint];
            if (volume.mountPoint == m_held)
                m_open.wait(lock, [this] { return !m_holding; });
        }
        return {true, volume.bytesFree};
    }
    int looksAt(const QString& mountPoint)
    {
        const std::lock_guard lock(m_mutex);
        return m_looks.value(mountPoint);
    }
    void hold(bool holding)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_holding = holding;
        }
        m_open.notify_all();
    }

private:
    const QString m_held;
    std::mutex m_mutex;
    std::condition_variable m_open;
    bool m_holding = true;
    QMap<QString, int> m_looks;
};

// Until the looks this check started at the volumes given have come back, but the held one, and
// their answers are on the loop.
bool othersAnswered(HeldLook& look, const QStringList& mountPoints, int times)
{
    return testsupport::pollUntil(
               [&] {
                   for (const QString& mountPoint : mountPoints)
                       if (look.looksAt(mountPoint) < times)
                           return false;
                   // A worker is given back once its work's end has been posted to the loop.
                   return OffLoop::Running().size() <= 1 && OffLoop::Workers().activeThreadCount() <= 1;
               },
               20000) &&
           (QCoreApplication::processEvents(), true);
}

}  // namespace

// A drive that does not answer: its check goes on without it and says so (once in the error list
// until it answers again), the other drives are checked and acted on as ever, and it holds neither
// the event loop nor the next checks: its look, still out, is not asked again.
TEST_F(DiskSpaceWatchTest, ADriveThatDoesNotAnswerIsSaidAndHoldsNothing)
{
    const QString vol2 = m_folder + QStringLiteral("/vol2");
    const QString hung = m_folder + QStringLiteral("/hung");
    QDir().mkpath(vol2);
    QDir().mkpath(hung);
    auto look = std::make_shared<HeldLook>(hung);
    LocalVolumes::setSource(
        [&] {
            return QList<LocalVolumes::Volume>{
                {QStringLiteral("/"), QStringLiteral("ext4"), QStringLiteral("/dev/sda1"), 1, true, qint64(500 * kGB)},
                {vol2, QStringLiteral("ext4"), QStringLiteral("/dev/sdb1"), 2, true, qint64(50 * kMB)},
                {hung, QStringLiteral("ext4"), QStringLiteral("/dev/sdc1"), 3, true, qint64(50 * kMB)},
            };
        },
        [look](const LocalVolumes::Volume& volume) { return (*look)(volume); });
    m_host.addLog(true, vol2 + QStringLiteral("/Logger1"));
    m_host.addLog(true, hung + QStringLiteral("/Logger2"));
    m_host.settings.LogDiskSpaceWarnLevel = 5;
    m_host.settings.SysDiskSpaceWarnLevel = 2;
    m_host.settings.DiskSpaceShutdownLevel = 100;
    DiskSpaceWatch watch(m_host, collectMail());
    watch.Arm();
    const QString lowVol2 = QStringLiteral("The following drives are running low on disk space: ") + vol2;
    const QString stoppedVol2 = QStringLiteral("The logs on the following drives have been stopped: ") + vol2;

    step(60000);
    ASSERT_TRUE(othersAnswered(*look, {QStringLiteral("/"), vol2, hung}, 1));
    // Waiting for the drive, off the loop: nothing is decided yet.
    EXPECT_TRUE(watch.checking());
    EXPECT_TRUE(m_host.errors.isEmpty());
    step(DiskSpaceWatch::kAnswerMs - 1000);
    EXPECT_TRUE(watch.checking());
    step(1000);
    EXPECT_FALSE(watch.checking());
    EXPECT_EQ(watch.silentDrives(), QStringList{hung});
    EXPECT_EQ(watch.lowDrives(), QStringList{vol2});
    EXPECT_EQ(watch.drivesToShutdown(), QStringList{vol2});
    EXPECT_EQ(m_host.errors, (QStringList{DiskSpaceWatch::NoAnswerText(hung), lowVol2, stoppedVol2}));
    EXPECT_EQ(m_host.stops, QList<int>{1});   // log 2's drive is not known to be out of space
    EXPECT_EQ(DiskSpaceWatch::NoAnswerText(hung), QStringLiteral("Drive ") + hung +
                                                      QStringLiteral(" does not answer: its free space cannot be checked"));

    // The next check: the look still out is not asked again; what the watch shows meanwhile is
    // the last check's answer; the drive is not said a second time.
    step(60000 - DiskSpaceWatch::kAnswerMs);
    ASSERT_TRUE(othersAnswered(*look, {QStringLiteral("/"), vol2}, 2));
    EXPECT_TRUE(watch.checking());
    EXPECT_EQ(watch.lowDrives(), QStringList{vol2});
    EXPECT_EQ(watch.silentDrives(), QStringList{hung});
    step(DiskSpaceWatch::kAnswerMs);
    EXPECT_FALSE(watch.checking());
    EXPECT_EQ(look->looksAt(hung), 1);
    EXPECT_EQ(watch.silentDrives(), QStringList{hung});
    EXPECT_EQ(m_host.stops, (QList<int>{1, 1}));
    EXPECT_EQ(m_host.errors.count(DiskSpaceWatch::NoAnswerText(hung)), 1);

    // It answers between checks: the next check asks it again and takes its answer at once.
    look->hold(false);
    ASSERT_TRUE(testsupport::pollUntil([] { return OffLoop::Running().size() == 0; }, 20000));
    advance(60000);
    EXPECT_FALSE(watch.checking());
    EXPECT_EQ(look->looksAt(hung), 2);
    EXPECT_TRUE(watch.silentDrives().isEmpty());
    EXPECT_EQ(watch.drivesToShutdown(), (QStringList{vol2, hung}));
    EXPECT_EQ(m_host.stops, (QList<int>{1, 1, 1, 2}));

    // Held again: said again.
    look->hold(true);
    step(50000);   // to the next minute's check
    ASSERT_TRUE(othersAnswered(*look, {QStringLiteral("/"), vol2, hung}, 3));
    step(DiskSpaceWatch::kAnswerMs);
    EXPECT_EQ(watch.silentDrives(), QStringList{hung});
    EXPECT_EQ(m_host.errors.count(DiskSpaceWatch::NoAnswerText(hung)), 2);
    look->hold(false);
    EXPECT_TRUE(testsupport::pollUntil([] { return OffLoop::Running().size() == 0; }, 20000));
}
