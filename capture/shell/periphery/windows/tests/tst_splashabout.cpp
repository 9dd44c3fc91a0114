// The splash window's step strip and texts; the About box's links, sound and system information.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QTest>
#include <QTimeZone>
#include <QtEndian>

#include "capture/shell/periphery/core/logosound.h"
#include "capture/shell/periphery/windows/frmabout.h"
#include "capture/shell/periphery/windows/frmsplash.h"
#include "platform/clock/clock.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/sysinfo.h"
#include "testsupport/polling.h"
#include "testsupport/qtprinters.h"
#include "testsupport/screenshots.h"
#include "testsupport/testsandbox.h"

namespace {
// Handles pending events in four passes without waiting, so that work queued by one pass is picked
// up by a later one. The sound test calls it after each step of the simulated clock.
void drain()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}
}  // namespace

// One window goes through the whole test, so each block starts from the tags, captions and last
// index that the block before it left behind. Moving a block changes what the later ones must
// expect.
TEST(Splash, StepStripLayout)
{
    frmSplash splash;
    EXPECT_EQ(splash.lblVersion->text(), QStringLiteral("Version 4.0.34"));
    EXPECT_EQ(splash.lblCurrentAction->text(), QStringLiteral("Starting Arvo"));
    EXPECT_EQ(splash.NumberIcons(), 0);
    splash.setNumberIcons(4);
    // Index 0 holds the template, so step n sits at index n and the list is one longer than the
    // step count.
    ASSERT_EQ(splash.imgIcon.size(), 5);   // the template and four steps
    // Slots of 1500 twips from 60: an image 480 wide at 570, captions 1440 wide (15 twips a pixel).
    EXPECT_EQ(splash.imgIcon[1]->geometry().left(), 570 / 15);
    EXPECT_EQ(splash.imgIcon[1]->width(), 480 / 15);
    EXPECT_EQ(splash.lblIconDescription[1]->width(), 1440 / 15);
    // An image is centred in its slot: step n starts at 60 + 1500 * (n - 1) + (1500 - 480) / 2
    // twips. Step 1 gives 570, which is 38 pixels, step 2 gives 2070 or 138 pixels, and step 4
    // gives 5070 or 338 pixels.
    EXPECT_EQ(splash.imgIcon[2]->geometry().left(), (1500 + 570) / 15);
    EXPECT_EQ(splash.imgIcon[4]->geometry().left(), (4500 + 570) / 15);
    // The caption is centred the same way: 60 + (1500 - 1440) / 2 = 90 twips, or 6 pixels.
    EXPECT_EQ(splash.lblIconDescription[1]->geometry().left(), 90 / 15);
    EXPECT_FALSE(splash.imgIcon[0]->isVisibleTo(&splash));

    const char* captions[] = {"Local Settings", "Recording Engine", "Logs", "Services"};
    const char* keys[] = {"LOCAL", "RECENG", "OPENLOGS", "SERVICES"};
    for (int i = 0; i < 4; ++i)
        splash.SetIconInfo(qint16(i + 1), QString::fromLatin1(keys[i]), QString::fromLatin1(captions[i]));
    // This is the index of the latest call, not the highest one used: the LOCALON call below takes
    // it from 4 back to 1.
    EXPECT_EQ(splash.LastIconChangedIndex(), 4);
    splash.SetIconInfo(1, QStringLiteral("LOCALON"), QStringLiteral("Local Settings"));
    // A step is found by the key it was last given. Steps count from 1, which leaves 0 free to
    // mean that no step has the key.
    EXPECT_EQ(splash.GetIconIndex(QStringLiteral("LOCALON")), 1);
    EXPECT_EQ(splash.GetIconIndex(QStringLiteral("SERVICES")), 4);
    EXPECT_EQ(splash.GetIconIndex(QStringLiteral("services")), 0);   // exact case
    EXPECT_EQ(splash.GetIconIndex(QStringLiteral("NOSUCHKEY")), 0);
    splash.show();
    testsupport::saveScreenshot(&splash, QStringLiteral("frmSplash"), QStringLiteral("four-steps"));

    // Index 5 of four steps changes nothing.
    splash.SetIconInfo(5, QStringLiteral("LOCAL"), QStringLiteral("Fifth"));
    // Still the 1 of the LOCALON call, so a call with an index out of range does not count as a
    // change either.
    EXPECT_EQ(splash.LastIconChangedIndex(), 1);
    EXPECT_EQ(splash.imgIcon.size(), 5);
    // An unknown key keeps the picture, but the tag, caption and last index change.
    splash.SetIconInfo(2, QStringLiteral("UNKNOWN"), QStringLiteral("Engine"));
    EXPECT_FALSE(splash.imgIcon[2]->pixmap().isNull());
    EXPECT_EQ(splash.lblIconDescription[2]->text(), QStringLiteral("Engine"));
    EXPECT_EQ(splash.GetIconIndex(QStringLiteral("UNKNOWN")), 2);
    EXPECT_EQ(splash.LastIconChangedIndex(), 2);

    // 4, then 2, then 4: steps 3 and 4 come back with their captions and no picture.
    splash.setNumberIcons(2);
    // The surplus labels are hidden and stay in the lists, which is why indexes 3 and 4 can still
    // be read with two steps set.
    EXPECT_FALSE(splash.imgIcon[3]->isVisibleTo(&splash));
    EXPECT_FALSE(splash.lblIconDescription[4]->isVisibleTo(&splash));
    EXPECT_TRUE(splash.imgIcon[3]->pixmap().isNull());
    // The strip keeps its 6000 twips whatever the count, so two steps get slots of 3000: 60 +
    // (3000 - 480) / 2 = 1320 twips, or 88 pixels.
    EXPECT_EQ(splash.imgIcon[1]->geometry().left(), (60 + (3000 - 480) / 2) / 15);
    splash.setNumberIcons(4);
    EXPECT_TRUE(splash.imgIcon[3]->isVisibleTo(&splash));
    EXPECT_TRUE(splash.imgIcon[3]->pixmap().isNull());
    EXPECT_EQ(splash.lblIconDescription[3]->text(), QStringLiteral("Logs"));
    EXPECT_EQ(splash.lblIconDescription[4]->text(), QStringLiteral("Services"));

    // Floating is a stay-on-top hint that keeps the window where it is.
    const QRect before = splash.geometry();
    // Switching it off first makes the second call a real change whatever the state was. Qt hides
    // a shown window when its flags are replaced, so the place is compared across both switches.
    splash.setFloating(false);
    splash.setFloating(true);
    EXPECT_TRUE(splash.Floating());
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(splash.geometry(), before);

    // Unloading resets the count, the last index and the captions, yet the label objects outlive
    // it and can still be read.
    splash.Unload();
    EXPECT_EQ(splash.NumberIcons(), 0);
    EXPECT_EQ(splash.LastIconChangedIndex(), 0);
    EXPECT_TRUE(splash.lblIconDescription[1]->text().isEmpty());
}

