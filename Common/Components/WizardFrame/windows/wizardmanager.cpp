// The wizard frame window: layout, steps, page adoption, navigation and saved properties.
#include "Common/Components/WizardFrame/windows/wizardmanager.h"

#include "Common/Components/WizardFrame/windows/etchedband.h"
#include "Common/Components/WizardFrame/windows/wizardresources.h"
#include "platform/errors/guard.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/screenfit.h"
#include "platform/widgetry/windows/twipform.h"
#include "platform/widgetry/windows/twips.h"
#include "shared/general/bdgeneral.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>

namespace {

// Adopts a host's page windows as the steps of a wizard and walks an ordered list of page records
// to decide which step shows. Two stores are joined by page id: m_pages holds the windows with
// their scrolling containers, m_pageOrder the records with headline and user data. A button or key
// ends in navigate, which asks the host through SavePage, moves m_currentPage, raises LoadPage and
// then lets ActivateCurrentPage fill the header and swap steps. Pages are added before
// StartWizard, and FinishWizard hands them back. Sizes are kept in twips and turned into pixels at
// the current font.
const char* const kDefaultWelcomeHeadline = "Introduction";
// Given by InitProperties alone. A bag without WelcomeText reads back as empty, so WriteProperties
// saves this text too and does not treat it as a default.
const char* const kNewWelcomeText = "An Introduction to Brindle Wizarding";
const char* const kDefaultFinishHeadline = "Finished";
const char* const kDefaultFinishText = "You have completed the Brindle Wizard";
constexpr int kOffscreenLeft = -10000;
constexpr int kHeaderLineY = 825;   // the header's etched line, in twips

void place(QWidget* w, const QRect& twips, const Twips::Scale& scale)
{
    w->setGeometry(scale.rect(twips));
}

// pointSize is in hundredths of a point: 1425 gives 14.25. With 0 and bold the size is 8.25; with
// neither, the label sets no font and follows the one it inherits from the frame.
QLabel* makeLabel(QWidget* parent, int pointSize = 0, bool bold = false)
{
    auto* l = new QLabel(parent);
    // Host texts appear letter for letter, so a "<b>" in a headline is not taken as markup.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (pointSize || bold) {
        QFont f(QStringLiteral("Tahoma"));
        f.setPointSizeF(pointSize ? pointSize / 100.0 : 8.25);
        f.setBold(bold);
        l->setFont(f);
    }
    return l;
}

QWidget* makeStep(QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setBackgroundRole(QPalette::Base);
    w->setAutoFillBackground(true);
    return w;
}

// A host page's step: the page fills it, or, where the step is smaller than the page's least size
// (a frame the screen's free area holds less of than its largest page), keeps that size and scrolls.
QScrollArea* makePageStep(QWidget* parent)
{
    auto* view = new QScrollArea(parent);
    view->setFrameShape(QFrame::NoFrame);
    view->setWidgetResizable(true);
    view->setBackgroundRole(QPalette::Base);
    view->setAutoFillBackground(true);
    view->viewport()->setBackgroundRole(QPalette::Base);
    return view;
}

// Each refusal carries the same number and source, so the text alone tells them apart. Being
// noreturn, it lets AddPage use plain checks with no else branches.
[[noreturn]] void raiseAddPage(const QString& text)
{
    throw RaisedError(Wizard::kErrorBase, QStringLiteral("Stepwright.frmWizard.AddPage"), text);
}

}  // namespace

