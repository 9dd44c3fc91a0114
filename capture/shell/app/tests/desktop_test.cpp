// The capture program's windows on a desktop with a window manager (the test's own Xvfb and openbox,
// 1024 x 768, at 96, 120 and 144 dots per inch): the main window's frame stays on the screen and in
// its place while log windows come and go, and the splash gives way to the first-run wizard and the
// start-up's boxes. What is on the screen is saved under <build>/screenshots/desktop/<dpi>/ (with
// another font set than DejaVu's, <dpi>-<set>/).
#include "capture/shell/app/captureprogram.h"
#include "capture/logsettings/core/diskspaceplannermodel.h"
#include "capture/logsettings/windows/frmlogsettings.h"
#include "capture/logsettings/windows/plannerchart.h"
#include "capture/logsettings/windows/udiskspacecalc.h"
#include "capture/options/windows/frmoptions.h"
#include "capture/shell/core/capturecommandline.h"
#include "capture/shell/core/capturestartup.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/shellstate.h"
#include "capture/shell/periphery/windows/frmprintpreview.h"
#include "capture/shell/periphery/windows/frmsplash.h"
#include "capture/shell/periphery/windows/startsplash.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/frmerrmsg.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "capture/shell/windows/tests/seedcapturelog.h"
#include "capture/shell/logwindow/core/logcontrol.h"
#include "capture/wizard/core/wizardpageids.h"
#include "capture/wizard/windows/frmwizard.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/cstream.h"
#include "directories/windows/dialogrunner.h"
#include "directories/windows/frmdirabout.h"
#include "directories/windows/frmdirectorymanagement.h"
#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/screenfit.h"
#include "platform/widgetry/windows/twips.h"
#include "shared/general/settingskeys.h"
#include "testsupport/desktopframes.h"
#include "testsupport/desktopwindows.h"

#include <algorithm>
#include "testsupport/owndesktop.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QAction>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QMdiArea>
#include <QMessageBox>
#include <QPointer>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QtMath>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

namespace {

using namespace SettingsKeys;

QString frameText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The whole screen as the operator sees it, the window manager's frames included.
void saveScreen(const QString& name)
{
    QString folder = QStringLiteral(ARVO_SCREENSHOT_DIR "/desktop/%1").arg(testsupport::fontDpi());
    if (testsupport::fontSet() != QLatin1String("dejavu"))
        folder += QLatin1Char('-') + testsupport::fontSet();
    QDir().mkpath(folder);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->grabWindow(0).save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

void settle()
{
    testsupport::settleDesktop();
}

// The frame the window manager has drawn around a shown window, as its window reads it from the
// manager now.
QRect frameOf(const QWidget& w)
{
    return w.windowHandle() ? w.windowHandle()->frameGeometry() : w.frameGeometry();
}

// Framed, and the place the program gave it before the frame came given to the frame too: a move
// the test asks for after that is not undone by the program's own.
bool framed(QWidget& w)
{
    return testsupport::framedOnDesktop(w) && testsupport::pollUntil([&] {
               settle();
               return !ScreenFit::placingOnceFramed(&w);
           }, 20000);
}

// A window hidden, and let go of by the window manager: one shown again while the manager still
// keeps it (its withdrawal not yet seen) is never mapped, as an operator who closes a window does
// not see either.
bool hiddenAndLetGo(QWidget& w)
{
    const WId id = w.winId();
    w.hide();
    testsupport::DesktopWindows desktop(qEnvironmentVariable("DISPLAY"));
    return desktop.connected() && testsupport::pollUntil([&] {
               settle();
               const QList<testsupport::DesktopWindow> kept = desktop.of(QCoreApplication::applicationPid());
               return std::none_of(kept.begin(), kept.end(), [id](const testsupport::DesktopWindow& d) { return WId(d.id) == id; });
           }, 20000);
}

// A framed window's frame moved by the window manager (as the operator drags it) to `at` on the
// display, and settled there; the window has heard of it too, as it hears of each place of a drag.
bool placedByTheWindowManager(QWidget& w, const QPoint& at)
{
    testsupport::DesktopWindows desktop(qEnvironmentVariable("DISPLAY"));
    testsupport::DesktopWindow d;
    d.id = std::uint32_t(w.winId());
    desktop.moveFrame(d, at);
    const testsupport::OwnDesktop* own = testsupport::OwnDesktop::current();
    int screen = 0;
    for (int i = 0; i < own->screenCount(); ++i)
        if (own->screenRect(i).contains(at))
            screen = i;
    return testsupport::pollUntil([&] {
        settle();
        return testsupport::displayFrame(w).topLeft() == at && testsupport::desktopScreenOf(w.screen()) == screen &&
               (testsupport::displayPixels(w.frameGeometry(), w.screen()).topLeft() - at).manhattanLength() <= 3;
    }, 20000);
}

// The same to `at` in the program's pixels: that place's display pixel, inside the free area to its
// last pixel (a corner of the area in the program's pixels may reach a display pixel past it).
bool frameMovedTo(QWidget& w, const QPoint& at)
{
    const QScreen* to = QGuiApplication::screenAt(at) ? QGuiApplication::screenAt(at) : w.screen();
    const QRect area = testsupport::displayFreeArea(testsupport::desktopScreenOf(to));
    const QRect frame = testsupport::displayFrame(w);
    const QPoint wanted = testsupport::displayPixels(QRect(at, QSize(1, 1)), to).topLeft();
    const QPoint target(qBound(area.left(), wanted.x(), area.right() + 1 - frame.width()),
                        qBound(area.top(), wanted.y(), area.bottom() + 1 - frame.height()));
    // A move of a pixel or two from where the program put the window could be the program's own move
    // reported back (at a scale of 1.5 the middle of the area is a pixel from where it centres a
    // window): such a drag goes a little elsewhere first, as an operator's hand does.
    if (frame.topLeft() != target && (frame.topLeft() - target).manhattanLength() <= 3) {
        const QPoint away = target + QPoint(target.x() - area.left() >= 20 ? -17 : 17, target.y() - area.top() >= 20 ? -13 : 13);
        if (!placedByTheWindowManager(w, away))
            return false;
    }
    return placedByTheWindowManager(w, target);
}

// A panel along a screen's edge whose strip the window manager keeps free, as a station's; gone
// with the object.
class Panel {
public:
    explicit Panel(int height, testsupport::OwnDesktop::Edge edge = testsupport::OwnDesktop::Edge::Bottom, int screen = 0)
        : m_height(height)
    {
        testsupport::OwnDesktop* desktop = testsupport::OwnDesktop::current();
        m_ok = desktop && desktop->setPanel(height, edge, screen);
        if (!m_ok)
            m_problem = desktop ? desktop->problem() : QStringLiteral("no desktop of the test's own");
    }
    ~Panel()
    {
        if (m_ok && m_height != 0)
            testsupport::OwnDesktop::current()->setPanel(0);
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;
    bool ok() const { return m_ok; }
    std::string problem() const { return m_problem.toStdString(); }

private:
    int m_height;
    bool m_ok = false;
    QString m_problem;
};

// Runs `act` on the shown top-level window named `name` once the window manager has framed it
// (the caller may be blocked in it, a modal window's loop turning); a failure when none comes up.
void whenFramed(const QString& name, std::function<void(QWidget&)> act)
{
    auto* timer = new QTimer;
    const QDeadlineTimer deadline(30000);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, name, act] {
        QWidget* shown = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == name && top->isVisible())
                shown = top;
        if (!shown && !deadline.hasExpired())
            return;
        timer->stop();
        timer->deleteLater();
        if (!shown) {
            ADD_FAILURE() << name.toStdString() << " never showed";
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            return;
        }
        EXPECT_TRUE(framed(*shown)) << "the window manager gave " << name.toStdString() << " no frame";
        act(*shown);
    });
    timer->start(20);
}

