// Rules of the hover button that need no drawing.
#include "Common/Components/HoverButton/hoverlogic.h"

#include <cmath>

namespace HoverLogic {

// Works out the button's border look, theme states, caption breaks and placement from plain
// values, keeping no state between calls. borderFlags turns a state into flag bits, and
// themeStates turns those bits into theme state numbers. layout shrinks the client size to a
// content box, has wrapCaption break the caption at the width left over, then places picture and
// text. Text widths come from the caller's measure function, so the caller must measure a line as
// it will be drawn.
int borderFlags(qint32 state, bool borderPopup, bool leftDuringEvent, bool enabled)
{
    int flags;
    if ((borderPopup && state == hcNormal) || ((state == hcHover || state == hcdown) && leftDuringEvent))
        flags = kFlat;
    else if ((state == hcNormal && !borderPopup) || state == hcHover)
        flags = kRaised;
    else if (state == hcdown)
        flags = kSunken;
    else
        flags = 0;
    // Disabled is added on top of the look: a disabled flat border is 4 + 8 = 12, a disabled
    // pressed one 2 + 8 = 10.
    if (!enabled)
        flags += kDisabled;
    return flags;
}

int borderWidth(qint32 style)
{
    switch (style) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 0;
    default: return -1;
    }
}

ThemeStates themeStates(int flags, bool borderPopup, bool focusCue)
{
    // Tested first, because the comparisons below look for exact values, which a disabled 9, 10 or
    // 12 would miss.
    if (flags & kDisabled)
        return {4, 4};
    // With popup borders the normal state is flat, so a raised border here can only come from
    // hover.
    if (flags == kRaised && borderPopup)
        return {2, 2};
    if ((flags == kRaised && !borderPopup) || flags == kFlat)
        return focusCue ? ThemeStates{5, 2} : ThemeStates{1, 1};
    if (flags == kSunken)
        return {3, 3};
    return {0, 0};
}

QString shownText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // An ampersand in the last place has nothing after it to mark, so it is kept: "a&" shows
        // both characters.
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text.at(i);
    }
    return out;
}

int roundHalfEven(double value)
{
    return int(std::nearbyint(value));   // the default rounding mode is to nearest, halves to even
}

namespace {

// The 1-based position of the first space or hyphen at or after from; one in the very last
// position counts as none; 0 when none.
int findBreak(const QString& text, int from)
{
    for (int i = from; i <= text.size(); ++i) {
        const QChar c = text.at(i - 1);
        if (c == QLatin1Char(' ') || c == QLatin1Char('-'))
            return i == text.size() ? 0 : i;
    }
    return 0;
}

// Lets wrapCaption reject the starting value of lastBreak, which is 1 whether or not a break
// stands there.
bool isBreakChar(const QString& text, int pos)
{
    if (pos < 1 || pos > text.size())
        return false;
    const QChar c = text.at(pos - 1);
    return c == QLatin1Char(' ') || c == QLatin1Char('-');
}

}  // namespace

QString wrapCaption(QString caption, int width, const Measure& measure)
{
    if (width <= 0)
        return caption;
    const int nul = caption.indexOf(QChar(0));
    if (nul >= 0)
        caption.truncate(nul);
    int lineStart = 1;
    int lastBreak = 1;
    int found = findBreak(caption, 1);
    // Positions are 1-based, since 0 means no break found. Take "aa bb cccc dddd" at 10 pixels a
    // character and width 60: "aa bb cccc" is 100 wide, so the line breaks after position 6, the
    // next line starts at 9 and found moves from 11 to 13. The tail "cccc dddd" is 90 wide and
    // breaks after 13.
    for (;;) {
        const QString piece = found ? caption.mid(lineStart - 1, found - lineStart)
                                    : caption.mid(lineStart - 1);
        if (measure(piece) > width) {
            // The last break of this line; the break just found when the line has none before it.
            const bool lastInLine = lastBreak >= lineStart && lastBreak != found && isBreakChar(caption, lastBreak);
            const int breakPoint = lastInLine ? lastBreak : found;
            // Zero means a last word with no break before it on its line; it stays whole.
            if (breakPoint > 0) {
                caption.insert(breakPoint, QStringLiteral("\r\n"));
                // One step to the next position and two more over the CR LF just inserted.
                lineStart = breakPoint + 3;
                if (found > breakPoint)
                    found += 2;
            }
        }
        if (!found)
            break;
        lastBreak = found;
        found = findBreak(caption, found + 1);
    }
    return caption;
}

