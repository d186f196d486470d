/*
 * Decodes the identity reply at fixed offsets: the lead byte at 0, the type at 1, a 32-bit serial
 * number over bytes 2 to 5, then major 6, minor 7 and a 16-bit patch at 8.
 */
#include "devices/get_identity_command.h"

#include "devices/utils/bytes.h"

namespace vantrelle::devices {

GetIdentityResponse GetIdentityResponse::decode(const QByteArray& payload) {
    const ByteReader in(payload);
    GetIdentityResponse response;
    response.leadByte = in.u8(0);
    // Only the value 1 maps to stepbox; every other type byte becomes unknown.
    response.deviceType = in.u8(1) == 1 ? DeviceType::stepbox : DeviceType::unknown;
    response.serialNumber = in.u32(2);
    response.version = LocalVersion(in.u8(6), in.u8(7), in.u16(8));
    return response;
}

} // namespace vantrelle::devices