WizardManager::WizardManager(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmWizard"));
    m_pageOrder = CPageOrder::create();
    // The page order holds records and knows no windows, so it asks here whether an id has a step
    // to show.
    connect(m_pageOrder.get(), &CPageOrder::IsPageValid, this,
            [this](qint32 id, bool& valid) { valid = IsPageValid(id); });

    m_welcomeStep = makeStep(this);
    m_welcomeStep->setObjectName(QStringLiteral("fraStep0"));
    m_imgStart = new QLabel(m_welcomeStep);
    m_imgStart->setScaledContents(true);
    m_lblCapIntroduction = makeLabel(m_welcomeStep, 1425);
    m_lblIntroduction = makeLabel(m_welcomeStep);
    m_lblIntroduction->setWordWrap(true);
    m_chkSkipIntro = new QCheckBox(m_welcomeStep);
    m_chkSkipIntro->setObjectName(QStringLiteral("chkSkipIntro"));
    // Stores 1 or 0, of which StartWizard takes 1 as "skip". Without a key the box has nowhere to
    // store its state and nothing is written.
    connect(m_chkSkipIntro, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_skipIntroRegKey.isEmpty())
            RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, m_skipIntroRegKey, QStringLiteral("SkipIntro"), on ? 1 : 0, 0);
    });

    m_finishStep = makeStep(this);
    m_finishStep->setObjectName(QStringLiteral("fraStep99"));
    m_imgFinish = new QLabel(m_finishStep);
    m_imgFinish->setScaledContents(true);
    m_lblFinishedCap = makeLabel(m_finishStep, 1425);
    m_lblFinishedDesc = makeLabel(m_finishStep);
    m_lblFinishedDesc->setWordWrap(true);

    m_header = new EtchedBand(QPalette::Base, Twips::toPixels(kHeaderLineY), this);
    m_header->setObjectName(QStringLiteral("picHeadline"));
    m_lblHeadline = makeLabel(m_header, 0, true);
    m_lblHeadline->setObjectName(QStringLiteral("lblCurrentHeadline"));
    m_lblSubHeadline = makeLabel(m_header);
    m_lblSubHeadline->setObjectName(QStringLiteral("lblCurrentSubHeadline"));
    m_imgStep = new QLabel(m_header);
    m_imgStep->setScaledContents(true);

    m_navBand = new EtchedBand(QPalette::Button, 0, this);
    m_navBand->setObjectName(QStringLiteral("picNav"));
    // The index is the button's identity throughout: 0 Help, 1 Cancel or close, 2 Back, 3 Next.
    // onNavClicked, SetNavButtons and the Enter and Escape roles all rely on it.
    for (int i = 0; i < 4; ++i) {
        m_nav[i] = new QPushButton(m_navBand);
        m_nav[i]->setObjectName(QStringLiteral("cmdNav%1").arg(i));
        m_nav[i]->setAutoDefault(false);   // Enter and Escape are the frame's own business
        connect(m_nav[i], &QPushButton::clicked, this, [this, i] { onNavClicked(i); });
    }
    // Tab order: Next, Cancel, Back, Help.
    setTabOrder(m_nav[3], m_nav[1]);
    setTabOrder(m_nav[1], m_nav[2]);
    setTabOrder(m_nav[2], m_nav[0]);

    ResetLayout();
    // Row i holds the text ids of button i, caption first and tooltip second, so Next takes 3 and
    // 13. The row for button 1 lasts only until SetNavButtons below sets its own caption and
    // tooltip.
    const int captions[4][2] = {{5, 15}, {1, 11}, {4, 14}, {3, 13}};
    for (int i : {2, 1, 0, 3}) {
        m_nav[i]->setText(WizardResources::text(captions[i][0]));
        m_nav[i]->setToolTip(WizardResources::text(captions[i][1]));
    }
    m_imgStart->setPixmap(WizardResources::bitmap(102));
    m_imgFinish->setPixmap(WizardResources::bitmap(102));
    setStepIcon(WizardResources::bitmap(101));
    m_chkSkipIntro->setText(WizardResources::text(1001));
    m_header->hide();
    m_finishStep->hide();
    // applyLayout reads this x back and keeps it, so the step has to be parked before the first
    // layout.
    m_finishStep->move(Twips::toPixels(kOffscreenLeft), 0);
    m_currentStep = 0;
    SetNavButtons(0);
    // The welcome step is both the old and the new step here: SetStep hides it, then brings it
    // back to x 0 and shows it.
    SetStep(0);

    resizeTwips(QSize(WizardLayout::kDesignWidth, WizardLayout::kDesignHeight));
    // A hidden widget gets its resize event only when it is shown, so the parts are placed by hand
    // now.
    applyLayout();
    if (qApp)
        qApp->installEventFilter(this);
}

WizardManager::~WizardManager()
{
    // The filter goes first, as releasing pages sends events through the application. The pages
    // must then leave before QWidget's destructor deletes the containers, which would take them
    // along. No WizardFinished is raised on this way out.
    if (qApp)
        qApp->removeEventFilter(this);
    ClearPages();
}

// ---- appearance ---------------------------------------------------------------------------

void WizardManager::setShowWelcome(bool value)
{
    m_showWelcome = value;
    emit propertyChanged(QStringLiteral("ShowWelcome"));
}

void WizardManager::setWelcomeHeadline(const QString& text)
{
    m_welcomeHeadline = text;
    m_lblCapIntroduction->setText(text);
    emit propertyChanged(QStringLiteral("WelcomeHeadline"));
}

void WizardManager::setWelcomeText(const QString& text)
{
    m_welcomeText = text;
    m_lblIntroduction->setText(text);
    emit propertyChanged(QStringLiteral("WelcomeText"));
}

void WizardManager::setFinishHeadline(const QString& text)
{
    m_finishHeadline = text;
    m_lblFinishedCap->setText(text);
    emit propertyChanged(QStringLiteral("FinishHeadline"));
}

void WizardManager::setFinishText(const QString& text)
{
    m_finishText = text;
    m_lblFinishedDesc->setText(text);
    emit propertyChanged(QStringLiteral("FinishText"));
}