LayoutResult layout(const LayoutInput& in, const Measure& measure, int lineHeight)
{
    LayoutResult r;
    int W = in.width, H = in.height;
    W -= in.marginLeft + in.marginRight;
    H -= in.marginTop + in.marginBottom;
    if (in.hasDropMenu)
        W -= kDropMenuReserve;
    const int B = in.borderWidth + in.margin;
    const bool hasPicture = !in.picture.isEmpty();
    const int pw = in.picture.width(), ph = in.picture.height();
    r.captionWidth = W - 2 * B;
    if (hasPicture && in.orientation == hcoHorizontal)
        r.captionWidth -= in.textSpacing + pw;

    if (hasPicture) {
        switch (in.alignPictureV) {
        case hcaTop: r.picture.setY(B); break;
        case hcaBottom: r.picture.setY(H - ph - B); break;
        default: r.picture.setY((H - ph) / 2); break;
        }
        switch (in.alignPictureH) {
        case hcaRight: r.picture.setX(W - pw - B); break;
        case hcaCentre: r.picture.setX((W - pw) / 2); break;
        default: r.picture.setX(B); break;
        }
    }

    // A narrow control can leave a width of zero or less; the caption then comes back unwrapped.
    r.wrapped = wrapCaption(in.caption, r.captionWidth, measure);
    r.lines = r.wrapped.split(QStringLiteral("\r\n"));
    int tw = 0;
    for (const QString& line : r.lines)
        tw = std::max(tw, measure(line));
    const int th = lineHeight * int(r.lines.size());
    r.textSize = QSize(tw, th);
    switch (in.alignTextV) {
    case hcaTop: r.text.setY(B); break;
    case hcaBottom: r.text.setY(H - th - B); break;
    default: r.text.setY(roundHalfEven((H - th) / 2.0)); break;
    }
    switch (in.alignTextH) {
    case hcaRight: r.text.setX(W - tw - B); break;
    case hcaCentre: r.text.setX(roundHalfEven((W - tw) / 2.0)); break;
    default: r.text.setX(B); break;
    }

    if (hasPicture) {
        // With the same alignment on the shared axis the two would overlap, so they are placed as
        // one run. Width 100, picture 16, spacing 3 and text 30 make a centred run of 49 that
        // starts at 25.5, rounded to 26, with the text at 45.
        if (in.orientation == hcoHorizontal && in.alignTextH == in.alignPictureH) {
            if (in.alignTextH == hcaLeft) {
                r.text.setX(r.picture.x() + pw + in.textSpacing);
            } else if (in.alignTextH == hcaRight) {
                // The text keeps the right edge and the picture gives way by the text's width and
                // the spacing.
                r.picture.setX(r.picture.x() - tw - in.textSpacing);
            } else {
                r.picture.setX(roundHalfEven((W - (pw + in.textSpacing + tw)) / 2.0));
                r.text.setX(r.picture.x() + pw + in.textSpacing);
            }
        } else if (in.orientation == hcoVertical && in.alignTextV == in.alignPictureV) {
            if (in.alignTextV == hcaTop) {
                r.text.setY(r.picture.y() + ph + in.textSpacing);
            } else if (in.alignTextV == hcaBottom) {
                r.picture.setY(r.picture.y() - th - in.textSpacing);
            } else {
                r.picture.setY(roundHalfEven((H - (ph + in.textSpacing + th)) / 2.0));
                r.text.setY(r.picture.y() + ph + in.textSpacing);
            }
        }
    }
    // Everything above is relative to the content box, so the theme margins are added once, at the
    // end.
    const QPoint shift(in.marginLeft, in.marginTop);
    r.picture += shift;
    r.text += shift;
    if (in.pressOffset) {
        r.picture += QPoint(1, 1);
        r.text += QPoint(1, 1);
    }
    return r;
}

bool overDropPart(double x, int width, bool hasDropMenu, int dropArrowWidth)
{
    // The left edge of the part belongs to it: width 100 and arrow 12 make 88 a hit and 87 a miss.
    return hasDropMenu && x >= width - dropArrowWidth;
}

}  // namespace HoverLogic
