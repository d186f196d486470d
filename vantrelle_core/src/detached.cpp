#include "vantrelle/core/detached.h"

#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"

namespace vantrelle {
namespace {
int running = 0;

QCoro::Task<> guarded(QCoro::Task<> task, QString what) {
    ++running;
    struct Done {
        ~Done() { --running; }
    } done;
    try {
        co_await std::move(task);
    } catch (...) {
        logLine(what + QStringLiteral(": ") + describeException(std::current_exception()));
    }
}
} // namespace

int detachedTasksRunning() {
    return running;
}

void startDetached(QCoro::Task<> task, QString what) {
    // The returned task is dropped on purpose; QCoro keeps the frame alive until it ends.
    guarded(std::move(task), std::move(what));
}

} // namespace vantrelle
