// The options window's "Backup" page: where the settings are backed up to, how long backups are
// kept, and restoring one.
#pragma once

#include "capture/options/windows/optionspage.h"

class HoverCommand;
class QLineEdit;
class QPushButton;

class OptionsBackupPage : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsBackupPage(OptionsPageContext& context, QWidget* parent = nullptr);

    void Load(const OptionsPageValues& v) override;
    void Store(OptionsPageValues& v) const override;

    QLineEdit* txtBackLocation = nullptr;
    QPushButton* cmdBrowseBackup = nullptr;
    QLineEdit* txtMinBackupSet = nullptr;
    QLineEdit* txtBackupExpiry = nullptr;
    HoverCommand* cmdBackupRestore = nullptr;
};