// What keeps `frame` from standing centred over `owner` whole in `area`: centred where the area
// allows (two pixels either way: an odd length, and an owner a pixel larger or smaller once the
// window manager gives it the size it asked for); along an axis where it does not, moved in just
// as far as the area needs (it then touches the area's edge). Empty when it stands so.
QString offCentre(const QRect& frame, const QRect& owner, const QRect& area)
{
    const QString where = QStringLiteral("%1 over %2 on %3").arg(frameText(frame), frameText(owner), frameText(area));
    if (frame.isEmpty())
        return QStringLiteral("no frame: ") + where;
    if (!area.contains(frame))
        return QStringLiteral("not whole in the free area: ") + where;
    const QPoint centre = owner.center();
    auto axis = [](int start, int length, int middle, int centreAt, int areaStart, int areaLength) {
        const int wanted = centreAt - length / 2;
        if (wanted < areaStart)
            return start == areaStart;
        if (wanted + length > areaStart + areaLength)
            return start + length == areaStart + areaLength;
        return std::abs(middle - centreAt) <= 2;
    };
    if (!axis(frame.left(), frame.width(), frame.center().x(), centre.x(), area.left(), area.width()))
        return QStringLiteral("not centred across: ") + where;
    if (!axis(frame.top(), frame.height(), frame.center().y(), centre.y(), area.top(), area.height()))
        return QStringLiteral("not centred down: ") + where;
    return {};
}

// `w`'s frame, as the display shows it, stands centred over `owner`'s in the free area of the
// owner's screen, once the window manager has settled it (polled with a deadline); what was wrong
// last where it does not.
std::string centredOverOnTheDisplay(const QWidget& w, const QWidget& owner)
{
    QString problem;
    testsupport::pollUntil([&] {
        settle();
        const QRect area = testsupport::displayFreeArea(testsupport::desktopScreenOf(owner.screen()));
        problem = offCentre(testsupport::displayFrame(w), testsupport::displayFrame(owner), area);
        return problem.isEmpty();
    }, 20000);
    return problem.toStdString();
}

// Where a box stands, as the display shows it: centred over `owner`, or in the free area of the
// first screen where it has none (polled until the window manager settles it).
std::string boxPlace(const QWidget& box, const QWidget* owner)
{
    if (owner)
        return centredOverOnTheDisplay(box, *owner);
    QString problem;
    testsupport::pollUntil([&] {
        settle();
        const QRect area = testsupport::displayFreeArea(0);
        problem = offCentre(testsupport::displayFrame(box), area, area);
        return problem.isEmpty();
    }, 20000);
    return problem.toStdString();
}

// The places the main window's frame stands at in the tests of windows opened over it: the
// screen's top-left corner, the middle of the free area and its bottom-right corner (where a
// window centred over it reaches past the area).
struct OwnerPlace {
    const char* what;
    int panel;   // pixels kept free at the screen's bottom
    double x;    // where the frame's left stands between the area's left (0) and right (1) ends
    double y;
};
constexpr OwnerPlace kOwnerPlaces[] = {
    {"the main window in the screen's top-left corner", 0, 0, 0},
    {"the main window in the middle", 0, 0.5, 0.5},
    {"the main window in the bottom-right corner", 0, 1, 1},
    {"the main window in the bottom-right corner above a panel", 80, 1, 1},
};

QPoint ownerPlace(const OwnerPlace& place, const QRect& frame, const QRect& area)
{
    return QPoint(area.left() + int(place.x * (area.width() - frame.width())),
                  area.top() + int(place.y * (area.height() - frame.height())));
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

    static QRect freeArea(const QWidget& w)
    {
        return ScreenFit::freeAreaOf(&w);
    }

    QString root;
    QStringList boxes;
    int continueLoading = vbYes;
    std::function<void(const QString&)> onBox;
};

}  // namespace

// Four rounds of Add a Log and Cancel: where the window manager placed the window, from a stored
// place whose inside stood at the screen's very top, and where the operator moved it, low enough
// that the window must move up to take a second log window. The whole frame, title bar included,
// stays on the screen; a re-arrangement that need not move the window leaves it where it stands,
// and one that had to move it up gives it back its place and size when the log is not added.
TEST_F(DesktopTest, TheMainWindowsFrameStaysOnTheScreenAndInItsPlace)
{
    enum class Start { Placed, Stored, Moved };
    const struct {
        Start start;
        const char* what;
        const char* shot;
    } starts[] = {
        {Start::Placed, "placed by the window manager", "placed"},
        {Start::Stored, "from a stored place at the screen's top", "stored"},
        {Start::Moved, "moved by the operator near the bottom of the free area", "moved"},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        platform::RegistryStore::instance().deleteKey(kCaptureKey);
        testsupport::seedCaptureLog(root, 1);
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("UseAddLogWizard"), 0, 0);
        if (start.start == Start::Stored) {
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
        // A window placed again once its frame is known settles before the rounds begin: whole in
        // the free area, and one stored with its inside at the screen's very top with its title bar
        // at the area's top.
        const QRect shownArea = testsupport::displayFreeArea(testsupport::desktopScreenOf(w.screen()));
        ASSERT_TRUE(testsupport::pollUntil([&] {
            settle();
            const QRect shown = testsupport::displayFrame(w);
            return shownArea.contains(shown) && (start.start != Start::Stored || shown.top() == shownArea.top());
        }, 20000)) << "frame " << frameText(testsupport::displayFrame(w)).toStdString() << " on " << frameText(shownArea).toStdString();
        if (start.start == Start::Moved) {
            const QRect frame = w.frameGeometry();
            ASSERT_TRUE(frameMovedTo(w, QPoint(frame.left(), qMax(area.top(), area.bottom() + 1 - frame.height() - 8))));
        }
        const QRect before = w.frameGeometry();
        saveScreen(QStringLiteral("MainWindow-%1-before").arg(start.shot));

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
        saveScreen(QStringLiteral("MainWindow-%1-after-four-rounds").arg(start.shot));
        w.close();
        EXPECT_TRUE(w.isUnloaded());
    }
}

