// Window positions through RegistryAccess: the inside in twips, the frame's corner in display pixels.
#include "platform/widgetry/windows/formposition.h"

#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/screenarea.h"
#include "platform/widgetry/windows/screenfit.h"
#include "platform/widgetry/windows/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

constexpr qint32 kMissing = qint32(0x80000000);

qint32 readLong(const QString& key, const char* name)
{
    return RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QString::fromLatin1(name), kMissing);
}

bool writeLong(const QString& key, const char* name, qint32 value)
{
    return RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QString::fromLatin1(name), value, -1);
}

}  // namespace

bool FormPosition::SaveFormPosition(const QString& key, const QWidget* window)
{
    if (!window)
        return false;
    // The normal geometry, so a maximised window comes back to its size when restored down.
    const bool normal = !window->isMaximized() && !window->isMinimized();
    const QRect g = normal ? window->geometry() : window->normalGeometry();
    const int state = window->isMinimized() ? 1 : window->isMaximized() ? 2 : 0;
    bool ok = writeLong(key, "Left", Twips::fromPixels(g.x()));
    ok = writeLong(key, "Top", Twips::fromPixels(g.y())) && ok;
    ok = writeLong(key, "Width", Twips::fromPixels(g.width())) && ok;
    ok = writeLong(key, "Height", Twips::fromPixels(g.height())) && ok;
    ok = writeLong(key, "WindowState", state) && ok;
    // The frame's corner as the display shows it, where it is known; a corner stored before would
    // not go with the place just written.
    const std::optional<QRect> frame = normal ? ScreenFit::displayFrame(window) : std::nullopt;
    if (frame) {
        ok = writeLong(key, "FrameLeft", frame->left()) && ok;
        ok = writeLong(key, "FrameTop", frame->top()) && ok;
    } else {
        RegistryAccess::DeleteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("FrameLeft"));
        RegistryAccess::DeleteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("FrameTop"));
    }
    return ok;
}

std::optional<FormPosition::Stored> FormPosition::ReadFormPosition(const QString& key)
{
    const qint32 left = readLong(key, "Left"), top = readLong(key, "Top");
    const qint32 width = readLong(key, "Width"), height = readLong(key, "Height");
    if (left == kMissing || top == kMissing || width == kMissing || height == kMissing)
        return std::nullopt;
    Stored stored;
    stored.inside = QRect(Twips::toPixels(left), Twips::toPixels(top), Twips::toPixels(width), Twips::toPixels(height));
    if (stored.inside.width() <= 0 || stored.inside.height() <= 0)
        return std::nullopt;
    const qint32 frameLeft = readLong(key, "FrameLeft"), frameTop = readLong(key, "FrameTop");
    if (frameLeft != kMissing && frameTop != kMissing)
        stored.frame = QPoint(frameLeft, frameTop);
    stored.state = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("WindowState"), 0);
    return stored;
}

void FormPosition::ApplyFormPosition(const Stored& stored, QWidget* window)
{
    QRect g = stored.inside;
    if (stored.frame) {
        // For now at the frame's corner, in the program's pixels of the screen the corner lies on: the
        // frame itself goes there once it is drawn.
        g.moveTopLeft(ScreenFit::fromDisplay(*stored.frame, ScreenFit::screenAtDisplay(*stored.frame)));
    }
    // A place on no screen (one that is gone) comes onto the nearest one, whole in its free area.
    if (QScreen* screen = ScreenFit::screenNear(g.topLeft())) {
        const QRect area = ScreenFit::freeArea(screen);
        if (!area.isEmpty() && !area.intersects(g)) {
            g.setWidth(qMin(g.width(), area.width()));
            g.setHeight(qMin(g.height(), area.height()));
            g.moveTopLeft(ScreenArea::FramePositionInside(g, area));
        }
    }
    window->setGeometry(g);
    if (stored.state == 2)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    else if (stored.state == 1)
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
}

bool FormPosition::RestoreFormPosition(const QString& key, QWidget* window)
{
    if (!window)
        return false;
    const std::optional<Stored> stored = ReadFormPosition(key);
    if (!stored)
        return false;
    ApplyFormPosition(*stored, window);
    if (stored->state == 0) {
        // Where it was left, to the display's pixel: its frame's corner, or its inside's (an earlier
        // version's store), on the screen it lay on.
        if (stored->frame)
            ScreenFit::placeAtDisplay(window, *stored->frame, false);
        else if (const QScreen* screen = ScreenFit::screenNear(window->geometry().topLeft()))
            ScreenFit::placeAtDisplay(window, ScreenFit::toDisplay(window->geometry().topLeft(), screen), true);
    }
    return true;
}
