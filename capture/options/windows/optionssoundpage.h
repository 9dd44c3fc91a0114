// The options window's "Sound Card" page: the sample rate and channels every sound card records
// with, and the live monitor's output and name flashing.
#pragma once

#include "capture/options/windows/optionspage.h"

class QCheckBox;
class QComboBox;
class QRadioButton;

class OptionsSoundPage : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsSoundPage(OptionsPageContext& context, QWidget* parent = nullptr);

    void Load(const OptionsPageValues& v) override;
    void Store(OptionsPageValues& v) const override;

    QComboBox* cboSampleRate = nullptr;
    QRadioButton* optMono = nullptr;
    QRadioButton* optStereo = nullptr;
    QCheckBox* chkMonitorFlashName = nullptr;
    QComboBox* cboMonitorSel = nullptr;
};
