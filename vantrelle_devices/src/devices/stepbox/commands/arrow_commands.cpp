/*
 * Builds the request payloads for the arrow curve and state commands and decodes their responses
 * at fixed byte offsets. The add and move commands share one layout: direction byte, index byte,
 * position and force as f32, padded to the frame size. Reads take one direction byte with no
 * padding, and remove sends direction and index padded with zeros.
 */
#include "devices/stepbox/commands/arrow_commands.h"

#include "devices/protocol/packet.h"
#include "devices/utils/bytes.h"

namespace vantrelle::devices {
namespace {
// Shared by add and move: direction, index, position, force, zero-filled to 30 bytes.
QByteArray pointPayload(ArrowDirection direction, ArrowThresholdCurvePoint point, int index) {
    return ByteWriter()
        .u8(directionToByte(direction))
        .u8(static_cast<std::uint32_t>(index))
        .f32(point.position())
        .f32(point.force())
        .padTo(kFramePayloadSize)
        .take();
}
} // namespace

QByteArray GetArrowThresholdCurveCommand::buildPayload(ArrowDirection direction) {
    // A single byte with no padding, unlike the point commands.
    return ByteWriter().u8(directionToByte(direction)).take();
}

QByteArray GetArrowStateCommand::buildPayload(ArrowDirection direction) {
    return ByteWriter().u8(directionToByte(direction)).take();
}

QByteArray AddArrowThresholdPointCommand::buildPayload(ArrowDirection direction,
                                                       ArrowThresholdCurvePoint point, int index) {
    return pointPayload(direction, point, index);
}

QByteArray MoveArrowThresholdPointCommand::buildPayload(ArrowDirection direction,
                                                        ArrowThresholdCurvePoint point, int index) {
    return pointPayload(direction, point, index);
}

QByteArray RemoveArrowThresholdPointCommand::buildPayload(ArrowDirection direction, int index) {
    // Bytes 0 and 1 are direction and index, then zeros to the frame size; there is no point.
    return ByteWriter()
        .u8(directionToByte(direction))
        .u8(static_cast<std::uint32_t>(index))
        .padTo(kFramePayloadSize)
        .take();
}

GetArrowStateResponse GetArrowStateResponse::decode(const QByteArray& payload) {
    const ByteReader in(payload);
    GetArrowStateResponse response;
    // Only bit 0 of byte 0 is read; its other bits are ignored.
    response.state.pressed = (in.u8(0) & 0x01) != 0;
    response.state.position = in.f32(1);
    response.state.force = in.f32(5);
    // The state takes bytes 0 to 12: flags, two f32 values at 1 and 5, and two u16 values at 9 and
    // 11.
    response.state.leftSensor = in.u16(9);
    response.state.rightSensor = in.u16(11);
    return response;
}

GetArrowThresholdCurveResponse GetArrowThresholdCurveResponse::decode(const QByteArray& payload) {
    const ByteReader in(payload);
    GetArrowThresholdCurveResponse response;
    response.curve.bottomHysteresis = in.f32(0);
    response.curve.topHysteresis = in.f32(4);
    // The point count sits after the two hysteresis floats; each point takes 8 bytes from byte 9,
    // so three points end at byte 32 and need a 33-byte payload.
    const int count = in.u8(8);
    response.curve.points.reserve(count);
    for (int i = 0; i < count; ++i)
        response.curve.points.emplace_back(in.f32(9 + 8 * i), in.f32(13 + 8 * i));
    return response;
}

} // namespace vantrelle::devices
