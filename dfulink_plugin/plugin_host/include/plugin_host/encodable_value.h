#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace plugin_host {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

// A value that the standard method codec can carry: nothing, a truth value, a 64-bit
// integer, a real number, UTF-8 text, bytes, and lists and maps of values.
//
// It holds its variant instead of deriving from it: C++20 cannot decide whether a
// variant that contains itself is three-way comparable, so the comparisons are spelled
// out here.
class EncodableValue {
public:
    using Variant = std::variant<std::monostate, bool, int64_t, double, std::string,
                                 std::vector<uint8_t>, EncodableList, EncodableMap>;

    EncodableValue() = default;
    EncodableValue(bool value) : m_value(value) {}
    EncodableValue(int value) : m_value(int64_t{value}) {}
    EncodableValue(int64_t value) : m_value(value) {}
    EncodableValue(double value) : m_value(value) {}
    EncodableValue(std::string text) : m_value(std::move(text)) {}
    EncodableValue(const char* text) : m_value(std::string(text)) {}
    EncodableValue(std::vector<uint8_t> bytes) : m_value(std::move(bytes)) {}
    EncodableValue(EncodableList list) : m_value(std::move(list)) {}
    EncodableValue(EncodableMap map) : m_value(std::move(map)) {}

    const Variant& variant() const { return m_value; }
    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    template <typename T> bool holds() const { return std::holds_alternative<T>(m_value); }
    // Throws std::bad_variant_access when the value holds something else.
    template <typename T> const T& get() const { return std::get<T>(m_value); }

    friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
        return a.m_value == b.m_value;
    }
    friend bool operator<(const EncodableValue& a, const EncodableValue& b) {
        return a.m_value < b.m_value;
    }

private:
    Variant m_value;
};

} // namespace plugin_host