// A running wizard keeps its pictures: StartWizard copies the banner into the welcome and finish
// steps.
void WizardManager::setSideBanner(const QPixmap& picture)
{
    m_sideBanner = picture;
    emit propertyChanged(QStringLiteral("SideBanner"));
}

QString WizardManager::Headline() const { return m_lblHeadline->text(); }
void WizardManager::setHeadline(const QString& text) { m_lblHeadline->setText(text); }
QString WizardManager::SubHeadline() const { return m_lblSubHeadline->text(); }
void WizardManager::setSubHeadline(const QString& text) { m_lblSubHeadline->setText(text); }

void WizardManager::setStepIcon(const QPixmap& picture)
{
    m_stepIcon = picture;
    m_imgStep->setPixmap(picture);
}

// These setters act on the buttons directly, and SetNavButtons overwrites them at the next page
// change. A host that wants Next disabled on a page sets it in LoadPage, which is raised after
// that reset; a state set in SavePage is lost when the move goes ahead.
bool WizardManager::NextBtnEnabled() const { return m_nav[3]->isEnabled(); }
void WizardManager::setNextBtnEnabled(bool enabled) { m_nav[3]->setEnabled(enabled); }
bool WizardManager::BackBtnEnabled() const { return m_nav[2]->isEnabled(); }
void WizardManager::setBackBtnEnabled(bool enabled) { m_nav[2]->setEnabled(enabled); }
bool WizardManager::CloseBtnEnabled() const { return m_nav[1]->isEnabled(); }
void WizardManager::setCloseBtnEnabled(bool enabled) { m_nav[1]->setEnabled(enabled); }

QWidget* WizardManager::header() const { return m_header; }
QWidget* WizardManager::navBand() const { return m_navBand; }

// Null means no page is adopted under that id; SetStep relies on this to refuse unknown steps.
QWidget* WizardManager::stepContainer(qint32 step) const
{
    if (step == Wizard::kWelcomeStep)
        return m_welcomeStep;
    if (step == Wizard::kFinishStep)
        return m_finishStep;
    const auto it = m_pages.find(step);
    return it == m_pages.end() ? nullptr : it->second.container;
}

// ---- layout and steps --------------------------------------------------------------------

void WizardManager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A size given from outside becomes the size the frame keeps in twips.
    const Twips::Scale s(font());
    // m_given is the pixel size the frame last chose for itself. If the screen cut a wanted 700
    // pixels to 600, size() equals m_given and the twips for 700 are kept; only a different size
    // replaces them.
    if (m_twipSize.isValid() && size() != m_given) {
        m_twipSize = QSize(s.twipsAcross(width()), s.twipsDown(height()));
        m_given = size();
    }
    applyLayout();
}

void WizardManager::resizeTwips(const QSize& twips)
{
    // Both fields are set before resize(), since a visible widget gets its resizeEvent at once and
    // would take the new size for one given from outside.
    m_twipSize = twips;
    m_given = pixelsFor(twips);
    resize(m_given);
}

// Scales to pixels and limits the result to the room on the screen. A frame too high will show a
// vertical scroll bar, so it is widened by that bar first: 500 x 900 in a room of 800 x 700 with a
// bar of 17 becomes 517 x 700. The width check sees the widened value, so 790 grows to 807 and
// then adds a bar's height too.
QSize WizardManager::pixelsFor(const QSize& twips) const
{
    QSize pixels = Twips::Scale(font()).size(twips);
    const QSize room = ScreenFit::roomFor(window());
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (pixels.height() > room.height())
        pixels.rwidth() += bar;
    if (pixels.width() > room.width())
        pixels.rheight() += bar;
    return pixels.boundedTo(room);
}

void WizardManager::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A frame designed at the default font grows with a larger one, and a window its host sized
    // by the frame (as hosts do) keeps fitting it.
    if (event->type() == QEvent::FontChange && m_twipSize.isValid()) {
        QWidget* host = window();
        // Has to be worked out before the frame's own resize, after which the two sizes would
        // differ. A frame that is itself the window has no host to adjust.
        const bool fitted = host != this && pos() == QPoint(0, 0) && host->size() == size();
        // Starts from the kept twips and not from the present pixels, so repeated font changes do
        // not add up rounding errors.
        m_given = pixelsFor(m_twipSize);
        resize(m_given);
        // If the pixel size comes out the same, resize() sends no event, yet the parts still need
        // the new font's scale.
        applyLayout();
        // A window with equal minimum and maximum size ignores a plain resize, so its fixed size
        // has to be set anew.
        if (fitted && host->minimumSize() == host->maximumSize())
            host->setFixedSize(size());
        else if (fitted)
            host->resize(size());
    }
}

