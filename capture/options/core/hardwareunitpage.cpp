// The logic unit pages of the options window.
#include "capture/options/core/hardwareunitpage.h"

#include "capture/options/core/optionsnumbers.h"
#include "shared/general/bdgeneral.h"

// Keeps a working copy of one hardware unit while the operator edits it. Load fills the copy, the
// card choice and the address text; choosing a card or changing the device number works out again
// how many line rows there are, and that row count limits what the cell functions read and change.
// Check tells whether the page can be applied, and WriteBack then carries the copy into the
// program's unit. A stored card type without an entry in the list gives index -1, no rows, and a
// type that is left as it was.
HardwareUnitPage::HardwareUnitPage(int unit) : m_unit(unit) {}

void HardwareUnitPage::Load(const HardwareUnit& stored)
{
    m_work = stored;
    m_storedType = stored.CardType;
    m_cardIndex = -1;
    for (int i = 0; i < kCardTypeCount; ++i) {
        if (kCardTypes[i].code == stored.CardType) {
            m_cardIndex = i;
            break;
        }
    }
    // The unit counts ports from 1 and the page from 0: port 1 becomes index 0, while port 0 or 5
    // falls outside the list and becomes -1, none.
    SetComIndex(stored.ComPortNo - 1);
    // The cast to unsigned keeps a negative 16-bit address at four digits: -1 shows as FFFF.
    m_addressText = QString::number(quint16(stored.CardBaseAddress), 16).toUpper();
    // Last, because it reads the card index and, for code 4, the address text.
    rebuildRows();
}

int HardwareUnitPage::SelectedCode() const
{
    return m_cardIndex >= 0 ? kCardTypes[m_cardIndex].code : m_storedType;
}

QString HardwareUnitPage::AddressCaption() const
{
    if (m_cardIndex >= 0 && SelectedCode() == 4)
        return QStringLiteral("Device Number:");
    return QStringLiteral("Not Used");
}

int HardwareUnitPage::queryInputs() const
{
    // Start values: if the query leaves them alone, the card counts as having 16 inputs.
    qint16 total = 32, inputs = 16, outputs = 16;
    HardwareAPI::QueryAdvantechDevice(4, OptionsNumbers::LeadingHex(m_addressText), total, inputs, outputs, true);
    return inputs;
}

void HardwareUnitPage::rebuildRows()
{
    if (m_cardIndex < 0) {
        m_rows = 0;
        return;
    }
    switch (SelectedCode()) {
    case 3: m_rows = 8; break;
    case 5: m_rows = 4; break;
    // Only inputs get rows. The count comes from the device query, so it is clamped to the lines a
    // unit has, since rows index Lines directly.
    case 4: m_rows = qBound(0, queryInputs(), HardwareAPI::kLinesPerUnit); break;
    default: m_rows = 0; break;
    }
}

void HardwareUnitPage::SelectCardType(int index)
{
    if (index < 0 || index >= kCardTypeCount)
        return;
    // Set before SelectedCode and rebuildRows, which both read it.
    m_cardIndex = index;
    const int code = SelectedCode();
    rebuildRows();
    if (code == 4) {
        qint16 total = 32, inputs = 16, outputs = 16;
        HardwareAPI::QueryAdvantechDevice(4, OptionsNumbers::LeadingHex(m_addressText), total, inputs, outputs, true);
        for (int n = 1; n <= HardwareAPI::kLinesPerUnit; ++n) {
            if (n <= inputs)
                m_work.Lines[n].PortType = 0;
            else if (n <= inputs + outputs)
                m_work.Lines[n].PortType = 1;
        }
    } else if (code == 5) {
        for (int n = 1; n <= 4; ++n)
            m_work.Lines[n].PortType = 0;
    }
    // A new choice resets the active-low marks of the visible rows, -1 being the set value;
    // descriptions and colours stay.
    for (int n = 1; n <= m_rows; ++n)
        m_work.Lines[n].PortActiveLow = code == 4 ? -1 : 0;
}

void HardwareUnitPage::SetAddressText(const QString& text)
{
    // Unchanged text must not cause another device query.
    if (text == m_addressText)
        return;
    m_addressText = text;
    if (m_cardIndex >= 0 && SelectedCode() == 4)
        rebuildRows();   // the rows show the copy, so edits made so far stay
}

QString HardwareUnitPage::Description(int row) const
{
    return row >= 1 && row <= m_rows ? m_work.Lines[row].Description : QString();
}

