// Work on the program's workers (OffLoop) run one piece after another, in the order given: for a
// file that several changes go to (the system directory, a day's access log), where a later change
// must find what an earlier one wrote. Each piece waits on its worker for the one before; the event
// loop never does. A piece dropped before it began (its waiter gave up) lets the next one go.
#pragma once

#include "platform/widgetry/offloop.h"

#include <QMutex>
#include <QString>

#include <chrono>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

class OrderedWork {
public:
    OrderedWork()
    {
        std::promise<void> ended;
        ended.set_value();
        m_tail = ended.get_future().share();
    }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Runs work once every piece started before it has ended; what names it while it runs.
    template <typename Work>
    auto Start(const QString& what, Work work) -> QFuture<std::invoke_result_t<Work&>>
    {
        const QMutexLocker guard(&m_mutex);
        const std::shared_future<void> before = m_tail;
        auto ended = std::make_shared<std::promise<void>>();
        m_tail = ended->get_future().share();
        auto last = std::make_shared<Ended>(std::move(ended));
        return OffLoop::Start(what, [before, last = std::move(last), work = std::move(work)]() mutable {
            const std::shared_ptr<Ended> thisOne = std::move(last);
            before.wait();
            return work();
        });
    }
    // For tests: waits at most ms for every piece started so far.
    bool WaitForAll(int ms) const
    {
        std::shared_future<void> last;
        {
            const QMutexLocker guard(&m_mutex);
            last = m_tail;
        }
        return last.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    }

private:
    // Tells the piece after this one to go, however this one ends.
    class Ended {
    public:
        explicit Ended(std::shared_ptr<std::promise<void>> ended) : m_ended(std::move(ended)) {}
        ~Ended() { m_ended->set_value(); }
        Ended(const Ended&) = delete;
        Ended& operator=(const Ended&) = delete;

    private:
        std::shared_ptr<std::promise<void>> m_ended;
    };

    mutable QMutex m_mutex;
    std::shared_future<void> m_tail;
};