// The first run: the splash is not on the screen while the setup wizard's pages and the boxes of
// the start are, and comes back once they are gone.
TEST_F(DesktopTest, TheSplashGivesWayToTheFirstRunWizardAndTheStartsBoxes)
{
    testsupport::freshFirstRunStation();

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

namespace {

// The setup wizard the program shows modally, walked with Next to its finish page and closed there
// (typing a name on the log details page): on every page its whole frame lies in the screen's free
// area and each of its buttons (Back, Next, Cancel or Close) stands whole inside the window there.
struct WizardWalk {
    QList<qint32> shown;
    QStringList problems;
    bool opened = false;
};

qint32 shownPage(frmWizard& w)
{
    const auto page = w.MainAVWizard->CurrentPage();
    return page ? page->PageID() : -1;
}

void checkWizardOnScreen(frmWizard& w, const QString& where, QStringList& problems)
{
    const QRect area = ScreenFit::freeAreaOf(&w);
    if (!area.contains(w.frameGeometry()))
        problems << where + QStringLiteral(": the frame at ") + frameText(w.frameGeometry()) + QStringLiteral(" on ") +
                        frameText(area);
    if (w.geometry().top() - w.frameGeometry().top() < 1)
        problems << where + QStringLiteral(": no title bar");
    for (int i = 1; i <= 3; ++i) {
        QPushButton* b = w.MainAVWizard->navButton(i);
        if (!b->isVisible())
            continue;
        const QRect global(b->mapToGlobal(QPoint(0, 0)), b->size());
        if (!w.geometry().contains(global) || !area.contains(global))
            problems << where + QStringLiteral(": \"%1\" at %2 in the window at %3").arg(b->text(), frameText(global),
                                                                                      frameText(w.geometry()));
    }
}

// On the disk space review each period's caption stands in its own column of its log's bar (the
// bar's stretch for that period), whole, shorter or cut, never in a neighbour's.
void checkCaptionsInTheirColumns(frmWizard& w, const QString& where, QStringList& problems)
{
    auto* chart = w.findChild<PlannerChart*>(QStringLiteral("picSliders"));
    auto* planner = w.findChild<uDiskSpaceCalc*>(QStringLiteral("uDiskSpaceCalc1"));
    if (!chart || !planner || !chart->isVisible()) {
        problems << where + QStringLiteral(": no planner chart shown");
        return;
    }
    const QList<PlannedLog>& bars = planner->model().DriveLogs();
    int captions = 0;
    for (int i = 0; i < bars.size(); ++i) {
        const PlannedLog& bar = bars.at(i);
        const double tx = planner->model().twipsPerPixelX();
        const int ends[4] = {int(bar.Left / tx), int(bar.ProductionEnd / tx), int(bar.StandardEnd / tx), int(bar.Right / tx)};
        for (const PlannerChart::TextMark& mark : chart->captionMarks(i)) {
            ++captions;
            if (mark.rect.left() < ends[mark.period] || mark.rect.right() > ends[mark.period + 1])
                problems << where + QStringLiteral(": \"%1\" at x %2 to %3 outside its column, %4 to %5")
                                        .arg(mark.shown)
                                        .arg(mark.rect.left())
                                        .arg(mark.rect.right())
                                        .arg(ends[mark.period])
                                        .arg(ends[mark.period + 1]);
        }
    }
    if (captions == 0)
        problems << where + QStringLiteral(": no period's caption shown");
}

void walkWizard(WizardWalk& walk, const QString& shots, const QString& name)
{
    auto* poll = new QTimer;
    const QDeadlineTimer deadline(30000);
    QObject::connect(poll, &QTimer::timeout, poll, [&walk, shots, name, poll, deadline] {
        auto* w = qobject_cast<frmWizard*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) {
            if (deadline.hasExpired()) {
                walk.problems << QStringLiteral("no setup wizard came up");
                poll->deleteLater();
                poll->stop();
            }
            return;
        }
        poll->stop();
        poll->deleteLater();
        walk.opened = true;
        if (!QTest::qWaitForWindowExposed(w, 20000) ||
            !testsupport::pollUntil([w] {
                settle();
                return w->frameGeometry().top() < w->geometry().top();
            }, 20000))
            walk.problems << QStringLiteral("the window manager gave the wizard no frame");
        for (int i = 0; i < 40; ++i) {
            const qint32 id = shownPage(*w);
            if (id == WizardPageId::LogName) {
                if (auto* box = w->findChild<QLineEdit*>(QStringLiteral("txtLogName"))) {
                    box->selectAll();
                    QTest::keyClicks(box, name);
                }
            }
            settle();
            const QString where = QStringLiteral("%1 page %2").arg(shots).arg(id);
            checkWizardOnScreen(*w, where, walk.problems);
            if (id == WizardPageId::DiskSpaceCalc) {
                // The planner looks its drives up off the event loop: its bars come with the answer.
                testsupport::pollUntil([w] {
                    settle();
                    QStringList notYet;
                    checkCaptionsInTheirColumns(*w, QString(), notYet);
                    return notYet.isEmpty();
                }, 20000);
                checkCaptionsInTheirColumns(*w, where, walk.problems);
            }
            saveScreen(QStringLiteral("%1-%2-%3").arg(shots).arg(i, 2, 10, QLatin1Char('0')).arg(id));
            if (id == WizardPageId::Finish)
                break;
            const auto before = w->MainAVWizard->CurrentPage();
            QTest::mouseClick(w->MainAVWizard->navButton(3), Qt::LeftButton);
            if (w->MainAVWizard->CurrentPage() == before) {
                walk.problems << where + QStringLiteral(": Next kept the operator");
                break;
            }
            walk.shown << shownPage(*w);
        }
        if (shownPage(*w) == WizardPageId::Finish)
            QTest::mouseClick(w->MainAVWizard->navButton(1), Qt::LeftButton);
        if (w->isVisible())
            w->close();
    });
    poll->start(20);
}

}  // namespace

// The setup wizard as the program runs it, on a small screen at each font size: the first run,
// then the add-log and edit-log runs from the main window. On every page the wizard's whole frame
// is on the screen and its buttons are in reach.
TEST_F(DesktopTest, TheSetupWizardsFrameAndButtonsStayOnTheScreenOnEveryPage)
{
    testsupport::freshFirstRunStation();
    for (int n = 1; n <= 2; ++n)
        QDir(CStream::BaseLogPath() + QStringLiteral("/Logger%1").arg(n)).removeRecursively();

    CaptureStartup startup;
    CaptureProgram::PrepareStartup(startup, true);
    ASSERT_TRUE(startup.Preflight({QStringLiteral("/DISABLEEXCEPTIONHANDLER"), QStringLiteral("/DISABLETIMERS")}));
    ShellState::setSwitches(startup.commandLine());
    WizardWalk first;
    walkWizard(first, QStringLiteral("FirstRun"), QStringLiteral("Morning Show"));
    ASSERT_TRUE(startup.DelayAndWizard());
    EXPECT_TRUE(first.opened);
    EXPECT_TRUE(first.problems.isEmpty()) << first.problems.join('\n').toStdString();
    EXPECT_GE(first.shown.size(), 12) << "the first run showed too few pages";
    EXPECT_EQ(first.shown.value(first.shown.size() - 1), qint32(WizardPageId::Finish));

    {
        CaptureProgram program;
        program.settings().setUseAddLogWizard(true);
        program.settings().setUseEditLogWizard(true);
        frmAVCapture& window = program.window();
        ASSERT_TRUE(window.Load()) << window.Errors().text().toStdString();
        window.show();
        ASSERT_TRUE(framed(window));
        ASSERT_EQ(window.Logs().GetLogCount(), 1);

        WizardWalk add;
        walkWizard(add, QStringLiteral("AddLog"), QStringLiteral("Lunch"));
        EXPECT_TRUE(window.AddNewLog(2, false, true));
        EXPECT_TRUE(add.opened);
        EXPECT_TRUE(add.problems.isEmpty()) << add.problems.join('\n').toStdString();
        EXPECT_TRUE(add.shown.contains(WizardPageId::LogName));
        EXPECT_EQ(window.Logs().GetLogCount(), 2);

        WizardWalk edit;
        walkWizard(edit, QStringLiteral("EditLog"), QStringLiteral("Supper"));
        window.LogControlOf(1)->SettingsClicked();
        EXPECT_TRUE(edit.opened);
        EXPECT_TRUE(edit.problems.isEmpty()) << edit.problems.join('\n').toStdString();
        EXPECT_TRUE(edit.shown.contains(WizardPageId::Format));
        EXPECT_TRUE(window.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    }
    startup.Finish();
}

namespace {

// A modal window of the program, once the window manager has framed it: its whole frame in the
// screen's free area, and every push button outside its scrolling parts whole inside it there.
void checkOnScreen(QWidget& d, const QString& where, QStringList& problems)
{
    if (!QTest::qWaitForWindowExposed(&d, 20000) || !testsupport::pollUntil([&d] {
            settle();
            return d.frameGeometry().top() < d.geometry().top();
        }, 20000)) {
        problems << where + QStringLiteral(": the window manager gave it no frame");
        return;
    }
    // Its whole frame in the free area as the display shows it, once the window manager settled it.
    const QRect shownArea = testsupport::displayFreeArea(testsupport::desktopScreenOf(d.screen()));
    QRect shown;
    if (!testsupport::pollUntil([&] {
            settle();
            shown = testsupport::displayFrame(d);
            return shownArea.contains(shown);
        }, 20000))
        problems << where + QStringLiteral(": the frame at ") + frameText(shown) + QStringLiteral(" on ") + frameText(shownArea);
    const QRect area = ScreenFit::freeAreaOf(&d);
    for (QPushButton* b : d.findChildren<QPushButton*>()) {
        if (!b->isVisible())
            continue;
        bool scrolled = false;
        for (QWidget* p = b->parentWidget(); p && p != &d; p = p->parentWidget())
            scrolled = scrolled || qobject_cast<QAbstractScrollArea*>(p);
        if (scrolled)
            continue;
        const QRect global(b->mapToGlobal(QPoint(0, 0)), b->size());
        if (!d.geometry().contains(global) || !area.contains(global))
            problems << where + QStringLiteral(": \"%1\" at %2 in the window at %3").arg(b->text(), frameText(global),
                                                                                      frameText(d.geometry()));
    }
}

}  // namespace

// The settings windows the main window opens (options, log settings, the planner), each on the
// small screen at each font size: the whole frame on the screen and OK, Cancel and Apply in reach.
TEST_F(DesktopTest, TheSettingsWindowsFitTheScreenWithTheirButtonsInReach)
{
    testsupport::seedCaptureLog(root, 1);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("UseEditLogWizard"), 0, 0);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    program.settings().setUseEditLogWizard(false);
    w.show();
    ASSERT_TRUE(framed(w));
    QStringList problems;
    int checked = 0;
    // Checks the named window once it is up (modal or not), then closes it.
    auto whenShown = [&problems, &checked](const char* name, const QString& shot) {
        auto* timer = new QTimer;
        const QDeadlineTimer deadline(30000);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, name, shot, &problems, &checked] {
            QWidget* d = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String(name) && top->isVisible())
                    d = top;
            if (d) {
                timer->stop();
                timer->deleteLater();
                checkOnScreen(*d, shot, problems);
                saveScreen(shot);
                ++checked;
                d->close();
            } else if (deadline.hasExpired()) {
                problems << QString::fromLatin1(name) + QStringLiteral(" never showed");
                ++checked;
                timer->stop();
                timer->deleteLater();
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
            }
        });
        timer->start(20);
    };
    whenShown("frmOptions", QStringLiteral("Options"));
    w.menuAction(QStringLiteral("mnuSettingsGeneral"))->trigger();
    whenShown("frmLogSettings", QStringLiteral("LogSettings"));
    w.LogControlOf(1)->SettingsClicked();   // the log's settings open beside the main window
    EXPECT_TRUE(testsupport::pollUntil([&] { return checked == 2; }, 40000));
    whenShown("frmDiskSpaceCalc", QStringLiteral("Planner"));
    w.menuAction(QStringLiteral("mnuSettingsDSC"))->trigger();
    EXPECT_EQ(checked, 3);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    w.close();
    EXPECT_TRUE(w.isUnloaded());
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

