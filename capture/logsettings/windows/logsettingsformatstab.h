// Tab 3 "Audio Formats" of the log settings dialog: the log's outputs and, for the one selected, the
// format of each storage period. A period without audio takes the audio from every later period.
#pragma once

#include "capture/logsettings/windows/logsettingstab.h"

#include <array>

class QListWidget;
class QMenu;
class uFormatEditor;

class LogSettingsFormatsTab : public LogSettingsTab {
    Q_OBJECT
public:
    explicit LogSettingsFormatsTab(LogSettingsWork& work, QWidget* parent = nullptr);

    void Load(const LogSettingsValues& v) override;
    void Collect(LogSettingsValues& v) const override;

    // The recording lock (DisableTab / EnableTab of tab 3): the production format stays.
    void Lock(bool locked);
    // The editors show the selected output's working copies.
    void ShowSelectedOutput();
    // A new name for an output (a line of the list and its working copy).
    void RenameOutput(int row, const QString& name);

    QListWidget* lstOutputFormats = nullptr;
    QMenu* mnuPopupFormatList = nullptr;
    uFormatEditor* FormatEditor(int i) const { return m_formatEditor[size_t(i)]; }

signals:
    // "Edit Format Name" of the list's menu.
    void EditNameRequested();
    // A period's format changed: sizes and totals follow.
    void FormatsChanged();

private:
    void formatEditorChanged(int k);

    std::array<uFormatEditor*, 3> m_formatEditor{};
};
