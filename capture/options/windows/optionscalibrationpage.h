// The options window's "Calibration" page: the recording engine's buffer counts and sizes.
#pragma once

#include "capture/options/windows/optionspage.h"

class QLineEdit;

class OptionsCalibrationPage : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsCalibrationPage(OptionsPageContext& context, QWidget* parent = nullptr);

    void Load(const OptionsPageValues& v) override;
    void Store(OptionsPageValues& v) const override;

    QLineEdit* txtGVNumBuffers = nullptr;
    QLineEdit* txtBufferRatio = nullptr;
    QLineEdit* txtBufferReturnMultiple = nullptr;
};
