// The options window's "Serial Sources" page: the program's serial text sources as working copies
// until Apply, added, edited and removed through the serial source dialog.
#pragma once

#include "capture/options/windows/optionspage.h"

class HoverCommand;
class QTreeWidget;

class OptionsSerialPage : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsSerialPage(OptionsPageContext& context, QWidget* parent = nullptr);

    void Load(const OptionsPageValues& v) override;
    void Store(OptionsPageValues& v) const override;
    void RefreshSerialList();

    QTreeWidget* lvwSerial = nullptr;
    HoverCommand* cmdAddSerial = nullptr;
    HoverCommand* cmdEditSerial = nullptr;
    HoverCommand* cmdRemoveSerial = nullptr;

private:
    void addSerial();
    void editSerial();
    void removeSerial();
};