// The disk space planner, opened from the main window's menu wherever the main window stands (a
// panel at the screen's bottom or none): centred over it, its whole frame in the free area.
TEST_F(DesktopTest, ThePlannerOpensCentredOverTheMainWindowInsideTheFreeArea)
{
    testsupport::seedCaptureLog(root, 1);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    ASSERT_TRUE(framed(w));
    for (const OwnerPlace& place : kOwnerPlaces) {
        SCOPED_TRACE(place.what);
        Panel panel(place.panel);
        ASSERT_TRUE(panel.ok()) << panel.problem();
        const QRect area = freeArea(w);
        ASSERT_TRUE(frameMovedTo(w, ownerPlace(place, w.frameGeometry(), area)));
        // The first use: no place of its own stored yet.
        platform::RegistryStore::instance().deleteKey(kCaptureKey + QStringLiteral("\\frmDiskSpaceCalc"));
        bool opened = false;
        whenFramed(QStringLiteral("frmDiskSpaceCalc"), [&](QWidget& d) {
            opened = true;
            EXPECT_EQ(centredOverOnTheDisplay(d, w), "");
            saveScreen(QStringLiteral("Planner-over-%1x%2-panel%3").arg(place.x).arg(place.y).arg(place.panel));
            d.close();
        });
        w.menuAction(QStringLiteral("mnuSettingsDSC"))->trigger();
        ASSERT_TRUE(testsupport::pollUntil([&] { return opened; }, 40000)) << "the planner did not open";
    }
    w.close();
    EXPECT_TRUE(w.isUnloaded());
}

// The error window, from a report and from the menu, wherever the main window stands: frame on
// frame with it (the title bars level), its whole frame in the free area.
TEST_F(DesktopTest, TheErrorWindowOpensFrameOnFrameWithTheMainWindowInsideTheFreeArea)
{
    testsupport::seedCaptureLog(root, 1);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    ASSERT_TRUE(framed(w));
    frmErrMsg* errors = w.ErrorWindow();
    for (const OwnerPlace& place : kOwnerPlaces) {
        SCOPED_TRACE(place.what);
        Panel panel(place.panel);
        ASSERT_TRUE(panel.ok()) << panel.problem();
        const QRect area = freeArea(w);
        ASSERT_TRUE(frameMovedTo(w, ownerPlace(place, w.frameGeometry(), area)));
        const QRect owner = w.frameGeometry();
        for (const bool report : {false, true}) {
            SCOPED_TRACE(report ? "a report" : "the menu");
            ASSERT_TRUE(hiddenAndLetGo(*errors));
            if (report)
                w.ShowError(QStringLiteral("Something failed"));
            else
                w.menuAction(QStringLiteral("mnuFileViewErrorLog"))->trigger();
            ASSERT_TRUE(framed(*errors)) << "shown " << errors->isVisible() << ", frame " << frameText(frameOf(*errors)).toStdString();
            const QRect frame = frameOf(*errors);
            saveScreen(QStringLiteral("ErrorWindow-%1-%2x%3-panel%4")
                           .arg(report ? "report" : "menu")
                           .arg(place.x)
                           .arg(place.y)
                           .arg(place.panel));
            // As the display shows them: at a scale of 1.5 a frame may stand a pixel either way of
            // where the program's pixels put it.
            const QRect shown = testsupport::displayFrame(*errors), ownerShown = testsupport::displayFrame(w);
            const QRect areaShown = testsupport::displayFreeArea(testsupport::desktopScreenOf(w.screen()));
            const std::string what = "the error window at " + frameText(shown).toStdString() + " by " +
                                     frameText(ownerShown).toStdString() + " on " + frameText(areaShown).toStdString() +
                                     " (" + frameText(frame).toStdString() + " by " + frameText(owner).toStdString() + ")";
            EXPECT_TRUE(areaShown.contains(shown)) << what;
            // At the owner's corner, or as near it as the area lets the whole frame be.
            const int left = qBound(areaShown.left(), ownerShown.left(), areaShown.right() + 1 - shown.width());
            const int top = qBound(areaShown.top(), ownerShown.top(), areaShown.bottom() + 1 - shown.height());
            EXPECT_LE(std::abs(shown.left() - left), 2) << what;
            EXPECT_LE(std::abs(shown.top() - top), 2) << what;
        }
    }
    errors->hide();
    w.close();
    EXPECT_TRUE(w.isUnloaded());
}

// The options window from the main window's menu: over the main window, and on the small screen
// at every font size no page scrolls sideways (its controls reflow in the width the window has);
// the category tree takes the width its captions need, no more.
TEST_F(DesktopTest, TheOptionsOpenOverTheMainWindowAndNoPageScrollsSideways)
{
    testsupport::seedCaptureLog(root, 1);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    ASSERT_TRUE(framed(w));
    const QRect area = freeArea(w);
    ASSERT_TRUE(frameMovedTo(w, ownerPlace(kOwnerPlaces[1], w.frameGeometry(), area)));
    bool checked = false;
    whenFramed(QStringLiteral("frmOptions"), [&](QWidget& d) {
        auto* options = qobject_cast<frmOptions*>(&d);
        ASSERT_TRUE(options);
        checked = true;
        EXPECT_EQ(centredOverOnTheDisplay(d, w), "");
        auto* pageArea = d.findChild<QScrollArea*>(QStringLiteral("pageArea"));
        ASSERT_TRUE(pageArea);
        for (const QString& key : frmOptions::TreeKeys()) {
            options->SelectPage(key);
            settle();
            EXPECT_FALSE(pageArea->horizontalScrollBar()->isVisible())
                << "the page " << key.toStdString() << " scrolls sideways: " << pageArea->widget()->minimumSizeHint().width()
                << " px in " << pageArea->viewport()->width();
            if (key == QLatin1String("EMAIL") || key == QLatin1String("DIRECTORY"))
                saveScreen(QStringLiteral("Options-%1").arg(key));
        }
        // Its longest caption, at its depth, whole in the tree; the tree no wider than that needs.
        QTreeWidget* tree = options->tvwCats;
        tree->expandAll();
        settle();
        int need = 0;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            const QRect row = tree->visualItemRect(*it);
            const int textRight = row.left() + tree->fontMetrics().horizontalAdvance((*it)->text(0));
            EXPECT_LE(textRight, tree->viewport()->width()) << (*it)->text(0).toStdString() << " cut";
            need = qMax(need, textRight);
        }
        const int spare = tree->viewport()->width() - need;
        EXPECT_LE(spare, tree->verticalScrollBar()->sizeHint().width() + 4 * tree->fontMetrics().averageCharWidth())
            << "the tree is " << tree->width() << " px wide for captions that need " << need;
        d.close();
    });
    w.menuAction(QStringLiteral("mnuSettingsGeneral"))->trigger();
    EXPECT_TRUE(checked);
    w.close();
    EXPECT_TRUE(w.isUnloaded());
}

