// Page 16 of the setup wizard, the log review page: a formatted summary of the log, and in the
// first-run wizard the choice to set up another log after it.
#pragma once

#include "capture/wizard/windows/wizardpage.h"

class QCheckBox;
class QLabel;
class QTextEdit;

class FraLogComplete : public WizardPage {
    Q_OBJECT
public:
    FraLogComplete(WizardPageHost& host, QWidget* parent = nullptr);

    void LoadPage(qint32 direction) override;
    void SavePage(qint32 direction, bool& cancel) override;

    // Writes the current log's summary into the box; a run position without a log leaves the box as it is.
    void BuildLogSummary();
    // Inserts text at the caret, bold (flag 1), italic (2) and underlined (4) as the flags say, and puts
    // the caret behind it. CR LF line ends become the box's line ends.
    static void AppendRichText(QTextEdit* box, const QString& text, int flags);

private:
    QTextEdit* rtbSummary;
    QLabel* lblFinishedLogChkboxPrompt;
    QCheckBox* chkAnotherLog;
    // The box's last value set by the operator; 1 once another log has been added.
    int m_lAnotherLog = 0;
};
