/*
 * Completer<int> is a one-shot result slot that a coroutine awaits with a deadline. waitOn waits
 * up to a given limit and passes timeoutError as the exception to raise when the deadline passes.
 * The cases cover a value in time, a timeout, a failure set before anyone waits, and a waiter that
 * destroys the completer while it is being resumed.
 */
#include "run_task.h"
#include "vantrelle/core/completer.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vantrelle::Completer;
using vantrelle::TimeoutException;
using vantrelle::testing::runTask;
using vantrelle::testing::spinFor;

namespace {
std::exception_ptr timeoutError() {
    return std::make_exception_ptr(TimeoutException(QStringLiteral("late")));
}

QCoro::Task<int> waitOn(std::shared_ptr<Completer<int>> completer,
                        std::chrono::milliseconds limit) {
    // The deadline is an absolute steady-clock point, taken from now plus the limit when this
    // coroutine runs.
    co_return co_await completer->waitUntil(std::chrono::steady_clock::now() + limit, timeoutError);
}
} // namespace

TEST(Completer, ValueArrivingBeforeTheDeadlineIsDelivered) {
    auto completer = std::make_shared<Completer<int>>();
    QTimer::singleShot(10ms, [completer] { completer->complete(7); });
    EXPECT_EQ(runTask(waitOn(completer, 100ms)), 7);
}

TEST(Completer, DeadlineFailsTheWaiterNotBeforeItsTime) {
    auto completer = std::make_shared<Completer<int>>();
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(runTask(waitOn(completer, 50ms)), TimeoutException);
    EXPECT_GE(clock.elapsed(), 50);
    // A result after the deadline is accepted quietly and changes nothing.
    completer->complete(1);
    EXPECT_TRUE(completer->isCompleted());
}

TEST(Completer, FailureIsRethrownAndFirstOutcomeWins) {
    auto completer = std::make_shared<Completer<int>>();
    completer->fail(std::make_exception_ptr(vantrelle::GenericException(QStringLiteral("boom"))));
    // fail came first, so this complete(3) is ignored and the wait still rethrows the failure.
    completer->complete(3);
    try {
        runTask(waitOn(completer, 100ms));
        FAIL() << "expected an exception";
    } catch (const vantrelle::RecoverableError& e) {
        EXPECT_EQ(e.toString(), QStringLiteral("Exception: boom"));
    }
}

TEST(Completer, WaiterMayDropTheLastOwnerWhileBeingResumed) {
    bool resumed = false;
    auto waiter = [](std::shared_ptr<Completer<int>>* owner, bool* flag) -> QCoro::Task<> {
        auto completer = *owner;
        const int value =
            co_await completer->waitUntil(std::chrono::steady_clock::now() + 1s, timeoutError);
        owner->reset();
        completer.reset(); // the completer dies while complete() is still on the stack
        *flag = value == 5;
    };
    auto owner = std::make_shared<Completer<int>>();
    std::weak_ptr<Completer<int>> watch = owner;
    // The waiter starts at once and is suspended in waitUntil by the time this returns, holding
    // its own copy of the shared pointer.
    auto task = waiter(&owner, &resumed);
    Completer<int>* raw = owner.get();
    raw->complete(5); // resumes the waiter right here
    EXPECT_TRUE(resumed);
    // Both owners are gone, so the completer was destroyed inside complete() and the test still
    // finished normally.
    EXPECT_TRUE(watch.expired());
}
