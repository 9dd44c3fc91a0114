// The tab strip's spacing: a style that answers the space beside a tab's caption as it is told.
#include "capture/logsettings/windows/tabstripfit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QProxyStyle>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

// The application's style for the bar, but for the space beside a tab's caption when one is set.
class TabSpacingStyle : public QProxyStyle {
public:
    int spacing = -1;   // -1: the style's own

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TabBarTabHSpace && spacing >= 0)
            return spacing;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

TabStripFit::TabStripFit(QTabWidget* tabs) : m_tabs(tabs), m_style(new TabSpacingStyle)
{
    m_style->setParent(tabs->tabBar());
    tabs->tabBar()->setStyle(m_style);
}

int TabStripFit::spacing() const
{
    return m_style->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, m_tabs->tabBar());
}

void TabStripFit::useSpacing(int spacing)
{
    if (m_style->spacing == spacing)
        return;
    m_style->spacing = spacing;
    // The bar measures its tabs again, as after any change of its style.
    QEvent changed(QEvent::StyleChange);
    QCoreApplication::sendEvent(m_tabs->tabBar(), &changed);
}

int TabStripFit::fitInto(int room)
{
    QTabBar* bar = m_tabs->tabBar();
    m_tabs->setUsesScrollButtons(false);
    useSpacing(-1);
    int whole = bar->sizeHint().width();
    if (whole > room) {
        int tabs = 0;
        for (int i = 0; i < bar->count(); ++i)
            tabs += bar->isTabVisible(i) ? 1 : 0;
        const int own = spacing();
        const int least = std::min(own, std::max(2, QFontMetrics(bar->font()).height() / 4));
        const int less = (whole - room + std::max(tabs, 1) - 1) / std::max(tabs, 1);
        useSpacing(std::max(least, own - less));
        whole = bar->sizeHint().width();
    }
    m_tabs->setUsesScrollButtons(whole > room);
    return std::min(whole, room);
}
