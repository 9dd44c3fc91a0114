// Where a settings object reports that one of its values changed.
#pragma once

#include <QString>
#include <QVariant>

class IAVSettingsCallback {
public:
    virtual ~IAVSettingsCallback() = default;
    virtual void SettingsChange(const QString& SettingType, const QString& Setting, const QVariant& vOld,
                                const QVariant& vNew) = 0;
};
