#pragma once

#include <cstdint>

namespace vantrelle::sim {

// The model's draws: repeatable bits for a tuple of numbers, so that every value the pad
// shows is a function of the time and the seed, without any hidden state.
inline std::uint64_t drawBits(std::uint64_t a, std::uint64_t b, std::uint64_t salt) {
    std::uint64_t z = a * 0x9E3779B97F4A7C15ull + b * 0xBF58476D1CE4E5B9ull + salt;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A draw in [0, 1).
inline float drawUnit(std::uint64_t a, std::uint64_t b, std::uint64_t salt) {
    return static_cast<float>(drawBits(a, b, salt) >> 40) / static_cast<float>(1ull << 24);
}

// A draw of mean 0 and standard deviation 1, bell-shaped and never beyond
// ±kDrawNormalLimit: the sum of four uniform draws from one set of bits.
inline constexpr float kDrawNormalLimit = 3.4641016f; // 2 * sqrt(3)
inline float drawNormal(std::uint64_t a, std::uint64_t b, std::uint64_t salt) {
    const std::uint64_t bits = drawBits(a, b, salt);
    const auto sum = static_cast<float>((bits & 0xFFFF) + ((bits >> 16) & 0xFFFF) +
                                        ((bits >> 32) & 0xFFFF) + (bits >> 48));
    return (sum / 65536.0f - 2.0f) * 1.7320508f;
}

} // namespace vantrelle::sim
