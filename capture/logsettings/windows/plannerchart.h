// The planner's chart (one bar per log of the drive shown) and its scale strip.
#pragma once

#include <QWidget>

class DiskSpacePlannerModel;

class PlannerChart : public QWidget {
    Q_OBJECT
public:
    PlannerChart(DiskSpacePlannerModel& model, QWidget* parent = nullptr);
    // The geometry the model computes with: this widget's size in twips.
    void updateGeometryOfModel();

signals:
    void contextMenuAt(const QPoint& globalPos);
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void drawBar(QPainter& painter, int index);
    QPointF twipsOf(const QPointF& pixels) const;

    DiskSpacePlannerModel& m_model;
    bool m_confined = false;
};

class PlannerScale : public QWidget {
    Q_OBJECT
public:
    PlannerScale(DiskSpacePlannerModel& model, QWidget* parent = nullptr);
    void DrawScale();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DiskSpacePlannerModel& m_model;
    QImage m_image;   // kept between paints
};