// Turns the present pixel size into twips, lets WizardLayout divide it and scales each part back,
// so one set of proportions serves every font. It leaves m_twipSize and the current step as they
// are and may be run again at will.
void WizardManager::applyLayout()
{
    const Twips::Scale s(font());
    const int W = s.twipsAcross(width());
    const int H = s.twipsDown(height());
    const WizardLayout::Parts p = WizardLayout::layout(W, H);
    place(m_header, p.header, s);
    place(m_navBand, p.nav, s);
    for (int i = 0; i < 4; ++i)
        place(m_nav[i], p.buttons[i], s);
    m_header->setLineEnd(s.x(p.headerLineEnd));
    m_header->setLineY(s.y(kHeaderLineY));   // below the step icon at any font
    m_navBand->setLineEnd(s.x(p.navLineEnd));
    place(m_imgStep, p.stepIcon, s);
    place(m_lblHeadline, p.headline, s);
    place(m_lblSubHeadline, p.subHeadline, s);

    // The preset steps keep their place: at 0 when shown, off to the left when not.
    const int welcomeX = m_welcomeStep->x(), finishX = m_finishStep->x();
    place(m_welcomeStep, p.welcomeStep, s);
    m_welcomeStep->move(welcomeX, 0);
    place(m_imgStart, p.welcomeBanner, s);
    place(m_lblCapIntroduction, p.welcomeCaption, s);
    place(m_lblIntroduction, p.welcomeText, s);
    place(m_chkSkipIntro, p.skipIntro, s);
    place(m_finishStep, p.finishStep, s);
    m_finishStep->move(finishX, 0);
    place(m_imgFinish, p.finishBanner, s);
    place(m_lblFinishedCap, p.finishCaption, s);
    place(m_lblFinishedDesc, p.finishText, s);
    // A host page on show follows the frame's size.
    if (m_currentStep != Wizard::kWelcomeStep && m_currentStep != Wizard::kFinishStep)
        sizePageStep(m_currentStep);
    m_header->raise();
    m_navBand->raise();
}

// Fits an adopted page's container between header and buttons; an id without a page is ignored. It
// also puts the container at x 0, so call it only for the step on show, or a parked one would come
// into view.
void WizardManager::sizePageStep(qint32 step)
{
    const auto it = m_pages.find(step);
    if (it == m_pages.end())
        return;
    const Twips::Scale s(font());
    const WizardLayout::Parts p = WizardLayout::layout(s.twipsAcross(width()), s.twipsDown(height()));
    QScrollArea* container = it->second.container;
    // The minimum size is what makes the view scroll. A page adopted at 4800 twips in a step 4500
    // wide stays at 4800 and scrolls across; a larger minimum of the page's own wins.
    if (QWidget* page = it->second.page) {
        // Never smaller than at its adoption, at the font now.
        page->setMinimumSize(s.size(it->second.twips).expandedTo(it->second.oldMinimum));
    }
    container->setGeometry(0, s.y(p.pageStep.top()), s.x(p.pageStep.width()), s.y(p.pageStep.height()));
    container->setWidgetResizable(true);   // the page sized to the step now, and scrolled where it needs more
    if (QWidget* page = it->second.page)
        page->update();
}

// Swaps the visible container and nothing else: current record, button states and headline belong
// to navigate and ActivateCurrentPage. With -1 nothing changes, an unknown id throws, and the
// result is false in either normal case.
bool WizardManager::SetStep(qint32 iStepID)
{
    if (iStepID == -1)
        return false;
    QWidget* next = stepContainer(iStepID);
    if (!next)   // checked before the shown step is hidden
        throw RaisedError(Wizard::kErrorBase, QStringLiteral("Stepwright.frmWizard.SetStep"),
                          QStringLiteral("Invalid step (%1)").arg(iStepID));
    // There may be no container: ReleasePage can take away the page on show and leaves
    // m_currentStep at its id.
    if (QWidget* shown = stepContainer(m_currentStep)) {
        shown->move(Twips::toPixels(kOffscreenLeft), shown->y());
        shown->hide();
    }
    m_currentStep = iStepID;
    next->move(0, next->y());
    next->show();
    if (iStepID == Wizard::kWelcomeStep || iStepID == Wizard::kFinishStep) {
        m_header->hide();
    } else {
        sizePageStep(iStepID);
        m_header->show();
    }
    m_header->raise();
    m_navBand->raise();
    return false;
}

