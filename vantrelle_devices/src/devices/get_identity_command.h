#pragma once

#include "devices/models/device_type.h"
#include "devices/models/local_version.h"
#include "devices/protocol/command.h"

namespace vantrelle::devices {

class GetIdentityCommand : public Command {
public:
    static constexpr int id = 0x00;
    GetIdentityCommand() : Command(id) {}
};

// Who answered: type, serial number and firmware version.
struct GetIdentityResponse {
    std::uint8_t leadByte = 0; // kept as sent; its meaning is the pad's
    DeviceType deviceType = DeviceType::unknown;
    std::uint32_t serialNumber = 0;
    LocalVersion version{0, 0, 0};

    static GetIdentityResponse decode(const QByteArray& payload);
};

} // namespace vantrelle::devices
