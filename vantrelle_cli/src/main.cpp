// vantrelle-cli: the pads from a terminal. Everything runs as coroutines on the event
// loop; the top-level task ends the loop with the command's exit code.

#include "arguments.h"
#include "commands.h"
#include "output.h"
#include "render.h"
#include "vantrelle/core/stop_signal.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <csignal>
#include <qcoro/qcorotimer.h>

namespace {

QCoro::Task<> runAndExit(vantrelle::cli::Invocation invocation, vantrelle::StopSignal* stop) {
    const bool usedNetwork = invocation.needs().network;
    const int exitCode = co_await vantrelle::cli::runInvocation(std::move(invocation), stop);
    if (usedNetwork) {
        // Qt closes a TLS connection over a few more turns of the loop, partly on its own
        // network thread; leaving at once cuts that short and strands OpenSSL's state.
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    }
    // A port that never answered may still have its read waiting out the reply limit (the
    // command gave up on it at the same limit, a moment earlier): let such work end rather
    // than cut it off, but never hold the exit for long.
    QElapsedTimer grace;
    grace.start();
    while (vantrelle::detachedTasksRunning() > 1 && grace.elapsed() < 2000)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    QCoreApplication::exit(exitCode);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantrelle-cli"));
    QCoreApplication::setApplicationVersion(vantrelle::cli::programVersion());

    auto parsed = vantrelle::cli::parseArguments(QCoreApplication::arguments());
    if (const auto* immediate = std::get_if<vantrelle::cli::ImmediateExit>(&parsed)) {
        if (immediate->exitCode == vantrelle::cli::kExitSuccess)
            vantrelle::cli::Output::out(immediate->text);
        else
            vantrelle::cli::Output::err(immediate->text);
        return immediate->exitCode;
    }
    auto invocation = std::get<vantrelle::cli::Invocation>(std::move(parsed));

    // Standard output carries the command's result alone (a script may parse it); the
    // stack's diagnostic lines, such as a port that did not answer, go to standard error,
    // one line each.
    vantrelle::ScopedLogSink toStderr(
        [](const QString& line) {
            vantrelle::cli::Output::err(
                vantrelle::cli::escapeControls(vantrelle::cli::oneLine(line)) + QLatin1Char('\n'));
        });
    // A closed pipe shows up as a failed write, which a watch takes as its end.
    std::signal(SIGPIPE, SIG_IGN);

    vantrelle::StopSignal stop;
    // A watch closes its pad when stopped, and so does an overlay; a flash lets its write
    // end first.
    if (invocation.needs().catchStop && !stop.install())
        vantrelle::cli::Output::err(
            QStringLiteral("vantrelle-cli: cannot catch SIGINT/SIGTERM; the device is not "
                           "closed cleanly when interrupted\n"));

    QTimer::singleShot(0, &app, [&invocation, &stop] {
        vantrelle::startDetached(runAndExit(std::move(invocation), &stop),
                                 QStringLiteral("vantrelle-cli"));
    });
    const int exitCode = app.exec();
    // Network replies, their managers and TLS sockets go away through deleteLater; leave
    // nothing half torn down for the process exit to cut off.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return exitCode;
}
