/*
 * Each helper coroutine wraps one blockingCall, and runTask drives it to its result, so the tests
 * can check which thread ran the call, which thread the coroutine resumed on, whether a thrown
 * exception came back out, and whether the event loop kept turning meanwhile.
 */
#include "run_task.h"
#include "vantrelle/core/blocking_call.h"
#include "vantrelle/core/errors.h"

#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using vantrelle::blockingCall;
using vantrelle::testing::runTask;

namespace {
QCoro::Task<QThread*> threadOfCall() {
    co_return co_await blockingCall([] { return QThread::currentThread(); });
}

// The thread read after the co_await shows where the coroutine resumed. It must be the test's own
// thread, unlike the thread seen inside the call.
QCoro::Task<QThread*> threadAfterCall() {
    co_await blockingCall([] {});
    co_return QThread::currentThread();
}

QCoro::Task<int> failingCall() {
    co_return co_await blockingCall([]() -> int {
        throw vantrelle::GenericException(QStringLiteral("the device said no"));
    });
}

QCoro::Task<int> slowCall(std::chrono::milliseconds duration) {
    co_return co_await blockingCall([duration] {
        std::this_thread::sleep_for(duration);
        return 7;
    });
}
} // namespace

TEST(BlockingCall, RunsElsewhereAndComesBackToTheCallersThread) {
    EXPECT_NE(runTask(threadOfCall()), QThread::currentThread());
    EXPECT_EQ(runTask(threadAfterCall()), QThread::currentThread());
}

TEST(BlockingCall, HandsBackTheCallsExceptionUnchanged) {
    try {
        runTask(failingCall());
        FAIL() << "no exception";
    } catch (const vantrelle::GenericException& error) {
        // The text matches the exception's own toString, so the object thrown on the other thread
        // reached this catch as the same type.
        EXPECT_EQ(error.toString(), QStringLiteral("Exception: the device said no"));
    }
}

// The point of it all: while a call holds its thread for a second, the UI thread's timers
// keep their rate.
TEST(BlockingCall, TheEventLoopKeepsTurningWhileTheCallBlocks) {
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20ms);
    EXPECT_EQ(runTask(slowCall(1000ms)), 7);
    // About 50 ticks; a blocked loop would have managed one.
    EXPECT_GE(ticks, 10);
}
