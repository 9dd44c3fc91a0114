// The storage period page's arithmetic.
#include "capture/wizard/core/wizardperiods.h"

#include "capture/logsettings/core/applyrules.h"
#include "capture/logsettings/core/diskspaceplannermodel.h"
#include "capture/wizard/core/wizardformats.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"

namespace WizardPeriods {

// Converts between the length of each storage period and the cumulative hour counts a log keeps,
// and derives totals and disk rates from the lengths. Counts of 24, 72 and 168 hours stand for
// lengths of 24, 48 and 96. StoreLengths changes the log; the other functions only compute.
bool PeriodUsed(const CLog& log, int period)
{
    for (int i = 0; i < log.OutputFormatCount(); ++i) {
        const auto output = log.AudioFormat(i);
        if (output && !WizardFormats::IsNoAudio(output->Period(period).get()))
            return true;
    }
    return false;
}

Lengths ShownLengths(const CLog& log)
{
    const Lengths stored = LengthsOfHours(log.StandardHours(), log.ArchiveHours(), log.DeleteHours());
    Lengths shown{};
    // An unused period shows 0 without changing its neighbours: counts 24, 72, 168 with standard
    // unused show 24, 0, 96. Storing those gives 24, 24, 120.
    for (int p = 0; p < kPeriodCount; ++p)
        shown[size_t(p)] = PeriodUsed(log, p) ? stored[size_t(p)] : 0.0;
    return shown;
}

qint32 StoreLengths(CLog& log, const Lengths& lengths)
{
    // The log settings dialog's rounding; each count is read back, so one the log refused to take
    // as given (a negative sum) is what the next one builds on.
    const qint32 standard = log.setStandardHours(ApplyRules::RoundHalfEven(lengths[0]));
    // Rounding applies to the sum, not to the length alone, so the order of the three calls
    // matters. If the log takes each count as given, lengths 1.5, 2.5 and 1 store 2, then 4 (from
    // 4.5), then 5.
    const qint32 archive = log.setArchiveHours(ApplyRules::RoundHalfEven(lengths[1] + standard));
    return log.setDeleteHours(ApplyRules::RoundHalfEven(lengths[2] + archive));
}

std::array<qint32, kPeriodCount> HoursOfLengths(const Lengths& lengths)
{
    // The log stores a negative count as 0, as PeriodEnds does.
    return ApplyRules::PeriodEnds(lengths);
}

Lengths LengthsOfHours(qint32 standardHours, qint32 archiveHours, qint32 deleteHours)
{
    // Counts that do not ascend give a negative length. Converting before subtracting avoids
    // integer overflow.
    return {double(standardHours), double(archiveHours) - double(standardHours),
            double(deleteHours) - double(archiveHours)};
}

double HourDiskSize(const CLog& log, int period)
{
    return DiskSpacePlannerModel::bytesPerHour(log, period);
}

double TotalLength(const Lengths& lengths, const std::array<bool, kPeriodCount>& shown)
{
    double total = 0;
    for (int p = 0; p < kPeriodCount; ++p)
        if (shown[size_t(p)])
            total += lengths[size_t(p)];
    return total;
}

double TotalHourDiskSize(double total, const Lengths& lengths, const Lengths& diskSizes)
{
    // Written as a negation so that a NaN total also returns 0 before the division.
    if (!(total > 0))
        return 0;
    double bytes = 0;
    // Periods of 100 and 50 bytes over a total of 10 hours give 15 bytes per hour, which times 10
    // is 150 again.
    for (int p = 0; p < kPeriodCount; ++p)
        if (lengths[size_t(p)] > 0)
            bytes += diskSizes[size_t(p)] / total;
    return bytes;
}

std::optional<StorageRefusal> LeaveCheck(qint32 deleteHours, bool forward)
{
    // The stored count decides, not the typed lengths: a single length of 0.4 hours rounds to 0
    // and is refused.
    if (deleteHours > 0 || !forward)
        return std::nullopt;
    return StorageRefusal{QString::fromLatin1(kEmptyTotal), StorageRefusal::Stop};
}

}  // namespace WizardPeriods
