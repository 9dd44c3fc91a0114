// A vertical input level meter: a bar of lit segments from the bottom, 0 to 100, green then amber
// then red, on black. The log window sets its level; the silence marker reads its top and height.
#pragma once

#include <QWidget>

class LevelMeterBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Level READ Level WRITE setLevel)
public:
    static constexpr int kSegments = 20;
    static constexpr int kAmberFrom = 14;   // segments from the bottom, 0-based
    static constexpr int kRedFrom = 18;

    explicit LevelMeterBar(QWidget* parent = nullptr);

    int Level() const { return m_level; }
    // 0..100; values outside are clamped.
    void setLevel(int level);
    // Segments lit for the current level.
    int litSegments() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_level = 0;
};
