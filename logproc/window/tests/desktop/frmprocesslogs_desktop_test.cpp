// The log processor's window on a desktop with a window manager (the test's own Xvfb and openbox,
// at 96, 120 and 144 dots per inch, and on two screens): its whole frame stays in the free area
// in every state, wherever it stood and whatever panel the screen has.
#include "logproc/window/frmprocesslogs.h"

#include "logproc/core/logprocessor.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/windows/screenfit.h"
#include "shared/general/settingskeys.h"
#include "testsupport/desktopframes.h"
#include "testsupport/owndesktop.h"
#include "testsupport/polling.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

QString frameText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

void saveScreen(const QString& name)
{
    QString folder = QStringLiteral(ARVO_SCREENSHOT_DIR "/desktop/logproc-%1").arg(qEnvironmentVariable("ARVO_TEST_FONT_DPI"));
    if (testsupport::OwnDesktop::current()->screenCount() > 1)
        folder += QStringLiteral("-two-screens");
    QDir().mkpath(folder);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->grabWindow(0).save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// The window's frame, polled until it lies whole in its screen's free area; what it was last.
bool frameInside(const QWidget& w, QString& seen)
{
    return testsupport::pollUntil([&] {
        testsupport::settleDesktop();
        const QRect frame = testsupport::displayFrame(w);
        const int screen = testsupport::desktopScreenOf(w.screen());
        const QRect area = testsupport::displayFreeArea(screen);
        seen = QStringLiteral("the frame at %1 on %2").arg(frameText(frame), frameText(area));
        return !frame.isEmpty() && area.contains(frame);
    }, 20000);
}

}  // namespace

// Opened as a person opens it (the finished layout first), placed where the operator put it (the
// free area's corners, or where it opened), then working and finished again, with a panel at the
// bottom, at the top or none, on each screen.
TEST(ProcessLogsWindowOnTheDesktop, StaysInTheFreeAreaInEveryState)
{
    using Edge = testsupport::OwnDesktop::Edge;
    testsupport::OwnDesktop* desktop = testsupport::OwnDesktop::current();
    ASSERT_TRUE(desktop);
    const struct {
        const char* what;
        int panel;
        Edge edge;
        double x, y;   // where the operator put the frame between the free area's ends (-1: left where it opened)
    } cases[] = {
        {"where it opened", 0, Edge::Bottom, -1, -1},
        {"in the bottom-right corner above a panel", 80, Edge::Bottom, 1, 1},
        {"in the top-left corner below a panel", 80, Edge::Top, 0, 0},
        {"in the middle above a panel", 80, Edge::Bottom, 0.5, 0.5},
    };
    for (int screenIndex = 0; screenIndex < desktop->screenCount(); ++screenIndex) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " on screen " + std::to_string(screenIndex));
            ASSERT_TRUE(desktop->setPanel(c.panel, c.edge, screenIndex)) << desktop->problem().toStdString();
            platform::RegistryStore::instance().deleteKey(SettingsKeys::kLogProcessorWindowKey);
            LogProcessor engine(LogProcCommandLine::parse(QStringList{"/KEEPALIVE", "SOFTWARE\\Window\\Capture"}));
            FrmProcessLogs w(&engine);
            QScreen* screen = testsupport::qtScreen(screenIndex);
            ASSERT_TRUE(screen);
            w.setGeometry(QRect(ScreenFit::freeArea(screen).topLeft() + QPoint(40, 40), w.size()));
            w.Open(false);
            ASSERT_TRUE(testsupport::framedOnDesktop(w));
            QString seen;
            EXPECT_TRUE(frameInside(w, seen)) << "finished: " << seen.toStdString();
            if (c.x >= 0) {
                const QRect area = ScreenFit::freeArea(w.screen());
                const QRect frame = w.frameGeometry();
                const QPoint at(area.left() + int(c.x * (area.width() - frame.width())),
                                area.top() + int(c.y * (area.height() - frame.height())));
                w.move(at);
                ASSERT_TRUE(testsupport::pollUntil([&] {
                    testsupport::settleDesktop();
                    // Where it was put, or a pixel further in (at a scale of 1.5 Qt counts its frame short).
                    return (w.frameGeometry().topLeft() - at).manhattanLength() <= 3;
                }, 20000)) << "the window did not move to " << at.x() << "," << at.y() << ": its frame at "
                             << frameText(w.frameGeometry()).toStdString() << ", on the display "
                             << frameText(testsupport::displayFrame(w)).toStdString();
            }
            emit engine.layoutChanged(true);
            EXPECT_TRUE(frameInside(w, seen)) << "working: " << seen.toStdString();
            EXPECT_TRUE(w.fraActive()->isVisible());
            saveScreen(QStringLiteral("working-screen%1-%2").arg(screenIndex).arg(&c - cases));
            emit engine.layoutChanged(false);
            EXPECT_TRUE(frameInside(w, seen)) << "finished again: " << seen.toStdString();
            // The finished window stands centred in its screen's free area.
            const QRect area = ScreenFit::freeArea(w.screen());
            EXPECT_TRUE(testsupport::pollUntil([&] {
                testsupport::settleDesktop();
                return (w.frameGeometry().center() - area.center()).manhattanLength() <= 3;
            }, 20000)) << frameText(w.frameGeometry()).toStdString() << " in " << frameText(area).toStdString();
            EXPECT_EQ(testsupport::desktopScreenOf(w.screen()), screenIndex);
            w.hide();
        }
    }
    ASSERT_TRUE(desktop->setPanel(0));
}
