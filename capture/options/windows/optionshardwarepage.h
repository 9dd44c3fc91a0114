// One of the options window's three "Hardware Cards" unit pages: the card type, its address or COM
// port, and its lines' descriptions, colours and active-low marks, edited in the line grid.
#pragma once

#include "capture/options/windows/optionspage.h"

class OptionsGridEditor;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

class OptionsHardwarePage : public OptionsPage {
    Q_OBJECT
public:
    // unit: 0, 1 or 2 (the page of "HARDWARE1" .. "HARDWARE3").
    OptionsHardwarePage(OptionsPageContext& context, int unit, OptionsGridEditor& editor, QWidget* parent = nullptr);

    void Load(const OptionsPageValues& v) override;
    void Store(OptionsPageValues& v) const override;
    // Shows the unit's page model in the controls.
    void FillUnit();

    QComboBox* cboCardType = nullptr;
    QLabel* PortAddressL = nullptr;
    QLineEdit* PortAddressT = nullptr;
    QLabel* ComportL = nullptr;
    QComboBox* ComPortlist = nullptr;
    QTableWidget* grdLineProp = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HardwareUnitPage& Unit() const;
    void gridClick();
    void openEditor(const QString& text);
    // The selected lines around the current row (from 1).
    void rowRange(int& first, int& last) const;

    int m_unit;
    OptionsGridEditor& m_editor;
    bool m_filling = false;
};
