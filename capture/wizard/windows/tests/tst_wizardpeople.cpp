// The e-mail account, administrator, silence and DLS pages of the setup wizard offscreen, on a real
// wizard frame with the first-run page order: what they show, store and refuse, and the pages they
// put into the order and take out again.
#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/options/windows/frmemailaddress.h"
#include "capture/wizard/windows/fraadmin.h"
#include "capture/wizard/windows/fraemail.h"
#include "capture/wizard/windows/fralogsilence.h"
#include "capture/wizard/windows/fralogzir.h"
#include "capture/wizard/windows/fralogzirpass.h"
#include "capture/wizard/windows/fratestsilencealarm.h"
#include "Common/Components/WizardFrame/wizardlayout.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/twips.h"
#include "shared/logmodel/clog.h"
#include "testsupport/screenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>

namespace {

const QString kServiceName = QStringLiteral("You must specify a Service Name for this log!");
const QString kPassThru = QStringLiteral(
    "You must specify a server address and service name to proceed with ZIR Pass through enabled");

// One message box as the fixture's handler saw it. The title is dropped, so tests can check only
// the prompt and the style flags.
struct Box {
    QString text;
    int style;
};

// A wizard window reduced to what these pages need: a real frame, a run with log 1, the first-run
// order, these pages registered and blank frames standing in for the others (the log name page
// moving the current log as its own page does).
class PeoplePagesHost : public WizardPageHost {
public:
    // These pages run without a capture program: no log is loaded.
    int GetLogCount() override { return 0; }
    CLogRecorder* GetLogRecorder(int) override { return nullptr; }
    PeoplePagesHost()
    {
        // The order of construction matters. The frame must exist before the flow, which takes its
        // page order, and the signal handlers must be connected before StartWizard so that a load
        // it triggers reaches the real pages.
        dialog.setObjectName(QStringLiteral("frmWizard"));
        frame = new WizardManager(&dialog);
        frame->InitProperties();
        // The settings are held through a shared pointer that has to be filled here, because the
        // account and administrator tests dereference it without a check.
        run.m_oEmailSettings = std::make_shared<CEmailSettings>();
        run.m_sBaseLogPath = QStringLiteral("/srv/arvo");
        flow = std::make_unique<WizardFlow>(run, frame->PageOrder());

        admin = add(new FraAdmin(*this, &dialog));
        email = add(new FraEmail(*this, &dialog));
        silence = add(new FraLogSilence(*this, &dialog));
        alarm = add(new FraTestSilenceAlarm(*this, &dialog));
        zir = add(new FraLogZIR(*this, &dialog));
        zirPass = add(new FraLogZIRPass(*this, &dialog));
        // Registers a blank widget under each id from 1 to 17 that no real page has claimed, so
        // this loop has to come after the add calls. Blank pages stay out of m_pages, which is how
        // the handlers below tell them from real ones.
        for (qint32 id = 1; id <= 17; ++id) {
            if (m_pages.count(id))
                continue;
            auto* blank = new QWidget(&dialog);
            blank->setObjectName(QStringLiteral("blank%1").arg(id));
            blank->resize(designed());
            frame->AddPage(id, blank);
        }
        // FormLoad runs once per real page, after all pages are registered and before the first
        // LoadPage can arrive.
        for (auto& [id, page] : m_pages)
            page->FormLoad();

        // Runs on arrival, when CurrentPage is already the page being shown. Entering the log name
        // page forward moves to the next log and resets the output to -1. Entering it backward
        // leaves both alone, because the log was already counted on the way in.
        QObject::connect(frame, &WizardManager::LoadPage, [this](qint32 direction) {
            const qint32 id = frame->CurrentPage()->PageID();
            if (id == WizardPageId::LogName && direction == Forward) {
                ++run.m_iCurrentLog;
                run.m_iCurrentOutput = -1;
            }
            if (WizardPage* page = Page(id))
                page->LoadPage(direction);
        });
        // Runs before the page is left, while CurrentPage is still the old one. A real page can
        // set cancel to stay on screen. The log name page is blank here, so the else branch undoes
        // the step made on entry: with current log n, going in forward gives n + 1 and leaving
        // backward gives n again.
        QObject::connect(frame, &WizardManager::SavePage, [this](qint32 direction, bool& cancel) {
            const qint32 id = frame->CurrentPage()->PageID();
            if (WizardPage* page = Page(id))
                page->SavePage(direction, cancel);
            else if (id == WizardPageId::LogName && direction == Backward)
                --run.m_iCurrentLog;
        });

        // The log is added before the order is built and the wizard starts, so log1() is usable as
        // soon as the host exists and a test can prepare the log before its pages load.
        flow->AddWizardLog();
        flow->BuildFirstRunOrder();
        frame->StartWizard(1);
        dialog.resize(frame->size());
        dialog.show();
    }

