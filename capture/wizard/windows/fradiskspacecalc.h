// Page 17 of the first-run wizard: every log of the run in the disk space planner, whose saved
// period boundaries go back into the run's logs.
#pragma once

#include "capture/wizard/windows/wizardpage.h"

class CLog;
class QLabel;
class uDiskSpaceCalc;

class FraDiskSpaceCalc : public WizardPage {
    Q_OBJECT
public:
    FraDiskSpaceCalc(WizardPageHost& host, QWidget* parent = nullptr);

    void LoadPage(qint32 direction) override;
    void SavePage(qint32 direction, bool& cancel) override;

    uDiskSpaceCalc* uDiskSpaceCalc1() const { return m_planner; }
    QLabel* lblPrompt() const { return m_prompt; }

private:
    void uDiskSpaceCalc1_SaveLog(CLog& log);
    void setFrameKeys(bool frameTakesThem);

    uDiskSpaceCalc* m_planner = nullptr;
    QLabel* m_prompt = nullptr;
};
