/*
 * Loads the whole online release catalogue from the repository into a three-way state: in
 * progress, loaded or failed. A fetch starts at construction and again on each fetch call. The
 * loaded state finds the latest release of a device type by taking the first release of that type
 * in catalogue order. It then answers whether a pad's version has reached that release.
 */
#include "firmware_update/state/online_versions_cubit.h"

#include "devices/repository/firmware_repository.h"
#include "vantrelle/core/detached.h"
#include "vantrelle/core/errors.h"
#include "vantrelle/core/log.h"

#include <QPointer>

namespace vantrelle::firmware {

std::optional<devices::OnlineVersion>
OnlineVersionsLoadSuccess::getLatestVersion(devices::DeviceType type) const {
    // The first match counts as the latest, because the catalogue lists each entry's latest
    // release first. Later releases of the same type are never looked at.
    for (const devices::OnlineVersion& version : versions)
        if (version.deviceType == type)
            return version;
    return std::nullopt;
}

std::optional<bool> OnlineVersionsLoadSuccess::isLatestVersion(
    devices::DeviceType type, const devices::Version& version) const {
    const std::optional<devices::OnlineVersion> latest = getLatestVersion(type);
    if (!latest)
        return std::nullopt;
    // Plain version order: the catalogue's grouping rules do not apply to a pad's version.
    return latest->Version::compareTo(version) <= 0;
}

OnlineVersionsCubit::OnlineVersionsCubit(std::shared_ptr<devices::FirmwareRepository> repository,
                                         QObject* parent)
    : Cubit(OnlineVersionsLoadInProgress{}, parent), m_repository(std::move(repository)) {
    startDetached(fetch(), QStringLiteral("Online firmware versions"));
}

QCoro::Task<> OnlineVersionsCubit::fetch() {
    // The coroutine may outlive the holder. The guard skips the final emit once the holder is
    // deleted, and the local repository copy keeps the repository alive meanwhile.
    QPointer<OnlineVersionsCubit> self(this);
    const auto repository = m_repository;
    // A repeated fetch shows loading again until its result arrives.
    safeEmit(OnlineVersionsLoadInProgress{});
    OnlineVersionsState next = OnlineVersionsLoadInProgress{};
    // Only a RecoverableError becomes the failure state; its own text follows the fixed prefix.
    // Any other exception leaves the coroutine.
    try {
        auto versions = co_await repository->getOnlineVersions(); // not inside braces: GCC 12
        next = OnlineVersionsLoadSuccess{std::move(versions)};
    } catch (const RecoverableError& error) {
        logLine(error.toString());
        next = OnlineVersionsLoadFailure{QStringLiteral("Failed to load online versions: ") +
                                         error.toString()};
    }
    if (self)
        self->safeEmit(std::move(next));
}

} // namespace vantrelle::firmware
