// harvestor_window_places: where the capture program as built puts its windows on a station with
// two monitors, measured from outside over X as the window manager shows them (display pixels).
// It starts a desktop of its own (Xvfb with openbox, two screens side by side) at the dots per inch
// asked for, and the program (--harvestor, the one built beside it by default, or an earlier build's)
// with one log on a virtual sound card. The window manager moves the main window onto the second
// monitor, as an operator drags it; every window the main window opens from its menus is opened
// with the keyboard and its frame read; the program is ended (SIGTERM) and started again, and the
// place its main window comes back to is read, for several places the window manager gave it; the
// boxes of the start are read where they come up. Prints one line per window: its frame, the
// screen it stands on, and whether it lies whole in that screen's free area. scripts/window-places
// runs it for this build and, to compare, an earlier one.
//
//   harvestor_window_places [--harvestor <path>] [--dpi 144] [--size 1024x768] [--panel 0]
//                           [--only windows|restart|boxes|options]
// (options: Options opened over and over, in four starts, and how often it stood elsewhere.)
#include "capture/shell/app/tests/windowstation.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

using namespace windowstation;

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

struct Setup {
    QString harvestor = QStringLiteral(HARVESTOR_PROGRAM);
    int dpi = 144;
    int width = 1024;
    int height = 768;
    int panel = 0;
    QString only;   // "windows", "restart", "boxes" or "options": that part alone
};

// A window the main window opens, and the keys that open it there.
struct Opened {
    const char* what;
    QList<Key> keys;
    QString title;   // the window's title, or empty for any window that was not there before
};

void measureWindows(Station& station, const DesktopWindow& main)
{
    const QRect owner = station.settledFrame(main);
    out() << "  the main window " << station.describe(owner) << Qt::endl;
    const std::uint16_t ctrl = DesktopWindows::kControl, alt = DesktopWindows::kAlt;
    const QList<Opened> opened = {
        {"Options (Ctrl+S)", {{'s', ctrl}}, {}},
        {"Directory Management (Ctrl+M)", {{'m', ctrl}}, {}},
        {"Update Information (Help)", {{'h', alt}, {'u', 0}}, {}},
        {"About (Help)", {{'h', alt}, {'a', 0}}, {}},
        {"Create Support File (Help)", {{'h', alt}, {'b', 0}}, {}},
        {"Disk Space Calculator (Settings)", {{'s', alt}, {'d', 0}}, {}},
        {"Error Log (Ctrl+E)", {{'e', ctrl}}, QStringLiteral("Error Messages")},
        {"Add a Log (Ctrl+A)", {{'a', ctrl}}, {}},
    };
    for (const Opened& o : opened) {
        const DesktopWindow w = station.openFromTheMainWindow(o.keys, o.title);
        if (!w.id) {
            out() << "  " << o.what << ": did not open" << Qt::endl;
            continue;
        }
        const QRect frame = station.settledFrame(w);
        out() << "  " << o.what << " \"" << w.title << "\" " << station.describe(frame) << Qt::endl;
        station.close(w);
    }
}

bool measureOpened(Station& station, const QRect& second);
bool measureRestarts(Station& station, const QRect& second);
bool measureBoxes(Station& station);
bool measureOptionsAgain(Station& station, const QRect& second);

int run(const Setup& setup)
{
    OwnDesktop desktop(setup.width, setup.height, setup.dpi, 2);
    if (!desktop.running()) {
        std::fprintf(stderr, "no desktop: %s\n", qPrintable(desktop.problem()));
        return 1;
    }
    if (setup.panel > 0 && !desktop.setPanel(setup.panel, OwnDesktop::Edge::Bottom, 1)) {
        std::fprintf(stderr, "no panel: %s\n", qPrintable(desktop.problem()));
        return 1;
    }
    out() << setup.harvestor << ": " << setup.dpi << " dpi, two monitors of " << setup.width << "x" << setup.height
          << (setup.panel ? QStringLiteral(", a panel of %1 px at the second's bottom").arg(setup.panel) : QString())
          << Qt::endl;

    Station station(setup.harvestor, desktop);
    if (!station.seed()) {
        std::fprintf(stderr, "the store was not written\n");
        return 1;
    }
    const QRect second = desktop.screenRect(1);

    auto part = [&setup](const char* name) { return setup.only.isEmpty() || setup.only == QLatin1String(name); };
    if (part("windows") && !measureOpened(station, second))
        return 1;
    if (part("restart") && !measureRestarts(station, second))
        return 1;
    if (part("boxes") && !measureBoxes(station))
        return 1;
    if (setup.only == QLatin1String("options") && !measureOptionsAgain(station, second))
        return 1;
    return 0;
}

bool measureOptionsAgain(Station& station, const QRect& second)
{
    // Options over and over, each start anew: where it came up depended on the moment.
    int outside = 0, count = 0;
    for (int start = 0; start < 4; ++start) {
        if (!station.start({QStringLiteral("/debug")}))
            return false;
        const DesktopWindow main = station.mainWindow();
        station.settledFrame(main);
        station.windows().moveFrame(main, second.topLeft() + QPoint(31, 41));
        station.settledFrame(main);
        for (int i = 0; i < 8; ++i) {
            const DesktopWindow w = station.openFromTheMainWindow({{'s', DesktopWindows::kControl}}, kOptionsTitle);
            if (!w.id)
                continue;
            const QRect frame = station.settledFrame(w);
            ++count;
            if (!station.freeArea(2).contains(frame)) {
                ++outside;
                out() << "  Options " << station.describe(frame) << Qt::endl;
            }
            station.close(w);
        }
        station.stop();
    }
    out() << "  Options outside the main window's monitor's free area: " << outside << " of " << count << Qt::endl;
    return true;
}

