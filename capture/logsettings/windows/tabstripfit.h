// A tab strip kept whole in the width a screen gives it: every caption shown in full. Where the tabs
// at the style's spacing are wider than the room (larger fonts on a small display), the space beside
// each caption shrinks, down to a quarter of a line's height, before the strip scrolls.
#pragma once

class QTabWidget;
class TabSpacingStyle;

class TabStripFit {
public:
    explicit TabStripFit(QTabWidget* tabs);

    // Fits the strip into `room` pixels; the width it then takes (no more than the room: the rest
    // is reached with the strip's scroll buttons).
    int fitInto(int room);
    // The space beside each caption now (the style's own unless the strip was too wide for it).
    int spacing() const;

private:
    void useSpacing(int spacing);

    QTabWidget* m_tabs;
    TabSpacingStyle* m_style;   // the bar's own, owned by it
};
