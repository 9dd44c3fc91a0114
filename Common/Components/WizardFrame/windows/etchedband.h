// A band of the wizard frame (header or buttons): a background colour and a grey-over-white etched line.
#pragma once

#include <QWidget>

class EtchedBand : public QWidget {
    Q_OBJECT
public:
    // lineY: the grey line's y in pixels (the white one lies one pixel below).
    EtchedBand(QPalette::ColorRole background, int lineY, QWidget* parent = nullptr);
    void setLineEnd(int x);   // pixels
    int lineEnd() const { return m_lineEnd; }
    void setLineY(int y);     // pixels: the frame places it at its font's scale
    int lineY() const { return m_lineY; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_lineY;
    int m_lineEnd = 0;
};