    WizardRunState& Run() override { return run; }
    WizardFlow& Flow() override { return *flow; }
    WizardManager* Frame() override { return frame; }
    void SetFocusLater(QWidget* control) override
    {
        // The zero timer delays the focus change until control returns to the event loop, after
        // the running page change has finished. Passing the control as context drops the call if
        // the control is destroyed first.
        QTimer::singleShot(0, control, [control] { control->setFocus(); });
    }
    WizardPage* Page(qint32 pageId) override
    {
        // Returns null for an id that has only a blank frame. The load and save handlers rely on
        // this to skip such pages.
        auto it = m_pages.find(pageId);
        return it == m_pages.end() ? nullptr : it->second;
    }

    qint32 current() const { return frame->CurrentPage()->PageID(); }
    CLog& log1() { return *run.m_Logs.at(1).Log; }
    QList<qint32> order() const
    {
        // Reads the ids from the frame's own page order at each call, so a page put in or taken
        // out by a save shows up at once.
        QList<qint32> ids;
        for (const auto& page : frame->PageOrder()->pages())
            ids << page->PageID();
        return ids;
    }
    // Next until the page is shown; false when it never comes.
    bool advanceTo(qint32 id)
    {
        // Gives up as soon as GoNext leaves the same page showing, which is what a refusal looks
        // like. The limit of 40 steps ends a walk that keeps moving but never reaches the id. If
        // the page is already showing, nothing is clicked and the result is true.
        for (int step = 0; step < 40 && current() != id; ++step) {
            const auto before = frame->CurrentPage();
            frame->GoNext();
            if (frame->CurrentPage() == before)
                return false;
        }
        return current() == id;
    }
    void shot(const QString& state) { testsupport::saveScreenshot(&dialog, QStringLiteral("wizardpeople"), state); }

    // The frame, the real pages and the blanks are all built with this dialog as parent, so the
    // raw pointers below own nothing. It is declared first and therefore destroyed last among the
    // members, and the flow goes before the run it was built on.
    QDialog dialog;
    WizardManager* frame = nullptr;
    WizardRunState run;
    std::unique_ptr<WizardFlow> flow;
    FraAdmin* admin = nullptr;
    FraEmail* email = nullptr;
    FraLogSilence* silence = nullptr;
    FraTestSilenceAlarm* alarm = nullptr;
    FraLogZIR* zir = nullptr;
    FraLogZIRPass* zirPass = nullptr;

private:
    // Files the page under its own id so the handlers can find it, hands it to the frame, and
    // returns the concrete type so the tests can reach its controls.
    template <typename T>
    T* add(T* page)
    {
        m_pages[page->PageId()] = page;
        // As the window does: every frame gets the designed page area, or more when it needs it.
        page->resize(page->sizeHint().expandedTo(designed()));
        frame->AddPage(page->PageId(), page);
        return page;
    }
    static QSize designed()
    {
        // The page area is the design height less the header and the navigation bar, converted
        // from twips to pixels.
        return {Twips::toPixels(WizardLayout::kDesignWidth),
                Twips::toPixels(WizardLayout::kDesignHeight - WizardLayout::kHeaderHeight - WizardLayout::kNavHeight)};
    }
    std::map<qint32, WizardPage*> m_pages;
};

// Builds a fresh host for each test and records message boxes instead of showing them. Tests clear
// the record before an action when they need to count only the boxes that action raises.
class WizardPeoplePagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the host is built, so a box raised during construction is recorded as
        // well. Answering vbOK at once keeps a modal box from blocking the test.
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int style, const QString&) {
            boxes.push_back({prompt, style});
            return int(vbOK);
        });
        host = std::make_unique<PeoplePagesHost>();
    }
    void TearDown() override
    {
        // The host goes first, while the handler can still catch a box raised during destruction.
        // The handler, the dialog runner and the default locale are global, so they are reset here
        // or they would carry over into the next test.
        host.reset();
        MessageBoxes::SetMsgBoxHandler({});
        frmEmailAddress::setRunner({});
        QLocale::setDefault(QLocale::c());
    }
    static void type(QLineEdit* box, const QString& text)
    {
        // Sends real key events, so validators and edit signals act as they do for a user, which
        // setText would bypass. An empty text just leaves the box cleared.
        box->clear();
        QTest::keyClicks(box, text);
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Box& b : boxes)
            out << b.text;
        return out;
    }
    // Counts occurrences rather than testing presence: 0 means the page was taken out, and 2 would
    // mean it was put in twice.
    int count(qint32 id) const { return int(host->order().count(id)); }

    std::unique_ptr<PeoplePagesHost> host;
    std::vector<Box> boxes;
};

