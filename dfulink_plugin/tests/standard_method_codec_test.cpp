/*
 * Pins down the standard codec used on the channels. Every kind of value must decode back to
 * itself, a few encodings must match exact bytes, and malformed input must be refused. The three
 * reply envelopes must stay distinct, and an empty reply must decode as not implemented. The
 * decoders return an empty optional for refused input, which is what every negative case checks.
 */
#include "plugin_host/standard_method_codec.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace plugin_host {
namespace {

const StandardMethodCodec& codec() {
    return StandardMethodCodec::instance();
}

TEST(StandardMethodCodecTest, ValuesSurviveTheRoundTrip) {
    EncodableMap nested{{EncodableValue("alt"), EncodableValue(0)},
                        {EncodableValue(int64_t{7}), EncodableList{true, EncodableValue()}}};
    const EncodableValue values[] = {
        EncodableValue(),
        EncodableValue(true),
        EncodableValue(false),
        EncodableValue(int64_t{0}),
        EncodableValue(std::numeric_limits<int64_t>::min()),
        EncodableValue(std::numeric_limits<int64_t>::max()),
        EncodableValue(-0.5),
        EncodableValue(std::numeric_limits<double>::infinity()),
        EncodableValue(""),
        EncodableValue(std::string(300, 'x')), // a size of two LEB128 bytes
        EncodableValue("Grüße ✓"),
        EncodableValue(std::vector<uint8_t>{0, 255, 10}),
        EncodableValue(EncodableList{}),
        EncodableValue(EncodableList{EncodableValue(1), EncodableValue("two"), nested}),
        EncodableValue(nested),
    };
    for (const EncodableValue& value : values) {
        const std::vector<uint8_t> bytes = codec().encodeValue(value);
        const auto decoded = codec().decodeValue(bytes.data(), bytes.size());
        ASSERT_TRUE(decoded.has_value()) << "index " << value.variant().index();
        EXPECT_EQ(*decoded, value) << "index " << value.variant().index();
    }
}

TEST(StandardMethodCodecTest, WritesTheDocumentedBytes) {
    // Tag 3 marks a 64-bit integer, followed by its eight bytes lowest first, so 0x0102 becomes 02
    // 01 and six zeros.
    EXPECT_EQ(codec().encodeValue(EncodableValue(int64_t{0x0102})),
              (std::vector<uint8_t>{3, 0x02, 0x01, 0, 0, 0, 0, 0, 0}));
    // Text is written as tag 5, a byte count, and then the bytes.
    EXPECT_EQ(codec().encodeValue(EncodableValue("ab")), (std::vector<uint8_t>{5, 2, 'a', 'b'}));
    // The count 200 needs two LEB128 bytes: its low seven bits, 72, with the continuation bit set
    // give 0xc8, followed by 1.
    EXPECT_EQ(codec().encodeValue(EncodableValue(std::string(200, 'x'))).at(1), 0xc8);
    // A method call is its name as text, followed by the arguments, here the null value 0.
    EXPECT_EQ(codec().encodeMethodCall(MethodCall("m", EncodableValue())),
              (std::vector<uint8_t>{5, 1, 'm', 0}));
}

// Whatever the other side sends must come back as "cannot decode", never as a crash,
// a huge allocation or a stack overflow.
TEST(StandardMethodCodecTest, RejectsMalformedInput) {
    // Tag 7 with a count of 1, repeated, makes about a hundred nested one-element lists.
    std::vector<uint8_t> deep(200, 7);
    for (size_t i = 1; i < deep.size(); i += 2)
        deep[i] = 1; // list of one list of one ...
    // Each case fails for its own reason: input too short, an unknown tag, a size whose bytes
    // never end or that claims more than is left, a missing map value, a byte left over after a
    // complete value, or nesting too deep.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"nothing", {}},
        {"unknown tag", {9}},
        {"short integer", {3, 1, 2}},
        {"text longer than the message", {5, 10, 'a'}},
        {"endless size", {5, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {"list count beyond the message", {7, 0xff, 0xff, 0xff, 0xff, 0x0f, 0}},
        {"map without its last value", {8, 1, 0}},
        {"trailing bytes", {0, 0}},
        {"nested too deep", deep},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(codec().decodeValue(c.bytes.data(), c.bytes.size()).has_value()) << c.name;

    // A method call whose name is an integer instead of text is refused.
    const std::vector<uint8_t> nameNotText{3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(codec().decodeMethodCall(nameNotText.data(), nameNotText.size()).has_value());
    // A name with no argument value after it is refused too.
    const std::vector<uint8_t> noArguments{5, 1, 'm'};
    EXPECT_FALSE(codec().decodeMethodCall(noArguments.data(), noArguments.size()).has_value());
    const std::vector<uint8_t> badEnvelope{2, 0};
    EXPECT_FALSE(codec().decodeEnvelope(badEnvelope.data(), badEnvelope.size()).has_value());
}

TEST(StandardMethodCodecTest, EnvelopesTellSuccessErrorAndNotImplementedApart) {
    const auto success = codec().encodeSuccessEnvelope(EncodableValue("ok"));
    const auto ok = codec().decodeEnvelope(success.data(), success.size());
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->kind, MethodReply::Kind::Success);
    EXPECT_EQ(ok->value, EncodableValue("ok"));

    const auto error = codec().encodeErrorEnvelope("E1", "", EncodableValue(3));
    const auto failed = codec().decodeEnvelope(error.data(), error.size());
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->kind, MethodReply::Kind::Error);
    EXPECT_EQ(failed->errorCode, "E1");
    EXPECT_EQ(failed->errorMessage, "");
    EXPECT_EQ(failed->errorDetails, EncodableValue(3));

    const auto none = codec().decodeEnvelope(nullptr, 0);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->kind, MethodReply::Kind::NotImplemented);
}

} // namespace
} // namespace plugin_host
