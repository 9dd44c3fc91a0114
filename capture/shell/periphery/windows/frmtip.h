// The tip of the day window: one hint from the tips file beside the program, "Next Tip" and OK.
#pragma once

#include <QDialog>

#include "capture/shell/periphery/core/tiplist.h"

class QLabel;
class QPushButton;

class frmTip : public QDialog {
    Q_OBJECT
public:
    // programFolder: where "tipofday.txt" is looked for (the program's folder unless given).
    explicit frmTip(QWidget* owner = nullptr, const QString& programFolder = QString());

    bool LoadTips(const QString& sFile);
    void DisplayCurrentTip();
    void DoNextTip();
    TipList& Tips() { return m_tips; }

    QLabel* Label1 = nullptr;
    QLabel* lblTipText = nullptr;
    QPushButton* cmdNextTip = nullptr;
    QPushButton* cmdOK = nullptr;

private:
    TipList m_tips;
};
