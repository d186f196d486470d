#pragma once

// Every decoder of the pad's answers, with what must hold for whatever it accepts. The
// failures a decoder documents for bad payloads are outcomes, not findings: a format
// error (bad UTF-8), a range error (a payload too short) and an argument error (a curve
// point out of range). Anything else escaping, or a check failing, is a finding.

#include "devices/get_identity_command.h"
#include "devices/stepbox/commands/arrow_commands.h"
#include "devices/stepbox/commands/housekeeping_commands.h"
#include "fuzz_support.h"
#include "devices/protocol/packet.h"
#include "devices/utils/bytes.h"

#include <QStringDecoder>
#include <cmath>

namespace vantrelle::fuzz {

inline constexpr int kDecoderCount = 6;

inline bool inRangeOrNaN(double value, double low, double high) {
    return std::isnan(value) || (value >= low && value <= high);
}

inline void checkAlias(const QByteArray& payload, const QString& alias) {
    // Exactly the bytes before the first zero: nothing dropped (a byte-order mark
    // included), nothing added.
    const qsizetype end = payload.indexOf('\0');
    FUZZ_CHECK(alias.toUtf8() == (end < 0 ? payload : payload.left(end)));
    // What the console would send back for it fits one frame and reads back as a prefix.
    const QByteArray sent = *devices::SetAliasCommand(alias).payload();
    FUZZ_CHECK(sent.size() <= devices::kFramePayloadSize);
    const auto back = devices::GetAliasResponse::decode(sent).alias;
    FUZZ_CHECK(back && alias.startsWith(*back));
    if (alias.toUtf8().size() < devices::kFramePayloadSize)
        FUZZ_CHECK(*back == alias);
}

inline void decodeOne(int which, const QByteArray& payload) {
    using namespace devices;
    switch (which % kDecoderCount) {
    case 0: {
        const auto identity = GetIdentityResponse::decode(payload);
        FUZZ_CHECK((identity.deviceType == DeviceType::stepbox) == (payload.at(1) == 1));
        FUZZ_CHECK(identity.serialNumber == ByteReader(payload).u32(2));
        break;
    }
    case 1: {
        const auto state = GetArrowStateResponse::decode(payload).state;
        FUZZ_CHECK(state.pressed == ((payload.at(0) & 1) != 0));
        FUZZ_CHECK(state.rightSensor == ByteReader(payload).u16(11));
        break;
    }
    case 2: {
        const auto curve = GetArrowThresholdCurveResponse::decode(payload).curve;
        FUZZ_CHECK(curve.points.size() == static_cast<std::uint8_t>(payload.at(8)));
        FUZZ_CHECK(9 + 8 * qsizetype(curve.points.size()) <= payload.size());
        for (const auto& point : curve.points) {
            FUZZ_CHECK(inRangeOrNaN(point.position(), -1.0, 1.0));
            FUZZ_CHECK(inRangeOrNaN(point.force(), 0.0, 1.0));
        }
        break;
    }
    case 3: {
        const auto stats = GetPowerStatsResponse::decode(payload).stats;
        FUZZ_CHECK(stats.value8 == ByteReader(payload).u16(16));
        break;
    }
    case 4: {
        const auto changes = GetPendingChangesResponse::decode(payload).changes;
        FUZZ_CHECK(changes.size() <= kPendingChanges.size());
        FUZZ_CHECK(pendingChangesToBits(changes) == (payload.at(0) & 0x0F));
        for (size_t i = 1; i < changes.size(); ++i)
            FUZZ_CHECK(changes[i - 1] < changes[i]);
        break;
    }
    case 5: {
        const auto alias = GetAliasResponse::decode(payload).alias;
        FUZZ_CHECK(alias.has_value());
        checkAlias(payload, *alias);
        break;
    }
    }
}

// decodeOne, with the documented failures taken as outcomes.
inline void decode(int which, const QByteArray& payload) {
    try {
        decodeOne(which, payload);
    } catch (const RecoverableError&) {
    } catch (const ArgumentError&) {
    } catch (const RangeError&) {
    }
}

} // namespace vantrelle::fuzz
