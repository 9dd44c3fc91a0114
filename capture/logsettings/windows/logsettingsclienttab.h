// Tab 1 "Client Settings" of the log settings dialog: the paths by which clients reach the log and
// its comments, and whether a client may change the logging periods.
#pragma once

#include "capture/logsettings/windows/logsettingstab.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

class LogSettingsClientTab : public LogSettingsTab {
    Q_OBJECT
public:
    explicit LogSettingsClientTab(LogSettingsWork& work, QWidget* parent = nullptr);

    void Load(const LogSettingsValues& v) override;
    void Collect(LogSettingsValues& v) const override;

    // The comments folder on this computer was chosen (a share path is offered for it when none is
    // set) or deleted (empty: the share path goes too).
    void AltCommentChosen(const QString& folder);
    // What an Apply leaves: the client folder it computed, the comments path the log now has.
    void ShowApplied(const QString& clientLogPath, const QString* clientAltCommentLoc);

    QLabel* lblClientLogPath = nullptr;
    QToolButton* cmdChooseClientPath = nullptr;
    QLabel* lblClientAltCommentLoc = nullptr;
    QToolButton* cmdChooseClientAltLoc = nullptr;
    QToolButton* cmdDeleteClientAltComment = nullptr;
    QCheckBox* chkAllowRemote = nullptr;
    QLineEdit* txtLegalMin = nullptr;
    QLineEdit* txtMaxAllowed = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void allowRemoteClicked();
    void chooseClientLogPath();
    void chooseClientAltCommentLoc();
    void setClientLogPath(const QString& text);
};
