#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>

namespace vantrelle::testing {

// Runs the event loop until `task` ends and returns its result or rethrows its
// exception (QCoro's own waitFor swallows exceptions). Fails loudly when the task
// does not end within `limit`, instead of hanging the suite.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;

    auto wrapper = [](QCoro::Task<T> inner, std::optional<Stored>* out, std::exception_ptr* err,
                      bool* finished, QEventLoop* l) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                out->emplace(true);
            } else {
                out->emplace(co_await std::move(inner));
            }
        } catch (...) {
            *err = std::current_exception();
        }
        *finished = true;
        l->quit();
    };
    auto running = wrapper(std::move(task), &result, &error, &done, &loop);
    if (!done) {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(limit);
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Lets the event loop run for a while (timers, sockets, detached coroutines).
inline void spinFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `condition` holds or `limit` passes; returns the condition.
// The limit only guards against a hang: it is generous, so that a loaded machine running
// the sanitizers never reaches it while the behaviour is right. Objects deleted later go
// here too: Qt deletes them only once the loop level that asked has been left, which a
// test body calling processEvents() never does, so a wait for a retired screen to go
// would otherwise depend on the timing of the short nested loops below.
template <typename Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!condition())
            spinFor(std::chrono::milliseconds(1));
    }
    return true;
}

// A point in time a little after something should have happened, as a timer that only
// notes that it fired. Timers fire in the order they are due however late the loop runs,
// so "it ended before the mark passed" holds on a loaded machine; it is an order, not a
// race with the clock.
class TimeMark {
public:
    explicit TimeMark(std::chrono::milliseconds after) {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_passed = true; });
        m_timer.start(after);
    }
    bool passed() const { return m_passed; }

private:
    QTimer m_timer;
    bool m_passed = false;
};

} // namespace vantrelle::testing

#include <QByteArray>
#include <QString>
#include <ostream>

// Readable gtest failure messages for Qt's string types.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << "hex:" << bytes.toHex(' ').toStdString();
}
