// The options window's "Log Processor" page: the minute past the hour the log processor runs, a
// start by hand, and the disk space warnings and shutdown level.
#pragma once

#include "capture/options/windows/optionspage.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class OptionsLogProcPage : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsLogProcPage(OptionsPageContext& context, QWidget* parent = nullptr);

    void Load(const OptionsPageValues& v) override;
    void Store(OptionsPageValues& v) const override;

    QLineEdit* txtStartTime = nullptr;
    QPushButton* cmdRunNow = nullptr;
    QCheckBox* chkCheckLowDiskSpace = nullptr;
    QLineEdit* txtLogWarnLevel = nullptr;
    QLabel* lblLogDiskSpaceWarnGB = nullptr;
    QLabel* lblLogDiskSpaceWarnDesc = nullptr;
    QLineEdit* txtSysWarnLevel = nullptr;
    QLabel* lblSysDiskSpaceWarnGB = nullptr;
    QLabel* lblSysDiskSpaceWarnDesc = nullptr;
    QCheckBox* chkDiskSpaceWarnEmail = nullptr;
    QLineEdit* txtLowDiskShutdown = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void lowDiskRule();
};