// Puts the buttons in the standard state for a step and decides which of them Enter and Escape
// press. Close is enabled again each time, so a host that disabled it must do so again after a
// page change.
void WizardManager::SetNavButtons(qint32 step)
{
    const WizardNavStates s = WizardNavStates::forStep(step);
    m_nav[2]->setEnabled(s.backEnabled);
    m_nav[3]->setEnabled(s.nextEnabled);
    m_nav[1]->setText(s.closeCaption);
    m_nav[1]->setToolTip(s.closeToolTip);
    m_nav[1]->setEnabled(true);
    m_enterButton = s.enterButton;
    m_escapeButton = s.escapeButton;
}

void WizardManager::ShowPageHeader(const std::shared_ptr<CPage>& page)
{
    // Without a record the header keeps what it shows.
    if (!page)
        return;
    setHeadline(page->Headline());
    setSubHeadline(page->SubHeadline());
    QPixmap icon;
    // The page's own icon comes first, then the frame's banner icon, then the built-in picture.
    if (!page->Icon().isNull())
        icon = page->Icon().pixmap(45, 45);
    else if (!m_bannerIcon.isNull())
        icon = m_bannerIcon;
    else
        icon = WizardResources::bitmap(101);
    setStepIcon(icon);
}

// AddPage only ever raises the page area, so this is where it shrinks again; otherwise a later run
// with small pages would keep the size of the largest page before. It sets numbers only and moves
// no step.
void WizardManager::ResetLayout()
{
    m_currentStep = 0;
    m_pageAreaWidth = WizardLayout::kDefaultPageAreaWidth;
    m_pageAreaHeight = WizardLayout::kDefaultPageAreaHeight;
}

// ---- pages --------------------------------------------------------------------------------

void WizardManager::AddPage(qint32 PageID, QWidget* page)
{
    // Leaves 1 to 98 for host pages, as both ends belong to the welcome and finish steps. All
    // checks come before the first change, so a refused page is still as the host had it.
    if (PageID < 1 || PageID > 98)
        raiseAddPage(QStringLiteral("Invalid PageID (%1).  Must be between 0 and 99").arg(PageID));
    if (m_pages.count(PageID))
        raiseAddPage(QStringLiteral("Invalid PageID (%1).  ID is already in use.").arg(PageID));
    // Adopting the frame itself or a window around it would make a widget its own ancestor.
    if (!page || page == this || page->isAncestorOf(this))
        raiseAddPage(QStringLiteral("Invalid page window for PageID (%1).").arg(PageID));
    // An adopted page is also inside the frame and would fail the later isAncestorOf check, but
    // this one can name the step that holds it.
    for (const auto& [id, adopted] : m_pages) {
        if (adopted.page == page)
            raiseAddPage(QStringLiteral("Invalid page window for PageID (%1).  It is already the page of step %2.")
                             .arg(PageID)
                             .arg(id));
    }
    if (isAncestorOf(page))
        raiseAddPage(QStringLiteral("Invalid page window for PageID (%1).").arg(PageID));

    // Taken down before setParent, which changes flags, position and visibility; ReleasePage
    // restores the page from these values.
    AdoptedPage a;
    a.page = page;
    a.oldParent = page->parentWidget();
    // Tells a page that never had a parent from one whose parent was destroyed meanwhile.
    // ReleasePage makes the first a window again and deletes the second.
    a.hadParent = a.oldParent != nullptr;
    a.oldFlags = page->windowFlags();
    a.oldGeometry = page->geometry();
    a.filledBackground = page->autoFillBackground();
    a.oldMinimum = page->minimumSize();
    // Visibility is judged relative to the parent, so a page in a dialog not yet shown counts as
    // visible unless it was hidden itself.
    a.wasVisible = page->isVisibleTo(page->parentWidget() ? page->parentWidget() : page) && !page->isHidden();
    // The outer size: a top-level window's frame, a child's geometry.
    const QSize outer = page->isWindow() ? page->frameGeometry().size() : page->size();
    page->setProperty("OldParent", QVariant::fromValue<QObject*>(a.oldParent.data()));
    page->setProperty("OldStyle", int(a.oldFlags));

    QScrollArea* container = makePageStep(this);
    container->setObjectName(QStringLiteral("fraStep%1").arg(PageID));
    container->setProperty("ChildWindow", QVariant::fromValue<QObject*>(page));
    container->move(Twips::toPixels(kOffscreenLeft), Twips::toPixels(WizardLayout::kHeaderHeight));
    container->show();
    // Qt::Widget drops window flags, so a dialog becomes an embedded child. setParent also hides
    // the page, hence the show() further down.
    page->setParent(container->viewport(), Qt::Widget);
    // From here the scroll area owns the page and would delete it along with itself. It also
    // switches the page's background filling on, which the next line undoes.
    container->setWidget(page);
    page->setAutoFillBackground(a.filledBackground);   // the step's own background shows as before
    const Twips::Scale scale(font());
    const int widthTwips = scale.twipsAcross(outer.width());
    const int heightTwips = scale.twipsDown(outer.height());
    // Kept in twips so that sizePageStep can work out the least size again at another font. 320 x
    // 160 pixels at 15 twips each are 4800 x 2400.
    a.twips = QSize(widthTwips, heightTwips);
    container->resize(scale.size(a.twips));
    // Grows to the largest page so far. The frame itself takes this size only in StartWizard, so a
    // page added later does not widen a running wizard.
    m_pageAreaWidth = qMax(m_pageAreaWidth, widthTwips);
    m_pageAreaHeight = qMax(m_pageAreaHeight, heightTwips);
    page->move(0, 0);
    page->resize(outer);
    // The page stays shown inside a hidden container, so SetStep has only the container to switch.
    page->show();
    page->raise();
    container->hide();
    a.container = container;
    m_pages[PageID] = a;
    // A new container is stacked above its older siblings and would cover the header and the
    // buttons.
    m_header->raise();
    m_navBand->raise();
}