// Three logs on the small screen: the main window is as tall as its bands where the screen's free
// area holds them, and scrolls only where the area is too low for them (it then fills the area's
// height), with a panel at the bottom or none.
TEST_F(DesktopTest, TheMainWindowScrollsItsLogsOnlyWhereTheFreeAreaIsTooLow)
{
    for (int n = 1; n <= 3; ++n)
        testsupport::seedCaptureLog(root, n);
    for (const int panelHeight : {0, 80}) {
        SCOPED_TRACE("a panel of " + std::to_string(panelHeight) + " px");
        Panel panel(panelHeight);
        ASSERT_TRUE(panel.ok()) << panel.problem();
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        w.show();
        ASSERT_TRUE(framed(w));
        ASSERT_EQ(w.Logs().GetLogCount(), 3);
        // As the display shows them: the frame whole in the area, to its last pixel.
        const QRect area = testsupport::displayFreeArea(testsupport::desktopScreenOf(w.screen()));
        QRect frame;
        ASSERT_TRUE(testsupport::pollUntil([&] {
            settle();
            frame = testsupport::displayFrame(w);
            return area.contains(frame);
        }, 20000)) << frameText(frame).toStdString() << " on " << frameText(area).toStdString();
        settle();
        saveScreen(QStringLiteral("MainWindow-three-logs-panel%1").arg(panelHeight));
        const bool scrolls = w.mdiArea()->verticalScrollBar()->isVisible();
        // Filling the area's height: short of it by less than four of the program's pixels (its
        // height and its frame's are each rounded to them, and to the sizes the window manager
        // gives, the frame never past the area).
        if (scrolls) {
            EXPECT_GT(frame.height() + 4 * w.devicePixelRatioF(), area.height()) << "a scroll bar in a window lower than the free area";
        }
        w.close();
        EXPECT_TRUE(w.isUnloaded());
    }
}

namespace {

// Where a button's picture shows, in device pixels of its grabbed image: what differs from the
// same button without its picture.
QRect drawnPicture(HoverCommand& button)
{
    const HoverPicture picture = button.Picture();
    const QImage with = button.grab().toImage();
    button.setPicture(HoverPicture());
    const QImage without = button.grab().toImage();
    button.setPicture(picture);
    QRect drawn;
    for (int y = 0; y < with.height() && y < without.height(); ++y)
        for (int x = 0; x < with.width() && x < without.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                drawn |= QRect(x, y, 1, 1);
    return drawn;
}

}  // namespace

// The directory manager from the main window's menu: the strip of buttons beside its tree (add,
// edit, up, down, delete) stands whole in the window, each button whole beside the tree, and each
// picture is drawn at the size the button shows it, in the screen's own pixels (not a small
// picture blown up).
TEST_F(DesktopTest, TheDirectoryManagersButtonsStandWholeWithTheirPicturesAtTheirSize)
{
    testsupport::seedCaptureLog(root, 1);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    ASSERT_TRUE(framed(w));
    bool checked = false;
    whenFramed(QStringLiteral("frmDirectoryManagement"), [&](QWidget& manager) {
        checked = true;
        settle();
        saveScreen(QStringLiteral("DirectoryManager"));
        auto* tree = manager.findChild<QWidget*>(QStringLiteral("tvwDir"));
        ASSERT_TRUE(tree);
        const QRect treeRect(tree->mapTo(&manager, QPoint(0, 0)), tree->size());
        for (const char* name : {"cmdAddViewItem", "cmdEditViewItem", "cmdMoveViewItemUp", "cmdMoveViewItemDown",
                                 "cmdDeleteViewItem"}) {
            SCOPED_TRACE(name);
            auto* button = manager.findChild<HoverCommand*>(QLatin1String(name));
            ASSERT_TRUE(button);
            const QRect rect(button->mapTo(&manager, QPoint(0, 0)), button->size());
            EXPECT_TRUE(manager.rect().contains(rect)) << "the button at " << frameText(rect).toStdString()
                                                       << " in the window of " << manager.width() << " x " << manager.height();
            EXPECT_FALSE(rect.intersects(treeRect)) << "over the tree at " << frameText(treeRect).toStdString();
            const QSize shown = button->Picture().size();
            const double ratio = button->devicePixelRatioF();
            const QRect drawn = drawnPicture(*button);
            ASSERT_FALSE(drawn.isEmpty()) << "no picture drawn";
            // The picture at its size in device pixels (a pixel more for the disabled look's relief,
            // one for a place between device pixels).
            EXPECT_LE(drawn.width(), qCeil(shown.width() * ratio) + 2)
                << "a picture of " << shown.width() << " px drawn " << drawn.width() << " device px wide at " << ratio;
            EXPECT_LE(drawn.height(), qCeil(shown.height() * ratio) + 2)
                << "a picture of " << shown.height() << " px drawn " << drawn.height() << " device px high at " << ratio;
            EXPECT_TRUE(QRect(QPoint(0, 0), button->size() * ratio).contains(drawn)) << "the picture cut";
        }
        manager.close();
    });
    w.menuAction(QStringLiteral("mnuFileDirectory"))->trigger();
    EXPECT_TRUE(checked);
    w.close();
    EXPECT_TRUE(w.isUnloaded());
}

namespace {

// The main window's place stored in twips, its inside at `at` (program pixels).
void storeMainWindowPlace(const QPoint& at)
{
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("Left"), Twips::fromPixels(at.x()), 0);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("Top"), Twips::fromPixels(at.y()), 0);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("Width"), 9630, 0);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("Height"), 4000, 0);
}

}  // namespace

// The free area every window is placed in: each screen within the window manager's work area, with
// a panel at a screen's bottom or top, on one screen or two (where Qt itself gives each whole
// screen), in display pixels never past it and at most a pixel of the program's inside it.
TEST_F(DesktopTest, TheFreeAreaIsEachScreensPartOfTheWindowManagersWorkArea)
{
    using namespace testsupport;
    using Edge = testsupport::OwnDesktop::Edge;
    const int screens = testsupport::OwnDesktop::current()->screenCount();
    const struct {
        const char* what;
        int height;
        Edge edge;
        int screen;
    } panels[] = {
        {"no panel", 0, Edge::Bottom, 0},
        {"a panel at the first screen's bottom", 80, Edge::Bottom, 0},
        {"a panel at the first screen's top", 80, Edge::Top, 0},
        {"a panel at the last screen's bottom", 60, Edge::Bottom, screens - 1},
    };
    for (const auto& p : panels) {
        SCOPED_TRACE(p.what);
        Panel panel(p.height, p.edge, p.screen);
        ASSERT_TRUE(panel.ok()) << panel.problem();
        ASSERT_EQ(QGuiApplication::screens().size(), screens);
        for (QScreen* screen : QGuiApplication::screens()) {
            const int index = desktopScreenOf(screen);
            ASSERT_GE(index, 0) << "a screen the desktop does not have: " << frameText(screen->geometry()).toStdString();
            const QRect expected = displayFreeArea(index);
            const QRect free = displayPixels(ScreenFit::freeArea(screen), screen);
            const std::string what = "screen " + std::to_string(index) + ": " + frameText(free).toStdString() +
                                     " for " + frameText(expected).toStdString();
            EXPECT_TRUE(expected.contains(free)) << what;
            const int pixel = qCeil(screen->devicePixelRatio());
            EXPECT_LE(free.left() - expected.left(), pixel) << what;
            EXPECT_LE(free.top() - expected.top(), pixel) << what;
            EXPECT_LE(expected.right() - free.right(), pixel) << what;
            EXPECT_LE(expected.bottom() - free.bottom(), pixel) << what;
        }
    }
}

