// The period length control: whole days and hours in two boxes, and the disk space they need.
// Other windows know its members by other names: "value" is Value, "LengthChanged" is Change and
// "GetBytesPerHour" is GetHourDiskSize.
#pragma once

#include <QWidget>

#include "capture/logsettings/core/loglengthmodel.h"
#include "platform/widgetry/windows/twipform.h"

class QLabel;
class QLineEdit;

class uLogLength : public QWidget {
    Q_OBJECT
public:
    explicit uLogLength(QWidget* parent = nullptr);

    LogLengthModel& model() { return m_model; }
    float Value() const { return m_model.Value(); }
    void setValue(float value) { m_model.setValue(value); }
    bool Locked() const { return m_model.Locked(); }
    void setLocked(bool locked) { m_model.setLocked(locked); }
    double DiskSize() const { return m_model.DiskSize(); }
    void RefreshDisplay() { m_model.RefreshDisplay(); }

    QLineEdit* txtDays() const { return m_days; }
    QLineEdit* txtTime() const { return m_time; }
    QLabel* lblDiskSize() const { return m_size; }

    // Wide enough for the captions at the control's font (never smaller than the design's 120 x 47).
    QSize sizeHint() const override;

signals:
    void GetHourDiskSize(double& DiskSpacePerHour);
    void Change();
    void KeyPress(int& KeyAscii);
    void editorKey(int key);   // Enter or Escape in either box, for hosts that close on them
    void focusLeft();          // the focus went to a widget outside the control

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showModel();
    void placeBoxes();
    Twips::Scale scale() const;
    void layOut();
    void applyLocked(bool locked);

    LogLengthModel m_model;
    QLineEdit* m_days = nullptr;
    QLineEdit* m_time = nullptr;
    QLabel* m_daysLabel = nullptr;
    QLabel* m_hoursLabel = nullptr;
    QLabel* m_size = nullptr;
    bool m_editing = true;
};
