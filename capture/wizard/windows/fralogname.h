// Page 7 of the setup wizard, the log details page: the log's name, description and folder. Entering
// it forward moves the run on to its next log.
#pragma once

#include "capture/wizard/windows/wizardpage.h"
#include "platform/widgetry/loopwait.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

class FraLogName : public WizardPage {
    Q_OBJECT
public:
    FraLogName(WizardPageHost& host, QWidget* parent = nullptr);

    void LoadPage(qint32 direction) override;
    void SavePage(qint32 direction, bool& cancel) override;

    // The folder box and its Browse button, enabled or greyed; only page 7 has them.
    void EnableLogPathControls(qint32 pageId, bool enabled);

    static constexpr int kMaxNameLength = 30;
    static constexpr int kMaxDescriptionLength = 2048;
    // How long a look at the typed folder is waited for, the loop turning.
    static constexpr LoopWait::Bound kFolderLookBound{20000};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void browse();
    void seedPathWithName();
    bool manualPaths();

    QLineEdit* txtLogName;
    QPlainTextEdit* txtDescription;
    QLineEdit* txtLogPath;
    QPushButton* cmdBrowse;
    QToolButton* cmdSeedPathWithName;
};
