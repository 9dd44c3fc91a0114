// Page 8 of the setup wizard, the audio source page: the wave input device of the log, the channel it
// records and whether it is mono or stereo.
#pragma once

#include "capture/wizard/core/wizardsoundcards.h"
#include "capture/wizard/windows/wizardpage.h"

class QComboBox;
class QLabel;
class QPushButton;

class FraLogRecord : public WizardPage {
    Q_OBJECT
public:
    FraLogRecord(WizardPageHost& host, QWidget* parent = nullptr);

    // Fills the sound card list once per window and gives new logs its first device.
    void FormLoad() override;
    void LoadPage(qint32 direction) override;
    void SavePage(qint32 direction, bool& cancel) override;

    void RefreshChannelDisplay();

private:
    void changeLogQuality();

    QList<WizardSoundCard> m_cards;
    QComboBox* cboChannelSource;
    QLabel* lblSoundcard;
    QComboBox* cboSoundCard;
    QLabel* lblChannels;
    QPushButton* cmdChangeLogQuality;
};