// The cases cover a value in double quotes, in single quotes and bare. The first also has a NAME
// line ahead of PRETTY_NAME, which must not be taken for it. A file without the entry and a file
// that does not exist both give an empty name.
TEST(Splash, PlatformNameFromOsRelease)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("osrelease"));
    const struct {
        QByteArray text;
        QString name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", QStringLiteral("Debian GNU/Linux 12 (bookworm)")},
        {"PRETTY_NAME='Single'\n", QStringLiteral("Single")},
        {"PRETTY_NAME=Bare\n", QStringLiteral("Bare")},
        {"NAME=Nothing pretty\n", QString()},
    };
    for (const auto& c : cases) {
        const QString path = QDir(folder).filePath(QStringLiteral("os-release"));
        QFile f(path);
        // Every case reuses the same path, so the old text has to be cut off: the shorter texts
        // would otherwise keep the tail of the one before.
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(c.text);
        // Closing writes the buffered text out before PlatformName opens the file by its path.
        f.close();
        EXPECT_EQ(frmSplash::PlatformName(path), c.name);
    }
    EXPECT_EQ(frmSplash::PlatformName(QDir(folder).filePath(QStringLiteral("missing"))), QString());
}

TEST(Splash, PlatformAndReleaseLabels)
{
    // No Windows name table here: the system's pretty name and the kernel release.
    frmSplash splash;
    EXPECT_EQ(splash.lblPlatform->text(), frmSplash::PlatformName());
    // The name is required to be non-empty only where the system has this file; elsewhere the
    // label just has to agree with PlatformName.
    if (QFileInfo::exists(QStringLiteral("/etc/os-release"))) {
        EXPECT_FALSE(splash.lblPlatform->text().isEmpty());
    }
    EXPECT_EQ(splash.lblRelease->text(), QSysInfo::kernelVersion());
    EXPECT_FALSE(splash.lblRelease->text().isEmpty());
}

