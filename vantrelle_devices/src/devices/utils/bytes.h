#pragma once

#include "vantrelle/core/errors.h"

#include <QByteArray>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vantrelle::devices {

// Little-endian fields of pad payloads. Reads are bounds-checked: a payload too short
// for its fields is a RangeError, and no byte outside the payload is ever touched.
class ByteReader {
public:
    explicit ByteReader(const QByteArray& bytes) : m_bytes(bytes) {}

    std::uint8_t u8(qsizetype offset) const {
        require(offset, 1);
        return static_cast<std::uint8_t>(m_bytes[offset]);
    }
    std::uint16_t u16(qsizetype offset) const {
        require(offset, 2);
        return static_cast<std::uint16_t>(u8(offset) | (u8(offset + 1) << 8));
    }
    std::uint32_t u32(qsizetype offset) const {
        require(offset, 4);
        return static_cast<std::uint32_t>(u16(offset)) |
               (static_cast<std::uint32_t>(u16(offset + 2)) << 16);
    }
    // IEEE 754 single precision, widened exactly.
    double f32(qsizetype offset) const { return std::bit_cast<float>(u32(offset)); }

private:
    void require(qsizetype offset, qsizetype length) const {
        if (offset < 0 || offset + length > m_bytes.size())
            throw RangeError(QStringLiteral("Reading %1 bytes at offset %2 of a %3-byte payload")
                                 .arg(length)
                                 .arg(offset)
                                 .arg(m_bytes.size()));
    }

    const QByteArray& m_bytes;
};

class ByteWriter {
public:
    ByteWriter& u8(std::uint32_t value) {
        m_bytes.append(static_cast<char>(value & 0xFF));
        return *this;
    }
    ByteWriter& u16(std::uint32_t value) { return u8(value).u8(value >> 8); }
    ByteWriter& u32(std::uint32_t value) { return u16(value).u16(value >> 16); }
    // Rounded to the nearest single-precision value.
    ByteWriter& f32(double value) {
        return u32(std::bit_cast<std::uint32_t>(static_cast<float>(value)));
    }
    ByteWriter& zeros(qsizetype count) {
        m_bytes.append(QByteArray(count, '\0'));
        return *this;
    }
    // Zero-fills up to `size` bytes.
    ByteWriter& padTo(qsizetype size) {
        if (m_bytes.size() < size)
            zeros(size - m_bytes.size());
        return *this;
    }
    QByteArray take() { return std::move(m_bytes); }

private:
    QByteArray m_bytes;
};

} // namespace vantrelle::devices