qint32 HardwareUnitPage::Colour(int row) const
{
    return row >= 1 && row <= m_rows ? m_work.Lines[row].Colour : 0;
}

bool HardwareUnitPage::ActiveLow(int row) const
{
    return row >= 1 && row <= m_rows && m_work.Lines[row].PortActiveLow != 0;
}

void HardwareUnitPage::SetDescription(int first, int last, const QString& text)
{
    // Puts the ends in order and cuts them to the rows: with 8 rows, 10 and 3 change rows 3 to 8.
    // With no rows the loop does not run.
    for (int r = qMax(1, qMin(first, last)); r <= qMin(m_rows, qMax(first, last)); ++r)
        m_work.Lines[r].Description = text;
}

void HardwareUnitPage::SetColour(int first, int last, qint32 colour)
{
    for (int r = qMax(1, qMin(first, last)); r <= qMin(m_rows, qMax(first, last)); ++r)
        m_work.Lines[r].Colour = colour;
}

void HardwareUnitPage::ToggleActiveLow(int first, int last)
{
    for (int r = qMax(1, qMin(first, last)); r <= qMin(m_rows, qMax(first, last)); ++r)
        m_work.Lines[r].PortActiveLow = m_work.Lines[r].PortActiveLow != 0 ? 0 : -1;
}

void HardwareUnitPage::DeleteCell(int row, int column)
{
    if (row < 1 || row > m_rows)
        return;
    switch (column) {
    case 1: m_work.Lines[row].Description.clear(); break;
    case 2: m_work.Lines[row].Colour = 0; break;
    case 3: m_work.Lines[row].PortActiveLow = m_storedType == 4 ? -1 : 0; break;
    default: break;
    }
}

QString HardwareUnitPage::Check() const
{
    // A type without an entry is not edited here, so there is nothing to refuse.
    if (m_cardIndex < 0)
        return QString();
    switch (SelectedCode()) {
    case 3:
        if (m_comIndex < 0)
            return QStringLiteral("You must specify a Serial Port to connect to");
        break;
    case 4:
        if (!OptionsNumbers::DeviceNumber(m_addressText))
            return QStringLiteral("You must specify a Device Number from 0 to FF");
        break;
    default: break;
    }
    return QString();
}

void HardwareUnitPage::WriteBack(HardwareUnit& unit, const std::function<void(const QString&)>& warn) const
{
    WriteDebugLog(QStringLiteral("cmdApply_Click: Start Card ") + QString::number(m_unit), dlProcedure);
    const int t = SelectedCode();
    if (m_cardIndex >= 0 && t == 3) {
        // Index 0 is port 1, and no selection (-1) is stored as port 0. The base address repeats
        // the port number for this type.
        unit.ComPortNo = qint16(m_comIndex + 1);
        unit.CardBaseAddress = unit.ComPortNo;
    } else if (m_cardIndex >= 0 && t == 4) {
        WriteDebugLog(QStringLiteral("cmdApply_Click: Advantech Card"), dlProcedure);
        WriteDebugLog(QStringLiteral("cmdApply_Click: Set Base Addr"), dlProcedure);
        // Check has to pass first: text that is no device number would be written as 0 here.
        const int device = OptionsNumbers::DeviceNumber(m_addressText).value_or(0);
        unit.CardBaseAddress = qint16(device);
        unit.ComPortNo = 0;
        WriteDebugLog(QStringLiteral("cmdApply_Click: Is the card present"), dlProcedure);
        // The card's absence only warns; the settings are written all the same. An empty warn is
        // allowed.
        if (!HardwareAPI::ProbeAdvantechDevice(device) && warn)
            warn(QStringLiteral("The Advantech card specified for Hardware Unit ") + QString::number(m_unit) +
                 QStringLiteral(" is not present in this system!"));
    }
    if (unit.CardType != t)
        unit.CardType = t;
    // Line directions set on the page come with it.
    for (int n = 1; n <= HardwareAPI::kLinesPerUnit; ++n)
        unit.Lines[n].PortType = m_work.Lines[n].PortType;
    for (int n = 1; n <= qMin(kLinesWrittenBack, m_rows); ++n) {
        unit.Lines[n].Description = m_work.Lines[n].Description;
        unit.Lines[n].Colour = m_work.Lines[n].Colour;
        unit.Lines[n].PortActiveLow = m_work.Lines[n].PortActiveLow != 0 ? -1 : 0;
    }
    // After the type and directions are in place, so it works on the unit as applied.
    HardwareAPI::RefreshUnitPortCounts(unit, true);
}
