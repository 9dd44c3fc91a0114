// The audio format chooser window.
#include "capture/logsettings/windows/frmchooseaudioformat.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "capture/logsettings/core/logsettingsstrings.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/resstrings.h"

namespace {
// The object name is how these boxes are reached later: list() searches by it, so most of them
// need no member of their own.
QComboBox* combo(QWidget* parent, const char* name)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// Qt makes radio buttons with the same parent exclusive, so the parent has to be the option page
// itself: Mono and Stereo of one page then switch each other off and leave the pairs on the other
// pages alone.
QRadioButton* radio(QWidget* parent, const char* name, const QString& text)
{
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(QLatin1String(name));
    return r;
}

// The fixed plain text format stops Qt from guessing at rich text, so markup characters in a
// resource string or a WMA description are shown as they are.
QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QWidget* page(QWidget* parent, const char* name)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}
}

frmChooseAudioFormat::frmChooseAudioFormat(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmChooseAudioFormat"));
    AddLogSettingsStrings();
    setWindowTitle(GetResString(2200));
    auto* top = new QVBoxLayout(this);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(label(this, "lblAudioFormat", GetResString(2201)));
    m_type = combo(this, "cboAudioFormat");
    typeRow->addWidget(m_type, 1);
    top->addLayout(typeRow);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tbsFormatOptions"));
    m_pages = new QStackedWidget;
    // The tab widget holds a single tab, whose content is the whole stack. Changing the audio type
    // swaps the page inside it, and showModel() rewrites the caption of tab 0 to match.
    m_tabs->addTab(m_pages, QString());
    top->addWidget(m_tabs, 1);

    // Page 0: no audio.
    QWidget* none = page(m_pages, "fraFormatOptions0");
    auto* noneLayout = new QVBoxLayout(none);
    QLabel* noneText = label(none, "lblNoAudio",
                             QStringLiteral("No audio for this storage period.  Setting this will also clear any later "
                                            "periods for this output."));
    noneText->setWordWrap(true);
    noneLayout->addWidget(noneText);
    noneLayout->addStretch();
    // The order of these addWidget calls gives the pages their numbers, 0 to 4. showModel() uses
    // m_model.page() cast to int as the index, so a page added or moved here needs the same change
    // in the model's enumeration.
    m_pages->addWidget(none);

    // Page 1: WAV.
    QWidget* wav = page(m_pages, "fraFormatOptions1");
    auto* wavForm = new QFormLayout(wav);
    wavForm->addRow(label(wav, "lblACMFormat", GetResString(2204)), combo(wav, "cboACMFormat"));
    wavForm->addRow(label(wav, "lblWavSampleRate", GetResString(110)), combo(wav, "cboWavSampleRate"));
    auto* wavChannels = new QHBoxLayout;
    wavChannels->addWidget(radio(wav, "optWavMono", GetResString(105)));
    wavChannels->addWidget(radio(wav, "optWavStereo", GetResString(104)));
    wavForm->addRow(QString(), wavChannels);
    m_pages->addWidget(wav);

    // Page 2: WMA.
    QWidget* wma = page(m_pages, "fraFormatOptions2");
    auto* wmaForm = new QFormLayout(wma);
    wmaForm->addRow(label(wma, "lblWMAProfile", GetResString(2205)), combo(wma, "cboWMAProfile"));
    m_wmaDescription = label(wma, "lblWMADescription", QStringLiteral(" "));
    wmaForm->addRow(QString(), m_wmaDescription);
    m_pages->addWidget(wma);

    // Page 3: MP2.
    QWidget* mp2 = page(m_pages, "fraFormatOptions3");
    auto* mp2Form = new QFormLayout(mp2);
    mp2Form->addRow(label(mp2, "lblMP2SampleRate", QStringLiteral("Sample Rate ")), combo(mp2, "cboMP2SampleRate"));
    mp2Form->addRow(label(mp2, "lblMp2BitRate", GetResString(2206)), combo(mp2, "cboMp2BitRate"));
    auto* mp2Channels = new QHBoxLayout;
    mp2Channels->addWidget(radio(mp2, "optMP2Mono", GetResString(105)));
    mp2Channels->addWidget(radio(mp2, "optMP2Stereo", GetResString(104)));
    mp2Form->addRow(QString(), mp2Channels);
    m_pages->addWidget(mp2);

    // Page 4: MP3.
    QWidget* mp3 = page(m_pages, "fraFormatOptions4");
    auto* mp3Form = new QFormLayout(mp3);
    mp3Form->addRow(label(mp3, "lblMP3SampleRate", QStringLiteral("Sample Rate ")), combo(mp3, "cboMP3SampleRate"));
    mp3Form->addRow(label(mp3, "lblMp3BitRate", QStringLiteral("Bit Rate ")), combo(mp3, "cboMP3BitRate"));
    auto* mp3Channels = new QHBoxLayout;
    mp3Channels->addWidget(radio(mp3, "optMP3Mono", QStringLiteral("Mono")));
    mp3Channels->addWidget(radio(mp3, "optMP3Stereo", QStringLiteral("Stereo")));
    mp3Form->addRow(QString(), mp3Channels);
    m_pages->addWidget(mp3);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(GetResString(107), this);
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(GetResString(108), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    top->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &frmChooseAudioFormat::okClicked);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // The tag is set before reject(), so a handler of the dialog's finished signal already
        // reads the final value.
        m_tag = QStringLiteral("CANCEL");
        reject();
    });
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        // The controls are stored first because a change in the model leads back to showModel(),
        // which overwrites them; a rate picked just before would otherwise be lost. readControls()
        // leaves out the type box and the WMA profile box, so their new index is handed over
        // separately.
        readControls();
        m_model.selectType(index);
    });
    connect(list("cboWMAProfile"), &QComboBox::activated, this, [this](int index) {
        readControls();
        m_model.selectWmaProfile(index);
    });
    // QComboBox::activated comes from the user's choice and not from setCurrentIndex(), so the
    // showModel() call here cannot start the same handler again.
    for (const char* name : {"cboACMFormat", "cboWavSampleRate", "cboMP2SampleRate", "cboMp2BitRate",
                             "cboMP3SampleRate", "cboMP3BitRate"})
        connect(list(name), &QComboBox::activated, this, [this] { readControls(); showModel(); });
    for (const char* name : {"optWavMono", "optWavStereo", "optMP2Mono", "optMP2Stereo", "optMP3Mono", "optMP3Stereo"})
        connect(option(name), &QRadioButton::toggled, this, [this] {
            // Unlike activated, toggled also fires when the program calls setChecked(). Without
            // this test, setting the WAV buttons in showModel() would run readControls() while the
            // MP2 and MP3 buttons still show their old state, and that state would replace the
            // model's new mp2Stereo and mp3Stereo.
            if (!m_showing)
                readControls();
        });
    connect(&m_model, &FormatChooserModel::changed, this, &frmChooseAudioFormat::showModel);
}

