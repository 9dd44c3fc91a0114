// The capture program as built (or an earlier build's) on a desktop of the test's own, its windows
// looked at from outside over X as the window manager shows them (display pixels), and opened as
// the operator opens them, with the keyboard: what the window tests that run the program as a
// process and the measurement of where it puts its windows (harvestor_window_places) share.
#pragma once

#include "capture/shell/app/tests/programrun.h"
#include "shared/general/settingskeys.h"
#include "testsupport/desktopwindows.h"
#include "testsupport/owndesktop.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <memory>
#include <utility>

#include <unistd.h>

namespace windowstation {

using testsupport::DesktopWindow;
using testsupport::DesktopWindows;
using testsupport::OwnDesktop;

inline const QString kMainTitle = SettingsKeys::kCompanyName + QLatin1Char(' ') + SettingsKeys::kProgramTitle;
inline const QString kOptionsTitle = SettingsKeys::kProgramTitle + QStringLiteral(" Settings");

// "WxH+X+Y", as X names a window's place.
inline QString rectText(const QRect& r)
{
    return QStringLiteral("%1x%2%3%4%5%6")
        .arg(r.width())
        .arg(r.height())
        .arg(r.x() < 0 ? QString() : QStringLiteral("+"))
        .arg(r.x())
        .arg(r.y() < 0 ? QString() : QStringLiteral("+"))
        .arg(r.y());
}

// A key and the modifiers held with it (DesktopWindows' masks).
using Key = std::pair<std::uint32_t, std::uint16_t>;

// One station: the program run from a folder of its own (the update notice is read beside it), with
// one log on a virtual sound card, its store and data folders in the sandbox.
class Station {
public:
    Station(const QString& harvestor, OwnDesktop& desktop) : m_desktop(desktop), m_windows(desktop.display())
    {
        m_folder = testsupport::makeTempFolder(QStringLiteral("station"));
        QDir().mkpath(m_folder + QStringLiteral("/bin"));
        m_program = m_folder + QStringLiteral("/bin/harvestor");
        // A link where the folder's file system allows one, else a copy: the program finds its folder
        // through /proc, which a symbolic link would not change.
        const QString built = QFileInfo(harvestor).absoluteFilePath();
        if (::link(QFile::encodeName(built).constData(), QFile::encodeName(m_program).constData()) != 0 &&
            !QFile::copy(built, m_program))
            m_program = harvestor;
        m_env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_FONT_DPI", "QT_ENABLE_HIGHDPI_SCALING", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR"})
            m_env.remove(QString::fromLatin1(name));
        m_env.insert(QStringLiteral("DISPLAY"), desktop.display());
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("ARVO_VIRTUAL_DEVICES"), QStringLiteral("in:tone:440;out:sink"));
        m_env.insert(QStringLiteral("ARVO_NO_ALSA_CARDS"), QStringLiteral("1"));
        m_env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), m_folder + QStringLiteral("/data"));
    }
    ~Station() { stop(); }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // The store with one log, recording WAV from the first sound card.
    bool seed()
    {
        QDir().mkpath(m_folder + QStringLiteral("/Log1"));
        return programrun::seedOneLog(m_folder + QStringLiteral("/Log1"), QStringLiteral("Studio"), 60,
                                      {DemoLog::wavFormat(44100, 2)}, 44100, 2);
    }
    // The update notice beside the program (newer than any the store remembers).
    bool writeUpdateNotice()
    {
        QFile notice(m_folder + QStringLiteral("/bin/Updates.rtf"));
        return notice.open(QIODevice::WriteOnly) && notice.write("{\\rtf1 {\\b New in this version}\\par Nothing.}") > 0;
    }

    DesktopWindows& windows() { return m_windows; }
    QProcessEnvironment& env() { return m_env; }

    // The program started with `arguments`; false when it does not start.
    bool start(const QStringList& arguments = {QStringLiteral("/debug")})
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

    // Ends the program in order (SIGTERM), as a service manager stops it; false when it did not end.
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
    // the window manager has framed it; id 0 past the deadline.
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
    DesktopWindow mainWindow() { return waitForWindow(kMainTitle); }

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

    // Presses `keys` one after another in the main window, given the focus first, as the operator
    // opens a window from its menus; the window that opens (titled `title`, or any that was not there
    // before), once framed; id 0 when none opens.
    DesktopWindow openFromTheMainWindow(const QList<Key>& keys, const QString& title = QString())
    {
        QList<std::uint32_t> before;
        for (const DesktopWindow& w : m_windows.of(pid()))
            before << w.id;
        // The main window has the focus for the first key; the program takes the keys in order, and
        // the menu the first opens takes the next. Keys that reached the program before the window
        // manager gave the main window the focus are lost (a busy machine): a menu they may have
        // left open is closed with Escape and the keys are pressed again, until the deadline.
        constexpr std::uint32_t kEscape = 0xff1b;
        DesktopWindow opened;
        for (int attempt = 0; attempt < 4 && !opened.id && running(); ++attempt) {
            const DesktopWindow main = mainWindow();
            if (attempt > 0)
                for (int i = 0; i < 2; ++i)
                    m_windows.pressKey(main, kEscape);
            m_windows.activate(main);
            testsupport::pollUntil([&] { return m_windows.active() == main.id; }, 10000);
            bool pressed = true;
            for (const auto& [key, modifiers] : keys)
                pressed = pressed && m_windows.pressKey(main, key, modifiers);
            if (!pressed)
                return {};
            opened = title.isEmpty() ? waitForWindow(QString(), before, 15000) : waitForWindow(title, {}, 15000);
        }
        return opened;
    }
    // Closes `w` from its title bar, and whatever else it opened on its way out.
    void close(const DesktopWindow& w, const QList<std::uint32_t>& keep = {})
    {
        m_windows.close(w);
        testsupport::pollUntil([&] { return m_windows.frame(w).isEmpty(); }, 20000);
        for (const DesktopWindow& other : m_windows.of(pid()))
            if (other.title != kMainTitle && !keep.contains(other.id))
                m_windows.close(other);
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

    // A frame, the screen it stands on and whether it lies whole in that screen's free area.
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
        return QStringLiteral("%1 on monitor %2, %3 its free area %4").arg(rectText(frame)).arg(screen).arg(inside, rectText(area));
    }

private:
    OwnDesktop& m_desktop;
    DesktopWindows m_windows;
    QString m_folder;
    QString m_program;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_process;
};

}  // namespace windowstation
