// The wave input devices a setup wizard run offers a log.
#include "capture/wizard/core/wizardsoundcards.h"

#include "capture/engine/wavehelpers.h"
#include "platform/wave/wavedevices.h"

// Finds the wave inputs a log can use and translates between places in that list and device
// numbers. List asks the system; the other functions work only on the list they are given. Device
// numbers start at 1, ids and list places at 0.
QList<WizardSoundCard> WizardSoundCards::List()
{
    QList<WizardSoundCard> cards;
    const int count = platform::WaveDevices::inputCount();
    for (int id = 0; id < count; ++id) {
        if (!platform::WaveDevices::input(id))
            continue;
        if (!MultimediaAPI::IsWaveInFormatSupported(qint16(id), 11025, 1))
            continue;
        // Skipped inputs leave gaps: if only ids 0 and 2 qualify, the device numbers are 1 and 3.
        cards.append({MultimediaAPI::GetWaveInDeviceName(id + 1), id + 1});
    }
    return cards;
}

int WizardSoundCards::DefaultDevice(const QList<WizardSoundCard>& cards)
{
    return cards.isEmpty() ? -1 : cards.first().devNum;
}

int WizardSoundCards::SelectedIndex(const QList<WizardSoundCard>& cards, int devNum)
{
    if (cards.isEmpty())
        return -1;
    for (int i = 0; i < cards.size(); ++i)
        if (cards.at(i).devNum == devNum)
            return i;
    // A device no longer listed selects the first entry.
    return 0;
}

int WizardSoundCards::DeviceAt(const QList<WizardSoundCard>& cards, int index)
{
    return index >= 0 && index < cards.size() ? cards.at(index).devNum : -1;
}