void WizardManager::ReleasePage(qint32 PageID)
{
    const auto it = m_pages.find(PageID);
    if (it == m_pages.end())
        return;
    // Copied and erased first: the calls below send events to the page and its host, and a handler
    // that asks for this id already finds it gone.
    AdoptedPage a = it->second;
    m_pages.erase(it);
    if (a.page) {
        // Straight back to its old parent (the step's view would first make it a window of its own).
        a.page->removeEventFilter(a.container);
        a.page->setAutoFillBackground(a.filledBackground);
        a.page->setMinimumSize(a.oldMinimum);
    }
    if (QWidget* page = a.page; page && a.hadParent && !a.oldParent) {
        // Its parent went while the frame held it: it would have gone with it, not become a window.
        page->hide();
        page->setParent(nullptr);
        // Deferred, as the release may have been started by a handler of this very page.
        page->deleteLater();
    } else if (page) {
        // Parent and flags come first: the old geometry is relative to that parent, and setParent
        // hides the page, so visibility is restored after it.
        page->setParent(a.oldParent, a.oldFlags);
        page->setGeometry(a.oldGeometry);
        page->setVisible(a.wasVisible);
        page->setProperty("OldParent", QVariant());
        page->setProperty("OldStyle", QVariant());
    }
    // The header would otherwise keep the headline of a page that has left.
    if (m_currentStep == PageID)
        m_header->hide();
    // Only now that the page has another parent, because the scroll area deletes whatever widget
    // it still holds.
    delete a.container;
}

bool WizardManager::IsPageValid(qint32 PageID) const
{
    return PageID == Wizard::kWelcomeStep || PageID == Wizard::kFinishStep || m_pages.count(PageID) > 0;
}

void WizardManager::ClearPages()
{
    // Looks up the last entry afresh on each round, since ReleasePage erases it and no iterator
    // into it stays valid.
    while (!m_pages.empty())
        ReleasePage(m_pages.rbegin()->first);   // highest step first
}

void WizardManager::ActivateCurrentPage()
{
    if (!m_currentPage)
        return;
    // The texts are in place before SetStep shows the header. SetStep throws if the record's id
    // has no adopted page.
    ShowPageHeader(m_currentPage);
    SetStep(m_currentPage->PageID());
}

// Compares id and user data, since one page window can serve several records that differ only in
// their data. The first match in list order wins, and null means there is none.
std::shared_ptr<CPage> WizardManager::FindPage(qint32 PageID, const DataValue& UserData) const
{
    const auto list = m_pageOrder->PageList();
    for (auto node = list->StartNode(); node && node != list->EndNode(); node = node->NextNode()) {
        const auto page = node->Data().as<CPage>();
        if (page && page->PageID() == PageID && page->UserData().equals(UserData))
            return page;
    }
    return nullptr;
}

// ---- run and navigation -------------------------------------------------------------------

void WizardManager::StartWizard(qint32)
{
    const QPixmap banner = m_sideBanner.isNull() ? WizardResources::bitmap(102) : m_sideBanner;
    m_imgStart->setPixmap(banner);
    m_imgFinish->setPixmap(banner);
    // The place where the pages added so far set the frame's size; a host that sizes its window by
    // the frame does so after this call.
    resizeTwips(QSize(m_pageAreaWidth, WizardLayout::fittedHeight(m_pageAreaHeight)));
    m_currentPage = m_pageOrder->FirstPage();
    bool skip = false;
    if (m_skipIntroRegKey.isEmpty()) {
        m_chkSkipIntro->hide();
    } else {
        m_chkSkipIntro->show();
        // Only 1 skips; any other value, text or nothing shows the welcome page.
        const qint32 stored = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, m_skipIntroRegKey, QStringLiteral("SkipIntro"), 0);
        // setChecked would fire the toggled handler and write back to the registry: with the box
        // ticked from before and 5 stored, the 5 would be replaced by 0.
        const QSignalBlocker block(m_chkSkipIntro);
        m_chkSkipIntro->setChecked(stored == 1);
        skip = stored == 1;
    }
    // The welcome page is shown first, also after an earlier run ended elsewhere.
    SetNavButtons(m_currentPage->PageID());
    ActivateCurrentPage();
    // Leaves the welcome page by the normal way, so the host gets SavePage and LoadPage and may
    // cancel, which keeps the welcome page on show.
    if (skip)
        GoNext();
    m_nav[0]->setVisible(m_helpContextId != 0);
}

