// Whether every text a window shows fits the room it is given: a label (or the part of it a sibling
// covers), button, check box, radio button, group box title, tab, combo box entry, line edit text
// or placeholder, spin box value, list, tree or table cell and header section that the window cuts
// off (or elides) is reported with the widget and the text. A path elided in the middle passes when
// its tip is the whole path. Content of a scroll area counts as reached by scrolling, except where
// the window sizes it itself (the windows of an MDI area, a page its area resizes).
#pragma once

#include <QList>

#include <functional>
#include <QString>
#include <QStringList>

class QWidget;

namespace testsupport {

// One text that does not fit: where it stands (the widget's named ancestors from the window down,
// then the widget), the text itself, and the room it needs against the room it has.
struct ClippedText {
    QString widget;
    QString text;
    QString detail;
};

// Lays a window out as showing it would (pending resize events, layout requests), without showing
// it: what a screenshot and the check must see.
void settleLayout(QWidget* window);

// The visible texts of `window` and everything under it that do not fit at the fonts the widgets
// have now. The window's layouts are brought up to date first.
QList<ClippedText> clippedTexts(QWidget* window);

// clippedTexts at the window's own fonts and as a desktop with 25 % larger fonts shows it: the
// application's font and every font a widget set for itself 25 % larger (the fonts and the window's
// size are put back afterwards), one line per finding naming the window, the font size, the widget
// and the text. Empty when every text fits at both sizes. `atLargerFont` sees the window laid out
// at the larger fonts (a screenshot of it).
QStringList textFitFindings(QWidget* window, const QString& windowName,
                            const std::function<void(QWidget*)>& atLargerFont = {});

// Cut texts that are known and not mended yet, each with the reason: a finding of exactly this
// screenshot, font size ("default", "125 %", "150 %", or empty for all), widget path and text (null: any
// text of that widget) is printed instead of failing. The list only ever shrinks.
struct KnownClip {
    const char* shot;
    const char* size;
    const char* widget;
    const char* text;
    const char* reason;
};
const QList<KnownClip>& knownClips();
bool isKnownClip(const QString& finding);

// A test failure for every line of textFitFindings that is not a known clip. In the larger-fonts
// run the window was built under the larger fonts: its texts are checked as they stand, as the
// "125 %" size.
void expectTextsFit(QWidget* window, const QString& windowName,
                    const std::function<void(QWidget*)>& atLargerFont = {});

// Whether this is one of the window tests' larger-fonts runs (ARVO_TEST_LARGER_FONTS=1): every
// window is built at 120 dots per inch (or ARVO_TEST_FONT_DPI), and only the texts-fit check counts.
bool largerFontsRun();
// The size a larger-fonts run's findings are labelled with: "125 %" at 120 dots per inch, "150 %"
// at 144.
QString largerFontsSize();
// The findings of the larger-fonts run so far that are not known clips.
int largerFontsFailures();

// Widgets that paint their own caption take part by offering `Q_INVOKABLE bool captionFits() const`
// and a readable "Caption" property; the check calls them like the standard controls.
// Widgets that paint several texts and pictures offer `Q_INVOKABLE QVariantList paintedTexts() const`:
// one map per item with "rect" (QRect), and "text" (as written), "whole" (the text in full) and
// "tip" (the tip shown over it) for a text, or "picture" (its name) for a picture. Each must lie
// inside what the widget shows, none may cover another, and a cut text needs its whole text as tip.

}  // namespace testsupport
