// harvestor_window_places: where the capture program as built puts its windows on a station with
// two monitors, measured from outside over X as the window manager shows them (display pixels).
// It starts a desktop of its own (Xvfb with openbox, two screens side by side) at the dots per inch
// asked for, and the program (--harvestor, the one built beside it by default, or an earlier build's)
// with one log on a virtual sound card. The window manager moves the main window onto the second
// monitor, as an operator drags it; every window the main window opens from its menus is opened
// with the keyboard and its frame read; the program is ended (SIGTERM) and started again, and the
// place its main window comes back to is read, for several places the window manager gave it; the
// boxes of the start are read where they come up. Prints one line per window: its frame, the
// screen it stands on, and whether it lies whole in that screen's free area.
//
//   harvestor_window_places [--harvestor <path>] [--dpi 144] [--size 1024x768] [--panel 0]
//                           [--only windows|restart|boxes]
#include "capture/shell/app/tests/programrun.h"
#include "shared/general/settingskeys.h"
#include "testsupport/desktopwindows.h"
#include "testsupport/owndesktop.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

using testsupport::DesktopWindow;
using testsupport::DesktopWindows;
using testsupport::OwnDesktop;

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

QString rectText(const QRect& r)
{
    return QStringLiteral("%1x%2%3%4%5%6")
        .arg(r.width())
        .arg(r.height())
        .arg(r.x() < 0 ? QString() : QStringLiteral("+"))
        .arg(r.x())
        .arg(r.y() < 0 ? QString() : QStringLiteral("+"))
        .arg(r.y());
}

struct Setup {
    QString harvestor = QStringLiteral(HARVESTOR_PROGRAM);
    int dpi = 144;
    int width = 1024;
    int height = 768;
    int panel = 0;
    QString only;   // "windows", "restart" or "boxes": that part alone
};

class Station {
public:
    Station(const Setup& setup, OwnDesktop& desktop) : m_setup(setup), m_desktop(desktop), m_windows(desktop.display())
    {
        m_folder = testsupport::makeTempFolder(QStringLiteral("station"));
        // Run from a folder of its own: the update notice is read beside the program.
        QDir().mkpath(m_folder + QStringLiteral("/bin"));
        m_program = m_folder + QStringLiteral("/bin/harvestor");
        // A link where the folder's file system allows one, else a copy: the program finds its folder
        // through /proc, which a symbolic link would not change.
        const QString built = QFileInfo(setup.harvestor).absoluteFilePath();
        if (::link(QFile::encodeName(built).constData(), QFile::encodeName(m_program).constData()) != 0 &&
            !QFile::copy(built, m_program))
            m_program = setup.harvestor;
        m_env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_FONT_DPI", "QT_ENABLE_HIGHDPI_SCALING", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR"})
            m_env.remove(QString::fromLatin1(name));
        m_env.insert(QStringLiteral("DISPLAY"), desktop.display());
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("ARVO_VIRTUAL_DEVICES"), QStringLiteral("in:tone:440;out:sink"));
        m_env.insert(QStringLiteral("ARVO_NO_ALSA_CARDS"), QStringLiteral("1"));
        m_env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), m_folder + QStringLiteral("/data"));
    }

    bool seed()
    {
        QDir().mkpath(m_folder + QStringLiteral("/Log1"));
        return programrun::seedOneLog(m_folder + QStringLiteral("/Log1"), QStringLiteral("Studio"), 60,
                                      {DemoLog::wavFormat(44100, 2)}, 44100, 2);
    }

    DesktopWindows& windows() { return m_windows; }
    const QString& programFolder() const { return m_folder; }
    QProcessEnvironment& env() { return m_env; }

    // The program started with `arguments`; false when it does not start.
    bool start(const QStringList& arguments = {})
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(m_env);
        m_process->setWorkingDirectory(m_folder);
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->start(m_program, arguments);
        return m_process->waitForStarted(20000);
    }
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    bool running() const { return m_process && m_process->state() == QProcess::Running; }

    // Ends the program in order (SIGTERM), as a service manager stops it.
    bool stop()
    {
        if (!running())
            return true;
        ::kill(pid_t(pid()), SIGTERM);
        if (m_process->waitForFinished(60000))
            return true;
        m_process->kill();
        m_process->waitForFinished(20000);
        return false;
    }

    // The first window of the program titled `title` (any title when empty) other than `except`, once
    // the window manager has framed it.
    DesktopWindow waitForWindow(const QString& title, const QList<std::uint32_t>& except = {}, int ms = 60000)
    {
        DesktopWindow found;
        testsupport::pollUntil([&] {
            for (const DesktopWindow& w : m_windows.of(pid()))
                if ((title.isEmpty() || w.title == title) && !except.contains(w.id) && !m_windows.frame(w).isEmpty()) {
                    found = w;
                    return true;
                }
            return !running();
        }, ms);
        return found;
    }

    // The window's frame once it has stood still a while (the window manager and the program have
    // stopped moving it), or the last one seen at the deadline.
    QRect settledFrame(const DesktopWindow& w)
    {
        QRect last;
        int same = 0;
        testsupport::pollUntil([&] {
            const QRect now = m_windows.frame(w);
            same = now == last && !now.isEmpty() ? same + 1 : 0;
            last = now;
            return same >= 12;
        }, 15000);
        return last;
    }

    // The screen (1 the left one) a frame's centre stands on, and its free area.
    int screenOf(const QRect& frame) const
    {
        for (int i = 0; i < m_desktop.screenCount(); ++i)
            if (m_desktop.screenRect(i).contains(frame.center()))
                return i + 1;
        return 0;
    }
    QRect freeArea(int screen) const
    {
        return screen > 0 ? m_desktop.screenRect(screen - 1) & m_desktop.workArea() : QRect();
    }

    QString describe(const QRect& frame) const
    {
        const int screen = screenOf(frame);
        const QRect area = freeArea(screen);
        QString inside = area.contains(frame) ? QStringLiteral("inside") : QStringLiteral("OUTSIDE");
        if (!area.contains(frame) && !area.isEmpty())
            inside += QStringLiteral(" (past it by left %1 top %2 right %3 bottom %4)")
                          .arg(qMax(0, area.left() - frame.left()))
                          .arg(qMax(0, area.top() - frame.top()))
                          .arg(qMax(0, frame.right() - area.right()))
                          .arg(qMax(0, frame.bottom() - area.bottom()));
        return QStringLiteral("%1 on monitor %2, %3 its free area %4")
            .arg(rectText(frame))
            .arg(screen)
            .arg(inside, rectText(area));
    }