void WizardManager::GoNext() { navigate(Forward); }
void WizardManager::GoBack() { navigate(Backward); }

void WizardManager::navigate(NavDirection direction)
{
    if (!m_currentPage)
        return;
    // At an end (the buttons re-enabled by a host) there is nowhere to go: nothing happens.
    if (!(direction == Forward ? m_currentPage->NextPage() : m_currentPage->PrevPage()))
        return;
    bool cancel = false;
    // The handler still sees the page being left as CurrentPage, so it can read its fields, and
    // may set cancel to stay there.
    emit SavePage(direction, cancel);
    if (cancel || !m_currentPage)
        return;
    // Looked up again after SavePage, because the handler may have added or removed records
    // according to what was entered on the page.
    const auto target = direction == Forward ? m_currentPage->NextPage() : m_currentPage->PrevPage();
    if (!target)
        return;
    m_currentPage = target;
    std::shared_ptr<CPage> loaded = m_currentPage;
    // A LoadPage handler may move CurrentPage on: show that record instead and ask again.
    for (int guard = 0; guard < 10000; ++guard) {
        // Buttons are reset before each LoadPage, so nothing set for an abandoned record carries
        // over. If the handler for record 2 moves on to 3, the next round loads 3 and ends there.
        // The limit stops handlers that keep sending each other back and forth.
        loaded = m_currentPage;
        SetNavButtons(loaded->PageID());
        emit LoadPage(direction);
        if (!m_currentPage) {   // set to none: the loaded page stays
            m_currentPage = loaded;
            break;
        }
        if (m_currentPage == loaded)
            break;
    }
    // Runs after LoadPage, when the button states are settled, and before the old page is hidden,
    // when Qt would pass its focus to some other widget. Focus follows the direction, so the same
    // key can be pressed again, and falls back to the close button if that one is disabled.
    if (isVisible()) {
        QPushButton* focus = direction == Forward ? m_nav[3] : m_nav[2];
        if (focus->isEnabled())
            focus->setFocus();
        else if (m_nav[1]->isEnabled())
            m_nav[1]->setFocus();
    }
    ActivateCurrentPage();
}

// The signal comes last, so its handler finds the pages back with their old parents and the
// records cleared.
void WizardManager::FinishWizard(bool SaveData)
{
    ClearPages();
    m_pageOrder->ClearList();
    ResetLayout();
    emit WizardFinished(SaveData);
}

void WizardManager::onNavClicked(int index)
{
    // Errors of the host's handlers or of a step stop here: the event loop goes on.
    platform::guarded(
        [&] {
            switch (index) {
            // One button both cancels and finishes: on the finish step the host is told true, on
            // any other false. The step is read before FinishWizard sets it back to 0.
            case 1: FinishWizard(m_currentStep == Wizard::kFinishStep); break;
            case 2: GoBack(); break;
            case 3: GoNext(); break;
            default: break;   // Help: no action of its own
            }
        },
        [](const platform::CaughtError& e) {
            if (e.raised)
                WriteDebugLog(QStringLiteral("Wizard frame: %1 (%2, %3)").arg(e.description, e.source).arg(e.number), dlFailure);
            else
                WriteDebugLog(QStringLiteral("Wizard frame: %1").arg(e.description), dlFailure);
        });
}

// Installed on the application, since a key press goes to whichever widget has the focus, often a
// field on a page, and not to the frame. It sees all events of the program, so the cheap tests
// come first.
bool WizardManager::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !isVisible())
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // A message box opened over the wizard is a window of its own and keeps its Enter and Escape.
    if (!w || w->window() != window())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries the keypad modifier and still counts; combinations with
    // Shift, Ctrl or Alt go on to the page.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    int button = -1;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_default)
        button = m_enterButton;
    else if (key->key() == Qt::Key_Escape && m_cancel)
        button = m_escapeButton;
    else
        return false;
    // With the button disabled or hidden nothing is clicked, but the key is still consumed; a host
    // QDialog would otherwise close itself on Escape.
    if (button >= 0 && m_nav[button]->isEnabled() && m_nav[button]->isVisible())
        m_nav[button]->click();
    return true;   // the frame holds the role: the key goes no further
}

