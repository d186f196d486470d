/*
 * Checks the stepbox command layer against fixed bytes: responses are decoded from hex payloads
 * padded with zeros to a 30-byte body, and commands are checked either by payload alone or by
 * their whole 32-byte encoded frame. Each test builds its own commands and responses, so no state
 * passes between tests. Bad input is checked by exception type, and argument errors also by the
 * argument they name.
 */
#include "devices/get_identity_command.h"
#include "devices/stepbox/commands/arrow_commands.h"
#include "devices/stepbox/commands/housekeeping_commands.h"
#include "devices/models/connection_method.h"
#include "devices/protocol/packet.h"
#include "run_task.h"
#include "scripted_port.h"
#include "vantrelle/core/errors.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace vantrelle::devices;
using vantrelle::ArgumentError;
using vantrelle::FormatException;
using vantrelle::RangeError;
using vantrelle::devices::testing::hex;

namespace {
// Fills with zeros up to the body size, so a test writes only the bytes that matter; callers pass
// at most size bytes.
QByteArray padded(QByteArray bytes, int size = 30) {
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}
// A command without a payload compares as an empty array, which lets one expectation cover both
// kinds.
QByteArray payloadOf(const Command& command) {
    return command.payload().value_or(QByteArray());
}
} // namespace

TEST(Identity, DecodesTypeSerialAndVersion) {
    // Lead byte 00, type 01, serial 4E61BC00 read little-endian as 0x00BC614E = 12345678, then
    // version 01, 02 and a 16-bit 0C00 = 12, giving 1.2.12.
    const auto pad = GetIdentityResponse::decode(padded(hex("00014E61BC000102 0C00")));
    EXPECT_EQ(pad.deviceType, DeviceType::stepbox);
    EXPECT_EQ(pad.serialNumber, 12345678u);
    EXPECT_EQ(pad.version.toString(), QStringLiteral("1.2.12"));

    // An unrecognised type still yields the serial and version, and the lead byte is kept for the
    // caller to inspect.
    const auto other = GetIdentityResponse::decode(padded(hex("7F024E61BC0001020C00")));
    EXPECT_EQ(other.leadByte, 0x7F);
    EXPECT_EQ(other.deviceType, DeviceType::unknown);
    EXPECT_EQ(other.serialNumber, 12345678u);
    EXPECT_EQ(other.version, LocalVersion(1, 2, 12));
    // A payload-less command encodes to 31 zero bytes followed by a final 0x57.
    EXPECT_EQ(encodeCommand(GetIdentityCommand()).bytes(), QByteArray(31, '\0') + '\x57');
    // Two bytes cannot hold the fields, so decoding throws RangeError instead of reading past the
    // end.
    EXPECT_THROW(GetIdentityResponse::decode(hex("0001")), RangeError);
}

TEST(Version, ComparesFieldByField) {
    const struct {
        LocalVersion a, b;
        int expected;
    } cases[] = {
        {{1, 2, 3}, {1, 10, 0}, -1},
        {{2, 0, 0}, {1, 99, 65535}, 1},
        {{1, 2, 3}, {1, 2, 3}, 0},
        {{1, 2, 4}, {1, 2, 3}, 1},
    };
    // Minor 2 sorts below 10, so fields are compared as numbers, major first, and the result is
    // -1, 0 or 1.
    for (const auto& c : cases)
        EXPECT_EQ(c.a.compareTo(c.b), c.expected) << c.a.toString().toStdString();
    EXPECT_EQ(LocalVersion(1, 4, 12).toString(), QStringLiteral("1.4.12"));
    EXPECT_EQ(toString(DeviceType::stepbox), QStringLiteral("DeviceType.stepbox"));
    EXPECT_EQ(toString(ConnectionMethod::usb), QStringLiteral("ConnectionMethod.usb"));
}

TEST(ArrowCommands, PayloadLayouts) {
    // The frame is the command byte 87, the arrow byte 02, 29 zeros and a final 0x1B.
    EXPECT_EQ(encodeCommand(GetArrowStateCommand(ArrowDirection::down)).bytes(),
              hex("8702") + QByteArray(29, '\0') + '\x1B');
    EXPECT_EQ(payloadOf(GetArrowThresholdCurveCommand(ArrowDirection::left)), hex("01"));

    const ArrowThresholdCurvePoint point(0.25, 0.5);
    // Arrow 04, index 02, then position 0000803E = 0.25 and force 0000003F = 0.5 as little-endian
    // floats.
    const QByteArray expected = padded(hex("0402 0000803E 0000003F"));
    const AddArrowThresholdPointCommand add(ArrowDirection::right, point, 2);
    EXPECT_EQ(add.commandId(), 0x88);
    EXPECT_EQ(payloadOf(add), expected);
    // Add and move share one payload layout and differ only in command id.
    const MoveArrowThresholdPointCommand move(ArrowDirection::right, point, 2);
    EXPECT_EQ(move.commandId(), 0x8A);
    EXPECT_EQ(payloadOf(move), expected);

    // Indexes travel as their low byte.
    EXPECT_EQ(payloadOf(AddArrowThresholdPointCommand(ArrowDirection::up, point, 258)).at(1), 2);
    // Index 256 keeps only its low byte, 00.
    const RemoveArrowThresholdPointCommand remove(ArrowDirection::up, 256);
    EXPECT_EQ(remove.commandId(), 0x89);
    EXPECT_EQ(payloadOf(remove), padded(hex("0300")));
}

