// The logic unit pages of the setup wizard on a real frame: card types (page 3), line names and
// colours (page 4, one per unit in use) and the lines a log records (page 11).
#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/wizard/core/wizardhardware.h"
#include "capture/wizard/windows/frahardwarecards.h"
#include "capture/wizard/windows/frahardwarelines.h"
#include "capture/wizard/windows/fraloghardware.h"
#include "platform/dio/dio.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "platform/widgetry/windows/systemcolours.h"
#include "shared/logtypes/chardwareline.h"
#include "testsupport/polling.h"
#include "testsupport/screenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace {

// shot() hands this to the screenshot helper together with a state name such as page3-fresh, which
// tells one image from the next.
const QString kShots = QStringLiteral("wizardhardware");

// A window holding the frame, the three logic unit pages and plain stand-ins for the other pages
// of a first run, dispatching the frame's events as the wizard window does.
class HardwarePagesHost : public WizardPageHost {
public:
    // These pages run without a capture program: no log is loaded.
    int GetLogCount() override { return 0; }
    CLogRecorder* GetLogRecorder(int) override { return nullptr; }
    // Declared ahead of the dialog and the flow, so it is destroyed after both: the page frames
    // reach it through Run() and the flow is constructed on it.
    WizardRunState run;
    QDialog dialog;
    WizardManager* frame = nullptr;
    // Held by pointer because it needs the frame's page order, which exists only once the
    // constructor body has made the frame.
    std::unique_ptr<WizardFlow> flow;
    FraHardwareCards* cards = nullptr;
    FraHardwareLines* lines = nullptr;
    FraLogHardware* logLines = nullptr;
    std::map<qint32, WizardPage*> pages;
    std::deque<double> draws{0.5, 0.25, 0.0, 0.0, 0.0, 1.0};   // lines 3 and 16 of unit 1, then zeros

    // The order of the steps matters: frame, then flow, then page frames, then the random source
    // and event handlers, then FormLoad(), and last the first log and the page order. start() is
    // left to the test, which may fill the run's units before page 3 loads them.
    HardwarePagesHost()
    {
        run.m_sBaseLogPath = QStringLiteral("/srv/arvo");
        frame = new WizardManager(&dialog);
        frame->InitProperties();
        flow = std::make_unique<WizardFlow>(run, frame->PageOrder());
        cards = new FraHardwareCards(*this, &dialog);
        lines = new FraHardwareLines(*this, &dialog);
        logLines = new FraLogHardware(*this, &dialog);
        // The three pointers have different types, and a braced list in a range loop needs a
        // single one, hence the casts to the shared base.
        for (WizardPage* page : {static_cast<WizardPage*>(cards), static_cast<WizardPage*>(lines),
                                 static_cast<WizardPage*>(logLines)}) {
            // Qt shows the children of a window along with it unless they were hidden explicitly,
            // so without this the pages would appear on top of each other when the dialog opens.
            page->hide();
            frame->AddPage(page->PageId(), page);
            pages[page->PageId()] = page;
        }
        // Together with the real pages 3, 4 and 11 these give the frame a widget for every
        // identifier from 2 to 17, so a test can walk past pages it does not examine.
        for (qint32 id : {2, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17}) {
            auto* standIn = new QLabel(QStringLiteral("Page %1").arg(id), &dialog);
            standIn->hide();
            frame->AddPage(id, standIn);
        }
        lines->setRandomSource([this] {
            if (draws.empty())
                return 0.0;
            // Copied before the pop, because front() returns a reference to the element that
            // pop_front() destroys.
            const double v = draws.front();
            draws.pop_front();
            return v;
        });
        QObject::connect(frame, &WizardManager::LoadPage, [this](qint32 direction) {
            const qint32 id = frame->CurrentPage()->PageID();
            if (id == WizardPageId::HardwareComplete)
                logLines->FillLogicLineList();
            else if (pages.count(id))
                pages[id]->LoadPage(direction);
        });
        // While this signal runs the frame's current page is still the one being left, so its
        // identifier picks the frame that must store. The flag goes on by reference, which lets a
        // page's refusal reach the wizard frame.
        QObject::connect(frame, &WizardManager::SavePage, [this](qint32 direction, bool& cancel) {
            const qint32 id = frame->CurrentPage()->PageID();
            if (pages.count(id))
                pages[id]->SavePage(direction, cancel);
        });
        // Runs after setRandomSource(), since the colours given at load time must come from the
        // prepared draws.
        for (auto& [id, page] : pages)
            page->FormLoad();
        // Set before the first AddWizardLog(), so log 1 passes through it as well. No card type is
        // chosen at that point, so log 1 starts with no line checked, whereas a log added after
        // the card page starts with the named lines checked.
        flow->setLogCreatedHook(
            [this](int n) { WizardHardware::SetDefaultLoggedLines(run, n, cards->UnitsChosen()); });
        flow->AddWizardLog();
        flow->BuildFirstRunOrder();
    }

    WizardRunState& Run() override { return run; }
    WizardFlow& Flow() override { return *flow; }
    WizardManager* Frame() override { return frame; }
    void SetFocusLater(QWidget* control) override
    {
        // A zero timer fires once control is back in the event loop, after the page change that
        // asked for the focus. Naming the control as context drops the call if the control is
        // destroyed first.
        QTimer::singleShot(0, control, [control] { control->setFocus(); });
    }
    // The count comes first because operator[] would insert a null entry for an unknown
    // identifier. The event handlers would then find that entry and call through a null pointer.
    WizardPage* Page(qint32 pageId) override { return pages.count(pageId) ? pages[pageId] : nullptr; }

