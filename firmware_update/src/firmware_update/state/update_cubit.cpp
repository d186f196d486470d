#include "firmware_update/state/update_cubit.h"

#include <QPointer>

namespace vantrelle::firmware {

UpdateCubit::UpdateCubit(UpdatableDevice device, UpdateMode mode, std::optional<QString> file,
                         std::optional<devices::OnlineVersion> onlineVersion,
                         UpdateSettings settings, QObject* parent)
    : Cubit(UpdateIdle{}, parent),
      m_request{std::move(device), mode, std::move(file), std::move(onlineVersion),
                std::move(settings)} {}

QCoro::Task<> UpdateCubit::start() {
    if (m_started || isClosed() || !std::holds_alternative<UpdateIdle>(state()))
        co_return;
    m_started = true;
    co_await run();
}

bool UpdateCubit::canGoOnWithoutBackup() const {
    const auto* failed = std::get_if<UpdateFailed>(&state());
    return failed && failed->backupFailed && !m_request.settings.skipBackup && !isClosed();
}

QCoro::Task<> UpdateCubit::goOnWithoutBackup() {
    if (!canGoOnWithoutBackup())
        co_return;
    m_request.settings.skipBackup = true;
    safeEmit(UpdateIdle{});
    co_await run();
}

QCoro::Task<> UpdateCubit::run() {
    // The run reports through a guard and never touches the holder otherwise. (Both
    // arguments are named first: GCC 12 mishandles a lambda converted to std::function
    // inside a co_await expression, and the run's copy lost its hold on the guard.)
    const QPointer<UpdateCubit> self(this);
    const std::function<void(UpdateState)> publish = [self](UpdateState next) {
        if (self)
            self->safeEmit(std::move(next));
    };
    const UpdateRequest request = m_request;
    co_await runUpdate(request, publish);
}

} // namespace vantrelle::firmware
