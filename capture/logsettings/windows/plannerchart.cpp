// The planner's chart and scale strip.
#include "capture/logsettings/windows/plannerchart.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QPainter>

#include <cmath>

#include "capture/logsettings/core/diskspaceplannermodel.h"
#include "capture/logsettings/core/plannernamestrip.h"
#include "capture/logsettings/windows/periodframes.h"
#include "platform/widgetry/windows/themeicons.h"
#include "shared/logmodel/clog.h"

namespace {
const QColor kBackground(128, 128, 128);

int px(double twips, double tpp)
{
    return int(std::nearbyint(twips / tpp));
}

QFont captionFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    return font;
}

QFont nameFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    font.setBold(true);
    return font;
}

// The padlock "LOCK": 16 x 16, the same picture as the planner's lock button (one icon family).
QPixmap lockImage()
{
    return ThemeIcons::icon(ThemeIcons::kLock).pixmap(16, 16);
}
}

PlannerChart::PlannerChart(DiskSpacePlannerModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("picSliders"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
}

void PlannerChart::updateGeometryOfModel()
{
    // The names stand 3 pixels under their bars with room below them: the strip grows with their
    // font's line (a larger desktop font, a face with taller lines), never onto the chart's edge.
    m_model.setNameStripPixels(QFontMetrics(nameFont()).height() + 6);
    m_model.setChartGeometry(width() * 15, height() * 15);
}

int PlannerChart::leastHeight() const
{
    // A caption line in each third of a bar with the blocks' bevels around it, and the names' strip.
    return 3 * (QFontMetrics(captionFont()).height() + 10) + QFontMetrics(nameFont()).height() + 6;
}

void PlannerChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateGeometryOfModel();
    update();
}

QPointF PlannerChart::twipsOf(const QPointF& pixels) const
{
    return QPointF(pixels.x() * m_model.twipsPerPixelX(), pixels.y() * m_model.twipsPerPixelY());
}

void PlannerChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    if (m_model.DriveLogCount() < 1)
        return;
    m_model.layoutBars();
    for (int i = 0; i < m_model.DriveLogCount(); ++i)
        drawBar(painter, i);
    // The names last, over every bar: a name that needs more room than its bar never loses its end
    // under the next bar.
    drawNames(painter);
}

void PlannerChart::drawBar(QPainter& painter, int index)
{
    const PlannedLog& bar = m_model.DriveLogs().at(index);
    if (!bar.Log || m_model.DiskCapacity() <= 0)
        return;
    const double tx = m_model.twipsPerPixelX(), ty = m_model.twipsPerPixelY();
    auto X = [tx](double t) { return px(t, tx); };
    auto Y = [ty](double t) { return px(t, ty); };
    // A clip region in twips: right and bottom edges excluded.
    auto clip = [&](double l, double t, double r, double b) {
        painter.setClipRect(QRect(QPoint(X(l), Y(t)), QPoint(X(r) - 1, Y(b) - 1)));
    };
    // A filled rectangle between two corners, both included.
    auto fill = [&](double l, double t, double r, double b, const QColor& colour) {
        painter.fillRect(QRect(QPoint(X(l), Y(t)), QPoint(X(r), Y(b))), colour);
    };
    const double left = bar.Left, top = bar.Top, right = bar.Right;
    // The bar's frame holds the name strip under it, as tall as the names need.
    const double fullBottom = bar.Bottom + m_model.nameStripPixels() * ty;
    const double pe = bar.ProductionEnd, se = bar.StandardEnd;

    clip(left, top, right, fullBottom);
    const QColor base = bar.Log->logNum() % 2 == 0 ? QColor(190, 190, 190) : QColor(220, 220, 220);
    fill(left, top, right - 15, fullBottom - 15, base);
    PeriodFrames::DrawBarBevel(painter, left, top, right - left, fullBottom - top, tx, ty);
    painter.setClipping(false);

    const double bottom = bar.Bottom;
    const double h = bottom - top;
    if (pe - left > 12 * tx) {
        clip(left, top, pe, bottom);
        fill(left + 8 * tx, top + 8 * ty, pe - 5 * tx, top + h / 3 - 6 * ty, PeriodFrames::fill(0));
        painter.setClipping(false);
    }
    PeriodFrames::DrawPeriodBlock(painter, 0, std::nearbyint(left + 3 * tx), std::nearbyint(top + 3 * ty),
                                  std::nearbyint(pe - left - 3 * tx), std::nearbyint(h / 3 - 3 * ty), tx, ty);
    if (se - pe > 0) {
        clip(pe, top, se, bottom);
        fill(pe + 5 * tx, top + h / 3 + 5 * ty, se - 5 * tx, top + 2 * h / 3 - 6 * ty, PeriodFrames::fill(1));
        painter.setClipping(false);
        PeriodFrames::DrawPeriodBlock(painter, 1, pe, std::nearbyint(top + h / 3), se - pe, std::nearbyint(h / 3), tx, ty);
    }
    if (right - se > 0) {
        clip(se, top, right, bottom);
        fill(se + 5 * tx, top + 2 * h / 3 + 5 * ty, right - 5 * tx, bottom - 5 * ty, PeriodFrames::fill(2));
        painter.setClipping(false);
        PeriodFrames::DrawPeriodBlock(painter, 2, std::nearbyint(se + tx), std::nearbyint(top + 2 * h / 3),
                                      std::nearbyint(right - se - 3 * tx), std::nearbyint(h / 3), tx, ty);
    }
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    for (const QRect& line : separators(index))
        painter.drawLine(line.topLeft(), line.bottomRight());

    // Period captions: plain text, each inside its bar (see captionMarks).
    painter.setFont(captionFont());
    painter.setPen(Qt::black);
    const QFontMetrics metrics(captionFont());
    for (const TextMark& mark : captionMarks(index))
        painter.drawText(QPoint(mark.rect.left(), mark.rect.top() + metrics.ascent()), mark.shown);
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    const QRect line = baseLine(index);
    painter.drawLine(line.topLeft(), line.bottomRight());
}

