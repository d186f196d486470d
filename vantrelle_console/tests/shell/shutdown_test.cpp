// The program's end once its window has closed. Each test runs the application's own loop
// (QCoreApplication::exec), which quitOnceIdle() ends.
#include "console/app/shutdown.h"
#include "network_threads.h"
#include "devices/repository/https_get.h"
#include "run_task.h"
#include "vantrelle/core/completer.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/log.h"

#include <QApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;
using namespace vantrelle::console;
using vantrelle::testing::spinUntil;

namespace {
QCoro::Task<> pause(std::chrono::milliseconds duration, bool* ended) {
    co_await QCoro::sleepFor(duration);
    *ended = true;
}

QCoro::Task<> fetch(QUrl url) {
    co_await vantrelle::devices::httpsGet(url, QSslConfiguration::defaultConfiguration(), 1024);
}

using Release = vantrelle::Completer<bool>;
QCoro::Task<> waitFor(std::shared_ptr<Release> release) {
    co_await release->waitUntil(std::chrono::steady_clock::now() + 1h, [] {
        return std::make_exception_ptr(vantrelle::TimeoutException(QStringLiteral("never")));
    });
}
} // namespace

// The window goes, a catalogue request that would hang is cancelled, detached work runs to
// its end, and only then the loop ends.
TEST(Shutdown, TheLoopEndsOnceTheWorkInFlightHasEnded) {
    QTcpServer hanging; // accepts and never answers, like a catalogue host that stalls
    ASSERT_TRUE(hanging.listen(QHostAddress::LocalHost, 0));
    QStringList log;
    vantrelle::ScopedLogSink sink([&](const QString& line) { log << line; });
    bool refreshEnded = false;
    vantrelle::startDetached(pause(300ms, &refreshEnded), QStringLiteral("Refresh"));
    vantrelle::startDetached(
        fetch(QUrl(QStringLiteral("https://127.0.0.1:%1/firmwares.json").arg(hanging.serverPort()))),
        QStringLiteral("Catalogue"));
    ASSERT_TRUE(spinUntil([&] { return hanging.hasPendingConnections(); }));

    auto window = std::make_unique<QWidget>();
    window->show();
    const QPointer<QWidget> watched = window.get();
    QTimer::singleShot(0, [&window] { quitOnceIdle(std::move(window)); });
    QCoreApplication::exec();

    EXPECT_TRUE(refreshEnded);
    EXPECT_EQ(vantrelle::detachedTasksRunning(), 0);
    EXPECT_TRUE(watched.isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Catalogue: NetworkException: Operation canceled")))
        << log.join('\n').toStdString();
    EXPECT_TRUE(vantrelle::testing::waitForNetworkThreadsToEnd());
}

// Work that does not end keeps the program no longer than the limit, and says so.
TEST(Shutdown, WorkThatHangsDoesNotKeepTheProgramBeyondTheLimit) {
    QStringList log;
    vantrelle::ScopedLogSink sink([&](const QString& line) { log << line; });
    auto release = std::make_shared<Release>();
    vantrelle::startDetached(waitFor(release), QStringLiteral("Stuck"));

    QTimer::singleShot(0, [] { quitOnceIdle(nullptr, 200ms); });
    QCoreApplication::exec();

    EXPECT_EQ(vantrelle::detachedTasksRunning(), 1);
    EXPECT_EQ(log, QStringList{QStringLiteral("Leaving with 1 unfinished background task(s)")});
    release->complete(true); // the test itself leaves nothing behind
    EXPECT_TRUE(spinUntil([] { return vantrelle::detachedTasksRunning() == 0; }));
}
