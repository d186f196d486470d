/*
 * Tests the virtual pad by passing 32-byte command frames to its answer method and checking the
 * frames it sends back. interpret checks that every reply frame is 32 bytes with a valid CRC,
 * sorts the reply by its first byte into ack, nack with its code, or extended ack, and joins the
 * payload. For an extended ack it also checks that the first frame carries the frame count and
 * that each later frame carries its index. The fixture owns one pad and hands it a clock that
 * reads the fixture's now field, so tests control time. makePad swaps in a fresh pad, which drops
 * every earlier edit. The tests cover identification, refusals, alias and curve edits, save and
 * discard masks, long curves, live readings, power figures and the bootloader jump.
 */
#include "pad_test_support.h"
#include "run_task.h"
#include "sim/virtual_pad.h"

#include <gtest/gtest.h>
#include <limits>

using namespace vantrelle::sim;
using namespace vantrelle::sim::testing;
using vantrelle::devices::PacketBase;

namespace {

constexpr int kLeft = 1, kDown = 2, kUp = 3, kRight = 4;

// What came back, reduced to what a test wants to compare: "ack", "eack" or "nack N".
struct Reply {
    QString kind;
    QByteArray payload; // ACK: bytes 1..30; EACK: the assembled payload
};

// Besides returning the parsed reply, this records a test failure for an empty answer, a frame of
// the wrong size, a bad CRC or a frame count that does not match.
Reply interpret(const PadAnswer& answer) {
    EXPECT_FALSE(answer.frames.empty());
    for (const QByteArray& frame : answer.frames) {
        EXPECT_EQ(frame.size(), 32);
        EXPECT_TRUE(PacketBase(frame).isCrcValid());
    }
    const PacketBase first(answer.frames.front());
    switch (first[0]) {
    case 0x41:
        EXPECT_EQ(answer.frames.size(), 1u);
        return {QStringLiteral("ack"), first.body()};
    case 0x4E:
        EXPECT_EQ(answer.frames.size(), 1u);
        // The nack code is in byte 1 and is part of kind, so the payload starts one byte later. A
        // refusal therefore carries 29 bytes, and the refusal test expects exactly 29 zero bytes.
        return {QStringLiteral("nack %1").arg(first[1]), first.body().mid(1)};
    case 0x45: {
        // Byte 1 of the first frame must equal the number of frames. The same byte is the first
        // payload byte, which is why the curve test finds the frame count at payload[0].
        EXPECT_EQ(static_cast<int>(first[1]), static_cast<int>(answer.frames.size()));
        QByteArray payload = first.body();
        for (std::size_t i = 1; i < answer.frames.size(); ++i) {
            const PacketBase next(answer.frames[i]);
            EXPECT_EQ(next[0], i) << "continuation frames are numbered 1, 2, ...";
            payload += next.body();
        }
        return {QStringLiteral("eack"), payload};
    }
    }
    // Any other type byte falls through to a kind such as "type 82", so a comparison with "ack"
    // fails and shows the byte that came back.
    return {QStringLiteral("type %1").arg(first[0]), {}};
}

class VirtualPadTest : public ::testing::Test {
protected:
    Reply ask(int id, QByteArray payload = {}) {
        return interpret(pad->answer(commandFrame(id, std::move(payload))));
    }
    QString outcome(int id, QByteArray payload = {}) { return ask(id, std::move(payload)).kind; }
    // Command 0x30 reports the pending-change mask in its first payload byte. The tests compare it
    // with kPendingAlias and kPendingSensorProfile and their combinations.
    quint8 pending() { return static_cast<quint8>(ask(0x30).payload[0]); }

    void makePad(PadConfig config) {
        pad = std::make_unique<VirtualPad>(std::move(config));
        // The lambda reads now on every call and does not take a copy, so when a test assigns to
        // now, the next answer uses the new time. It captures this, so the pad must not outlive
        // the fixture.
        pad->setClock([this] { return now; });
    }
    void SetUp() override { makePad({}); }

    // Time starts at 1000 ms unless a test sets it. The pad only sees this value through the clock
    // installed in makePad.
    std::chrono::milliseconds now{1000};
    std::unique_ptr<VirtualPad> pad;
};

} // namespace

