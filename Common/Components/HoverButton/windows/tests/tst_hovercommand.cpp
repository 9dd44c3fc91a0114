// The hover button's input: states, events, check boxes and options, keys, focus cue and saved properties.
#include "Common/Components/HoverButton/windows/tests/hovertesthelpers.h"
#include "platform/errors/raisederror.h"
#include "testsupport/qtprinters.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>

using namespace hovertest;

namespace {

// A shown window with one 100 x 30 button in it. The button is a child of the window and goes with
// it, so tests must not delete it. Positions passed to the input helpers are relative to the
// button, not the window.
struct Window {
    QWidget window;
    HoverCommand* button;
    Window()
    {
        window.resize(300, 200);
        button = new HoverCommand(&window);
        button->setGeometry(10, 10, 100, 30);
        window.show();
    }
};

TEST(HoverCommand, NewControlDefaults)
{
    HoverCommand b;
    EXPECT_EQ(b.Caption(), QStringLiteral("HoverCommand"));
    EXPECT_EQ(b.BorderStyle(), 1);
    EXPECT_EQ(b.borderWidth(), 1);
    EXPECT_TRUE(b.BorderPopup());
    EXPECT_EQ(b.Margin(), 5);
    EXPECT_EQ(b.TextSpacing(), 3);
    EXPECT_EQ(b.AlignTextH(), hcaLeft);
    EXPECT_EQ(b.AlignTextV(), hcaMiddle);
    EXPECT_FALSE(b.ShowFocusRect());
    EXPECT_EQ(b.AlphaTransparency(), 255);
    EXPECT_EQ(b.BorderDownFillColour(), 0x000586FFu);
    EXPECT_EQ(b.HighlightTextColour(), 0u);
    EXPECT_EQ(b.visualState(), hcNormal);
    b.resize(120, 30);
    const auto lay = b.currentLayout();
    // 6 is the border width of 1 plus the margin of 5.
    EXPECT_EQ(lay.text.x(), 6);
    // The caption is centred in the height of 30. The expected value is worked out from the
    // measured text height because that depends on the font.
    EXPECT_EQ(lay.text.y(), HoverLogic::roundHalfEven((30 - lay.textSize.height()) / 2.0));
}

TEST(HoverCommand, CaptionAccessKeyAndNoRepeatNotification)
{
    Window w;
    QSignalSpy changed(w.button, &HoverCommand::propertyChanged);
    w.button->setCaption(QStringLiteral("&Open"));
    // The access key is reported in lower case although the caption marks a capital O.
    EXPECT_EQ(w.button->accessKey(), QChar('o'));
    EXPECT_EQ(changed.count(), 1);
    w.button->setCaption(QStringLiteral("&Open"));
    // Setting the caption it already has must not notify again, so the count stays at 1.
    EXPECT_EQ(changed.count(), 1);
    EventLog log(w.button);
    QApplication::setActiveWindow(&w.window);
    // The key goes to the window, not the button, so the click has to come through the access key.
    // The window is made active first because Qt matches shortcuts against the active window.
    QTest::keyClick(&w.window, Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(log.events, QStringList{"Click"});
}

TEST(HoverCommand, CaptionSetterRunsNoWaitingEvents)
{
    Window w;
    bool delivered = false;
    QObject probe;
    QObject::connect(&probe, &QObject::destroyed, [] {});
    // A queued call waits for the event loop. If setCaption processed events on its way, this call
    // would run early and set the flag before the first check.
    QMetaObject::invokeMethod(&probe, [&] { delivered = true; }, Qt::QueuedConnection);
    w.button->setCaption(QStringLiteral("Changed"));
    EXPECT_FALSE(delivered);
    QCoreApplication::processEvents();
    // Shows that the call really was pending, without which the check above would prove nothing.
    EXPECT_TRUE(delivered);
}

TEST(HoverCommand, StatesAndEventsOfTheMouse)
{
    Window w;
    HoverCommand* b = w.button;
    EventLog log(b);
    enter(b, {20, 15});
    move(b, {20, 15});
    EXPECT_EQ(b->visualState(), hcHover);
    move(b, {30, 15});
    leave(b);
    leave(b);   // a second notice of the same visit raises nothing
    EXPECT_EQ(b->visualState(), hcNormal);
    // Entering, moving and hovering add nothing to this log, so the single entry also shows that
    // the second leave was swallowed.
    EXPECT_EQ(log.events, QStringList{"MouseLeave"});

    struct Case { Qt::MouseButton button; QStringList events; };
    const Case cases[] = {
        {Qt::LeftButton, {"MouseDown(1,20)", "MouseUp(1,20)", "Click"}},
        {Qt::RightButton, {"MouseDown(2,20)", "MouseUp(2,20)"}},
        {Qt::MiddleButton, {"MouseDown(4,20)", "MouseUp(4,20)"}},
    };
    for (const Case& c : cases) {
        log.events.clear();
        click(b, {20, 15}, c.button);
        EXPECT_EQ(log.events, c.events);
        // The release happened over the button, so it falls back to the hover face rather than the
        // normal one. The leave below resets it for the next case.
        EXPECT_EQ(b->visualState(), hcHover);
        leave(b);
    }
    // Press, move out, release outside: no up, no click, state normal.
    log.events.clear();
    enter(b, {20, 15});
    press(b, {20, 15});
    EXPECT_EQ(b->visualState(), hcdown);
    // x 150 lies beyond the button's width of 100, while the left button is still reported as
    // held.
    move(b, {150, 15}, Qt::LeftButton);
    release(b, {150, 15});
    leave(b);
    EXPECT_EQ(log.events, (QStringList{"MouseDown(1,20)", "MouseLeave"}));
    EXPECT_EQ(b->visualState(), hcNormal);
}

// The leave arrives nested inside the press, while the MouseDown handler is still running. The
// button keeps its down face until the handler returns and then settles to normal, without raising
// MouseLeave.
TEST(HoverCommand, LeaveDuringAHandlersModalLoopEndsNormalAndFlat)
{
    Window w;
    HoverCommand* b = w.button;
    EventLog log(b);
    QObject::connect(b, &HoverCommand::MouseDown, [b](qint16&, qint16&, float&, float&) {
        // The mouse leaves while the host's box is up.
        leave(b);
        EXPECT_EQ(b->visualState(), hcdown);
    });
    enter(b, {20, 15});
    press(b, {20, 15});
    EXPECT_EQ(b->visualState(), hcNormal);
    // The leave has already ended the press, so this late release must raise neither MouseUp nor
    // Click.
    release(b, {20, 15});
    EXPECT_EQ(b->visualState(), hcNormal);
    EXPECT_EQ(log.events, QStringList{"MouseDown(1,20)"});
    // Flat: the border row is the face colour.
    const QImage face = b->renderFace();
    // (0, 0) and (99, 29) are the outermost corners of the 100 x 30 face, where a leftover raised
    // or sunken edge would show. (50, 2) lies inside the border and gives the plain face colour.
    EXPECT_EQ(face.pixelColor(0, 0), face.pixelColor(50, 2));
    EXPECT_EQ(face.pixelColor(99, 29), face.pixelColor(50, 2));
}

// Whatever a host's mouse handler throws stops at the button, which stays usable: the leave that
// follows takes the hover face away and a click still clicks.
TEST(HoverCommand, AHandlerThatThrowsLeavesTheButtonUsable)
{
    // Not derived from std::exception, so a handler for standard exceptions alone would let it
    // through.
    struct NotAnException {};
    const struct {
        const char* what;
        std::function<void()> thrower;
    } cases[] = {
        {"a raised error", [] { throw RaisedError(5, QStringLiteral("Host"), QStringLiteral("bad")); }},
        {"a standard exception", [] { throw std::runtime_error("bad"); }},
        {"something else", [] { throw NotAnException{}; }},
        {"a number", [] { throw 42; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        HoverCommand* b = w.button;
        EventLog log(b);
        bool armed = true;
        QObject::connect(b, &HoverCommand::MouseMove, [&](qint16&, qint16&, float&, float&) {
            // The flag is cleared before the throw, so one MouseMove fails and the later ones,
            // including the move inside click, pass normally.
            if (std::exchange(armed, false))
                c.thrower();
        });
        enter(b, {20, 15});
        // The handler throws during this call. An exception that escaped the button would come out
        // of sendEvent and end the test here.
        move(b, {20, 15});
        EXPECT_EQ(b->visualState(), hcHover);
        leave(b);
        EXPECT_EQ(b->visualState(), hcNormal);
        EXPECT_EQ(log.events, QStringList{"MouseLeave"});
        log.events.clear();
        click(b, {20, 15});
        EXPECT_EQ(log.events, (QStringList{"MouseDown(1,20)", "MouseUp(1,20)", "Click"}));
        EXPECT_EQ(b->visualState(), hcHover);
    }
}

// The value turns over together with the Click event. Two left clicks take it to true and back to
// false, while the right click between them raises no Click and leaves it alone.
TEST(HoverCommand, CheckBoxValueChangesExactlyWithClick)
{
    Window w;
    HoverCommand* b = w.button;
    b->setStyle(hcCheckbox);
    EventLog log(b);
    click(b, {20, 15});
    EXPECT_TRUE(b->Value());
    click(b, {20, 15}, Qt::RightButton);   // no Click, no change
    EXPECT_TRUE(b->Value());
    click(b, {20, 15});
    EXPECT_FALSE(b->Value());
    EXPECT_EQ(log.events.count("Click"), 2);
}

// Options form one group per window, whatever frame holds them: clicking one in frameB also clears
// the one in frameA.
TEST(HoverCommand, OptionsOfOneWindowAcrossFrames)
{
    QWidget window;
    auto* frameA = new QWidget(&window);
    auto* frameB = new QWidget(&window);
    frameB->move(0, 100);
    HoverCommand* opts[3] = {new HoverCommand(frameA), new HoverCommand(frameB), new HoverCommand(frameB)};
    opts[2]->move(0, 40);
    auto* plain = new HoverCommand(&window);
    // Set to true so that a clearing pass that forgot to check for the option style would be
    // noticed.
    plain->setValue(true);
    for (auto* o : opts) {
        o->resize(100, 30);
        o->setStyle(hcOption);
        o->setValue(true);   // from code: nothing else is cleared
    }
    EXPECT_TRUE(opts[0]->Value() && opts[1]->Value() && opts[2]->Value());
    window.show();
    click(opts[1], {20, 15});
    EXPECT_FALSE(opts[0]->Value());
    EXPECT_TRUE(opts[1]->Value());
    EXPECT_FALSE(opts[2]->Value());
    EXPECT_TRUE(plain->Value());   // not an option
    // A set option is not a toggle: clicking it again keeps it set, unlike a check box.
    click(opts[1], {20, 15});
    EXPECT_TRUE(opts[1]->Value());   // stays set
}

// The default button shows the cue while the focus is in a text box, gives it up when another
// button takes the focus, and gets it back when the focus returns to the text box.
TEST(HoverCommand, DefaultButtonFocusCueFollowsTheFocus)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* def = new HoverCommand(&window);
    auto* other = new HoverCommand(&window);
    auto* edit = new QLineEdit(&window);
    layout->addWidget(def);
    layout->addWidget(other);
    layout->addWidget(edit);
    def->setShowFocusRect(true);
    def->setDefault(true);
    window.show();
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    // Lets pending activation and focus events arrive before the cue is checked, here and after
    // each change of focus below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(def->focusCueApplies());
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(def->focusCueApplies());
    edit->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(def->focusCueApplies());
    // Enter in the text box presses the default button.
    QSignalSpy clicks(def, &HoverCommand::Click);
    // The key is sent to the text box, which keeps the focus, so the click must reach the default
    // button without it being focused.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
}

// On a button 100 wide the drop part takes the last 12 pixels: x 88 is its first column and 87
// still belongs to the main part. A click raises one set of events or the other, not both.
TEST(HoverCommand, DropPartEventsByPosition)
{
    Window w;
    HoverCommand* b = w.button;
    b->resize(100, 30);
    b->setDropMenu(std::make_shared<cHovBtnDropMenu>());
    EventLog log(b);
    struct Case { double x; QStringList events; };
    const Case cases[] = {
        {90, {"DropMenuMouseDown(1,90)", "DropMenuMouseUp(1,90)", "DropMenuClick"}},
        {88, {"DropMenuMouseDown(1,88)", "DropMenuMouseUp(1,88)", "DropMenuClick"}},
        {87, {"MouseDown(1,87)", "MouseUp(1,87)", "Click"}},
        {85, {"MouseDown(1,85)", "MouseUp(1,85)", "Click"}},
    };
    for (const Case& c : cases) {
        log.events.clear();
        click(b, {c.x, 15});
        EXPECT_EQ(log.events, c.events) << c.x;
        leave(b);
    }
    // A check box does not turn over from the drop part.
    b->setStyle(hcCheckbox);
    // x 95 is inside the drop part, so DropMenuClick takes the place of Click and the value has
    // nothing to follow.
    click(b, {95, 15});
    EXPECT_FALSE(b->Value());
    b->DropMenu()->setDropMenuPos(hbBottom);   // changes nothing
    log.events.clear();
    click(b, {90, 15});
    EXPECT_EQ(log.events.last(), QStringLiteral("DropMenuClick"));
}

TEST(HoverCommand, SavedPropertiesRoundTrip)
{
    HoverCommand a;
    const QVariantMap bag = a.WriteProperties();
    // ShowFocusRect is written even when false, whereas the caption, value, drop menu and
    // transparency of a new control are left out of the bag.
    EXPECT_EQ(bag.value(QStringLiteral("ShowFocusRect")), QVariant(false));
    EXPECT_TRUE(bag.contains(QStringLiteral("Font")));
    EXPECT_FALSE(bag.contains(QStringLiteral("Caption")));
    EXPECT_FALSE(bag.contains(QStringLiteral("Value")));
    EXPECT_FALSE(bag.contains(QStringLiteral("DropMenu")));
    EXPECT_FALSE(bag.contains(QStringLiteral("TransparentCtl")));
    EXPECT_EQ(bag.value(QStringLiteral("HighlightTextColour")).toUInt(), 0u);
    HoverCommand b;
    // The value and drop menu are set beforehand to show that a property absent from the bag is
    // reset to its default rather than left as it was.
    b.setValue(true);
    b.setDropMenu(std::make_shared<cHovBtnDropMenu>());
    b.ReadProperties(bag);
    EXPECT_FALSE(b.ShowFocusRect());
    EXPECT_EQ(b.AlphaTransparency(), 255);
    EXPECT_FALSE(b.Value());
    EXPECT_FALSE(b.DropMenu());

    a.setCaption(QStringLiteral("&Apply"));
    a.setBorderStyle(hcsFlatBorder);
    a.setAlphaTransparency(100);
    a.setXPThemed(true);
    a.setStyle(hcOption);
    b.ReadProperties(a.WriteProperties());
    EXPECT_EQ(b.Caption(), QStringLiteral("&Apply"));
    EXPECT_EQ(b.BorderStyle(), hcsFlatBorder);
    // The border width is not set by this test; it follows from the flat style.
    EXPECT_EQ(b.borderWidth(), 0);
    EXPECT_EQ(b.AlphaTransparency(), 100);
    EXPECT_TRUE(b.XPThemed());
    EXPECT_EQ(b.Style(), hcOption);
    // Comparing the whole bags also covers properties not checked one by one above.
    EXPECT_EQ(b.WriteProperties(), a.WriteProperties());
}

// Each bad value falls back to its own default without an error and without spoiling the rest: the
// valid caption in the same bag is still loaded. The setters, by contrast, refuse such values with
// an error.
TEST(HoverCommand, BadSavedValuesTakeTheirDefaultsAndTheControlStillPaints)
{
    Window w;
    HoverCommand* b = w.button;
    b->ReadProperties({{QStringLiteral("BorderStyle"), 7},
                       {QStringLiteral("TransparentCtl"), 300},
                       {QStringLiteral("Margin"), -5},
                       {QStringLiteral("Picture"), QStringLiteral("not a picture")},
                       {QStringLiteral("AlignTextH"), QStringLiteral("left")},
                       {QStringLiteral("Caption"), QStringLiteral("Loaded")}});
    EXPECT_EQ(b->BorderStyle(), 1);
    // The transparency is saved under the name TransparentCtl; 300 does not fit 0 to 255 and
    // becomes the default, 255.
    EXPECT_EQ(b->AlphaTransparency(), 255);
    EXPECT_EQ(b->Margin(), 5);
    EXPECT_TRUE(b->Picture().isNull());
    EXPECT_EQ(b->AlignTextH(), hcaLeft);
    EXPECT_EQ(b->Caption(), QStringLiteral("Loaded"));
    const int before = b->paintCount();
    // Grabbing renders the widget at once, so the paint count must have grown when it returns.
    b->grab();
    EXPECT_GT(b->paintCount(), before);
}

// A refused value raises error 380, leaves the property as it was and sends no change
// notification.
TEST(HoverCommand, SettersRefuseValuesOutOfRange)
{
    HoverCommand b;
    QSignalSpy changed(&b, &HoverCommand::propertyChanged);
    struct Case { const char* what; std::function<void()> call; };
    const Case cases[] = {
        {"BorderStyle 7", [&] { b.setBorderStyle(7); }},
        {"BorderStyle -1", [&] { b.setBorderStyle(-1); }},
        {"AlphaTransparency 300", [&] { b.setAlphaTransparency(300); }},
        {"BorderFillTransparency -1", [&] { b.setBorderFillTransparency(-1); }},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // Reached when the setter returns without raising, which is the failure being looked
            // for.
            ADD_FAILURE() << c.what << " accepted";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number, 380) << c.what;
        }
    }
    EXPECT_EQ(b.BorderStyle(), 1);
    EXPECT_EQ(b.AlphaTransparency(), 255);
    EXPECT_EQ(changed.count(), 0);
    b.setBorderStyle(0);
    EXPECT_EQ(b.borderWidth(), 0);
    // One valid change gives one notification, even though the border width changes along with the
    // style.
    EXPECT_EQ(changed.count(), 1);
}

TEST(HoverCommand, DragEventsPassPixelsAndTheHostsEffect)
{
    Window w;
    HoverCommand* b = w.button;
    // Manual mode must also make the widget accept drops, or Qt would not deliver drag events to
    // it.
    b->setOLEDropMode(odmManual);
    EXPECT_TRUE(b->acceptDrops());
    QList<qint16> states;
    QObject::connect(b, &HoverCommand::OLEDragOver,
                     [&](const QMimeData*, qint32& effect, qint16&, qint16&, float& x, float&, qint16& state) {
                         // Collects the state code passed on each call: the drag enter gives 0 and
                         // the move inside the button gives 2, hence the expected list {0, 2}.
                         states << state;
                         EXPECT_FLOAT_EQ(x, 12);
                         // Chooses copy (code 1) through the reference; the enter event is then
                         // expected to come back accepted.
                         effect = 1;
                     });
    bool dropped = false;
    QObject::connect(b, &HoverCommand::OLEDragDrop,
                     [&](const QMimeData* data, qint32&, qint16&, qint16&, float&, float& y) {
                         // The text shows that the handler received the data of this very drag,
                         // not just a drop notice.
                         dropped = data->text() == QStringLiteral("log 3");
                         EXPECT_FLOAT_EQ(y, 7);
                     });
    QMimeData data;
    data.setText(QStringLiteral("log 3"));
    // (12, 7) is in the button's own pixels, and the handlers must receive it unscaled as x 12 and
    // y 7.
    QDragEnterEvent enterEv(QPoint(12, 7), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b, &enterEv);
    EXPECT_TRUE(enterEv.isAccepted());
    QDragMoveEvent moveEv(QPoint(12, 7), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b, &moveEv);
    QDropEvent dropEv(QPointF(12, 7), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b, &dropEv);
    EXPECT_EQ(states, (QList<qint16>{0, 2}));
    EXPECT_TRUE(dropped);
}

}  // namespace
