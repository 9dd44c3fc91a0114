// The program's own message box: buttons, defaults, focus, results, letters, width and the owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <algorithm>

#include "directories/windows/frmmsgbox.h"
#include "testsupport/screenshots.h"

namespace {
// Runs the message box for real and answers it from the shown hook, which is called once the box
// is visible and before msg starts to wait. A click inside the hook therefore settles the result
// that msg returns. Sounds go to a list in place of the speaker. Tests that read the box copy what
// they need into locals, as it belongs to the msg call. Both hooks are static and capture test
// data, so they are reset after each test.
struct MsgBoxWindow : ::testing::Test {
    void SetUp() override
    {
        frmMsgBox::setBeepHook([this](const QString& alias) { sounds << alias; });
    }
    void TearDown() override
    {
        frmMsgBox::setBeepHook({});
        frmMsgBox::setShownHook({});
    }
    QStringList sounds;
};

// Goes through the result codes in ascending order, so the list is sorted by code and not by the
// buttons' places in the box.
QList<int> shownCodes(const frmMsgBox& box)
{
    QList<int> out;
    for (int c = 1; c <= 7; ++c)
        if (box.button(c)->isVisible())
            out << c;
    return out;
}
}  // namespace

TEST_F(MsgBoxWindow, StyleTable)
{
    // style, buttons shown, default code (0 none), escape-like cancel, focus by 0 / 256 / 512
    const struct {
        int style;
        QList<int> buttons;
        int defaultCode;
        // The codes that should have the focus with 0, 256 and 512, meaning the first, second and
        // third button. A position the box lacks falls back to the first button: style 4 with 512
        // has no third one, so Yes (6) gets it.
        int focus0, focus256, focus512;
    } cases[] = {
        {0, {1}, 1, 1, 1, 1},
        {1, {1, 2}, 1, 1, 2, 1},
        {2, {3, 4, 5}, 0, 3, 4, 5},
        {3, {6, 7, 2}, 0, 6, 7, 2},
        {4, {6, 7}, 6, 6, 7, 6},
        {5, {4, 2}, 4, 4, 2, 4},
    };
    for (const auto& c : cases) {
        const int focusBits[] = {0, 256, 512};
        const int focusWant[] = {c.focus0, c.focus256, c.focus512};
        for (int f = 0; f < 3; ++f) {
            QList<int> shown;
            int defaultCode = 0;
            int focused = 0;
            frmMsgBox::setShownHook([&](frmMsgBox& box) {
                shown = shownCodes(box);
                for (int code : shown) {
                    if (box.button(code)->isDefault())
                        defaultCode = code;
                    if (box.focusWidget() == box.button(code))
                        focused = code;
                }
                if (f == 0 && c.style == 3)
                    testsupport::saveScreenshot(&box, QStringLiteral("frmMsgBox"), QStringLiteral("yes no cancel"));
                // The click ends the wait, so msg must return this button's code. Without it the
                // call would not come back.
                box.button(c.buttons.last())->click();
            });
            // The bits are combined into one style: buttons 3, focus 256 and icon 32 make 291. The
            // question icon is also what produces the sound checked after the loops.
            const int result = frmMsgBox::msg(QStringLiteral("Question?"), c.style | focusBits[f] | 32,
                                               QStringLiteral("T"), nullptr, false);
            // The table lists buttons in focus order, such as 6, 7, 2 for style 3, whereas
            // shownCodes gives 2, 6, 7, so a sorted copy is compared.
            QList<int> want = c.buttons;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(shown, want) << c.style;
            EXPECT_EQ(result, c.buttons.last()) << c.style;
            EXPECT_EQ(defaultCode, c.defaultCode) << c.style;
            EXPECT_EQ(focused, focusWant[f]) << c.style << " focus " << focusBits[f];
        }
    }
    EXPECT_TRUE(sounds.contains(QStringLiteral("SystemQuestion")));
}

TEST_F(MsgBoxWindow, StylesAboveFiveShowNothing)
{
    bool shown = false;
    frmMsgBox::setShownHook([&](frmMsgBox&) { shown = true; });
    // The last value is 54, whose low four bits are still 6, so adding an icon does not make an
    // unknown button set valid. Such calls return 3 without a box or a sound.
    for (int style : {6, 7, 15, 6 | 48})
        EXPECT_EQ(frmMsgBox::msg(QStringLiteral("x"), style, QString(), nullptr, false), 3) << style;
    EXPECT_FALSE(shown);
    EXPECT_TRUE(sounds.isEmpty());
}

