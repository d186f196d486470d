/*
 * Decides whether a background reader may queue a command now; a device without a protocol engine
 * is never held back.
 */
#include "devices/background_read_gate.h"

#include "devices/protocol_device.h"

namespace vantrelle::devices {

bool BackgroundReadGate::mayQueueCommand(const StepboxDevice& device) {
    const auto* protocolDevice = dynamic_cast<const ProtocolDevice*>(&device);
    if (!protocolDevice)
        return true;
    const Protocol& protocol = *protocolDevice->protocol();
    if (m_exchangeMayRun) {
        if (protocol.isProcessing())
            return false;
        // The engine was seen idle, so the timed-out exchange has ended.
        m_exchangeMayRun = false;
    }
    return protocol.queueSize() == 0;
}

} // namespace vantrelle::devices