TEST_F(VirtualPadTest, IntroducesItselfWithTypeSerialAndVersion) {
    const Reply reply = ask(0x00);
    ASSERT_EQ(reply.kind, "ack");
    EXPECT_EQ(reply.payload.left(10),
              bytes({0x00, 0x01, 0x4E, 0x61, 0xBC, 0x00, 0x01, 0x02, 0x0C, 0x00}));
    EXPECT_EQ(reply.payload.mid(10), QByteArray(20, '\0'));

    PadConfig other;
    other.serialNumber = 0xA1B2C3D4;
    other.firmware = {3, 250, 0x1234};
    other.deviceType = 2;
    makePad(other);
    EXPECT_EQ(ask(0x00).payload.left(10),
              bytes({0x00, 0x02, 0xD4, 0xC3, 0xB2, 0xA1, 3, 250, 0x34, 0x12}));
}

TEST_F(VirtualPadTest, AnUnknownDeviceAnswersOnlyTheIdentifyCommand) {
    PadConfig config;
    config.deviceType = 7;
    makePad(config);
    EXPECT_EQ(outcome(0x00), "ack");
    for (int id : {0x0F, 0x10, 0x14, 0x30, 0x86, 0x87}) {
        SCOPED_TRACE(id);
        // Each command gets an arrow byte, so the refusal cannot be blamed on a missing argument.
        // Code 2 here matches the code given for an unknown command id.
        EXPECT_EQ(outcome(id, bytes({kLeft})), "nack 2");
    }
}