QList<QRect> PlannerChart::separators(int index) const
{
    const PlannedLog& bar = m_model.DriveLogs().at(index);
    const double tx = m_model.twipsPerPixelX(), ty = m_model.twipsPerPixelY();
    const int top = px(bar.Top + 2 * ty, ty), bottom = px(bar.Bottom - 2 * ty, ty);
    // A boundary gets its dotted line only when the period after it holds something.
    QList<QRect> lines;
    if (bar.StandardEnd != bar.Right)
        lines.append(QRect(QPoint(px(bar.StandardEnd, tx), top), QPoint(px(bar.StandardEnd, tx), bottom)));
    if (bar.ProductionEnd != bar.StandardEnd)
        lines.append(QRect(QPoint(px(bar.ProductionEnd, tx), top), QPoint(px(bar.ProductionEnd, tx), bottom)));
    return lines;
}

QRect PlannerChart::baseLine(int index) const
{
    const PlannedLog& bar = m_model.DriveLogs().at(index);
    const double tx = m_model.twipsPerPixelX(), ty = m_model.twipsPerPixelY();
    return QRect(QPoint(px(bar.Left + 3 * tx, tx), px(bar.Bottom, ty)), QPoint(px(bar.Right - 3 * tx, tx), px(bar.Bottom, ty)));
}

QList<QRect> PlannerChart::frameEdges(int index) const
{
    // The bar's sunken frame, three pixels wide, around the bar and its name strip. Beside the
    // strip only its bottom counts: the names are written last, over the sides of the narrow bars
    // they reach across.
    const PlannedLog& bar = m_model.DriveLogs().at(index);
    const double tx = m_model.twipsPerPixelX(), ty = m_model.twipsPerPixelY();
    const QRect outer(QPoint(px(bar.Left, tx), px(bar.Top, ty)),
                      QPoint(px(bar.Right, tx) - 1, px(bar.Bottom + m_model.nameStripPixels() * ty, ty) - 1));
    const int sides = px(bar.Bottom, ty) - outer.top();
    return {QRect(outer.left(), outer.top(), outer.width(), 3), QRect(outer.left(), outer.bottom() - 2, outer.width(), 3),
            QRect(outer.left(), outer.top(), 3, sides), QRect(outer.right() - 2, outer.top(), 3, sides)};
}