private:
    Setup m_setup;
    OwnDesktop& m_desktop;
    DesktopWindows m_windows;
    QString m_folder;
    QString m_program;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_process;
};

const QString kMainTitle = SettingsKeys::kCompanyName + QLatin1Char(' ') + SettingsKeys::kProgramTitle;

// A window the main window opens, and the keys that open it there.
struct Opened {
    const char* what;
    QList<std::pair<std::uint32_t, std::uint16_t>> keys;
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
        QList<std::uint32_t> before;
        for (const DesktopWindow& w : station.windows().of(station.pid()))
            before << w.id;
        bool pressed = true;
        for (const auto& [key, modifiers] : o.keys) {
            const DesktopWindow target = station.waitForWindow(kMainTitle);
            station.windows().activate(target);
            testsupport::pollUntil([&] { return station.windows().active() == target.id; }, 10000);
            // The program takes the keys in order: the menu the first opens takes the next.
            pressed = pressed && station.windows().pressKey(target, key, modifiers);
        }
        const DesktopWindow w = !pressed        ? DesktopWindow{}
                                : o.title.isEmpty() ? station.waitForWindow(QString(), before, 20000)
                                                    : station.waitForWindow(o.title, {}, 20000);
        if (!w.id) {
            out() << "  " << o.what << ": did not open" << Qt::endl;
            continue;
        }
        const QRect frame = station.settledFrame(w);
        out() << "  " << o.what << " \"" << w.title << "\" " << station.describe(frame) << Qt::endl;
        station.windows().close(w);
        testsupport::pollUntil([&] { return !station.windows().frame(w).isValid() || station.windows().frame(w).isEmpty(); },
                               20000);
        // A window that asks before it closes (the wizard's Cancel): whatever else opened goes too.
        for (const DesktopWindow& other : station.windows().of(station.pid()))
            if (!before.contains(other.id))
                station.windows().close(other);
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

    Station station(setup, desktop);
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
        const DesktopWindow main = station.waitForWindow(kMainTitle);
        station.settledFrame(main);
        station.windows().moveFrame(main, second.topLeft() + QPoint(31, 41));
        station.settledFrame(main);
        for (int i = 0; i < 8; ++i) {
            station.windows().activate(main);
            testsupport::pollUntil([&] { return station.windows().active() == main.id; }, 10000);
            QList<std::uint32_t> before;
            for (const DesktopWindow& w : station.windows().of(station.pid()))
                before << w.id;
            station.windows().pressKey(main, 's', DesktopWindows::kControl);
            const DesktopWindow w = station.waitForWindow(QString(), before, 20000);
            if (!w.id)
                continue;
            const QRect frame = station.settledFrame(w);
            ++count;
            if (!station.freeArea(2).contains(frame)) {
                ++outside;
                out() << "  Options " << station.describe(frame) << Qt::endl;
            }
            station.windows().close(w);
            testsupport::pollUntil([&] { return station.windows().frame(w).isEmpty(); }, 20000);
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
    {
        QFile notice(station.programFolder() + QStringLiteral("/bin/Updates.rtf"));
        if (notice.open(QIODevice::WriteOnly))
            notice.write("{\\rtf1 {\\b New in this version}\\par Nothing.}");
    }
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
            std::fprintf(stderr, "usage: %s [--harvestor <path>] [--dpi 144] [--size 1024x768] [--panel 0] [--only windows|restart|boxes]\n", argv[0]);
            return 2;
        }
    }
    testsupport::enterSandbox();
    QCoreApplication app(argc, argv);
    return run(setup);
}