    void start()
    {
        // The page order must be complete by now; the constructor has built it.
        frame->StartWizard(1);
        dialog.resize(frame->size());
        frame->move(0, 0);
        dialog.show();
        dialog.activateWindow();
        // Qt gives keyboard focus to a widget only in the active window, so the tests that check
        // hasFocus() depend on this wait. A failed assertion leaves start() but not the test that
        // called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    qint32 currentId() const { return frame->CurrentPage()->PageID(); }
    // Every page 4 in the order shares the single FraHardwareLines frame. The unit number in the
    // page's user data is what tells one from another.
    int currentUnit() const { return frame->CurrentPage()->UserData().value().toInt(); }
    // Next until the page shows (the page 4 of a unit: unit given).
    void nextTo(qint32 id, int unit = 0)
    {
        // Stays put if the wanted page already shows; a unit of 0 accepts any page with that
        // identifier. The limit of 40 moves turns a page that refuses to be left, or is missing
        // from the order, into a failed assertion instead of an endless loop.
        for (int guard = 0; guard < 40 && !(currentId() == id && (unit == 0 || currentUnit() == unit)); ++guard)
            frame->GoNext();
        ASSERT_EQ(currentId(), id);
    }
    // The page identifiers from page 3 to page 5, with each page 4's unit as 40 + unit.
    QList<int> cardPages() const
    {
        QList<int> out;
        bool in = false;
        // Reads the planned order and not the pages visited, so a page inserted twice would show
        // up here even if the walk never reached it.
        for (const auto& page : frame->PageOrder()->pages()) {
            in = in || page->PageID() == 3;
            // With units 1 and 2 in use the result is 3, 41, 42, 5. The test for page 5 comes
            // after this line so that 5 itself is still part of the list.
            if (in)
                out << (page->PageID() == 4 ? 40 + page->UserData().value().toInt() : page->PageID());
            if (page->PageID() == 5)
                break;
        }
        return out;
    }
    // Units count from 1 and the control arrays from 0. The position is an index into the list,
    // not the card type that gets stored.
    void chooseType(int unit, int position) { cards->cboHWDevType[size_t(unit - 1)]->setCurrentIndex(position); }
    void shot(const QString& state) { testsupport::saveScreenshot(&dialog, kShots, state); }
};

// Positions in the card type lists, which differ from the stored types: positions 0, 1, 2 and 3
// stand for types 0, 4, 3 and 5. Tests choose by position and then check the run's units by type.
enum Position { Disabled = 0, Pci1750 = 1, Serial = 2, Joystick = 3 };

// Gives the pages two virtual cards and catches what would otherwise go to the operator: driver
// warnings are collected in a list, and colour choosers are answered from a queue. Both handlers
// are global to the process and hold this fixture, so they are installed and removed around each
// test.
class WizardHardwarePages : public ::testing::Test {
protected:
    QStringList warnings;
    QList<ShellDialogRequest> chooserRequests;
    // Answers are used first in, first out. A test must queue one before the key or click that
    // opens the chooser, since the hook replies during that very event.
    std::deque<ShellDialogAnswer> chooserAnswers;

