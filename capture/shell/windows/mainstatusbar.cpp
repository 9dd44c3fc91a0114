// The main window's status bar.
#include "capture/shell/windows/mainstatusbar.h"

#include "capture/shell/core/logwindowlayout.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/windows/twips.h"

#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QStatusBar>

MainStatusBar::MainStatusBar(QMainWindow* window, std::function<void()> lockClicked)
    : QObject(window), m_lockClicked(std::move(lockClicked))
{
    const int widths[4] = {2000, 0, 1080, 720};
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel(window);
        m_panels[i]->setObjectName(QStringLiteral("stbInfoBarPanel%1").arg(i + 1));
        m_panels[i]->setMinimumWidth(Twips::toPixels(widths[i]));
        window->statusBar()->addWidget(m_panels[i], i == 1 ? 1 : 0);
    }
    window->statusBar()->setObjectName(QStringLiteral("stbInfoBar"));
    m_panels[0]->setText(QStringLiteral("System Unlocked"));
    m_panels[0]->installEventFilter(this);
    auto* clock = new platform::ClockTimer(this);
    clock->setInterval(1000);
    auto tick = [this] {
        const QDateTime now = platform::Clock::now();
        m_panels[2]->setText(QLocale().toString(now.date(), QLocale::ShortFormat));
        m_panels[3]->setText(QLocale().toString(now.time(), QLocale::ShortFormat));
    };
    connect(clock, &platform::ClockTimer::timeout, this, tick);
    tick();
    clock->start();
}

QLabel* MainStatusBar::Panel(int index) const
{
    return index >= 1 && index <= 4 ? m_panels[index - 1] : nullptr;
}

void MainStatusBar::ShowLocked(bool locked)
{
    m_panels[0]->setText(locked ? QStringLiteral("System Locked") : QStringLiteral("System Unlocked"));
}

void MainStatusBar::FitSecondPanel(int windowWidth)
{
    // It stretches in the status bar's layout; its width is only pinned when the window is wide
    // enough for every panel's minimum.
    const qint32 w = LogWindowLayout::SecondPanelWidth(
        Twips::fromPixels(windowWidth), Twips::fromPixels(m_panels[0]->minimumWidth()),
        Twips::fromPixels(m_panels[2]->sizeHint().width()), Twips::fromPixels(m_panels[3]->sizeHint().width()),
        Twips::kPerPixel);
    if (w >= 0)
        m_panels[1]->setMaximumWidth(Twips::toPixels(w));
}

bool MainStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panels[0] && event->type() == QEvent::MouseButtonRelease) {
        if (m_lockClicked)
            m_lockClicked();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
