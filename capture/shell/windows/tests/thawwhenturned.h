// For tests of the program on a disk that stalls (testsupport/stallhere.h, in the child run): freezes
// the disk, and lets it go on once the event loop has turned kTurns times while it was frozen. An
// operator action that waits for the disk with the loop turning is still waiting then (`done` says
// whether it has finished); one that holds the loop on the disk turns it no more, until ThawAfter
// lets the disk go after a minute (and the test fails on stallhere::loopWaits()).
#pragma once

#include "testsupport/stallhere.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class ThawWhenTurned {
public:
    static constexpr int kTurns = 40;

    explicit ThawWhenTurned(std::function<bool()> done) : m_done(std::move(done))
    {
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            if (!m_guard || ++m_turns < kTurns)
                return;
            m_doneAtAThaw = m_doneAtAThaw || m_done();
            testsupport::stallhere::thaw();
            m_guard.reset();
            ++m_thaws;
        });
        m_tick.start();
    }
    ~ThawWhenTurned()
    {
        if (m_guard)
            testsupport::stallhere::thaw();
    }
    ThawWhenTurned(const ThawWhenTurned&) = delete;
    ThawWhenTurned& operator=(const ThawWhenTurned&) = delete;

    // Never touch the stalled folder from the test until the thaw: its thread is the loop's.
    void freeze()
    {
        m_turns = 0;
        testsupport::stallhere::freeze();
        m_guard = std::make_unique<testsupport::stallhere::ThawAfter>(60000);
    }
    bool frozen() const { return m_guard != nullptr; }
    int thaws() const { return m_thaws; }
    // The action had finished at a thaw: it did not wait for the disk with the loop turning.
    bool doneAtAThaw() const { return m_doneAtAThaw; }

private:
    std::function<bool()> m_done;
    QTimer m_tick;
    std::unique_ptr<testsupport::stallhere::ThawAfter> m_guard;
    int m_turns = 0;
    int m_thaws = 0;
    bool m_doneAtAThaw = false;
};
