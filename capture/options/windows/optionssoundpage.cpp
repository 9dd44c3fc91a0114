// The "Sound Card" page of the options window.
#include "capture/options/windows/optionssoundpage.h"

#include "platform/widgetry/windows/flowlayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

// Carries the sound card and monitor settings between OptionsPageValues and the controls. The
// rates are filled in once from the model's fixed table, while the monitor outputs are filled in
// by Load, so Store has a real output to report only after a Load. Both lists keep the number that
// gets stored as item data beside the text the user sees.
OptionsSoundPage::OptionsSoundPage(OptionsPageContext& context, QWidget* parent)
    : OptionsPage(context, QStringLiteral("SOUND"), QStringLiteral("SoundCard Input Settings:"), parent)
{
    cboSampleRate = new QComboBox(this);
    for (qint32 rate : OptionsModel::kSampleRates)
        cboSampleRate->addItem(QString::number(rate), rate);
    optMono = new QRadioButton(QStringLiteral("Mono"), this);
    optStereo = new QRadioButton(QStringLiteral("Stereo"), this);
    chkMonitorFlashName = new QCheckBox(QStringLiteral("Flash Log Name when monitoring"), this);
    cboMonitorSel = new QComboBox(this);
    QVBoxLayout* l = Column();
    auto* row = new FlowLayout;
    l->addLayout(row);
    row->addGroup({new QLabel(QStringLiteral("Sample Rate"), this), cboSampleRate});
    row->addWidget(optMono);
    row->addWidget(optStereo);
    l->addWidget(paragraph(QStringLiteral("These settings are used to determine what quality sampling is used by the "
                                          "Soundcards.  This is most important when using multi-track cards as these "
                                          "often require all inputs to use the same settings.  These settings should be "
                                          "set to the highest values required by your logs.")));
    l->addWidget(heading(QStringLiteral("Monitor Settings:")));
    l->addWidget(chkMonitorFlashName);
    auto* mon = new QHBoxLayout;
    mon->addWidget(new QLabel(QStringLiteral("Monitor Outputs on "), this));
    mon->addWidget(cboMonitorSel, 1);
    l->addLayout(mon);
    l->addStretch();
}

void OptionsSoundPage::Load(const OptionsPageValues& v)
{
    // A rate that is not in the table gives index -1 and a blank box, which Store turns into 0.
    cboSampleRate->setCurrentIndex(cboSampleRate->findData(v.sampleRate));
    (v.stereo ? optStereo : optMono)->setChecked(true);
    // Emptied first, as a second Load would otherwise add the outputs twice. The index can be set
    // only once the entries are in.
    cboMonitorSel->clear();
    for (const MonitorEntry& e : Model().monitorEntries)
        cboMonitorSel->addItem(e.text, e.device);
    cboMonitorSel->setCurrentIndex(v.monitorIndex);
    chkMonitorFlashName->setChecked(v.monitorFlashName);
    if (Host().Monitoring()) {
        // The list cannot change while the monitor plays: shown greyed on the button face.
        cboMonitorSel->setEnabled(false);
        QPalette p = cboMonitorSel->palette();
        p.setColor(QPalette::Base, palette().color(QPalette::Button));
        p.setColor(QPalette::Text, palette().color(QPalette::Disabled, QPalette::Text));
        cboMonitorSel->setPalette(p);
    }
}

void OptionsSoundPage::Store(OptionsPageValues& v) const
{
    v.sampleRate = cboSampleRate->currentIndex() >= 0 ? cboSampleRate->currentData().toInt() : 0;
    // The two radio buttons exclude each other, so one of them tells the whole state.
    v.stereo = optStereo->isChecked();
    // With no row chosen the index is -1 and is stored as 0. The device on the next line also
    // becomes 0 then, from the empty item data.
    v.monitorIndex = qMax(0, cboMonitorSel->currentIndex());
    v.monitorDevice = cboMonitorSel->currentData().toInt();
    v.monitorFlashName = chkMonitorFlashName->isChecked();
}
