#include "devices/protocol/crc.h"

#include <array>

namespace vantrelle::devices {
namespace {
constexpr std::uint32_t kPolynomial = 0x04C11DB7u;

constexpr std::uint32_t shift32(std::uint32_t r) {
    for (int i = 0; i < 32; ++i)
        r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : (r << 1);
    return r;
}

// XOR-ing a byte into the low bits and shifting 32 times is linear over GF(2), so the
// register after one byte is shift32(high 24 bits of R) ^ shift32(low 8 bits of R ^ b).
// The low byte goes through a 256-entry table; the high part of R needs a second step
// because it is 24 bits wide: split it into three bytes with their own tables.
struct Tables {
    std::array<std::array<std::uint32_t, 256>, 4> t{};
};

constexpr Tables makeTables() {
    Tables tables;
    for (int lane = 0; lane < 4; ++lane)
        for (std::uint32_t v = 0; v < 256; ++v)
            tables.t[lane][v] = shift32(v << (8 * lane));
    return tables;
}

constexpr Tables kTables = makeTables();
} // namespace

std::uint32_t crc32(QByteArrayView bytes) {
    std::uint32_t r = 0xFFFFFFFFu;
    for (char c : bytes) {
        r ^= static_cast<std::uint8_t>(c);
        r = kTables.t[0][r & 0xFF] ^ kTables.t[1][(r >> 8) & 0xFF] ^
            kTables.t[2][(r >> 16) & 0xFF] ^ kTables.t[3][r >> 24];
    }
    return r;
}

std::uint32_t crc32Bitwise(QByteArrayView bytes) {
    std::uint32_t r = 0xFFFFFFFFu;
    for (char c : bytes) {
        r ^= static_cast<std::uint8_t>(c);
        r = shift32(r);
    }
    return r;
}

} // namespace vantrelle::devices
