#pragma once

#include "dfu_device.h"

#include <QList>
#include <memory>
#include <qcoro/qcorotask.h>

namespace dfulink {

using DfuDeviceList = QList<std::shared_ptr<const DfuDevice>>;

// The installed way of reaching devices in DFU mode. Start-up installs one
// implementation before anything else runs; it stays until the process ends.
class DfuPlatform {
public:
    virtual ~DfuPlatform();

    // The devices in the order the utility printed them; an empty list is no error.
    virtual QCoro::Task<DfuDeviceList> getDevices() = 0;

    // Throws std::logic_error when nothing was installed: that is a start-up bug, not
    // something a screen should turn into a failure state.
    static std::shared_ptr<DfuPlatform> instance();
    // False when no platform could be installed at start-up (its plug-in did not load).
    static bool isInstalled();
    static void setInstance(std::shared_ptr<DfuPlatform> platform);
};

// The entry the rest of the program uses.
class Dfu {
public:
    static QCoro::Task<DfuDeviceList> getDevices();
};

} // namespace dfulink
