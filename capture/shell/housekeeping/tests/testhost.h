// The main window's side of the housekeeping for tests: real recorders for the logs, the error
// list and the stopped logs collected.
#pragma once

#include "capture/engine/clogrecorder.h"
#include "capture/shell/housekeeping/housekeepinghost.h"
#include "capture/shell/housekeeping/pendinglooks.h"
#include "platform/widgetry/offloop.h"
#include "shared/logmodel/cstream.h"
#include "platform/clock/clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMap>
#include <QStringList>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace housekeepingtest {

// The simulated clock at this time; stored time is UTC so the times read as given.
inline void startClock(const QDate& date, const QTime& time)
{
    platform::Clock::setTimeZone(QTimeZone::utc());
    platform::Clock::setSimulated(QDateTime(date, time, QTimeZone::utc()));
}

// Lets the work the housekeeping runs off the event loop end and its outcome come back to the loop.
// An outcome may start more such work: the longest chain is the disk space check's (the mount table,
// then the looks at the volumes, then the check's end), so a few rounds see every chain through.
// Only for work that ends: a look held by a test never does. Work that does not end in a minute (a
// real volume that stopped answering) fails the test instead of holding the test program.
inline void settle()
{
    constexpr int kEndMs = 60000;
    for (int round = 0; round < 4; ++round) {
        if (!OffLoop::Workers().waitForDone(kEndMs)) {
            ADD_FAILURE() << "work off the loop did not end in " << kEndMs / 1000 << " s: "
                          << OffLoop::Running().join(QStringLiteral(", ")).toStdString();
            return;
        }
        QCoreApplication::processEvents();
    }
}

// Moves the simulated clock on in steps, letting queued events and the work they start off the
// loop run between them.
inline void advance(qint64 ms, qint64 step = 1000)
{
    while (ms > 0) {
        const qint64 now = qMin(ms, step);
        platform::Clock::advance(now);
        QCoreApplication::processEvents();
        settle();
        ms -= now;
    }
}

class TestHost : public IHousekeepingHost {
public:
    ProgramWideSettings settings;
    bool disableTimers = false;
    bool shellLogProc = true;
    std::vector<std::unique_ptr<CLogRecorder>> logs;   // log n at n - 1; nullptr: a number without a log
    QMap<int, QStringList> histories;
    QList<int> stops;
    QStringList errors;
    bool shuttingDown = false;
    QString handle = QStringLiteral("0");

    CLogRecorder* addLog(bool enabled, const QString& logPath)
    {
        auto recorder = std::make_unique<CLogRecorder>();
        recorder->Stream()->setEnabled(enabled);
        recorder->Stream()->setLogPath(logPath);
        const int number = int(logs.size()) + 1;
        QObject::connect(recorder.get(), &CLogRecorder::AddToEventHistoryEvent,
                         [this, number](const QString& text) { histories[number] << text; });
        logs.push_back(std::move(recorder));
        return logs.back().get();
    }
    void addGap() { logs.push_back(nullptr); }

    const ProgramWideSettings& Settings() const override { return settings; }
    bool DisableTimers() const override { return disableTimers; }
    bool ShellLogProc() const override { return shellLogProc; }
    int GetLogCount() const override { return int(logs.size()); }
    CLogRecorder* GetLogRecorder(int logNum) const override
    {
        return logNum >= 1 && logNum <= int(logs.size()) ? logs[size_t(logNum - 1)].get() : nullptr;
    }
    void StopLog(int logNum) override
    {
        stops << logNum;
        if (CLogRecorder* recorder = GetLogRecorder(logNum))
            recorder->StopLogging();
    }
    void SetError(const QString& text) override { errors << text; }
    bool ShuttingDown() const override { return shuttingDown; }
    QString MessageWindowHandle() const override { return handle; }
};

}  // namespace housekeepingtest
