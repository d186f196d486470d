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
    // The run reports through a guard and never touches the holder otherwise.
    QPointer<UpdateCubit> self(this);
    co_await runUpdate(m_request, [self](UpdateState next) {
        if (self)
            self->safeEmit(std::move(next));
    });
}

} // namespace vantrelle::firmware