TEST(ArrowCommands, ArrowStateDecoding) {
    // 0.5 = 0000003F, 0.75 = 0000403F, sensors 4096 and 1
    const QByteArray rest = hex("0000003F 0000403F 0010 0100");
    const struct {
        int flags;
        bool pressed;
    } cases[] = {{0xFE, false}, {0x01, true}, {0xFF, true}, {0x00, false}};
    // Only bit 0 of the flags decides pressed: 0xFE reads false and 0x01 reads true, while the two
    // floats and the 16-bit sensor values 0010 = 4096 and 0100 = 1 decode unchanged.
    for (const auto& c : cases) {
        const auto state =
            GetArrowStateResponse::decode(padded(QByteArray(1, static_cast<char>(c.flags)) + rest))
                .state;
        EXPECT_EQ(state, (ArrowState{c.pressed, 0.5, 0.75, 4096, 1})) << c.flags;
    }
}

TEST(ArrowCommands, CurveDecoding) {
    // bottom 0.25, top 0.5, two points (-0.5, 0.25) and (1.0, 1.0)
    const QByteArray twoPoints = hex("0000803E 0000003F 02 000000BF 0000803E 0000803F 0000803F");
    const auto curve = GetArrowThresholdCurveResponse::decode(padded(twoPoints)).curve;
    EXPECT_EQ(curve, (ArrowThresholdCurve{0.25, 0.5, {{-0.5, 0.25}, {1.0, 1.0}}}));

    // A point count of zero still yields both hysteresis floats.
    const auto empty = GetArrowThresholdCurveResponse::decode(padded(hex("0000803E 0000003F 00")));
    EXPECT_TRUE(empty.curve.points.empty());
    EXPECT_EQ(empty.curve.topHysteresis, 0.5);

    const struct {
        const char* what;
        QByteArray payload;
        QString argument; // empty: a range error
    } failures[] = {
        {"position 1.5", padded(hex("00000000 00000000 01 0000C03F 0000003F")), "position"},
        {"force -0.1", padded(hex("00000000 00000000 01 00000000 CDCCCCBD")), "force"},
        {"more points than bytes", padded(hex("00000000 00000000 05")), ""},
    };
    // Five points need 4 + 4 + 1 + 5 × 8 = 49 bytes, more than the 30 given, so the count fails
    // with RangeError. A point out of range fails with ArgumentError naming position or force.
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        if (f.argument.isEmpty()) {
            EXPECT_THROW(GetArrowThresholdCurveResponse::decode(f.payload), RangeError);
            continue;
        }
        try {
            GetArrowThresholdCurveResponse::decode(f.payload);
            ADD_FAILURE() << "expected an argument error";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.name(), f.argument);
        }
    }
}

TEST(ArrowThresholdCurvePoint, RangesAreInclusiveAndCheckedPositionFirst) {
    EXPECT_NO_THROW(ArrowThresholdCurvePoint(-1.0, 0.0));
    EXPECT_NO_THROW(ArrowThresholdCurvePoint(1.0, 1.0));
    // NaN passes the range checks in both fields.
    EXPECT_NO_THROW(ArrowThresholdCurvePoint(std::nan(""), std::nan("")));
    try {
        // Both fields are out of range, yet the error names position, so position is checked
        // first.
        ArrowThresholdCurvePoint(2.0, 2.0);
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.toString(),
                  QStringLiteral("Invalid argument (position): must be between -1.0 and 1.0: 2"));
    }
    try {
        ArrowThresholdCurvePoint(0.0, 1.5);
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.name(), QStringLiteral("force"));
        EXPECT_EQ(e.message(), QStringLiteral("must be between 0.0 and 1.0"));
    }
    const ArrowThresholdCurve curve{0.1, 0.2, {{0.0, 0.5}}};
    // Replaces the points and keeps both hysteresis values.
    EXPECT_EQ(curve.copyWith({{0.5, 0.5}}), (ArrowThresholdCurve{0.1, 0.2, {{0.5, 0.5}}}));
}

