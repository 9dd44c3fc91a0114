// The capture program's windows on a desktop with a window manager (the test's own Xvfb and openbox,
// 1024 x 768, at 96, 120 and 144 dots per inch): the main window's frame stays on the screen and in
// its place while log windows come and go, and the splash gives way to the first-run wizard and the
// start-up's boxes. What is on the screen is saved under <build>/screenshots/desktop/<dpi>/.
#include "capture/shell/app/captureprogram.h"
#include "capture/logsettings/windows/frmlogsettings.h"
#include "capture/shell/core/capturestartup.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/shellstate.h"
#include "capture/shell/periphery/windows/frmsplash.h"
#include "capture/shell/periphery/windows/startsplash.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "capture/shell/windows/tests/seedcapturelog.h"
#include "capture/wizard/windows/frmwizard.h"
#include "directories/windows/dialogrunner.h"
#include "directories/windows/frmdirabout.h"
#include "directories/windows/frmdirectorymanagement.h"
#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/settingskeys.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace SettingsKeys;

QString frameText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The whole screen as the operator sees it, the window manager's frames included.
void saveScreen(const QString& name)
{
    const QString folder = QStringLiteral(ARVO_SCREENSHOT_DIR "/desktop/%1").arg(testsupport::fontDpi());
    QDir().mkpath(folder);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->grabWindow(0).save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// What the window manager has done is known here: the server and the manager have answered every
// request made so far, as far as one round trip can tell.
void settle()
{
    QGuiApplication::sync();
    QCoreApplication::processEvents();
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetCaptureProgram();
        root = testsupport::makeTempFolder(QStringLiteral("desktop"));
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int style, const QString&) {
            boxes << prompt;
            if (onBox)
                onBox(prompt);
            if ((style & 7) != vbYesNo && (style & 7) != vbYesNoCancel)
                return int(vbOK);
            return prompt.startsWith(QStringLiteral("Do you wish to continue loading")) ? continueLoading : int(vbYes);
        });
        GeneralUtilities::SetMessageBoxHandler([this](const QString& prompt, const QStringList& buttons, const QString&, int) {
            boxes << prompt;
            if (onBox)
                onBox(prompt);
            return MessageBoxes::defaultButtonCaption(buttons);
        });
    }
    void TearDown() override
    {
        MessageBoxes::SetMsgBoxHandler({});
        GeneralUtilities::SetMessageBoxHandler({});
        ErrorList::resetInstance();
        platform::WaveDevices::useDefaultDeclarations();
    }

    // Runs `act` on the modal settings dialog once it is up (the caller is blocked in it).
    static void whenModalSettings(std::function<void(frmLogSettings&)> act)
    {
        auto* timer = new QTimer;
        const QDeadlineTimer deadline(20000);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, act] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<frmLogSettings*>(w);
                if (d && d->isVisible() && d->isModal()) {
                    timer->deleteLater();
                    act(*d);
                    return;
                }
            }
            if (deadline.hasExpired()) {
                ADD_FAILURE() << "no settings dialog came up";
                timer->deleteLater();
            }
        });
        timer->start(10);
    }

    // A window shown, framed by the window manager and settled where it stands.
    static bool framed(QWidget& w)
    {
        if (!QTest::qWaitForWindowExposed(&w, 20000))
            return false;
        return testsupport::pollUntil([&w] {
            settle();
            return w.frameGeometry().top() < w.geometry().top();
        }, 20000);
    }

    static QRect freeArea(const QWidget& w)
    {
        return w.screen() ? w.screen()->availableGeometry() : QRect();
    }

    QString root;
    QStringList boxes;
    int continueLoading = vbYes;
    std::function<void(const QString&)> onBox;
};

}  // namespace

// Four rounds of Add a Log and Cancel, once where the window manager placed the window and once
// from a stored place whose inside stood at the screen's very top: the whole frame, title bar
// included, stays on the screen, and a re-arrangement that need not move the window leaves it
// where it stands.
TEST_F(DesktopTest, TheMainWindowsFrameStaysOnTheScreenAndInItsPlace)
{
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "from a stored place at the screen's top" : "placed by the window manager");
        platform::RegistryStore::instance().deleteKey(kCaptureKey);
        testsupport::seedCaptureLog(root, 1);
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("UseAddLogWizard"), 0, 0);
        if (stored) {
            for (const char* name : {"Left", "Top"})
                RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QString::fromLatin1(name), 0, 0);
            RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("Width"), 9630, 0);
            RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("Height"), 4000, 0);
        }
        boxes.clear();
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        program.settings().setUseAddLogWizard(false);
        w.show();
        ASSERT_TRUE(framed(w)) << "the window manager gave the main window no frame";
        const QRect area = freeArea(w);
        // A window placed again once its frame is known settles before the rounds begin.
        ASSERT_TRUE(testsupport::pollUntil([&] {
            settle();
            return area.contains(w.frameGeometry());
        }, 20000)) << "frame " << frameText(w.frameGeometry()).toStdString() << " on " << frameText(area).toStdString();
        const QRect before = w.frameGeometry();
        saveScreen(QStringLiteral("MainWindow-%1-before").arg(stored ? "stored" : "placed"));

        for (int round = 1; round <= 4; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            whenModalSettings([](frmLogSettings& d) { d.cmdCancel()->click(); });
            w.mnuFileAddLog_Click();
            ASSERT_EQ(w.Logs().GetLogCount(), 1);
            EXPECT_TRUE(testsupport::pollUntil([&] {
                settle();
                return w.frameGeometry() == before;
            }, 20000)) << "the frame went from " << frameText(before).toStdString() << " to "
                      << frameText(w.frameGeometry()).toStdString();
            EXPECT_TRUE(area.contains(w.frameGeometry())) << frameText(w.frameGeometry()).toStdString();
            EXPECT_GE(w.geometry().top() - w.frameGeometry().top(), 1) << "the title bar is still there";
        }
        saveScreen(QStringLiteral("MainWindow-%1-after-four-rounds").arg(stored ? "stored" : "placed"));
        w.close();
        EXPECT_TRUE(w.isUnloaded());
    }
}

