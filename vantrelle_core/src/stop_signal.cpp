#include "vantrelle/core/stop_signal.h"

#include <csignal>
#include <qcoro/qcorosignal.h>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vantrelle {

#ifdef Q_OS_UNIX
namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

StopSignal::StopSignal() = default;

StopSignal::~StopSignal() {
    if (!m_notifier)
        return;
    // Back to the default handling before the pipe goes: a late signal must not write to
    // a descriptor that may have been reused by then.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

bool StopSignal::install() {
    if (m_notifier)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return false;
    // A burst of signals must never block the handler on a full pipe.
    ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &StopSignal::onReadable);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void StopSignal::onReadable() {
    char bytes[16];
    [[maybe_unused]] const auto ignored = ::read(g_pipe[0], bytes, sizeof bytes);
    m_requested = true;
    emit stopRequested();
}

#else
StopSignal::StopSignal() = default;
StopSignal::~StopSignal() = default;
bool StopSignal::install() {
    return false;
}
void StopSignal::onReadable() {}
#endif

QCoro::Task<> StopSignal::sleep(std::chrono::milliseconds duration) {
    if (m_requested || duration.count() <= 0)
        co_return;
    co_await qCoro(this, &StopSignal::stopRequested, duration);
}

} // namespace vantrelle
