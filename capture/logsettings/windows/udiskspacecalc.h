// The disk space planner control: a toolbar, the drive chooser, the scale and the chart of the
// logs on one drive, and the inline period editor. Its logic is DiskSpacePlannerModel.
#pragma once

#include <QWidget>

#include "capture/logsettings/core/diskspaceplannermodel.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class PlannerChart;
class PlannerScale;
class uLogLength;

class uDiskSpaceCalc : public QWidget {
    Q_OBJECT
public:
    explicit uDiskSpaceCalc(QWidget* parent = nullptr);
    ~uDiskSpaceCalc() override;

    DiskSpacePlannerModel& model() { return m_model; }

    // The host interface.
    bool OtherLogsLocked() const { return m_model.OtherLogsLocked(); }
    void setOtherLogsLocked(bool locked);
    QString sDrive() const { return m_model.sDrive(); }
    void AddLog(const QString& path, const CLog& log) { m_model.AddLog(path, log); }
    void ClearLogs() { m_model.ClearLogs(); }
    std::shared_ptr<CLog> Log(int index) const { return m_model.Log(index); }
    qint32 EditableLog() const { return m_model.EditableLog(); }
    void setEditableLog(qint32 logNum) { m_model.setEditableLog(logNum); }
    void Save() { m_model.Save(); }
    bool DataChanged() const { return m_model.DataChanged(); }
    void setDataChanged(bool changed) { m_model.setDataChanged(changed); }
    int DriveCount() const { return m_model.DriveCount(); }
    void setDriveIndex(int index) { m_model.setDriveIndex(index); }
    void ReadProperties(const QVariantMap& bag) { m_model.ReadProperties(bag); }
    QVariantMap WriteProperties() const { return m_model.WriteProperties(); }

    // The fit command of the toolbar and the context menu.
    void fitLogs() { m_model.fitLogs(); }

    PlannerChart* picSliders() const { return m_chart; }
    PlannerScale* picDSRScale() const { return m_scale; }
    uLogLength* periodEditor() const { return m_editor; }
    QLabel* lblWarning() const { return m_warning; }
    QLineEdit* txtFitBuffer() const { return m_fitBuffer; }
    QToolButton* chkLockLogs() const { return m_lock; }
    QMenu* contextMenu() const { return m_menu; }
    QComboBox* cboDrive() const { return m_drives; }

    // As wide as its tool bar with every caption whole, and tall enough for the tool bar, the scale
    // and a chart that shows its captions and names whole.
    QSize minimumSizeHint() const override;

signals:
    void SaveLog(CLog& log);
    void PeriodEditStart();
    void PeriodEditEnd();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    void placeToolbar();
    void buildMenu();
    void refreshWarning();
    void refreshDriveList();
    void applyLockColours(bool locked);
    void openEditor(const DiskSpacePlannerModel::EditorPlace& place);
    void closeEditor();
    void showContextMenu(const QPoint& globalPos);

    DiskSpacePlannerModel m_model;
    PlannerChart* m_chart = nullptr;
    PlannerScale* m_scale = nullptr;
    uLogLength* m_editor = nullptr;
    QFrame* m_coolbar = nullptr;
    QWidget* m_buttonBand = nullptr;
    QWidget* m_driveBand = nullptr;
    QFrame* m_separators[3] = {};
    int m_toolbarExtra = 0;   // how much taller than designed the cool bar is
    QToolButton* m_save = nullptr;
    QToolButton* m_viewHours = nullptr;
    QToolButton* m_viewDays = nullptr;
    QToolButton* m_fit = nullptr;
    QToolButton* m_lock = nullptr;
    QLabel* m_fitLabel1 = nullptr;
    QLabel* m_fitLabel2 = nullptr;
    QLineEdit* m_fitBuffer = nullptr;
    QComboBox* m_drives = nullptr;
    QLabel* m_capacityLabel = nullptr;
    QLabel* m_capacity = nullptr;
    QLabel* m_warning = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_editItem = nullptr;
    QAction* m_fitItem = nullptr;
    bool m_fillingDrives = false;
    bool m_editorOpen = false;
};
