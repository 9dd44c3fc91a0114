// Geometry of the wizard frame in twips: where each part goes for a frame of a given inner size.
#pragma once

#include <QRect>
#include <QString>
#include <QtGlobal>

struct WizardLayout {
    static constexpr int kHeaderHeight = 855;
    static constexpr int kNavHeight = 570;
    static constexpr int kButtonTop = 120;
    static constexpr int kButtonWidth = 1195;
    static constexpr int kButtonHeight = 350;
    static constexpr int kButtonGap = 108;
    static constexpr int kDesignWidth = 7155;
    static constexpr int kDesignHeight = 5025;
    static constexpr int kDefaultPageAreaWidth = 4500;
    static constexpr int kDefaultPageAreaHeight = 2250;

    // Button lefts (index 0 Help, 1 Cancel/Close, 2 Back, 3 Next) in a band of inner width navWidth.
    struct Buttons {
        int left[4];
    };
    static Buttons buttonLefts(int navWidth, int buttonWidth = kButtonWidth);

    // Every part for a frame of inner width W and height H (all twips, relative to its parent part).
    struct Parts {
        QRect header, nav;
        QRect buttons[4];
        QRect headline, subHeadline, stepIcon;
        int headerLineEnd = 0, navLineEnd = 0;
        QRect welcomeStep, welcomeBanner, welcomeCaption, welcomeText, skipIntro;
        QRect finishStep, finishBanner, finishCaption, finishText;
        QRect pageStep;   // a host page's step container, as SetStep sizes it
    };
    static Parts layout(int W, int H);

    // The frame's outer size that fits a page area (twips), header and button band included.
    static int fittedHeight(int pageAreaHeight) { return kHeaderHeight + pageAreaHeight + kNavHeight; }
};

// Button states of one step (Back, Next, the caption and tooltip of button 1, which button Enter
// and Escape press: 1 or 3, -1 none).
struct WizardNavStates {
    bool backEnabled = false;
    bool nextEnabled = true;
    QString closeCaption;
    QString closeToolTip;
    int enterButton = 3;
    int escapeButton = 1;
    static WizardNavStates forStep(qint32 step);
};
