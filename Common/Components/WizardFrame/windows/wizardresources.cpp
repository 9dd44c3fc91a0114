// String table and pictures of the wizard frame, drawn in code.
#include "Common/Components/WizardFrame/windows/wizardresources.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace WizardResources {

QString text(int id)
{
    // The table is built on the first call and kept. The ampersand in a caption marks its shortcut
    // letter.
    static const QHash<int, QString> table{
        {1, QStringLiteral("&Cancel")},
        {3, QStringLiteral("&Next >")},
        {4, QStringLiteral("< &Back")},
        {5, QStringLiteral("&Help")},
        {11, QStringLiteral("Cancel this configuration process")},
        {13, QStringLiteral("Take it to the next step")},
        {14, QStringLiteral("Go to the previous page")},
        {15, QStringLiteral("Access the Help system for information on using this wizard")},
        {1001, QStringLiteral("&Skip this screen in future")},
    };
    return table.value(id);
}

namespace {

QPixmap headerIcon()
{
    QPixmap pm(45, 45);
    // A new pixmap has undefined contents, and the rounded square leaves a margin and its corners
    // uncovered. The side banner needs no such fill because its gradient covers the whole picture.
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 45, 45);
    g.setColorAt(0, QColor(40, 90, 170));
    g.setColorAt(1, QColor(10, 40, 100));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(3, 3, 39, 39), 6, 6);
    // A wand with a star: the wizard's mark.
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 34), QPointF(28, 18));
    QPainterPath star;
    const QPointF c(31, 14);
    // Ten points, 36 degrees apart, alternate between radius 8 and radius 3. The angle starts at
    // minus a quarter turn, which is upwards because y grows downwards: point 0 lies at (31, 6),
    // point 1 near (32.8, 11.6).
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2) ? 3.0 : 8.0;
        const double a = i * 3.14159265 / 5 - 3.14159265 / 2;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        // The first point must be a move, or the outline would begin with a line from the origin.
        i ? star.lineTo(pt) : star.moveTo(pt);
    }
    star.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 210, 60));
    p.drawPath(star);
    return pm;
}

QPixmap sideBanner()
{
    QPixmap pm(132, 297);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, 297);
    g.setColorAt(0, QColor(30, 80, 160));
    g.setColorAt(1, QColor(5, 25, 70));
    p.fillRect(pm.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 60), 2));
    // The rings have radii 30, 52 and so on up to 140; whatever passes the picture's edge is
    // clipped.
    for (int i = 0; i < 6; ++i)
        p.drawEllipse(QPointF(20, 260), 30 + i * 22, 30 + i * 22);
    return pm;
}

}  // namespace

QPixmap bitmap(int id)
{
    if (id == 101) {
        // Drawn on the first request, because a QPixmap needs the GUI application to exist
        // already, which a namespace-level object could not rely on.
        static const QPixmap icon = headerIcon();
        return icon;
    }
    if (id == 102) {
        static const QPixmap banner = sideBanner();
        return banner;
    }
    return QPixmap();
}

}  // namespace WizardResources