// The administrator page is in the order only while the account page holds both a server and a
// sender. The test walks through the empty, filled, repeated and cleared states and checks the
// order after each change.
TEST_F(WizardPeoplePagesTest, AccountPageBringsTheAdministratorPageOnceAndTakesItAway)
{
    host->frame->GoNext();
    ASSERT_EQ(host->current(), WizardPageId::Email);
    EXPECT_EQ(host->frame->SubHeadline(), QStringLiteral("Set the email account to send notification message from."));
    host->shot(QStringLiteral("email-empty"));

    // Both empty: the warning, then on to the card page.
    host->frame->GoNext();
    // An ASSERT, because the next lines index boxes[0].
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("You have not configured your email server/account details.\n")));
    EXPECT_EQ(boxes[0].style, vbOKOnly | vbExclamation);
    EXPECT_EQ(host->current(), WizardPageId::HardwareCards);

    host->frame->GoBack();
    type(host->email->txtEmailServer, QStringLiteral("mail.example.net"));
    type(host->email->txtEmailFrom, QStringLiteral("logger@example.net"));
    host->shot(QStringLiteral("email-filled"));
    host->frame->GoNext();
    EXPECT_EQ(host->current(), WizardPageId::Admin);
    EXPECT_EQ(host->frame->SubHeadline(), QStringLiteral("Set your Arvo system's Administrators"));
    EXPECT_EQ(host->run.m_oEmailSettings->Server, QStringLiteral("mail.example.net"));
    EXPECT_EQ(host->run.m_oEmailSettings->FromAddress, QStringLiteral("logger@example.net"));

    // Saves the filled account page a second time. The administrator page is already in the order
    // and must not be added again.
    host->frame->GoBack();
    host->frame->GoNext();
    EXPECT_EQ(count(WizardPageId::Admin), 1);
    // These are ids in walking order, not positions, so the inserted page does not follow numeric
    // order.
    EXPECT_EQ(host->order().mid(0, 4), (QList<qint32>{0, 2, 1, 3}));

    // Back with the sender cleared: no box, both stored as typed, the page goes.
    host->frame->GoBack();
    // The server is still filled in, so this is the same half-filled pair that Next refuses in the
    // refusal test. Going back accepts it.
    host->email->txtEmailFrom->clear();
    const size_t shown = boxes.size();
    host->frame->GoBack();
    EXPECT_EQ(boxes.size(), shown);
    EXPECT_EQ(host->current(), WizardPageId::Welcome);
    EXPECT_EQ(count(WizardPageId::Admin), 0);
    EXPECT_EQ(host->run.m_oEmailSettings->FromAddress, QString());
}

