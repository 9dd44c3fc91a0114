// A loaded log's settings file, looked at by the log's writer before each write into it: a file
// damaged since it was loaded (CLog::SettingsFileDamage) is left as it is, and the log goes on
// with the settings it holds. Thread-safe; the writes of a log hold one watch between them.
#pragma once

#include <QMutex>
#include <QString>

#include <functional>

class SettingsFileWatch {
public:
    // Told, on the writing thread, each time the file is found otherwise than last time: damaged
    // (why), damaged otherwise, or sound again (empty).
    using Told = std::function<void(const QString& damage)>;
    explicit SettingsFileWatch(Told told);

    // Whether the settings file in LogPath may be written now: false when it is damaged. Reads
    // the file: for a log's writer, never the event loop.
    bool writable(const QString& LogPath);

private:
    QMutex m_mutex;
    QString m_damage;   // as last found
    Told m_told;
};
