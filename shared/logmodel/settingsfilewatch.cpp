/*
 * Checks a settings file for damage before a write and calls back when the finding differs from
 * the last one.
 */
#include "shared/logmodel/settingsfilewatch.h"

#include "shared/logmodel/clog.h"

#include <QMutexLocker>

SettingsFileWatch::SettingsFileWatch(Told told) : m_told(std::move(told)) {}

bool SettingsFileWatch::writable(const QString& LogPath)
{
    const QString damage = CLog::SettingsFileDamage(LogPath);
    QMutexLocker lock(&m_mutex);
    if (damage != m_damage) {
        m_damage = damage;
        // The mutex is still held, so the callback must not call writable() on this watch: it
        // would lock itself out.
        if (m_told)
            m_told(damage);
    }
    return damage.isEmpty();
}
