#pragma once

#include "vantrelle/core/errors.h"

#include <QTimer>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vantrelle {

// A one-shot result that one coroutine awaits with a deadline. The producer completes
// it whenever it is ready; a waiter whose deadline passed first gets the error made by
// `onTimeout`, and the late result is kept but nobody sees it.
//
// Like QCoro's own task continuations, the waiter resumes inside complete()/fail(): the
// producer must expect the consumer's code to run (and to queue more work) before the
// call returns. Going through the event loop instead costs a whole extra pass per
// command, which is most of an exchange's time on a fast link.
template <typename T> class Completer : public std::enable_shared_from_this<Completer<T>> {
public:
    using Clock = std::chrono::steady_clock;

    bool isCompleted() const { return m_value.has_value() || m_error; }

    void complete(T value) {
        if (isCompleted())
            return;
        m_value.emplace(std::move(value));
        wakeWaiter();
    }

    void fail(std::exception_ptr error) {
        if (isCompleted())
            return;
        m_error = std::move(error);
        wakeWaiter();
    }

    class Awaiter {
    public:
        Awaiter(std::shared_ptr<Completer> completer, Clock::time_point deadline,
                std::function<std::exception_ptr()> onTimeout)
            : m_completer(std::move(completer)), m_deadline(deadline),
              m_onTimeout(std::move(onTimeout)) {}
        // GCC moves awaiters into the coroutine frame; the timer and the registration
        // with the completer are only set up in await_suspend, after the last move.
        Awaiter(Awaiter&&) noexcept = default;
        Awaiter& operator=(Awaiter&&) = delete;
        ~Awaiter() {
            if (m_completer && m_completer->m_waiter == this)
                m_completer->m_waiter = nullptr;
        }

        bool await_ready() const noexcept { return m_completer->isCompleted(); }

        void await_suspend(std::coroutine_handle<> handle) {
            m_handle = handle;
            m_completer->m_waiter = this;
            m_timer = std::make_unique<QTimer>();
            m_timer->setSingleShot(true);
            m_timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
                m_completer->m_waiter = nullptr;
                m_handle.resume();
            });
            m_timer->start(remaining());
        }

        T await_resume() {
            if (m_completer->m_error)
                std::rethrow_exception(m_completer->m_error);
            if (m_completer->m_value)
                return std::move(*m_completer->m_value);
            std::rethrow_exception(m_onTimeout());
        }

    private:
        friend class Completer;

        std::chrono::milliseconds remaining() const {
            const auto left = m_deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return std::chrono::milliseconds(0);
            // Round up: the waiter must never give up before its deadline.
            return std::chrono::ceil<std::chrono::milliseconds>(left);
        }

        void wake() {
            m_timer->stop();
            m_handle.resume(); // may destroy this awaiter; nothing may follow
        }

        std::shared_ptr<Completer> m_completer;
        Clock::time_point m_deadline;
        std::function<std::exception_ptr()> m_onTimeout;
        std::unique_ptr<QTimer> m_timer;
        std::coroutine_handle<> m_handle;
    };

    // co_await completer->waitUntil(deadline, onTimeout)
    Awaiter waitUntil(Clock::time_point deadline, std::function<std::exception_ptr()> onTimeout) {
        return Awaiter(this->shared_from_this(), deadline, std::move(onTimeout));
    }

private:
    void wakeWaiter() {
        if (m_waiter) {
            auto keepAlive = this->shared_from_this(); // the waiter may drop the last owner
            std::exchange(m_waiter, nullptr)->wake();
        }
    }

    std::optional<T> m_value;
    std::exception_ptr m_error;
    Awaiter* m_waiter = nullptr;
};

} // namespace vantrelle
