// The frame's geometry and its button states per step.
#include "Common/Components/WizardFrame/wizardlayout.h"

#include "Common/Components/WizardFrame/wizardtypes.h"

#include <QString>

// Works from the right edge inwards, so each left depends on the one before it. In a band 7155
// wide with buttons of 1195, Cancel starts at 5852, Next at 4549, Back at 3354 and Help at 108.
WizardLayout::Buttons WizardLayout::buttonLefts(int navWidth, int buttonWidth)
{
    Buttons b{};
    b.left[1] = navWidth - buttonWidth - kButtonGap;
    b.left[3] = b.left[1] - buttonWidth - kButtonGap;
    b.left[2] = b.left[3] - buttonWidth;   // Back touches Next
    b.left[0] = kButtonGap;
    return b;
}

WizardLayout::Parts WizardLayout::layout(int W, int H)
{
    Parts p;
    p.header = QRect(0, 0, W, kHeaderHeight);
    p.nav = QRect(0, H - kNavHeight, W, kNavHeight);
    const Buttons b = buttonLefts(W);
    for (int i = 0; i < 4; ++i)
        p.buttons[i] = QRect(b.left[i], kButtonTop, kButtonWidth, kButtonHeight);
    p.headerLineEnd = W;
    p.navLineEnd = W;
    // The icon's place comes first because both headlines end 60 before it: at W = 7155 it starts
    // at 6390, which leaves the headline 5790 and the sub-headline 5550.
    p.stepIcon = QRect(W - 675 - 90, 90, 675, 675);
    p.headline = QRect(540, 120, p.stepIcon.left() - 540 - 60, 255);
    p.subHeadline = QRect(780, 390, p.stepIcon.left() - 780 - 60, 255);
    const int stepH = H - kNavHeight;
    p.welcomeStep = QRect(0, 0, W, stepH);
    p.welcomeBanner = QRect(0, 0, 1980, stepH);
    p.welcomeCaption = QRect(2100, 120, W - 2100 - 120, 405);
    p.welcomeText = QRect(2100, 600, W - 2100 - 120, 3210);
    // Hung from the bottom of the step, unlike the text above it: at the design height of 5025 the
    // step is 4455 high and the box starts at 4080, below the text's end at 3810.
    p.skipIntro = QRect(2100, stepH - 375, 3810, 255);
    p.finishStep = p.welcomeStep;
    p.finishBanner = p.welcomeBanner;
    p.finishCaption = QRect(2280, 120, W - 2280 - 120, 405);
    p.finishText = QRect(2280, 660, W - 2280 - 120, 3690);
    // Only a host page starts below the header; the welcome and finish steps start at 0 and take
    // the header's room too.
    p.pageStep = QRect(0, kHeaderHeight, W, H - kHeaderHeight - kNavHeight);
    return p;
}

WizardNavStates WizardNavStates::forStep(qint32 step)
{
    WizardNavStates s;
    s.backEnabled = step != Wizard::kWelcomeStep;
    s.nextEnabled = step != Wizard::kFinishStep;
    if (step == Wizard::kFinishStep) {
        s.closeCaption = QStringLiteral("Close");
        s.closeToolTip = QStringLiteral("Close the wizard");
        s.enterButton = 1;
        // No button answers Escape on the finish step, while Enter presses Close.
        s.escapeButton = -1;
    } else {
        s.closeCaption = QStringLiteral("Cancel");
        s.closeToolTip = QStringLiteral("Cancel and exit the wizard");
        // Off the finish step Enter presses Next again, whatever was shown before.
        s.enterButton = 3;
        s.escapeButton = 1;
    }
    return s;
}
