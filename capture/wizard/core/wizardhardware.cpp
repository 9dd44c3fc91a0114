// The logic-unit side of the setup wizard as plain functions.
#include "capture/wizard/core/wizardhardware.h"

#include "capture/options/core/hardwareunitpage.h"
#include "shared/logtypes/chardwareline.h"

#include <cfenv>
#include <cmath>

namespace WizardHardware {

// Supplies the card type choices, line colours and line selection of the wizard as functions on
// units and the run. Units and lines count from 1; the unit array is indexed by unit - 1, but
// Lines by the line number itself. ListedLogicLines and SetDefaultLoggedLines use the same
// combined line index, so they must be changed together. The same holds for AddressEntries and
// StoreUnitChoice, which turns a list position back into a port or device number.
int CardTypeCount()
{
    return HardwareUnitPage::kCardTypeCount;
}

QString CardTypeText(int position)
{
    if (position < 0 || position >= CardTypeCount())
        return QString();
    return QString::fromLatin1(HardwareUnitPage::kCardTypes[position].text);
}

qint32 CardTypeCode(int position)
{
    // A position outside the list, such as -1, counts as Disabled.
    if (position < 0 || position >= CardTypeCount())
        return kDisabled;
    return HardwareUnitPage::kCardTypes[position].code;
}

bool HasAddressList(qint32 code)
{
    return code == kPci1750 || code == kSerialController;
}

QString AddressLabel(qint32 code)
{
    if (code == kPci1750)
        return QStringLiteral("Device Number");
    if (code == kSerialController)
        return QStringLiteral("COM Port");
    return QString();
}

QStringList AddressEntries(qint32 code)
{
    if (code == kPci1750)
        return {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")};
    if (code == kSerialController)
        return {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")};
    return {};
}

bool ActiveLowDefault(qint32 code)
{
    return code == kPci1750;
}

void StoreUnitChoice(HardwareUnit& unit, qint32 code, int addressPos, bool activeLow)
{
    unit.CardType = code;
    if (code == kDisabled)
        return;
    if (addressPos >= 0) {
        // COM ports start at 1 and device numbers at 0: position 2 stores COM port 3, or device
        // number 2.
        if (code == kSerialController)
            unit.ComPortNo = qint16(addressPos + 1);
        else if (code == kPci1750)
            unit.CardBaseAddress = qint16(addressPos);
    }
    // Has to come after the type is stored and before the loop, which takes its number of lines
    // from the refreshed InputLines. The bound keeps the loop within the lines of a unit.
    HardwareAPI::RefreshUnitPortCounts(unit, false);
    const int inputs = qBound(0, int(unit.InputLines), HardwareAPI::kLinesPerUnit);
    for (int line = 1; line <= inputs; ++line)
        unit.Lines[size_t(line)].PortActiveLow = activeLow ? qint16(-1) : qint16(0);
}

qint32 Rgb(int red, int green, int blue)
{
    // Rgb(255, 128, 0) gives 255 + 128 * 256 = 33023. The masks keep a channel from spilling into
    // the next one, and the top byte stays 0, so a colour is never negative.
    return qint32((red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16);
}

namespace {

int channelOf(double draw)
{
    // Halves go to the even neighbour whatever rounding mode the process runs in.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(draw * 255.0);
    // The mode applies to all floating-point work of the thread, so the caller's is put back. A
    // draw of 0.5 gives 127.5, which becomes 128.
    std::fesetround(saved);
    return qBound(0, int(rounded), 255);
}

struct Rgb3 {
    int r, g, b;
};
// Lines 1-16; {-1} marks the random ones.
constexpr Rgb3 kDefaultColours[kWizardLines] = {
    {255, 0, 0},     {0, 0, 255},   {-1, 0, 0},    {255, 255, 0}, {255, 0, 255}, {0, 255, 255},
    {0, 255, 0},     {128, 128, 128}, {192, 192, 192}, {128, 128, 0}, {128, 0, 128}, {128, 0, 0},
    {0, 128, 128},   {0, 128, 0},   {0, 0, 128},   {-1, 0, 0},
};

}  // namespace

qint32 RandomColour(const RandomSource& random)
{
    // Three statements fix the order of the draws; as arguments of a single call they could be
    // evaluated in a different order.
    const int r = channelOf(random());
    const int g = channelOf(random());
    const int b = channelOf(random());
    return Rgb(r, g, b);
}

qint32 DefaultLineColour(int line)
{
    if (line < 1 || line > kWizardLines)
        return -1;
    const Rgb3& c = kDefaultColours[line - 1];
    // Since real colours are never negative, -1 can mark the random lines.
    return c.r < 0 ? -1 : Rgb(c.r, c.g, c.b);
}

void FillHWLineColours(std::array<HardwareUnit, 3>& units, const RandomSource& random)
{
    for (HardwareUnit& unit : units)
        for (int line = 1; line <= kWizardLines; ++line) {
            const qint32 fixed = DefaultLineColour(line);
            unit.Lines[size_t(line)].Colour = fixed >= 0 ? fixed : RandomColour(random);
        }
}

GridRows GridRowsFor(qint32 cardType, GridRows current)
{
    switch (cardType) {
    case kJoystick: return {4, 0};
    case kPci1750: return {kGridRows, kGridRows};
    case kSerialController: return {kGridRows, 0};
    default: return current;
    }
}

bool ShowsSecondGrid(qint32 cardType)
{
    return cardType == kPci1750;
}

int SavedLineCount(const HardwareUnit& unit)
{
    return qBound(0, int(unit.InputLines), kWizardLines);
}

QList<LogicLineItem> ListedLogicLines(const std::array<HardwareUnit, 3>& units)
{
    QList<LogicLineItem> items;
    for (int u = 1; u <= kUnitCount; ++u) {
        const HardwareUnit& unit = units[size_t(u - 1)];
        if (unit.CardType == kDisabled)
            continue;
        for (int line = 1; line <= kWizardLines; ++line) {
            const QString& text = unit.Lines[size_t(line)].Description;
            if (!text.isEmpty())
                items.append({(u - 1) * HardwareAPI::kLinesPerUnit + line - 1, text});
        }
    }
    return items;
}

void SetDefaultLoggedLines(WizardRunState& run, int logNum, const std::array<bool, 3>& unitInUse)
{
    WizardLogEntry* e = run.entry(logNum);
    if (!e || !e->Log)
        return;
    for (int u = 1; u <= kUnitCount; ++u) {
        if (!unitInUse[size_t(u - 1)])
            continue;
        const HardwareUnit& unit = run.m_HardwareCards[size_t(u - 1)];
        for (int line = 1; line <= kWizardLines; ++line) {
            const auto hw = e->Log->HardwareLines((u - 1) * HardwareAPI::kLinesPerUnit + line - 1);
            // Written both ways, so a line whose description is now empty is switched off again.
            // Indexes for which the log has no line are passed over.
            if (hw)
                hw->setIsLogged(!unit.Lines[size_t(line)].Description.isEmpty());
        }
    }
}

void SetDefaultLoggedLines(WizardRunState& run, int logNum)
{
    std::array<bool, 3> inUse{};
    // Slot i stands for unit i + 1, the indexing the three-argument form expects.
    for (size_t i = 0; i < inUse.size(); ++i)
        inUse[i] = run.m_HardwareCards[i].CardType != kDisabled;
    SetDefaultLoggedLines(run, logNum, inUse);
}

}  // namespace WizardHardware
