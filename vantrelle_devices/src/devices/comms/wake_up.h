#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace vantrelle::devices {

// Awaitable: resumes once when any watched source fires, or when `limit` has passed.
// `watch` connects the sources inside a private context object; everything it creates
// and connects dies with that context when the wait ends, so only one wake-up happens.
class WakeUp {
public:
    using Watch = std::function<void(QObject* context, std::function<void()> wake)>;

    WakeUp(std::chrono::nanoseconds limit, Watch watch)
        : m_limit(limit), m_watch(std::move(watch)) {}
    WakeUp(WakeUp&&) noexcept = default;
    WakeUp& operator=(WakeUp&&) = delete;

    bool await_ready() const noexcept { return m_limit <= std::chrono::nanoseconds::zero(); }

    void await_suspend(std::coroutine_handle<> handle) {
        m_handle = handle;
        m_context = std::make_unique<QObject>();
        auto wake = [this] {
            if (m_woken)
                return;
            m_woken = true;
            m_handle.resume();
        };
        auto* timer = new QTimer(m_context.get());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, m_context.get(), wake);
        timer->start(std::chrono::ceil<std::chrono::milliseconds>(m_limit));
        if (m_watch)
            m_watch(m_context.get(), wake);
    }

    void await_resume() noexcept {}

private:
    std::chrono::nanoseconds m_limit;
    Watch m_watch;
    std::unique_ptr<QObject> m_context;
    std::coroutine_handle<> m_handle;
    bool m_woken = false;
};

} // namespace vantrelle::devices
