#pragma once

#include "console/common/cubit.h"
#include "devices/models/local_version.h"
#include "devices/models/online_version.h"

#include <QList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace vantrelle::devices {
class FirmwareRepository;
}

namespace vantrelle::console {

struct LatestVersionLoadInProgress {
    bool operator==(const LatestVersionLoadInProgress&) const = default;
};

struct LatestVersionLoadSuccess {
    QList<devices::OnlineVersion> versions; // the ones the catalogue marks as latest
    bool operator==(const LatestVersionLoadSuccess&) const = default;

    std::optional<devices::OnlineVersion> getLatestVersion(devices::DeviceType type) const;
    // Nothing when the catalogue has no latest version for `type`; otherwise whether
    // `version` is at least the latest one.
    std::optional<bool> isLatestVersion(devices::DeviceType type,
                                        const devices::LocalVersion& version) const;
};

struct LatestVersionLoadFailure {
    QString message;
    bool operator==(const LatestVersionLoadFailure&) const = default;
};

using LatestVersionState =
    std::variant<LatestVersionLoadInProgress, LatestVersionLoadSuccess, LatestVersionLoadFailure>;

// The newest firmware of each device type, fetched once while the list is shown.
class LatestVersionCubit : public Cubit<LatestVersionState> {
    Q_OBJECT
public:
    explicit LatestVersionCubit(std::shared_ptr<devices::FirmwareRepository> repository,
                                QObject* parent = nullptr);

    void reload();

private:
    QCoro::Task<> load();

    const std::shared_ptr<devices::FirmwareRepository> m_repository;
};

} // namespace vantrelle::console