TEST_F(WizardPeoplePagesTest, AccountPageRefusalsKeepThePageAndStoreNothing)
{
    // The first case has no server either, yet expects the invalid address text, so the format of
    // the address is checked before the rule that both or neither must be given.
    const struct {
        const char* server;
        const char* from;
        const char* text;
    } cases[] = {
        {"", "not an address", "The email address you specified is invalid!"},
        {"mail", "", "You have specified an email server but no From address! You must provide both or neither."},
        {"", "a@example.org", "You have specified a From address but no email server! You must provide both or "
                              "neither."},
    };
    host->frame->GoNext();
    // Each refusal leaves the wizard on the account page with the settings still empty, so the
    // next case can start without any navigation.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        boxes.clear();
        type(host->email->txtEmailServer, QString::fromLatin1(c.server));
        type(host->email->txtEmailFrom, QString::fromLatin1(c.from));
        host->frame->GoNext();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QString::fromLatin1(c.text));
        EXPECT_EQ(boxes[0].style, vbOKOnly | vbExclamation);
        EXPECT_EQ(host->current(), WizardPageId::Email);
        EXPECT_EQ(host->run.m_oEmailSettings->Server, QString());
        EXPECT_EQ(host->run.m_oEmailSettings->FromAddress, QString());
        EXPECT_EQ(host->email->txtEmailFrom->text(), QString::fromLatin1(c.from));   // typed text kept
    }
    host->shot(QStringLiteral("email-refused"));
}

TEST_F(WizardPeoplePagesTest, AdministratorListAddEditRemoveThroughTheDialog)
{
    CEmailSettings& settings = *host->run.m_oEmailSettings;
    // Added before the page is reached, so the list has to be filled from the settings when the
    // page loads.
    settings.AddAdminAddress(QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
    host->frame->GoNext();
    type(host->email->txtEmailServer, QStringLiteral("mail"));
    type(host->email->txtEmailFrom, QStringLiteral("logger@example.net"));
    host->frame->GoNext();
    ASSERT_EQ(host->current(), WizardPageId::Admin);
    QTreeWidget* list = host->admin->lvwAdminAddress;
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // Widths are worked out in twips at 15 to the pixel, with 90 twips (6 pixels) kept free. A 300
    // pixel list gives 4500 - 90 = 4410, so the columns are 1470 / 15 = 98 and 2940 / 15 = 196
    // pixels. Divide in the same order, because each step truncates.
    const int listTwips = list->width() * 15 - 90;
    EXPECT_GT(list->width(), 200);
    EXPECT_EQ(list->columnWidth(0), listTwips / 3 / 15);
    EXPECT_EQ(list->columnWidth(1), 2 * listTwips / 3 / 15);
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("ann@example.org"));

    // Add: the dialog starts empty with OK disabled; OK adds an enabled entry.
    frmEmailAddress::setRunner([](frmEmailAddress& d) {
        EXPECT_TRUE(d.txtDisplay->text().isEmpty());
        EXPECT_FALSE(d.cmdOK->isEnabled());
        QTest::keyClicks(d.txtDisplay, QStringLiteral("Bob"));
        QTest::keyClicks(d.txtAddress, QStringLiteral("bob@example.org"));
        d.cmdOK->click();
    });
    host->admin->cmdAddAddr->click();
    ASSERT_EQ(settings.AdminAddressCount(), 2);
    EXPECT_TRUE(settings.AdminEnabled(2));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Each row carries the 1-based number of its entry in the settings, so row 1 holds 2.
    EXPECT_EQ(list->topLevelItem(1)->data(0, Qt::UserRole).toInt(), 2);
    host->shot(QStringLiteral("admin-two"));

    // Edit and Remove do nothing without a selection.
    list->clearSelection();
    // Any dialog that opens from here on counts as a failure, until the next runner replaces this
    // one.
    frmEmailAddress::setRunner([](frmEmailAddress&) { ADD_FAILURE() << "no dialog without a selection"; });
    host->admin->cmdEditAddress->click();
    host->admin->cmdRemoveAdmin->click();
    EXPECT_EQ(settings.AdminAddressCount(), 2);

    // Edit: filled, OK disabled until a change; the entry keeps its place and flag.
    settings.setAdminEnabled(1, false);
    list->topLevelItem(0)->setSelected(true);
    frmEmailAddress::setRunner([](frmEmailAddress& d) {
        EXPECT_EQ(d.txtDisplay->text(), QStringLiteral("Ann"));
        EXPECT_FALSE(d.cmdOK->isEnabled());
        // The change has to come before the click, because click() does nothing on a disabled
        // button.
        d.txtAddress->setText(QStringLiteral("ann@example.net"));
        d.cmdOK->click();
    });
    host->admin->cmdEditAddress->click();
    EXPECT_EQ(settings.AdminAddress(1), QStringLiteral("ann@example.net"));
    EXPECT_FALSE(settings.AdminEnabled(1));

    // A colon would split the stored entry: the dialog refuses it and Cancel changes nothing.
    list->topLevelItem(1)->setSelected(true);
    frmEmailAddress::setRunner([this](frmEmailAddress& d) {
        d.txtDisplay->setText(QStringLiteral("Bob:x"));
        d.cmdOK->click();
        // The box shows that OK was refused. The dialog is still open at this point, so the runner
        // has to end it with Cancel.
        EXPECT_FALSE(boxes.empty());
        d.cmdCancel->click();
    });
    host->admin->cmdEditAddress->click();
    EXPECT_EQ(settings.AdminDisplayName(2), QStringLiteral("Bob"));

    list->topLevelItem(0)->setSelected(true);
    host->admin->cmdRemoveAdmin->click();
    // After the first removal the remaining entry moves up to row 0, so the same row is selected
    // again for the second one.
    list->topLevelItem(0)->setSelected(true);
    host->admin->cmdRemoveAdmin->click();
    EXPECT_EQ(settings.AdminAddressCount(), 0);
    EXPECT_FALSE(host->admin->cmdEditAddress->isEnabled());
    EXPECT_FALSE(host->admin->cmdRemoveAdmin->isEnabled());
    host->shot(QStringLiteral("admin-empty"));

    // Empty list: Back says nothing, Next warns and goes on.
    boxes.clear();
    host->frame->GoBack();
    EXPECT_TRUE(boxes.empty());
    // The account is still filled in, so this first Next returns to the administrator page. The
    // second one leaves it and raises the warning.
    host->frame->GoNext();
    host->frame->GoNext();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("You have not set any system administrators! \nYou will not receive any "
                                            "notification of system errors!"));
    EXPECT_EQ(host->current(), WizardPageId::HardwareCards);
}

