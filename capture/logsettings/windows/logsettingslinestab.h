// Tab 4 "Hardware Lines" of the log settings dialog: which of the configured logic lines this log
// marks. Without any configured line a notice covers the list.
#pragma once

#include "capture/logsettings/windows/logsettingstab.h"

#include "capture/logsettings/core/logsettingsloader.h"

#include <vector>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

class LogSettingsLinesTab : public LogSettingsTab {
    Q_OBJECT
public:
    explicit LogSettingsLinesTab(LogSettingsWork& work, QWidget* parent = nullptr);

    void Load(const LogSettingsValues& v) override;
    void Collect(LogSettingsValues& v) const override;

    // The lines the list offers, in its order (their numbers).
    std::vector<LogSettingsLoader::OfferedLine> OfferedLines() const;

    QTreeWidget* lstSelectedLogic = nullptr;
    QLabel* picNoLogicBlanker = nullptr;

private:
    void fillList();

    QTreeWidgetItem* m_logicTop = nullptr;
};