TEST_F(VirtualPadTest, RefusesWhatItCannotTrustOrDoesNotKnow) {
    QByteArray corrupted = commandFrame(0x10);
    // Flipping bit 0 of the last byte must be enough to make the frame fail its check.
    corrupted[31] = static_cast<char>(corrupted[31] ^ 0x01);
    QByteArray alteredType = commandFrame(0x00);
    alteredType[0] = 0x10; // checksum no longer covers it

    const struct {
        const char* what;
        QByteArray frame;
        QString expected;
    } cases[] = {
        {"bad checksum", corrupted, "nack 0"},
        {"type byte altered", alteredType, "nack 0"},
        {"short frame", commandFrame(0x00).left(31), "nack 1"},
        {"unknown command", commandFrame(0x55), "nack 2"},
        {"id just past the point commands", commandFrame(0x8B, bytes({kLeft})), "nack 2"},
        {"curve of direction 0", commandFrame(0x86, bytes({0})), "nack 1"},
        {"arrow state of direction 5", commandFrame(0x87, bytes({5})), "nack 1"},
        {"add to direction 0", commandFrame(0x88, pointPayload(0, 0, 0, 0.5f)), "nack 1"},
        {"move on direction 9", commandFrame(0x8A, pointPayload(9, 0, 0, 0.5f)), "nack 1"},
        {"remove on direction 255", commandFrame(0x89, bytes({255, 0})), "nack 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = interpret(pad->answer(c.frame));
        EXPECT_EQ(reply.kind, c.expected);
        // Every refusal, whatever its code, must send an all-zero body after the code byte.
        EXPECT_EQ(reply.payload, QByteArray(29, '\0'));
    }
    EXPECT_EQ(pending(), 0) << "nothing refused may leave a change behind";
    EXPECT_EQ(pad->curve(Arrow::left), defaultCurve());
}

TEST_F(VirtualPadTest, AliasIsReadBackWithItsTerminatorAndHeldPendingUntilSavedOrDiscarded) {
    // The factory alias is 15 characters and comes back zero-padded to the full 30-byte body.
    EXPECT_EQ(ask(0x10).payload, QByteArray("Virtual Stepbox") + QByteArray(15, '\0'));

    EXPECT_EQ(outcome(0x11, bytes({0x50, 0x61, 0x64, 0x00})), "ack");
    EXPECT_EQ(ask(0x10).payload.left(4), QByteArray("Pad\0", 4));
    // A set alias is visible at once through 0x10, but savedAlias keeps the old value until it is
    // saved.
    EXPECT_EQ(pending(), kPendingAlias);
    EXPECT_EQ(pad->savedAlias(), QByteArray("Virtual Stepbox"));

    // Discarding with mask 0x0F clears the alias bit and restores the saved alias.
    EXPECT_EQ(outcome(0x32, bytes({0x0F})), "ack");
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(ask(0x10).payload.left(16), QByteArray("Virtual Stepbox\0", 16));

    // A 30-byte alias fills the frame: no terminator on the way in, none on the way out.
    const QByteArray full(30, 'x');
    EXPECT_EQ(outcome(0x11, full), "ack");
    // Saving with mask 0x01 commits the alias, which shows that bit 0x01 is the alias bit.
    EXPECT_EQ(outcome(0x31, bytes({0x01})), "ack");
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(pad->savedAlias(), full);
    EXPECT_EQ(ask(0x10).payload, full);
}

TEST_F(VirtualPadTest, AFactoryAliasTooLongForTheFrameIsCutAtACharacterBoundary) {
    PadConfig config;
    config.alias = QString(14, QChar(0x00E9)) + QStringLiteral("ab"); // 2 bytes each: 30 bytes
    makePad(config);
    // Fourteen two-byte characters plus "ab" make exactly 30 UTF-8 bytes, which fit the frame
    // unchanged.
    EXPECT_EQ(pad->alias().size(), 30);
    config.alias = QString(16, QChar(0x00E9)); // 32 bytes
    makePad(config);
    // Sixteen two-byte characters make 32 bytes, and the stored alias is expected to be fifteen of
    // them, or 30 bytes.
    EXPECT_EQ(pad->alias(), QString(15, QChar(0x00E9)).toUtf8());
}

TEST_F(VirtualPadTest, SaveAndDiscardActOnlyOnTheKindsInTheirMask) {
    ASSERT_EQ(outcome(0x11, QByteArray("New\0", 4)), "ack");
    // Removing point 1 of the up arrow marks the sensor profile as pending alongside the alias.
    ASSERT_EQ(outcome(0x89, bytes({kUp, 1})), "ack");
    EXPECT_EQ(pending(), kPendingAlias | kPendingSensorProfile);

    // Discarding the sensor profile restores every arrow's curve and leaves the alias.
    ASSERT_EQ(outcome(0x8A, pointPayload(kDown, 0, -0.9f, 0.7f)), "ack");
    ASSERT_EQ(outcome(0x32, bytes({kPendingSensorProfile})), "ack");
    EXPECT_EQ(pending(), kPendingAlias);
    EXPECT_EQ(pad->curve(Arrow::up), defaultCurve());
    EXPECT_EQ(pad->curve(Arrow::down), defaultCurve());
    EXPECT_EQ(ask(0x10).payload.left(4), QByteArray("New\0", 4));

    // Saving the sensor profile keeps the edit as the new state that discard returns to.
    ASSERT_EQ(outcome(0x88, pointPayload(kRight, 2, 0.0f, 0.2f)), "ack");
    // The mask also sets the light bit even though nothing of that kind is pending, and the save
    // is still acknowledged.
    ASSERT_EQ(outcome(0x31, bytes({kPendingSensorProfile | kPendingLightProfile})), "ack");
    EXPECT_EQ(pending(), kPendingAlias);
    const ThresholdCurve edited = pad->curve(Arrow::right);
    // The four-point factory curve plus the added point gives five points.
    EXPECT_EQ(edited.points.size(), 5u);
    EXPECT_EQ(pad->savedCurve(Arrow::right), edited);
    ASSERT_EQ(outcome(0x32, bytes({0xFF})), "ack");
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(pad->curve(Arrow::right), edited);
    // Discarding everything with 0xFF brings back the saved alias but keeps the curve that was
    // saved with it.
    EXPECT_EQ(pad->alias(), QByteArray("Virtual Stepbox"));
}

TEST_F(VirtualPadTest, CurveEditsWithinTheLimitsAreAppliedAndOthersRefusedAsOutOfRange) {
    // Every case starts from the factory curve: -1 0.5 | -0.4 0.38 | 0.4 0.38 | 1 0.5.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Computed the way the console's editor bounds a drag: in double, sent as float.
    const auto oneGapBelow = static_cast<float>(static_cast<double>(0.4f) - 0.035);
    const struct {
        const char* what;
        int id;
        QByteArray payload;
        QString expected;
        std::vector<float> positionsAfter;
    } cases[] = {
        {"add in the middle",
         0x88,
         pointPayload(kLeft, 2, 0.0f, 0.3f),
         "ack",
         {-1, -0.4f, 0, 0.4f, 1}},
        {"add on top of the first point", 0x88, pointPayload(kLeft, 0, -1.0f, 0.3f), "nack 7", {}},
        {"add exactly one gap below a neighbour",
         0x88,
         pointPayload(kLeft, 2, oneGapBelow, 0.3f),
         "ack",
         {-1, -0.4f, oneGapBelow, 0.4f, 1}},
        {"add closer than the gap", 0x88, pointPayload(kLeft, 2, 0.38f, 0.3f), "nack 7", {}},
        {"add out of order", 0x88, pointPayload(kLeft, 1, 0.5f, 0.3f), "nack 7", {}},
        {"add past the end of the list", 0x88, pointPayload(kLeft, 5, 0.0f, 0.3f), "nack 7", {}},
        {"add on top of the last point", 0x88, pointPayload(kLeft, 4, 1.0f, 0.3f), "nack 7", {}},
        {"add with position 1.2", 0x88, pointPayload(kLeft, 2, 1.2f, 0.3f), "nack 7", {}},
        {"add with force -0.1", 0x88, pointPayload(kLeft, 2, 0.0f, -0.1f), "nack 7", {}},
        {"add with force 1.01", 0x88, pointPayload(kLeft, 2, 0.0f, 1.01f), "nack 7", {}},
        {"add with a NaN force", 0x88, pointPayload(kLeft, 2, 0.0f, nan), "nack 7", {}},
        {"move within its neighbours",
         0x8A,
         pointPayload(kLeft, 1, -0.9f, 0.9f),
         "ack",
         {-1, -0.9f, 0.4f, 1}},
        {"move the end point to the edge",
         0x8A,
         pointPayload(kLeft, 3, 1.0f, 0.0f),
         "ack",
         {-1, -0.4f, 0.4f, 1}},
        {"move into a neighbour's gap", 0x8A, pointPayload(kLeft, 1, -0.98f, 0.3f), "nack 7", {}},
        {"move past a neighbour", 0x8A, pointPayload(kLeft, 0, 0.5f, 0.3f), "nack 7", {}},
        {"move a point that does not exist",
         0x8A,
         pointPayload(kLeft, 4, 0.9f, 0.3f),
         "nack 7",
         {}},
        {"move to position -1.5", 0x8A, pointPayload(kLeft, 0, -1.5f, 0.3f), "nack 7", {}},
        {"remove an inner point", 0x89, bytes({kLeft, 2}), "ack", {-1, -0.4f, 1}},
        {"remove a point that does not exist", 0x89, bytes({kLeft, 4}), "nack 7", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh pad, so every edit starts from the factory curve and nothing
        // pending carries over.
        makePad({});
        EXPECT_EQ(outcome(c.id, c.payload), c.expected);
        const ThresholdCurve curve = pad->curve(Arrow::left);
        if (c.expected == "ack") {
            std::vector<float> positions;
            for (const CurvePoint& p : curve.points)
                positions.push_back(p.position);
            EXPECT_EQ(positions, c.positionsAfter);
            // An accepted edit sets only the sensor-profile bit. A refused one, checked below,
            // leaves the curve and the mask untouched.
            EXPECT_EQ(pending(), kPendingSensorProfile);
        } else {
            EXPECT_EQ(curve, defaultCurve());
            EXPECT_EQ(pending(), 0);
        }
        EXPECT_EQ(pad->curve(Arrow::down), defaultCurve()) << "edits stay on their own arrow";
    }
}

TEST_F(VirtualPadTest, ACurveHoldsAtMostSixteenPointsAndAtLeastOne) {
    PadConfig config;
    config.curves[arrowIndex(Arrow::up)] = evenCurve(15);
    config.curves[arrowIndex(Arrow::down)] = evenCurve(1);
    makePad(config);
    // 15 points leave gaps of 1/7; one more fits between the first two.
    EXPECT_EQ(outcome(0x88, pointPayload(kUp, 1, -0.9f, 0.5f)), "ack");
    EXPECT_EQ(pad->curve(Arrow::up).points.size(), 16u);
    // −0.75 at index 3 sits between about −0.857 and −0.714, more than 0.035 from both. It is
    // refused only because the curve already holds sixteen points.
    EXPECT_EQ(outcome(0x88, pointPayload(kUp, 3, -0.75f, 0.5f)), "nack 7");
    EXPECT_EQ(pad->curve(Arrow::up).points.size(), 16u);

    // Removing the only point of a one-point curve is refused, so no curve is ever left empty.
    EXPECT_EQ(outcome(0x89, bytes({kDown, 0})), "nack 7");
    EXPECT_EQ(pad->curve(Arrow::down).points.size(), 1u);
}

TEST_F(VirtualPadTest, CurvesOfMoreThanTwoPointsComeAsAnExtendedAcknowledgement) {
    const struct {
        int points;
        QString kind;
        int frames;
    } cases[] = {{0, "ack", 1},  {1, "ack", 1},   {2, "ack", 1},
                 {3, "eack", 2}, {10, "eack", 3}, {16, "eack", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        PadConfig config;
        const ThresholdCurve curve = evenCurve(c.points, 0.0625f, 0.09f);
        config.curves[arrowIndex(Arrow::right)] = curve;
        makePad(config);
        const PadAnswer answer = pad->answer(commandFrame(0x86, bytes({kRight})));
        ASSERT_EQ(static_cast<int>(answer.frames.size()), c.frames);
        const Reply reply = interpret(answer);
        EXPECT_EQ(reply.kind, c.kind);
        EXPECT_EQ(reply.payload.size(), 30 * c.frames);

        const ThresholdCurve decoded = decodeCurve(reply.payload);
        EXPECT_EQ(decoded.points, curve.points);
        EXPECT_EQ(decoded.topHysteresis, curve.topHysteresis);
        if (c.kind == "ack") {
            EXPECT_EQ(decoded.bottomHysteresis, curve.bottomHysteresis);
        } else {
            // The frame count sits in the lowest byte of the bottom hysteresis.
            EXPECT_EQ(static_cast<int>(reply.payload[0]), c.frames);
            // The frame count overwrites the lowest byte of the bottom hysteresis, so only a near
            // match is possible there.
            EXPECT_NEAR(decoded.bottomHysteresis, curve.bottomHysteresis, 1e-6);
        }
    }
}

TEST_F(VirtualPadTest, ArrowStateAnswerCarriesTheLiveReading) {
    // Sample a stretch of time so that both pressed and released states are seen.
    bool sawPressed = false, sawReleased = false;
    // Sixty samples, 50 ms apart, for each of the four arrows. now stays fixed between reading the
    // expected value and asking, so both must agree exactly.
    for (now = std::chrono::milliseconds(0); now < std::chrono::milliseconds(3000);
         now += std::chrono::milliseconds(50)) {
        for (Arrow arrow : kArrows) {
            const ArrowReading expected = pad->arrowReading(arrow);
            const Reply reply = ask(0x87, bytes({static_cast<int>(arrow)}));
            ASSERT_EQ(reply.kind, "ack");
            // Bit 0 of byte 0 is the pressed flag. Two floats follow at offsets 1 and 5, then two
            // 16-bit sensor values at offsets 9 and 11.
            EXPECT_EQ(reply.payload[0] & 0x01, expected.pressed ? 1 : 0);
            EXPECT_EQ(f32At(reply.payload, 1), expected.position);
            EXPECT_EQ(f32At(reply.payload, 5), expected.force);
            EXPECT_EQ(u16At(reply.payload, 9), expected.leftSensor);
            EXPECT_EQ(u16At(reply.payload, 11), expected.rightSensor);
            (expected.pressed ? sawPressed : sawReleased) = true;
        }
    }
    EXPECT_TRUE(sawPressed);
    EXPECT_TRUE(sawReleased);
}

TEST_F(VirtualPadTest, PowerFiguresArriveAsNineLittleEndianWords) {
    now = std::chrono::milliseconds(42'000);
    const Reply reply = ask(0x14);
    ASSERT_EQ(reply.kind, "ack");
    const auto figures = pad->powerStats();
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(u16At(reply.payload, 2 * i), figures[static_cast<std::size_t>(i)]) << i;
    // Nine 16-bit words fill 18 bytes, and the other 12 bytes of the 30-byte body must be zero.
    EXPECT_EQ(reply.payload.mid(18), QByteArray(12, '\0'));
}

TEST_F(VirtualPadTest, JumpToBootloaderIsAcknowledgedAndAsksToLeave) {
    const PadAnswer answer = pad->answer(commandFrame(0x0F));
    EXPECT_TRUE(answer.rebootsIntoBootloader);
    EXPECT_EQ(interpret(answer).kind, "ack");
    // The reboot flag belongs to the 0x0F answer alone. The next command's answer does not carry
    // it.
    EXPECT_FALSE(pad->answer(commandFrame(0x00)).rebootsIntoBootloader);
}
