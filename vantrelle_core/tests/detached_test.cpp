/*
 * Checks that startDetached writes the exception of a task nobody awaits to the log, prefixed by
 * the given label. The sink collects the lines, and the test spins the event loop until both have
 * arrived.
 */
#include "run_task.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {
QCoro::Task<> failLater(QString text) {
    co_await QCoro::sleepFor(5ms);
    throw vantrelle::GenericException(text);
}

QCoro::Task<> failWithLogicError() {
    co_await QCoro::sleepFor(1ms);
    throw std::logic_error("broken invariant");
}
} // namespace

TEST(StartDetached, ExceptionsOfUnawaitedTasksReachTheLog) {
    QStringList lines;
    vantrelle::ScopedLogSink sink([&](const QString& line) { lines << line; });
    vantrelle::startDetached(failLater(QStringLiteral("pad went away")), QStringLiteral("Refresh"));
    vantrelle::startDetached(failWithLogicError(), QStringLiteral("Checker"));
    ASSERT_TRUE(vantrelle::testing::spinUntil([&] { return lines.size() == 2; }));
    // The logic error comes first because its task sleeps 1 ms against 5 ms. A plain
    // std::exception shows only its what() text.
    EXPECT_EQ(lines.at(0), QStringLiteral("Checker: broken invariant"));
    EXPECT_EQ(lines.at(1), QStringLiteral("Refresh: Exception: pad went away"));
}