TEST(Housekeeping, PendingChangeBitFields) {
    using PC = PendingChange;
    // 0x05 sets bits 0 and 2, which are alias and sensorProfile. Bits above the four known changes
    // are ignored, as F0 shows.
    EXPECT_EQ(GetPendingChangesResponse::decode(padded(hex("05"))).changes,
              (std::vector<PC>{PC::alias, PC::sensorProfile}));
    EXPECT_TRUE(GetPendingChangesResponse::decode(padded(hex("00"))).changes.empty());
    EXPECT_TRUE(GetPendingChangesResponse::decode(padded(hex("F0"))).changes.empty());

    EXPECT_EQ(payloadOf(SavePendingChangesCommand({PC::lightProfile, PC::alias})), hex("09"));
    // The four changes fill 0x0F, and the repeated alias sets its bit only once.
    EXPECT_EQ(payloadOf(SavePendingChangesCommand(
                  {PC::alias, PC::powerSettings, PC::sensorProfile, PC::lightProfile, PC::alias})),
              hex("0F"));
    EXPECT_EQ(payloadOf(DiscardPendingChangesCommand({})), hex("00"));
    EXPECT_EQ(DiscardPendingChangesCommand({}).commandId(), 0x32);
    EXPECT_EQ(toString(PC::sensorProfile), QStringLiteral("PendingChange.sensorProfile"));
}

TEST(Housekeeping, AliasEncodingNeverSplitsACharacter) {
    const QString ascii40 = QString(40, QLatin1Char('x'));
    const QString ascii29 = QString(29, QLatin1Char('y'));
    const struct {
        const char* what;
        QString alias;
        QByteArray payload;
    } cases[] = {
        {"short", QStringLiteral("Pad"), hex("50616400")},
        {"empty", QString(), hex("00")},
        {"29 bytes keep their zero", ascii29, ascii29.toUtf8() + '\0'},
        {"longer than the frame: first 30 bytes, no zero", ascii40, QByteArray(30, 'x')},
        // 29 ASCII bytes then a 2-byte character would cross the cut: it is left out
        // whole, and the freed byte carries the terminating zero.
        {"character across the cut", ascii29 + QStringLiteral("é"), ascii29.toUtf8() + '\0'},
        {"3-byte characters ending right at the cut", QString(11, QChar(0x2603)),
         QString(10, QChar(0x2603)).toUtf8()},
    };
    // Every alias payload stays within the 30-byte body, with a terminating zero only when there
    // is room for it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray payload = payloadOf(SetAliasCommand(c.alias));
        EXPECT_EQ(payload, c.payload);
        EXPECT_LE(payload.size(), 30);
    }
    // Whatever is cut, what the pad stores decodes again.
    const QString emoji = QString::fromUtf8("🙂🙂🙂🙂🙂🙂🙂🙂"); // 32 bytes
    // The 30-byte body is what the pad stores, so decoding it shows what the pad would give back.
    const QByteArray stored = encodeCommand(SetAliasCommand(emoji)).body();
    EXPECT_EQ(GetAliasResponse::decode(stored).alias,
              QString::fromUtf8("🙂🙂🙂🙂🙂🙂🙂"));
}

TEST(Housekeeping, AliasDecoding) {
    // Decoding stops at the first zero byte, so the C after it is dropped.
    EXPECT_EQ(GetAliasResponse::decode(padded(hex("41420043"))).alias, QStringLiteral("AB"));
    // A leading zero gives an empty alias.
    EXPECT_EQ(GetAliasResponse::decode(padded(hex("00414243"))).alias, QString());
    // A full 30 bytes with no zero is read whole.
    EXPECT_EQ(GetAliasResponse::decode(QByteArray(30, 'z')).alias, QString(30, QLatin1Char('z')));
    EXPECT_EQ(GetAliasResponse::decode(padded(QString::fromUtf8("Tänzer").toUtf8())).alias,
              QString::fromUtf8("Tänzer"));
    // Invalid UTF-8 throws rather than being replaced.
    EXPECT_THROW(GetAliasResponse::decode(padded(hex("41FF42"))), FormatException);
    EXPECT_THROW(GetAliasResponse::decode(padded(hex("41C3"))),
                 FormatException); // half a character
    // A leading byte-order mark is a character of the alias like any other: dropping it
    // would show (and write back) something else than the pad holds.
    EXPECT_EQ(GetAliasResponse::decode(padded(hex("EFBBBF506164"))).alias,
              QStringLiteral("\uFEFFPad"));
}

TEST(Housekeeping, PowerFigures) {
    // Each figure is little-endian: 8813 = 5000 and F401 = 500, and FFFF = 65535 shows the last
    // field is unsigned 16-bit.
    const auto stats =
        GetPowerStatsResponse::decode(padded(hex("8813F401 0100 0200 0300 0400 0500 0600 FFFF")))
            .stats;
    EXPECT_EQ(stats, (PowerStats{5000, 500, 1, 2, 3, 4, 5, 6, 65535}));
    EXPECT_EQ(GetPowerStatsCommand().commandId(), 0x14);
    EXPECT_EQ(JumpToBootloaderCommand().commandId(), 0x0F);
    // The bootloader command carries no payload at all, not an empty one.
    EXPECT_FALSE(JumpToBootloaderCommand().payload().has_value());
}
