#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <variant>

namespace vantrelle {

// Runs `job` on one of the threads kept for calls that may block (an OS call on a stuck
// device, a file write on a slow disk). Jobs may run in parallel and in any order. The
// threads are never joined: a call that hangs must not hang the program's exit too.
void runOnBlockingThread(std::function<void()> job);

// Work done on another thread comes back to the application's (UI) thread through its
// event queue, which also makes everything the other thread wrote visible there.
// watchApplication(), called on the UI thread before handing work out, makes sure of the
// way back; it is false when there is no application yet.
bool watchApplication();
// From any thread: runs `task` on the application's thread soon. Dropped once the
// application is being destroyed, so work that ends during exit touches nothing gone.
void postToApplicationThread(std::function<void()> task);

namespace detail {

template <typename T> struct BlockingCallState {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
};

template <typename F> class BlockingCallAwaiter {
public:
    using Result = std::invoke_result_t<F&>;

    explicit BlockingCallAwaiter(F call)
        : m_call(std::move(call)), m_state(std::make_shared<BlockingCallState<Result>>()) {}

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle) {
        if (!watchApplication()) {
            // No event loop to come back through: the caller has nothing to keep running.
            runInto(m_call, *m_state);
            return false;
        }
        m_state->waiter = handle;
        runOnBlockingThread([call = std::move(m_call), state = m_state]() mutable {
            runInto(call, *state);
            postToApplicationThread([state] { state->waiter.resume(); });
        });
        return true;
    }

    Result await_resume() {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<Result>)
            return std::move(*m_state->value);
    }

private:
    static void runInto(F& call, BlockingCallState<Result>& state) {
        try {
            if constexpr (std::is_void_v<Result>) {
                call();
                state.value.emplace();
            } else {
                state.value.emplace(call());
            }
        } catch (...) {
            state.error = std::current_exception();
        }
    }

    F m_call;
    std::shared_ptr<BlockingCallState<Result>> m_state;
};

} // namespace detail

// `co_await blockingCall(call)`: runs `call` on a blocking-call thread while the UI
// thread goes on handling events, then resumes the awaiting coroutine on the UI thread
// with the call's result or its exception. Whatever `call` captures is used on the other
// thread: capture values, and let it touch nothing the UI thread may change meanwhile.
// A call that reads a thread's own error state (errno, the last error of a C library)
// must read it inside `call`.
template <typename F> detail::BlockingCallAwaiter<std::decay_t<F>> blockingCall(F&& call) {
    return detail::BlockingCallAwaiter<std::decay_t<F>>(std::forward<F>(call));
}

} // namespace vantrelle
