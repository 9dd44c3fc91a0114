// The hardware manager's tool window: lives hidden in the notification area, lists the three
// logic units and shows the lines of one as check boxes an operator can switch. All of its logic
// is HardwareManager's; this class shows its state and forwards the operator's actions.
#pragma once

#include "capture/engine/hardware/hardwaremanager.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QAction;
class QSystemTrayIcon;

class FrmHardwareManager : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCheckBoxes = 48;

    explicit FrmHardwareManager(QWidget* parent = nullptr);
    ~FrmHardwareManager() override;

    HardwareManager& Manager() { return m_manager; }
    bool SilentErrors() const { return m_manager.SilentErrors(); }
    void setSilentErrors(bool value) { m_manager.setSilentErrors(value); }
    bool SettingsLoaded() const { return m_manager.SettingsLoaded(); }
    void setSettingsLoaded(bool value) { m_manager.setSettingsLoaded(value); }

    // Loading the window: the notification icon (when the desktop has a tray), hidden, then the
    // units set up.
    void Load();
    void LoadSettings(bool bSetLoaded) { m_manager.LoadSettings(bSetLoaded); }
    // Captions, colours and visibility of the check boxes for the chosen unit.
    void RefreshDisplay();
    // Check marks of the chosen unit's boxes from the line states.
    void UpdateDisplay();
    // Restores the window from the notification area (left click, double click, "&Restore").
    void Restore();
    // The program ends: ports and devices closed, the icon removed, the window may close.
    void Unload();

    // Controls, by their names.
    QComboBox* comboCardNo() const { return m_comboCardNo; }
    QCheckBox* chkHardware(int index) const;   // 1 to 48
    QLabel* lblInput() const { return m_lblInput; }
    QLabel* lblOutput() const { return m_lblOutput; }
    QMenu* mPopupSys() const { return m_mPopupSys; }
    QAction* mPopRestore() const { return m_mPopRestore; }
    QSystemTrayIcon* TrayIcon() const { return m_tray; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void listUnits();
    void lineClicked(int index, bool checked);
    int selectedUnit() const;

    HardwareManager m_manager;
    QComboBox* m_comboCardNo = nullptr;
    std::array<QCheckBox*, kCheckBoxes + 1> m_chkHardware{};
    QLabel* m_lblInput = nullptr;
    QLabel* m_lblOutput = nullptr;
    QMenu* m_mPopupSys = nullptr;
    QAction* m_mPopRestore = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    bool m_unloading = false;
};
