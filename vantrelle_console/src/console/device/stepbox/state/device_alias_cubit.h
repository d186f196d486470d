#pragma once

#include "console/common/cubit.h"
#include "devices/stepbox/stepbox_device.h"

#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>
#include <variant>

namespace vantrelle::console {

struct DeviceAliasLoadInProgress {
    bool operator==(const DeviceAliasLoadInProgress&) const = default;
};
struct DeviceAliasLoadSuccess {
    QString alias;
    bool operator==(const DeviceAliasLoadSuccess&) const = default;
};
struct DeviceAliasLoadFailure {
    QString message;
    bool operator==(const DeviceAliasLoadFailure&) const = default;
};

using DeviceAliasState =
    std::variant<DeviceAliasLoadInProgress, DeviceAliasLoadSuccess, DeviceAliasLoadFailure>;

// The pad's alias: read when the frame opens, written when the user renames the pad.
class DeviceAliasCubit : public Cubit<DeviceAliasState> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds delay{250};

    explicit DeviceAliasCubit(devices::StepboxDevicePtr device, QObject* parent = nullptr);

    QCoro::Task<> reload();
    // A refused or unanswered write reads the alias back, so the screen shows what the pad
    // really holds.
    QCoro::Task<> changeAlias(QString alias);

private:
    const devices::StepboxDevicePtr m_device;
};

} // namespace vantrelle::console
