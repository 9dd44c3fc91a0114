// Page 8 of the setup wizard, the audio source page.
#include "capture/wizard/windows/fralogrecord.h"

#include "capture/wizard/windows/logpagesize.h"
#include "platform/widgetry/windows/systemcolours.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shows and edits the audio source of the current log entry's stream: its wave device, recorded
// channel and channel count. FormLoad has to run first, because it fills m_cards and the device
// box, which LoadPage and SavePage address by row. LoadPage brings the stream's settings into the
// widgets and SavePage writes device and channel back. The Change button does not wait for that:
// it alters the channel count in the stream at once and redraws from there.
constexpr int kBothChannels = 2;

}  // namespace

FraLogRecord::FraLogRecord(WizardPageHost& host, QWidget* parent) : WizardPage(host, WizardPageId::LogRecord, parent)
{
    setObjectName(QStringLiteral("fraLogRecord"));
    auto* prompt =
        new QLabel(QStringLiteral("How many channels will this Logger record and where should it be captured from?"), this);
    prompt->setWordWrap(true);
    cboChannelSource = new QComboBox(this);
    cboChannelSource->setObjectName(QStringLiteral("cboChannelSource"));
    // The row is the stored value: SavePage writes it as the channel mode, so Left is 0, Right 1
    // and Both 2, the row kBothChannels names. Reordering the entries would change what stored
    // modes mean.
    cboChannelSource->addItems({QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Both")});
    lblSoundcard = new QLabel(QStringLiteral("of this device:"), this);
    lblSoundcard->setObjectName(QStringLiteral("lblSoundcard"));
    cboSoundCard = new QComboBox(this);
    cboSoundCard->setObjectName(QStringLiteral("cboSoundCard"));
    // Takes the width from the 24 characters set below, not from the longest entry, so a long
    // device name cannot widen the page.
    cboSoundCard->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cboSoundCard->setMinimumContentsLength(24);

    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    lblChannels = new QLabel(panel);
    lblChannels->setObjectName(QStringLiteral("lblChannels"));
    QFont big = lblChannels->font();
    big.setBold(true);
    lblChannels->setFont(big);
    cmdChangeLogQuality = new QPushButton(QStringLiteral("Change "), panel);
    cmdChangeLogQuality->setObjectName(QStringLiteral("cmdChangeLogQuality"));
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->addWidget(lblChannels, 1);
    panelLayout->addWidget(cmdChangeLogQuality);

    auto* source = new QGridLayout;
    source->addWidget(new QLabel(QStringLiteral("Capture audio from:"), this), 0, 0);
    source->addWidget(cboChannelSource, 0, 1);
    source->addWidget(lblSoundcard, 1, 0);
    source->addWidget(cboSoundCard, 1, 1);
    source->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addLayout(source);
    layout->addWidget(panel);
    layout->addStretch();

    connect(cmdChangeLogQuality, &QPushButton::clicked, this, [this] { changeLogQuality(); });
    resize(LogPageSize::pixels(this->font()));
}

void FraLogRecord::FormLoad()
{
    m_cards = WizardSoundCards::List();
    // m_cards and the box are filled from one list in one order, so a row number fits both.
    // Clearing first keeps a second call from listing the devices twice.
    cboSoundCard->clear();
    for (const WizardSoundCard& card : std::as_const(m_cards))
        cboSoundCard->addItem(card.name, card.devNum);
    Run().m_iDefaultSoundCard = WizardSoundCards::DefaultDevice(m_cards);
}

void FraLogRecord::RefreshChannelDisplay()
{
    const WizardLogEntry* entry = Run().currentEntry();
    if (!entry || !entry->Stream)
        return;
    const bool stereo = entry->Stream->Channels() == 2;
    lblChannels->setText(stereo ? QStringLiteral("Stereo") : QStringLiteral("Mono"));
    // The test asks for exactly 1 channel, not just "not stereo": a count of 0 would read Mono
    // above yet leave the box disabled.
    const bool enabled = cboSoundCard->count() > 0 && entry->Stream->Channels() == 1;
    cboChannelSource->setEnabled(enabled);
    QPalette p = cboChannelSource->palette();
    // A disabled box paints from the Disabled group and one in a background window from Inactive,
    // so all three get the same colours.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, SystemColours::systemColour(enabled ? SystemColours::Window : SystemColours::ButtonFace));
        p.setColor(group, QPalette::Text, SystemColours::systemColour(enabled ? SystemColours::WindowText : SystemColours::ButtonShadow));
        p.setColor(group, QPalette::ButtonText,
                   SystemColours::systemColour(enabled ? SystemColours::WindowText : SystemColours::ButtonShadow));
    }
    cboChannelSource->setPalette(p);
    // A stereo log always records both channels.
    cboChannelSource->setCurrentIndex(stereo ? kBothChannels : entry->Stream->ChannelMode());
}

void FraLogRecord::LoadPage(qint32)
{
    // Runs before the device check, so the channel count shows even on a machine without a sound
    // card.
    RefreshChannelDisplay();
    const bool any = cboSoundCard->count() > 0;
    lblSoundcard->setEnabled(any);
    cboSoundCard->setEnabled(any);
    const WizardLogEntry* entry = Run().currentEntry();
    if (!any || !entry || !entry->Stream)
        return;
    cboSoundCard->setCurrentIndex(WizardSoundCards::SelectedIndex(m_cards, entry->Stream->SoundCardDevNum()));
    Host().SetFocusLater(cboSoundCard);
}

void FraLogRecord::SavePage(qint32, bool&)
{
    WizardLogEntry* entry = Run().currentEntry();
    if (!entry || !entry->Stream)
        return;
    // No device at all: the log keeps no device (-1) until one is chosen in its settings.
    entry->Stream->setSoundCardDevNum(qint16(WizardSoundCards::DeviceAt(m_cards, cboSoundCard->currentIndex())));
    // For a stereo log RefreshChannelDisplay has put the box on Both, so 2 is stored; a mono log
    // stores the row picked.
    entry->Stream->setChannelMode(qint16(cboChannelSource->currentIndex()));
}

void FraLogRecord::changeLogQuality()
{
    WizardLogEntry* entry = Run().currentEntry();
    if (!entry || !entry->Stream)
        return;
    // A count of 2 becomes 1 and anything else becomes 2. The refresh must follow, as it reads the
    // new count back from the stream.
    entry->Stream->setChannels(entry->Stream->Channels() == 2 ? 1 : 2);
    RefreshChannelDisplay();
}
