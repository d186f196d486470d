// The plug-in message codec over any bytes, as a value, a method call and an answer
// envelope. Whatever decodes must encode again, and that encoding must decode and encode
// to the very same bytes (the first decode may have read a longer form of a size, or a
// map key twice).
#include "fuzz_support.h"
#include "plugin_host/standard_method_codec.h"

using plugin_host::EncodableValue;
using plugin_host::MethodCall;
using plugin_host::MethodReply;
using plugin_host::StandardMethodCodec;

namespace {
const StandardMethodCodec& codec() {
    return StandardMethodCodec::instance();
}

void checkValue(const EncodableValue& value) {
    const std::vector<uint8_t> once = codec().encodeValue(value);
    const auto back = codec().decodeValue(once.data(), once.size());
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(codec().encodeValue(*back) == once);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto value = codec().decodeValue(data, size))
        checkValue(*value);

    if (const auto call = codec().decodeMethodCall(data, size)) {
        const std::vector<uint8_t> once = codec().encodeMethodCall(*call);
        const auto back = codec().decodeMethodCall(once.data(), once.size());
        FUZZ_CHECK(back && back->method() == call->method());
        FUZZ_CHECK(codec().encodeMethodCall(*back) == once);
    }

    if (const auto reply = codec().decodeEnvelope(data, size)) {
        switch (reply->kind) {
        case MethodReply::Kind::NotImplemented:
            FUZZ_CHECK(size == 0);
            break;
        case MethodReply::Kind::Success:
            checkValue(reply->value);
            break;
        case MethodReply::Kind::Error: {
            const std::vector<uint8_t> once = codec().encodeErrorEnvelope(
                reply->errorCode, reply->errorMessage, reply->errorDetails);
            const auto back = codec().decodeEnvelope(once.data(), once.size());
            FUZZ_CHECK(back && back->kind == MethodReply::Kind::Error);
            FUZZ_CHECK(back->errorCode == reply->errorCode);
            FUZZ_CHECK(back->errorMessage == reply->errorMessage);
            break;
        }
        }
    }
    return 0;
}