// A log that waits for its folder reports while the main window loads, before it is shown (as the
// program starts). The error window then comes up in front of the main window, frame on frame with
// it and whole in the free area, wherever the main window comes up: placed by the window manager,
// from a stored place, from one whose inside stood at the screen's top, on either screen.
TEST_F(DesktopTest, TheStartsErrorWindowComesUpInFrontFrameOnFrameWithTheMainWindow)
{
    using namespace testsupport;
    const int screens = testsupport::OwnDesktop::current()->screenCount();
    const struct {
        const char* what;
        bool stored;
        int screen;
        double x, y;   // the stored inside's place between the screen's corners
    } starts[] = {
        {"placed by the window manager", false, 0, 0, 0},
        {"from a stored place in the middle", true, 0, 0.4, 0.4},
        {"from a stored place at the screen's top", true, 0, 0, 0},
        {"from a stored place on the last screen", true, screens - 1, 0.3, 0.2},
    };
    Panel panel(80);
    ASSERT_TRUE(panel.ok()) << panel.problem();
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        platform::RegistryStore::instance().deleteKey(kCaptureKey);
        testsupport::seedCaptureLog(root, 1);
        const QString settings = CLog::SettingsFilePath(root + QStringLiteral("/Log1"));
        ASSERT_TRUE(QFile::remove(settings));   // its disk not mounted: the log waits for its folder
        if (start.stored) {
            QScreen* screen = qtScreen(start.screen);
            ASSERT_TRUE(screen);
            const QRect g = screen->geometry();
            storeMainWindowPlace(QPoint(g.left() + int(start.x * g.width()), g.top() + int(start.y * g.height())));
        }
        ErrorList::resetInstance();
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        ASSERT_TRUE(w.Errors().text().contains(QStringLiteral("Log 1 waits for its folder"))) << w.Errors().text().toStdString();
        w.show();
        frmErrMsg* errors = w.ErrorWindow();
        QString last;
        const bool settled = testsupport::pollUntil([&] {
            settle();
            if (!errors->isVisible() || !w.isVisible())
                return false;
            const QRect main = displayFrame(w), error = displayFrame(*errors);
            const int screen = desktopScreenOf(w.screen());
            const QRect area = screen >= 0 ? displayFreeArea(screen) : QRect();
            last = QStringLiteral("the error window at %1, the main window at %2, on %3, %4")
                       .arg(frameText(error), frameText(main), frameText(area),
                            displayAbove(*errors, w) ? QStringLiteral("in front") : QStringLiteral("behind"));
            // Level with the main window's corner (a pixel either way on a desktop scaled by 1.5).
            return !main.isEmpty() && !error.isEmpty() && (error.topLeft() - main.topLeft()).manhattanLength() <= 2 &&
                   area.contains(error) && area.contains(main) && displayAbove(*errors, w);
        }, 20000);
        saveScreen(QStringLiteral("StartErrorWindow-%1").arg(&start - starts));
        EXPECT_TRUE(settled) << last.toStdString();
        if (start.stored) {
            EXPECT_EQ(desktopScreenOf(w.screen()), start.screen);
        }
        errors->hide();
        w.close();
        EXPECT_TRUE(w.isUnloaded());
    }
}

// Five logs, the main window on either screen with a panel at the first screen's bottom: the whole
// frame, status bar included, stays in that screen's free area.
TEST_F(DesktopTest, TheMainWindowWithFiveLogsStaysInItsScreensFreeArea)
{
    using namespace testsupport;
    const int screens = testsupport::OwnDesktop::current()->screenCount();
    Panel panel(80);
    ASSERT_TRUE(panel.ok()) << panel.problem();
    for (int screenIndex = 0; screenIndex < screens; ++screenIndex) {
        SCOPED_TRACE("screen " + std::to_string(screenIndex));
        platform::RegistryStore::instance().deleteKey(kCaptureKey);
        for (int n = 1; n <= 5; ++n)
            testsupport::seedCaptureLog(root, n);
        QScreen* screen = qtScreen(screenIndex);
        ASSERT_TRUE(screen);
        storeMainWindowPlace(screen->geometry().topLeft() + QPoint(40, 40));
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        ASSERT_EQ(w.Logs().GetLogCount(), 5);
        w.show();
        ASSERT_TRUE(framed(w));
        // Not a display pixel past it, whatever the scale.
        const QRect area = displayFreeArea(screenIndex);
        QRect frame;
        EXPECT_TRUE(testsupport::pollUntil([&] {
            settle();
            frame = displayFrame(w);
            return area.contains(frame) && desktopScreenOf(w.screen()) == screenIndex;
        }, 20000)) << "the frame at " << frameText(frame).toStdString() << " on " << frameText(area).toStdString();
        saveScreen(QStringLiteral("MainWindow-five-logs-screen%1").arg(screenIndex));
        w.close();
        EXPECT_TRUE(w.isUnloaded());
    }
}

// The planner's stored place is on the other screen than the main window's now: it opens on its
// owner's screen, centred over the main window.
TEST_F(DesktopTest, ThePlannerOpensOnItsOwnersScreen)
{
    using namespace testsupport;
    if (testsupport::OwnDesktop::current()->screenCount() < 2)
        GTEST_SKIP() << "one screen";
    testsupport::seedCaptureLog(root, 1);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    ASSERT_TRUE(framed(w));
    for (const int ownerScreen : {0, 1}) {
        SCOPED_TRACE("the main window on screen " + std::to_string(ownerScreen));
        QScreen* here = qtScreen(ownerScreen);
        QScreen* there = qtScreen(1 - ownerScreen);
        ASSERT_TRUE(here && there);
        ASSERT_TRUE(frameMovedTo(w, ScreenFit::freeArea(here).topLeft() + QPoint(60, 30)));
        ASSERT_EQ(w.screen(), here);
        // Left on the other screen last time.
        const QString key = kCaptureKey + QStringLiteral("\\frmDiskSpaceCalc");
        const QRect other = ScreenFit::freeArea(there);
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Left"), Twips::fromPixels(other.left() + 50), 0);
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Top"), Twips::fromPixels(other.top() + 50), 0);
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Width"), 7125, 0);
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Height"), 4140, 0);
        bool opened = false;
        whenFramed(QStringLiteral("frmDiskSpaceCalc"), [&](QWidget& d) {
            opened = true;
            EXPECT_EQ(centredOverOnTheDisplay(d, w), "");
            EXPECT_EQ(d.screen(), here);
            saveScreen(QStringLiteral("Planner-on-owners-screen%1").arg(ownerScreen));
            d.close();
        });
        w.menuAction(QStringLiteral("mnuSettingsDSC"))->trigger();
        ASSERT_TRUE(testsupport::pollUntil([&] { return opened; }, 40000)) << "the planner did not open";
    }
    w.close();
    EXPECT_TRUE(w.isUnloaded());
}