QList<PlannerChart::TextMark> PlannerChart::captionMarks(int index) const
{
    QList<TextMark> marks;
    const PlannedLog& bar = m_model.DriveLogs().at(index);
    if (!bar.Log || m_model.DiskCapacity() <= 0)
        return marks;
    const double tx = m_model.twipsPerPixelX(), ty = m_model.twipsPerPixelY();
    const QFontMetrics metrics(captionFont());
    const double left = bar.Left, right = bar.Right, h = bar.Bottom - bar.Top;
    const double production = bar.ProductionEnd, standard = bar.StandardEnd;
    // The blocks as drawBar draws them: a caption in its block keeps one pixel clear of the block's
    // three-pixel bevel.
    const int blockX[3] = {px(std::nearbyint(left + 3 * tx), tx), px(production, tx), px(std::nearbyint(standard + tx), tx)};
    const int blockW[3] = {px(std::nearbyint(production - left - 3 * tx), tx), px(standard - production, tx),
                           px(std::nearbyint(right - standard - 3 * tx), tx)};
    // Inside the bar's bevel and inside the chart: a caption never runs over the bar's edges into
    // its neighbours, nor past the chart's right edge where an over-capacity bar runs on.
    const int innerLeft = px(left + 3 * tx, tx);
    const int innerRight = qMin(px(right - 3 * tx, tx) - 1, width() - 2);
    // Each period has its column, the stretch of the bar between the dotted boundaries, and its row,
    // a third of the bar's height: its block stands where the two meet, and the column's other rows
    // are free. A caption keeps to its own column (four pixels clear of the boundaries, which cross
    // every row), so it is never read as a neighbour's.
    const int boundary[2] = {px(production, tx), px(standard, tx)};
    auto rowTop = [&](int row) { return px(bar.Top + row * h / 3, ty); };
    auto rowBottom = [&](int row) { return px(bar.Top + (row + 1) * h / 3, ty); };
    // The free row of each period's column where its caption stands beside its block: the one next
    // to the block's (below it, the archive's above it).
    static constexpr int kBeside[3] = {1, 2, 1};
    for (int p = 0; p < 3; ++p) {
        const QString whole = m_model.periodLabel(DiskSpacePlannerModel::periodHours(*bar.Log, p));
        // A caption taller than its third would run over the captions above and below it.
        if (whole.isEmpty() || rowBottom(p) - rowTop(p) < metrics.height() || innerRight <= innerLeft)
            continue;
        const int blockLeft = blockX[p], blockRight = blockX[p] + qMax(0, blockW[p]);
        // Inside its block, clear of the block's bevel; beside the block, the width of its column.
        const QRect inBlock(QPoint(qMax(blockLeft + 4, innerLeft), 0), QPoint(qMin(blockRight - 5, innerRight), 0));
        const QRect inColumn(QPoint(p == 0 ? innerLeft : qMax(boundary[p - 1] + 4, innerLeft), 0),
                             QPoint(p == 2 ? innerRight : qMin(boundary[p] - 4, innerRight), 0));
        // The whole caption in its block, else a shorter form of it there ("288 h", then "288"),
        // else the same beside the block in a free row of its column (a few pixels wider than the
        // block's inside), else cut in the wider of the two; the whole caption is the tip over it.
        TextMark mark;
        mark.whole = whole;
        mark.period = p;
        QRect room;
        int row = p;
        const QStringList forms = QStringList{whole} + DiskSpacePlannerModel::shorterPeriodLabels(whole);
        for (const bool beside : {false, true}) {
            for (const QString& form : forms) {
                if (mark.shown.isEmpty() && (beside ? inColumn : inBlock).width() >= metrics.horizontalAdvance(form)) {
                    mark.shown = form;
                    room = beside ? inColumn : inBlock;
                    row = beside ? kBeside[p] : p;
                }
            }
        }
        if (mark.shown.isEmpty()) {
            const bool beside = inColumn.width() > inBlock.width();
            room = beside ? inColumn : inBlock;
            row = beside ? kBeside[p] : p;
            mark.shown = metrics.elidedText(whole, Qt::ElideRight, qMax(0, room.width()));
            if (mark.shown.size() < 2)
                continue;   // not even a letter and the ellipsis
        }
        const int width = metrics.horizontalAdvance(mark.shown);
        const int x = room.left() + (room.width() - width) / 2;
        const int y = (rowTop(row) + rowBottom(row)) / 2 - metrics.height() / 2;
        mark.rect = QRect(x, y, width, metrics.height());
        marks.append(mark);
    }
    return marks;
}