// ---- saved properties ---------------------------------------------------------------------

void WizardManager::InitProperties()
{
    m_showWelcome = true;
    // Goes through the setters so that the labels change along with the stored texts.
    setWelcomeHeadline(QString::fromLatin1(kDefaultWelcomeHeadline));
    setWelcomeText(QString::fromLatin1(kNewWelcomeText));
    setFinishHeadline(QString::fromLatin1(kDefaultFinishHeadline));
    setFinishText(QString::fromLatin1(kDefaultFinishText));
    m_sideBanner = WizardResources::bitmap(102);
    m_bannerIcon = WizardResources::bitmap(101);
    m_helpContextId = 0;
}

// A missing or invalid entry gives a null picture silently, an entry of another type gives one
// with a log line. Null is a normal value: StartWizard and ShowPageHeader then use the built-in
// pictures.
QPixmap WizardManager::bagPicture(const QVariantMap& bag, const char* key) const
{
    const auto it = bag.constFind(QLatin1String(key));
    if (it == bag.constEnd() || !it->isValid())
        return QPixmap();
    if (it->canConvert<QPixmap>() && (it->typeId() == QMetaType::QPixmap || it->typeId() == QMetaType::QImage))
        return it->value<QPixmap>();
    // Takes the first size the icon lists, or 45 x 45 if it lists none.
    if (it->typeId() == QMetaType::QIcon)
        return it->value<QIcon>().pixmap(it->value<QIcon>().availableSizes().value(0, QSize(45, 45)));
    WriteDebugLog(QStringLiteral("Wizard frame: saved property %1 is not a picture; none is used").arg(QLatin1String(key)), dlFailure);
    return QPixmap();
}

void WizardManager::ReadProperties(const QVariantMap& bag)
{
    // A missing key gives the default silently; a value that cannot become text gives it too, but
    // leaves a log line.
    auto text = [&bag](const char* key, const QString& def) {
        const auto it = bag.constFind(QLatin1String(key));
        if (it == bag.constEnd())
            return def;
        if (!it->canConvert<QString>()) {
            WriteDebugLog(QStringLiteral("Wizard frame: saved property %1 is not a text").arg(QLatin1String(key)), dlFailure);
            return def;
        }
        return it->toString();
    };
    setFinishHeadline(text("FinishHeadline", QString::fromLatin1(kDefaultFinishHeadline)));
    setFinishText(text("FinishText", QString::fromLatin1(kDefaultFinishText)));
    m_showWelcome = bag.value(QStringLiteral("ShowWelcome"), true).toBool();
    setWelcomeHeadline(text("WelcomeHeadline", QString::fromLatin1(kDefaultWelcomeHeadline)));
    setWelcomeText(text("WelcomeText", QString()));
    m_sideBanner = bagPicture(bag, "SideBanner");
    m_bannerIcon = bagPicture(bag, "BannerIcon");
    bool ok = true;
    const QVariant help = bag.value(QStringLiteral("HelpContextID"), 0);
    m_helpContextId = help.toInt(&ok);
    // Text such as "abc" ends here and becomes 0, which hides the Help button; a missing key is a
    // plain 0 and is not logged.
    if (!ok) {
        WriteDebugLog(QStringLiteral("Wizard frame: saved property HelpContextID is not a number"), dlFailure);
        m_helpContextId = 0;
    }
}

// Saves only what differs from the value ReadProperties assumes for a missing key, so the defaults
// in both must change together. The headline "Finished" is left out and reads back the same. The
// pictures set by InitProperties are not null and so are written.
QVariantMap WizardManager::WriteProperties() const
{
    QVariantMap bag;
    if (m_finishHeadline != QLatin1String(kDefaultFinishHeadline))
        bag.insert(QStringLiteral("FinishHeadline"), m_finishHeadline);
    if (m_finishText != QLatin1String(kDefaultFinishText))
        bag.insert(QStringLiteral("FinishText"), m_finishText);
    if (!m_showWelcome)
        bag.insert(QStringLiteral("ShowWelcome"), false);
    if (m_welcomeHeadline != QLatin1String(kDefaultWelcomeHeadline))
        bag.insert(QStringLiteral("WelcomeHeadline"), m_welcomeHeadline);
    if (!m_welcomeText.isEmpty())
        bag.insert(QStringLiteral("WelcomeText"), m_welcomeText);
    if (!m_bannerIcon.isNull())
        bag.insert(QStringLiteral("BannerIcon"), m_bannerIcon);
    if (!m_sideBanner.isNull())
        bag.insert(QStringLiteral("SideBanner"), m_sideBanner);
    if (m_helpContextId != 0)
        bag.insert(QStringLiteral("HelpContextID"), m_helpContextId);
    return bag;
}