    void SetUp() override
    {
        // The virtual cards are shared by the whole process, so the set is emptied first and does
        // not depend on what ran before.
        platform::VirtualDio::removeAll();
        platform::DioFeatures sixteen{1, 16, 16};
        // Device 0 reports 16 inputs and device 1 below reports 12. The address list also offers
        // devices 2 to 4, which have no card and so serve to provoke the driver's warning.
        platform::VirtualDio::addCard(0, sixteen);
        platform::DioFeatures twelve{1, 12, 12};
        platform::VirtualDio::addCard(1, twelve);
        HardwareAPI::SetWarningHandler([this](const QString& text) { warnings << text; });
        // Without the hook a real chooser would open and wait for an operator. Each request is
        // recorded before it is answered, so a test can check the colour that was offered.
        ShellDialogs::SetHook([this](const ShellDialogRequest& request) {
            chooserRequests << request;
            if (chooserAnswers.empty())
                return ShellDialogAnswer{};
            const ShellDialogAnswer answer = chooserAnswers.front();
            chooserAnswers.pop_front();
            return answer;
        });
    }
    void TearDown() override
    {
        // Both handlers captured the fixture. Left in place, they would be called on a destroyed
        // object by whatever uses the dialogs or the driver next.
        ShellDialogs::SetHook({});
        HardwareAPI::SetWarningHandler({});
        platform::VirtualDio::removeAll();
    }
};

// The expected state of one unit's row on the card page. The address entries and their selection
// are compared only if addressShown is set, and activeLow only if activeLowShown is set.
struct UnitLook {
    bool listEnabled;
    int position;
    bool labelShown;
    QString label;
    bool addressShown;
    QStringList addresses;
    bool activeLowShown;
    bool activeLow;
    int address = 0;   // the selected address entry
};

void expectLook(FraHardwareCards& page, int unit, const UnitLook& look)
{
    SCOPED_TRACE(QStringLiteral("unit %1").arg(unit).toStdString());
    const size_t i = size_t(unit - 1);
    EXPECT_EQ(page.cboHWDevType[i]->isEnabled(), look.listEnabled);
    EXPECT_EQ(page.cboHWDevType[i]->currentIndex(), look.position);
    // isVisibleTo() tells whether the control would show if the page did, so the answer does not
    // depend on the page being on screen at that moment.
    EXPECT_EQ(page.lblHWSettings[i]->isVisibleTo(&page), look.labelShown);
    if (!look.label.isNull()) {   // a hidden label keeps the text of an earlier type
        EXPECT_EQ(page.lblHWSettings[i]->text(), look.label);
    }
    EXPECT_EQ(page.cboAddress[i]->isVisibleTo(&page), look.addressShown);
    if (look.addressShown) {
        QStringList entries;
        for (int k = 0; k < page.cboAddress[i]->count(); ++k)
            entries << page.cboAddress[i]->itemText(k);
        EXPECT_EQ(entries, look.addresses);
        EXPECT_EQ(page.cboAddress[i]->currentIndex(), look.address);
    }
    EXPECT_EQ(page.chkActiveLow[i]->isVisibleTo(&page), look.activeLowShown);
    if (look.activeLowShown) {
        EXPECT_EQ(page.chkActiveLow[i]->isChecked(), look.activeLow);
    }
}

// Here an entry's position equals the device number, while in the port list below position 0 is
// port 1. Port 3 is therefore expected at position 2.
const QStringList kDevices{"0", "1", "2", "3", "4"};
const QStringList kPorts{"1", "2", "3", "4"};
// A unit whose list is greyed because the unit before it has no type. kOpen differs only in that
// the list can be used, though it still stands at Disabled.
const UnitLook kOff{false, 0, false, QString(), false, {}, false, false};
const UnitLook kOpen{true, 0, false, QString(), false, {}, false, false};

TEST_F(WizardHardwarePages, CardTypesAreChosenInUnitOrder)
{
    HardwarePagesHost h;
    h.start();
    h.nextTo(3);
    FraHardwareCards& page = *h.cards;
    QStringList types;
    // Joins each entry's text with the card type kept as its data, so the comparison covers the
    // wording, the order and the stored value at once.
    for (int k = 0; k < page.cboHWDevType[0]->count(); ++k)
        types << QStringLiteral("%1=%2").arg(page.cboHWDevType[0]->itemText(k)).arg(page.cboHWDevType[0]->itemData(k).toInt());
    EXPECT_EQ(types, (QStringList{"Disabled=0", "PCI1750 Hardware Card=4", "RS232 based controller=3", "Joystick Port=5"}));
    // The units open one after another: at first only unit 1 can be chosen, and giving a unit a
    // type opens the list of the next.
    expectLook(page, 1, kOpen);
    expectLook(page, 2, kOff);
    expectLook(page, 3, kOff);
    // Switched-off lists are drawn in the system's button face and grey text.
    EXPECT_EQ(page.cboHWDevType[1]->palette().color(QPalette::Disabled, QPalette::Text),
              SystemColours::toColour(SystemColours::kSystemBit | SystemColours::GrayText));
    EXPECT_EQ(page.cboHWDevType[2]->palette().color(QPalette::Disabled, QPalette::Base),
              SystemColours::toColour(SystemColours::kSystemBit | SystemColours::ButtonFace));
    h.shot(QStringLiteral("page3-fresh"));

    h.chooseType(1, Pci1750);
    // The PCI1750 type starts with active low checked; the serial type below starts with it
    // unchecked.
    expectLook(page, 1, {true, 1, true, "Device Number", true, kDevices, true, true});
    expectLook(page, 2, kOpen);
    expectLook(page, 3, kOff);

    h.chooseType(2, Serial);
    expectLook(page, 2, {true, 2, true, "COM Port", true, kPorts, true, false});
    expectLook(page, 3, kOpen);

    h.chooseType(3, Joystick);
    expectLook(page, 3, {true, 3, false, QStringLiteral(""), false, {}, true, false});
    h.shot(QStringLiteral("page3-three-units"));

    // The operator's address and level survive a choice of the same entry.
    page.cboAddress[1]->setCurrentIndex(2);
    page.chkActiveLow[1]->setChecked(true);
    h.chooseType(2, Serial);
    EXPECT_EQ(page.cboAddress[1]->currentIndex(), 2);
    EXPECT_TRUE(page.chkActiveLow[1]->isChecked());
    // A new type refills the list and takes its own level.
    h.chooseType(2, Pci1750);
    expectLook(page, 2, {true, 1, true, "Device Number", true, kDevices, true, true});
    h.chooseType(2, Serial);
    expectLook(page, 2, {true, 2, true, "COM Port", true, kPorts, true, false});

    // Unit 1 disabled resets and greys units 2 and 3.
    h.chooseType(1, Disabled);
    expectLook(page, 1, kOpen);
    expectLook(page, 2, kOff);
    expectLook(page, 3, kOff);
    EXPECT_EQ(page.UnitsChosen(), (std::array<bool, 3>{false, false, false}));
    h.shot(QStringLiteral("page3-unit1-disabled"));
}

TEST_F(WizardHardwarePages, LeavingTheCardPageStoresTheUnitsAndOneLinePagePerUnitInUse)
{
    // Each scenario names the list positions to choose, the pages that must then lie between 3 and
    // 5, and the types stored. In "all three", positions 3, 1, 2 give types 5, 4, 3.
    struct Scenario {
        const char* name;
        std::array<int, 3> positions;
        QList<int> pages;   // from page 3 to page 5; 40 + unit for a page 4
        std::array<qint32, 3> types;
    } scenarios[] = {
        {"no unit", {Disabled, Disabled, Disabled}, {3, 5}, {0, 0, 0}},
        {"unit 1 serial", {Serial, Disabled, Disabled}, {3, 41, 5}, {3, 0, 0}},
        {"units 1 and 2", {Pci1750, Serial, Disabled}, {3, 41, 42, 5}, {4, 3, 0}},
        {"all three", {Joystick, Pci1750, Serial}, {3, 41, 42, 43, 5}, {5, 4, 3}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        HardwarePagesHost h;
        h.start();
        h.nextTo(3);
        for (int u = 1; u <= 3; ++u)
            h.chooseType(u, s.positions[size_t(u - 1)]);
        // Leaving page 3 runs its SavePage(), which stores the units and puts one page 4 into the
        // order for each unit in use.
        h.frame->GoNext();
        EXPECT_EQ(h.cardPages(), s.pages);
        for (int u = 0; u < 3; ++u)
            EXPECT_EQ(h.run.m_HardwareCards[size_t(u)].CardType, s.types[size_t(u)]) << "unit " << u + 1;
        // Forward, back and forward again: never a page twice.
        h.frame->GoBack();
        while (h.currentId() != 3)
            h.frame->GoBack();
        h.frame->GoNext();
        // The second save has to replace the page 4 entries of the first. If it merely added them,
        // "unit 1 serial" would read 3, 41, 41, 5.
        EXPECT_EQ(h.cardPages(), s.pages);
    }
}

TEST_F(WizardHardwarePages, UntouchedAddressesAndTheInputLevelAreStored)
{
    HardwarePagesHost h;
    h.start();
    h.nextTo(3);
    h.chooseType(1, Pci1750);
    h.chooseType(2, Serial);
    h.chooseType(3, Joystick);
    h.cards->chkActiveLow[1]->setChecked(true);
    h.frame->GoNext();
    const auto& units = h.run.m_HardwareCards;
    // Both address lists were left at position 0, which means device 0 for the PCI1750 card but
    // port 1 for the serial controller.
    EXPECT_EQ(units[0].CardBaseAddress, 0);
    EXPECT_EQ(units[1].ComPortNo, 1);
    // The PCI1750 count comes from the virtual card at device 0, while 8 and 4 belong to the
    // serial and joystick types. Active low is stored as -1 and active high as 0; the serial unit
    // has -1 only because its box was checked above.
    struct Expect {
        qint16 inputs;
        qint16 level;
    } expect[] = {{16, -1}, {8, -1}, {4, 0}};
    for (int u = 0; u < 3; ++u) {
        EXPECT_EQ(units[size_t(u)].InputLines, expect[u].inputs) << u;
        // Lines[] is used from index 1, and the level of the one check box must have reached every
        // input line of the unit.
        for (int line = 1; line <= expect[u].inputs; ++line)
            EXPECT_EQ(units[size_t(u)].Lines[size_t(line)].PortActiveLow, expect[u].level) << u << " " << line;
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('|')).toStdString();

    // Going back to set unit 2 to "Disabled" leaves one page 4; unit 2 keeps its port and counts.
    h.frame->GoBack();
    ASSERT_EQ(h.currentId(), 3);
    // Device 3 has no virtual card, so the next save makes the driver warn. The address is stored
    // all the same, and the 16 inputs counted earlier are kept.
    h.cards->cboAddress[0]->setCurrentIndex(3);
    h.chooseType(2, Disabled);
    h.frame->GoBack();   // leaving backward stores and rebuilds too
    EXPECT_EQ(h.cardPages(), (QList<int>{3, 41, 5}));
    EXPECT_EQ(units[1].CardType, 0);
    EXPECT_EQ(units[1].ComPortNo, 1);
    EXPECT_EQ(units[1].InputLines, 8);
    // Unit 3 was never touched here: disabling unit 2 reset it, as a unit cannot be in use behind
    // one that is off.
    EXPECT_EQ(units[2].CardType, 0);
    EXPECT_EQ(units[0].CardBaseAddress, 3);
    EXPECT_EQ(warnings.size(), 1) << "device 3 has no card: the driver's warning, and the wizard goes on"
                                  << warnings.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(units[0].InputLines, 16) << "the counts stay as they were";
}

TEST_F(WizardHardwarePages, ARunStartedFromTheProgramsUnitsShowsThemAndKeepsTypesItDoesNotOffer)
{
    HardwarePagesHost h;
    auto& units = h.run.m_HardwareCards;
    // Filled in before start(), because page 3 takes its lists from the run's units when it loads.
    units[0].CardType = 3;   // serial controller on COM 3, inputs active low
    units[0].ComPortNo = 3;
    units[0].InputLines = 8;
    units[0].Lines[1].PortActiveLow = -1;
    units[1].CardType = 1;   // an 8255 card: not offered by the lists
    units[1].CardBaseAddress = 0x300;
    units[1].InputLines = 24;
    units[2].CardType = 4;   // PCI1750 device 1
    units[2].CardBaseAddress = 1;
    h.start();
    h.nextTo(3);
    FraHardwareCards& page = *h.cards;
    expectLook(page, 1, {true, Serial, true, "COM Port", true, kPorts, true, true, 2});
    // Type 1 has no entry in the list, so the list stands at Disabled although the unit is in use.
    // Its list and unit 3 must stay open all the same, unlike after a choice of Disabled by the
    // operator.
    EXPECT_EQ(page.cboHWDevType[1]->currentIndex(), Disabled);
    EXPECT_TRUE(page.cboHWDevType[1]->isEnabled());
    EXPECT_EQ(page.cboHWDevType[2]->currentIndex(), Pci1750);
    EXPECT_EQ(page.cboAddress[2]->currentIndex(), 1);
    EXPECT_TRUE(page.chkActiveLow[2]->isChecked()) << "no counts yet: the type's own level";
    h.shot(QStringLiteral("page3-program-units"));

    h.frame->GoNext();
    // Unit 2 still gets its page 4 and below keeps type, address and count: a list showing
    // Disabled that nobody touched must not wipe a unit the page cannot display.
    EXPECT_EQ(h.cardPages(), (QList<int>{3, 41, 42, 43, 5}));
    EXPECT_EQ(units[0].ComPortNo, 3);
    EXPECT_EQ(units[0].Lines[8].PortActiveLow, -1);
    EXPECT_EQ(units[1].CardType, 1);
    EXPECT_EQ(units[1].CardBaseAddress, 0x300);
    EXPECT_EQ(units[1].InputLines, 24);
    EXPECT_EQ(units[2].CardBaseAddress, 1);
    EXPECT_EQ(units[2].InputLines, 12);

    // Once the operator switches the units off, they are stored as off.
    h.frame->GoBack();
    ASSERT_EQ(h.currentId(), 3);
    // This resets the lists of units 2 and 3 as well. From here Disabled is the operator's choice,
    // so type 1 of unit 2 is no longer preserved and is stored as 0.
    h.chooseType(1, Disabled);
    expectLook(page, 2, kOff);
    expectLook(page, 3, kOff);
    h.frame->GoNext();
    EXPECT_EQ(h.cardPages(), (QList<int>{3, 5}));
    EXPECT_EQ(units[1].CardType, 0);
    EXPECT_EQ(units[2].CardType, 0);
}

QColor cellColour(QTableWidget* grid, int row)
{
    return grid->item(row, FraHardwareLines::ColColour)->background().color();
}

QStringList column(QTableWidget* grid, int col)
{
    QStringList out;
    // A cell without an item gives an empty text instead of a null dereference, so the list has
    // one entry per row and its size can be compared too.
    for (int r = 0; r < grid->rowCount(); ++r)
        out << (grid->item(r, col) ? grid->item(r, col)->text() : QString());
    return out;
}

TEST_F(WizardHardwarePages, LinePagesShowTheRowsOfTheirCardTypeAndTheDefaultColours)
{
    HardwarePagesHost h;
    h.start();
    h.nextTo(3);
    // The three types cover the layouts of page 4: 4 rows, 16 rows split over two grids of 8, and
    // 8 rows. The second grid is hidden when the first holds everything.
    h.chooseType(1, Joystick);
    h.chooseType(2, Pci1750);
    h.chooseType(3, Serial);
    h.frame->GoNext();
    ASSERT_EQ(h.currentId(), 4);

    struct Case {
        int unit;
        QStringList first, second;
    } cases[] = {
        {1, {"1", "2", "3", "4"}, {}},
        {2, {"1", "2", "3", "4", "5", "6", "7", "8"}, {"9", "10", "11", "12", "13", "14", "15", "16"}},
        {3, {"1", "2", "3", "4", "5", "6", "7", "8"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        // The same frame is refilled for each unit, so the loop also shows that no rows or
        // headings of the previous unit remain.
        ASSERT_EQ(h.currentUnit(), c.unit);
        EXPECT_EQ(h.lines->Label7->text(), QStringLiteral("Hardware Interface Card %1").arg(c.unit));
        EXPECT_EQ(h.lines->grdHWLines[0]->rowCount(), c.first.size());
        EXPECT_EQ(column(h.lines->grdHWLines[0], 0), c.first);
        EXPECT_EQ(h.lines->grdHWLines[1]->isVisibleTo(h.lines), !c.second.isEmpty());
        if (!c.second.isEmpty()) {
            EXPECT_EQ(column(h.lines->grdHWLines[1], 0), c.second);
        }
        EXPECT_EQ(h.lines->grdHWLines[0]->horizontalHeaderItem(1)->text(), QStringLiteral("Description"));
        EXPECT_EQ(column(h.lines->grdHWLines[0], 1), QStringList(c.first.size(), QString()));
        h.shot(QStringLiteral("page4-unit%1").arg(c.unit));
        h.frame->GoNext();
    }
    EXPECT_EQ(h.currentId(), 5);

    // Colours as the window's load gave them; line 3 of unit 1 took the first three draws.
    h.frame->GoBack();
    h.frame->GoBack();
    ASSERT_EQ(h.currentUnit(), 2);
    QTableWidget* g0 = h.lines->grdHWLines[0];
    QTableWidget* g1 = h.lines->grdHWLines[1];
    EXPECT_EQ(cellColour(g0, 0), QColor(255, 0, 0));
    EXPECT_EQ(cellColour(g0, 1), QColor(0, 0, 255));
    EXPECT_EQ(cellColour(g0, 7), QColor(128, 128, 128));
    EXPECT_EQ(cellColour(g1, 0), QColor(192, 192, 192));
    EXPECT_EQ(cellColour(g1, 6), QColor(0, 0, 128));
    EXPECT_EQ(h.run.m_HardwareCards[0].Lines[3].Colour, WizardHardware::Rgb(128, 64, 0));
    EXPECT_EQ(h.run.m_HardwareCards[0].Lines[16].Colour, WizardHardware::Rgb(0, 0, 255));
    EXPECT_EQ(h.run.m_HardwareCards[0].Lines[1].Colour, 0x0000FF) << "red in the low byte";
}

class WizardHardwareEditor : public WizardHardwarePages {
protected:
    // Constructed with the fixture, so before SetUp() runs. The pages are not driven until the
    // base SetUp() has put the virtual cards and the hooks in place.
    HardwarePagesHost h;
    QTableWidget* grid = nullptr;

    void SetUp() override
    {
        WizardHardwarePages::SetUp();
        h.start();
        h.nextTo(3);
        h.chooseType(1, Serial);
        h.frame->GoNext();
        ASSERT_EQ(h.currentId(), 4);
        // The page shown has placed its focus (later, through the event loop) before the operator acts.
        QCoreApplication::sendPostedEvents();
        grid = h.lines->grdHWLines[0];
        grid->setFocus();
        // Key presses are sent straight to the grid, but the checks on where the focus goes after
        // an edit make sense only if it starts here.
        ASSERT_TRUE(testsupport::pollUntil([this] { return grid->hasFocus(); }));
    }
    QString text(int row) const { return grid->item(row, 1)->text(); }
    void editRow(int row)
    {
        // Making a cell current does not open the editor by itself; F2 does. The assertion stops
        // at the cause if it stays closed, before keys are typed into a hidden box.
        grid->setCurrentCell(row, FraHardwareLines::ColDescription);
        QTest::keyClick(grid, Qt::Key_F2);
        ASSERT_TRUE(h.lines->txtInput->isVisible());
    }
};

TEST_F(WizardHardwareEditor, DescriptionsAreEditedInPlaceWithSixteenCharactersAtMost)
{
    QLineEdit* editor = h.lines->txtInput;
    EXPECT_FALSE(editor->isVisible());
    editRow(0);
    // With the editor open the wizard's default and cancel buttons are switched off. Otherwise
    // Enter would move to the next page and Escape would cancel the run instead of ending the
    // edit.
    EXPECT_FALSE(h.frame->Default());
    EXPECT_FALSE(h.frame->Cancel());
    QTest::keyClicks(editor, QStringLiteral("Studio One Mic Li"));   // 17 characters
    // The seventeenth character, the final i, is dropped while typing.
    EXPECT_EQ(editor->text(), QStringLiteral("Studio One Mic L"));
    h.shot(QStringLiteral("page4-editing"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(text(0), QStringLiteral("Studio One Mic L"));
    EXPECT_EQ(h.currentId(), 4) << "Enter went to the editor, not to Next";
    EXPECT_TRUE(h.frame->Default());
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_EQ(grid->currentColumn(), 1);
    EXPECT_TRUE(grid->hasFocus());

    // Blanks typed around a description are kept; the editor shows it trimmed.
    editRow(1);
    editor->setText(QStringLiteral("  Fader 2 "));
    // The keypad's Enter must end an edit just as Return does above.
    QTest::keyClick(editor, Qt::Key_Enter);
    EXPECT_EQ(text(1), QStringLiteral("  Fader 2 "));
    editRow(1);
    EXPECT_EQ(editor->text(), QStringLiteral("Fader 2"));
    // The whole text is selected, so the first key typed replaces it. Typing on the grid, tested
    // further down, instead leaves the opening character in place for the next ones to follow.
    EXPECT_EQ(editor->selectedText(), QStringLiteral("Fader 2"));

    // Escape keeps the cell and the wizard.
    QTest::keyClicks(editor, QStringLiteral("Other"));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(editor->isVisible());
    // The editor was showing a trimmed text, yet the cell has its blanks back: cancelling writes
    // nothing at all, not even the trimmed form.
    EXPECT_EQ(text(1), QStringLiteral("  Fader 2 "));
    EXPECT_EQ(h.currentId(), 4);
    EXPECT_TRUE(h.frame->Cancel());

    // Typing on a description starts a new one with that character.
    grid->setCurrentCell(2, FraHardwareLines::ColDescription);
    QTest::keyClick(grid, Qt::Key_X);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), QStringLiteral("x"));
    QTest::keyClicks(editor, QStringLiteral("fer"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(text(2), QStringLiteral("xfer"));

    // A click on a description opens the editor there.
    const QRect cellRect = grid->visualRect(grid->model()->index(3, 1));
    // Item views take mouse events on their viewport, and visualRect() gives its rectangle in
    // viewport coordinates, so the click must go there and not to the grid.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellRect.center());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(grid->currentRow(), 3);
    editor->setText(QStringLiteral("Line four"));
    grid->setFocus();   // leaving the box keeps the text
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(text(3), QStringLiteral("Line four"));

    // Leaving the page keeps what the grids show, trailing blanks and all.
    h.frame->GoNext();
    // Grid rows count from 0 and Lines[] from 1, so row 0 is found in Lines[1].
    const HardwareUnit& unit = h.run.m_HardwareCards[0];
    EXPECT_EQ(unit.Lines[1].Description, QStringLiteral("Studio One Mic L"));
    EXPECT_EQ(unit.Lines[2].Description, QStringLiteral("  Fader 2 "));
    EXPECT_EQ(unit.Lines[3].Description, QStringLiteral("xfer"));
    EXPECT_EQ(unit.Lines[4].Description, QStringLiteral("Line four"));
}

TEST_F(WizardHardwareEditor, ColoursComeFromTheChooserAndDeleteClearsALine)
{
    QLineEdit* editor = h.lines->txtInput;
    grid->item(4, 1)->setText(QStringLiteral("Mic 5"));

    // Typing on a colour does nothing; F2 and Insert open the chooser with the cell's colour.
    grid->setCurrentCell(0, FraHardwareLines::ColColour);
    QTest::keyClick(grid, Qt::Key_A);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(chooserRequests.isEmpty());
    // The refused answer carries -1 as its colour, which must not reach the cell.
    chooserAnswers.push_back(ShellDialogAnswer{false, QString(), -1});
    QTest::keyClick(grid, Qt::Key_F2);
    ASSERT_EQ(chooserRequests.size(), 1);
    EXPECT_EQ(chooserRequests[0].kind, ShellDialogRequest::ChooseColour);
    EXPECT_EQ(chooserRequests[0].colour, 0x0000FF);
    EXPECT_EQ(cellColour(grid, 0), QColor(255, 0, 0)) << "a cancelled chooser keeps the colour";
    chooserAnswers.push_back(ShellDialogAnswer{true, QString(), WizardHardware::Rgb(10, 20, 30)});
    QTest::keyClick(grid, Qt::Key_Insert);
    EXPECT_EQ(cellColour(grid, 0), QColor(10, 20, 30));

    // A click on a colour cell opens the chooser too.
    chooserAnswers.push_back(ShellDialogAnswer{true, QString(), WizardHardware::Rgb(1, 2, 3)});
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(5, 2)).center());
    // Three requests in all: F2, Insert and this click. The typed A opened none.
    EXPECT_EQ(chooserRequests.size(), 3);
    EXPECT_EQ(cellColour(grid, 5), QColor(1, 2, 3));

    // Delete on any column of a row: no description, white, the colour cell current.
    grid->setCurrentCell(4, FraHardwareLines::ColDescription);
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(text(4), QString());
    EXPECT_EQ(cellColour(grid, 4), QColor(255, 255, 255));
    EXPECT_EQ(grid->currentColumn(), FraHardwareLines::ColColour);

    // Leaving backward stores too.
    h.frame->GoBack();
    ASSERT_EQ(h.currentId(), 3);
    const HardwareUnit& unit = h.run.m_HardwareCards[0];
    EXPECT_EQ(unit.Lines[1].Colour, WizardHardware::Rgb(10, 20, 30));
    // Row 4 is Lines[5]; the white that Delete gave it is stored like any chosen colour.
    EXPECT_EQ(unit.Lines[5].Colour, 0xFFFFFF);
    EXPECT_EQ(unit.Lines[6].Colour, WizardHardware::Rgb(1, 2, 3));
    EXPECT_EQ(unit.Lines[5].Description, QString());
    // Back on the page, the entered values are shown again.
    h.frame->GoNext();
    EXPECT_EQ(cellColour(grid, 0), QColor(10, 20, 30));
}

TEST_F(WizardHardwarePages, AClickBelowTheLastRowDoesNothingAndOnlyInputLinesAreSaved)
{
    HardwarePagesHost h;
    h.start();
    h.nextTo(3);
    h.chooseType(1, Joystick);
    h.chooseType(2, Pci1750);
    h.cards->cboAddress[1]->setCurrentIndex(1);   // device 1 reports 12 inputs
    h.frame->GoNext();
    ASSERT_EQ(h.currentUnit(), 1);
    QTableWidget* grid = h.lines->grdHWLines[0];
    // Row 3 is the last of the joystick's four rows, so a point ten pixels under it is inside the
    // viewport but on no cell.
    const QRect last = grid->visualRect(grid->model()->index(3, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 10));
    EXPECT_FALSE(h.lines->txtInput->isVisible());
    EXPECT_TRUE(chooserRequests.isEmpty());

    h.frame->GoNext();
    ASSERT_EQ(h.currentUnit(), 2);
    QTableWidget* second = h.lines->grdHWLines[1];
    h.lines->grdHWLines[0]->item(0, 1)->setText(QStringLiteral("one"));
    second->item(3, 1)->setText(QStringLiteral("twelve"));
    second->item(4, 1)->setText(QStringLiteral("thirteen"));
    second->item(7, 1)->setText(QStringLiteral("sixteen"));
    h.frame->GoNext();
    const HardwareUnit& unit = h.run.m_HardwareCards[1];
    EXPECT_EQ(unit.InputLines, 12);
    EXPECT_EQ(unit.Lines[1].Description, QStringLiteral("one"));
    EXPECT_EQ(unit.Lines[12].Description, QStringLiteral("twelve"));
    // Saving stops at InputLines, so texts typed on rows past the card's last input are dropped.
    EXPECT_EQ(unit.Lines[13].Description, QString());
    EXPECT_EQ(unit.Lines[16].Description, QString());
}

TEST_F(WizardHardwarePages, AfterAnEditTheFirstMoveIntoTheOtherGridReturnsToTheEditedOne)
{
    HardwarePagesHost h;
    h.start();
    h.nextTo(3);
    h.chooseType(1, Pci1750);
    h.frame->GoNext();
    ASSERT_EQ(h.currentId(), 4);
    QTableWidget* g0 = h.lines->grdHWLines[0];
    QTableWidget* g1 = h.lines->grdHWLines[1];
    QLineEdit* editor = h.lines->txtInput;
    g0->setFocus();
    ASSERT_TRUE(testsupport::pollUntil([g0] { return g0->hasFocus(); }));
    g0->setCurrentCell(2, FraHardwareLines::ColDescription);
    QTest::keyClick(g0, Qt::Key_F2);
    editor->setText(QStringLiteral("Cue"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(g0->hasFocus());
    EXPECT_EQ(g0->currentRow(), 2);

    // The first focus change after a finished edit is sent back to the edited grid, once; the
    // repeated call below goes through. A test that needs the other grid after an edit must ask
    // twice.
    g1->setFocus();
    EXPECT_TRUE(g0->hasFocus()) << "the first move after an edit returns to the edited grid";
    g1->setFocus();
    EXPECT_TRUE(g1->hasFocus());
    // A grid that has not had the focus yet starts on its first row, in the description column.
    EXPECT_EQ(g1->currentRow(), 0);
    EXPECT_EQ(g1->currentColumn(), FraHardwareLines::ColDescription);
    g1->setCurrentCell(5, FraHardwareLines::ColColour);
    g0->setFocus();
    EXPECT_EQ(g0->currentRow(), 2) << "a grid takes back the row it had when it lost the focus";
    EXPECT_EQ(g0->currentColumn(), FraHardwareLines::ColDescription);
    g1->setFocus();
    // Row 5 was current when this grid lost the focus, so each grid remembers its own row.
    EXPECT_EQ(g1->currentRow(), 5);

    // An edit still open when the page is left is kept, as leaving its box would keep it.
    g1->setCurrentCell(7, FraHardwareLines::ColDescription);
    QTest::keyClick(g1, Qt::Key_F2);
    editor->setText(QStringLiteral("Sixteen"));
    h.frame->GoNext();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(h.run.m_HardwareCards[0].Lines[3].Description, QStringLiteral("Cue"));
    EXPECT_EQ(h.run.m_HardwareCards[0].Lines[16].Description, QStringLiteral("Sixteen"));
    // Closing the editor by leaving the page must switch the two buttons back on as well, or Enter
    // and Escape would stay dead on the following pages.
    EXPECT_TRUE(h.frame->Default());
    EXPECT_TRUE(h.frame->Cancel());
}

// Names lines 1 and 3 of unit 1 (serial) through the pages and returns on page 5.
void nameTwoLines(HardwarePagesHost& h)
{
    h.nextTo(3);
    h.chooseType(1, Serial);
    h.frame->GoNext();
    h.lines->grdHWLines[0]->item(0, 1)->setText(QStringLiteral("Mic Live"));
    h.lines->grdHWLines[0]->item(2, 1)->setText(QStringLiteral("On Air"));
    h.frame->GoNext();
    ASSERT_EQ(h.currentId(), 5);
}

TEST_F(WizardHardwarePages, TheLinePageOfALogIsSkippedBothWaysWhileNoLineHasAName)
{
    struct Scenario {
        const char* name;
        int position;
        bool named;
    } scenarios[] = {{"no unit in use", Disabled, false}, {"a unit without names", Serial, false}};
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        HardwarePagesHost h;
        h.start();
        h.nextTo(3);
        h.chooseType(1, s.position);
        // The way to page 9 leads through page 5, so the list has been refilled, and found empty,
        // before page 11 comes up.
        h.nextTo(9);
        h.frame->GoNext();
        // Page 11 lies between 9 and 12 but moves on by itself in the direction of travel, so Next
        // lands on 12 and Back returns to 9.
        EXPECT_EQ(h.currentId(), 12);
        h.frame->GoBack();
        EXPECT_EQ(h.currentId(), 9);
        EXPECT_EQ(h.logLines->ItemCount(), 0);
    }
}

TEST_F(WizardHardwarePages, ALogRecordsTheCheckedLines)
{
    HardwarePagesHost h;
    h.start();
    nameTwoLines(h);
    QTreeWidget* list = h.logLines->lstLogLogicLines;
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Select Hardware Lines to Log"));
    ASSERT_EQ(h.logLines->ItemCount(), 2);
    EXPECT_EQ(h.logLines->Item(0)->text(0), QStringLiteral("Mic Live"));
    EXPECT_EQ(h.logLines->Item(2)->text(0), QStringLiteral("On Air"));
    EXPECT_EQ(h.logLines->Item(1), nullptr);

    // Log 1 existed before the card page: nothing checked. An unlisted line keeps its value.
    auto log1 = h.run.m_Logs[1].Log;
    log1->HardwareLines(1)->setIsLogged(true);
    h.nextTo(11);
    EXPECT_EQ(h.logLines->Item(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(h.logLines->Item(2)->checkState(0), Qt::Unchecked);
    h.logLines->Item(2)->setCheckState(0, Qt::Checked);
    h.shot(QStringLiteral("page11-log1"));
    h.frame->GoNext();
    EXPECT_FALSE(log1->HardwareLines(0)->IsLogged());
    EXPECT_TRUE(log1->HardwareLines(2)->IsLogged());
    EXPECT_TRUE(log1->HardwareLines(1)->IsLogged());

    // Back onto the page shows the stored marks; leaving backward stores too.
    h.frame->GoBack();
    ASSERT_EQ(h.currentId(), 11);
    EXPECT_EQ(h.logLines->Item(2)->checkState(0), Qt::Checked);
    h.logLines->Item(0)->setCheckState(0, Qt::Checked);
    h.logLines->Item(2)->setCheckState(0, Qt::Unchecked);
    h.frame->GoBack();
    EXPECT_TRUE(log1->HardwareLines(0)->IsLogged());
    EXPECT_FALSE(log1->HardwareLines(2)->IsLogged());

    // A further log starts with every named line checked.
    const int n = h.flow->AddWizardLog();
    // Logs are numbered from 1, so the second one is m_Logs[2]. The hook ran during the call, now
    // with unit 1 in use and two lines named.
    ASSERT_EQ(n, 2);
    auto log2 = h.run.m_Logs[2].Log;
    // Page 17 marks the place for the new log's pages, which the walk then meets straight after
    // page 16.
    std::shared_ptr<CPage> ref;
    for (const auto& page : h.frame->PageOrder()->pages())
        if (page->PageID() == 17)
            ref = page;
    ASSERT_TRUE(ref);
    h.flow->InsertLogPages(log2, ref);
    h.nextTo(16);
    h.frame->GoNext();   // log 2's page 7
    h.nextTo(11);
    // Both logs share one page 11 frame. The log in the page's user data decides whose marks are
    // shown and stored, so this check comes before the marks are read.
    ASSERT_EQ(h.frame->CurrentPage()->UserData().object(), log2);
    EXPECT_EQ(h.logLines->Item(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(h.logLines->Item(2)->checkState(0), Qt::Checked);
    h.logLines->Item(0)->setCheckState(0, Qt::Unchecked);
    h.shot(QStringLiteral("page11-log2"));
    h.frame->GoNext();
    EXPECT_FALSE(log2->HardwareLines(0)->IsLogged());
    EXPECT_TRUE(log2->HardwareLines(2)->IsLogged());
    EXPECT_TRUE(log1->HardwareLines(0)->IsLogged()) << "log 1 is untouched by log 2's page";
}

}  // namespace