TEST_F(WizardPeoplePagesTest, SilencePageShowsChecksAndBringsTheAlarmPage)
{
    CLog& log = host->log1();
    // Set before the page loads. The period is kept in tenths, so 15 appears as 1.5. Mode 7 comes
    // up as list index 2, and saving writes that 2 back to the log.
    log.setName(QStringLiteral("Morning Show"));
    log.setSDMode(7);
    log.setSDPeriod(15);
    // The walk passes the account page with both boxes empty, so its warning is already in the
    // record when the silence page appears.
    ASSERT_TRUE(host->advanceTo(WizardPageId::LogSilence));
    FraLogSilence* page = host->silence;
    // A new log detects silence: the page is ticked with everything available.
    EXPECT_TRUE(page->chkSilenceDetect->isChecked());
    EXPECT_TRUE(page->txtSilencePeriod->isEnabled());
    EXPECT_EQ(page->txtSilencePeriod->text(), QStringLiteral("1.5"));
    EXPECT_EQ(page->cboSilenceMode->currentIndex(), 2);
    EXPECT_EQ(page->lblSDThresMeter->text(), QStringLiteral("5%"));
    // Moving the slider updates the label at once, but the log keeps its 5 until the page is
    // saved.
    page->sldSilenceThreshold->setValue(37);
    EXPECT_EQ(page->lblSDThresMeter->text(), QStringLiteral("37%"));
    host->shot(QStringLiteral("silence-on"));

    // Covers a value just over the upper limit, zero, a negative number and text that is no
    // number. The threshold of 37 is valid, yet the log still holds 5 after each refusal: the page
    // stores nothing unless everything passes.
    for (const char* bad : {"60.1", "0", "-1", "x"}) {
        SCOPED_TRACE(bad);
        boxes.clear();
        type(page->txtSilencePeriod, QString::fromLatin1(bad));
        host->frame->GoNext();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("You must enter a number between 1 and 60"));
        EXPECT_EQ(boxes[0].style, vbOKOnly | vbExclamation);
        EXPECT_EQ(host->current(), WizardPageId::LogSilence);
        EXPECT_EQ(log.SDPeriod(), 15);
        EXPECT_EQ(log.SDThreshold(), 5);
    }
    // Refused going back too: the page stores in either direction.
    host->frame->GoBack();
    EXPECT_EQ(host->current(), WizardPageId::LogSilence);

    // The whole period is selected when the box gets the focus, so typing replaces it.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(page->txtSilencePeriod, &focusIn);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->txtSilencePeriod->selectedText() == QStringLiteral("x"); }, 5000));

    // 1.25 is 12.5 tenths and is stored as 12, so the page shows 1.2 when it is opened again.
    type(page->txtSilencePeriod, QStringLiteral("1.25"));
    host->frame->GoNext();
    ASSERT_EQ(host->current(), WizardPageId::TestSilenceAlarm);
    EXPECT_EQ(host->frame->Headline(), QStringLiteral("Morning Show (Logger 1)"));
    EXPECT_EQ(host->frame->SubHeadline(), QStringLiteral("Set Silence Alarm options"));
    EXPECT_EQ(log.SDPeriod(), 12);
    EXPECT_EQ(log.SDThreshold(), 37);
    EXPECT_EQ(log.SDMode(), 2);
    host->frame->GoBack();
    EXPECT_EQ(page->txtSilencePeriod->text(), QStringLiteral("1.2"));
    // The second save with detection on must leave a single alarm page in the order.
    host->frame->GoNext();
    EXPECT_EQ(count(WizardPageId::TestSilenceAlarm), 1);

    // Off: any text passes, the alarm page goes, its settings stay.
    host->frame->GoBack();
    page->chkSilenceDetect->click();
    EXPECT_FALSE(page->txtSilencePeriod->isEnabled());
    EXPECT_FALSE(page->cboSilenceMode->isEnabled());
    host->shot(QStringLiteral("silence-off"));
    type(page->txtSilencePeriod, QStringLiteral("abc"));
    boxes.clear();
    host->frame->GoNext();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(host->current(), WizardPageId::LogZIR);
    EXPECT_EQ(count(WizardPageId::TestSilenceAlarm), 0);
    EXPECT_FALSE(log.SilenceDetect());
    // With detection off the range check is skipped, and text that gives no number is saved as 0.
    EXPECT_EQ(log.SDPeriod(), 0);
}

