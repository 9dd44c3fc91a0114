// Page 3 of the setup wizard: logic interface card types.
#include "capture/wizard/windows/frahardwarecards.h"
#include "platform/widgetry/windows/textroom.h"
#include "capture/wizard/windows/logpagesize.h"

#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/wizard/core/wizardhardware.h"
#include "platform/widgetry/windows/systemcolours.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

// Lets the user pick a card type for up to three units, with an address and an active-low setting
// where they apply, and stores the choices in the run's hardware table. FormLoad fills the type
// lists, and each change of a list goes through typeChosen, which shows the matching settings and
// enables or resets the units after it. The first LoadPage sets the lists from the run's table by
// way of the same signal. SavePage writes the units back and then has the flow insert their pages.
// Units whose stored type is not in the list are marked in m_keepStored and left alone.
FraHardwareCards::FraHardwareCards(WizardPageHost& host, QWidget* parent)
    : WizardPage(host, WizardPageId::HardwareCards, parent)
{
    setObjectName(QStringLiteral("fraHardwareCards"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("In this section you will configure any hardware devices that you have installed."), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* upTo = new QLabel(QStringLiteral("You can configure up to three Hardware Cards that Arvo can use to record signals "
                                           "like \"Mic Live\" points"),
                            this);
    upTo->setWordWrap(true);
    layout->addWidget(upTo);

    auto* grid = new QGridLayout;
    static const char* const kCaptions[kUnits] = {"Device One", "Device Two", "Device Three"};
    for (int i = 0; i < kUnits; ++i) {
        auto* caption = new QLabel(QString::fromLatin1(kCaptions[i]), this);
        caption->setWordWrap(true);   // the captions give way before the card names do
        grid->addWidget(caption, i, 0);
        cboHWDevType[size_t(i)] = new QComboBox(this);
        cboHWDevType[size_t(i)]->setObjectName(QStringLiteral("cboHWDevType%1").arg(i));
        cboHWDevType[size_t(i)]->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // As wide as its longest card name, at any font: "PCI1750 Hardware Card" is never cut.
        cboHWDevType[size_t(i)]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        TextRoom::keepEntriesWhole(cboHWDevType[size_t(i)]);
        grid->addWidget(cboHWDevType[size_t(i)], i, 1);
        lblHWSettings[size_t(i)] = new QLabel(this);
        lblHWSettings[size_t(i)]->setObjectName(QStringLiteral("lblHWSettings%1").arg(i));
        lblHWSettings[size_t(i)]->setWordWrap(true);
        grid->addWidget(lblHWSettings[size_t(i)], i, 2);
        cboAddress[size_t(i)] = new QComboBox(this);
        cboAddress[size_t(i)]->setObjectName(QStringLiteral("cboAddress%1").arg(i));
        grid->addWidget(cboAddress[size_t(i)], i, 3);
        chkActiveLow[size_t(i)] = new QCheckBox(QStringLiteral("Active Low"), this);
        chkActiveLow[size_t(i)]->setObjectName(QStringLiteral("chkActiveLow%1").arg(i));
        grid->addWidget(chkActiveLow[size_t(i)], i, 4);

        lblHWSettings[size_t(i)]->hide();
        cboAddress[size_t(i)]->hide();
        chkActiveLow[size_t(i)]->hide();
        // Only the first unit can be chosen at the start; typeChosen opens each further list once
        // the one before it has a card.
        setListEnabled(i, i == 0);
        connect(cboHWDevType[size_t(i)], &QComboBox::currentIndexChanged, this, [this, i] { typeChosen(i); });
    }
    grid->setColumnStretch(5, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    // The frame's page area grows to its largest page: 7200 x 4500 twips for this one.
    resize(LogPageSize::pixels(this->font()));
}

void FraHardwareCards::FormLoad()
{
    for (int i = 0; i < kUnits; ++i)
        FillDeviceTypeList(i);
}

void FraHardwareCards::FillDeviceTypeList(int index)
{
    QComboBox* list = cboHWDevType[size_t(index)];
    {
        // Qt selects the first entry added to an empty combo box. Blocked signals keep typeChosen
        // from running on a half-filled list.
        const QSignalBlocker block(list);
        list->clear();
        for (int p = 0; p < WizardHardware::CardTypeCount(); ++p)
            list->addItem(WizardHardware::CardTypeText(p), WizardHardware::CardTypeCode(p));
        // Leaves no entry selected, so that selecting entry 0 after the block is a real change and
        // emits the signal that runs typeChosen.
        list->setCurrentIndex(-1);
    }
    list->setCurrentIndex(0);
}

void FraHardwareCards::FillAddressList(int index, bool com)
{
    QComboBox* list = cboAddress[size_t(index)];
    list->clear();
    list->addItems(WizardHardware::AddressEntries(com ? WizardHardware::kSerialController : WizardHardware::kPci1750));
    // Preselects the first entry; ShowRunUnits replaces it afterwards when the run holds an
    // address.
    list->setCurrentIndex(0);
}

std::array<bool, 3> FraHardwareCards::UnitsChosen() const
{
    std::array<bool, 3> chosen{};
    // Position 0 is "Disabled" and -1 means no selection; neither counts as a chosen unit. A card
    // in the first list only gives {true, false, false}.
    for (int i = 0; i < kUnits; ++i)
        chosen[size_t(i)] = cboHWDevType[size_t(i)]->currentIndex() > 0;
    return chosen;
}

void FraHardwareCards::setListEnabled(int index, bool enabled)
{
    QComboBox* list = cboHWDevType[size_t(index)];
    list->setEnabled(enabled);
    // A switched-off list is drawn in the button face and grey text colours.
    QPalette pal = list->palette();
    const QColor back = SystemColours::systemColour(enabled ? SystemColours::Window : SystemColours::ButtonFace);
    const QColor text = SystemColours::systemColour(enabled ? SystemColours::ButtonText : SystemColours::GrayText);
    // The colours go into all three groups because Qt draws a disabled widget from the Disabled
    // group, which would otherwise keep its own colours.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, back);
        pal.setColor(group, QPalette::Button, back);
        pal.setColor(group, QPalette::Text, text);
        pal.setColor(group, QPalette::ButtonText, text);
    }
    list->setPalette(pal);
}

void FraHardwareCards::typeChosen(int i)
{
    QComboBox* list = cboHWDevType[size_t(i)];
    const int position = list->currentIndex();
    // This method is also called directly for the unit after a changed one. Without this test,
    // changing the first card would put the second unit's address and active-low setting back to
    // their defaults.
    if (position == m_lastChoice[size_t(i)])
        return;
    m_lastChoice[size_t(i)] = position;
    // A new choice replaces a stored unit that the list could not show, so SavePage may write this
    // unit again.
    m_keepStored[size_t(i)] = false;

    const qint32 code = list->itemData(position).toInt();
    if (position > 0) {
        lblHWSettings[size_t(i)]->show();
        if (WizardHardware::HasAddressList(code)) {
            lblHWSettings[size_t(i)]->setText(WizardHardware::AddressLabel(code));
            FillAddressList(i, code == WizardHardware::kSerialController);
            cboAddress[size_t(i)]->show();
        } else {
            lblHWSettings[size_t(i)]->setText(QString());
            lblHWSettings[size_t(i)]->hide();
            cboAddress[size_t(i)]->hide();
        }
        // Every change of type brings back that type's default, so a caller that wants another
        // value must set it after the type.
        chkActiveLow[size_t(i)]->setChecked(WizardHardware::ActiveLowDefault(code));
        chkActiveLow[size_t(i)]->show();
    } else {
        lblHWSettings[size_t(i)]->hide();
        cboAddress[size_t(i)]->hide();
        chkActiveLow[size_t(i)]->hide();
    }

    // Units are used in order without gaps: the next list follows this one's choice.
    if (i >= kUnits - 1)
        return;
    if (position > 0) {
        setListEnabled(i + 1, true);
        typeChosen(i + 1);
    } else {
        // Every later unit in turn is switched off, reset and has its settings hidden.
        for (int j = i + 1; j < kUnits; ++j) {
            // A later unit of an unlisted type is given up as well; otherwise SavePage would keep
            // it behind a disabled one.
            m_keepStored[size_t(j)] = false;
            setListEnabled(j, false);
            QComboBox* next = cboHWDevType[size_t(j)];
            // Moving to entry 0 emits the signal, and typeChosen then hides that unit's settings.
            // Lists that FormLoad has not filled yet have no entries and are skipped.
            if (next->count() > 0 && next->currentIndex() != 0)
                next->setCurrentIndex(0);
        }
    }
}

void FraHardwareCards::ShowRunUnits()
{
    for (int i = 0; i < kUnits; ++i) {
        const HardwareUnit& unit = Run().m_HardwareCards[size_t(i)];
        if (unit.CardType == WizardHardware::kDisabled || !cboHWDevType[size_t(i)]->isEnabled())
            break;   // units are used in order
        // The stored type is looked up by code, since the list holds the code as item data beside
        // the text.
        const int position = cboHWDevType[size_t(i)]->findData(unit.CardType);
        // The list cannot show this type and stays where it is, so typeChosen does not run. The
        // next list is enabled here by hand, or the loop would stop at it and the units after this
        // one would not be shown.
        if (position < 0) {
            m_keepStored[size_t(i)] = true;
            if (i + 1 < kUnits)
                setListEnabled(i + 1, true);
            continue;
        }
        // This runs typeChosen before returning: it fills the address list, sets the active-low
        // default and enables the next list. The address and check box must therefore be set after
        // it.
        cboHWDevType[size_t(i)]->setCurrentIndex(position);
        // COM ports count from 1 and list positions from 0, so port 3 selects entry 2. For the
        // other cards CardBaseAddress is used as the position itself. A value outside the list
        // leaves the first entry selected.
        const int address = unit.CardType == WizardHardware::kSerialController ? unit.ComPortNo - 1 : unit.CardBaseAddress;
        if (WizardHardware::HasAddressList(unit.CardType) && address >= 0 && address < cboAddress[size_t(i)]->count())
            cboAddress[size_t(i)]->setCurrentIndex(address);
        chkActiveLow[size_t(i)]->setChecked(unit.InputLines > 0 ? unit.Lines[1].PortActiveLow != 0
                                                                : WizardHardware::ActiveLowDefault(unit.CardType));
    }
}

void FraHardwareCards::LoadPage(qint32)
{
    // A run that starts from the program's units shows them the first time; a first run's
    // table is empty and the lists stay at "Disabled".
    if (!m_shown) {
        // Set once, so that coming back to the page keeps what the lists show instead of loading
        // the table again.
        m_shown = true;
        ShowRunUnits();
    }
    Host().SetFocusLater(cboHWDevType[0]);
}

void FraHardwareCards::SavePage(qint32, bool&)
{
    for (int u = kUnits; u >= 1; --u) {
        const int i = u - 1;
        // The list of such a unit does not show its real type; storing the list's entry would
        // overwrite the card in the run.
        if (m_keepStored[size_t(i)])
            continue;
        const qint32 code = cboHWDevType[size_t(i)]->currentData().toInt();
        // The address goes in as a list position, the same form ShowRunUnits turns the stored
        // values back into.
        WizardHardware::StoreUnitChoice(Run().m_HardwareCards[size_t(i)], code, cboAddress[size_t(i)]->currentIndex(),
                                        chkActiveLow[size_t(i)]->isChecked());
    }
    // InsertUnitPages is given the current page but not the choices, so the units are stored in
    // the run first. This happens in both directions.
    if (WizardManager* frame = Host().Frame())
        if (const auto current = frame->CurrentPage())
            Flow().InsertUnitPages(current);
}
