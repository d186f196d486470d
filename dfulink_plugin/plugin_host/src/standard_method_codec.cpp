/*
 * Turns EncodableValues, method calls and reply envelopes into bytes and back. Writer appends a
 * tagged value to a growing byte vector, recursing into lists and maps. Reader walks a pointer and
 * a count of bytes left, and each of its reads returns nullopt rather than going past the end. The
 * public methods pair the two: they write or read one or more values, and when decoding they
 * reject input that has bytes left over.
 */
#include "plugin_host/standard_method_codec.h"

#include <cstring>
#include <type_traits>

namespace plugin_host {

namespace {

enum Tag : uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt64 = 3,
    kDouble = 4,
    kString = 5,
    kBytes = 6,
    kList = 7,
    kMap = 8,
};

// Reader::value passes depth + 1 to each child, so the top-level value is depth 0 and a value
// found at depth 65 fails before its tag is read; this bounds the recursion on hostile input.
constexpr int kMaxDepth = 64;

class Writer {
public:
    std::vector<uint8_t> bytes;

    void byte(uint8_t value) { bytes.push_back(value); }

    // Seven bits per byte, lowest first, with the high bit set while more bytes follow: 300 is
    // written as 0xAC 0x02, and 0 as a single 0x00.
    void size(uint64_t value) {
        do {
            uint8_t low = value & 0x7f;
            value >>= 7;
            if (value != 0)
                low |= 0x80;
            bytes.push_back(low);
        } while (value != 0);
    }

    // Eight bytes, least significant first, whatever the host's byte order.
    void fixed64(uint64_t value) {
        for (int i = 0; i < 8; ++i)
            bytes.push_back(uint8_t(value >> (8 * i)));
    }

    void raw(const void* data, size_t count) {
        const auto* begin = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), begin, begin + count);
    }

    void value(const EncodableValue& value) {
        std::visit([this](const auto& v) { write(v); }, value.variant());
    }

private:
    void write(std::monostate) { byte(kNull); }
    void write(bool v) { byte(v ? kTrue : kFalse); }
    void write(int64_t v) {
        byte(kInt64);
        // Two's complement through the unsigned cast: -1 becomes eight 0xFF bytes.
        fixed64(uint64_t(v));
    }
    void write(double v) {
        byte(kDouble);
        uint64_t bits;
        // Copies the double's bit pattern unchanged, so decoding restores it exactly, NaNs and
        // signed zeros included.
        std::memcpy(&bits, &v, sizeof bits);
        fixed64(bits);
    }
    void write(const std::string& v) {
        byte(kString);
        // The size is the string's byte count, not a count of characters.
        size(v.size());
        raw(v.data(), v.size());
    }
    void write(const std::vector<uint8_t>& v) {
        byte(kBytes);
        size(v.size());
        raw(v.data(), v.size());
    }
    void write(const EncodableList& v) {
        byte(kList);
        size(v.size());
        for (const EncodableValue& item : v)
            value(item);
    }
    void write(const EncodableMap& v) {
        byte(kMap);
        size(v.size());
        // Keys go out in the map's own iteration order, and each key is written as a full tagged
        // value.
        for (const auto& [key, item] : v) {
            value(key);
            value(item);
        }
    }
};

class Reader {
public:
    // A null pointer is treated as zero bytes, so every read on it fails instead of dereferencing
    // it.
    Reader(const uint8_t* data, size_t size) : m_data(data), m_left(data ? size : 0) {}

    bool atEnd() const { return m_left == 0; }

    std::optional<uint8_t> byte() {
        if (m_left == 0)
            return std::nullopt;
        --m_left;
        return *m_data++;
    }

