// The disk space watch: once a minute it reads the free space of every fixed drive, reports low
// drives (at most once in 4 hours) in the error list and by e-mail, and stops the logs of a drive
// that has run out, reporting that at most once an hour.
//
// Nothing of a check touches a volume on the event loop. A check reads the mount table on a worker;
// network and pseudo file systems are known there by their type and never touched; every fixed
// drive is then looked at, and every log folder that may lie on one resolved, each by a look of its
// own off the loop (PendingLooks). The check ends when every look has answered, or kAnswerMs after
// it began: a drive that has not answered by then is said not to answer (in the error list once
// until it answers again, in the debug log at every check), and a log folder that has not answered
// keeps the drive it was last found on. A look still out is not started again, so a drive that hangs
// holds one thread, never the next checks. Until a check ends, what the watch shows is the last
// check's answer.
#pragma once

#include "capture/options/core/programwidesettings.h"
#include "capture/shell/housekeeping/localvolumes.h"
#include "capture/shell/housekeeping/pendinglooks.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/sdate.h"

#include <QHash>
#include <QObject>
#include <QSet>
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
    // How long a check waits for its answers: a local disk answers in far less, even when busy.
    static constexpr int kAnswerMs = 10000;

    DiskSpaceWatch(IHousekeepingHost& host, NotifyAdmin notify, QObject* parent = nullptr);

    void Arm();
    bool isArmed() const { return m_timer.isActive(); }
    // tmrCheckDriveSpace_Timer: begins one check (it ends when its answers are in, see above).
    void CheckNow();
    // A check has begun and not ended yet.
    bool checking() const { return m_checking; }

    // What the last check found (tests and the status display).
    QStringList lowDrives() const { return m_lowDrives; }
    QStringList drivesToShutdown() const { return m_drivesToShutdown; }
    QStringList silentDrives() const { return m_silentDrives; }

    static QString LowSpaceBody(const QStringList& drives);
    static QString StoppedBody(const QStringList& drives);
    // The error list's line for a drive that did not answer its check.
    static QString NoAnswerText(const QString& drive);

signals:
    // A check has ended and its findings are taken.
    void checked();

private:
    struct Check {
        ProgramWideSettings settings;
        QStringList logFolders;               // log n at n; empty where there is none
        QList<LocalVolumes::Volume> table;
        bool tableRead = false;
        QSet<QString> waitingFor;             // the looks this check waits for
        QHash<QString, LocalVolumes::Answer> volumes;   // by mount point, answered in this check
        QHash<QString, QString> folders;      // log folder -> resolved, answered in this check
    };

    void begin();
    void tableRead(const QList<LocalVolumes::Volume>& table);
    void lookAtVolume(const LocalVolumes::Volume& volume);
    void resolveFolder(const QString& folder);
    void answered(const QString& key);
    void finishWhenAnswered();
    void finish();
    void takeAnswers(const Check& check);
    void sayWhoDoesNotAnswer(const QStringList& silent);

    IHousekeepingHost& m_host;
    NotifyAdmin m_notify;
    platform::ClockTimer m_timer;
    platform::ClockTimer m_deadline;
    PendingLooks m_looks;
    bool m_checking = false;
    bool m_starting = false;   // looks are being started: answers that come at once wait for the rest
    Check m_check;
    QHash<QString, QString> m_lastDriveOfFolder;
    SDate m_lastDriveCheck;
    SDate m_lastLowSpaceWarning;
    SDate m_lastShutdownWarning;
    QStringList m_lowDrives;
    QStringList m_drivesToShutdown;
    QStringList m_silentDrives;
};
