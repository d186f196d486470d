#include "devices/protocol_device_finder.h"

#include "devices/get_identity_command.h"
#include "devices/stepbox/stepbox_device_impl.h"
#include "devices/unknown_device.h"
#include "vantrelle/core/log.h"

namespace vantrelle::devices {

QCoro::Task<std::vector<DevicePtr>> ProtocolDeviceFinder::findAvailableDevices() {
    DeviceScan found = co_await scan();
    co_return std::move(found.devices);
}

QCoro::Task<DeviceScan> ProtocolDeviceFinder::scan() {
    const auto manager = m_commPortManager; // nothing of `this` is touched after a wait
    const auto ports = co_await manager->findConnectedPorts();

    DeviceScan result;
    // Strictly one port after the other: a pad must never see two probes at once.
    for (const auto& port : ports) {
        if (port->isOpen())
            continue; // somebody is using it; probing would disturb them
        try {
            result.devices.push_back(co_await identify(Protocol::create(port)));
        } catch (const RecoverableError& error) {
            logLine(QStringLiteral("Failed to identify device on port ") + port->name() +
                    QStringLiteral(": ") + error.toString());
            if (port->accessRefused())
                result.refusedPorts.append(port->id());
        }
    }
    co_return result;
}

QCoro::Task<DevicePtr> ProtocolDeviceFinder::identify(ProtocolPtr protocol) {
    if (!co_await protocol->open())
        throw GenericException(QStringLiteral("Failed to open communication with the device!"));

    DevicePtr device;
    std::exception_ptr failure;
    try {
        const Ack ack = co_await protocol->send(GetIdentityCommand());
        const auto identity = GetIdentityResponse::decode(ack.payload());
        if (identity.deviceType == DeviceType::stepbox)
            device = std::make_shared<StepboxDeviceImpl>(protocol, identity.serialNumber,
                                                         identity.version);
        else
            device =
                std::make_shared<UnknownDevice>(protocol, identity.serialNumber, identity.version);
    } catch (...) {
        failure = std::current_exception();
    }
    // Closed on success and failure alike: the caller opens the device again when it
    // wants to talk to it.
    co_await protocol->close();
    if (failure)
        std::rethrow_exception(failure);
    co_return device;
}

} // namespace vantrelle::devices