    // At most ten bytes are read (shifts 0 through 63); a tenth byte with its high bit still set,
    // or input ending mid-number, yields nullopt.
    std::optional<uint64_t> size() {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const auto next = byte();
            if (!next)
                return std::nullopt;
            value |= uint64_t(*next & 0x7f) << shift;
            if ((*next & 0x80) == 0)
                return value;
        }
        return std::nullopt;
    }

    std::optional<uint64_t> fixed64() {
        if (m_left < 8)
            return std::nullopt;
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= uint64_t(m_data[i]) << (8 * i);
        m_data += 8;
        m_left -= 8;
        return value;
    }

    std::optional<EncodableValue> value(int depth = 0) {
        if (depth > kMaxDepth)
            return std::nullopt;
        const auto tag = byte();
        if (!tag)
            return std::nullopt;
        switch (*tag) {
        case kNull:
            return EncodableValue();
        case kTrue:
            return EncodableValue(true);
        case kFalse:
            return EncodableValue(false);
        case kInt64: {
            const auto bits = fixed64();
            if (!bits)
                return std::nullopt;
            return EncodableValue(int64_t(*bits));
        }
        case kDouble: {
            const auto bits = fixed64();
            if (!bits)
                return std::nullopt;
            double v;
            std::memcpy(&v, &*bits, sizeof v);
            return EncodableValue(v);
        }
        case kString:
        case kBytes: {
            const auto count = size();
            // A size larger than the bytes left is rejected before the pointer moves.
            if (!count || *count > m_left)
                return std::nullopt;
            const uint8_t* begin = m_data;
            m_data += *count;
            m_left -= *count;
            if (*tag == kString)
                return EncodableValue(std::string(begin, begin + *count));
            return EncodableValue(std::vector<uint8_t>(begin, begin + *count));
        }
        case kList: {
            // Every item takes at least one byte, so a count larger than what is left
            // is a lie; checking it first keeps a tiny message from reserving gigabytes.
            const auto count = size();
            if (!count || *count > m_left)
                return std::nullopt;
            EncodableList list;
            list.reserve(*count);
            for (uint64_t i = 0; i < *count; ++i) {
                auto item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                list.push_back(std::move(*item));
            }
            return EncodableValue(std::move(list));
        }
        case kMap: {
            const auto count = size();
            // Each pair needs at least two tag bytes, so with 5 bytes left at most 2 pairs can be
            // real.
            if (!count || *count > m_left / 2)
                return std::nullopt;
            EncodableMap map;
            for (uint64_t i = 0; i < *count; ++i) {
                auto key = value(depth + 1);
                if (!key)
                    return std::nullopt;
                auto item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                // A repeated key replaces the earlier value, so the last one in the input wins.
                map.insert_or_assign(std::move(*key), std::move(*item));
            }
            return EncodableValue(std::move(map));
        }
        default:
            return std::nullopt;
        }
    }

private:
    const uint8_t* m_data;
    size_t m_left;
};

} // namespace

const StandardMethodCodec& StandardMethodCodec::instance() {
    // The codec holds no state, so one shared instance serves every caller.
    static const StandardMethodCodec codec;
    return codec;
}

std::vector<uint8_t> StandardMethodCodec::encodeValue(const EncodableValue& value) const {
    Writer writer;
    writer.value(value);
    return std::move(writer.bytes);
}

std::optional<EncodableValue> StandardMethodCodec::decodeValue(const uint8_t* data,
                                                               size_t size) const {
    Reader reader(data, size);
    auto value = reader.value();
    // A valid value followed by extra bytes is still rejected.
    if (!value || !reader.atEnd())
        return std::nullopt;
    return value;
}

std::vector<uint8_t> StandardMethodCodec::encodeMethodCall(const MethodCall& call) const {
    Writer writer;
    writer.value(EncodableValue(call.method()));
    writer.value(call.arguments());
    return std::move(writer.bytes);
}

std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(const uint8_t* data,
                                                                size_t size) const {
    Reader reader(data, size);
    auto method = reader.value();
    // The method name must be a text value; anything else fails the whole call.
    if (!method || !method->holds<std::string>())
        return std::nullopt;
    // Arguments must be present even when there are none; a null argument is the single byte 0.
    auto arguments = reader.value();
    if (!arguments || !reader.atEnd())
        return std::nullopt;
    return MethodCall(method->get<std::string>(), std::move(*arguments));
}

std::vector<uint8_t>
StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& result) const {
    Writer writer;
    // Success envelope: byte 0, then the result, so a success with a null result is 0x00 0x00.
    writer.byte(0);
    writer.value(result);
    return std::move(writer.bytes);
}

std::vector<uint8_t> StandardMethodCodec::encodeErrorEnvelope(const std::string& code,
                                                              const std::string& message,
                                                              const EncodableValue& details) const {
    Writer writer;
    writer.byte(1);
    writer.value(EncodableValue(code));
    // An empty message is written as null, so after decoding an empty message and an absent one
    // look the same.
    writer.value(message.empty() ? EncodableValue() : EncodableValue(message));
    writer.value(details);
    return std::move(writer.bytes);
}

std::optional<MethodReply> StandardMethodCodec::decodeEnvelope(const uint8_t* data,
                                                               size_t size) const {
    MethodReply reply;
    // No bytes means not implemented, which is the default kind of a MethodReply.
    if (size == 0)
        return reply;
    Reader reader(data, size);
    const auto kind = reader.byte();
    // An optional equals a plain value only when it holds one, so a missing first byte fails both
    // tests and is rejected below.
    if (kind == 0) {
        auto value = reader.value();
        if (!value || !reader.atEnd())
            return std::nullopt;
        reply.kind = MethodReply::Kind::Success;
        reply.value = std::move(*value);
        return reply;
    }
    if (kind != 1)
        return std::nullopt;
    auto code = reader.value();
    // Each field is read only if the one before it decoded, so the single check of details covers
    // all three reads.
    auto message = code ? reader.value() : std::nullopt;
    auto details = message ? reader.value() : std::nullopt;
    if (!details || !reader.atEnd() || !code->holds<std::string>() ||
        !(message->isNull() || message->holds<std::string>()))
        return std::nullopt;
    reply.kind = MethodReply::Kind::Error;
    reply.errorCode = code->get<std::string>();
    if (!message->isNull())
        reply.errorMessage = message->get<std::string>();
    reply.errorDetails = std::move(*details);
    return reply;
}

} // namespace plugin_host