QList<PlannerChart::NameMark> PlannerChart::nameMarks() const
{
    QList<NameMark> marks;
    if (m_model.DriveLogCount() < 1 || m_model.DiskCapacity() <= 0)
        return marks;
    m_model.layoutBars();
    const double tx = m_model.twipsPerPixelX(), ty = m_model.twipsPerPixelY();
    const QFontMetrics metrics(nameFont());
    const QSize lockSize = lockImage().size();
    // The names of the bars that start inside the chart, each 4 px in from its bar where there is room.
    QList<PlannerNameStrip::Entry> entries;
    QList<const PlannedLog*> bars;
    for (const PlannedLog& bar : m_model.DriveLogs()) {
        if (!bar.Log || px(bar.Left, tx) >= width())
            continue;
        const QString name = bar.Log->Name();
        // Each name's room ends where the next bar begins (set below), the last one's at the chart's edge.
        if (!entries.isEmpty())
            entries.last().barEnd = px(bar.Left, tx);
        entries.append({px(bar.Left + 4 * tx, tx), metrics.horizontalAdvance(name),
                        m_model.showsLock(bar) ? lockSize.width() : 0, width(),
                        metrics.horizontalAdvance(name.left(1) + QChar(0x2026))});
        bars.append(&bar);
    }
    const QList<PlannerNameStrip::Place> places = PlannerNameStrip::Lay(entries, width());
    for (int i = 0; i < places.size(); ++i) {
        const PlannerNameStrip::Place& place = places[i];
        if (place.hidden)
            continue;
        const int y = px(bars[i]->Bottom + 3 * ty, ty);
        NameMark mark;
        mark.whole = bars[i]->Log->Name();
        mark.shown = place.cut ? metrics.elidedText(mark.whole, Qt::ElideRight, place.nameRoom) : mark.whole;
        mark.rect = QRect(place.x, y, place.nameRoom, metrics.height());
        if (place.lockX >= 0)
            mark.lock = QRect(QPoint(place.lockX, y), lockSize);
        marks.append(mark);
    }
    return marks;
}

void PlannerChart::drawNames(QPainter& painter)
{
    painter.setClipping(false);
    painter.setFont(nameFont());
    painter.setPen(Qt::black);
    const QFontMetrics metrics(nameFont());
    const QPixmap lock = lockImage();
    for (const NameMark& mark : nameMarks()) {
        if (!mark.lock.isEmpty())
            painter.drawPixmap(mark.lock.topLeft(), lock);
        painter.drawText(QPoint(mark.rect.left(), mark.rect.top() + metrics.ascent()), mark.shown);
    }
}

QVariantList PlannerChart::paintedTexts() const
{
    QVariantList items;
    if (m_model.DriveLogCount() >= 1 && m_model.DiskCapacity() > 0) {
        m_model.layoutBars();
        for (int i = 0; i < m_model.DriveLogCount(); ++i) {
            for (const TextMark& mark : captionMarks(i))
                items.append(QVariantMap{{QStringLiteral("text"), mark.shown},
                                         {QStringLiteral("whole"), mark.whole},
                                         {QStringLiteral("rect"), mark.rect},
                                         {QStringLiteral("tip"), mark.whole}});
        }
    }
    if (m_model.DiskCapacity() > 0) {
        // The lines the texts keep clear of: the dotted period boundaries, the base lines and the
        // bars' frames.
        auto line = [&items](const char* what, const QRect& rect) {
            items.append(QVariantMap{{QStringLiteral("line"), QLatin1String(what)}, {QStringLiteral("rect"), rect}});
        };
        for (int i = 0; i < m_model.DriveLogCount(); ++i) {
            if (!m_model.DriveLogs().at(i).Log)
                continue;
            for (const QRect& rect : separators(i))
                line("dotted period boundary", rect);
            line("base line", baseLine(i));
            for (const QRect& rect : frameEdges(i))
                line("bar frame", rect);
        }
    }
    for (const NameMark& mark : nameMarks()) {
        items.append(QVariantMap{{QStringLiteral("text"), mark.shown},
                                 {QStringLiteral("whole"), mark.whole},
                                 {QStringLiteral("rect"), mark.rect},
                                 {QStringLiteral("tip"), mark.whole}});
        if (!mark.lock.isEmpty())
            items.append(QVariantMap{{QStringLiteral("picture"), QStringLiteral("LOCK")},
                                     {QStringLiteral("rect"), mark.lock}});
    }
    return items;
}

