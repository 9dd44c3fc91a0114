// The etched bands of the wizard frame.
#include "Common/Components/WizardFrame/windows/etchedband.h"

#include <QPainter>

// Fills itself with the palette role's colour and draws a two-pixel etched line from x 0 to the
// set end; the setters store their value and request a repaint.
EtchedBand::EtchedBand(QPalette::ColorRole background, int lineY, QWidget* parent) : QWidget(parent), m_lineY(lineY)
{
    setBackgroundRole(background);
    setAutoFillBackground(true);
}

void EtchedBand::setLineEnd(int x)
{
    m_lineEnd = x;
    update();
}

void EtchedBand::setLineY(int y)
{
    m_lineY = y;
    update();
}

void EtchedBand::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(0, m_lineY, m_lineEnd, m_lineY);
    p.setPen(Qt::white);
    p.drawLine(0, m_lineY + 1, m_lineEnd, m_lineY + 1);
}