// The windows of the start beside the main window, with a panel at the bottom: the splash centred in
// the free area, the update notice (a text longer than the screen) and the usage box whole in it,
// the notice's text scrolling.
TEST_F(DesktopTest, TheSplashTheUpdateNoticeAndTheUsageBoxStandInTheFreeArea)
{
    using namespace testsupport;
    Panel panel(80);
    ASSERT_TRUE(panel.ok()) << panel.problem();
    {
        StartSplash splash(true);
        QWidget* s = splash.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s, 20000));
        const QRect area = ScreenFit::freeAreaOf(s);
        EXPECT_TRUE(testsupport::pollUntil([&] {
            settle();
            return (s->frameGeometry().center() - area.center()).manhattanLength() <= 2;
        }, 20000)) << "the splash at " << frameText(s->frameGeometry()).toStdString() << " in " << frameText(area).toStdString();
        EXPECT_TRUE(area.contains(s->frameGeometry()));
        saveScreen(QStringLiteral("Splash"));
        splash.Unload();
    }
    {
        const QString notice = root + QStringLiteral("/Updates.rtf");
        QFile f(notice);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\\rtf1 {\\b New in this version}\\par ");
        for (int i = 1; i <= 120; ++i)
            f.write("Line " + QByteArray::number(i) + " of the notice.\\par ");
        f.write("}");
        f.close();
        frmPrintPreview::DisplayFile(notice, QStringLiteral("Update Information"), 0);
        frmPrintPreview& viewer = frmPrintPreview::instance();
        ASSERT_TRUE(framed(viewer));
        const QRect area = displayFreeArea(desktopScreenOf(viewer.screen()));
        QRect frame;
        EXPECT_TRUE(testsupport::pollUntil([&] {
            settle();
            frame = displayFrame(viewer);
            return area.contains(frame);
        }, 20000)) << "the notice at " << frameText(frame).toStdString() << " on " << frameText(area).toStdString();
        EXPECT_TRUE(viewer.rtfFile->verticalScrollBar()->isVisible()) << "the text does not scroll";
        EXPECT_TRUE(viewer.geometry().contains(QRect(viewer.cmdOK->mapToGlobal(QPoint(0, 0)), viewer.cmdOK->size())));
        saveScreen(QStringLiteral("UpdateNotice"));
        viewer.cmdOK->click();
    }
    {
        MessageBoxes::SetMsgBoxHandler({});
        QRect frame, area;
        bool seen = false;
        auto* poll = new QTimer;
        const QDeadlineTimer deadline(30000);
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll, deadline] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box && !deadline.hasExpired())
                return;
            poll->stop();
            poll->deleteLater();
            if (!box)
                return;
            seen = true;
            EXPECT_TRUE(framed(*box));
            area = displayFreeArea(desktopScreenOf(box->screen()));
            testsupport::pollUntil([&] {
                settle();
                frame = displayFrame(*box);
                return area.contains(frame);
            }, 20000);
            // Centred in the free area: the start has no window for it to stand over.
            EXPECT_EQ(boxPlace(*box, nullptr), "");
            saveScreen(QStringLiteral("UsageBox"));
            box->close();
        });
        poll->start(20);
        MsgBox(CaptureCommandLine::usageText(), vbInformation, CaptureCommandLine::usageTitle());
        EXPECT_TRUE(seen) << "no usage box";
        EXPECT_TRUE(area.contains(frame)) << "the usage box at " << frameText(frame).toStdString() << " on "
                                          << frameText(area).toStdString();
    }
}

// The operator left the main window at a place (the free area's corners, with a panel at the
// bottom or none): the next start brings its frame back there to the display's pixel.
TEST_F(DesktopTest, TheMainWindowComesBackToItsPlaceToThePixel)
{
    using namespace testsupport;
    testsupport::seedCaptureLog(root, 1);
    for (const OwnerPlace& place : kOwnerPlaces) {
        SCOPED_TRACE(place.what);
        Panel panel(place.panel);
        ASSERT_TRUE(panel.ok()) << panel.problem();
        QRect left;
        {
            CaptureProgram program;
            frmAVCapture& w = program.window();
            ASSERT_TRUE(w.Load());
            w.show();
            ASSERT_TRUE(framed(w));
            ASSERT_TRUE(frameMovedTo(w, ownerPlace(place, w.frameGeometry(), freeArea(w))));
            // Once the display shows it there too (a pixel either way at a scale of 1.5).
            testsupport::pollUntil([&] {
                settle();
                left = displayFrame(w);
                const QRect asked = displayPixels(w.frameGeometry(), w.screen());
                return (left.topLeft() - asked.topLeft()).manhattanLength() <= 3;
            }, 20000);
            w.close();
            ASSERT_TRUE(w.isUnloaded());
        }
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        w.show();
        ASSERT_TRUE(framed(w));
        QRect back;
        EXPECT_TRUE(testsupport::pollUntil([&] {
            settle();
            back = displayFrame(w);
            return back == left;
        }, 20000)) << "left at " << frameText(left).toStdString() << ", back at " << frameText(back).toStdString();
        EXPECT_TRUE(displayFreeArea(desktopScreenOf(w.screen())).contains(back)) << frameText(back).toStdString();
        w.close();
        EXPECT_TRUE(w.isUnloaded());
    }
}

namespace {

// A window the main window opens through its menus or its log windows, by the name of its window.
struct OpenedWindow {
    const char* name;
    std::function<void(frmAVCapture&)> open;
};

}  // namespace

// The main window on the last screen (placed there by the window manager, as the operator drags it),
// every window it opens through its menus and its log windows stands on that screen, its whole
// frame in that screen's free area, as the display shows it (no pixel past it). Options opens
// several times over: where it came up depended on the moment the window manager answered.
TEST_F(DesktopTest, TheWindowsTheMainWindowOpensStandOnItsOwnersScreen)
{
    using namespace testsupport;
    testsupport::seedCaptureLog(root, 1);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    program.settings().setUseEditLogWizard(false);
    w.show();
    ASSERT_TRUE(framed(w));
    const int screenIndex = OwnDesktop::current()->screenCount() - 1;
    const QRect area = displayFreeArea(screenIndex);
    ASSERT_TRUE(placedByTheWindowManager(w, area.topLeft() + QPoint(31, 41)));
    ASSERT_EQ(desktopScreenOf(w.screen()), screenIndex);
    // The directory manager was last left on the first screen.
    const QRect first = ScreenFit::freeArea(qtScreen(0));
    const QString managerKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Directory Manager");
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, managerKey, QStringLiteral("Left"), Twips::fromPixels(first.left() + 20), 0);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, managerKey, QStringLiteral("Top"), Twips::fromPixels(first.top() + 30), 0);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, managerKey, QStringLiteral("Width"), 5640, 0);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, managerKey, QStringLiteral("Height"), 4455, 0);

    const auto menu = [](const char* action) {
        return [action](frmAVCapture& main) { main.menuAction(QString::fromLatin1(action))->trigger(); };
    };
    QList<OpenedWindow> opened = {
        {"frmDirectoryManagement", menu("mnuFileDirectory")},
        {"frmAbout", menu("mnuHelpAbout")},
        {"frmSupportFile", menu("mnuHelpCreateSupportFile")},
        {"frmDiskSpaceCalc", menu("mnuSettingsDSC")},
        {"frmErrMsg", menu("mnuFileViewErrorLog")},
        {"frmLogSettings", [](frmAVCapture& main) { main.LogControlOf(1)->SettingsClicked(); }},
        {"frmWizard", [&program](frmAVCapture& main) {
             program.settings().setUseAddLogWizard(true);
             main.mnuFileAddLog_Click();
         }},
    };
    for (int i = 0; i < 12; ++i)
        opened.prepend({"frmOptions", menu("mnuSettingsGeneral")});
    QStringList problems;
    for (const OpenedWindow& o : opened) {
        SCOPED_TRACE(o.name);
        bool seen = false;
        whenFramed(QString::fromLatin1(o.name), [&](QWidget& d) {
            seen = true;
            QRect shown;
            const bool inside = testsupport::pollUntil([&] {
                settle();
                shown = displayFrame(d);
                return area.contains(shown);
            }, 10000);
            if (!inside)
                problems << QStringLiteral("%1 at %2 on %3").arg(QString::fromLatin1(o.name), frameText(shown), frameText(area));
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != &d)
                modal->close();
            d.close();
        });
        o.open(w);
        EXPECT_TRUE(testsupport::pollUntil([&] { return seen; }, 40000));
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String(o.name) && top->isVisible())
                top->close();
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    w.close();
    EXPECT_TRUE(w.isUnloaded());
}