bool PlannerChart::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        for (const NameMark& mark : nameMarks()) {
            if (mark.rect.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), mark.whole, this, mark.rect);
                return true;
            }
        }
        for (int i = 0; i < m_model.DriveLogCount(); ++i) {
            for (const TextMark& mark : captionMarks(i)) {
                if (mark.shown != mark.whole && mark.rect.contains(help->pos())) {
                    QToolTip::showText(help->globalPos(), mark.whole, this, mark.rect);
                    return true;
                }
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void PlannerChart::mousePressEvent(QMouseEvent* event)
{
    const QPointF t = twipsOf(event->position());
    const int button = event->button() == Qt::RightButton ? 2 : event->button() == Qt::LeftButton ? 1 : 4;
    const bool drag = m_model.press(button, t.x(), t.y());
    if (button == 2) {
        emit contextMenuAt(event->globalPosition().toPoint());
        return;
    }
    if (drag) {
        // The pointer stays inside the chart while a boundary is dragged.
        grabMouse();
        m_confined = true;
    }
}

void PlannerChart::mouseMoveEvent(QMouseEvent* event)
{
    QPointF pos = event->position();
    if (m_confined) {
        pos.setX(qBound(1.0, pos.x(), double(width() - 2)));
        pos.setY(qBound(1.0, pos.y(), double(height() - 2)));
    }
    const QPointF t = twipsOf(pos);
    switch (m_model.pointerMove(t.x(), t.y())) {
    case DiskSpacePlannerModel::Pointer::SizeWE: setCursor(Qt::SizeHorCursor); break;
    case DiskSpacePlannerModel::Pointer::Default: setCursor(Qt::ArrowCursor); break;
    case DiskSpacePlannerModel::Pointer::Unchanged: break;
    }
}

void PlannerChart::mouseReleaseEvent(QMouseEvent*)
{
    m_model.release();
    setCursor(Qt::ArrowCursor);
    if (m_confined) {
        releaseMouse();
        m_confined = false;
    }
}

void PlannerChart::mouseDoubleClickEvent(QMouseEvent*)
{
    emit doubleClicked();
}

PlannerScale::PlannerScale(DiskSpacePlannerModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("picDSRScale"));
}

namespace {
QFont scaleFont()
{
    QFont font(QStringLiteral("Terminal"));
    font.setPointSize(6);
    font.setBold(true);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}
}

int PlannerScale::leastHeight() const
{
    // Its labels, a pixel under the top, above the chart: 13 pixels as designed, more for a
    // larger font.
    return qMax(13, 1 + QFontMetrics(scaleFont()).height() + 1);
}

QList<PlannerScale::Tick> PlannerScale::ticks() const
{
    QList<Tick> ticks;
    const QFontMetrics metrics(scaleFont());
    const int h = height();
    for (const auto& tick : m_model.scaleTicks(width() * 15)) {
        const int x = qMin(int(std::nearbyint(tick.x / 15.0)), width() - 1);
        Tick t;
        t.line = QRect(QPoint(x, h / 2), QPoint(x, h - 1));
        t.label = tick.label;
        if (!tick.label.isEmpty())
            t.labelRect = QRect(x + 2, 1, metrics.horizontalAdvance(tick.label), metrics.height());
        ticks.append(t);
    }
    return ticks;
}

void PlannerScale::DrawScale()
{
    QImage image(size(), QImage::Format_ARGB32);
    image.fill(palette().color(QPalette::Window));
    QPainter painter(&image);
    painter.setFont(scaleFont());
    painter.setPen(Qt::black);
    const QFontMetrics metrics(scaleFont());
    for (const Tick& tick : ticks()) {
        painter.drawLine(tick.line.topLeft(), tick.line.bottomRight());
        if (!tick.label.isEmpty())
            painter.drawText(QPoint(tick.labelRect.left(), tick.labelRect.top() + metrics.ascent()), tick.label);
    }
    painter.end();
    m_image = image;
    update();
}

QVariantList PlannerScale::paintedTexts() const
{
    QVariantList items;
    for (const Tick& tick : ticks()) {
        items.append(QVariantMap{{QStringLiteral("line"), QStringLiteral("tick")}, {QStringLiteral("rect"), tick.line}});
        if (!tick.label.isEmpty())
            items.append(QVariantMap{{QStringLiteral("text"), tick.label}, {QStringLiteral("rect"), tick.labelRect}});
    }
    return items;
}

void PlannerScale::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.drawImage(0, 0, m_image);
}

void PlannerScale::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    DrawScale();
}
