// Holds a log's writer for a test: a settings write given to the log's writer that waits until the
// test releases it, so that whatever the program gives the writer afterwards waits behind it while
// the test checks that the event loop went on without it.
#pragma once

#include "capture/engine/clogrecorder.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class HeldWriter {
public:
    explicit HeldWriter(CLogRecorder& recorder) : m_state(std::make_shared<State>())
    {
        // The writer's thread keeps the state for as long as it waits.
        recorder.WriteSettings([state = m_state] {
            std::unique_lock lock(state->mutex);
            state->entered = true;
            state->changed.wait(lock, [&] { return state->open; });
            return true;
        });
    }
    ~HeldWriter() { release(); }
    HeldWriter(const HeldWriter&) = delete;
    HeldWriter& operator=(const HeldWriter&) = delete;

    void release()
    {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->changed.notify_all();
    }
    // The writer has come to it and waits.
    bool entered() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->entered;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
    };
    std::shared_ptr<State> m_state;
};