// The operator drags the main window (the window manager places it) on the last screen, and the
// program ends and starts again: the frame comes back to the display's pixel, wherever the drag
// left it between the pixels the program's own can name (three neighbouring places at a scale of
// 1.5 are each of the three kinds); one left partly past the screen's edge comes back moved in as
// far as the free area needs, its top where it was; one an earlier version stored (the inside's
// place alone, in the program's pixels) comes back with its inside there.
TEST_F(DesktopTest, TheMainWindowPlacedByTheWindowManagerComesBackToThePixel)
{
    using namespace testsupport;
    testsupport::seedCaptureLog(root, 1);
    const int screenIndex = OwnDesktop::current()->screenCount() - 1;
    enum class Back { There, MovedIn, InsideAtTheStoredPlace };
    const struct {
        const char* what;
        int panel;   // pixels kept free at the last screen's bottom
        double x, y;   // the frame's left and top between the area's ends (1: the frame's far edge at the area's)
        QPoint nudge;
        Back back;
    } cases[] = {
        {"in the top-left corner", 0, 0, 0, {0, 0}, Back::There},
        {"a pixel further", 0, 0, 0, {1, 1}, Back::There},
        {"two pixels further", 0, 0, 0, {2, 2}, Back::There},
        {"in the bottom-right corner above a panel", 80, 1, 1, {0, 0}, Back::There},
        {"partly past the right edge", 0, 1.3, 0.3, {0, 0}, Back::MovedIn},
        {"as an earlier version stored it", 0, 0.2, 0.2, {0, 0}, Back::InsideAtTheStoredPlace},
    };
    std::optional<QRect> previous;   // where the last case left the window, which the next start gives back
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Panel panel(c.panel, OwnDesktop::Edge::Bottom, screenIndex);
        ASSERT_TRUE(panel.ok()) << panel.problem();
        const QRect area = displayFreeArea(screenIndex);
        QRect left, leftInside;
        {
            CaptureProgram program;
            frmAVCapture& w = program.window();
            ASSERT_TRUE(w.Load());
            w.show();
            ASSERT_TRUE(framed(w));
            // The operator drags it once it stands where the program put it (whole in the free area
            // of the screen it stands on, at first the first one, and back where the last case left it).
            ASSERT_TRUE(testsupport::pollUntil([&] {
                settle();
                const QRect shown = displayFrame(w);
                return displayFreeArea(desktopScreenOf(w.screen())).contains(shown) && (!previous || shown == *previous);
            }, 20000)) << "the frame at " << frameText(displayFrame(w)).toStdString();
            const QSize size = displayFrame(w).size();
            const QPoint at(area.left() + int(c.x * (area.width() - size.width())),
                            area.top() + int(c.y * (area.height() - size.height())));
            // Dragged there from elsewhere: a move of a pixel or two from where the program put the
            // window could be the program's own move reported back (the middle of the area is a pixel
            // from where the program centres it), so the first drag goes a little past the middle.
            const QPoint slack(area.width() - size.width(), area.height() - size.height());
            const QPoint elsewhere = area.topLeft() + QPoint(std::min(slack.x(), slack.x() / 2 + 17), std::min(slack.y(), slack.y() / 2 + 13));
            ASSERT_TRUE(placedByTheWindowManager(w, elsewhere))
                << "the frame at " << frameText(displayFrame(w)).toStdString();
            ASSERT_TRUE(placedByTheWindowManager(w, at + c.nudge)) << "the frame at " << frameText(displayFrame(w)).toStdString();
            left = displayFrame(w);
            leftInside = displayPixels(w.geometry(), w.screen());
            w.close();
            ASSERT_TRUE(w.isUnloaded());
        }
        previous.reset();
        if (c.back == Back::InsideAtTheStoredPlace) {
            // The inside's place alone, in twips of the program's pixels.
            for (const char* name : {"FrameLeft", "FrameTop"})
                RegistryAccess::DeleteValue(HKEY_LOCAL_MACHINE, kCaptureKey, QString::fromLatin1(name));
        }
        const QPoint storedInside(Twips::toPixels(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("Left"), 0)),
                                  Twips::toPixels(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("Top"), 0)));
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        w.show();
        ASSERT_TRUE(framed(w));
        QRect back;
        QRect expected = left;
        if (c.back == Back::MovedIn)
            expected.moveRight(area.right());
        EXPECT_TRUE(testsupport::pollUntil([&] {
            settle();
            back = displayFrame(w);
            if (c.back == Back::InsideAtTheStoredPlace)
                return displayPixels(w.geometry(), w.screen()).topLeft() == displayPixels(QRect(storedInside, QSize(1, 1)), w.screen()).topLeft();
            return back == expected;
        }, 20000)) << "left at " << frameText(left).toStdString() << " (its inside at " << frameText(leftInside).toStdString()
                   << "), back at " << frameText(back).toStdString();
        EXPECT_TRUE(area.contains(back)) << frameText(back).toStdString() << " on " << frameText(area).toStdString();
        EXPECT_EQ(desktopScreenOf(w.screen()), screenIndex);
        w.close();
        EXPECT_TRUE(w.isUnloaded());
        if (c.back == Back::There && back == expected)
            previous = back;
    }
}


// The first run, its boxes as the program shows them: leaving the e-mail page without a server,
// the wizard's warning stands centred over the wizard; the wizard closed, the question whether to
// go on loading stands centred in the free area (no window to stand over).
TEST_F(DesktopTest, TheWizardsWarningStandsOverTheWizardAndTheStartsQuestionInTheMiddle)
{
    MessageBoxes::SetMsgBoxHandler({});
    testsupport::freshFirstRunStation();
    CaptureStartup startup;
    CaptureProgram::PrepareStartup(startup, true);
    ASSERT_TRUE(startup.Preflight({QStringLiteral("/DISABLEEXCEPTIONHANDLER"), QStringLiteral("/DISABLETIMERS")}));
    ShellState::setSwitches(startup.commandLine());
    std::string warning = "never shown", question = "never shown";
    QPointer<frmWizard> wizard;
    enum class Step { Pages, Warning, CloseWizard, Question, Done } step = Step::Pages;
    auto* poll = new QTimer;
    const QDeadlineTimer deadline(60000);
    QObject::connect(poll, &QTimer::timeout, poll, [&, deadline] {
        QWidget* modal = QApplication::activeModalWidget();
        if (deadline.hasExpired()) {
            // Whatever waits for the operator is turned down, so the start ends.
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->button(QMessageBox::No) ? box->button(QMessageBox::No)->click() : box->reject();
            else if (modal)
                modal->close();
            return;
        }
        if (auto* w = qobject_cast<frmWizard*>(modal); w && framed(*w)) {
            wizard = w;
            if (step == Step::Pages) {
                step = Step::Warning;
                // Clicked from a call of its own: the warning's loop turns in there, and this poll
                // goes on answering.
                QTimer::singleShot(0, w, [w] {
                    QTest::mouseClick(w->MainAVWizard->navButton(3), Qt::LeftButton);
                    QTest::mouseClick(w->MainAVWizard->navButton(3), Qt::LeftButton);
                });
            } else if (step == Step::CloseWizard) {
                step = Step::Question;
                w->close();
            }
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box || !framed(*box))
            return;
        if (step == Step::Warning && box->text().startsWith(QStringLiteral("You have not configured your email server"))) {
            warning = boxPlace(*box, wizard);
            saveScreen(QStringLiteral("FirstRun-email-warning"));
            step = Step::CloseWizard;
            box->accept();
        } else if (step == Step::Question && box->text().startsWith(QStringLiteral("Do you wish to continue loading"))) {
            question = boxPlace(*box, nullptr);
            saveScreen(QStringLiteral("FirstRun-continue-loading"));
            step = Step::Done;
            box->button(QMessageBox::No)->click();
        }
    });
    poll->start(20);
    EXPECT_FALSE(startup.DelayAndWizard());
    delete poll;
    EXPECT_EQ(warning, "");
    EXPECT_EQ(question, "");
    startup.Finish();
}