TEST_F(MsgBoxWindow, IconsAndSounds)
{
    const struct {
        int bits;
        const char* key;
        const char* sound;
    } cases[] = {{16, "CRITICAL", "SystemHand"},
                 {32, "QUESTION", "SystemQuestion"},
                 {48, "EXCLAMATION", "systemexclamation"},
                 {64, "INFO", "SystemAsterisk"},
                 {0, "", nullptr}};
    for (const auto& c : cases) {
        sounds.clear();
        QString key;
        int labelLeft = -1, iconLeft = -1;
        frmMsgBox::setShownHook([&](frmMsgBox& box) {
            key = box.iconKey();
            labelLeft = box.lblMsg()->x();
            iconLeft = box.picIcon()->x();
            box.button(1)->click();
        });
        frmMsgBox::msg(QStringLiteral("Text"), c.bits, QString(), nullptr, false);
        EXPECT_EQ(key, QString::fromLatin1(c.key));
        EXPECT_EQ(sounds, c.sound ? QStringList{QString::fromLatin1(c.sound)} : QStringList());
        // Without an icon the text moves to the icon's place, so both labels have the same left
        // edge.
        if (!c.sound) {
            EXPECT_EQ(labelLeft, iconLeft);
        }
    }
}

TEST_F(MsgBoxWindow, LettersClickOnlyShownButtons)
{
    // key, style, result (0: box still open, answered by its last button)
    const struct {
        Qt::Key key;
        int style;
        int result;
    } cases[] = {{Qt::Key_Y, 4, 6}, {Qt::Key_N, 4, 7}, {Qt::Key_O, 4, 7},
                 {Qt::Key_A, 2, 3}, {Qt::Key_I, 2, 5}, {Qt::Key_C, 1, 2}, {Qt::Key_O, 1, 1}};
    for (const auto& c : cases) {
        frmMsgBox::setShownHook([&](frmMsgBox& box) {
            QTest::keyClick(&box, c.key);
            // A letter with no matching button leaves the box open. O in a Yes/No box does this:
            // the shown codes are 6 and 7, value(1, 1) picks the second, and the result is 7. A
            // box with one button would fall back to code 1.
            if (box.isVisible())
                box.button(shownCodes(box).value(1, 1))->click();
        });
        EXPECT_EQ(frmMsgBox::msg(QStringLiteral("x"), c.style, QString(), nullptr, false), c.result) << int(c.key);
    }
}

TEST_F(MsgBoxWindow, WideTextsWrapAtThePartOfTheScreen)
{
    const int screenW = QApplication::primaryScreen()->geometry().width();
    int width = 0;
    frmMsgBox::setShownHook([&](frmMsgBox& box) {
        width = box.width();
        box.button(1)->click();
    });
    frmMsgBox::msg(QString(400, QLatin1Char('w')), 0, QString(), nullptr, false);
    // The width is limited to 62 percent of the screen, cut to a whole number: 1920 pixels give
    // 1190. The short text below reuses the hook, which overwrites width.
    EXPECT_EQ(width, int(0.62 * screenW));
    frmMsgBox::msg(QStringLiteral("short"), 0, QString(), nullptr, false);
    EXPECT_LT(width, int(0.62 * screenW));
}

TEST_F(MsgBoxWindow, OwnerDisabledThenEnabledAndNestedCallsGetTheirOwnWindow)
{
    QWidget owner;
    owner.show();
    bool ownerWasDisabled = false;
    frmMsgBox* first = nullptr;
    frmMsgBox* second = nullptr;
    int inner = 0;
    // The same hook serves both boxes. first is set before the nested msg call, so when that call
    // enters the hook again it takes the else branch and does not nest further.
    frmMsgBox::setShownHook([&](frmMsgBox& box) {
        if (!first) {
            first = &box;
            ownerWasDisabled = !owner.isEnabled();
            inner = frmMsgBox::msg(QStringLiteral("inner"), 4, QString(), &owner, false);
            // The inner box has finished by now, and the outer one must still be waiting for its
            // own answer.
            EXPECT_TRUE(box.isBusy());
            box.button(1)->click();
        } else {
            second = &box;
            box.button(6)->click();
        }
    });
    EXPECT_EQ(frmMsgBox::msg(QStringLiteral("outer"), 0, QString(), &owner, true), 1);
    EXPECT_TRUE(ownerWasDisabled);
    EXPECT_TRUE(owner.isEnabled());
    // The outer box is still open while the inner one exists, so different addresses really mean
    // two separate windows.
    EXPECT_NE(first, second);
    EXPECT_EQ(inner, 6);
}