TEST_F(WizardPeoplePagesTest, SilencePeriodFollowsTheSystemNumberFormat)
{
    // The pages were already built in SetUp, so this passes only if the number format is looked up
    // when the page loads and saves. 25 tenths then read as 2,5, and a typed 1,5 is stored as 15.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    host->log1().setSDPeriod(25);
    ASSERT_TRUE(host->advanceTo(WizardPageId::LogSilence));
    EXPECT_EQ(host->silence->txtSilencePeriod->text(), QStringLiteral("2,5"));
    type(host->silence->txtSilencePeriod, QStringLiteral("1,5"));
    host->frame->GoNext();
    EXPECT_EQ(host->current(), WizardPageId::TestSilenceAlarm);
    EXPECT_EQ(host->log1().SDPeriod(), 15);
    host->frame->GoBack();
    EXPECT_EQ(host->silence->txtSilencePeriod->text(), QStringLiteral("1,5"));
}

TEST_F(WizardPeoplePagesTest, AlarmPageAvailabilityAndStoredValues)
{
    CLog& log = host->log1();
    // The address and the mail type are set before the page loads. Type 1 ticks the personal mail
    // box and leaves the administrator box clear.
    log.SAEmailAddress = QStringLiteral("desk@example.org");
    log.setSAEmailType(1);
    ASSERT_TRUE(host->advanceTo(WizardPageId::TestSilenceAlarm));
    FraTestSilenceAlarm* page = host->alarm;
    // Alarm off: its boxes are unavailable, but the address follows its own tick.
    EXPECT_FALSE(page->chkSilenceAlarm->isChecked());
    EXPECT_FALSE(page->chkSilAlarmHW->isEnabled());
    EXPECT_FALSE(page->chkAdminMailPerSilence->isEnabled());
    EXPECT_TRUE(page->chkPersonMailPerSilence->isChecked());
    EXPECT_TRUE(page->txtEmailAddress->isEnabled());
    EXPECT_EQ(page->txtEmailAddress->text(), QStringLiteral("desk@example.org"));
    EXPECT_EQ(page->txtHWLinePeriod->text(), QStringLiteral("120"));
    EXPECT_FALSE(page->txtHWLinePeriod->isEnabled());
    host->shot(QStringLiteral("alarm-off"));

    // The delay box needs two ticks, the alarm and its hardware line. After this click it is still
    // unavailable, and the next click opens it.
    page->chkSilenceAlarm->click();
    EXPECT_TRUE(page->chkSilAlarmHW->isEnabled());
    EXPECT_FALSE(page->txtHWLinePeriod->isEnabled());
    page->chkSilAlarmHW->click();
    EXPECT_TRUE(page->txtHWLinePeriod->isEnabled());
    // These two clicks swap the recipients: administrator on, person off. The type goes from 1 to
    // 4, while the address stays in the log although its box is now disabled.
    page->chkAdminMailPerSilence->click();
    page->chkPersonMailPerSilence->click();
    EXPECT_FALSE(page->txtEmailAddress->isEnabled());
    host->shot(QStringLiteral("alarm-on"));

    // Halves round to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4. The result is then
    // held between 1 and 3600, so 0 becomes 1 and 5000 becomes 3600. Unlike the silence period, a
    // value outside the range does not keep the user on the page.
    const struct {
        const char* delay;
        int stored;
    } delays[] = {{"2.5", 2}, {"3.5", 4}, {"0", 1}, {"5000", 3600}};
    for (const auto& d : delays) {
        SCOPED_TRACE(d.delay);
        type(page->txtHWLinePeriod, QString::fromLatin1(d.delay));
        host->frame->GoNext();
        EXPECT_EQ(host->current(), WizardPageId::LogZIR);
        EXPECT_EQ(log.SAHWLinePeriod(), d.stored);
        // Coming back reloads the page from the log, so the box shows the corrected value. It also
        // returns to the alarm page for the next case.
        host->frame->GoBack();
        EXPECT_EQ(page->txtHWLinePeriod->text(), QString::number(d.stored));
    }
    EXPECT_TRUE(log.SilenceAlarm());
    EXPECT_TRUE(log.SAHWLine());
    EXPECT_EQ(log.SAEmailType(), 4);
    EXPECT_EQ(log.SAEmailAddress, QStringLiteral("desk@example.org"));

    // Switched off, the other boxes are stored as they stand.
    page->chkSilenceAlarm->click();
    // Leaving backward saves this page too, which is what the checks below rely on.
    host->frame->GoBack();
    EXPECT_FALSE(log.SilenceAlarm());
    EXPECT_TRUE(log.SAHWLine());
    EXPECT_EQ(log.SAEmailType(), 4);
}

