// Tab 0 "General" of the log settings dialog: the log's name, description, folders, sound card,
// segment length and channels. Its folders are locked while the log records or the log processor
// works on the log.
#pragma once

#include "platform/widgetry/windows/namecombobox.h"
#include "capture/logsettings/windows/logsettingstab.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class LogSettingsGeneralTab : public LogSettingsTab {
    Q_OBJECT
public:
    explicit LogSettingsGeneralTab(LogSettingsWork& work, QWidget* parent = nullptr);

    void Load(const LogSettingsValues& v) override;
    void Collect(LogSettingsValues& v) const override;

    // The recording lock (DisableTab / EnableTab of tab 0).
    void Lock();
    void Unlock();
    // The log processor reports a log active (number) or idle (0): the folder choosers follow.
    void ProcessorActivity(int activeLogNumber);
    // The segment size from the chosen length and the outputs' production formats.
    void SegmentChanged();

    QLineEdit* txtLogName = nullptr;
    QLineEdit* txtLogDescription = nullptr;
    QLabel* Label30 = nullptr;
    QLabel* lblLogPath = nullptr;
    QToolButton* cmdChooseLogPath = nullptr;
    QLabel* lblAltCommentLocDesc = nullptr;
    QLabel* lblAltCommentLoc = nullptr;
    QToolButton* cmdChooseAltCommentLoc = nullptr;
    QToolButton* cmdDeleteAltComment = nullptr;
    NameComboBox* cboSoundCard = nullptr;
    QComboBox* cboSegmentCount = nullptr;
    QLabel* lblRecordSpace = nullptr;
    QLabel* lblChannels = nullptr;
    QPushButton* cmdChangeLogQuality = nullptr;
    QComboBox* cboChannelMode = nullptr;

signals:
    // The name box lost the focus after its text changed from oldName.
    void LogRenamed(const QString& oldName, const QString& newName);
    // The comments folder was chosen (folder) or deleted (empty).
    void AltCommentChosen(const QString& folder);
    // The segment size changed: the totals follow.
    void TotalsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillLists();
    void showChannels();
    void setPathLabel(QLabel* label, const QString& text);
    void chooseFolder(QLabel* target);

    QString m_oldLogName;
};
