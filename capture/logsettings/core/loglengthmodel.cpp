// The period length control's logic.
#include "capture/logsettings/core/loglengthmodel.h"

#include <cmath>

#include "capture/logsettings/core/leadingnumber.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/numberutilities.h"

// Keeps one length in hours and derives the day, hour and size texts from it. setValue,
// setDiskDisplayMode and editBoxes end in RefreshDisplay, which asks for the bytes per hour
// through a signal and emits Change only when a text differs. The time mode affects only how Value
// and setValue convert, so it has to be set before a value is.
LogLengthModel::LogLengthModel(QObject* parent) : QObject(parent) {}

void LogLengthModel::setDiskDisplayMode(qint32 mode)
{
    m_diskDisplayMode = mode;
    emit propertyChanged(QStringLiteral("DiskDisplayMode"));
    RefreshDisplay();
}

void LogLengthModel::setOrientation(qint32 orientation)
{
    m_orientation = orientation;
    emit propertyChanged(QStringLiteral("Orientation"));
    emit layoutChanged();
}

float LogLengthModel::Value() const
{
    return m_timeMode == 1 ? m_hours / 24.0f : m_hours;
}

void LogLengthModel::setValue(float value)
{
    m_hours = m_timeMode == 1 ? value * 24.0f : value;
    emit propertyChanged(QStringLiteral("Value"));
    RefreshDisplay();
}

void LogLengthModel::setLocked(bool locked)
{
    m_locked = locked;
    emit propertyChanged(QStringLiteral("Locked"));
    emit lockedChanged(locked);
}

void LogLengthModel::setBorderStyle(qint32 style)
{
    m_borderStyle = style;
    emit propertyChanged(QStringLiteral("BorderStyle"));
    emit appearanceChanged();
}

void LogLengthModel::setBackStyle(qint32 style)
{
    m_backStyle = style;
    emit propertyChanged(QStringLiteral("BackStyle"));
    emit appearanceChanged();
}

void LogLengthModel::RefreshDisplay()
{
    const QString oldDays = m_daysText, oldHours = m_hoursText, oldSize = m_sizeText;
    // Rounded before the integer division, so 47.6 hours count as 48 and give 2 days.
    const double whole = std::nearbyint(double(m_hours));   // halves to even
    m_daysText = QString::number(qint64(whole) / 24);
    m_hoursText = QString::number(NumberUtilities::Remainder(double(m_hours), 24.0), 'g', 15);
    // Sent before the size is asked for: a listener sees the new boxes with the previous size
    // text.
    emit displayChanged();
    double perHour = 0;
    // The slot answers by writing into perHour, so it must run before emit returns; with nothing
    // connected the size is 0.
    emit GetHourDiskSize(perHour);
    m_diskSize = perHour * double(m_hours);
    m_sizeText = GeneralUtilities::FormatByteSize(m_diskSize, m_diskDisplayMode, 2);
    emit displayChanged();
    if (m_daysText != oldDays || m_hoursText != oldHours || m_sizeText != oldSize)
        emit Change();
}

void LogLengthModel::editBoxes(const QString& daysText, const QString& hoursText)
{
    // Each box is limited by itself and nothing carries over: "30" hours becomes 23, not a day and
    // 6. Boxes of 2 and 5 give 53 hours.
    const double days = qBound(0.0, std::nearbyint(leadingNumber(daysText)), 999.0);
    const double hours = qBound(0.0, std::nearbyint(leadingNumber(hoursText)), 23.0);
    m_hours = float(days * 24.0 + hours);
    RefreshDisplay();
}

void LogLengthModel::InitProperties()
{
    setDiskDisplayMode(5);
    setTimeMode(0);
    setValue(0);
    setLocked(false);
    setOrientation(1);
    setBorderStyle(0);
    setBackStyle(1);
}

void LogLengthModel::ReadProperties(const QVariantMap& bag)
{
    // Keys match in any case; a missing, unreadable or non-finite entry gives the default.
    auto number = [&bag](const char* key, double def) {
        for (auto it = bag.cbegin(); it != bag.cend(); ++it) {
            if (it.key().compare(QLatin1String(key), Qt::CaseInsensitive) == 0) {
                bool ok = false;
                const double v = it.value().toDouble(&ok);
                return ok && std::isfinite(v) ? v : def;
            }
        }
        return def;
    };
    setDiskDisplayMode(qint32(number("DiskDisplayMode", 5)));
    // Must come before the value: a stored 2 in mode 1 becomes 48 hours, in mode 0 it stays 2.
    setTimeMode(qint32(number("TimeMode", 0)));
    setValue(float(number("Value", 0)));
    setLocked(number("Locked", 0) != 0);
    setOrientation(qint32(number("Orientation", 1)));
    setBorderStyle(qint32(number("BorderStyle", 0)));
    setBackStyle(qint32(number("BackStyle", 1)));
}

// Leaves out what equals its default, so these defaults must stay the same as those in
// ReadProperties, or an omitted setting would come back changed.
QVariantMap LogLengthModel::WriteProperties() const
{
    QVariantMap bag;
    if (m_diskDisplayMode != 5)
        bag.insert(QStringLiteral("DiskDisplayMode"), m_diskDisplayMode);
    if (m_timeMode != 0)
        bag.insert(QStringLiteral("TimeMode"), m_timeMode);
    // Stored in the unit of the time mode: 36 hours are written as 1.5 in mode 1.
    if (Value() != 0)
        bag.insert(QStringLiteral("Value"), Value());
    if (m_locked)
        bag.insert(QStringLiteral("Locked"), true);
    if (m_orientation != 1)
        bag.insert(QStringLiteral("Orientation"), m_orientation);
    if (m_borderStyle != 0)
        bag.insert(QStringLiteral("BorderStyle"), m_borderStyle);
    if (m_backStyle != 1)
        bag.insert(QStringLiteral("BackStyle"), m_backStyle);
    return bag;
}
