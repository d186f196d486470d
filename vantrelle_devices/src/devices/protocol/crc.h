#pragma once

#include <QByteArrayView>
#include <cstdint>

namespace vantrelle::devices {

// The link checksum: CRC-32/MPEG-2 with every byte fed in as one 32-bit word
// (three zero bytes, then the byte), as the pad's hardware CRC unit computes it.
std::uint32_t crc32(QByteArrayView bytes);

// The frame checksum: the low 8 bits of crc32.
inline std::uint8_t crc8(QByteArrayView bytes) {
    return static_cast<std::uint8_t>(crc32(bytes));
}

// The register shifted bit by bit; slow, kept as the reference the table is checked against.
std::uint32_t crc32Bitwise(QByteArrayView bytes);

} // namespace vantrelle::devices
