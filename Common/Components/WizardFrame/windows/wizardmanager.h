// The wizard frame: a header with the page's headline and icon, a page area that shows one step at
// a time (the welcome page 0, the finish page 99, or a host page adopted for steps 1-98) and a band
// of Help, Cancel/Close, Back and Next buttons. Geometry is kept in twips and placed at twips / 15.
// The frame is never larger than the screen's free area leaves its window: a page taller or wider
// than the room its step has there keeps its own size and scrolls, and the button band stays whole.
#pragma once

#include "Common/Components/WizardFrame/cpageorder.h"
#include "Common/Components/WizardFrame/wizardlayout.h"

#include <QPixmap>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <map>
#include <memory>

class EtchedBand;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

class WizardManager : public QWidget {
    Q_OBJECT
public:
    explicit WizardManager(QWidget* parent = nullptr);
    ~WizardManager() override;   // gives every adopted page back

    // Appearance.
    bool ShowWelcome() const { return m_showWelcome; }
    void setShowWelcome(bool value);
    QString WelcomeHeadline() const { return m_welcomeHeadline; }
    void setWelcomeHeadline(const QString& text);
    QString WelcomeText() const { return m_welcomeText; }
    void setWelcomeText(const QString& text);
    QString FinishHeadline() const { return m_finishHeadline; }
    void setFinishHeadline(const QString& text);
    QString FinishText() const { return m_finishText; }
    void setFinishText(const QString& text);
    QPixmap SideBanner() const { return m_sideBanner; }      // shown from the next StartWizard
    void setSideBanner(const QPixmap& picture);
    QPixmap BannerIcon() const { return m_bannerIcon; }
    void setBannerIcon(const QPixmap& picture) { m_bannerIcon = picture; }
    qint32 HelpContextID() const { return m_helpContextId; }
    void setHelpContextID(qint32 id) { m_helpContextId = id; }
    QString Headline() const;
    void setHeadline(const QString& text);
    QString SubHeadline() const;
    void setSubHeadline(const QString& text);
    QPixmap StepIcon() const { return m_stepIcon; }
    void setStepIcon(const QPixmap& picture);
    bool NextBtnEnabled() const;
    void setNextBtnEnabled(bool enabled);
    bool BackBtnEnabled() const;
    void setBackBtnEnabled(bool enabled);
    bool CloseBtnEnabled() const;
    void setCloseBtnEnabled(bool enabled);
    // Shows a step; always false. A step that does not exist raises &H80040000 before anything changes.
    bool SetStep(qint32 iStepID);

    // Pages and navigation.
    std::shared_ptr<CPage> CurrentPage() const { return m_currentPage; }
    void setCurrentPage(const std::shared_ptr<CPage>& page) { m_currentPage = page; }
    std::shared_ptr<CPageOrder> PageOrder() const { return m_pageOrder; }
    QString SkipIntroRegKey() const { return m_skipIntroRegKey; }
    void setSkipIntroRegKey(const QString& key) { m_skipIntroRegKey = key; }
    // Prepares the first page and returns; the host then shows its window (Modal is not used).
    void StartWizard(qint32 Modal = 1);
    // Adopts the host's widget as the content of step PageID (1-98); ClearPages gives back its
    // parent, window flags, geometry and visibility. Refusals raise &H80040000 and change nothing.
    void AddPage(qint32 PageID, QWidget* page);
    bool IsPageValid(qint32 PageID) const;
    void ClearPages();
    void ActivateCurrentPage();
    std::shared_ptr<CPage> GetFirstPage() const { return m_pageOrder->FirstPage(); }
    std::shared_ptr<CPage> GetLastPage() const { return m_pageOrder->LastPage(); }
    // The first record before the finish record with this PageID and UserData equal as values.
    std::shared_ptr<CPage> FindPage(qint32 PageID, const DataValue& UserData) const;

    // The host's default and cancel roles: while true, Enter and Escape anywhere in the host's
    // window press the frame's Enter and Escape buttons; false lets them reach the focused control.
    bool Default() const { return m_default; }
    void setDefault(bool value) { m_default = value; }
    bool Cancel() const { return m_cancel; }
    void setCancel(bool value) { m_cancel = value; }

