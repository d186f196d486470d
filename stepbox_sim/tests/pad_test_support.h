/*
 * Helpers shared by the pad simulator tests. They build little-endian command payloads and framed
 * commands, and read floats and 16-bit values back out of answers. They also make sample threshold
 * curves and decode a curve answer laid out as two hysteresis floats, a point count byte and then
 * position/force float pairs. PrintTo lets gtest print a ThresholdCurve in failure messages.
 */
#pragma once

#include "devices/protocol/command.h"
#include "devices/protocol/packet.h"
#include "sim/pad_config.h"

#include <QByteArray>
#include <QtEndian>
#include <bit>
#include <initializer_list>
#include <ostream>

namespace vantrelle::sim {
// gtest finds this through argument-dependent lookup because it sits in the curve's own namespace,
// so failing comparisons of curves print readable values.
inline void PrintTo(const ThresholdCurve& curve, std::ostream* os) {
    *os << "{bottom " << curve.bottomHysteresis << ", top " << curve.topHysteresis << ", points";
    for (const CurvePoint& p : curve.points)
        *os << " (" << p.position << ", " << p.force << ")";
    *os << "}";
}
} // namespace vantrelle::sim

namespace vantrelle::sim::testing {

// Each int is cut down to a char, so values above 127 still land as the intended byte: 200 becomes
// the byte 0xC8.
inline QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

inline void appendF32(QByteArray& out, float value) {
    char raw[4];
    // The float's bit pattern is reinterpreted as an integer and written low byte first, the same
    // layout f32At reads back.
    qToLittleEndian(std::bit_cast<quint32>(value), raw);
    out.append(raw, 4);
}

inline float f32At(const QByteArray& payload, int offset) {
    return std::bit_cast<float>(qFromLittleEndian<quint32>(payload.constData() + offset));
}

inline quint16 u16At(const QByteArray& payload, int offset) {
    return qFromLittleEndian<quint16>(payload.constData() + offset);
}

// The payload of the add and move commands.
inline QByteArray pointPayload(int direction, int index, float position, float force) {
    QByteArray out = bytes({direction, index});
    appendF32(out, position);
    appendF32(out, force);
    // Padded with zeros to a fixed 30 bytes; the two leading bytes and two 4-byte floats fill only
    // the first 10.
    out.resize(30, '\0');
    return out;
}

inline QByteArray commandFrame(int id, QByteArray payload = {}) {
    return devices::encodeCommand(devices::Command(id, payload)).bytes();
}

// A curve of `n` points spread evenly over the whole panel, with a dip in the middle.
inline ThresholdCurve evenCurve(int n, float bottom = 0.04f, float top = 0.06f) {
    ThresholdCurve curve{bottom, top, {}};
    for (int i = 0; i < n; ++i) {
        // With n = 5 the positions are -1, -0.5, 0, 0.5, 1 and the forces 0.5, 0.35, 0.3, 0.35,
        // 0.5; the n == 1 case avoids dividing by zero and puts the single point at 0.
        const float position = n == 1 ? 0.0f : -1.0f + 2.0f * static_cast<float>(i) / (n - 1);
        curve.points.push_back({position, 0.3f + 0.2f * position * position});
    }
    return curve;
}

// Decodes a curve answer payload the way the console does: fields from offset 0.
inline ThresholdCurve decodeCurve(const QByteArray& payload) {
    ThresholdCurve curve{f32At(payload, 0), f32At(payload, 4), {}};
    // The count byte is read unsigned so counts above 127 stay positive; the payload must hold at
    // least 9 + 8 * n bytes.
    const int n = static_cast<quint8>(payload[8]);
    for (int i = 0; i < n; ++i)
        curve.points.push_back({f32At(payload, 9 + 8 * i), f32At(payload, 13 + 8 * i)});
    return curve;
}

} // namespace vantrelle::sim::testing
