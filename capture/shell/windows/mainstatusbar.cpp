// The main window's status bar.
#include "capture/shell/windows/mainstatusbar.h"

#include "capture/shell/core/logwindowlayout.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/windows/themeicons.h"
#include "platform/widgetry/windows/twips.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QStatusBar>
#include <QStyle>

// Builds four panels and keeps them current: a one-second clock writes the date and time into the
// last two, and ShowLocked writes the lock state into the first. That first panel is a container
// for picture and text, so eventFilter watches all three widgets and turns a mouse release on any
// of them into one lockClicked call. A click does not change the display by itself; the owner must
// call ShowLocked once the state has really changed.
MainStatusBar::MainStatusBar(QMainWindow* window, std::function<void()> lockClicked)
    : QObject(window), m_lockClicked(std::move(lockClicked))
{
    // Minimum widths in twips, turned into pixels below; at 15 twips a pixel, 1080 gives 72. The 0
    // belongs to the second panel, which has no minimum and takes the stretch.
    const int widths[4] = {2000, 0, 1080, 720};
    // The first panel shows the lock state's picture beside its text, from the program's icons.
    m_lockPanel = new QWidget(window);
    m_lockPanel->setObjectName(QStringLiteral("stbInfoBarLockPanel"));
    auto* lockLayout = new QHBoxLayout(m_lockPanel);
    lockLayout->setContentsMargins(0, 0, 0, 0);
    lockLayout->setSpacing(4);
    m_lockPicture = new QLabel(m_lockPanel);
    m_lockPicture->setObjectName(QStringLiteral("imgLockState"));
    lockLayout->addWidget(m_lockPicture);
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel(i == 0 ? m_lockPanel : window);
        m_panels[i]->setObjectName(QStringLiteral("stbInfoBarPanel%1").arg(i + 1));
        if (i == 0) {
            lockLayout->addWidget(m_panels[i], 1);
            m_lockPanel->setMinimumWidth(Twips::toPixels(widths[i]));
            window->statusBar()->addWidget(m_lockPanel);
        } else {
            m_panels[i]->setMinimumWidth(Twips::toPixels(widths[i]));
            window->statusBar()->addWidget(m_panels[i], i == 1 ? 1 : 0);
        }
    }
    window->statusBar()->setObjectName(QStringLiteral("stbInfoBar"));
    // A click anywhere on the first panel, its picture as its text, toggles the lock.
    for (QWidget* w : {static_cast<QWidget*>(m_lockPanel), static_cast<QWidget*>(m_lockPicture),
                       static_cast<QWidget*>(m_panels[0])})
        w->installEventFilter(this);
    // Needs the first label and the picture, so it must stay below the loop that makes the labels.
    ShowLocked(false);
    auto* clock = new platform::ClockTimer(this);
    clock->setInterval(1000);
    auto tick = [this] {
        const QDateTime now = platform::Clock::now();
        m_panels[2]->setText(QLocale().toString(now.date(), QLocale::ShortFormat));
        m_panels[3]->setText(QLocale().toString(now.time(), QLocale::ShortFormat));
    };
    connect(clock, &platform::ClockTimer::timeout, this, tick);
    // Run once by hand, or the date and time would stay empty until the first timeout a second
    // later.
    tick();
    clock->start();
}

QLabel* MainStatusBar::Panel(int index) const
{
    // Panels are numbered from 1 but stored from 0: 1 gives m_panels[0], 4 gives m_panels[3],
    // while 0 and 5 give nullptr.
    return index >= 1 && index <= 4 ? m_panels[index - 1] : nullptr;
}

void MainStatusBar::ShowLocked(bool locked)
{
    m_panels[0]->setText(locked ? QStringLiteral("System Locked") : QStringLiteral("System Unlocked"));
    // Must be set before showLockPicture, which chooses the icon by this key.
    m_lockImageKey = locked ? QStringLiteral("LOCKED") : QStringLiteral("UNLOCKED");
    m_lockPicture->setToolTip(m_panels[0]->text());
    m_lockPicture->setAccessibleName(m_panels[0]->text());
    showLockPicture();
}

// The picture at the style's small icon size, which grows with a desktop's dots per inch.
void MainStatusBar::showLockPicture()
{
    const int size = m_lockPicture->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, m_lockPicture);
    const char* name = m_lockImageKey == QLatin1String("LOCKED") ? ThemeIcons::kLock : ThemeIcons::kUnlock;
    m_lockPicture->setPixmap(ThemeIcons::icon(name).pixmap(size, size));
}

void MainStatusBar::FitSecondPanel(int windowWidth)
{
    // It stretches in the status bar's layout; its width is only pinned when the window is wide
    // enough for every panel's minimum.
    const qint32 w = LogWindowLayout::SecondPanelWidth(
        Twips::fromPixels(windowWidth), Twips::fromPixels(m_lockPanel->minimumWidth()),
        Twips::fromPixels(m_panels[2]->sizeHint().width()), Twips::fromPixels(m_panels[3]->sizeHint().width()),
        Twips::kPerPixel);
    // A negative width means there is no room to pin, and the maximum set by an earlier call stays
    // as it was.
    if (w >= 0)
        m_panels[1]->setMaximumWidth(Twips::toPixels(w));
}

bool MainStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    const bool lockPanel = watched == m_lockPanel || watched == m_lockPicture || watched == m_panels[0];
    if (lockPanel && event->type() == QEvent::MouseButtonRelease) {
        if (m_lockClicked)
            m_lockClicked();
        // Ends the event here. A release on the picture or text would otherwise pass on to the
        // container, which is watched too, and toggle the lock a second time.
        return true;
    }
    // A new style can have another small icon size, so the pixmap is made again; the event still
    // goes on to the label.
    if (watched == m_lockPicture && event->type() == QEvent::StyleChange)
        showLockPicture();
    return QObject::eventFilter(watched, event);
}
