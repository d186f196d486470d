/*
 * Keeps the catalogue's latest firmware versions as a state: in progress, success with the list,
 * or failure with a message. The constructor starts a load at once. Each load emits in-progress,
 * awaits the repository, then emits success or failure. A QPointer guards the last emit in case
 * the cubit is destroyed during the wait. LatestVersionLoadSuccess answers lookups by device type
 * with a linear scan that returns the first match.
 */
#include "console/device_list/state/latest_version_cubit.h"

#include "devices/repository/firmware_repository.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/errors.h"

#include <QPointer>

namespace vantrelle::console {

std::optional<devices::OnlineVersion>
LatestVersionLoadSuccess::getLatestVersion(devices::DeviceType type) const {
    for (const auto& version : versions)
        if (version.deviceType == type)
            return version;
    return std::nullopt;
}

std::optional<bool>
LatestVersionLoadSuccess::isLatestVersion(devices::DeviceType type,
                                          const devices::LocalVersion& version) const {
    const auto latest = getLatestVersion(type);
    if (!latest)
        return std::nullopt;
    // Plain version order: the catalogue's own ordering rules do not apply to a pad.
    return latest->Version::compareTo(version) <= 0;
}

LatestVersionCubit::LatestVersionCubit(std::shared_ptr<devices::FirmwareRepository> repository,
                                       QObject* parent)
    : Cubit(LatestVersionLoadInProgress{}, parent), m_repository(std::move(repository)) {
    reload();
}

void LatestVersionCubit::reload() {
    startDetached(load(), QStringLiteral("Latest firmware lookup"));
}

QCoro::Task<> LatestVersionCubit::load() {
    QPointer<LatestVersionCubit> self(this);
    safeEmit(LatestVersionLoadInProgress{});
    // A local copy of the shared pointer keeps the repository alive across the suspension, even if
    // the cubit goes away.
    const auto repository = m_repository;
    LatestVersionState next = LatestVersionLoadInProgress{};
    try {
        auto versions = co_await repository->getLatestVersions(); // not inside braces: GCC 12
        next = LatestVersionLoadSuccess{std::move(versions)};
    } catch (...) {
        next = LatestVersionLoadFailure{vantrelle::describeException(std::current_exception())};
    }
    // After the await, this may already be destroyed; only the guarded pointer is used.
    if (self)
        self->safeEmit(std::move(next));
}

} // namespace vantrelle::console
