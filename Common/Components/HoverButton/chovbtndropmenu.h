// Options of a hover button's drop-menu part; the button reads them at each paint and mouse event.
#pragma once

#include "Common/Components/HoverButton/hovertypes.h"

#include <QObject>

class cHovBtnDropMenu : public QObject {
    Q_OBJECT
public:
    qint32 DropMenuPos() const { return m_pos; }   // stored only: the part is always at the right edge
    void setDropMenuPos(qint32 v) { m_pos = v; }
    bool DrawSepLine() const { return m_sep; }
    void setDrawSepLine(bool v) { m_sep = v; }
    bool DrawHoverSepLine() const { return m_hoverSep; }
    void setDrawHoverSepLine(bool v) { m_hoverSep = v; }
    bool DrawDownSepLine() const { return m_downSep; }
    void setDrawDownSepLine(bool v) { m_downSep = v; }
    qint32 DropArrowWidth() const { return m_arrowWidth; }   // pixels
    void setDropArrowWidth(qint32 v) { m_arrowWidth = v; }

private:
    qint32 m_pos = hbRight;
    bool m_sep = false;
    bool m_hoverSep = true;
    bool m_downSep = true;
    qint32 m_arrowWidth = 12;
};
