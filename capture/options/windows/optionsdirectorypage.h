// The options window's "Directory" page: the folder of the system directory file.
#pragma once

#include "capture/options/windows/optionspage.h"

class HoverCommand;
class QLineEdit;

class OptionsDirectoryPage : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsDirectoryPage(OptionsPageContext& context, QWidget* parent = nullptr);

    void Load(const OptionsPageValues& v) override;
    void Store(OptionsPageValues& v) const override;

    QLineEdit* lblDirectoryFolder = nullptr;
    HoverCommand* cmdDirectoryBrowse = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