namespace {
// Writes a mono, 16-bit PCM wave of the given length at 8000 frames a second, under the file name
// the About window looks for in its folder. Eight frames make a millisecond, so 3000 ms give 24000
// frames and 48000 bytes of data.
QString writeWave(const QString& folder, int ms)
{
    const int frames = 8 * ms;
    QByteArray data(frames * 2, '\0');
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(qint16(3000), data.data() + 2 * i);
    QByteArray wav("RIFF____WAVEfmt ");
    // Fills the four placeholder bytes after RIFF with the size of what follows them: 4 for WAVE,
    // 24 for the format chunk, 8 for the data chunk's header, then the samples. For 48000 bytes of
    // data that is 48036.
    qToLittleEndian<quint32>(quint32(36 + data.size()), wav.data() + 4);
    // The first four bytes are the chunk's own length, 16, so each format field lies 4 bytes
    // further on than its place within the chunk. The byte rate of 16000 is 8000 frames of 2
    // bytes.
    QByteArray fmt(20, '\0');
    qToLittleEndian<quint32>(16, fmt.data());
    qToLittleEndian<quint16>(1, fmt.data() + 4);
    qToLittleEndian<quint16>(1, fmt.data() + 6);
    qToLittleEndian<quint32>(8000, fmt.data() + 8);
    qToLittleEndian<quint32>(16000, fmt.data() + 12);
    qToLittleEndian<quint16>(2, fmt.data() + 16);
    qToLittleEndian<quint16>(16, fmt.data() + 18);
    QByteArray size(4, '\0');
    qToLittleEndian<quint32>(quint32(data.size()), size.data());
    wav += fmt + "data" + size + data;
    const QString path = QDir(folder).filePath(QStringLiteral("Harvestor4.abt"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(wav);
    // The file is flushed and closed as f goes out of scope, so the caller can have it opened
    // straight away.
    return path;
}
}  // namespace

TEST(About, TextsAndLinks)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("about"));
    QList<QUrl> opened;
    // The opener belongs to the class and not to one window. This one records the address in place
    // of starting a browser or mail program, and its false plays the part of a failed open.
    frmAbout::SetUrlOpener([&](const QUrl& url) {
        opened << url;
        return false;   // a failure is not reported
    });
    frmAbout about(nullptr, folder);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Arvo Capture"));
    EXPECT_EQ(about.lblVersion->text(), QStringLiteral("Version 4.0.34"));
    EXPECT_EQ(about.lblTitle->text(), QStringLiteral("Arvo Capture"));
    EXPECT_EQ(about.lblSupportEmailDesc->text(), QStringLiteral("Support e-mail:"));
    EXPECT_EQ(about.lblSupportDesc->text(), QStringLiteral("Support Website:"));
    EXPECT_EQ(about.cmdSysInfo->text(), QStringLiteral("&System Info..."));
    // The labels show the bare addresses; the scheme is put in front only when a click builds the
    // URL, as the checks after the clicks show.
    EXPECT_FALSE(about.lblSupportEmail->text().startsWith(QStringLiteral("mailto:")));
    EXPECT_FALSE(about.lblSupportWeb->text().startsWith(QStringLiteral("http")));
    about.show();
    testsupport::saveScreenshot(&about, QStringLiteral("frmAbout"), QStringLiteral("loaded"));

    QTest::mouseClick(about.lblSupportEmail, Qt::LeftButton);
    QTest::mouseClick(about.lblSupportWeb, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened[0].isValid());
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("mailto"));
    // The fully encoded form is compared because the default one would show the %20 of the subject
    // as plain spaces.
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:") + about.lblSupportEmail->text() + QStringLiteral("?subject=Arvo%20Capture%20Version%204.0.34"));
    EXPECT_EQ(opened[1].toString(), QStringLiteral("http://") + about.lblSupportWeb->text());
    EXPECT_EQ(about.cursor().shape(), Qt::ArrowCursor);   // back to the default after a failed open
    frmAbout::SetUrlOpener({});

    // No sound file: the default pointer, and a click is silent.
    EXPECT_FALSE(about.picLogo->testAttribute(Qt::WA_SetCursor));
    QTest::mouseClick(about.picLogo, Qt::LeftButton);
    EXPECT_FALSE(about.Sound().IsPlaying());
}

