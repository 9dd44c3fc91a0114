// The hover button's painting, checked on pixels of grabbed images.
#include "Common/Components/HoverButton/windows/tests/hovertesthelpers.h"
#include "platform/widgetry/windows/systemcolours.h"
#include "platform/widgetry/windows/twipform.h"
#include "platform/widgetry/windows/twips.h"
#include "testsupport/qtprinters.h"
#include "testsupport/screenshots.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace hovertest;

namespace {

// The bounding box of pixels far from the face colour, inside the borders.
QRect inkBox(const QImage& img, const QColor& face, int inset = 2)
{
    // A null box united with a pixel gives that pixel, so the box grows only from pixels that
    // differ. An image with no ink returns a null box, which the tests catch with isValid().
    QRect box;
    // The inset applies on all four sides. On a 120 by 30 image with an inset of 2, x runs from 2
    // to 117 and y from 2 to 27.
    for (int y = inset; y < img.height() - inset; ++y)
        for (int x = inset; x < img.width() - inset; ++x)
            if (!near(img.pixelColor(x, y), face, 60))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Resolves the index against the widget's own palette, so the expected colours follow whatever
// palette the button carries and are not fixed RGB values.
QColor sys(int index, const QWidget& w)
{
    return SystemColours::toColour(0x80000000u | quint32(index), &w.palette());
}

// The fixture most tests here start from: a green window holding one button with its top-left
// corner at (20, 20). The button is a child of the window, so it is destroyed with it.
struct Parent {
    QWidget window;
    HoverCommand* b;
    explicit Parent(QSize size = QSize(120, 30))
    {
        // Sized as a form sizes itself and its controls: in twips, following the font (the
        // window's, or the button's own when the button is shown alone).
        auto* form = new Twips::TwipForm(&window);
        // The extra 40 pixels leave a margin of 20 around the button: a 120 by 30 button gets a
        // 160 by 70 window.
        form->resize(Twips::fromPixels(size + QSize(40, 40)));
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        // A strong green, far from the grey of a button face, so a pixel tells whether the window
        // shows through the button.
        pal.setColor(QPalette::Window, QColor(0, 160, 0));
        window.setPalette(pal);
        b = new HoverCommand(&window);
        // Tests that grab the whole window add this offset of 20 to the button's own coordinates;
        // change both together.
        form->place(b, Twips::fromPixels(QRect(QPoint(20, 20), size)));
        (new Twips::TwipForm(b))->resize(Twips::fromPixels(size));
        // The button keeps the standard face colours.
        b->setPalette(QApplication::palette());
        window.show();
    }
    // Grabs the button by itself, so pixel (0, 0) is the button's corner.
    QImage shot() { return b->grab().toImage(); }
    // Grabs the window with the button on it, which is needed to see how the button blends with
    // what lies under it.
    QImage shotOfWindow() { return window.grab().toImage(); }
};

TEST(HoverPaint, NewControlCaptionAtSixAndCentred)
{
    Parent p;
    const QImage img = p.shot();
    const QColor face = sys(SystemColours::ButtonFace, *p.b);
    // Row 2 is just inside the edge and above the caption, so it must show the plain face.
    EXPECT_TRUE(near(img.pixelColor(60, 2), face));
    const QRect ink = inkBox(img, face);
    ASSERT_TRUE(ink.isValid());
    // The text starts at 6, but a glyph may leave a little empty space before its first dark
    // pixel, hence the range of 6 to 8.
    EXPECT_GE(ink.left(), 6);
    EXPECT_LE(ink.left(), 8);
    // The middle of a 30-pixel height is 15. Ink is rarely symmetrical within its line, so 3
    // pixels either way are accepted.
    EXPECT_NEAR((ink.top() + ink.bottom()) / 2.0, 15, 3);
    testsupport::saveScreenshot(p.b, QStringLiteral("hovercommand"), QStringLiteral("normal"));
    enter(p.b, {30, 15});
    move(p.b, {30, 15});
    testsupport::saveScreenshot(p.b, QStringLiteral("hovercommand"), QStringLiteral("hover"));
    // Hover: raised thin edge, light top-left and shadow bottom-right.
    const QImage hover = p.shot();
    EXPECT_TRUE(near(hover.pixelColor(50, 0), sys(SystemColours::ButtonHighlight, *p.b)));
    EXPECT_TRUE(near(hover.pixelColor(50, 29), sys(SystemColours::ButtonShadow, *p.b)));
    press(p.b, {30, 15});
    testsupport::saveScreenshot(p.b, QStringLiteral("hovercommand"), QStringLiteral("pressed"));
    const QImage down = p.shot();
    // Pressing swaps the two edge colours seen on hover: the shadow is now on top and the
    // highlight at the bottom, which makes the button look sunken.
    EXPECT_TRUE(near(down.pixelColor(50, 0), sys(SystemColours::ButtonShadow, *p.b)));
    EXPECT_TRUE(near(down.pixelColor(50, 29), sys(SystemColours::ButtonHighlight, *p.b)));
    release(p.b, {30, 15});
}

TEST(HoverPaint, FourWordsWrapWithTheControlsFont)
{
    HoverCommand b;
    const QFontMetrics fm(b.font());
    const QString caption = QStringLiteral("aa bb cccccccc dddddddd");
    const int three = fm.horizontalAdvance(QStringLiteral("aa bb cccccccc"));
    // Precondition for the expected wrapping: the last two words must be wider than the first
    // three, or they could share a line at the width chosen below. The font differs between
    // systems, so this is checked first.
    ASSERT_GT(fm.horizontalAdvance(QStringLiteral("cccccccc dddddddd")), three);
    b.setCaption(caption);
    // With 12 pixels taken by the margins, the text has one pixel less than the first three words
    // need. The third word therefore moves down, and the fourth does not fit beside it.
    b.resize(three - 1 + 12, 60);
    const auto lay = b.currentLayout();
    // Each wrapped line keeps the space it was broken at; only the last line has none.
    EXPECT_EQ(lay.lines, (QStringList{"aa bb ", "cccccccc ", "dddddddd"}));
    EXPECT_EQ(lay.textSize.height(), 3 * fm.height());
    // With no space to break at, the caption stays on a single line even though 26 letters are
    // wider than the button.
    b.setCaption(QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    b.resize(40, 30);
    EXPECT_EQ(b.currentLayout().lines.size(), 1);
}

TEST(HoverPaint, PressShiftsContentsOnePixelExceptFlat)
{
    struct Case { qint32 style; bool move; int shift; };
    // Thin and thick borders shift by one pixel. The flat border does not shift although moving is
    // switched on, and a thin border does not when it is switched off.
    const Case cases[] = {{hcsThinBorder, true, 1}, {hcsThickBorder, true, 1}, {hcsFlatBorder, true, 0},
                          {hcsThinBorder, false, 0}};
    for (const Case& c : cases) {
        // A new window for each case, so no hover or pressed state carries over from the one
        // before.
        Parent p;
        p.b->setBorderStyle(c.style);
        p.b->setMoveContentsOnDown(c.move);
        p.b->setBorderFillTransparency(0);   // flat fill invisible, so the text stands out
        const QColor face = sys(SystemColours::ButtonFace, *p.b);
        // An inset of 3 instead of the default 2 keeps border pixels, which change with the press,
        // out of the measured box.
        const QRect normal = inkBox(p.shot(), face, 3);
        const QPoint before = p.b->currentLayout().text;
        enter(p.b, {30, 15});
        press(p.b, {30, 15});
        const QRect pressed = inkBox(p.shot(), face, 3);
        // The shift is checked twice: here in the calculated layout, and on the next line in the
        // pixels drawn, so the two cannot drift apart unnoticed.
        EXPECT_EQ(p.b->currentLayout().text - before, QPoint(c.shift, c.shift)) << c.style;
        EXPECT_EQ(pressed.topLeft() - normal.topLeft(), QPoint(c.shift, c.shift)) << c.style;
        release(p.b, {30, 15});
    }
}

TEST(HoverPaint, FlatFillInsideItsOutline)
{
    Parent p;
    p.b->setCaption(QString());
    p.b->setBorderStyle(hcsFlatBorder);
    p.b->setBorderFillTransparency(255);
    // Colour numbers hold red in the lowest byte and blue in the third, so 255 is pure red and
    // 0xFF0000 is pure blue, as the pixel checks below confirm.
    p.b->setBorderFillColour(255);
    p.b->setBorderColour(0xFF0000);   // blue
    enter(p.b, {30, 15});
    move(p.b, {30, 15});
    const QImage img = p.shot();
    EXPECT_EQ(img.pixelColor(5, 5), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(60, 15), QColor(255, 0, 0));
    // The four corners of a 120 by 30 button and one point of its top edge: the outline must be
    // closed and must not be covered by the fill.
    for (QPoint corner : {QPoint(0, 0), QPoint(119, 0), QPoint(119, 29), QPoint(0, 29), QPoint(60, 0)})
        EXPECT_EQ(img.pixelColor(corner), QColor(0, 0, 255)) << corner.x() << "," << corner.y();
    testsupport::saveScreenshot(p.b, QStringLiteral("hovercommand"), QStringLiteral("flat-hover"));
    // Half transparency blends the red over the face.
    p.b->setBorderFillTransparency(128);
    const QColor blend = p.shot().pixelColor(5, 5);
    // On a face grey of 240, half red gives about 247 for the red part and 120 for the green. The
    // limits are loose because the face colour depends on the palette.
    EXPECT_GT(blend.red(), 200);
    EXPECT_GT(blend.green(), 80);
}

TEST(HoverPaint, AlphaLetsTheParentShowThrough)
{
    Parent p;
    // A single letter at the left leaves the middle of the button bare, so the pixel at (60, 15)
    // shows only the face or what is behind it.
    p.b->setCaption(QStringLiteral("X"));
    // Transparency runs from 0, where the face is invisible, to 255, where it is opaque.
    p.b->setAlphaTransparency(0);
    QImage img = p.shotOfWindow();
    EXPECT_EQ(img.pixelColor(20 + 60, 20 + 15), QColor(0, 160, 0));   // under the face
    EXPECT_EQ(img.pixelColor(20 + 1, 20 + 1), QColor(0, 160, 0));
    // Cuts the button's area out of the window image and looks for ink against green, since green
    // is now the background of the caption.
    const QRect ink = inkBox(img.copy(20, 20, 120, 30), QColor(0, 160, 0));
    EXPECT_TRUE(ink.isValid());   // the caption is drawn at full strength
    p.b->setAlphaTransparency(128);
    img = p.shotOfWindow();
    const QColor half = img.pixelColor(20 + 60, 20 + 15);
    // The green has no red in it, so the red part measures how much of the face is mixed in: a
    // face grey of 240 at half strength gives about 120.
    EXPECT_GT(half.red(), 60);
    EXPECT_LT(half.red(), 200);
    testsupport::saveScreenshot(&p.window, QStringLiteral("hovercommand"), QStringLiteral("alpha128"));
    p.b->setAlphaTransparency(255);
    EXPECT_TRUE(near(p.shotOfWindow().pixelColor(20 + 60, 20 + 15), sys(SystemColours::ButtonFace, *p.b)));
}

TEST(HoverPaint, PictureKeyColourShowsTheFace)
{
    Parent p;
    p.b->setCaption(QString());
    QPixmap pm(16, 16);
    pm.fill(QColor(255, 0, 255));
    {
        // The painter lives in its own block because painting must have ended before the pixmap is
        // handed to the button.
        QPainter painter(&pm);
        // The black square covers pixels 6 to 9 both ways, so (7, 7) lies inside it and (1, 1)
        // lies in the magenta around it.
        painter.fillRect(6, 6, 4, 4, Qt::black);
    }
    p.b->setPicture(HoverPicture{pm, QIcon()});
    const QPoint at = p.b->currentLayout().picture;
    // With no caption the picture sits at the left margin of 6 and is centred vertically: (30 -
    // 16) / 2 = 7.
    EXPECT_EQ(at, QPoint(6, 7));
    const QColor face = sys(SystemColours::ButtonFace, *p.b);
    QImage img = p.shot();
    // The magenta is treated as the key colour and left out, so the face appears in its place.
    EXPECT_TRUE(near(img.pixelColor(at + QPoint(1, 1)), face));
    EXPECT_EQ(img.pixelColor(at + QPoint(7, 7)), QColor(Qt::black));
    p.b->setTransparentColourPixelX(-1);   // copied unchanged
    img = p.shot();
    EXPECT_EQ(img.pixelColor(at + QPoint(1, 1)), QColor(255, 0, 255));
    p.b->setEnabled(false);
    img = p.shot();
    EXPECT_NE(img.pixelColor(at + QPoint(7, 7)), QColor(Qt::black));   // drawn in the disabled style
    testsupport::saveScreenshot(p.b, QStringLiteral("hovercommand"), QStringLiteral("disabled-picture"));
}

TEST(HoverPaint, DropPartSeparatorAndArrow)
{
    Parent p(QSize(100, 30));
    p.b->setCaption(QStringLiteral("Open"));
    auto menu = std::make_shared<cHovBtnDropMenu>();
    p.b->setDropMenu(menu);
    const QColor shadow = sys(SystemColours::ButtonShadow, *p.b);
    const QColor face = sys(SystemColours::ButtonFace, *p.b);
    // The drop part takes the last 12 pixels, so at a width of 100 the separator is in column 88.
    const int sepX = 100 - 12;
    EXPECT_TRUE(near(p.shot().pixelColor(sepX, 15), face)) << "no separator at rest";
    // The arrow: black pixels in the strip, centred.
    QImage img = p.shot();
    // Columns 89 to 99 lie right of the separator, and their middle is 89 + 5 = 94. Row 15 is the
    // middle of the height.
    EXPECT_EQ(img.pixelColor(sepX + 1 + 5, 11 + 4), QColor(Qt::black));
    enter(p.b, {30, 15});
    move(p.b, {30, 15});
    img = p.shot();
    EXPECT_TRUE(near(img.pixelColor(sepX, 15), shadow)) << "separator on hover";
    testsupport::saveScreenshot(p.b, QStringLiteral("hovercommand"), QStringLiteral("dropmenu-hover"));
    press(p.b, {30, 15});
    // The separator moves with the contents, from column 88 to 89.
    EXPECT_TRUE(near(p.shot().pixelColor(sepX + 1, 15), shadow)) << "separator moved by the press";
    release(p.b, {30, 15});
    leave(p.b);
    menu->setDrawSepLine(true);
    p.b->update();
    EXPECT_TRUE(near(p.shot().pixelColor(sepX, 15), shadow)) << "separator at rest when asked";
    // Without the menu: no strip, and the 20-pixel reserve is gone.
    p.b->setAlignTextH(hcaRight);
    const int withMenu = p.b->currentLayout().text.x();
    p.b->setDropMenu(nullptr);
    EXPECT_EQ(p.b->currentLayout().text.x(), withMenu + 20);
    p.b->update();
    EXPECT_TRUE(near(p.shot().pixelColor(sepX + 1 + 5, 15), face));
}

TEST(HoverPaint, ThemedLooksDrawThroughTheStyle)
{
    Parent p;
    p.b->setXPThemed(true);
    p.b->setDropMenu(std::make_shared<cHovBtnDropMenu>());
    // Called on the spot to grab the classic look from the same button, so theming is the only
    // difference between the two images.
    const QImage classic = [&] {
        p.b->setXPThemed(false);
        return p.shot();
    }();
    p.b->setXPThemed(true);
    const QImage themed = p.shot();
    EXPECT_NE(themed, classic);
    testsupport::saveScreenshot(p.b, QStringLiteral("hovercommand"), QStringLiteral("themed-normal"));
    enter(p.b, {30, 15});
    move(p.b, {30, 15});
    testsupport::saveScreenshot(p.b, QStringLiteral("hovercommand"), QStringLiteral("themed-hover"));
    press(p.b, {30, 15});
    testsupport::saveScreenshot(p.b, QStringLiteral("hovercommand"), QStringLiteral("themed-pressed"));
    const QImage pressed = p.shot();
    EXPECT_NE(pressed, themed);
    release(p.b, {30, 15});
    // The arrow sits in the strip the hit test uses.
    const QRect ink = inkBox(pressed.copy(120 - 12, 0, 12, 30), pressed.pixelColor(60, 4), 0);
    EXPECT_TRUE(ink.isValid());
}

TEST(HoverPaint, CheckBoxValueDrawsPressedAndDisabledCaptionIsGrey)
{
    Parent p;
    p.b->setStyle(hcCheckbox);
    p.b->setValue(true);
    const QImage img = p.shot();
    // The top edge has the shadow colour, as in a real press, though no mouse event was sent: the
    // value alone causes it.
    EXPECT_TRUE(near(img.pixelColor(50, 0), sys(SystemColours::ButtonShadow, *p.b)));
    testsupport::saveScreenshot(p.b, QStringLiteral("hovercommand"), QStringLiteral("checkbox-ticked"));
    p.b->setValue(false);
    p.b->setEnabled(false);
    const QImage off = p.shot();
    const QRect ink = inkBox(off, sys(SystemColours::ButtonFace, *p.b));
    ASSERT_TRUE(ink.isValid());
    // One pixel close to the shadow colour is enough, because smoothed glyph edges blend with the
    // face and would not match. Both loops stop at the first hit.
    bool grey = false;
    for (int x = ink.left(); x <= ink.right() && !grey; ++x)
        for (int y = ink.top(); y <= ink.bottom() && !grey; ++y)
            grey = near(off.pixelColor(x, y), sys(SystemColours::ButtonShadow, *p.b), 8);
    EXPECT_TRUE(grey);
    testsupport::saveScreenshot(p.b, QStringLiteral("hovercommand"), QStringLiteral("disabled"));
}

}  // namespace

namespace {

TEST(HoverPaint, BackgroundPictureTilesFromTheHostsOrigin)
{
    Parent p;
    p.b->setCaption(QString());
    // Without borders, column 0 shows the background pattern and not an edge.
    p.b->setShowBorders(false);
    // With a tile two pixels wide, moving the pattern by one pixel swaps red and blue, so one
    // pixel is enough to detect the shift.
    QPixmap tile(2, 1);   // red, blue
    {
        QImage img(2, 1, QImage::Format_RGB32);
        img.setPixelColor(0, 0, Qt::red);
        img.setPixelColor(1, 0, Qt::blue);
        tile = QPixmap::fromImage(img);
    }
    p.b->setBGPicture(HoverPicture{tile, QIcon()});
    EXPECT_EQ(p.shot().pixelColor(0, 5), QColor(Qt::red));
    int originX = 1;
    // The arguments are references: the handler receives the origin (0, 0) and moves the pattern
    // by writing to them.
    QObject::connect(p.b, &HoverCommand::GetPictureOrg, [&](qint32& x, qint32& y) {
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        x = originX;
    });
    p.b->update();
    // With the origin at 1, column 0 falls on the tile's second column, which is blue.
    EXPECT_EQ(p.shot().pixelColor(0, 5), QColor(Qt::blue));
    // Pressed (not flat): the pattern moves one more pixel with the contents.
    enter(p.b, {30, 15});
    press(p.b, {30, 15});
    // The press makes the origin 2, a whole tile width, so column 0 is red again.
    EXPECT_EQ(p.shot().pixelColor(0, 5), QColor(Qt::red));
    release(p.b, {30, 15});
}

TEST(HoverPaint, CaptionColourFollowsHighlightAndDownText)
{
    Parent p;
    p.b->setCaption(QStringLiteral("MMMM"));
    p.b->setHighlightText(true);
    p.b->setHighlightTextColour(0x0000FF);   // red
    p.b->setDownTextColour(0xFF0000);        // blue
    // Demands the exact colour, so only pixels a glyph covers completely count. The outer 3 pixels
    // are skipped to leave out the borders.
    auto hasInk = [&](const QColor& c) {
        const QImage img = p.shot();
        for (int y = 3; y < img.height() - 3; ++y)
            for (int x = 3; x < img.width() - 3; ++x)
                if (img.pixelColor(x, y) == c)
                    return true;
        return false;
    };
    EXPECT_FALSE(hasInk(QColor(Qt::red)));
    enter(p.b, {30, 15});
    move(p.b, {30, 15});
    EXPECT_TRUE(hasInk(QColor(Qt::red)));
    // With highlighting off, the press is tested on the down colour alone.
    p.b->setHighlightText(false);
    press(p.b, {30, 15});
    EXPECT_TRUE(hasInk(QColor(Qt::blue)));
    release(p.b, {30, 15});
}

}  // namespace
