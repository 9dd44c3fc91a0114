// Page 6 of the setup wizard, the log locations page: folders assigned automatically under one base
// folder, or typed for each log on its details page.
#pragma once

#include "capture/wizard/windows/wizardpage.h"

class QLabel;
class QPushButton;
class QRadioButton;

class FraLogPaths : public WizardPage {
    Q_OBJECT
public:
    FraLogPaths(WizardPageHost& host, QWidget* parent = nullptr);

    void FormLoad() override;
    void LoadPage(qint32 direction) override;
    void SavePage(qint32 direction, bool& cancel) override;

    // The operator types each log's folder on its details page.
    bool ManualMode() const;

private:
    void showMode();
    void browseBasePath();

    QLabel* m_lblIntro;
    QRadioButton* optAutoLogPath;
    QLabel* m_lblBestPlace;
    QLabel* lblBaseLogPath;
    QPushButton* cmdBasePathBrowse;
    QLabel* m_lblAcceptDefault;
    QRadioButton* optManualLogPath;
};
