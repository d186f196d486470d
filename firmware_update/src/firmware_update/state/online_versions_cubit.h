#pragma once

#include "devices/models/device_type.h"
#include "devices/models/online_version.h"
#include "devices/models/version.h"
#include "vantrelle/core/cubit.h"

#include <QList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace vantrelle::devices {
class FirmwareRepository;
}

namespace vantrelle::firmware {

struct OnlineVersionsLoadInProgress {
    bool operator==(const OnlineVersionsLoadInProgress&) const = default;
};

struct OnlineVersionsLoadSuccess {
    // As the catalogue gives them: each device entry's latest release first.
    QList<devices::OnlineVersion> versions;
    bool operator==(const OnlineVersionsLoadSuccess&) const = default;

    std::optional<devices::OnlineVersion> getLatestVersion(devices::DeviceType type) const;
    // None when nothing is offered for `type`; otherwise whether `version` is at least
    // the latest one offered.
    std::optional<bool> isLatestVersion(devices::DeviceType type,
                                        const devices::Version& version) const;
};

struct OnlineVersionsLoadFailure {
    QString message;
    bool operator==(const OnlineVersionsLoadFailure&) const = default;
};

using OnlineVersionsState =
    std::variant<OnlineVersionsLoadInProgress, OnlineVersionsLoadSuccess, OnlineVersionsLoadFailure>;

// Every release the online catalogue offers.
class OnlineVersionsCubit : public Cubit<OnlineVersionsState> {
    Q_OBJECT
public:
    // Fetches at once.
    explicit OnlineVersionsCubit(std::shared_ptr<devices::FirmwareRepository> repository,
                                 QObject* parent = nullptr);

    // Returns once the state is replaced.
    QCoro::Task<> fetch();

private:
    const std::shared_ptr<devices::FirmwareRepository> m_repository;
};

} // namespace vantrelle::firmware
