// Work on the program's workers (OffLoop) run one piece after another, in the order given: for a
// file that several changes go to (the system directory, a day's access log), where a later change
// must find what an earlier one wrote. A piece goes to a worker only once the one before it has
// ended, so a file whose disk does not answer holds one worker, however many pieces wait behind it;
// the event loop never waits. A piece dropped before it began (its waiter gave up) lets the next
// one go, as does one that throws.
#pragma once

#include "platform/widgetry/offloop.h"

#include <QPromise>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

class OrderedWork {
public:
    OrderedWork() = default;
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Runs work once every piece started before it has ended; what names it while it runs.
    template <typename Work>
    auto Start(const QString& what, Work work) -> QFuture<std::invoke_result_t<Work&>>
    {
        using Result = std::invoke_result_t<Work&>;
        auto promise = std::make_shared<QPromise<Result>>();
        promise->start();
        QFuture<Result> future = promise->future();
        Queue::Add(m_queue, [queue = m_queue, what, promise, work = std::move(work)]() mutable {
            (void)OffLoop::Start(what, [queue, promise, work = std::move(work)]() mutable {
                const Next next(queue);   // however this piece ends
                if (promise->isCanceled()) {
                    promise->finish();
                    return;
                }
                try {
                    if constexpr (std::is_void_v<Result>)
                        work();
                    else
                        promise->addResult(work());
                } catch (...) {
                    promise->setException(std::current_exception());
                    promise->finish();
                    throw;   // said by the worker
                }
                promise->finish();
            });
        });
        return future;
    }
    // The one queue of work on file (its path as given, cleaned; a path alone, nothing looked at):
    // every place that writes a file which several places change goes through it, so that no
    // change overtakes another. Never destroyed: a piece may end as the program ends.
    static OrderedWork& ForFile(const QString& file);
    // For tests: waits at most ms for every piece started so far on every file's queue.
    static bool WaitForEveryFile(int ms);

    // For tests: waits at most ms for every piece started so far.
    bool WaitForAll(int ms) const
    {
        std::unique_lock lock(m_queue->mutex);
        return m_queue->changed.wait_for(lock, std::chrono::milliseconds(ms),
                                         [this] { return !m_queue->running && m_queue->waiting.empty(); });
    }

private:
    // The pieces not yet on a worker, and whether one is. Shared with the pieces themselves.
    struct Queue {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::function<void()>> waiting;
        bool running = false;

        static void Add(const std::shared_ptr<Queue>& queue, std::function<void()> launch)
        {
            {
                const std::lock_guard lock(queue->mutex);
                if (queue->running) {
                    queue->waiting.push_back(std::move(launch));
                    return;
                }
                queue->running = true;
            }
            launch();
        }
        static void Advance(const std::shared_ptr<Queue>& queue)
        {
            std::function<void()> launch;
            {
                const std::lock_guard lock(queue->mutex);
                if (queue->waiting.empty()) {
                    queue->running = false;
                    queue->changed.notify_all();
                    return;
                }
                launch = std::move(queue->waiting.front());
                queue->waiting.pop_front();
            }
            launch();
        }
    };
    // Sends the next piece to a worker when the running one ends.
    class Next {
    public:
        explicit Next(std::shared_ptr<Queue> queue) : m_queue(std::move(queue)) {}
        ~Next() { Queue::Advance(m_queue); }
        Next(const Next&) = delete;
        Next& operator=(const Next&) = delete;

    private:
        std::shared_ptr<Queue> m_queue;
    };

    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
};
