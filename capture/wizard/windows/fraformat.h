// Page 10 of a log's page set, shown once per output: the output's name and its format for each
// storage period, and "Setup additional Outputs" for a page of the next output.
#pragma once

#include "capture/wizard/core/wizardperiods.h"
#include "capture/wizard/windows/wizardpage.h"

#include <array>

class ClogPeriods;
class QCheckBox;
class QLabel;
class QLineEdit;
class uFormatEditor;

class FraFormat : public WizardPage {
    Q_OBJECT
public:
    FraFormat(WizardPageHost& host, QWidget* parent = nullptr);

    void FormLoad() override;
    void LoadPage(qint32 direction) override;
    void SavePage(qint32 direction, bool& cancel) override;

    QLabel* lblFormatName() const { return m_lblFormatName; }
    QLineEdit* txtFormatName() const { return m_txtFormatName; }
    uFormatEditor* FormatEditor(int period) const { return m_formatEditor[size_t(period)]; }
    QCheckBox* chkMoreFormats() const { return m_chkMoreFormats; }
    QLabel* lblFormatDescription() const { return m_lblFormatDescription; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<ClogPeriods> currentOutput();
    void FormatEditor_Change(int index);
    void updatePeriodsPage(int changedIndex);

    QLabel* m_lblFormatName = nullptr;
    QLineEdit* m_txtFormatName = nullptr;
    std::array<uFormatEditor*, WizardPeriods::kPeriodCount> m_formatEditor{};
    QCheckBox* m_chkMoreFormats = nullptr;
    QLabel* m_lblFormatDescription = nullptr;
    // True while a load fills the editors.
    bool m_bLoadingFormats = false;
    // Above 0 while a later period is forced to "No Audio": such a format reaches the output when the
    // page is saved, not when it appears.
    int m_forcing = 0;
};