bool measureOpened(Station& station, const QRect& second)
{
    // The windows the main window opens, with the main window on the second monitor.
    out() << "Windows opened with the main window on the second monitor:" << Qt::endl;
    if (!station.start({QStringLiteral("/debug")}))
        return false;
    DesktopWindow main = station.waitForWindow(kMainTitle);
    if (!main.id) {
        std::fprintf(stderr, "the main window never came up\n");
        return false;
    }
    station.settledFrame(main);
    station.windows().moveFrame(main, second.topLeft() + QPoint(31, 41));
    // The update notice the Help menu shows (the start looked for it before it was there).
    station.writeUpdateNotice();
    measureWindows(station, main);
    station.stop();

    // The update notice at the next start, the main window coming back on the second monitor.
    if (!station.start({QStringLiteral("/debug")}))
        return false;
    main = station.waitForWindow(kMainTitle);
    const DesktopWindow noticeWindow = station.waitForWindow(QStringLiteral("Update Information"), {}, 30000);
    if (noticeWindow.id) {
        out() << "  Update Information at the start " << station.describe(station.settledFrame(noticeWindow)) << Qt::endl;
        station.windows().close(noticeWindow);
    } else {
        out() << "  Update Information at the start: did not open" << Qt::endl;
    }
    return station.stop();
}

bool measureRestarts(Station& station, const QRect& second)
{
    // The main window placed by the window manager, then the program ended and started again.
    DesktopWindow main;
    out() << "The main window placed by the window manager, then back after a restart:" << Qt::endl;
    // Whole on the monitor (a pixel apart at each step, for a scale of 1.25 or 1.5), partly past its
    // right edge, mostly past it.
    const QList<QPoint> places = {second.topLeft() + QPoint(1, 31),   second.topLeft() + QPoint(12, 52),
                                  second.topLeft() + QPoint(23, 73),  second.topLeft() + QPoint(0, 0),
                                  second.topLeft() + QPoint(second.width() / 2, 101),
                                  second.topLeft() + QPoint(second.width() - 200, 201)};
    for (const QPoint& place : places) {
        if (!station.start({QStringLiteral("/debug")}))
            return false;
        main = station.waitForWindow(kMainTitle);
        station.settledFrame(main);
        station.windows().moveFrame(main, place);
        const QRect left = station.settledFrame(main);
        station.stop();
        if (!station.start({QStringLiteral("/debug")}))
            return false;
        main = station.waitForWindow(kMainTitle);
        const QRect back = station.settledFrame(main);
        station.stop();
        out() << "  left at " << rectText(left) << ", back at " << rectText(back);
        if (back.topLeft() == left.topLeft())
            out() << " (the same place)";
        else
            out() << " (moved by " << back.left() - left.left() << "," << back.top() - left.top() << ")";
        out() << "; " << station.describe(back) << Qt::endl;
    }
    return true;
}

bool measureBoxes(Station& station)
{
    // The boxes of the start, each with no owner (the main window is not up yet).
    out() << "Boxes of the start:" << Qt::endl;
    const struct {
        const char* what;
        QStringList arguments;
        const char* devices;
    } boxes[] = {
        {"the usage (/?)", {QStringLiteral("/?")}, "in:tone:440;out:sink"},
        {"no sound cards", {}, "out:sink"},
        {"/FORCEWIZARD's question", {QStringLiteral("/FORCEWIZARD")}, "in:tone:440;out:sink"},
    };
    for (const auto& box : boxes) {
        station.env().insert(QStringLiteral("ARVO_VIRTUAL_DEVICES"), QString::fromLatin1(box.devices));
        if (!station.start(box.arguments))
            return false;
        const DesktopWindow w = station.waitForWindow(QString(), {}, 30000);
        if (w.id)
            out() << "  " << box.what << " \"" << w.title << "\" " << station.describe(station.settledFrame(w)) << Qt::endl;
        else
            out() << "  " << box.what << ": no box" << Qt::endl;
        station.stop();
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Setup setup;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString name = QString::fromLocal8Bit(argv[i]), value = QString::fromLocal8Bit(argv[i + 1]);
        if (name == QLatin1String("--harvestor"))
            setup.harvestor = value;
        else if (name == QLatin1String("--dpi"))
            setup.dpi = value.toInt();
        else if (name == QLatin1String("--only"))
            setup.only = value;
        else if (name == QLatin1String("--panel"))
            setup.panel = value.toInt();
        else if (name == QLatin1String("--size") && value.contains(QLatin1Char('x'))) {
            setup.width = value.section(QLatin1Char('x'), 0, 0).toInt();
            setup.height = value.section(QLatin1Char('x'), 1, 1).toInt();
        } else {
            std::fprintf(stderr, "usage: %s [--harvestor <path>] [--dpi 144] [--size 1024x768] [--panel 0] [--only windows|restart|boxes|options]\n", argv[0]);
            return 2;
        }
    }
    testsupport::enterSandbox();
    QCoreApplication app(argc, argv);
    return run(setup);
}
