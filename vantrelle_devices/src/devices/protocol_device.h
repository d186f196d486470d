#pragma once

#include "devices/device.h"
#include "devices/models/device_type.h"
#include "devices/models/local_version.h"
#include "devices/protocol/protocol.h"

namespace vantrelle::devices {

// A device reached through a command engine; id, opening and closing are the engine's.
// Virtual base: a Stepbox is both a ProtocolDevice and a StepboxDevice.
class ProtocolDevice : public virtual Device {
public:
    ProtocolDevice(ProtocolPtr protocol, DeviceType deviceType, std::uint32_t serialNumber,
                   LocalVersion version)
        : m_protocol(std::move(protocol)), m_deviceType(deviceType), m_serialNumber(serialNumber),
          m_version(version) {}

    const ProtocolPtr& protocol() const { return m_protocol; }
    DeviceType deviceType() const { return m_deviceType; }
    std::uint32_t serialNumber() const { return m_serialNumber; }
    const LocalVersion& version() const { return m_version; }

    QString id() const override { return m_protocol->id(); }
    bool isOpen() const override { return m_protocol->isOpen(); }
    QCoro::Task<bool> open() override { return m_protocol->open(); }
    QCoro::Task<bool> close() override { return m_protocol->close(); }
    ConnectionMethod connectionMethod() const override { return m_protocol->connectionMethod(); }

private:
    const ProtocolPtr m_protocol;
    const DeviceType m_deviceType;
    const std::uint32_t m_serialNumber;
    const LocalVersion m_version;
};

// Something answered the identify command but is not a pad we know.
class UnknownDevice : public ProtocolDevice {
public:
    UnknownDevice(ProtocolPtr protocol, std::uint32_t serialNumber, LocalVersion version)
        : ProtocolDevice(std::move(protocol), DeviceType::unknown, serialNumber, version) {}

    bool isUpdatable() const override { return false; }
};

} // namespace vantrelle::devices