// The name must be one given in the constructor, letter case included: the boxes are
// "cboMP2SampleRate" but "cboMp2BitRate". An unknown name yields null, and the callers in this
// class use the result without testing it.
QComboBox* frmChooseAudioFormat::list(const char* name) const
{
    return findChild<QComboBox*>(QLatin1String(name));
}

QRadioButton* frmChooseAudioFormat::option(const char* name) const
{
    return findChild<QRadioButton*>(QLatin1String(name));
}

int frmChooseAudioFormat::shownPage() const
{
    return m_pages->currentIndex();
}

void frmChooseAudioFormat::load()
{
    // Both flags go in before m_model.load(), which builds the lists; setting them on the dialog
    // afterwards changes nothing until load() is called again.
    m_model.AllowMP3 = AllowMP3;
    m_model.AllowWMA = AllowWMA;
    m_model.load();
    showModel();
}

void frmChooseAudioFormat::SetInitialFormat(const IAudioFormat* format)
{
    m_model.SetInitialFormat(format);
    showModel();
}

std::shared_ptr<IAudioFormat> frmChooseAudioFormat::Format() const
{
    return m_model.Format();
}

void frmChooseAudioFormat::fillCombo(QComboBox* combo, const FormatChooserModel::List& list)
{
    const QSignalBlocker block(combo);
    if (combo->count() != list.items.size()) {
        combo->clear();
        for (const auto& item : list.items)
            combo->addItem(item.text, item.value);
    }
    // An index of -1 leaves the box with nothing selected, and readControls() later reads the same
    // -1 back from it.
    combo->setCurrentIndex(list.selected);
}

