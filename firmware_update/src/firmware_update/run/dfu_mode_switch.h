#pragma once

#include "dfu_device.h"
#include "devices/stepbox/stepbox_device.h"

#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vantrelle::firmware {

// How long a pad takes to come up in its bootloader after the jump.
inline constexpr std::chrono::milliseconds kBootloaderWait{2000};

// Sends `pad` into its bootloader and finds it among the devices in DFU mode: lists them,
// opens the pad, sends the jump, waits once, lists them again and takes the first new
// device at alternate setting 0 (one whose every field differs from all earlier ones).
// The pad is closed again in every case. Fails with "Failed to jump into DFU mode" when
// no new device shows up.
QCoro::Task<std::shared_ptr<const dfulink::DfuDevice>>
switchToDfuMode(std::shared_ptr<devices::StepboxDevice> pad,
                std::chrono::milliseconds wait = kBootloaderWait);

} // namespace vantrelle::firmware
