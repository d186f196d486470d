#pragma once

#include "devices/models/device_type.h"
#include "devices/models/online_version.h"
#include "vantrelle/core/cubit.h"

#include <QList>
#include <optional>

namespace vantrelle::firmware {

struct OnlineVersionSelectState {
    // The releases offered for `deviceType` (all of them when it is none).
    QList<devices::OnlineVersion> versions;
    std::optional<devices::DeviceType> deviceType;
    std::optional<devices::OnlineVersion> version;

    // The offered list follows from the type, so it takes no part in equality.
    bool operator==(const OnlineVersionSelectState& other) const {
        return deviceType == other.deviceType && version == other.version;
    }
};

// The online release chosen for the update, among those of one device type.
class OnlineVersionSelectCubit : public Cubit<OnlineVersionSelectState> {
    Q_OBJECT
public:
    OnlineVersionSelectCubit(std::optional<devices::DeviceType> deviceType,
                             QList<devices::OnlineVersion> versions, QObject* parent = nullptr);

    // The releases of `type` with its latest one chosen; every release when none.
    void selectType(std::optional<devices::DeviceType> type);
    // Chooses `version` and narrows the offer to its type; none chooses the latest
    // release of the current type again.
    void selectVersion(std::optional<devices::OnlineVersion> version);

private:
    // The releases of `type` (all when none) with the first latest one chosen.
    static OnlineVersionSelectState stateFor(const QList<devices::OnlineVersion>& all,
                                             std::optional<devices::DeviceType> type);

    const QList<devices::OnlineVersion> m_all;
};

} // namespace vantrelle::firmware
