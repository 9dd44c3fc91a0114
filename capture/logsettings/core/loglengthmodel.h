// The period length control's logic: a length in hours shown as whole days and hours, with the
// disk space it needs (the host says how many bytes an hour takes).
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class LogLengthModel : public QObject {
    Q_OBJECT
public:
    explicit LogLengthModel(QObject* parent = nullptr);

    qint32 DiskDisplayMode() const { return m_diskDisplayMode; }
    void setDiskDisplayMode(qint32 mode);   // refreshes
    qint32 Orientation() const { return m_orientation; }
    void setOrientation(qint32 orientation);
    qint32 TimeMode() const { return m_timeMode; }
    void setTimeMode(qint32 mode) { m_timeMode = mode; emit propertyChanged(QStringLiteral("TimeMode")); }
    // Hours, or days when TimeMode is 1.
    float Value() const;
    void setValue(float value);   // refreshes
    bool Locked() const { return m_locked; }
    void setLocked(bool locked);
    double DiskSize() const { return m_diskSize; }
    qint32 BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(qint32 style);
    qint32 BackStyle() const { return m_backStyle; }
    void setBackStyle(qint32 style);

    float hours() const { return m_hours; }
    QString daysText() const { return m_daysText; }
    QString hoursText() const { return m_hoursText; }
    QString sizeText() const { return m_sizeText; }

    void RefreshDisplay();
    // The user changed a box: both are read again from their leading numbers.
    void editBoxes(const QString& daysText, const QString& hoursText);

    // Saved settings, read and written in the order the control keeps them.
    void InitProperties();
    void ReadProperties(const QVariantMap& bag);
    QVariantMap WriteProperties() const;

signals:
    void GetHourDiskSize(double& DiskSpacePerHour);
    void Change();
    void displayChanged();   // the boxes or the size text were rewritten
    void layoutChanged();
    void lockedChanged(bool locked);
    void appearanceChanged();
    void propertyChanged(const QString& name);

private:
    qint32 m_diskDisplayMode = 5;
    qint32 m_orientation = 1;
    qint32 m_timeMode = 0;
    float m_hours = 0;
    bool m_locked = false;
    double m_diskSize = 0;
    qint32 m_borderStyle = 0;
    qint32 m_backStyle = 1;
    QString m_daysText;
    QString m_hoursText;
    QString m_sizeText;
};