// The first run: the splash is not on the screen while the setup wizard's pages and the boxes of
// the start are, and comes back once they are gone.
TEST_F(DesktopTest, TheSplashGivesWayToTheFirstRunWizardAndTheStartsBoxes)
{
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    const QString data = testsupport::makeTempFolder(QStringLiteral("data"));
    qputenv("ARVO_CAPTURE_DATA", QFile::encodeName(data));
    platform::RegistryStore::instance().deleteKey(QStringLiteral("SOFTWARE"));
    testsupport::resetCaptureProgram(QStringLiteral("in:ramp"));

    CaptureStartup startup;
    CaptureProgram::PrepareStartup(startup, true);
    ASSERT_TRUE(startup.Preflight({QStringLiteral("/DISABLEEXCEPTIONHANDLER"), QStringLiteral("/DISABLETIMERS")}));
    ShellState::setSwitches(startup.commandLine());
    StartSplash splash(true);
    CaptureProgram::AttachSplash(startup, splash);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(splash.window(), 20000));

    QStringList splashSeenWith;
    onBox = [&](const QString& prompt) {
        if (splash.window()->isVisible())
            splashSeenWith << prompt.left(60);
    };
    bool driven = false;
    auto* poll = new QTimer;
    const QDeadlineTimer deadline(30000);
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll, deadline] {
        frmWizard* w = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* wizard = qobject_cast<frmWizard*>(top); wizard && wizard->isVisible())
                w = wizard;
        }
        if (!w) {
            if (deadline.hasExpired()) {
                ADD_FAILURE() << "the start-up opened no setup wizard";
                poll->deleteLater();
            }
            return;
        }
        poll->deleteLater();
        poll->stop();
        driven = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w, 20000));
        settle();
        EXPECT_FALSE(splash.window()->isVisible()) << "the splash lies over the wizard's first page";
        saveScreen(QStringLiteral("FirstRun-wizard-page1"));
        // The next page; leaving it without an e-mail server warns in a box.
        QTest::mouseClick(w->MainAVWizard->navButton(3), Qt::LeftButton);
        settle();
        EXPECT_FALSE(splash.window()->isVisible()) << "the splash lies over the wizard's second page";
        saveScreen(QStringLiteral("FirstRun-wizard-page2"));
        QTest::mouseClick(w->MainAVWizard->navButton(3), Qt::LeftButton);
        settle();
        EXPECT_FALSE(splash.window()->isVisible());
        w->close();
    });
    poll->start(20);
    continueLoading = vbNo;   // the wizard left unfinished: the start ends
    EXPECT_FALSE(startup.DelayAndWizard());
    EXPECT_TRUE(driven);
    EXPECT_TRUE(boxes.filter(QStringLiteral("You have not configured your email server")).size() == 1)
        << boxes.join('\n').toStdString();
    EXPECT_TRUE(boxes.contains(QStringLiteral("Do you wish to continue loading ") + kProgramTitle + QLatin1Char('?')))
        << boxes.join('\n').toStdString();
    EXPECT_TRUE(splashSeenWith.isEmpty()) << "the splash stood over: " << splashSeenWith.join('\n').toStdString();
    // Back once nothing of the start lies over it.
    EXPECT_TRUE(splash.window()->isVisible());
    splash.Unload();
    startup.Finish();
}

// The directory manager's About box opens over the manager, wherever the manager stands.
TEST_F(DesktopTest, TheDirectoryManagersAboutOpensOverItsOwner)
{
    frmDirectoryManagement manager;
    manager.move(300, 220);
    manager.show();
    ASSERT_TRUE(framed(manager));
    QRect about, aboutFrame;
    DialogRunner::setRunner([&](QDialog& d) {
        ASSERT_TRUE(qobject_cast<frmDirAbout*>(&d));
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d, 20000));
        // The box's own frame, for the picture; the place is judged by the insides, which one
        // window manager frames alike.
        testsupport::pollUntil([&] {
            settle();
            return d.frameGeometry() != d.geometry();
        }, 5000);
        about = d.geometry();
        aboutFrame = d.frameGeometry();
        saveScreen(QStringLiteral("DirectoryManager-about"));
        d.accept();
    });
    manager.action(QStringLiteral("mnuHelpAbout"))->trigger();
    DialogRunner::setRunner({});
    EXPECT_LE((about.center() - manager.geometry().center()).manhattanLength(), 4)
        << "the box at " << frameText(about).toStdString() << ", its owner at "
        << frameText(manager.geometry()).toStdString();
    EXPECT_TRUE(freeArea(manager).contains(aboutFrame));
}
