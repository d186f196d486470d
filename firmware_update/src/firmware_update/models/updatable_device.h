#pragma once

#include "dfu_device.h"
#include "devices/stepbox/stepbox_device.h"

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <variant>

namespace vantrelle::firmware {

// A pad reached over the packet protocol; the update switches it into DFU mode first.
struct VantrelleUpdatableDevice {
    std::shared_ptr<devices::StepboxDevice> device;
    // Fixed when made: "Stepbox / " and the alias the pad had then.
    QString name;

    // Opens the pad, reads its alias and closes it again (also when the read fails; the
    // failure is passed on after the close).
    static QCoro::Task<VantrelleUpdatableDevice>
    fromDevice(std::shared_ptr<devices::StepboxDevice> device);

    // Two scans give two objects for one pad; its port name is what identifies it.
    bool operator==(const VantrelleUpdatableDevice& other) const;
};

// A device already in DFU mode, as the DFU utility listed it.
struct DfuUpdatableDevice {
    std::shared_ptr<const dfulink::DfuDevice> device;

    // "DFU Device [0483:df11] ALT: 0"
    QString name() const;

    bool operator==(const DfuUpdatableDevice& other) const;
};

using UpdatableDevice = std::variant<VantrelleUpdatableDevice, DfuUpdatableDevice>;

// The text the device chooser shows.
QString nameOf(const UpdatableDevice& device);

} // namespace vantrelle::firmware