TEST(About, LogoSoundStopsWhenTheWindowCloses)
{
    // Playback follows the simulated clock, which the loops below move on by hand, so the test
    // does not wait for the sound in real time.
    platform::Clock::setSimulated(QDateTime(QDate(2026, 1, 5), QTime(10, 0), QTimeZone::utc()));
    const QString folder = testsupport::makeTempFolder(QStringLiteral("aboutsound"));
    const QString sink = QDir(folder).filePath(QStringLiteral("played.raw"));
    // The only output declared writes what it plays to a file, which makes the file's size the
    // measure of how much was played.
    platform::WaveDevices::setDeclarations(QStringLiteral("out:sink:%1").arg(sink));
    // The length must exceed all the time stepped through: 6 * 50 = 300 ms before the close and 20
    // * 50 = 1000 ms after it. With 3000 ms, a sound that went on after the close would still have
    // data to add to the sink.
    writeWave(folder, 3000);
    {
        // The window lives in its own block so that it is gone before the devices and the clock
        // are put back.
        frmAbout about(nullptr, folder);
        EXPECT_TRUE(about.picLogo->testAttribute(Qt::WA_SetCursor));   // the logo's own pointer
        about.show();
        QTest::mouseClick(about.picLogo, Qt::LeftButton);
        EXPECT_TRUE(about.Sound().IsPlaying());
        for (int i = 0; i < 6; ++i) {
            platform::Clock::advance(50);
            drain();
        }
        const qint64 played = QFileInfo(sink).size();
        EXPECT_GT(played, 0);
        about.close();
        EXPECT_FALSE(about.Sound().IsPlaying());
        for (int i = 0; i < 20; ++i) {
            platform::Clock::advance(50);
            drain();
        }
        // One more second of simulated time has added nothing, so the playback itself ended and
        // not just the IsPlaying state.
        EXPECT_EQ(QFileInfo(sink).size(), played);
    }
    platform::WaveDevices::useDefaultDeclarations();
    platform::Clock::setSystem();
}

namespace {
// The boxes shown while it lives, each answered OK.
struct SeenBoxes {
    QStringList prompts;
    // The handler is one for the whole program and holds a pointer to this object, so two of these
    // must not overlap: the first to go would remove the handler of the other.
    SeenBoxes()
    {
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int, const QString&) {
            prompts << prompt;
            return int(vbOK);
        });
    }
    ~SeenBoxes() { MessageBoxes::SetMsgBoxHandler({}); }
};
}  // namespace

TEST(About, SystemInformationUnavailable)
{
    // Both places where the program's path is looked up are emptied, so the click finds nothing to
    // start and the box is there as soon as the click returns.
    RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, SysInfo::key());
    RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, SysInfo::fallbackKey());
    const SeenBoxes boxes;
    frmAbout about(nullptr, testsupport::makeTempFolder());
    QTest::mouseClick(about.cmdSysInfo, Qt::LeftButton);
    EXPECT_EQ(boxes.prompts, QStringList{QStringLiteral("System Information Is Unavailable At This Time")});
    EXPECT_EQ(about.cursor().shape(), Qt::ArrowCursor);
}

// A program found is started without the window waiting for it: the hourglass shows until the
// start is answered, then the default pointer, and a program that cannot be started (its
// interpreter is missing) is said as unavailable.
TEST(About, SystemInformationStartIsAnsweredWithoutWaiting)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("sysinfo"));
    const QString marker = folder + QStringLiteral("/started");
    // In the second case the file exists and may be executed, so finding it succeeds and only the
    // start itself fails.
    const struct {
        const char* what;
        QByteArray script;
        QStringList boxes;
    } cases[] = {
        {"starts", QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8(), {}},
        {"cannot start", "#!/no/such/interpreter\n", {QStringLiteral("System Information Is Unavailable At This Time")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString program = folder + QStringLiteral("/info-") + QString::fromLatin1(c.what).replace(' ', '-');
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.script);
        // Closed before the start, because Linux refuses to execute a file that is still open for
        // writing.
        f.close();
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SysInfo::key(), SysInfo::valueName(), program);
        // Declared before the window, so it is destroyed after it and answers boxes for the
        // window's whole life.
        const SeenBoxes boxes;
        frmAbout about(nullptr, testsupport::makeTempFolder());
        QTest::mouseClick(about.cmdSysInfo, Qt::LeftButton);
        // Right after the click the outcome is still open: the hourglass shows and no box has
        // come, not even in the case that will fail.
        EXPECT_EQ(about.cursor().shape(), Qt::WaitCursor);
        EXPECT_TRUE(boxes.prompts.isEmpty());
        // The pointer's return is the sign that the start was answered, so the boxes are compared
        // only after it.
        EXPECT_TRUE(testsupport::pollUntil([&] { return about.cursor().shape() == Qt::ArrowCursor; }, 30000));
        EXPECT_EQ(boxes.prompts, c.boxes);
    }
    // The script runs on its own once started and may touch its marker after the pointer is back,
    // even after the window is gone, hence a second wait.
    EXPECT_TRUE(testsupport::pollUntil([&] { return QFile::exists(marker); }, 30000));
    RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, SysInfo::key());
}
