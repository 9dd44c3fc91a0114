// A point where tests may hold a thread (a recorder's worker, a start's recovery) while they check
// that the event loop turns: a hook, none by default, set and passed from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

class TestGate {
public:
    void set(std::function<void()> hook)
    {
        const std::lock_guard lock(m_mutex);
        m_armed.store(bool(hook), std::memory_order_release);
        m_hook = std::move(hook);
    }
    // Runs the hook, if one is set, outside the lock: it may wait as long as the test likes. Without
    // one (the program) a pass is one load: it runs for every audio buffer.
    void pass() const
    {
        if (!m_armed.load(std::memory_order_acquire))
            return;
        std::function<void()> hook;
        {
            const std::lock_guard lock(m_mutex);
            hook = m_hook;
        }
        if (hook)
            hook();
    }

private:
    mutable std::mutex m_mutex;
    std::function<void()> m_hook;
    std::atomic<bool> m_armed{false};
};
