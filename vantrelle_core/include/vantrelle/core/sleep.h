#pragma once

#include <QTimer>
#include <chrono>
#include <coroutine>
#include <qcoro/qcorotask.h>

namespace vantrelle {

namespace detail {
struct PreciseSleepAwaiter {
    std::chrono::milliseconds duration;

    bool await_ready() const noexcept { return duration.count() <= 0; }
    void await_suspend(std::coroutine_handle<> handle) const {
        auto* timer = new QTimer;
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, [timer, handle] {
            timer->deleteLater(); // not inside its own signal
            handle.resume();
        });
        timer->start(duration);
    }
    void await_resume() const noexcept {}
};
} // namespace detail

// Waits at least `duration`. QCoro::sleepFor uses a coarse timer, which may wake up to 5 %
// early; pauses the user can see ("not before 250 ms") use this one.
inline QCoro::Task<> preciseSleep(std::chrono::milliseconds duration) {
    const detail::PreciseSleepAwaiter awaiter{duration}; // GCC 12: no braced temporary in co_await
    co_await awaiter;
}

} // namespace vantrelle
