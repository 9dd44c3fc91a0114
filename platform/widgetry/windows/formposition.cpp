// Window positions through RegistryAccess, in twips.
#include "platform/widgetry/windows/formposition.h"

#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/screenarea.h"
#include "platform/widgetry/windows/screenfit.h"
#include "platform/widgetry/windows/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

bool FormPosition::SaveFormPosition(const QString& key, const QWidget* window)
{
    if (!window)
        return false;
    // The normal geometry, so a maximised window comes back to its size when restored down.
    const QRect g = window->isMaximized() || window->isMinimized() ? window->normalGeometry() : window->geometry();
    const int state = window->isMinimized() ? 1 : window->isMaximized() ? 2 : 0;
    bool ok = RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Left"), Twips::fromPixels(g.x()), -1);
    ok = RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Top"), Twips::fromPixels(g.y()), -1) && ok;
    ok = RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Width"), Twips::fromPixels(g.width()), -1) && ok;
    ok = RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Height"), Twips::fromPixels(g.height()), -1) && ok;
    ok = RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("WindowState"), state, -1) && ok;
    return ok;
}

bool FormPosition::RestoreFormPosition(const QString& key, QWidget* window)
{
    if (!window)
        return false;
    constexpr qint32 kMissing = qint32(0x80000000);
    const qint32 left = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Left"), kMissing);
    const qint32 top = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Top"), kMissing);
    const qint32 width = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Width"), kMissing);
    const qint32 height = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Height"), kMissing);
    if (left == kMissing || top == kMissing || width == kMissing || height == kMissing)
        return false;
    QRect g(Twips::toPixels(left), Twips::toPixels(top), Twips::toPixels(width), Twips::toPixels(height));
    if (g.width() <= 0 || g.height() <= 0)
        return false;
    if (QScreen* screen = QGuiApplication::screenAt(g.center()) ? QGuiApplication::screenAt(g.center())
                                                                : QGuiApplication::primaryScreen()) {
        const QRect area = ScreenFit::freeArea(screen);
        if (!area.isEmpty() && !area.intersects(g)) {
            g.setWidth(qMin(g.width(), area.width()));
            g.setHeight(qMin(g.height(), area.height()));
            g.moveTopLeft(ScreenArea::FramePositionInside(g, area));
        }
    }
    window->setGeometry(g);
    const qint32 state = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("WindowState"), 0);
    if (state == 2)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    else if (state == 1)
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
    return true;
}
