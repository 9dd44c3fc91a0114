// Page 3 of the setup wizard: the kind of card, device number or COM port and input level of up
// to three logic units. Leaving it (either way) stores the choices in the run's unit table and
// rebuilds the line name pages that follow it.
#pragma once

#include "capture/wizard/windows/wizardpage.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;

class FraHardwareCards : public WizardPage {
    Q_OBJECT
public:
    static constexpr int kUnits = 3;

    FraHardwareCards(WizardPageHost& host, QWidget* parent = nullptr);

    void FormLoad() override;
    void LoadPage(qint32 direction) override;
    void SavePage(qint32 direction, bool& cancel) override;

    // Refills a unit's type list (index 0-2) and selects "Disabled".
    void FillDeviceTypeList(int index);
    // Device numbers 0-4, or COM ports 1-4 when com; the first entry selected.
    void FillAddressList(int index, bool com);
    // Which units the type lists show with a type right now.
    std::array<bool, 3> UnitsChosen() const;

    // Control arrays; index 0, 1, 2 are units 1, 2, 3.
    std::array<QComboBox*, kUnits> cboHWDevType{};
    std::array<QLabel*, kUnits> lblHWSettings{};
    std::array<QComboBox*, kUnits> cboAddress{};
    std::array<QCheckBox*, kUnits> chkActiveLow{};

    // Shows the run's units in the lists (a run that starts from the program's units). A unit of a
    // type the lists do not offer is kept as stored until its list is changed.
    void ShowRunUnits();

private:
    void typeChosen(int index);
    void setListEnabled(int index, bool enabled);

    // The list position last handled per unit.
    std::array<int, kUnits> m_lastChoice{};
    // Units whose stored type has no entry in the lists and that leaving the page leaves alone.
    std::array<bool, kUnits> m_keepStored{};
    bool m_shown = false;
};
