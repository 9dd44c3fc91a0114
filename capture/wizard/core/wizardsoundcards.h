// The wave input devices a setup wizard run offers a log: those that capture 16-bit PCM at
// 11025 Hz mono, virtual ones included, in device order.
#pragma once

#include <QList>
#include <QString>

struct WizardSoundCard {
    QString name;       // as the device layer names it ("PID = n : MID = m" while debugging)
    int devNum = -1;    // counted from 1, the numbering of CStream::SoundCardDevNum
};

class WizardSoundCards {
public:
    static QList<WizardSoundCard> List();
    // The device new logs get: the first of the list, -1 when it is empty.
    static int DefaultDevice(const QList<WizardSoundCard>& cards);
    // The entry to select for a log's device: its own, the first when it is gone, -1 when the list is empty.
    static int SelectedIndex(const QList<WizardSoundCard>& cards, int devNum);
    // What the audio source page stores: the selected entry's device, -1 when nothing can be selected.
    static int DeviceAt(const QList<WizardSoundCard>& cards, int index);
};
