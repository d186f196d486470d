#pragma once

#include "plugin_host/encodable_value.h"
#include "plugin_host/method_call.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plugin_host {

// What came back for a method call.
struct MethodReply {
    enum class Kind { NotImplemented, Success, Error };
    Kind kind = Kind::NotImplemented;
    EncodableValue value; // Success
    std::string errorCode;
    std::string errorMessage;
    EncodableValue errorDetails;
};

// The binary form of method calls and their answers between the host and plug-ins.
//
// A value is one tag byte and its payload, little-endian: 0 null, 1 true, 2 false,
// 3 int64 (8 bytes), 4 double (8 bytes), 5 text and 6 bytes (a size, then the bytes),
// 7 list (a count, then the values), 8 map (a count, then key and value pairs). Sizes
// and counts are unsigned LEB128. A call is the method name (a text value) followed by
// the arguments; an answer is 0 and the result, or 1 and the error code, the message
// (text or null) and the details. An answer with no bytes at all means "not
// implemented". Decoding never trusts the input: anything malformed, truncated,
// followed by extra bytes or nested deeper than 64 levels is rejected.
class StandardMethodCodec {
public:
    static const StandardMethodCodec& instance();

    std::vector<uint8_t> encodeMethodCall(const MethodCall& call) const;
    std::optional<MethodCall> decodeMethodCall(const uint8_t* data, size_t size) const;

    std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue& result) const;
    std::vector<uint8_t> encodeErrorEnvelope(const std::string& code, const std::string& message,
                                             const EncodableValue& details) const;
    std::optional<MethodReply> decodeEnvelope(const uint8_t* data, size_t size) const;

    std::vector<uint8_t> encodeValue(const EncodableValue& value) const;
    std::optional<EncodableValue> decodeValue(const uint8_t* data, size_t size) const;
};

} // namespace plugin_host
