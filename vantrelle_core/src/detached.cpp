#include "vantrelle/core/detached.h"

#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"

namespace vantrelle {
namespace {
QCoro::Task<> guarded(QCoro::Task<> task, QString what) {
    try {
        co_await std::move(task);
    } catch (...) {
        logLine(what + QStringLiteral(": ") + describeException(std::current_exception()));
    }
}
} // namespace

void startDetached(QCoro::Task<> task, QString what) {
    // The returned task is dropped on purpose; QCoro keeps the frame alive until it ends.
    guarded(std::move(task), std::move(what));
}

} // namespace vantrelle
