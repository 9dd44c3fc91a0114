// One logic unit's page of the options window: card type, address or COM port, and the line grid.
// The page edits a copy of the unit; nothing reaches the program's table before Apply.
#pragma once

#include "capture/engine/hardware/hardwareapi.h"

#include <QString>

#include <functional>

class HardwareUnitPage {
public:
    struct CardEntry {
        const char* text;
        int code;
    };
    static constexpr CardEntry kCardTypes[] = {
        {"Disabled", 0}, {"PCI1750 Hardware Card", 4}, {"RS232 based controller", 3}, {"Joystick Port", 5}};
    static constexpr int kCardTypeCount = 4;
    static constexpr int kComPorts = 4;
    static constexpr int kLinesWrittenBack = 16;

    explicit HardwareUnitPage(int unit = 1);

    int Unit() const { return m_unit; }
    // Takes a copy of the unit as stored in the program's table.
    void Load(const HardwareUnit& stored);

    // -1: the stored type has no entry (the page then leaves the unit's type as it is).
    int CardTypeIndex() const { return m_cardIndex; }
    void SelectCardType(int index);            // the operator's choice: rows, captions, directions
    int SelectedCode() const;                  // the code of the selection, else the stored type

    QString AddressCaption() const;            // "Base Address:", "Device Number:" or "Not Used"
    bool AddressEnabled() const { return SelectedCode() == 4; }
    bool ComEnabled() const { return m_cardIndex >= 0 && SelectedCode() == 3; }
    QString AddressText() const { return m_addressText; }
    void SetAddressText(const QString& text);  // a new device number rebuilds the rows
    int ComIndex() const { return m_comIndex; } // -1: none
    void SetComIndex(int index) { m_comIndex = index >= 0 && index < kComPorts ? index : -1; }

    int RowCount() const { return m_rows; }    // line rows (the heading row not counted)
    QString Description(int row) const;
    qint32 Colour(int row) const;
    bool ActiveLow(int row) const;
    // Rows first..last in either order (a selection dragged upwards counts like one dragged down).
    void SetDescription(int first, int last, const QString& text);
    void SetColour(int first, int last, qint32 colour);
    void ToggleActiveLow(int first, int last);
    // The Delete key on one cell: column 1 empties the description, 2 makes the colour black,
    // 3 sets active-low when the unit's stored type is the Advantech card.
    void DeleteCell(int row, int column);

    const HardwareUnit& Working() const { return m_work; }

    // The Apply check of the unit: "" or the refusal.
    QString Check() const;
    // Writes the page into the program's unit (Apply); `warn` shows an information-only warning.
    void WriteBack(HardwareUnit& unit, const std::function<void(const QString&)>& warn) const;

private:
    void rebuildRows();
    int queryInputs() const;

    int m_unit = 1;
    HardwareUnit m_work;
    qint32 m_storedType = 0;
    int m_cardIndex = -1;
    QString m_addressText;
    int m_comIndex = -1;
    int m_rows = 0;
};
