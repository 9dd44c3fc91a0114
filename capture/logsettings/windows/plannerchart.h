// The planner's chart (one bar per log of the drive shown) and its scale strip.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QVariantList>
#include <QWidget>

class DiskSpacePlannerModel;

class PlannerChart : public QWidget {
    Q_OBJECT
public:
    PlannerChart(DiskSpacePlannerModel& model, QWidget* parent = nullptr);
    // The geometry the model computes with: this widget's size in twips.
    void updateGeometryOfModel();
    // The least height that shows the three periods' captions and the names under the bars whole.
    int leastHeight() const;

    // A log's name in the strip under the bars: where it stands, what is written (cut when the strip
    // has no room for it whole) and the whole name, which the name's tip shows; its padlock, if any.
    struct NameMark {
        QRect rect;
        QString shown;
        QString whole;
        QRect lock;   // empty: none
    };
    QList<NameMark> nameMarks() const;
    // A period's caption inside bar `index` (the model's bars laid out): where it stands (in its
    // block, or beside it in a free row of its own column), what is written (a shorter form, or
    // cut, where the column is narrower than the caption) and the whole caption, its tip.
    struct TextMark {
        QRect rect;
        QString shown;
        QString whole;
        int period = 0;   // 0 production, 1 standard, 2 archive
    };
    QList<TextMark> captionMarks(int index) const;
    // For the texts-fit check: every text and picture the chart paints, with the tip over it.
    Q_INVOKABLE QVariantList paintedTexts() const;

signals:
    void contextMenuAt(const QPoint& globalPos);
    void doubleClicked();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // What bar `index` draws as lines (the model's bars laid out), each as the pixels it covers: the
    // dotted boundaries between its periods, its base line, and the edges of its frame that texts
    // must keep clear of.
    QList<QRect> separators(int index) const;
    QRect baseLine(int index) const;
    QList<QRect> frameEdges(int index) const;
    void drawBar(QPainter& painter, int index);
    void drawNames(QPainter& painter);
    QPointF twipsOf(const QPointF& pixels) const;

    DiskSpacePlannerModel& m_model;
    bool m_confined = false;
};

class PlannerScale : public QWidget {
    Q_OBJECT
public:
    PlannerScale(DiskSpacePlannerModel& model, QWidget* parent = nullptr);
    void DrawScale();
    // The height its labels need at their font.
    int leastHeight() const;
    // A tick's line and its label, where the strip draws them.
    struct Tick {
        QRect line;
        QString label;
        QRect labelRect;
    };
    QList<Tick> ticks() const;
    // For the texts-fit check: the labels and the tick lines.
    Q_INVOKABLE QVariantList paintedTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DiskSpacePlannerModel& m_model;
    QImage m_image;   // kept between paints
};
