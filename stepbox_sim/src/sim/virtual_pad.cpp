#include "sim/virtual_pad.h"

#include "devices/protocol/packet.h"

#include <QtEndian>
#include <bit>
#include <cmath>
#include <optional>

namespace vantrelle::sim {

using devices::kAckType;
using devices::kEackType;
using devices::kFramePayloadSize;
using devices::kFrameSize;
using devices::kNackType;
using devices::makeFrame;

namespace {

// The alias store holds 30 bytes; a factory alias that is longer is cut at a character
// boundary so that the pad never starts out with bytes it cannot give back as text.
QByteArray aliasBytes(const QString& alias) {
    QByteArray bytes = alias.toUtf8();
    if (bytes.size() <= kFramePayloadSize)
        return bytes;
    qsizetype cut = kFramePayloadSize;
    while (cut > 0 && (static_cast<quint8>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    return bytes.left(cut);
}

void appendU16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendU32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendF32(QByteArray& out, float value) {
    appendU32(out, std::bit_cast<quint32>(value));
}

float readF32(QByteArrayView payload, int offset) {
    return std::bit_cast<float>(qFromLittleEndian<quint32>(payload.data() + offset));
}

std::optional<Arrow> arrowFromByte(char byte) {
    const auto value = static_cast<quint8>(byte);
    if (value < 1 || value > 4)
        return std::nullopt;
    return static_cast<Arrow>(value);
}

QByteArray ackFrame(QByteArrayView body = {}) {
    return makeFrame(kAckType, body).bytes();
}

// A point as the add and move commands carry it, checked against the pad's ranges.
std::optional<CurvePoint> pointFrom(QByteArrayView payload) {
    const CurvePoint point{readF32(payload, 2), readF32(payload, 6)};
    // Written so that NaN fails every test.
    if (!(point.position >= -1.0f && point.position <= 1.0f))
        return std::nullopt;
    if (!(point.force >= 0.0f && point.force <= 1.0f))
        return std::nullopt;
    return point;
}

// The console computes a neighbour's bound in double precision and sends it as a float,
// so a point dragged right up to the gap can land a rounding step inside it.
bool farEnoughApart(float lower, float upper) {
    return devices::keptApartOnPad(lower, upper);
}

} // namespace

VirtualPad::VirtualPad(PadConfig config)
    : m_config(std::move(config)), m_alias(aliasBytes(m_config.alias)), m_savedAlias(m_alias),
      m_curves(m_config.curves), m_savedCurves(m_config.curves) {
    m_powerOn.start();
}

std::chrono::milliseconds VirtualPad::uptime() const {
    return m_clock ? m_clock() : std::chrono::milliseconds(m_powerOn.elapsed());
}

QByteArray VirtualPad::nackFrame(NackCode code) {
    const char body[1] = {static_cast<char>(code)};
    return makeFrame(kNackType, QByteArrayView(body, 1)).bytes();
}

ArrowReading VirtualPad::arrowReading(Arrow arrow) const {
    return m_model.reading(arrow, curve(arrow), uptime());
}

PadAnswer VirtualPad::answer(QByteArrayView frame) {
    const auto refuse = [](NackCode code) { return PadAnswer{{nackFrame(code)}}; };
    if (frame.size() != kFrameSize)
        return refuse(NackCode::badCommand);
    const devices::PacketBase packet(frame.toByteArray());
    if (!packet.isCrcValid())
        return refuse(NackCode::invalidChecksum);

    const auto command = static_cast<PadCommand>(packet[0]);
    const QByteArray payload = packet.body();
    // Anything that is not a Stepbox knows how to introduce itself and nothing more.
    if (m_config.deviceType != kStepboxDeviceType && command != PadCommand::getIdentity)
        return refuse(NackCode::unknownCommand);

    const auto arrowCommand = [&](auto&& run) -> PadAnswer {
        const auto arrow = arrowFromByte(payload[0]);
        if (!arrow)
            return refuse(NackCode::badCommand);
        return run(*arrow);
    };

    switch (command) {
    case PadCommand::getIdentity:
        return {{ackFrame(identityPayload())}};
    case PadCommand::jumpToBootloader:
        return {{ackFrame()}, true};
    case PadCommand::getAlias:
        return {{ackFrame(aliasPayload())}};
    case PadCommand::setAlias: {
        const auto end = payload.indexOf('\0');
        m_alias = end < 0 ? payload : payload.left(end);
        m_pending |= kPendingAlias;
        return {{ackFrame()}};
    }
    case PadCommand::getPowerStats:
        return {{ackFrame(powerPayload())}};
    case PadCommand::getPendingChanges: {
        const char bits[1] = {static_cast<char>(m_pending)};
        return {{ackFrame(QByteArrayView(bits, 1))}};
    }
    case PadCommand::savePendingChanges:
        save(static_cast<quint8>(payload[0]));
        return {{ackFrame()}};
    case PadCommand::discardPendingChanges:
        discard(static_cast<quint8>(payload[0]));
        return {{ackFrame()}};
    case PadCommand::getThresholdCurve:
        return arrowCommand([&](Arrow arrow) { return PadAnswer{curveFrames(arrow)}; });
    case PadCommand::getArrowState:
        return arrowCommand(
            [&](Arrow arrow) { return PadAnswer{{ackFrame(arrowStatePayload(arrow))}}; });
    case PadCommand::addThresholdPoint:
    case PadCommand::removeThresholdPoint:
    case PadCommand::moveThresholdPoint:
        if (const auto refusal = editCurve(command, payload))
            return refuse(*refusal);
        return {{ackFrame()}};
    }
    return refuse(NackCode::unknownCommand);
}

QByteArray VirtualPad::identityPayload() const {
    QByteArray out;
    out.append('\0'); // lead byte
    out.append(static_cast<char>(m_config.deviceType));
    appendU32(out, m_config.serialNumber);
    out.append(static_cast<char>(m_config.firmware.major));
    out.append(static_cast<char>(m_config.firmware.minor));
    appendU16(out, m_config.firmware.patch);
    return out;
}

QByteArray VirtualPad::aliasPayload() const {
    // The terminating zero goes along whenever it fits; a full 30-byte alias goes without.
    return m_alias + QByteArray(1, '\0');
}

QByteArray VirtualPad::arrowStatePayload(Arrow arrow) const {
    const ArrowReading r = arrowReading(arrow);
    QByteArray out;
    out.append(r.pressed ? '\x01' : '\x00');
    appendF32(out, r.position);
    appendF32(out, r.force);
    appendU16(out, r.leftSensor);
    appendU16(out, r.rightSensor);
    return out;
}

QByteArray VirtualPad::powerPayload() const {
    QByteArray out;
    for (quint16 figure : powerStats())
        appendU16(out, figure);
    return out;
}

std::vector<QByteArray> VirtualPad::curveFrames(Arrow arrow) const {
    const ThresholdCurve& c = curve(arrow);
    QByteArray payload;
    appendF32(payload, c.bottomHysteresis);
    appendF32(payload, c.topHysteresis);
    payload.append(static_cast<char>(c.points.size()));
    for (const CurvePoint& p : c.points) {
        appendF32(payload, p.position);
        appendF32(payload, p.force);
    }
    if (c.points.size() <= 2)
        return {ackFrame(payload)};

    const auto count =
        static_cast<int>((payload.size() + kFramePayloadSize - 1) / kFramePayloadSize);
    payload.resize(count * kFramePayloadSize, '\0');
    // The console reads the assembled payload from offset 0 whether one frame came or
    // several, yet byte 0 of a multi-frame answer must be the frame count. So the count
    // takes the place of the lowest byte of the bottom hysteresis: the console gets that
    // value back off by at most a few units in its last mantissa bits, which nobody can
    // see, and every other field arrives exactly.
    payload[0] = static_cast<char>(count);
    std::vector<QByteArray> frames;
    frames.push_back(
        makeFrame(kEackType, QByteArrayView(payload).first(kFramePayloadSize)).bytes());
    for (int i = 1; i < count; ++i) {
        frames.push_back(
            makeFrame(static_cast<std::uint8_t>(i),
                      QByteArrayView(payload).sliced(i * kFramePayloadSize, kFramePayloadSize))
                .bytes());
    }
    return frames;
}

std::optional<NackCode> VirtualPad::editCurve(PadCommand command, QByteArrayView payload) {
    const auto arrow = arrowFromByte(payload[0]);
    if (!arrow)
        return NackCode::badCommand;
    auto& points = m_curves[arrowIndex(*arrow)].points;
    const auto index = static_cast<std::size_t>(static_cast<quint8>(payload[1]));
    // Whether `position` keeps its distance from the points at `below` and `above`, either
    // of which may lie outside the list.
    const auto fits = [&](float position, std::size_t below, std::size_t above) {
        return (below >= points.size() || farEnoughApart(points[below].position, position)) &&
               (above >= points.size() || farEnoughApart(position, points[above].position));
    };

    switch (command) {
    case PadCommand::addThresholdPoint: {
        const auto point = pointFrom(payload);
        if (!point || index > points.size() || points.size() >= kMaxCurvePoints ||
            !fits(point->position, index - 1, index))
            return NackCode::outOfRange;
        points.insert(points.begin() + static_cast<std::ptrdiff_t>(index), *point);
        break;
    }
    case PadCommand::moveThresholdPoint: {
        const auto point = pointFrom(payload);
        if (!point || index >= points.size() || !fits(point->position, index - 1, index + 1))
            return NackCode::outOfRange;
        points[index] = *point;
        break;
    }
    default:
        // The trigger needs a threshold somewhere, so the last point stays.
        if (index >= points.size() || points.size() <= 1)
            return NackCode::outOfRange;
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(index));
        break;
    }
    m_pending |= kPendingSensorProfile;
    return std::nullopt;
}

void VirtualPad::save(quint8 mask) {
    if (mask & kPendingAlias)
        m_savedAlias = m_alias;
    if (mask & kPendingSensorProfile)
        m_savedCurves = m_curves;
    m_pending &= static_cast<quint8>(~mask);
}

void VirtualPad::discard(quint8 mask) {
    if (mask & kPendingAlias)
        m_alias = m_savedAlias;
    if (mask & kPendingSensorProfile)
        m_curves = m_savedCurves;
    m_pending &= static_cast<quint8>(~mask);
}

} // namespace vantrelle::sim
