// Tab 7 "Serial Sources" of the log settings dialog: which of the program's serial text sources this
// log uses (a tick on a green cell) and the service tags it logs from each.
#pragma once

#include "capture/logsettings/windows/logsettingstab.h"

class QTableWidget;

class LogSettingsSerialTab : public LogSettingsTab {
    Q_OBJECT
public:
    explicit LogSettingsSerialTab(LogSettingsWork& work, QWidget* parent = nullptr);

    void Load(const LogSettingsValues& v) override;
    void Collect(LogSettingsValues& v) const override;

    // Marks a row used or not; rows count from 1, -1 is the current row.
    void SetSerialRow(bool used, int row);
    // New service tags for a row (from 0).
    void SetTags(int row, const QString& tags);

    QTableWidget* grdSerial = nullptr;

signals:
    // A click on a row's tags: the in-place editor opens over the cell.
    void EditTagsRequested(int row);

private:
    void fillGrid();
    void cellClicked(int row, int column);
};