    // Saved properties.
    void InitProperties();
    void ReadProperties(const QVariantMap& bag);
    QVariantMap WriteProperties() const;

    // Moves as the buttons do (tests and hosts that drive the frame).
    void GoNext();
    void GoBack();
    void FinishWizard(bool SaveData);

    // Parts, for hosts and tests.
    QPushButton* navButton(int index) const { return m_nav[index]; }
    QCheckBox* skipIntroBox() const { return m_chkSkipIntro; }
    QWidget* header() const;
    QWidget* navBand() const;
    // The step's container; a host page lies in it (in its view, which scrolls a page larger than
    // the step).
    QWidget* stepContainer(qint32 step) const;
    QLabel* welcomeBannerLabel() const { return m_imgStart; }
    QLabel* stepIconLabel() const { return m_imgStep; }
    QLabel* welcomeTextLabel() const { return m_lblIntroduction; }
    qint32 currentStep() const { return m_currentStep; }
    int pageAreaWidth() const { return m_pageAreaWidth; }     // twips
    int pageAreaHeight() const { return m_pageAreaHeight; }   // twips
    int enterButton() const { return m_enterButton; }
    int escapeButton() const { return m_escapeButton; }

signals:
    void LoadPage(qint32 Direction);
    void SavePage(qint32 Direction, bool& Cancel);
    void WizardFinished(bool SaveData);
    // A saved property changed (the host marks its form as changed).
    void propertyChanged(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sizes the frame in twips at its font's scale, again whenever the font changes.
    void resizeTwips(const QSize& twips);
    // The frame's pixels for a size in twips at its font, within the room the screen's free area
    // leaves its window (beside pages that then scroll, room for their scroll bar).
    QSize pixelsFor(const QSize& twips) const;
    struct AdoptedPage {
        QPointer<QWidget> page;
        QPointer<QWidget> oldParent;
        bool hadParent = false;
        Qt::WindowFlags oldFlags;
        QRect oldGeometry;
        bool wasVisible = false;
        bool filledBackground = false;
        QSize oldMinimum;
        QSize twips;   // the page's own size at adoption: it is never shown smaller, but scrolled
        QScrollArea* container = nullptr;
    };

    void applyLayout();
    void SetNavButtons(qint32 step);
    void ShowPageHeader(const std::shared_ptr<CPage>& page);
    void ResetLayout();
    void ReleasePage(qint32 PageID);
    void navigate(NavDirection direction);
    void onNavClicked(int index);
    void sizePageStep(qint32 step);
    QPixmap bagPicture(const QVariantMap& bag, const char* key) const;

    std::shared_ptr<CPageOrder> m_pageOrder;
    std::shared_ptr<CPage> m_currentPage;
    std::map<qint32, AdoptedPage> m_pages;
    qint32 m_currentStep = 0;
    int m_pageAreaWidth = WizardLayout::kDefaultPageAreaWidth;
    int m_pageAreaHeight = WizardLayout::kDefaultPageAreaHeight;
    QSize m_twipSize;   // the frame's size in twips, as last set
    QSize m_given;      // the pixels the frame last gave itself for it
    bool m_showWelcome = true;
    QString m_welcomeHeadline, m_welcomeText, m_finishHeadline, m_finishText;
    QPixmap m_sideBanner, m_bannerIcon, m_stepIcon;
    qint32 m_helpContextId = 0;
    QString m_skipIntroRegKey;
    bool m_default = true;
    bool m_cancel = true;
    int m_enterButton = 3;
    int m_escapeButton = 1;

    EtchedBand* m_header = nullptr;
    EtchedBand* m_navBand = nullptr;
    QLabel* m_lblHeadline = nullptr;
    QLabel* m_lblSubHeadline = nullptr;
    QLabel* m_imgStep = nullptr;
    QPushButton* m_nav[4] = {};
    QWidget* m_welcomeStep = nullptr;
    QLabel* m_imgStart = nullptr;
    QLabel* m_lblCapIntroduction = nullptr;
    QLabel* m_lblIntroduction = nullptr;
    QCheckBox* m_chkSkipIntro = nullptr;
    QWidget* m_finishStep = nullptr;
    QLabel* m_imgFinish = nullptr;
    QLabel* m_lblFinishedCap = nullptr;
    QLabel* m_lblFinishedDesc = nullptr;
};
