// Page 11 of a log's pages: which named logic lines the log records. The list is built from the
// run's units (FillLogicLineList) and serves the page 11 of every log; with nothing to list the
// page skips itself in either direction.
#pragma once

#include "capture/wizard/windows/wizardpage.h"

#include <memory>

class CLog;
class QTreeWidget;
class QTreeWidgetItem;

class FraLogHardware : public WizardPage {
    Q_OBJECT
public:
    FraLogHardware(WizardPageHost& host, QWidget* parent = nullptr);

    void LoadPage(qint32 direction) override;
    void SavePage(qint32 direction, bool& cancel) override;

    // Rebuilds the list from the run's units: group "TOP", then every named line of a unit in use.
    void FillLogicLineList() override;
    // Check items in the list (the group not counted).
    int ItemCount() const;
    // The check item of a line index (0-299), nullptr when the line is not listed.
    QTreeWidgetItem* Item(int lineIndex) const;

    QTreeWidget* lstLogLogicLines = nullptr;

private:
    QTreeWidgetItem* group() const;
    std::shared_ptr<CLog> pageLog() const;
};
