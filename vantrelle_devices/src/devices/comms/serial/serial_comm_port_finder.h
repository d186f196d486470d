#pragma once

#include "devices/comms/comm_port_finder.h"
#include "devices/comms/serial/serial_scan_policy.h"

#include <memory>

namespace vantrelle::devices {

// The machine's serial ports that the policy lets us open, in the library's order. The
// others are only listed (their kind and USB identifiers are read without opening them).
class SerialCommPortFinder : public CommPortFinder {
public:
    // Without a policy: a pad's USB ports only.
    explicit SerialCommPortFinder(std::shared_ptr<SerialScanPolicy> policy = nullptr);

    // Shared with whoever changes the choice; read when each scan starts.
    const std::shared_ptr<SerialScanPolicy>& policy() const { return m_policy; }

    QCoro::Task<std::vector<CommPortPtr>> findConnectedPorts() override;
    QCoro::Task<PortListing> listPorts() override;

private:
    const std::shared_ptr<SerialScanPolicy> m_policy;
};

} // namespace vantrelle::devices
