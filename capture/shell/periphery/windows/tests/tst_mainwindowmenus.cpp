// The periphery on the main window the program builds: the full menu bar, the lock, the splash
// steps of the start and of the load.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QMenuBar>
#include <QTimer>

#include "capture/engine/clogrecorder.h"
#include "shared/general/settingskeys.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/shellstate.h"
#include "capture/shell/core/systemlock.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/periphery/core/menutable.h"
#include "capture/shell/periphery/windows/frmsplash.h"
#include "capture/shell/periphery/windows/mainmenus.h"
#include "capture/shell/periphery/windows/startsplash.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/lockpassword.h"
#include "testsupport/qtprinters.h"
#include "testsupport/screenshots.h"
#include "testsupport/testsandbox.h"

namespace {
struct MainWindowMenus : ::testing::Test {
    QStringList boxes;
    void SetUp() override
    {
        testsupport::resetCaptureProgram();
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int style, const QString&) {
            boxes << prompt;
            return (style & 7) == 4 ? int(vbNo) : int(vbOK);
        });
    }
    void TearDown() override
    {
        MessageBoxes::SetMsgBoxHandler({});
        ErrorList::resetInstance();
        platform::WaveDevices::useDefaultDeclarations();
    }
};
}  // namespace

TEST_F(MainWindowMenus, TheMenuBarOnTheMainWindow)
{
    StartSplash start(true);
    frmSplash& splash = *start.window();
    EXPECT_TRUE(splash.Floating());
    EXPECT_EQ(splash.GetIconIndex(QStringLiteral("LOCAL")), 1);
    // The start's two steps before the main window's load ("Loading Settings", then the main
    // window's) show on the splash; the last one stays.
    CaptureProgram program(&start);
    EXPECT_EQ(splash.lblCurrentAction->text(), QStringLiteral("Loading Front End"));
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    // The load marked the four steps done.
    for (const char* key : {"LOCALON", "RECENGON", "OPENLOGSON", "SERVICESON"})
        EXPECT_GT(splash.GetIconIndex(QString::fromLatin1(key)), 0) << key;
    start.Unload();
    EXPECT_EQ(start.window(), nullptr);

    for (const MenuEntry& e : MenuTable::Entries()) {
        QAction* a = w.menuAction(e.name);
        ASSERT_NE(a, nullptr) << e.name.toStdString();
        if (!e.isSeparator()) {
            EXPECT_EQ(a->text(), e.caption) << e.name.toStdString();
        }
    }
    EXPECT_EQ(w.menuBar()->actions().size(), 4);   // File, Settings, Window (hidden), Help
    EXPECT_FALSE(w.menuAction(QStringLiteral("mnuCrashSystem"))->isVisible());
    // The main window brings its options window, so its entry is live on the full menu too.
    EXPECT_TRUE(w.menuAction(QStringLiteral("mnuSettingsGeneral"))->isEnabled());
    testsupport::saveScreenshot(&w, QStringLiteral("frmAVCapture"), QStringLiteral("periphery-menus"));

    // The lock through the menu entry; the unlock (no password) through it again.
    w.menuAction(QStringLiteral("mnuFileSysLock"))->trigger();
    ASSERT_TRUE(w.Lock().isLocked());
    for (const QString& name : MenuTable::LockedEntries()) {
        if (w.menuAction(name)->isVisible()) {
            EXPECT_FALSE(w.menuAction(name)->isEnabled()) << name.toStdString();
        }
    }
    EXPECT_EQ(w.menuAction(QStringLiteral("mnuFileSysLock"))->text(), QStringLiteral("Unlock &System"));
    w.menuAction(QStringLiteral("mnuFileSysLock"))->trigger();
    EXPECT_FALSE(w.Lock().isLocked());
    EXPECT_TRUE(w.menuAction(QStringLiteral("mnuHelp"))->isEnabled());
    EXPECT_EQ(w.menuAction(QStringLiteral("mnuFileSysLock"))->text(), QStringLiteral("Lock &System"));

    // "No Logs" turns automatic start off on every log.
    ASSERT_GE(w.Logs().GetLogCount(), 1);
    w.Logs().GetLogRecorder(1)->setAutoStart(true);
    w.menuAction(QStringLiteral("mnuAutoStartNone"))->trigger();
    EXPECT_FALSE(w.Logs().GetLogRecorder(1)->AutoStart());

    // The DLS access log through its entry.
    w.menuAction(QStringLiteral("mnuFileZIRLog"))->trigger();
    bool zirShown = false;
    for (QWidget* shown : QApplication::allWidgets())
        zirShown = zirShown || (shown->windowTitle() == QLatin1String("ZIR Transaction Log") && shown->isVisible());
    EXPECT_TRUE(zirShown);

    // About through the menu, closed by the operator.
    bool aboutShown = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("frmAbout") && top->isVisible()) {
                aboutShown = true;
                top->close();
            }
    });
    w.menuAction(QStringLiteral("mnuHelpAbout"))->trigger();
    EXPECT_TRUE(aboutShown);

    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    EXPECT_TRUE(w.isUnloaded());
}