// Copies the model to the controls, the opposite direction to readControls(). m_showing stays true
// for the whole pass, so the model is not read back from half-updated controls.
void frmChooseAudioFormat::showModel()
{
    m_showing = true;
    fillCombo(m_type, m_model.types);
    fillCombo(list("cboACMFormat"), m_model.acmFormats);
    fillCombo(list("cboWavSampleRate"), m_model.wavRates);
    fillCombo(list("cboMP2SampleRate"), m_model.mp2Rates);
    fillCombo(list("cboMp2BitRate"), m_model.mp2BitRates);
    fillCombo(list("cboMP3SampleRate"), m_model.mp3Rates);
    fillCombo(list("cboMP3BitRate"), m_model.mp3BitRates);
    fillCombo(list("cboWMAProfile"), m_model.wmaProfiles);
    // The wanted button is checked rather than the other one unchecked, because Qt ignores
    // setChecked(false) on the checked button of an exclusive pair.
    option(m_model.wavStereo ? "optWavStereo" : "optWavMono")->setChecked(true);
    option(m_model.mp2Stereo ? "optMP2Stereo" : "optMP2Mono")->setChecked(true);
    option(m_model.mp3Stereo ? "optMP3Stereo" : "optMP3Mono")->setChecked(true);
    m_pages->setCurrentIndex(int(m_model.page()));
    m_tabs->setTabText(0, m_model.tabCaption());
    m_wmaDescription->setText(m_model.wmaDescription());
    m_ok->setEnabled(m_model.okEnabled());
    m_showing = false;
}

// Stores the selections in the model by direct assignment and then refreshes the OK button, since
// a selection can decide whether a format can be built. The type and the WMA profile are not read
// here; they reach the model through selectType() and selectWmaProfile().
void frmChooseAudioFormat::readControls()
{
    m_model.acmFormats.selected = list("cboACMFormat")->currentIndex();
    m_model.wavRates.selected = list("cboWavSampleRate")->currentIndex();
    m_model.mp2Rates.selected = list("cboMP2SampleRate")->currentIndex();
    m_model.mp2BitRates.selected = list("cboMp2BitRate")->currentIndex();
    m_model.mp3Rates.selected = list("cboMP3SampleRate")->currentIndex();
    m_model.mp3BitRates.selected = list("cboMP3BitRate")->currentIndex();
    m_model.wavStereo = option("optWavStereo")->isChecked();
    m_model.mp2Stereo = option("optMP2Stereo")->isChecked();
    m_model.mp3Stereo = option("optMP3Stereo")->isChecked();
    m_ok->setEnabled(m_model.okEnabled());
}

void frmChooseAudioFormat::okClicked()
{
    readControls();
    // readControls() has just recomputed the state from the current selections, so the decision
    // rests on them and not on how the button looked when it was pressed.
    if (!m_model.okEnabled())
        return;
    // An empty string means the model accepts the combination. Otherwise the text is the reason
    // shown to the user, and neither the tag nor the dialog's result is set.
    const QString refusal = m_model.refusal();
    if (!refusal.isEmpty()) {
        // The chooser stays open so another rate or bit rate can be picked.
        MsgBox(refusal + QStringLiteral("  Choose another sample rate or bit rate."), vbExclamation, windowTitle());
        return;
    }
    m_tag = QStringLiteral("OK");
    accept();
}