TEST_F(WizardPeoplePagesTest, DlsPagesRefuseAndBringThePassThroughPage)
{
    CLog& log = host->log1();
    log.setName(QStringLiteral("Morning Show"));
    // Cleared so that the required name is certainly empty, whatever a new log starts with.
    log.ZIRServiceName.clear();
    ASSERT_TRUE(host->advanceTo(WizardPageId::LogZIR));
    FraLogZIR* page = host->zir;
    EXPECT_FALSE(page->chkUseZIR->isChecked());
    EXPECT_FALSE(page->txtServiceName->isEnabled());
    EXPECT_FALSE(page->lblServicePass->isEnabled());
    EXPECT_EQ(page->txtServicePass->echoMode(), QLineEdit::Password);
    host->shot(QStringLiteral("dls-off"));

    page->chkUseZIR->click();
    EXPECT_TRUE(page->txtServiceName->isEnabled());
    // The page refuses in both directions, unlike the account page, which lets the user go back
    // with half an entry.
    for (bool forward : {true, false}) {
        boxes.clear();
        forward ? host->frame->GoNext() : host->frame->GoBack();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, kServiceName);
        EXPECT_EQ(boxes[0].style, vbOKOnly | vbExclamation);
        EXPECT_EQ(host->current(), WizardPageId::LogZIR);
        EXPECT_FALSE(log.ZIREnabled());
    }
    type(page->txtServiceName, QStringLiteral("Morning"));
    // Put in with setText, since a typed line break would arrive as the Return key. The service
    // name is valid by now, so the break is the only reason to refuse, and the name is not stored
    // either.
    page->txtServicePass->setText(QStringLiteral("pw\nPASS other"));
    boxes.clear();
    host->frame->GoNext();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("This entry may not contain a line break!"));
    EXPECT_EQ(log.ZIRServiceName, QString());

    type(page->txtServicePass, QStringLiteral("s3cret"));
    host->shot(QStringLiteral("dls-on"));
    host->frame->GoNext();
    ASSERT_EQ(host->current(), WizardPageId::LogZIRPass);
    EXPECT_EQ(host->frame->Headline(), QStringLiteral("Morning Show (Logger 1)"));
    EXPECT_EQ(host->frame->SubHeadline(), QStringLiteral("Configure Arvo to bounce your DLS text onto the transmitter"));
    EXPECT_TRUE(log.ZIREnabled());
    EXPECT_EQ(log.ZIRServiceName, QStringLiteral("Morning"));
    EXPECT_EQ(log.ZIRServicePassword(), QStringLiteral("s3cret"));

    FraLogZIRPass* pass = host->zirPass;
    EXPECT_FALSE(pass->txtIPAddr->isEnabled());
    EXPECT_EQ(pass->txtBounceServicePass->echoMode(), QLineEdit::Password);
    pass->chkPassThru->click();
    EXPECT_TRUE(pass->txtIPAddr->isEnabled());
    EXPECT_TRUE(pass->lblBounceServiceName->isEnabled());
    // Only the service name is filled in, so the empty address alone must stop Next. This box is
    // styled as critical, where the other refusals use an exclamation mark.
    type(pass->txtBounceServiceName, QStringLiteral("TX"));
    boxes.clear();
    host->frame->GoNext();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kPassThru);
    EXPECT_EQ(boxes[0].style, vbOKOnly | vbCritical);
    EXPECT_EQ(host->current(), WizardPageId::LogZIRPass);
    EXPECT_FALSE(log.ZIRPassThru);
    type(pass->txtIPAddr, QStringLiteral("10.0.0.9"));
    host->shot(QStringLiteral("dls-pass"));
    host->frame->GoNext();
    EXPECT_EQ(host->current(), WizardPageId::LogComplete);
    EXPECT_TRUE(log.ZIRPassThru);
    EXPECT_EQ(log.ZIRPassIPAddr(), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(log.ZIRPassServiceName, QStringLiteral("TX"));

    // Twice ticked: one pass-through page; unticked: it goes and its settings stay in the log.
    host->frame->GoBack();
    host->frame->GoBack();
    host->frame->GoNext();
    EXPECT_EQ(count(WizardPageId::LogZIRPass), 1);
    host->frame->GoBack();
    // Unticking takes effect on the save: Next removes the pass-through page and goes straight to
    // the completion page.
    page->chkUseZIR->click();
    host->frame->GoNext();
    EXPECT_EQ(host->current(), WizardPageId::LogComplete);
    EXPECT_EQ(count(WizardPageId::LogZIRPass), 0);
    EXPECT_FALSE(log.ZIREnabled());
    EXPECT_TRUE(log.ZIRPassThru);
    EXPECT_EQ(log.ZIRPassIPAddr(), QStringLiteral("10.0.0.9"));
}

}  // namespace
