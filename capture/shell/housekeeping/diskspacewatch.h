// The disk space watch: once a minute it reads the free space of every fixed drive, reports low
// drives (at most once in 4 hours) in the error list and by e-mail, and stops the logs of a drive
// that has run out, reporting that at most once an hour.
#pragma once

#include "platform/clock/clock.h"
#include "platform/widgetry/sdate.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class IHousekeepingHost;

class DiskSpaceWatch : public QObject {
    Q_OBJECT
public:
    using NotifyAdmin = std::function<void(const QString& subject, const QString& body, const QString& address)>;

    static constexpr int kCheckIntervalMs = 60000;
    static constexpr double kLowSpaceRepeatSeconds = 14400;
    static constexpr float kShutdownRepeatSeconds = 3600;
    // Checks closer together than this are skipped. Half the interval: a minute timer that fires a
    // little early (timers may by a few percent) or a clock that ticks exactly is never skipped.
    static constexpr double kMinimumGapSeconds = 30;

    DiskSpaceWatch(IHousekeepingHost& host, NotifyAdmin notify, QObject* parent = nullptr);

    void Arm();
    bool isArmed() const { return m_timer.isActive(); }
    // tmrCheckDriveSpace_Timer: one check.
    void CheckNow();

    // What the last check found (tests and the status display).
    QStringList lowDrives() const { return m_lowDrives; }
    QStringList drivesToShutdown() const { return m_drivesToShutdown; }

    static QString LowSpaceBody(const QStringList& drives);
    static QString StoppedBody(const QStringList& drives);

private:
    void check();

    IHousekeepingHost& m_host;
    NotifyAdmin m_notify;
    platform::ClockTimer m_timer;
    SDate m_lastDriveCheck;
    SDate m_lastLowSpaceWarning;
    SDate m_lastShutdownWarning;
    QStringList m_lowDrives;
    QStringList m_drivesToShutdown;
};
